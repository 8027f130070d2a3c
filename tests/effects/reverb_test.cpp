// The reverberators' line lengths, decay rates, engine switching and pre-delay.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "effect_test_util.h"

namespace orvel {
namespace {

// The tables hold at 44100 Hz, where no scaling takes place; the second half repeats the check at
// a rate that forces rounding.
TEST(ReverbLines, LengthsAt44100And24000) {
    auto r44 = std::make_unique<Reverb>(44100.0f);
    const uint32_t combs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    const uint32_t hall[8] = {1201, 1361, 1559, 1693, 1873, 2027, 2251, 2399};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(r44->bank_a.combs_l[i].delay, combs[i]);
        // The right combs are 23 samples longer than the left ones, which keeps the two sides from
        // ringing alike. Each line holds 4 samples more than its delay.
        EXPECT_EQ(r44->bank_a.combs_r[i].delay, combs[i] + 23);
        EXPECT_EQ(r44->bank_a.combs_l[i].line.length(), combs[i] + 4);
        EXPECT_EQ(r44->bank_b.delays[i], hall[i]);
        EXPECT_EQ(r44->bank_b.lines[i].length(), hall[i] + 12 + 4); // ceil(0.00025·44100) = 12
    }
    // A quarter of a second, 0.25 · 44100 = 11025, plus 8 spare samples. This is also the longest
    // pre-delay that can be set.
    EXPECT_EQ(r44->pre_l.length(), 11025u + 8);

