#include "src/dsp/voice.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "quillkit/src/effects/filter/state_variable_filter.h"
#include "tests/support/alloc_counter.h"

namespace {

using namespace orvel;

constexpr float kRate = 48000.0f;
const float kDc = std::exp(-94.24778f / kRate);

VoiceParams clean_params() {
    VoiceParams p; // the Init sound's voice values
    p.vibrato_depth = 0.0f;
    p.jitter = 0.0f;
    p.breath = 0.0f;
    return p;
}

// Mean square of x[from, to).
double rms2(const std::vector<float>& x, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < to; ++i)
        e += double(x[i]) * x[i];
    return e / double(to - from);
}

std::unique_ptr<SynthVoice> started(uint8_t note, uint64_t stamp = 1, std::optional<float> glide_from = {}) {
    auto v = std::make_unique<SynthVoice>();
    v->start(VoiceStart{glide_from, stamp, 0.8f, 0.9f, note});
    return v;
}

std::vector<float> render(SynthVoice& v, const VoiceParams& p, const VoiceModulation& m, int n,
                          float rate = kRate) {
    std::vector<float> out(static_cast<size_t>(n));
    for (float& s : out)
        s = v.render(p, m, rate, std::exp(-94.24778f / rate));
    return out;
}

// Autocorrelation peak in [min_lag, max_lag], refined by a parabola: the period in samples.
double period_of(const std::vector<float>& x, int min_lag, int max_lag) {
    std::vector<double> r(size_t(max_lag) + 2);
    for (int lag = min_lag - 1; lag <= max_lag + 1; ++lag) {
        double s = 0;
        for (size_t i = 0; i + size_t(lag) < x.size(); ++i)
            s += double(x[i]) * x[i + size_t(lag)];
        r[size_t(lag)] = s;
    }
    int best = min_lag;
    for (int lag = min_lag; lag <= max_lag; ++lag)
        if (r[size_t(lag)] > r[size_t(best)]) best = lag;
    const double a = r[size_t(best) - 1], b = r[size_t(best)], c = r[size_t(best) + 1];
    return best + 0.5 * (a - c) / (a - 2 * b + c);
}

// Hann-windowed DFT magnitude at `freq`.
double magnitude(const std::vector<float>& x, double freq) {
    std::complex<double> acc = 0;
    const double n = double(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / n);
        acc += w * double(x[i]) * std::polar(1.0, -2 * std::numbers::pi * freq * double(i) / kRate);
    }
    return std::abs(acc);
}

TEST(Voice, Note69Sings440Hz) {
    for (bool vosim : {false, true}) {
        VoiceParams p = clean_params();
        p.vosim = vosim;
        auto v = started(69);
        render(*v, p, VoiceModulation{}, 4800);
        EXPECT_EQ(v->fundamental, 440.0f);
        const std::vector<float> x = render(*v, p, VoiceModulation{}, 24000);
        EXPECT_NEAR(period_of(x, 60, 200), kRate / 440.0, 0.05) << vosim;
    }
}

// The harmonics' strengths trace the formants: the strongest lies at F1, the strongest
// between F1 and F3 at F2; a FormantShift sum of 1 moves both an octave up.
TEST(Voice, LowFofSpectrumPeaksAtItsFormants) {
    VoiceParams p = clean_params();
    p.table = 0;
    p.vowel_x = 0.3f; // F2 = 1900 Hz
    p.vowel_y = 0.5f; // F1 = 550 Hz
    const uint8_t note = 36;
    const double f0 = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    for (float shift : {0.0f, 1.0f}) {
        VoiceModulation m;
        m.formant_shift = shift;
        const FormantSet set = dsp::compute_formants(p, m);
        auto v = started(note);
        render(*v, p, m, 4800);
        const std::vector<float> x = render(*v, p, m, 48000);
        auto strongest = [&](double lo, double hi) {
            double best_f = 0, best = -1;
            for (int h = 1; h * f0 < hi; ++h) {
                if (h * f0 < lo) continue;
                const double mag = magnitude(x, h * f0);
                if (mag > best) best = mag, best_f = h * f0;
            }
            return best_f;
        };
        const double f1 = set.formants[0].freq, f2 = set.formants[1].freq, f3 = set.formants[2].freq;
        EXPECT_NEAR(f1, 550.0 * std::exp2(shift), 0.5);
        EXPECT_NEAR(f2, 1900.0 * std::exp2(shift), 0.5);
        EXPECT_NEAR(strongest(f0 * 0.5, 2.0 * f3), f1, 1.01 * f0) << shift;
        EXPECT_NEAR(strongest(1.3 * f1, 0.5 * (f2 + f3)), f2, 1.01 * f0) << shift;
    }
}

