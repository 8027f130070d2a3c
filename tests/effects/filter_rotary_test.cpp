// The state-variable filter's clamps and recovery, and the rotary speaker's rotors,
// lines and listener.
#include <gtest/gtest.h>

#include <memory>

#include "effect_test_util.h"

namespace orvel {
namespace {

TEST(StateVariableFilter, CutoffAndResonanceAreClamped) {
    struct Case {
        float cutoff, sr, used;
    };
    // Cutoffs are held between 20 Hz and 0.45 of the sample rate: 0.45 × 48000 = 21600 and 0.45 ×
    // 44100 = 19845. NaN lands on the floor but infinity on the ceiling. A NaN rate gives 0.45, as
    // a rate of 1 would, so there the ceiling wins over the floor.
    for (const Case c :
         {Case{10.0f, 48000.0f, 20.0f}, Case{30000.0f, 48000.0f, 21600.0f}, Case{NAN, 48000.0f, 20.0f},
          Case{INFINITY, 44100.0f, 19845.0f}, Case{1000.0f, NAN, 0.45f}}) {
        StateVariableFilter f;
        f.tick(0.5f, c.cutoff, 0.2f, c.sr);
        EXPECT_EQ(f.cached_cutoff, c.used) << c.cutoff << " at " << c.sr;
        EXPECT_TRUE(std::isfinite(f.g));
    }
    // Resonance 1 acts as 0.99 and −1 as 0.
    struct Pair {
        float given, acts_as;
    };
    for (const Pair r : {Pair{1.0f, 0.99f}, Pair{-1.0f, 0.0f}, Pair{NAN, 0.0f}}) {
        // Two filters with separate state run in step, so exact equality over 500 samples shows
        // that the out-of-range resonance gave the same coefficients.
        StateVariableFilter a, b;
        for (size_t n = 0; n < 500; ++n) {
            const float x = test::sine(n, 900.0f, 48000.0f);
            ASSERT_EQ(a.tick(x, 1000.0f, r.given, 48000.0f), b.tick(x, 1000.0f, r.acts_as, 48000.0f));
        }
    }
}

TEST(StateVariableFilter, NotchIsInputLessDampedBand) {
    StateVariableFilter f;
    for (size_t n = 0; n < 300; ++n) {
        const float x = test::sine(n, 700.0f, 48000.0f);
        const SvfOutputs o = f.tick_all(x, 1200.0f, 0.3f, 48000.0f);
        // The damping factor is 2 × (1 - resonance), here 1.4, so the notch equals the input less
        // 1.4 times the band output.
        ASSERT_NEAR(o.notch, x - 2.0f * (1.0f - 0.3f) * o.band, 1e-6f);
    }
}

TEST(StateVariableFilter, ClearingKeepsTheCoefficientAndABrokenStateRecovers) {
    StateVariableFilter f;
    f.tick(0.3f, 500.0f, 0.5f, 48000.0f);
    const float g = f.g;
    // Clearing wipes the signal memory but leaves the cached cutoff and its coefficient, which
    // stay valid as a pair.
    f.clear();
    EXPECT_EQ(f.s1, 0.0f);
    EXPECT_EQ(f.g, g);
    EXPECT_EQ(f.cached_cutoff, 500.0f);
    // The next tick uses the same cutoff as before, so the recovery has to come from a check on
    // the state and cannot rely on a cutoff change.
    f.s1 = INFINITY;
    f.s2 = NAN;
    EXPECT_TRUE(std::isfinite(f.tick(0.3f, 500.0f, 0.5f, 48000.0f)));
}

TEST(FilterEffect, HalfMixAveragesInputAndFiltered) {
    // Both filters and fades are duplicated because a call advances their state; sharing them
    // would feed the second mix an already advanced filter.
    StateVariableFilter wet[2], half[2];
    FilterModeFade fw, fh;
    FxSampleParams p;
    p.filter_mix = 1.0f;
    FxSampleParams q = p;
    q.filter_mix = 0.5f;
    for (size_t n = 0; n < 500; ++n) {
        const float x = test::sine(n, 3000.0f, 48000.0f);
        const float w = process_filter_effect(wet, fw, p, x, x, 48000.0f).left;
        const float h = process_filter_effect(half, fh, q, x, x, 48000.0f).left;
        ASSERT_NEAR(h, 0.5f * (x + w), 1e-6f);
    }
}

TEST(Rotary, LineLengthsFollowTheRate) {
    struct Case {
        float sr;
        size_t length;
    };
    // The lengths are powers of two that grow with the rate but do not fall below 256, which both
    // 8000 and 4000 Hz get. A rate of 0 gives the same length as 48 kHz.
    for (const Case c : {Case{44100, 1024}, Case{48000, 1024}, Case{96000, 2048}, Case{8000, 256},
                         Case{4000, 256}, Case{0, 1024}}) {
        auto r = std::make_unique<RotarySpeaker>(c.sr);
        EXPECT_EQ(r->horn_line.length(), c.length) << c.sr;
        EXPECT_EQ(r->bass_line.length(), c.length) << c.sr;
    }
}

TEST(Rotary, RotorsReachTheirSpeedsAndBrakeToAStop) {
    auto r = std::make_unique<RotarySpeaker>(48000.0f);
    FxSampleParams p;
    p.rotary_speed = 2;
    p.rotary_mix = 1.0f;
    size_t n = 0, horn_at = 0, drum_at = 0;
    // Zero in `horn_at` or `drum_at` means not reached yet; n is incremented before it is stored,
    // so a real time is at least 1. The ten-second cap ends the loop if a rotor stalls.
    while ((horn_at == 0 || drum_at == 0) && n < 48000 * 10) {
        r->process(p, 0.0f, 0.0f);
        ++n;
        if (horn_at == 0 && r->horn.speed >= 0.95 * 6.7) horn_at = n;
        // The drum turns the other way, so its speed is negative and the test is for at or below
        // 95 % of -6.2, which is -5.89. The horn's mark is 6.365.
        if (drum_at == 0 && r->drum.speed <= 0.95 * -6.2) drum_at = n;
    }
    EXPECT_NEAR(horn_at / 48000.0, 1.8, 0.001);
    EXPECT_NEAR(drum_at / 48000.0, 7.0, 0.001);

    p.rotary_brake = 1;
    const double horn_from = r->horn.speed;
    for (size_t i = 0; i < static_cast<size_t>(0.6 * 48000); ++i)
        r->process(p, 0.0f, 0.0f);
    // After 0.6 s of braking 5 % of the horn's speed is left.
    EXPECT_NEAR(r->horn.speed / horn_from, 0.05, 0.001);
    for (size_t i = 0; i < 48000 * 4; ++i)
        r->process(p, 0.0f, 0.0f);
    // A decay that only multiplies the speed would still leave a tiny remainder here, so an exact
    // 0 requires the rotor to be set to rest at the end.
    EXPECT_EQ(r->horn.speed, 0.0);
    EXPECT_EQ(r->drum.speed, 0.0);
}

TEST(Rotary, NoSpreadPutsBothEarsInOnePlace) {
    auto r = std::make_unique<RotarySpeaker>(48000.0f);
    FxSampleParams p;
    p.rotary_spread = 0.0f;
    p.rotary_mix = 1.0f;
    p.rotary_speed = 2;
    for (size_t n = 0; n < 9600; ++n) {
        const float x = test::sine(n, 440.0f, 48000.0f);
        const StereoPair y = r->process(p, x, x);
        // Equality is exact, so with no spread both ears must go through identical arithmetic, not
        // merely similar delays.
        ASSERT_EQ(y.left, y.right) << n;
    }
}

TEST(Rotary, ClearingKeepsTheRotorsTurning) {
    auto r = std::make_unique<RotarySpeaker>(48000.0f);
    FxSampleParams p;
    p.rotary_speed = 2;
    p.rotary_mix = 1.0f;
    // Long enough to fill the delay lines with signal and get both rotors moving, so that clearing
    // has something to wipe and something to keep.
    for (size_t n = 0; n < 20000; ++n)
        r->process(p, test::sine(n, 440.0f, 48000.0f), 0.0f);
    // Copies, not references, as they must hold the values from before the clear.
    const Rotor horn = r->horn, drum = r->drum;
    r->clear();
    EXPECT_EQ(r->horn.phase, horn.phase);
    EXPECT_EQ(r->horn.speed, horn.speed);
    EXPECT_EQ(r->drum.speed, drum.speed);
    for (float s : r->horn_line.samples)
        ASSERT_EQ(s, 0.0f);
    // Only the horn line is inspected directly above. A silent sample that comes out as exact zero
    // also covers leftovers elsewhere that would reach this output.
    const StereoPair y = r->process(p, 0.0f, 0.0f);
    EXPECT_EQ(y.left, 0.0f);
    EXPECT_EQ(y.right, 0.0f);
}

} // namespace
} // namespace orvel