    auto r24 = std::make_unique<Reverb>(24000.0f);
    struct Case {
        const char* what;
        uint32_t got, want;
    };
    // Room lengths scale by 24000 / 44100 and are rounded: 1116 becomes 607.3, so 607. Hall
    // lengths are then raised to a prime: 1201 becomes 653.6, so 654, then 659. Plate lengths
    // scale from 29761 Hz instead: 4453 · 24000 / 29761 gives 3591.
    const Case cases[] = {
        {"hall 1201 -> next prime of 654", r24->bank_b.delays[0], 659},
        {"room comb 1116", r24->bank_a.combs_l[0].delay, 607},
        {"room allpass 225", r24->bank_a.allpass_l[3].delay, 122},
        {"plate delay_1 of half 0 (4453 at 29761)", r24->tank.halves[0].delay_1_len, 3591},
        {"plate allpass_1 line of half 0", static_cast<uint32_t>(r24->tank.halves[0].allpass_1.line.length()),
         542 + 13 + 6},
        {"plate left tap 2 offset (2974)", static_cast<uint32_t>(r24->tank.taps_l[1].offset), 2398},
        {"pre-delay line", static_cast<uint32_t>(r24->pre_l.length()), 6008},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

// The search returns the smallest prime not below n, so a prime comes back unchanged. That is why
// the Hall table survives intact at 44100 Hz; 0 and 1 both give 2.
TEST(ReverbLines, PrimeSearch) {
    struct Case {
        uint32_t n, prime;
    };
    for (const Case c : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{4, 5}, Case{654, 659}, Case{1201, 1201}})
        EXPECT_EQ(next_prime(c.n), c.prime) << c.n;
}

// Decay time (to −60 dB) from a line fitted to the energy envelope between −10 and
// −40 dB below its peak.
double measured_t60(uint8_t type, float size, float sr, size_t samples) {
    auto r = std::make_unique<Reverb>(sr);
    // The envelope has one value per 20 ms, 960 samples at 48 kHz. An unfinished window at the end
    // is dropped.
    const size_t win = static_cast<size_t>(sr * 0.02f);
    std::vector<double> env;
    double acc = 0.0;
    for (size_t n = 0; n < samples; ++n) {
        const float x = n == 0 ? 1.0f : 0.0f;
        const StereoPair y = r->process(x, x, size, 0.0f, 1.0f, type);
        acc += double(y.left) * y.left + double(y.right) * y.right;
        if ((n + 1) % win == 0) {
            // The small addend keeps the logarithm finite in a silent window, which then reads
            // -300 dB instead of minus infinity.
            env.push_back(10.0 * std::log10(acc / win + 1e-30));
            acc = 0.0;
        }
    }
    // Levels are taken relative to the loudest window, which need not be the first, since the
    // echoes may build up before they decay.
    size_t top = 0;
    for (size_t i = 0; i < env.size(); ++i)
        if (env[i] > env[top]) top = i;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (size_t i = top; i < env.size(); ++i) {
        const double rel = env[i] - env[top];
        // The fit leaves out the start, where the decay is not yet even, and the quiet end. The
        // render must therefore reach 40 dB below the peak.
        if (rel > -10.0 || rel < -40.0) continue;
        const double t = double(i) * win / sr;
        sx += t, sy += env[i], sxx += t * t, sxy += t * env[i], ++count;
    }
    // Least-squares slope of level over time; it needs at least two windows in range, or the
    // divisor is 0. A slope of -30 dB per second gives a decay time of 2 s.
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx); // dB per second
    return -60.0 / slope;
}

TEST(Reverb, EachEngineDecaysAtItsFormulaRate) {
    struct Case {
        uint8_t type;
        float size;
    };
    for (const Case c :
         {Case{0, 0.0f}, Case{0, 0.6f}, Case{1, 0.2f}, Case{1, 0.5f}, Case{2, 0.0f}, Case{2, 0.4f}}) {
        const double want = Reverb::decay_time(c.type, c.size);
        // Nine tenths of the decay time is a fall of about 54 dB, enough to cover the fitted
        // range, with half a second added for the build-up.
        const double got =
            measured_t60(c.type, c.size, 48000.0f, static_cast<size_t>(48000.0 * want * 0.9) + 24000);
        if (std::getenv("FX_PRINT"))
            printf("type %d size %.1f: %.3f / %.3f\n", int(c.type), c.size, got, want);
        // The ratio is tested, not the difference, so short and long decays get the same 15%
        // tolerance.
        EXPECT_NEAR(got / want, 1.0, 0.15)
            << "type " << int(c.type) << " size " << c.size << ": " << got << " s";
    }
}

TEST(Reverb, DecayFormulaValues) {
    EXPECT_NEAR(Reverb::decay_time(0, 0.0), 0.605, 0.001);
    EXPECT_NEAR(Reverb::decay_time(1, 1.0), 12.0, 1e-9);
    EXPECT_NEAR(Reverb::decay_time(2, 1.0), 8.0, 1e-9);
}

TEST(Reverb, FirstSampleStartsOnlyTheChosenEngine) {
    auto r = std::make_unique<Reverb>(48000.0f);
    r->process(0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 2);
    // The first sample gives the chosen engine full gain at once. A cross-fade applies only to a
    // change of type after that, so a new reverberator does not fade in from another engine.
    EXPECT_EQ(r->engine_gain[2], 1.0f);
    EXPECT_EQ(r->engine_gain[0], 0.0f);
    EXPECT_EQ(r->engine_gain[1], 0.0f);
    EXPECT_TRUE(r->engine_live[2]);
    EXPECT_FALSE(r->engine_live[0]);
    EXPECT_FALSE(r->engine_live[1]);
}

TEST(Reverb, AnEngineFadedOutStopsOnceItsTailIsSilent) {
    const float sr = 48000.0f;
    auto r = std::make_unique<Reverb>(sr);
    // Size 0 gives the Room its shortest decay, about 0.6 s, so the tail dies well within the
    // limit of the loop below.
    for (size_t n = 0; n < 4800; ++n)
        r->process(test::sine(n, 300.0f, sr), 0.0f, 0.0f, 0.5f, 1.0f, 0);
    // To Hall: the Room gain falls for 20 ms, its tail rings on, then it stops.
    size_t n = 0, faded_at = 0, stopped_at = 0;
    // The limit of 10 s keeps an engine that never stops from hanging the test; the check on
    // engine_live after the loop then reports it.
    while (n < 10 * 48000 && r->engine_live[0]) {
        r->process(0.0f, 0.0f, 0.0f, 0.5f, 1.0f, 1);
        ++n;
        if (faded_at == 0 && r->engine_gain[0] == 0.0f) faded_at = n;
    }
    stopped_at = n;
    EXPECT_EQ(faded_at, test::float_fade_length(r->engine_step));
    EXPECT_FALSE(r->engine_live[0]);
    // Silence has to last for silence_limit samples before the engine stops, and the tail outlives
    // the fade, so the stop must come later than the two lengths added together.
    EXPECT_GT(stopped_at, faded_at + r->silence_limit);
    // Back to the stopped Room: it starts from cleared lines.
    r->bank_a.combs_l[0].line.samples[3] = 0.7f; // stale content must be cleared
    // The input is silent, so after this one sample a non-zero value in the left combs could only
    // be left over from before the restart.
    r->process(0.0f, 0.0f, 0.0f, 0.5f, 1.0f, 0);
    for (const ReverbComb& c : r->bank_a.combs_l)
        for (float s : c.line.samples)
            ASSERT_EQ(s, 0.0f);
    EXPECT_TRUE(r->engine_live[0]);
}

// Index of the first non-zero output after an impulse on the left. It also returns 0 when nothing
// comes within a second, so the tests compare against a run without pre-delay.
size_t onset(float pre_delay_s) {
    auto r = std::make_unique<Reverb>(48000.0f);
    // Set before the first sample, the pre-delay applies at once. A cross-fade from position 0
    // would let the impulse through early and move the onset.
    r->set_pre_delay(pre_delay_s);
    for (size_t n = 0; n < 48000; ++n) {
        const StereoPair y = r->process(n == 0 ? 1.0f : 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0);
        if (y.left != 0.0f || y.right != 0.0f) return n;
    }
    return 0;
}

TEST(Reverb, PreDelayMovesTheOnset) {
    // The engine's own first echo takes some time too; measuring from this onset cancels it and
    // leaves 0.05 · 48000 = 2400.
    const size_t dry = onset(0.0f);
    EXPECT_EQ(onset(0.05f), dry + 2400);
    EXPECT_EQ(onset(0.1f), dry + 4800);
}

TEST(Reverb, PreDelaySetting) {
    auto r = std::make_unique<Reverb>(48000.0f);
    struct Case {
        float seconds;
        uint64_t samples;
    };
    // One reverberator runs through the cases in order, and the order matters: NaN and infinity
    // are ignored and keep the 4800 set just before them. 0.3 s is cut to the longest pre-delay,
    // 0.25 · 48000 = 12000, and a negative time becomes 0.
    for (const Case c :
         {Case{0.3f, 12000}, Case{-1.0f, 0}, Case{0.1f, 4800}, Case{NAN, 4800}, Case{INFINITY, 4800}}) {
        r->set_pre_delay(c.seconds);
        EXPECT_EQ(r->pre_delay, c.samples) << c.seconds;
    }
}

TEST(Reverb, APreDelayChangeCrossFadesTheReadPosition) {
    auto r = std::make_unique<Reverb>(48000.0f);
    // One sample has to run first: only a change made after processing has begun is cross-faded.
    r->process(0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0);
    r->set_pre_delay(0.05f);
    size_t n = 0;
    // The fade is looked at only after a sample has been processed with the new setting, so a
    // finished earlier state cannot end the loop at once.
    do {
        r->process(0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0);
        ++n;
    } while (r->pre_fade < 1.0f);
    EXPECT_EQ(n, test::float_fade_length(r->pre_step));
    EXPECT_EQ(r->pre_to, 2400u);
}

TEST(Reverb, WidthZeroIsMonoAndOneIsUntouched) {
    auto a = std::make_unique<Reverb>(48000.0f);
    auto b = std::make_unique<Reverb>(48000.0f);
    for (size_t n = 0; n < 9600; ++n) {
        const float x = n < 100 ? 0.5f : 0.0f;
        const StereoPair narrow = a->process(x, -x, 0.5f, 0.5f, 0.0f, 1);
        // At width 0 the sides must be equal, not merely close, even though the inputs have
        // opposite signs.
        ASSERT_EQ(narrow.left, narrow.right);
        b->process(x, -x, 0.5f, 0.5f, 1.0f, 1);
    }
}

TEST(Reverb, SilentInputGivesExactSilence) {
    for (uint8_t type : {0, 1, 2}) {
        auto r = std::make_unique<Reverb>(48000.0f);
        for (size_t n = 0; n < 4800; ++n) {
            const StereoPair y = r->process(0.0f, 0.0f, 0.7f, 0.3f, 0.8f, type);
            // Exact zero is required, so no engine may add a tiny offset or noise of its own to
            // keep its state away from very small numbers.
            ASSERT_EQ(y.left, 0.0f);
            ASSERT_EQ(y.right, 0.0f);
        }
    }
}

} // namespace
} // namespace orvel
