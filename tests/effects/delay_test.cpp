// Where the delaying effects put their taps, and the delay's type changes.
#include <gtest/gtest.h>

#include <random>

#include "effect_test_util.h"

namespace orvel {
namespace {

// A full mix leaves only the delayed signal, and cuts at 20 Hz and 20 kHz make the feedback filter
// flat. Echoes therefore keep their plain values and can be checked to 1e-6.
FxSampleParams digital_delay(float time_s, float feedback) {
    FxSampleParams p;
    p.delay_time = time_s;
    p.delay_feedback = feedback;
    p.delay_mix = 1.0f;
    p.delay_low_cut = 20.0f;
    p.delay_high_cut = 20000.0f;
    p.delay_type = kDelayDigital;
    return p;
}

TEST(Delay, DigitalHalfSecondAt48kPutsOneImpulseAt24000) {
    StereoDelay d(48000.0f, 2.5f);
    const FxSampleParams p = digital_delay(0.5f, 0.0f);
    // 0.5 s at 48 kHz is 24000 samples. With no feedback there is a single echo, and the zero
    // expected at sample 0 also shows that no dry signal passes at full mix.
    for (size_t n = 0; n < 60000; ++n) {
        const float x = n == 0 ? 1.0f : 0.0f;
        const StereoPair y = d.process(p, x, x);
        if (n == 24000) {
            EXPECT_NEAR(y.left, 1.0f, 1e-6f);
            EXPECT_NEAR(y.right, 1.0f, 1e-6f);
        } else {
            ASSERT_NEAR(y.left, 0.0f, 1e-6f) << n;
            ASSERT_NEAR(y.right, 0.0f, 1e-6f) << n;
        }
    }
}

TEST(Delay, PingPongAlternatesSidesEachHalvingTheLast) {
    StereoDelay d(48000.0f, 2.5f);
    // 0.1 s is 4800 samples. The left impulse enters as (1 + 0) / 2 = 0.5, and each repeat is
    // scaled by the feedback of 0.5: 0.25, 0.125, 0.0625.
    FxSampleParams p = digital_delay(0.1f, 0.5f);
    p.delay_type = kDelayPingPong;
    std::vector<StereoPair> out;
    for (size_t n = 0; n < 4 * 4800 + 10; ++n)
        out.push_back(d.process(p, n == 0 ? 1.0f : 0.0f, 0.0f));
    struct Tap {
        size_t at;
        bool left;
        float value;
    };
    // Mono sum of the impulse first on the left, then every echo on the other side.
    const Tap taps[] = {
        {4800, true, 0.5f}, {9600, false, 0.25f}, {14400, true, 0.125f}, {19200, false, 0.0625f}};
    for (const Tap& t : taps) {
        EXPECT_NEAR(t.left ? out[t.at].left : out[t.at].right, t.value, 1e-6f) << t.at;
        EXPECT_NEAR(t.left ? out[t.at].right : out[t.at].left, 0.0f, 1e-6f) << t.at;
    }
    float elsewhere = 0.0f;
    for (size_t n = 1; n < out.size(); ++n) {
        bool tap = false;
        for (const Tap& t : taps)
            tap = tap || t.at == n;
        if (!tap)
            elsewhere = std::fmax(elsewhere, std::fmax(std::fabs(out[n].left), std::fabs(out[n].right)));
    }
    EXPECT_LT(elsewhere, 1e-6f);
}

TEST(Delay, TimeGlidesEasedAtATenthOfASecondPerSecond) {
    StereoDelay d(48000.0f, 2.5f);
    FxSampleParams p = digital_delay(0.3f, 0.0f);
    d.process(p, 0.0f, 0.0f);
    p.delay_time = 1.3f;
    // Top speed per sample. Gliding 1 s at that speed takes 480000 samples, and the two eases add
    // 2400 more, which gives the 482400 expected below; the loop's cap of 600000 lies well above
    // it.
    const double top = 0.1 / 48000.0;
    double last = d.glide_time, speed = 0.0, fastest = 0.0, largest_change = 0.0;
    size_t n = 0;
    while (d.smoothed_time < 1.3f && n < 600000) {
        d.process(p, 0.0f, 0.0f);
        const double s = d.glide_time - last;
        fastest = std::fmax(fastest, s);
        // Tracks how much the speed itself changes from one sample to the next. A straight ease
        // over 50 ms changes it by top / 2400 each sample, just inside the limit of top / 2000,
        // while a jump to full speed would exceed it 2000 times.
        largest_change = std::fmax(largest_change, std::fabs(s - speed));
        speed = s;
        last = d.glide_time;
        ++n;
    }
    // 1 s at 0.1 s per second, plus half of the two 50 ms eases.
    EXPECT_NEAR(static_cast<double>(n), 482400.0, 96.0);
    EXPECT_LE(fastest, top * (1 + 1e-9));
    // The speed changes by small steps, never by a corner.
    EXPECT_LT(largest_change, top / 2000.0);
    EXPECT_EQ(d.smoothed_time, 1.3f);
}

TEST(Delay, FeedbackIsLimitedAndNaNCountsAsNone) {
    struct Case {
        float given;
        float acts_as;
    };
    for (const Case c : {Case{2.0f, 0.95f}, Case{std::nanf(""), 0.0f}, Case{-1.0f, 0.0f}}) {
        StereoDelay a(48000.0f, 2.5f), b(48000.0f, 2.5f);
        const FxSampleParams pa = digital_delay(0.01f, c.given), pb = digital_delay(0.01f, c.acts_as);
        // Two delays are compared exactly, one with the given feedback and one with the value it
        // should act as. The delay is 480 samples, so 3000 samples leave room for several trips
        // through the feedback path.
        for (size_t n = 0; n < 3000; ++n) {
            const float x = test::sine(n, 300.0f, 48000.0f);
            ASSERT_EQ(a.process(pa, x, x).left, b.process(pb, x, x).left) << c.given;
        }
    }
}

TEST(Delay, OpenCutsGiveAFlatFeedbackFilter) {
    const CutCoefficients c = one_pole_cut_coefficients(20.0f, 20000.0f, 48000.0f);
    // A one-pole low-pass with coefficient 1 follows its input at once, and a low cut with
    // coefficient 0 takes nothing away, so open cuts leave the feedback unfiltered.
    EXPECT_EQ(c.high_cut, 1.0f);
    EXPECT_EQ(c.low_cut, 0.0f);
    for (float f : {20.0f, 440.0f, 5000.0f, 20000.0f})
        EXPECT_NEAR(feedback_filter_response(c, f, 48000.0f), 1.0f, 1e-6f);
    // A cutoff above 0.45·sr counts as 0.45·sr.
    EXPECT_EQ(one_pole_lowpass_response(30000.0f, 5000.0f, 48000.0f),
              one_pole_lowpass_response(21600.0f, 5000.0f, 48000.0f));
}

TEST(Delay, BbdLinesLeftStaleByATypeChangeStartFromSilence) {
    // An impulse goes into the BBD lines, the type moves to Digital before its echo
    // is due, and back to BBD after the 20 ms fade: the old echo must not return.
    StereoDelay d(48000.0f, 2.5f);
    FxSampleParams p = digital_delay(0.5f, 0.0f);
    p.delay_type = kDelayBbd;
    size_t n = 0;
    for (; n < 100; ++n)
        d.process(p, n == 0 ? 1.0f : 0.0f, n == 0 ? 1.0f : 0.0f);
    p.delay_type = kDelayDigital;
    // 2000 samples outlast the 960-sample fade, so the BBD is fully out before it is chosen again.
    for (; n < 100 + 2000; ++n)
        d.process(p, 0.0f, 0.0f);
    EXPECT_EQ(d.bbd_mix, 0.0f);
    p.delay_type = kDelayBbd;
    float loudest = 0.0f;
    // Listens past sample 24000, where the old echo was due, and past about 25040, where it would
    // come if the lines had merely stood still between the fade's end and the return to BBD.
    for (; n < 48000; ++n)
        loudest = std::fmax(loudest, std::fabs(d.process(p, 0.0f, 0.0f).left));
    EXPECT_LT(loudest, 0.005f); // only the line's own hiss and clock tone
}

TEST(Delay, BbdRepeatsAnImpulseNearItsTime) {
    StereoDelay d(48000.0f, 2.5f);
    FxSampleParams p = digital_delay(0.1f, 0.0f);
    p.delay_type = kDelayBbd;
    size_t loudest_at = 0;
    float loudest = 0.0f;
    for (size_t n = 0; n < 9600; ++n) {
        const float y = std::fabs(d.process(p, n < 48 ? 0.5f : 0.0f, 0.0f).left);
        if (y > loudest) loudest = y, loudest_at = n;
    }
    EXPECT_GT(loudest, 0.05f);
    // The input burst is 48 samples long, so its centre lies 24 samples after the start and the
    // loudest echo is expected near 4800 + 24.
    EXPECT_NEAR(static_cast<double>(loudest_at), 4800.0 + 24.0, 60.0);
}

TEST(DelayLineRead, CubicReadsClampIntoTheLine) {
    DelayLine line(16);
    for (int i = 0; i < 16; ++i)
        line.write(static_cast<float>(i)); // age k holds 15 − k
    struct Case {
        float d;
        float expect;
    };
    // A cubic read uses one sample before the position and two after it, so on 16 samples the
    // position is held between 1 and 13. Zero, negative and NaN positions read age 1 (15 − 1 =
    // 14); 100 and infinity read age 13 (15 − 13 = 2).
    for (const Case c : {Case{0.0f, 14.0f}, Case{-5.0f, 14.0f}, Case{std::nanf(""), 14.0f}, Case{3.0f, 12.0f},
                         Case{3.5f, 11.5f}, Case{100.0f, 2.0f}, Case{INFINITY, 2.0f}})
        EXPECT_NEAR(line.read_cubic(c.d), c.expect, 1e-5f) << c.d;
    // Whole-sample reads stop at the oldest age instead of wrapping: age 15 holds 15 − 15 = 0,
    // while wrapping 1000 to age 8 would give 7.
    EXPECT_EQ(line.read(1000), 0.0f); // the oldest sample
    EXPECT_EQ(line.read(0), 15.0f);
}

// Every write position and age, on lines whose lengths are not powers of two (and the
// shortest ones, whose cubic taps reach past their end).
TEST(DelayLineRead, AgesWrapFromEveryWritePosition) {
    for (const size_t n : {2u, 3u, 7u, 13u}) {
        DelayLine line(n);
        for (int w = 1; w <= int(2 * n + 1); ++w) {
            line.write(static_cast<float>(w)); // age k holds w − k, for the newest n
            for (size_t k = 0; k < 3 * n; ++k) {
                const float expect = static_cast<float>(w - int(k % n));
                // Ages wrap by the line length. With 3 samples, 5 writes and age 4, 4 % 3 = 1
                // gives the value 4. A result of 0 or less means the slot has not been written yet
                // and still holds silence.
                ASSERT_EQ(line.at(k), w - int(k % n) > 0 ? expect : 0.0f) << n << " " << w << " " << k;
            }
            // The interpolation check needs a full line of at least four samples. Shorter lines
            // only have to give a finite value, which is checked after the loop.
            if (n < 4 || w < int(n)) continue;
            for (size_t c = 1; c + 4 <= n; ++c) {
                const float expect = static_cast<float>(w - int(c)) - 0.5f; // a ramp reads exactly
                ASSERT_NEAR(line.read_cubic(static_cast<float>(c) + 0.5f), expect, 1e-4f)
                    << n << " " << w << " " << c;
            }
        }
        EXPECT_TRUE(std::isfinite(line.read_cubic(1.5f))) << n;
    }
}

TEST(Chorus, OneVoiceWithNoDepthIsAPlainDelay) {
    Chorus c(48000.0f);
    FxSampleParams p;
    p.chorus_voices = 1;
    p.chorus_depth = 0.0f;
    p.chorus_drift = 0.0f;
    p.chorus_tone = 20000.0f;
    p.chorus_mix = 1.0f;
    p.chorus_delay = 12.0f;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> in_l, in_r, out_l, out_r;
    for (size_t n = 0; n < 4000; ++n) {
        in_l.push_back(u(rng));
        in_r.push_back(u(rng));
        const StereoPair y = c.process(p, in_l.back(), in_r.back());
        out_l.push_back(y.left);
        out_r.push_back(y.right);
    }
    // 12 ms is 576 samples. The comparison skips that delay and 480 samples more (10 ms), then
    // expects each channel to repeat its own input.
    for (size_t n = 576 + 480; n < 4000; ++n) {
        ASSERT_NEAR(out_l[n], in_l[n - 576], 1e-6f) << n;
        ASSERT_NEAR(out_r[n], in_r[n - 576], 1e-6f) << n;
    }
}

TEST(Chorus, TwoVoicesWithFullSpreadSitOnTheirOwnSides) {
    const PanGains g = voice_pan_gains(2, 1.0f);
    EXPECT_NEAR(g.voice[0].left, 1.0f, 1e-6f);
    EXPECT_NEAR(g.voice[0].right, 0.0f, 1e-6f);
    EXPECT_NEAR(g.voice[1].left, 0.0f, 1e-6f);
    EXPECT_NEAR(g.voice[1].right, 1.0f, 1e-6f);
    // A single voice sits in the middle whatever the spread. The last of several voices sits at
    // the full offset, so a spread of 0.5 gives 0.5.
    EXPECT_EQ(voice_spread_offset(1, 0, 1.0f), 0.0f);
    EXPECT_EQ(voice_spread_offset(4, 3, 0.5f), 0.5f);
}

TEST(Chorus, DepthIsLimitedToTheDelayLessOneSample) {
    // 1 ms at 48 kHz is 48 samples, so a depth of 15 ms acts as 47 samples.
    Chorus deep(48000.0f), limited(48000.0f);
    FxSampleParams p;
    p.chorus_voices = 1;
    p.chorus_delay = 1.0f;
    p.chorus_depth = 15.0f;
    p.chorus_rate = 5.0f;
    p.chorus_mix = 1.0f;
    FxSampleParams q = p;
    q.chorus_depth = 47.0f / 48.0f;
    // 20000 samples at 5 Hz are about two LFO cycles, so the read position passes both ends of its
    // sweep, where the depth limit matters most.
    for (size_t n = 0; n < 20000; ++n) {
        const float x = test::sine(n, 700.0f, 48000.0f);
        ASSERT_NEAR(deep.process(p, x, x).left, limited.process(q, x, x).left, 1e-4f) << n;
    }
}

TEST(Flanger, NoDepthAndOneMillisecondIsFortyNineSamplesLate) {
    Flanger f(48000.0f);
    FxSampleParams p;
    p.flanger_depth = 0.0f;
    p.flanger_feedback = 0.0f;
    p.flanger_mix = 1.0f;
    p.flanger_delay = 1.0f;
    for (size_t n = 0; n < 200; ++n) {
        // The output comes one sample later than the read position: 1 ms is 48 samples and the
        // impulse appears at 49. In the next test a position of 1 appears at 2 in the same way.
        const StereoPair y = f.process(p, n == 0 ? 1.0f : 0.0f, n == 0 ? 1.0f : 0.0f);
        ASSERT_NEAR(y.left, n == 49 ? 1.0f : 0.0f, 1e-6f) << n;
        ASSERT_NEAR(y.right, n == 49 ? 1.0f : 0.0f, 1e-6f) << n;
    }
}

TEST(Flanger, ReadPositionNeverBelowOneSample) {
    // At the LFO's lowest point a large depth would reach before the line's start:
    // the read stays at 1 sample, so an impulse comes out 2 samples late.
    Flanger f(48000.0f);
    FxSampleParams p;
    p.flanger_depth = 7.0f;
    p.flanger_delay = 1.0f;
    p.flanger_feedback = 0.0f;
    p.flanger_mix = 1.0f;
    p.flanger_rate = 0.0f;
    // Phase 0.75 is the lowest point of a sine, and the rate of 0 above holds the LFO there for
    // the whole test.
    f.lfo_phase = 0.75;
    for (size_t n = 0; n < 100; ++n) {
        const StereoPair y = f.process(p, n == 0 ? 1.0f : 0.0f, 0.0f);
        ASSERT_NEAR(y.left, n == 2 ? 1.0f : 0.0f, 1e-6f) << n;
    }
}

TEST(Flanger, LoudFeedbackStaysWithinTheLineLimit) {
    Flanger f(48000.0f);
    FxSampleParams p;
    p.flanger_feedback = 0.95f;
    p.flanger_damp = 20000.0f;
    p.flanger_mix = 1.0f;
    // A steady 20 with feedback 0.95 would build up towards 20 / (1 − 0.95) = 400 without a limit,
    // so the bound of 32 is really put to work, with positive input on the left and negative on
    // the right.
    for (size_t n = 0; n < 48000; ++n)
        f.process(p, 20.0f, -20.0f);
    for (float s : f.left.samples)
        ASSERT_LE(std::fabs(s), 32.0f);
    for (float s : f.right.samples)
        ASSERT_LE(std::fabs(s), 32.0f);
}

} // namespace
} // namespace orvel
