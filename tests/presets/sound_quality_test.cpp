// The factory library measured from rendered audio: loudness within each category, even
// levels across the keyboard, no clipping at full velocity, velocity that stays with its note, basses with
// their low end, no two sounds alike, and an amplitude-modulated sound that does not click. Each case prints
// its figures.
#include <gtest/gtest.h>
#include <numbers>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tests/presets/render_support.h"
#include "tests/presets/sound_character.h"

namespace orvel::presets {
namespace {

using test_support::Stereo;

// Given exactly by the sound design, not voiced here.
bool is_exact(uint8_t id) {
    return id == 0 || id == 17 || id == 99;
}

template <size_t N> bool among(const uint8_t (&ids)[N], uint8_t id) {
    return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

// Sounds whose formants are as narrow as their vowels want, and what that costs. Velocity's
// default routes move the formants up and widen them; where a narrow formant sits on a harmonic
// of the phrase, the move takes level away, so velocity from 0.2 to 1 gives less than 5 dB
// (and on some a step of 0.2 gives a little less). Wider formants would lose the vowel.
constexpr uint8_t kNarrowVelocity[] = {1,  8,  10, 16, 24, 33, 37, 40, 42, 43, 47, 50,
                                       51, 58, 61, 64, 67, 71, 86, 87, 88, 89, 92, 98};
// Across the keyboard a narrow formant makes a note loud where a harmonic meets it: these
// spread by more than 18 dB over C3-C6 or 24 dB over C6-C7.
constexpr uint8_t kNarrowKeys[] = {3,  5,  8,  12, 13, 24, 26, 27, 28, 35, 36, 40, 42, 43, 46, 48, 49,
                                   50, 51, 58, 59, 60, 64, 65, 66, 67, 69, 72, 74, 78, 87, 89, 92};

double db(double x) {
    return 20 * std::log10(std::max(x, 1e-12));
}

std::string label(uint8_t id) {
    return std::to_string(id) + " " + std::string(FactoryPreset{id}.name());
}

Stereo sine(double hz, float amplitude, double seconds) {
    Stereo s;
    for (size_t i = 0; i < static_cast<size_t>(seconds * kRenderRate); ++i) {
        const float x = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / kRenderRate));
        s.left.push_back(x), s.right.push_back(x);
    }
    return s;
}

// The measures on signals whose figures are known: a 1 kHz sine at -20 dBFS in both
// channels reads -20 LUFS, the K-weighting lifts 10 kHz 3.35 dB above it and cuts 20 Hz,
// long silence does not pull the gated loudness down, a pure tone has all its energy at its
// frequency, and a 6 dB level difference is a 6 dB distance.
TEST(SoundMeasures, KnownSignals) {
    const Stereo tone = sine(997, 0.1f, 2.0);
    EXPECT_NEAR(test_support::loudness_lufs(tone), -20.0, 0.1);
    EXPECT_NEAR(test_support::loudness_lufs(sine(10000, 0.1f, 2.0)), -16.65, 0.1);
    EXPECT_LT(test_support::loudness_lufs(sine(20, 0.1f, 2.0)), -30.0);
    Stereo gapped = tone;
    gapped.left.resize(4 * tone.size()), gapped.right.resize(4 * tone.size());
    EXPECT_NEAR(test_support::loudness_lufs(gapped), -20.0, 0.5); // the blocks across the edge count
    EXPECT_TRUE(std::isinf(test_support::loudness_lufs(sine(997, 0.0f, 1.0))));
    EXPECT_FLOAT_EQ(test_support::peak(tone), 0.1f);
    EXPECT_NEAR(test_support::largest_jump(tone), 0.1 * 2 * std::numbers::pi * 997 / kRenderRate, 1e-4);

    const Stereo low = sine(65.4, 0.5f, 1.0);
    EXPECT_GT(test_support::energy_share(low, 0, low.size(), kRenderRate, {65.4}), 0.99);
    EXPECT_LT(test_support::energy_share(low, 0, low.size(), kRenderRate, {130.8}), 0.01);

    const auto a = test_support::third_octave_spectrogram(sine(440, 0.5f, 0.5), kRenderRate);
    const auto b = test_support::third_octave_spectrogram(sine(440, 0.25f, 0.5), kRenderRate);
    EXPECT_EQ(a.size(), 23u); // frames of 1024 samples
    EXPECT_NEAR(test_support::spectral_distance_db(a, b), 6.02, 0.05);
    EXPECT_EQ(test_support::spectral_distance_db(a, a), 0.0);
}

// The meter's true peak finds the peak between samples: a sine at a quarter of the rate,
// sampled 45 degrees off its crests, reads 0.707 by samples and 1 between them (faded in
// and out, as an abrupt start overshoots between samples too); a known
// mix of a low and a high tone splits its energy as built.
TEST(SoundMeasures, TruePeakAndLowShare) {
    Stereo quarter;
    for (size_t i = 0; i < 4800; ++i) {
        const double fade = std::min(1.0, std::min(double(i), 4799.0 - double(i)) / 480.0);
        const float x = static_cast<float>(fade * std::sin(std::numbers::pi / 2 * i + std::numbers::pi / 4));
        quarter.left.push_back(x), quarter.right.push_back(x);
    }
    EXPECT_NEAR(test_support::peak(quarter), 0.7071f, 1e-3);
    EXPECT_NEAR(test_support::true_peak(quarter), 1.0f, 0.01f);
    const Stereo tone = sine(997, 0.5f, 1.0);
    EXPECT_NEAR(test_support::true_peak(tone), 0.5f, 0.005f);

    Stereo mix = sine(50, 0.5f, 1.0);
    const Stereo high = sine(1000, 0.25f, 1.0);
    for (size_t i = 0; i < mix.size(); ++i)
        mix.left[i] += high.left[i], mix.right[i] += high.right[i];
    EXPECT_NEAR(test_support::energy_share_below(mix, 0, mix.size(), kRenderRate, 100), 0.8, 0.01);
    EXPECT_NEAR(test_support::energy_share_below(high, 0, high.size(), kRenderRate, 100), 0.0, 0.001);
    EXPECT_EQ(test_support::energy_share_below(mix, 10, 10, kRenderRate, 100), 0.0);
}

// The categories of the factory sounds, one test case each so that they run in parallel.
const std::vector<PresetCategory> kCategories = {
    PresetCategory::Bass,  PresetCategory::Lead,       PresetCategory::Keys,    PresetCategory::Pluck,
    PresetCategory::Bell,  PresetCategory::Percussion, PresetCategory::Strings, PresetCategory::Brass,
    PresetCategory::Vocal, PresetCategory::Pad,        PresetCategory::Drone,   PresetCategory::Fx};

std::string category_test_name(const testing::TestParamInfo<PresetCategory>& info) {
    return std::string(category_name(info.param));
}

// Renders start after the sound has glided into place (its output gain glides for 50 ms), as
// when a preset is chosen and then played.
constexpr double kSettleSeconds = 0.25;

Stereo settled(uint8_t id, const Phrase& phrase, float velocity) {
    return render_sound(FactoryPreset::sound(id), id, phrase, velocity, kSettleSeconds);
}

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

class CategoryLevels : public testing::TestWithParam<PresetCategory> {};

// Every sound sits within 3 LU of its category's median over the category's phrase
// (velocity 0.8), and the phrase played again for 6 s at velocity 1 stays below -1 dBTP (the
// delays and reverbs build up over that long). Velocity is heard: from 0.2 to 1 the phrase grows
// by at least 5 dB, and louder with every step of 0.2 (the voices' levels alone give 5.7 dB at
// the default sensitivity; the default routes move and widen the formants, and where a narrow
// formant leaves a harmonic that costs level).
TEST_P(CategoryLevels, LoudnessNearTheMedianNoClippingAndRisingWithVelocity) {
    const PresetCategory c = GetParam();
    const Phrase phrase = category_phrase(c);
    constexpr float kVelocities[] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
    constexpr size_t kLevelIndex = 3; // velocity 0.8
    constexpr double kVelocitySpanDb = 5.0, kPeakPhraseSeconds = 6.0;
    // The narrow ones still answer velocity: at least 2 dB, no step down by more than 2 dB.
    constexpr double kNarrowSpanDb = 2.0, kNarrowStepDb = -2.0;
    std::vector<uint8_t> ids;
    std::vector<double> lufs, peaks;
    std::vector<std::vector<double>> by_velocity;
    for (uint8_t id = 1; id < kFactoryPresetCount; ++id) {
        if (FactoryPreset{id}.category() != c) continue;
        ids.push_back(id);
        by_velocity.emplace_back();
        for (float v : kVelocities)
            by_velocity.back().push_back(test_support::loudness_lufs(settled(id, phrase, v)));
        peaks.push_back(db(test_support::true_peak(settled(id, repeated(phrase, kPeakPhraseSeconds), 1.0f))));
        lufs.push_back(by_velocity.back()[kLevelIndex]);
    }
    ASSERT_FALSE(ids.empty());
    const double median = median_of(lufs);
    std::printf("%s: median %.1f LUFS, spread %.1f LU\n", std::string(category_name(c)).c_str(), median,
                *std::max_element(lufs.begin(), lufs.end()) - *std::min_element(lufs.begin(), lufs.end()));
    for (size_t i = 0; i < ids.size(); ++i) {
        const std::vector<double>& l = by_velocity[i];
        double least_step = INFINITY;
        for (size_t v = 1; v < l.size(); ++v)
            least_step = std::min(least_step, l[v] - l[v - 1]);
        std::printf("  %-22s %6.1f LUFS %+5.1f LU  peak %+5.1f dBTP  velocity 0.2 to 1 %+4.1f dB (least step "
                    "%+4.1f)  gain %+5.1f dB\n",
                    label(ids[i]).c_str(), lufs[i], lufs[i] - median, peaks[i], l.back() - l.front(),
                    least_step, FactoryPreset::record(ids[i]).gain_db);
        if (is_exact(ids[i])) continue;
        EXPECT_NEAR(lufs[i], median, 3.0) << label(ids[i]);
        EXPECT_LE(peaks[i], -1.0) << label(ids[i]) << " clips at full velocity";
        const bool narrow = among(kNarrowVelocity, ids[i]);
        EXPECT_GE(l.back() - l.front(), narrow ? kNarrowSpanDb : kVelocitySpanDb) << label(ids[i]);
        EXPECT_GT(least_step, narrow ? kNarrowStepDb : 0.0)
            << label(ids[i]) << " gets quieter at a higher velocity";
    }
}

INSTANTIATE_TEST_SUITE_P(Factory, CategoryLevels, testing::ValuesIn(kCategories), category_test_name);

class KeyboardLevels : public testing::TestWithParam<PresetCategory> {};

// The sounds judged across the keyboard. The overtone sounds are not: a narrow formant picks
// out one harmonic at a time, as their names ask, so their level follows the harmonic that
// meets it; nor is the percussion, played in its own register (the kick's low end below).
bool judged_on_keys(uint8_t id) {
    return !is_exact(id) && id != 9 && id != 62 && FactoryPreset{id}.category() != PresetCategory::Percussion;
}

constexpr int kLowKey = 48, kHighKey = 84, kTopKey = 96, kEvery = 3;

double held_level(uint8_t id, int key) {
    return test_support::loudness_lufs(settled(id, held(key, 1.5, 0.5), 0.8f));
}

// The spread of the held levels (velocity 0.8) of every third key from `low` to `high`.
double spread_db(uint8_t id, int low, int high, std::vector<double>* every_key = nullptr) {
    double lo = INFINITY, hi = -INFINITY;
    for (int key = low; key <= high; key += every_key ? 1 : kEvery) {
        const double l = held_level(id, key);
        if (every_key) every_key->push_back(l);
        if ((key - low) % kEvery == 0) lo = std::min(lo, l), hi = std::max(hi, l);
    }
    return hi - lo;
}

// A held note on every third key from C3 to C6 lies within 18 dB of the others, and from C6 to
// C7 within 24 dB (the narrow ones above within 40 dB); the median step between neighbouring
// keys of C3-C6 is at most 6.5 dB. The formants keep the width their vowels give them, so a
// harmonic meeting a formant or missing it moves the level.
TEST_P(KeyboardLevels, EvenFromC3ToC7) {
    constexpr double kRangeDb = 18.0, kTopRangeDb = 24.0, kNarrowRangeDb = 40.0, kMedianStepDb = 6.5;
    for (uint8_t id = 1; id < kFactoryPresetCount; ++id) {
        if (FactoryPreset{id}.category() != GetParam() || !judged_on_keys(id)) continue;
        std::vector<double> level;
        const double range = spread_db(id, kLowKey, kHighKey, &level);
        const double top = spread_db(id, kHighKey, kTopKey);
        std::vector<double> steps;
        for (size_t i = 1; i < level.size(); ++i)
            steps.push_back(std::fabs(level[i] - level[i - 1]));
        const double step = median_of(steps);
        std::printf("  %-22s keys %d-%d within %4.1f dB, median step %.1f dB; keys %d-%d within %4.1f dB\n",
                    label(id).c_str(), kLowKey, kHighKey, range, step, kHighKey, kTopKey, top);
        const bool narrow = among(kNarrowKeys, id);
        EXPECT_LE(range, narrow ? kNarrowRangeDb : kRangeDb) << label(id);
        EXPECT_LE(step, kMedianStepDb) << label(id);
        EXPECT_LE(top, narrow ? kNarrowRangeDb : kTopRangeDb) << label(id);
    }
}

INSTANTIATE_TEST_SUITE_P(Factory, KeyboardLevels, testing::ValuesIn(kCategories), category_test_name);

// Over the library the keyboard is fairly even: the median of the sounds' spreads over every
// third key from C3 to C6 is at most 14 dB (13 with the formants their vowels want).
TEST(FactoryVoicing, LibraryEvenFromC3ToC6) {
    constexpr double kMedianRangeDb = 14.0;
    std::vector<double> ranges;
    for (uint8_t id = 1; id < kFactoryPresetCount; ++id)
        if (judged_on_keys(id)) ranges.push_back(spread_db(id, kLowKey, kHighKey));
    const double m = median_of(ranges);
    std::printf("median spread over keys %d-%d: %.1f dB over %zu sounds\n", kLowKey, kHighKey, m,
                ranges.size());
    EXPECT_LE(m, kMedianRangeDb);
}

class ChordHeadroom : public testing::TestWithParam<PresetCategory> {};

// An open eight-note chord (C E G c e g c' e') at velocity 1, its root anywhere from C2 up to
// where its top reaches C6, never reaches the output stage's limit (+-4): the voices' grains
// start together and add up at the note-ons.
TEST_P(ChordHeadroom, EightNotesStayUnderTheOutputLimit) {
    constexpr int kShape[] = {0, 4, 7, 12, 16, 19, 24, 28};
    for (uint8_t id = 0; id < kFactoryPresetCount; ++id) {
        if (FactoryPreset{id}.category() != GetParam() && !(id == 0 && GetParam() == PresetCategory::Pad))
            continue;
        double highest = 0;
        int at = 0;
        for (int root = 36; root <= 84 - kShape[7]; root += 4) {
            Phrase chord{{}, 3.5};
            for (int o : kShape)
                chord.notes.push_back({0.0, 2.5, root + o});
            const double p = test_support::peak(settled(id, chord, 1.0f));
            if (p > highest) highest = p, at = root;
        }
        std::printf("  %-22s chords peak %+5.1f dBFS (root %d)\n", label(id).c_str(), db(highest), at);
        EXPECT_LT(highest, 3.98) << label(id) << " reaches the output limit with the chord on " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Factory, ChordHeadroom, testing::ValuesIn(kCategories), category_test_name);

// The kick carries a kick's low end: at least a third of a hit's energy lies below 100 Hz on
// every key from C1 to F#2. Above, its fundamental lies over 100 Hz; a sub-octave there would take
// the snap off the hit.
TEST(FactoryVoicing, KickHasItsLowEnd) {
    constexpr uint8_t kKick = 79;
    for (int key = 24; key <= 42; key += 3) {
        const Stereo hit = settled(kKick, held(key, 0.1, 0.5), 0.8f);
        const double share = test_support::energy_share_below(hit, 0, hit.size(), kRenderRate, 100);
        std::printf("key %d: %.0f %% below 100 Hz\n", key, 100 * share);
        EXPECT_GE(share, 1.0 / 3) << "key " << key;
    }
}

class BassLowEnd : public testing::TestWithParam<uint8_t> {};

// A held C2 keeps at least a tenth of its energy in the fundamental and the octave.
TEST_P(BassLowEnd, FundamentalAndOctaveCarryTheNote) {
    const uint8_t id = GetParam();
    ASSERT_EQ(FactoryPreset{id}.category(), PresetCategory::Bass);
    const Stereo s = render_preset(id, held(36, 1.3, 0.0), 0.8f);
    const double f0 = 440.0 * std::pow(2.0, (36 - 69) / 12.0);
    const double share = test_support::energy_share(s, 12000, 60000, kRenderRate, {f0, 2 * f0});
    std::printf("%-22s f0 and 2 f0: %.1f %%\n", label(id).c_str(), 100 * share);
    EXPECT_GE(share, 0.10) << label(id);
}

INSTANTIATE_TEST_SUITE_P(Factory, BassLowEnd, testing::Values(19, 66, 67, 68, 69, 70, 71, 72),
                         [](const auto& info) { return "Sound" + std::to_string(info.param); });

// VOSIM's one-sided pulses made the voice's DC blocker answer every note-on with a swing
// below 25 Hz (up to -14 dB re the peak on the basses); their mean is taken off, so every
// VOSIM sound's phrase keeps that band 30 dB under its peak.
TEST(FactoryVoicing, VosimNoteOnsCarryNoThumbBelow25Hz) {
    for (uint8_t id = 0; id < kFactoryPresetCount; ++id) {
        if (FactoryPreset::record(id).model != static_cast<uint8_t>(SoundModel::Vosim)) continue;
        const Stereo s = render_preset(id, category_phrase(FactoryPreset{id}.category()), 0.8f);
        const double low = test_support::low_band_peak_db(s, kRenderRate, 25.0);
        std::printf("%-22s below 25 Hz %6.1f dB\n", label(id).c_str(), low);
        EXPECT_LT(low, -30.0) << label(id);
    }
}

// Where FOF grains begin, a bump takes back the lead their mean's ramp leaves below 25 Hz. Over
// the first millisecond it ate the plucks' and drums' fronts: the peak within the first 0.5 ms
// fell to 0.26-0.44 of the note's, and the time to half level went from about 0.4 to 1.4-1.9
// ms. It now comes after the attack's corner.
TEST(FactoryVoicing, FofOnsetsKeepTheirAttack) {
    struct Case {
        uint8_t id;
        double early_at_least, half_by_ms;
    };
    const Case cases[] = {{15, 0.55, 0.6}, {78, 0.38, 0.7}, {79, 0.55, 0.6}, {81, 0.5, 0.6}, {84, 0.42, 1.0}};
    for (const Case& c : cases) {
        const character::Attack a = character::attack(FactoryPreset::record(c.id), c.id);
        std::printf("%-22s early %.2f  half at %.2f ms\n", label(c.id).c_str(), a.early, a.t_half_ms);
        EXPECT_GE(a.early, c.early_at_least) << label(c.id);
        EXPECT_LE(a.t_half_ms, c.half_by_ms) << label(c.id);
    }
}

// Babble steps its vowel (sample-and-hold LFOs): on high notes every step made a burst up to
// 15 dB over the levels around it (10 ms frames), the old grains no longer cancelling between
// the harmonics and the grains' mean stepping under the DC blocker. Now within 6 dB. Nor does a
// step click: retuned at once, the grains' oscillators jumped, and 2 ms frames of the sum's
// third difference (a high-pass rising 18 dB an octave) stood 10 dB over their median at 8 to
// 16 of the steps of a held C4, C5 or C6; now at none.
TEST(FactoryVoicing, VowelStepsMakeNoBurstAndNoClick) {
    constexpr uint8_t kBabble = 95;
    for (int key : {60, 72, 84, 96, 108}) {
        const Stereo s = render_preset(kBabble, held(key, 3.0, 0.0), 0.8f);
        const double burst = test_support::largest_burst_db(s, 9600, 480, 6);
        std::vector<double> frames;
        for (size_t b = 9600; b + 96 <= s.size(); b += 96) {
            double e = 0;
            for (size_t i = b; i < b + 96; ++i) {
                const auto x = [&](size_t j) { return 0.5 * (double(s.left[j]) + s.right[j]); };
                const double d3 = x(i) - 3 * x(i - 1) + 3 * x(i - 2) - x(i - 3);
                e += d3 * d3;
            }
            frames.push_back(10 * std::log10(e / 96 + 1e-30));
        }
        std::vector<double> sorted = frames;
        std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
        const double median = sorted[sorted.size() / 2];
        const long clicks =
            std::count_if(frames.begin(), frames.end(), [&](double f) { return f > median + 10; });
        std::printf("%-22s key %3d  burst %+5.1f dB  clicks %ld\n", label(kBabble).c_str(), key, burst,
                    clicks);
        EXPECT_LT(burst, 6.0) << key;
        if (key <= 84) { // above, the tone's own top harmonics vary with the vowel
            EXPECT_LE(clicks, 1) << key;
        }
    }
}

// A note's velocity is its own: a G5 entering at velocity 0.2 over a C4 held at 1, or at 1
// over one held at 0.2, moves the C4's own harmonics by at most 0.5 dB. When velocity
// reached an effect, every note took the newest note's: a soft note ducked a held loud one by
// up to 8.6 dB, a loud one lifted soft ones by up to 8.5.
TEST(FactoryVoicing, VelocityStaysWithItsNote) {
    for (uint8_t id = 0; id < kFactoryPresetCount; ++id) {
        const PresetRecord sound = FactoryPreset::sound(id);
        const double soft = character::cross_note_db(sound, id, 1.0f, 0.2f);
        const double loud = character::cross_note_db(sound, id, 0.2f, 1.0f);
        if (std::isnan(soft)) continue; // a noise sound: no harmonics of its own
        std::printf("%-22s a soft note over it %+5.2f dB, a loud one %+5.2f dB\n", label(id).c_str(), soft,
                    loud);
        EXPECT_LE(std::fabs(soft), 0.5) << label(id);
        EXPECT_LE(std::fabs(loud), 0.5) << label(id);
    }
}

// The formant character each FOF sound was voiced with, measured with the character measures
// (tests/presets/sound_character.h): F1's width at C4 (octaves at -10 dB), the vowel read at C3,
// C4 and C5, and the peaks above F1 that stand 6 dB over their valleys (Hz).
struct Voiced {
    uint8_t id;
    float f1_width;
    const char* vowels;
    std::vector<int> peaks;
};
// clang-format off
const Voiced kVoiced[] = {
    {1, 0.74f, "uuo", {2812}},
    {2, 0.44f, "uuo", {2551, 2812}},
    {3, 0.53f, "ooe", {1177, 2878, 3663}},
    {4, 0.45f, "aaa", {2878, 3924}},
    {5, 0.94f, "uuo", {2747, 3009}},
    {6, 0.95f, "uuo", {1046, 2747, 3009}},
    {7, 0.80f, "uuo", {2747, 3009}},
    {8, 1.24f, "uuo", {2747, 3009}},
    {9, 0.36f, "uoo", {916, 2812, 3009}},
    {10, 0.83f, "uoo", {2551, 2747}},
    {11, 0.61f, "uua", {1046, 2812}},
    {12, 0.47f, "uui", {2551, 2812}},
    {13, 0.32f, "uue", {2028, 3009}},
    {14, 1.13f, "eee", {2028, 2878, 3728}},
    {15, 1.80f, "ooo", {}},
    {16, 0.77f, "ooo", {785, 2878, 3728}},
    {20, 0.48f, "iei", {1897, 3859}},
    {21, 0.70f, "uue", {2747, 3728}},
    {22, 0.68f, "uoo", {2616}},
    {23, 0.37f, "uoo", {2812}},
    {24, 1.33f, "iii", {2289, 3140, 4121}},
    {25, 1.60f, "ouu", {720, 2747}},
    {26, 0.41f, "iei", {1766, 2878, 3663}},
    {27, 0.67f, "uui", {2878}},
    {28, 0.71f, "eee", {2943, 3728}},
    {29, 1.27f, "eeu", {1046, 2812}},
    {30, 0.73f, "uuu", {2812, 3074}},
    {31, 0.54f, "aaa", {3074, 4121}},
    {32, 0.59f, "aaa", {1177, 2812}},
    {33, 0.82f, "uuo", {2812, 3074}},
    {34, 1.06f, "uui", {2355, 3270, 4317}},
    {35, 0.80f, "uuo", {1308, 2812}},
    {36, 0.75f, "uue", {2747, 3728}},
    {37, 0.57f, "euu", {1570, 2812, 3270, 3663}},
    {38, 0.66f, "aaa", {1112, 2812}},
    {40, 0.50f, "eee", {1243, 3074, 3924}},
    {41, 0.45f, "uui", {2551, 2812}},
    {42, 0.98f, "uii", {2551, 2812}},
    {43, 0.41f, "ooo", {720, 2551, 2747}},
    {44, 0.36f, "uoo", {2812, 3009}},
    {46, 0.20f, "oaa", {1374, 2812, 3205, 3532}},
    {47, 0.52f, "eee", {2420, 3009, 3924, 5232}},
    {48, 0.23f, "uou", {2551, 2812}},
    {49, 0.21f, "eee", {1635, 2682, 3663}},
    {50, 0.42f, "iii", {2224, 3074, 4055}},
    {51, 0.55f, "iie", {2289, 3205, 4186}},
    {52, 0.38f, "aaa", {981, 2812, 3074}},
    {53, 0.49f, "aau", {1439, 2812}},
    {54, 0.28f, "ooo", {1243, 2878, 3663}},
    {55, 0.60f, "aaa", {1112, 2812}},
    {57, 0.73f, "aae", {1177, 2420}},
    {58, 0.35f, "aaa", {1504, 2812, 3140}},
    {59, 0.86f, "uui", {2878, 4055}},
    {60, 2.33f, "oou", {2812}},
    {62, 0.39f, "ooo", {1243, 2812, 3074}},
    {64, 0.61f, "eee", {1701, 2747, 3336}},
    {65, 0.54f, "eee", {1701, 2878, 3532}},
    {66, 1.34f, "oou", {720, 2551, 2812}},
    {67, 1.21f, "ioo", {1177, 2551}},
    {69, 1.62f, "uou", {}},
    {71, 1.39f, "ooo", {981, 2485, 2747}},
    {72, 1.67f, "uoo", {720, 2355, 2616}},
    {73, 0.48f, "aaa", {1308, 2943, 3270}},
    {74, 0.66f, "uaa", {1177, 2812}},
    {75, 0.48f, "ooe", {720, 2747, 3466}},
    {78, 0.91f, "uui", {720, 2878, 3990}},
    {79, 2.72f, "uuu", {}},
    {80, 4.70f, "aaa", {}},
    {81, 1.13f, "oou", {785}},
    {82, 3.95f, "uuu", {3140, 4317}},
    {83, 0.59f, "ooo", {1308, 2878}},
    {84, 0.33f, "oou", {1112, 2747, 3009}},
    {86, 0.41f, "ooo", {1374, 2485}},
    {87, 0.67f, "eee", {1374, 2878, 3663}},
    {88, 0.58f, "eau", {1374, 2812, 3140, 3532}},
    {89, 0.22f, "uui", {1570, 3009, 3990}},
    {92, 0.77f, "uuo", {2812, 3074}},
    {95, 0.89f, "eee", {1701, 2812, 3336}},
    {96, 0.59f, "eee", {1635, 3270}},
    {97, 1.64f, "ieu", {654, 1831, 2224, 2616, 3074, 3990}},
};
// clang-format on

// Where velocity needed wider formants to be heard (their vowels kept).
constexpr uint8_t kWidenedForVelocity[] = {21, 95};

// The formants keep their character: F1 at most 1.3 times as wide as voiced or 0.8 octave,
// every peak above F1 still standing (within a fifth of an octave of where it stood), the same
// vowel at C3, C4 and C5. Levelling the keyboard by widening the formants and tracking the
// vowel with the key had flattened them: F1 up to 2.7 octaves wide, peaks gone, basses reading
// "u" low and "a" high.
TEST(FactoryVoicing, FormantsKeepTheirWidthPeaksAndVowels) {
    for (const Voiced& v : kVoiced) {
        const PresetRecord sound = FactoryPreset::sound(v.id);
        const character::Formants f = character::formants(character::envelope(sound, v.id, 60), sound);
        std::string vowels;
        for (int key : {48, 60, 72})
            vowels +=
                key == 60 ? f.vowel : character::formants(character::envelope(sound, v.id, key), sound).vowel;
        std::printf("%-22s F1 %4.2f octave (voiced %4.2f), vowels %s (voiced %s)\n", label(v.id).c_str(),
                    f.f1_width_oct, v.f1_width, vowels.c_str(), v.vowels);
        if (!among(kWidenedForVelocity, v.id)) {
            EXPECT_LE(f.f1_width_oct, std::max(1.3 * v.f1_width, 0.8) + 0.01) << label(v.id);
        }
        EXPECT_EQ(vowels, v.vowels) << label(v.id);
        for (int want : v.peaks) {
            bool standing = false;
            for (double got : f.peaks_hz)
                standing |= std::fabs(std::log2(got / want)) <= 0.2;
            EXPECT_TRUE(standing) << label(v.id) << ": the peak at " << want << " Hz";
        }
    }
}

constexpr double kMinDistanceDb = 6.0;

// Held C4s compared over third-octave bands and 21 ms frames: no two sounds are alike
// before a controller moves.
TEST(FactoryVoicing, NoTwoSoundsAlike) {
    std::vector<test_support::Spectrogram> spectra(kFactoryPresetCount);
    for (uint8_t id = 0; id < kFactoryPresetCount; ++id)
        spectra[id] =
            test_support::third_octave_spectrogram(render_preset(id, held(60, 1.5, 0.0), 0.8f), kRenderRate);
    struct Pair {
        double d;
        uint8_t a, b;
    };
    std::vector<Pair> pairs;
    for (uint8_t a = 0; a < kFactoryPresetCount; ++a)
        for (uint8_t b = a + 1; b < kFactoryPresetCount; ++b)
            pairs.push_back({test_support::spectral_distance_db(spectra[a], spectra[b]), a, b});
    std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) { return x.d < y.d; });
    std::printf("median pair distance %.1f dB; closest:\n", pairs[pairs.size() / 2].d);
    for (size_t i = 0; i < 8; ++i)
        std::printf("  %4.1f dB  %s / %s\n", pairs[i].d, label(pairs[i].a).c_str(),
                    label(pairs[i].b).c_str());
    for (const Pair& p : pairs) {
        if (p.d >= kMinDistanceDb) break;
        ADD_FAILURE() << label(p.a) << " and " << label(p.b) << " are " << p.d << " dB apart";
    }
}

// The amplitude route of the robot voice growls without clicking: its largest sample step
// is at most twice that of the same sound without the route.
TEST(FactoryVoicing, AmplitudeModulationDoesNotClick) {
    constexpr uint8_t kDalek = 98;
    const PresetRecord with = FactoryPreset::sound(kDalek);
    PresetRecord without = with;
    bool found = false;
    for (PresetRoute& r : without.routes)
        if (r.destination == ModDest::Amp && r.source == ModSource::Lfo2)
            r.destination = ModDest::None, r.amount = 0, found = true;
    ASSERT_TRUE(found);
    const Phrase phrase = held(60, 1.0, 0.3);
    const float jump_with = test_support::largest_jump(render_sound(with, kDalek, phrase, 0.8f));
    const float jump_without = test_support::largest_jump(render_sound(without, kDalek, phrase, 0.8f));
    std::printf("largest sample jump: %.3f with the Amp route, %.3f without\n", jump_with, jump_without);
    EXPECT_LE(jump_with, 2 * jump_without);
}

} // namespace
} // namespace orvel::presets