TEST(Voice, VosimRendersFiniteSound) {
    for (uint8_t note : {24, 60, 96}) {
        VoiceParams p;
        p.vosim = true;
        auto v = started(note);
        const std::vector<float> x = render(*v, p, VoiceModulation{}, 24000);
        double energy = 0;
        for (float s : x) {
            ASSERT_TRUE(std::isfinite(s));
            energy += double(s) * s;
        }
        EXPECT_GT(std::sqrt(energy / double(x.size())), 0.01) << int(note);
    }
}

// Fc 2000 Hz (F2 at vowel x 0.25) over f0 just below 100 Hz: 20 pulses fit a period;
// the length bounds the count as well.
TEST(Voice, VosimPulseCountFollowsLengthAndPeriod) {
    struct Case {
        float length;
        uint32_t pulses;
    };
    for (Case c : {Case{0.02f, 20}, Case{0.002f, 4}, Case{0.2f, 20}}) {
        VoiceParams p = clean_params();
        p.vosim = true;
        p.vowel_x = 0.25f;
        p.length = c.length;
        VoiceModulation m;
        m.pitch_ratio = 99.99f / 440.0f;
        auto v = started(69);
        v->render(p, m, kRate, kDc);
        ASSERT_EQ(v->period.formants.formants[1].freq, 2000.0f);
        EXPECT_EQ(v->pulse_trains.train(1).pulse_total, c.pulses) << c.length;
        EXPECT_TRUE(v->pulse_trains.train(1).active);
    }
}

// A train wraps at the step that takes its phase to 1, known before the step: from
// `wrap_at` on a step reaches 1, below it none does.
TEST(Voice, PulseTrainKnowsThePhaseWhoseStepWraps) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pick(1e-4f, 0.45f);
    for (int i = 0; i < 20000; ++i) {
        const float increment = i < 3 ? std::array{0.45f, 1e-4f, 0.25f}[size_t(i)] : pick(rng);
        PulseTrains trains;
        VosimPulseTrain t;
        t.increment = increment;
        t.pulse_total = 1;
        t.active = true;
        trains.start(0, t);
        const float at = trains.wrap_at[0];
        ASSERT_GE(at + increment, 1.0f) << increment;
        ASSERT_LT(std::nextafter(at, 0.0f) + increment, 1.0f) << increment;
    }
}

// The trains over runs of any length against one sample at a time by the stepping rule:
// the phase steps on and wraps at 1, the amplitude decays per pulse, the train stops after
// its last pulse, and each lobe's end and start goes into the line at its sub-sample time.
// Increments from the smallest to the largest a train takes, lobes narrower than the
// width and full ones (whose ends meet the next starts), runs that end at a corner.
TEST(Voice, PulseTrainRunsMatchTheirStepsOneByOne) {
    struct Case {
        float width;
        std::array<float, 5> increments;
        std::array<uint32_t, 5> pulses;
    };
    const Case cases[] = {{0.67f, {0.0125f, 0.025f, 0.054f, 0.0688f, 0.094f}, {4, 9, 20, 25, 40}},
                          {1.0f, {0.45f, 0.3f, 0.001f, 0.1f, 0.2f}, {60, 3, 2, 30, 1}},
                          {0.4f, {0.44999f, 0.0031f, 0.333333f, 0.07f, 0.11f}, {200, 1, 90, 12, 33}}};
    const uint32_t runs[] = {1, 2, 37, 256, 3, 255, 64, 5, 128, 7};
    for (const Case& c : cases) {
        PulseTrains trains;
        JumpSmoother line, expected_line;
        struct Train {
            float phase, increment, amplitude, decay, bend;
            uint32_t done, total;
            bool active;
        };
        std::array<Train, 5> want{};
        for (size_t k = 0; k < 5; ++k) {
            VosimPulseTrain t;
            t.phase = 0.3f * c.increments[k];
            t.increment = c.increments[k];
            t.pulse_total = c.pulses[k];
            t.width = c.width;
            t.amplitude = 0.2f + 0.1f * float(k);
            t.decay = 0.97f - 0.01f * float(k);
            t.active = true;
            trains.start(k, t);
            const float w = float(std::numbers::pi) * t.increment / t.width;
            want[k] = {t.phase, t.increment, t.amplitude, t.decay, 2.0f * w * w, 0, t.pulse_total, true};
        }
        std::vector<float> got, expected;
        for (int round = 0; round < 4; ++round)
            for (uint32_t n : runs) {
                float sums[GrainBank::kMaxRun], out[GrainBank::kMaxRun];
                line.reserve(n);
                const float inverse_width = 1.0f / c.width;
                trains.render_run(n, inverse_width, sums, line);
                for (uint32_t s = 0; s < n; ++s)
                    line.slots()[s] += sums[s];
                line.take(n, out);
                got.insert(got.end(), out, out + n);
                for (uint32_t s = 0; s < n; ++s) {
                    float sum = 0.0f;
                    for (Train& t : want) {
                        if (!t.active) continue;
                        const float x = t.phase * inverse_width;
                        sum += x < 1.0f ? float(t.amplitude * std::pow(std::sin(std::numbers::pi * x), 2.0))
                                        : 0.0f;
                        const float stepped = t.phase + t.increment;
                        const float per_step = 1.0f / t.increment, next = t.amplitude * t.decay;
                        const bool closes = x < 1.0f && stepped * inverse_width >= 1.0f;
                        const bool wraps = stepped >= 1.0f, opens = wraps && t.done + 1 < t.total;
                        if (closes)
                            JumpSmoother::add_bend(expected_line.slots(), -t.bend * t.amplitude,
                                                   (stepped - c.width) * per_step, 0);
                        if (opens)
                            JumpSmoother::add_bend(expected_line.slots(), t.bend * next,
                                                   (stepped - 1.0f) * per_step, 0);
                        t.phase = wraps ? stepped - 1.0f : stepped;
                        if (wraps) {
                            t.amplitude = next;
                            t.active = ++t.done < t.total;
                        }
                    }
                    expected.push_back(expected_line.push(sum));
                }
                for (size_t k = 0; k < 5; ++k) {
                    const VosimPulseTrain t = trains.train(k);
                    ASSERT_EQ(t.active, want[k].active) << k << " after " << got.size();
                    ASSERT_EQ(t.pulses_done, want[k].done) << k << " after " << got.size();
                    ASSERT_EQ(t.phase, want[k].phase) << k << " after " << got.size();
                    if (t.active) {
                        ASSERT_EQ(t.amplitude, want[k].amplitude) << k << " after " << got.size();
                    }
                }
            }
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], expected[i], 2e-6f) << "sample " << i << ", width " << c.width;
    }
}