namespace orvel {
namespace {

// The displayed response is the filter's own: a steady sine comes out scaled by it.
TEST(StateVariableFilter, ResponseMatchesTheFilter) {
    struct Case {
        uint8_t mode;
        float cutoff, resonance, freq;
    };
    // The rows include a resonance of 1 and a cutoff of 10 Hz, outside the filter's limits, so the
    // display has to apply the same clamps as the filter.
    const Case cases[] = {
        {0, 1000.0f, 0.0f, 300.0f}, {0, 1000.0f, 0.9f, 1000.0f}, {0, 1000.0f, 1.0f, 3000.0f},
        {1, 2000.0f, 0.5f, 500.0f}, {1, 2000.0f, 0.5f, 8000.0f}, {2, 800.0f, 0.7f, 800.0f},
        {2, 800.0f, 0.2f, 2400.0f}, {3, 1500.0f, 0.3f, 700.0f},  {3, 1500.0f, 0.3f, 5000.0f},
        {0, 10.0f, 0.0f, 100.0f},
    };
    for (const Case& c : cases) {
        StateVariableFilter f;
        f.mode = c.mode;
        // The amplitude from the mean square over whole cycles of the settled half second.
        double sum = 0.0;
        for (size_t n = 0; n < 48000; ++n) {
            const float y = f.tick(test::sine(n, c.freq, 48000.0f, 1.0f), c.cutoff, c.resonance, 48000.0f);
            if (n >= 24000) sum += double(y) * y;
        }
        // A sine of amplitude A has mean square A²/2, so doubling the mean before the root gives
        // back the amplitude.
        const float peak = float(std::sqrt(2.0 * sum / 24000.0));
        const float expect = svf_response(c.mode, c.cutoff, c.resonance, c.freq, 48000.0f);
        // One percent of the expected value plus a fixed 0.001, which keeps the tolerance usable
        // where the response is close to zero.
        EXPECT_NEAR(peak, expect, 0.01f * expect + 1e-3f)
            << int(c.mode) << " " << c.cutoff << " " << c.resonance << " " << c.freq;
    }
    // Mode 3 at its own cutoff must cancel to an exact zero, not just a small number.
    EXPECT_EQ(svf_response(3, 1000.0f, 0.5f, 1000.0f, 48000.0f), 0.0f) << "the notch's zero";
    for (const float bad : {NAN, INFINITY, -INFINITY})
        EXPECT_TRUE(std::isfinite(svf_response(0, bad, bad, 1000.0f, 48000.0f))) << bad;
}

} // namespace
} // namespace orvel
