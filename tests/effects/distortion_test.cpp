// The distortion's 31-sample latency, its parameter guards and its display curves.
#include <gtest/gtest.h>

#include <random>

#include "effect_test_util.h"

namespace orvel {
namespace {

// Fields other than mix and shape keep the defaults of DistortionSettings, so a change to those
// defaults reaches the tests that build on this helper.
DistortionSettings settings(float mix, uint8_t shape = kDistSoft) {
    DistortionSettings s;
    s.mix = mix;
    s.shape = shape;
    return s;
}

// Lag at which the output best matches the input.
size_t best_lag(const std::vector<float>& in, const std::vector<float>& out) {
    // A plain cross-correlation: the score of a lag is the sum of output times delayed input. The
    // sign counts, so a polarity-inverted copy scores negative and does not match. `out` must be
    // at least as long as `in`.
    size_t best = 0;
    double best_score = -1e300;
    for (size_t lag = 0; lag < 64; ++lag) {
        double score = 0.0;
        // Starting at 2000 skips the start-up transient and keeps the unsigned `n - lag` from
        // wrapping, as lag stops at 63. An input of 2000 samples or fewer sums nothing, and the
        // result is then lag 0.
        for (size_t n = 2000; n < in.size(); ++n)
            score += double(out[n]) * double(in[n - lag]);
        // The strict comparison keeps the smallest lag on a tie. The comma puts both assignments
        // under the one `if`.
        if (score > best_score) best_score = score, best = lag;
    }
    return best;
}

TEST(Distortion, OutputLagsTheInputBy31Samples) {
    // Mix 0 hears the dry path and mix 1 the processed one. Both have to lag equally, or blending
    // them would comb-filter the signal.
    for (const float mix : {0.0f, 1.0f}) {
        DistortionChannel ch;
        const DistortionSettings s = settings(mix, kDistSoft);
        // The fixed seed repeats the same noise for both mixes and on each run. Noise is used
        // because a pure tone would correlate equally well one period later.
        std::mt19937 rng(3);
        std::normal_distribution<float> g(0.0f, 0.02f);
        std::vector<float> in, out;
        float lp = 0.0f;
        for (size_t n = 0; n < 24000; ++n) {
            lp += 0.2f * (g(rng) - lp); // keep it well inside the band
            in.push_back(lp);
            out.push_back(ch.process(s, lp, 48000.0f));
        }
        EXPECT_EQ(best_lag(in, out), kDistortionLatency) << "mix " << mix;
    }
}

TEST(Distortion, DryPathIsExactly31SamplesLate) {
    DistortionChannel ch;
    const DistortionSettings s = settings(0.0f);
    for (size_t n = 0; n < 40; ++n) {
        const float y = ch.process(s, n == 0 ? 1.0f : 0.0f, 48000.0f);
        // An exact zero is demanded here, so even a tiny early leak from an interpolating or
        // filtering stage fails.
        if (n < 31) {
            ASSERT_EQ(y, 0.0f) << n;
        } else if (n == 31) {
            // Only size is tested at the arrival sample, so a sign flip or some loss of level
            // passes. Samples 32 to 39 are processed but not checked.
            EXPECT_GT(std::fabs(y), 0.5f);
        }
    }
}

TEST(Distortion, LatencyReportFollowsTheSwitchAlone) {
    // One chain runs through all the cases, so each row starts from the state the row before it
    // left. Reordering the rows changes what they test.
    FxChain chain(48000.0f);
    FxSampleParams p;
    struct Case {
        bool on;
        float mix;
        size_t samples;
        uint32_t latency;
    };
    const Case cases[] = {
        {true, 0.0f, 0, 31},    // on, mix 0, never processed
        {true, 0.0f, 100, 31},  // on and fading in at mix 0
        {true, 1.0f, 1000, 31}, // on and running
        {false, 1.0f, 10, 0},   // off while still fading out
        {false, 1.0f, 1000, 0}, // off and stopped
    };
    for (const Case& c : cases) {
        EffectSwitches on{};
        on[static_cast<size_t>(EffectKind::Distortion)] = c.on;
        chain.set_enabled_and_order(on, kDefaultEffectOrder);
        p.dist_mix = c.mix;
        // With a count of 0 the report is read straight after the switch call, which shows that it
        // needs no processed sample to change.
        for (size_t n = 0; n < c.samples; ++n)
            chain.process_sample(p, 0.1f, 0.1f);
        EXPECT_EQ(chain.latency_samples(), c.latency) << c.on << " " << c.samples;
    }
}

TEST(Distortion, PresenceRoundsToHundredthsOfTwenty) {
    struct Case {
        float presence;
        bool shelf_used;
        float key;
    };
    // The expected keys fit steps of 0.05: 0.02 is 0.4 of a step and rounds to nothing, 0.03 is
    // 0.6 of a step and rounds up to 0.05. The last row shows the ceiling, where 20 is held to 12.
    for (const Case c : {Case{0.02f, false, 0.0f}, Case{0.03f, true, 0.05f}, Case{20.0f, true, 12.0f}}) {
        DistortionChannel ch;
        DistortionSettings s = settings(1.0f);
        s.presence = c.presence;
        ch.process(s, 0.1f, 48000.0f);
        // A NaN key means the shelf was not set up. It needs `isnan`, since NaN compares unequal
        // to everything, itself included.
        EXPECT_EQ(!std::isnan(ch.presence_key), c.shelf_used) << c.presence;
        if (c.shelf_used) {
            EXPECT_EQ(ch.presence_key, c.key);
        }
    }
}

TEST(Distortion, NonFiniteAndLowSettingsActAsTheirDefaults) {
    struct Case {
        const char* what;
        DistortionSettings given, same_as;
    };
    DistortionSettings base = settings(1.0f);
    base.drive = 3.0f;
    // Takes a fresh copy of `base` on each call, so one row's edit cannot leak into the next.
    auto with = [&](auto f) {
        DistortionSettings s = base;
        f(s);
        return s;
    };
    const Case cases[] = {
        {"drive 0.5", with([](auto& s) { s.drive = 0.5f; }), with([](auto& s) { s.drive = 1.0f; })},
        {"drive NaN", with([](auto& s) { s.drive = NAN; }), with([](auto& s) { s.drive = 1.0f; })},
        {"tone NaN", with([](auto& s) { s.tone = NAN; }), with([](auto& s) { s.tone = 0.5f; })},
        {"mix NaN", with([](auto& s) { s.mix = NAN; }), with([](auto& s) { s.mix = 0.0f; })},
        {"crossover NaN", with([](auto& s) { s.crossover = NAN; }),
         with([](auto& s) { s.crossover = 150.0f; })},
        {"shape 9", with([](auto& s) { s.shape = 9; }), with([](auto& s) { s.shape = kDistSoft; })},
    };
    for (const Case& c : cases) {
        DistortionChannel a, b;
        for (size_t n = 0; n < 2000; ++n) {
            const float x = test::sine(n, 220.0f, 48000.0f);
            // The two channels run in step from the same initial state, so any difference in their
            // settings' effect shows up as inequality. A NaN output fails too, because NaN never
            // equals NaN.
            ASSERT_EQ(a.process(c.given, x, 48000.0f), b.process(c.same_as, x, 48000.0f)) << c.what;
        }
    }
}

// The stereo path and the kept soft antiderivative change nothing: the pair equals each
// channel alone, and equals a channel that recomputes every antiderivative, through shape
// changes and their fades.
TEST(Distortion, StereoPathAndKeptAntiderivativeAreExact) {
    DistortionChannel pair[2], left, right, fresh;
    DistortionSettings s = settings(0.7f);
    s.drive = 6.0f;
    s.bias = 0.2f;
    const uint8_t shapes[] = {kDistSoft, kDistFold, kDistSoft, kDistHard, kDistSoft};
    for (size_t n = 0; n < 5000; ++n) {
        // The index runs from 0 to 4 over the 5000 samples. Raising the loop bound without adding
        // shapes would read past the array.
        s.shape = shapes[n / 1000];
        // The next shape is requested for a single sample: at n = 200 fold is asked for, and at
        // 201 soft is back. In the last block the index wraps to 0, which is soft again, so
        // nothing changes there.
        if (n % 1000 == 200) s.shape = shapes[(n / 1000 + 1) % 5]; // a change that is taken back
        const float x = test::sine(n, 180.0f, 48000.0f, 0.4f) + test::sine(n, 5300.0f, 48000.0f, 0.05f);
        // Half level with a zero at every seventh sample makes the right channel differ from the
        // left and jump, so swapped or shared channel state would be noticed.
        const float xr = 0.5f * x * (n % 7 == 0 ? 0.0f : 1.0f);
        const StereoPair y = process_distortion(pair, s, x, xr, 48000.0f);
        ASSERT_EQ(y.left, left.process(s, x, 48000.0f)) << n;
        ASSERT_EQ(y.right, right.process(s, xr, 48000.0f)) << n;
        // Cleared before each call, so this channel cannot reuse the antiderivative stored by the
        // previous sample and has to work it out again.
        fresh.shaper_prev_f_known = false;
        ASSERT_EQ(y.left, fresh.process(s, x, 48000.0f)) << n;
    }
}

TEST(Distortion, KeepPassesTheLowBandClean) {
    // With keep 1 and the crossover at 500 Hz, a quiet 60 Hz tone comes through at its
    // own level whatever the drive.
    DistortionChannel ch;
    DistortionSettings s = settings(1.0f, kDistHard);
    s.keep = 1.0f;
    s.drive = 20.0f;
    s.crossover = 500.0f;
    double in_e = 0.0, out_e = 0.0;
    for (size_t n = 0; n < 96000; ++n) {
        const float x = test::sine(n, 60.0f, 48000.0f, 0.3f);
        const float y = ch.process(s, x, 48000.0f);
        // Only the second half is measured, after the filters have settled; it holds exactly 60
        // cycles of the tone. Comparing energies makes the result independent of the latency and
        // of phase shift.
        if (n >= 48000) in_e += double(x) * x, out_e += double(y) * y;
    }
    EXPECT_NEAR(std::sqrt(out_e / in_e), 1.0, 0.05);
}

TEST(Distortion, SilenceKeepsTheLastAutomaticGain) {
    DistortionChannel ch;
    const DistortionSettings s = settings(1.0f, kDistHard);
    DistortionSettings loud = s;
    loud.drive = 10.0f;
    for (size_t n = 0; n < 48000; ++n)
        ch.process(loud, test::sine(n, 440.0f, 48000.0f), 48000.0f);
    // Guards the checks below: a gain that never left 0 would also stay constant through silence.
    EXPECT_NE(ch.log_gain, 0.0f);
    for (size_t n = 0; n < 96000; ++n)
        ch.process(loud, 0.0f, 48000.0f);
    // The gain is sampled after two seconds of silence, once the filter tails have died down, and
    // must then hold bit for bit for two more. A slow drift towards 0 would fail as surely as a
    // reset.
    const float gain = ch.log_gain;
    EXPECT_NE(gain, 0.0f);
    for (size_t n = 0; n < 96000; ++n)
        ch.process(loud, 0.0f, 48000.0f);
    EXPECT_EQ(ch.log_gain, gain);
}

TEST(DistortionDisplay, CurvesAtTheirFixedPoints) {
    // Zero input has to give exactly zero output at each bias, so the offset that a bias adds to
    // the curve must be taken out again.
    for (uint8_t shape : {kDistSoft, kDistHard, kDistFold})
        for (float bias : {-1.0f, -0.3f, 0.0f, 0.6f})
            for (float drive : {1.0f, 5.0f, 20.0f})
                EXPECT_EQ(distortion_transfer(shape, drive, bias, 0.0f), 0.0f) << int(shape) << " " << bias;
    // At the crossover the two bands are equal at one half, so they add up to 1 there.
    const StereoPair bands = high_cut_response(150.0f, 150.0f, 48000.0f);
    EXPECT_NEAR(bands.left, 0.5f, 1e-6f);
    EXPECT_NEAR(bands.right, 0.5f, 1e-6f);
    EXPECT_NEAR(low_cut_response(100.0f, 100.0f, 48000.0f), std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(low_cut_response(10.0f, 20.0f, 48000.0f), std::sqrt(0.5f), 1e-6f); // cutoff floored at 20
    // Tone 1 and no presence: flat.
    for (float f : {50.0f, 1000.0f, 15000.0f})
        EXPECT_NEAR(distortion_tone_response(1.0f, 0.0f, f, 48000.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(20.0f * std::log10(distortion_tone_response(1.0f, 6.0f, 20000.0f, 48000.0f)), 6.0f, 0.5f);
}

TEST(DistortionShaper, AntiderivativeMeansMatchTheCurves) {
    // Over a tiny interval the mean of a curve is the curve at the midpoint.
    for (float x : {-3.0f, -0.7f, 0.0f, 0.4f, 2.5f}) {
        // The mean over a width h differs from the midpoint value by about h²/24 times the second
        // derivative. With h = 0.02 and at most about 2.5 for the sine below, that is 4e-5, inside
        // the 1e-4 allowed.
        EXPECT_NEAR(shaper_adaa(kDistSoft, x + 0.01f, x - 0.01f), std::tanh(x), 1e-4f) << x;
        // The chosen x values stay clear of ±1, where the clamp has a corner and the midpoint rule
        // would be less accurate.
        EXPECT_NEAR(shaper_adaa(kDistHard, x + 0.01f, x - 0.01f), std::fmax(-1.0f, std::fmin(1.0f, x)),
                    1e-4f);
        EXPECT_NEAR(shaper_adaa(kDistFold, x + 0.01f, x - 0.01f), std::sin(1.5707964f * x), 1e-4f);
    }
    // And over a wide one, the integral's mean: tanh from 0 to 2 is log(cosh 2)/2.
    EXPECT_NEAR(shaper_adaa(kDistSoft, 2.0f, 0.0f), std::log(std::cosh(2.0f)) / 2.0f, 1e-5f);
    // The clamp's area from 0 to 3 is a triangle of 0.5 up to x = 1 plus a flat 2 after it, so the
    // mean is 2.5 / 3, about 0.833.
    EXPECT_NEAR(shaper_adaa(kDistHard, 3.0f, 0.0f), (0.5f + 2.0f) / 3.0f, 1e-6f);
}

} // namespace
} // namespace orvel