TEST(Voice, SameStampRendersBitIdentical) {
    VoiceParams p;
    p.jitter = 0.7f;
    p.breath = 0.6f;
    p.octave = 0.5f;
    for (bool vosim : {false, true}) {
        p.vosim = vosim;
        auto a = started(57, 42);
        auto b = started(57, 42);
        // A voice that sounded before and is started again gives the same output too.
        render(*b, p, VoiceModulation{}, 3000);
        b->start(VoiceStart{{}, 42, 0.8f, 0.9f, 57});
        const std::vector<float> xa = render(*a, p, VoiceModulation{}, 20000);
        const std::vector<float> xb = render(*b, p, VoiceModulation{}, 20000);
        EXPECT_EQ(std::memcmp(xa.data(), xb.data(), xa.size() * sizeof(float)), 0);
        auto c = started(57, 43);
        EXPECT_NE(render(*c, p, VoiceModulation{}, 20000), xa);
    }
}

// The render's formulations for registers of 16, 8 and 4 floats (here all built for this
// test's own instructions) give the same bits: FOF with many grains, VOSIM, vibrato, jitter,
// breath and a glide, over runs of many lengths.
TEST(Voice, EveryVectorWidthRendersTheSameBits) {
    struct Case {
        bool vosim;
        uint8_t note;
        float length; // s
        std::optional<float> glide_from;
    };
    const Case cases[] = {{false, 79, 0.1f, {}},
                          {false, 45, 0.02f, 110.0f},
                          {true, 57, 0.02f, {}},
                          {true, 84, 0.006f, 440.0f},
                          {true, 36, 0.06f, {}}};
    const uint32_t runs[] = {1, 2, 37, 256, 3, 255, 16, 5, 128, 17};
    for (const Case& c : cases) {
        VoiceParams p;
        p.vosim = c.vosim;
        p.length = c.length;
        p.vibrato_depth = 40.0f;
        p.vibrato_rate = 6.0f;
        p.jitter = 0.4f;
        p.breath = 0.5f;
        p.glide = 0.05f;
        const auto render_at = [&](auto width) {
            constexpr int W = decltype(width)::value;
            auto v = started(c.note, 7, c.glide_from);
            std::vector<float> out;
            for (int round = 0; round < 12; ++round)
                for (uint32_t n : runs) {
                    float x[GrainBank::kMaxRun];
                    v->render_run<W>(p, VoiceModulation{}, kRate, kDc, n, x);
                    out.insert(out.end(), x, x + n);
                }
            return out;
        };
        const std::vector<float> wide = render_at(std::integral_constant<int, 16>{});
        for (const std::vector<float>& narrow :
             {render_at(std::integral_constant<int, 8>{}), render_at(std::integral_constant<int, 4>{})}) {
            ASSERT_EQ(narrow.size(), wide.size());
            EXPECT_EQ(std::memcmp(narrow.data(), wide.data(), wide.size() * sizeof(float)), 0)
                << "note " << int(c.note) << (c.vosim ? " VOSIM" : " FOF");
        }
    }
}

TEST(Voice, StartDerivesItsRandomnessFromTheStamp) {
    auto v = started(60, 7);
    EXPECT_EQ(v->period_phase, 1.0f);
    EXPECT_EQ(v->env1.stage, EnvelopeStage::Attack);
    EXPECT_GE(v->pan_position, -1.0f);
    EXPECT_LT(v->pan_position, 1.0f);
    EXPECT_GE(v->random_value, -1.0f);
    EXPECT_LT(v->random_value, 1.0f);
    EXPECT_EQ(v->jitter_rng, (uint32_t(dsp::splitmix64(60u ^ 7u)) | 1u));
    uint32_t x = dsp::seed32(7 ^ 0x2545F49100000000ull);
    num::xorshift32(x);
    EXPECT_EQ(v->lfo1.rng, x);
    EXPECT_EQ(v->lfo1.held, float(int32_t(x)) * 0x1p-31f);
    EXPECT_EQ(v->lfo_phase_offsets[0], float(dsp::splitmix64(7 * 0xBF58476D1CE4E5B9ull) >> 40) * 0x1p-24f);
    // SplitMix64 of 0 is the first output of the generator seeded with 0.
    EXPECT_EQ(dsp::splitmix64(0), 0xE220A8397B1DCDAFull);
}

// The first render starts a period with a grain per formant, a sub-sample offset of one.
TEST(Voice, FirstRenderStartsAPeriod) {
    auto v = started(60);
    EXPECT_EQ(v->period.present, 0u);
    v->render(clean_params(), VoiceModulation{}, kRate, kDc);
    EXPECT_EQ(v->period.present, 1u);
    EXPECT_EQ(v->period_counter, 1u);
    EXPECT_EQ(v->grains.count(), 5);
    const GrainSlot g = v->grains.slot(0);
    EXPECT_EQ(g.age, 1u);
    // Offset one sample into the rise: the phasor has turned by pi/R twice.
    EXPECT_NEAR(g.env_re, std::cos(2 * std::numbers::pi / g.rise), 1e-5);
}

TEST(Voice, GrainTimesFollowRiseAndLength) {
    VoiceParams p = clean_params();
    p.length = 0.002f;
    p.rise = 0.02f;
    auto v = started(60);
    v->render(p, VoiceModulation{}, 44100.0f, kDc);
    const GrainSlot g = v->grains.slot(0);
    EXPECT_EQ(g.length, 88u);
    EXPECT_EQ(g.rise, 44u);
    EXPECT_EQ(g.release_start, 62u);

    // At 1000 Hz a 0.2 s grain is held to 30 periods.
    VoiceParams q = clean_params();
    q.length = 0.2f;
    VoiceModulation m;
    auto w = started(69);
    m.pitch_ratio = 1000.0f / 440.0f;
    w->render(q, m, kRate, kDc);
    EXPECT_EQ(w->grains.slot(0).length, uint32_t(std::floor(kRate * (30.0f / 1000.0f))));
}

TEST(Voice, SilentFormantsGetNoGrainsAndAFullFormantReusesItsOldest) {
    VoiceParams p = clean_params();
    p.level_offset[4] = -100.0f;
    p.length = 0.2f;
    auto v = started(100); // 2637 Hz: 30-period grains, a new one every 18 samples
    for (int i = 0; i < 48000; ++i) {
        v->render(p, VoiceModulation{}, kRate, kDc);
        ASSERT_LE(v->grains.count(0), GrainBank::kPerFormant);
    }
    EXPECT_EQ(v->grains.count(4), 0);
    EXPECT_GE(v->grains.count(0), 29);
    // An octave jump: the long grains of the old pitch overlap the new pitch's births.
    VoiceModulation up;
    up.pitch_ratio = 2.0f;
    struct Ages {
        std::vector<uint32_t> ages; // formant 0, oldest first
        bool one_ends = false;      // a grain reaches its length with the next sample
    };
    auto ages = [&] {
        Ages a;
        for (int g = 0; g < v->grains.count(); ++g)
            if (v->grains.formant_of(g) == 0) {
                const GrainSlot s = v->grains.slot(g);
                a.ages.push_back(s.age);
                a.one_ends |= s.age + 1 >= s.length;
            }
        std::sort(a.ages.rbegin(), a.ages.rend());
        return a;
    };
    int most = 0, replaced = 0;
    for (int i = 0; i < 480; ++i) {
        const Ages before = ages();
        v->render(p, up, kRate, kDc);
        const Ages after = ages();
        ASSERT_LE(after.ages.size(), size_t(GrainBank::kPerFormant));
        most = std::max(most, int(after.ages.size()));
        if (before.ages.size() == size_t(GrainBank::kPerFormant) && !before.one_ends &&
            after.ages.back() == 1) {
            // A birth into a full formant: its oldest grain made room.
            EXPECT_EQ(after.ages.front(), before.ages[1] + 1);
            ++replaced;
        }
    }
    EXPECT_GT(replaced, 0);
    EXPECT_EQ(most, GrainBank::kPerFormant);
}

// The period amplitude shows in the breath envelope that each period start sets.
TEST(Voice, OctaveMorphSilencesPeriods) {
    struct Case {
        float octave;
        std::vector<float> amps; // periods 1, 2, ...
    };
    const Case cases[] = {{1.0f, {0, 1, 0, 1, 0, 1, 0, 1}},
                          {0.5f, {0.5f, 1, 0.5f, 1}},
                          {3.0f, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
                          {2.0f, {0, 0, 0, 1, 0, 0, 0, 1}}};
    for (const Case& c : cases) {
        VoiceParams p = clean_params();
        p.octave = c.octave;
        auto v = started(69);
        std::vector<float> amps;
        uint32_t seen = 0;
        while (amps.size() < c.amps.size()) {
            v->render(p, VoiceModulation{}, kRate, kDc);
            if (v->period_counter != seen) {
                seen = v->period_counter;
                amps.push_back(v->breath_envelope);
            }
        }
        EXPECT_EQ(amps, c.amps) << c.octave;
    }
}

TEST(Voice, JitterVariesPeriodsWithinItsBounds) {
    VoiceParams p = clean_params();
    auto quiet = started(60);
    const uint32_t rng = quiet->jitter_rng;
    render(*quiet, p, VoiceModulation{}, 4800);
    EXPECT_EQ(quiet->jitter_rng, rng);

    p.jitter = 1.0f;
    auto v = started(60);
    float lo = 2, hi = 0, dev = 0;
    uint32_t seen = 0;
    for (int i = 0; i < 96000; ++i) {
        v->render(p, VoiceModulation{}, kRate, kDc);
        if (v->period_counter != seen) {
            seen = v->period_counter;
            lo = std::min(lo, v->breath_envelope);
            hi = std::max(hi, v->breath_envelope);
            dev = std::max(dev, std::fabs(v->jitter_deviation));
        }
    }
    EXPECT_GE(lo, 0.6f);
    EXPECT_LT(lo, 0.65f);
    EXPECT_EQ(hi, 1.0f); // the breath envelope holds min(amplitude, 1)
    EXPECT_LE(dev, 0.04f);
    EXPECT_GT(dev, 0.035f);
}

TEST(Voice, PitchGlideVibratoAndBounds) {
    VoiceParams p = clean_params();
    VoiceModulation m;
    // A non-finite pitch target keeps the frequency.
    auto v = started(69);
    v->render(p, m, kRate, kDc);
    m.pitch_ratio = std::numeric_limits<float>::quiet_NaN();
    v->render(p, m, kRate, kDc);
    EXPECT_EQ(v->current_frequency, 440.0f);
    m.pitch_ratio = std::numeric_limits<float>::infinity();
    v->render(p, m, kRate, kDc);
    EXPECT_EQ(v->current_frequency, 440.0f);

    // f0 stays within 8 Hz and a quarter of the rate.
    m.pitch_ratio = 1e-9f;
    v->render(p, m, kRate, kDc);
    EXPECT_EQ(v->fundamental, 8.0f);
    m.pitch_ratio = 1e9f;
    v->render(p, m, kRate, kDc);
    EXPECT_EQ(v->fundamental, kRate / 4);

    // Glide from 220 Hz with a 0.1 s time constant: after 0.1 s, 1/e of the octave is left.
    p.glide = 0.1f;
    auto g = started(69, 2, 220.0f);
    render(*g, p, VoiceModulation{}, 4800);
    EXPECT_NEAR(std::log2(g->current_frequency / 440.0f), -std::exp(-1.0), 1e-3);
    p.glide = 0.0000005f;
    g->render(p, VoiceModulation{}, kRate, kDc);
    EXPECT_EQ(g->current_frequency, 440.0f);

    // A glide-from frequency that is not finite starts the note at its own pitch.
    p.glide = 0.1f;
    for (float from : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        auto w = started(69, 3, from);
        EXPECT_EQ(w->current_frequency, 440.0f);
        m.pitch_ratio = std::numeric_limits<float>::quiet_NaN(); // and the first target is unusable
        w->render(p, m, kRate, kDc);
        EXPECT_EQ(w->fundamental, 440.0f);
    }

    // Vibrato depth 0 with a sum of 0.5 gives 50 cents; 150 with a sum of 1 is capped at 200.
    struct Case {
        float depth, sum, cents;
    };
    for (Case c : {Case{0, 0.5f, 50}, Case{150, 1, 200}}) {
        VoiceParams q = clean_params();
        q.vibrato_depth = c.depth;
        q.vibrato_rate = 5.0f;
        VoiceModulation vm;
        vm.vibrato_depth = c.sum;
        auto w = started(69);
        float hi = 0;
        for (int i = 0; i < 48000; ++i) {
            w->render(q, vm, kRate, kDc);
            hi = std::max(hi, w->fundamental);
        }
        EXPECT_NEAR(1200.0 * std::log2(hi / 440.0), c.cents, 0.05) << c.depth;
    }
}

TEST(Voice, BreathSoundsThroughSilentFormants) {
    VoiceParams p = clean_params();
    p.level_offset = {-100, -100, -100, -100, -100};
    auto v = started(60);
    std::vector<float> x = render(*v, p, VoiceModulation{}, 4800);
    EXPECT_EQ(v->grains.count(), 0);
    for (float s : x)
        EXPECT_EQ(s, 0.0f);
    for (int lane = 0; lane < BreathBands::kLanes; ++lane) // breath 0 leaves the filters alone
        EXPECT_EQ(v->breath_bands.s1[lane], 0.0f);

    VoiceModulation m;
    m.breath = 1.0f;
    x = render(*v, p, m, 4800);
    double energy = 0;
    for (float s : x)
        energy += double(s) * s;
    EXPECT_GT(energy / double(x.size()), 1e-4);
}

// The breath band-passes tune once per period but compute what the shared
// state-variable filter's band output gives, sample for sample, each lane with its own
// settings (changing at different times) and the same input.
TEST(Voice, BreathBandsMatchTheStateVariableFilter) {
    BreathBands mine;
    StateVariableFilter svf[2];
    svf[0].mode = svf[1].mode = 2; // band
    uint32_t rng = 99;
    const float cutoffs[] = {1080.0f, 2650.0f, 5.0f, 30000.0f};
    const float resonances[] = {0.86f, 0.5f, -1.0f, 0.95f};
    BreathBands::V cutoff{}, resonance{};
    for (int i = 0; i < 4000; ++i) {
        for (int lane = 0; lane < 2; ++lane) {
            const int step = ((i + 500 * lane) / 1000) % 4;
            cutoff[lane] = cutoffs[step];
            resonance[lane] = resonances[lane == 0 ? step : 3 - step];
        }
        if (i % 500 == 0) mine.tune(cutoff, resonance, kRate);
        const float x = float(int32_t(num::xorshift32(rng))) * 0x1p-31f;
        const BreathBands::V band = mine.bandpass(x);
        for (int lane = 0; lane < 2; ++lane)
            ASSERT_EQ(band[lane], svf[lane].tick(x, cutoff[lane], resonance[lane], kRate))
                << i << " " << lane;
    }
}

// A lane whose state is not finite restarts from 0 at the next tuning; the other goes on.
TEST(Voice, BreathBandsRestartANonFiniteLane) {
    BreathBands mine;
    const BreathBands::V cutoff = {1000.0f, 2500.0f}, resonance = {0.8f, 0.6f};
    mine.tune(cutoff, resonance, kRate);
    for (int i = 0; i < 10; ++i)
        mine.bandpass(i % 2 ? 0.5f : -0.25f);
    const float s1 = mine.s1[1], s2 = mine.s2[1];
    mine.s1[0] = std::numeric_limits<float>::quiet_NaN();
    mine.tune(cutoff, resonance, kRate);
    EXPECT_EQ(mine.s1[0], 0.0f);
    EXPECT_EQ(mine.s2[0], 0.0f);
    EXPECT_EQ(mine.s1[1], s1);
    EXPECT_EQ(mine.s2[1], s2);
}

// A step into the DC blocker decays with the 15 Hz corner: to 1/e after 1/(2 pi 15) s.
TEST(Voice, DcBlockerRemovesAConstant) {
    float in = 0.0f, out = 0.0f;
    const int tau = int(std::lround(kRate / (2 * std::numbers::pi * 15)));
    float y = 0.0f;
    for (int i = 0; i <= tau; ++i)
        y = dsp::dc_block(1.0f, in, out, kDc);
    EXPECT_NEAR(y, std::exp(-1.0), 2e-3);
    for (int i = 0; i < 48000; ++i)
        y = dsp::dc_block(1.0f, in, out, kDc);
    EXPECT_LT(std::fabs(y), 1e-6f);
    out = std::numeric_limits<float>::infinity();
    EXPECT_EQ(dsp::dc_block(0.5f, in, out, kDc), 0.5f);
}

// The one-sided pulses' mean is taken off their sum from the first period on, so the DC
// blocker's input has none to catch up with where a note begins or glides (with the pole
// at 1 the blocker passes its input unchanged). Unit cases: low and high notes, a glide
// an octave down, the octave morph, narrow pulses.
TEST(Voice, VosimSumStartsWithoutDc) {
    struct Case {
        uint8_t note;
        std::optional<float> glide_from;
        float octave, rise;
    };
    const Case cases[] = {{36, {}, 0.0f, 0.003f},
                          {72, {}, 0.0f, 0.003f},
                          {48, 261.6f, 0.0f, 0.003f},
                          {48, {}, 1.0f, 0.003f},
                          {60, {}, 0.0f, 0.02f}};
    for (const Case& c : cases) {
        VoiceParams p = clean_params();
        p.vosim = true;
        p.glide = 0.03f;
        p.octave = c.octave;
        p.rise = c.rise;
        auto v = started(c.note, 1, c.glide_from);
        std::vector<float> raw(4800); // 0.1 s
        for (float& s : raw)
            s = v->render(p, VoiceModulation{}, kRate, 1.0f);
        double sum = 0, energy = 0;
        for (float s : raw)
            sum += s, energy += double(s) * s;
        const double mean = sum / double(raw.size()), rms = std::sqrt(energy / double(raw.size()));
        EXPECT_LT(std::fabs(mean), 0.02 * rms)
            << int(c.note) << " octave " << c.octave << ": mean " << mean / rms << " rms";
    }
}

// The grains' mean, which a low and loud formant makes large, is taken off from the first
// period on, and a short bump takes back the lead of their running integral (the grains give
// their area early in each period, the mean takes it off evenly): with the blocker's pole at 1,
// the sum's running integral settles about 0, leaving the blocker no area to swing back from
// (a thump below 25 Hz where a bass note begins). Unit cases: basses with F1 lowered and raised, a plain low
// note, the octave morph.
TEST(Voice, FofSumStartsWithoutDc) {
    struct Case {
        uint8_t note;
        float f1_hz, f1_db, octave;
    };
    const Case cases[] = {{36, -250, 12, 0}, {43, -200, 12, 0}, {48, 0, 0, 0}, {36, -200, 12, 1}};
    for (const Case& c : cases) {
        VoiceParams p = clean_params();
        p.freq_offset[0] = c.f1_hz;
        p.level_offset[0] = c.f1_db;
        p.octave = c.octave;
        p.rise = 0.0008f;
        auto v = started(c.note);
        std::vector<float> raw(4800); // 0.1 s
        for (float& s : raw)
            s = v->render(p, VoiceModulation{}, kRate, 1.0f);
        // The running integral's average over the last 80 ms (a thump's area), against the
        // area of one period at the sum's rms.
        double integral = 0, lead = 0, energy = 0;
        for (size_t i = 0; i < raw.size(); ++i) {
            integral += raw[i], energy += double(raw[i]) * raw[i];
            if (i >= 960) lead += integral;
        }
        lead /= double(raw.size() - 960);
        const double rms = std::sqrt(energy / double(raw.size())),
                     period = kRate / (440.0 * std::exp2((c.note - 69) / 12.0));
        EXPECT_LT(std::fabs(lead), 0.02 * rms * period) << int(c.note) << ": " << lead / (rms * period);
    }
}

// A vowel step on a FOF note: the grains still sounding move to the new formants, sounding on
// beside themselves as they were for a short crossfade, and the grains' mean goes along, so the
// level goes from one vowel's to the other's without a burst (the old grains, left as they
// were, stopped cancelling between the harmonics: +30 dB at MIDI 108; and the mean's step made
// the blocker swing) and without a click (retuned at once, every grain's oscillator jumped:
// energy above 10 kHz 20 dB over the tone's own on a middle C). Steps large and small.
TEST(Voice, FofVowelStepMakesNoBurstAndNoClick) {
    for (uint8_t note : {60, 72, 96, 108}) {
        for (float to : {0.3f, -0.3f, 0.02f}) {
            VoiceParams p = clean_params();
            p.vowel_x = 0.6f;
            p.vowel_y = 0.45f;
            auto v = started(note);
            VoiceModulation m;
            m.vowel_y = -to;
            std::vector<float> x = render(*v, p, m, 24000);
            m.vowel_y = to;
            const std::vector<float> after = render(*v, p, m, 24000);
            x.insert(x.end(), after.begin(), after.end());
            // 2 ms frames: the steady levels of the two vowels and the loudest frame after the
            // step, of the sum and of its third difference (a high-pass rising 18 dB an octave,
            // the tone's own top harmonics against a click's broad band).
            std::vector<float> high(x.size());
            for (size_t i = 3; i < x.size(); ++i)
                high[i] = x[i] - 3 * x[i - 1] + 3 * x[i - 2] - x[i - 3];
            const auto level = [](const std::vector<float>& y, size_t from) {
                return 10 * std::log10(rms2(y, from, from + 96) + 1e-30);
            };
            for (const std::vector<float>* y : {&x, &high}) {
                double steady = -HUGE_VAL, loudest = -HUGE_VAL;
                for (size_t f = 20000; f < 24000; f += 96)
                    steady = std::max(steady, level(*y, f));
                for (size_t f = 40000; f < 44000; f += 96)
                    steady = std::max(steady, level(*y, f));
                for (size_t f = 24000; f < 30000; f += 96)
                    loudest = std::max(loudest, level(*y, f));
                EXPECT_LT(loudest, steady + 6.0)
                    << int(note) << " to " << to << (y == &x ? "" : ", high-passed");
            }
        }
    }
}

// A jump comes out of the line the same wherever the line stands in its buffer.
TEST(Voice, JumpSmootherGivesTheSameJumpAtEveryPosition) {
    std::vector<float> first;
    for (uint32_t lead = 0; lead < 2 * JumpSmoother::kSize; ++lead) {
        JumpSmoother line;
        for (uint32_t i = 0; i < lead; ++i)
            line.push(0.0f);
        line.add_jump(1.0f, 0.5f, 0.25f, 0.3f);
        JumpSmoother::add_bend(line.slots(), -0.75f, 0.6f, 0);
        std::vector<float> out;
        for (int i = 0; i < 3 * JumpSmoother::kHalf; ++i)
            out.push_back(line.push(0.0f));
        if (first.empty()) first = out;
        ASSERT_EQ(out, first) << "after " << lead << " samples";
    }
    float energy = 0.0f;
    for (float y : first)
        energy += y * y;
    EXPECT_GT(energy, 0.0f);
}

// Parameters and modulation from outside the ranges, NaN and infinities included.
TEST(Voice, FuzzedInputsGiveFiniteOutput) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float specials[] = {nan, inf, -inf, 0.0f, -1.0f, 1.0f, 1e-30f, 1e30f, -1e30f, 3.0f, 0.5f, 100.0f};
    std::mt19937 rng(1234);
    auto pick = [&](float normal) {
        const uint32_t r = rng() % 4;
        return r == 0 ? specials[rng() % std::size(specials)] : normal;
    };
    for (int round = 0; round < 60; ++round) {
        VoiceParams p;
        for (float& f : p.freq_offset)
            f = pick(f);
        for (float& f : p.level_offset)
            f = pick(f);
        p.rise = pick(p.rise);
        p.bandwidth_scale = pick(p.bandwidth_scale);
        p.length = pick(p.length);
        p.octave = pick(p.octave);
        p.vowel_x = pick(p.vowel_x);
        p.vowel_y = pick(p.vowel_y);
        p.vibrato_rate = pick(p.vibrato_rate);
        p.vibrato_depth = pick(p.vibrato_depth);
        p.jitter = pick(p.jitter);
        p.breath = pick(p.breath);
        p.glide = pick(p.glide);
        p.table = uint8_t(rng() % 6);
        p.vosim = rng() % 2;
        VoiceModulation m;
        float* fields = &m.pitch_ratio;
        for (int i = 0; i < 12; ++i)
            fields[i] = pick(fields[i]);
        std::optional<float> from;
        if (rng() % 3 == 0) from = pick(220.0f);
        auto v = started(uint8_t(rng() % 128), rng(), from);
        const float rates[] = {kRate, 8000.0f, 192000.0f, 20.0f, 1.0e6f, 44100.0f};
        const float rate = rates[round % 6];
        for (int i = 0; i < 3000; ++i) {
            const float s = v->render(p, m, rate, std::exp(-94.24778f / rate));
            ASSERT_TRUE(std::isfinite(s)) << "round " << round << " sample " << i;
        }
        EXPECT_TRUE(std::isfinite(v->fundamental)) << "round " << round;
    }
}

TEST(Voice, RenderDoesNotAllocate) {
    VoiceParams p;
    p.length = 0.2f;
    for (bool vosim : {false, true}) {
        p.vosim = vosim;
        auto v = started(79);
        VoiceModulation m;
        m.breath = 0.5f;
        m.jitter = 0.5f;
        alloc_counter::Guard guard;
        for (int i = 0; i < 48000; ++i)
            v->render(p, m, kRate, kDc);
        v->start(VoiceStart{{}, 9, 1.0f, 1.0f, 40});
        for (int i = 0; i < 4800; ++i)
            v->render(p, m, kRate, kDc);
        EXPECT_EQ(guard.allocations(), 0u);
    }
}

} // namespace
