// The equaliser's designs against its processing, and its band switching.
#include <gtest/gtest.h>
#include <numbers>

#include <complex>

#include "effect_test_util.h"

namespace orvel {
namespace {

FxSampleParams eq_frame(const EqSettings& s) {
    FxSampleParams p;
    p.eq_low_cut = s.low_cut;
    p.eq_low_freq = s.low_freq;
    p.eq_low_gain = s.low_gain;
    p.eq_mid_freq = s.mid_freq;
    p.eq_mid_gain = s.mid_gain;
    p.eq_mid_q = s.mid_q;
    p.eq_high_freq = s.high_freq;
    p.eq_high_gain = s.high_gain;
    p.eq_high_cut = s.high_cut;
    // Fully wet, so a measurement sees the equaliser alone with no dry signal mixed in.
    p.eq_mix = 1.0f;
    return p;
}

// Gain in dB of a sine through the processing path, after the fades and transients.
double measured_db(const EqSettings& s, float freq, float sr) {
    // A new equaliser for each measurement keeps ringing and fades of an earlier one out of the
    // result.
    Equaliser eq(sr);
    const FxSampleParams p = eq_frame(s);
    // Half a second is discarded and one full second measured. A frequency in whole hertz then
    // fits a whole number of cycles, so the energies carry no error from a cut-off cycle.
    const size_t settle = static_cast<size_t>(sr / 2), len = static_cast<size_t>(sr);
    double in_e = 0.0, out_e = 0.0;
    for (size_t n = 0; n < settle + len; ++n) {
        const float x = test::sine(n, freq, sr);
        const float y = eq.process(p, x, x).left;
        if (n >= settle) in_e += double(x) * x, out_e += double(y) * y;
    }
    // The ratio is of energies, hence 10 and not 20 before the logarithm: half the amplitude is a
    // quarter of the energy, or -6.02 dB.
    return 10.0 * std::log10(out_e / in_e);
}

TEST(Eq, ResponseAgreesWithTheProcessedSines) {
    struct Case {
        const char* what;
        EqSettings s;
    };
    // The rows fill EqSettings by position, so reordering its fields would silently change the
    // cases. Gains of 0 dB and cuts at 20 and 20000 Hz leave a band off.
    const Case cases[] = {
        {"all five bands", {80.0f, 200.0f, 6.0f, 1500.0f, -9.0f, 2.0f, 8000.0f, 4.0f, 12000.0f}},
        {"peak only", {20.0f, 120.0f, 0.0f, 3000.0f, 12.0f, 0.7f, 6000.0f, 0.0f, 20000.0f}},
        {"shelves", {20.0f, 400.0f, -12.0f, 1000.0f, 0.0f, 1.0f, 3000.0f, 9.0f, 20000.0f}},
        {"cuts", {300.0f, 120.0f, 0.0f, 1000.0f, 0.0f, 1.0f, 6000.0f, 0.0f, 4000.0f}},
    };
    for (const Case& c : cases)
        for (float f : {60.0f, 250.0f, 1000.0f, 1500.0f, 3000.0f, 7000.0f, 15000.0f})
            EXPECT_NEAR(measured_db(c.s, f, 48000.0f), eq_response_db(c.s, f, 48000.0f), 0.1)
                << c.what << " at " << f << " Hz";
}

TEST(Eq, PeakGivesItsGainAtItsCentre) {
    struct Case {
        float freq, gain, q, sr;
    };
    // The 15 kHz row at 44.1 kHz puts the centre close to the 22.05 kHz limit, where a design is
    // most easily bent out of shape, and the full gain is still required.
    for (const Case c : {Case{1000, 12, 1, 48000}, Case{100, -6, 4, 48000}, Case{10000, 9, 0.5f, 48000},
                         Case{15000, 15, 2, 44100}, Case{5000, -18, 8, 96000}}) {
        EqSettings s;
        s.mid_freq = c.freq;
        s.mid_gain = c.gain;
        s.mid_q = c.q;
        EXPECT_NEAR(eq_response_db(s, c.freq, c.sr), c.gain, 0.05) << c.freq << " Hz at " << c.sr;
    }
}

// Analog prototype magnitudes in dB, at frequency ratio r = f / f0.
double analog_peak_db(double gain_db, double q, double r) {
    // A is the square root of the linear gain. At r = 1 `re` vanishes and num / den becomes A to
    // the fourth, so the result is 40 log10 A, which is `gain_db` for any q.
    const double A = std::pow(10.0, gain_db / 40.0);
    const double re = 1.0 - r * r;
    const double num = re * re + std::pow(r * A / q, 2.0), den = re * re + std::pow(r / (A * q), 2.0);
    return 10.0 * std::log10(num / den);
}
// The second-order Butterworth magnitude: -3.01 dB at the cutoff, and at r = 1.8 the fourth power
// is 10.5, giving about -10.6 dB.
double analog_lowpass_db(double r) {
    return -10.0 * std::log10(1.0 + r * r * r * r);
}

double biquad_db(const Biquad& b, double f, double sr) {
    // The transfer function is evaluated on the unit circle, where `z1` is a delay of one sample
    // at frequency f. The denominator's leading 1 means the coefficients must already be divided
    // by a0.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / sr), z2 = z1 * z1;
    return 20.0 * std::log10(std::abs((b.b0 + b.b1 * z1 + b.b2 * z2) / (1.0 + b.a1 * z1 + b.a2 * z2)));
}

TEST(Eq, MatchedDesignsFollowTheAnalogCurvesNearNyquist) {
    struct Case {
        const char* what;
        EqSettings s;
        float f;
        double want_db;
    };
    auto peak = [](float f0, float g, float q) {
        EqSettings s;
        s.mid_freq = f0, s.mid_gain = g, s.mid_q = q;
        return s;
    };
    auto high_cut = [](float fc) {
        EqSettings s;
        s.high_cut = fc;
        return s;
    };
    const Case cases[] = {
        {"peak 12 kHz at 17 kHz", peak(12000, 9, 1), 17000, analog_peak_db(9, 1, 17.0 / 12.0)},
        {"peak 15 kHz at 19 kHz", peak(15000, -8, 2), 19000, analog_peak_db(-8, 2, 19.0 / 15.0)},
        {"peak 2 kHz at 9 kHz", peak(2000, 12, 0.7f), 9000, analog_peak_db(12, 0.7, 4.5)},
        {"high cut 5 kHz at its cutoff", high_cut(5000), 5000, analog_lowpass_db(1.0)},
        {"high cut 10 kHz at 18 kHz", high_cut(10000), 18000, analog_lowpass_db(1.8)},
    };
    for (const Case& c : cases) {
        const double matched = eq_response_db(c.s, c.f, 48000.0f);
        EXPECT_NEAR(matched, c.want_db, 0.6) << c.what;
        // The bilinear design of the same band bends away from the analog curve.
        for (const EqBand& band : eq_bands(c.s).bands) {
            // The cases each move one band away from neutral, so this skip leaves a single
            // bilinear design to compare.
            if (band.kind == EqBandOff) continue;
            const double bilinear = biquad_db(Biquad::design(band, 48000.0f), c.f, 48000.0f);
            // The matched design only has to be no worse than the bilinear one. The small slack
            // lets a tie pass when rounding separates the two.
            EXPECT_LE(std::fabs(matched - c.want_db), std::fabs(bilinear - c.want_db) + 1e-6) << c.what;
        }
    }
}

TEST(Eq, BandsSwitchOnlyBeyondTheirNeutralSettings) {
    struct Case {
        const char* what;
        EqSettings s;
        // The index into `bands`, in which 0 is the low cut, 1 the low shelf, 2 the peak and 4 the
        // high cut.
        int band;
        int32_t kind;
    };
    EqSettings neutral;
    auto with = [&](auto f) {
        EqSettings s = neutral;
        f(s);
        return s;
    };
    const Case cases[] = {
        {"low shelf 0.005 dB", with([](auto& s) { s.low_gain = 0.005f; }), 1, EqBandOff},
        {"low shelf 0.02 dB", with([](auto& s) { s.low_gain = 0.02f; }), 1, EqLowShelf},
        {"low cut 20 Hz", neutral, 0, EqBandOff},
        {"low cut 21 Hz", with([](auto& s) { s.low_cut = 21.0f; }), 0, EqLowCut},
        {"high cut 20000", neutral, 4, EqBandOff},
        {"high cut NaN", with([](auto& s) { s.high_cut = NAN; }), 4, EqBandOff},
        {"peak gain NaN", with([](auto& s) { s.mid_gain = NAN; }), 2, EqBandOff},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eq_bands(c.s).bands[c.band].kind, c.kind) << c.what;
    // Settings beyond the range are limited, not rejected: a gain of 40 dB becomes 30 and a q of
    // 50 becomes 20.
    const EqBands b = eq_bands(with([](auto& s) {
        s.mid_gain = 40.0f;
        s.mid_q = 50.0f;
    }));
    EXPECT_EQ(b.bands[2].gain, 30.0f);
    EXPECT_EQ(b.bands[2].q, 20.0f);
}

TEST(Eq, NeutralSettingsPassTheClampedInput) {
    Equaliser eq(48000.0f);
    const FxSampleParams p = eq_frame(EqSettings{});
    struct Case {
        float in, out;
    };
    // Finite input is held to ±100, while infinity becomes 0 like NaN and is not clamped to 100.
    for (const Case c : {Case{0.25f, 0.25f}, Case{1000.0f, 100.0f}, Case{-1000.0f, -100.0f}, Case{NAN, 0.0f},
                         Case{INFINITY, 0.0f}}) {
        const StereoPair y = eq.process(p, c.in, c.in);
        EXPECT_EQ(y.left, c.out) << c.in;
    }
}

TEST(Eq, MatchedShelfWithNoGainIsTheIdentity) {
    for (bool high : {false, true}) {
        // The design comes back as an optional, so it is asserted before the dereferences below.
        // The coefficients are compared exactly: b0 = 1 with the rest 0 passes a signal through
        // unaltered.
        const std::optional<Biquad> b = matched_shelf(high, 1000.0f, 0.0f, 48000.0f);
        ASSERT_TRUE(b.has_value());
        EXPECT_EQ(b->b0, 1.0);
        EXPECT_EQ(b->b1, 0.0);
        EXPECT_EQ(b->b2, 0.0);
        EXPECT_EQ(b->a1, 0.0);
        EXPECT_EQ(b->a2, 0.0);
    }
}

TEST(Eq, ABandFadesInAndOutOverTenMilliseconds) {
    Equaliser eq(48000.0f);
    EqSettings s;
    s.high_cut = 5000.0f;
    FxSampleParams p = eq_frame(s);
    size_t n = 0;
    // The bound of 10000 turns a fade that never completes into a failed count instead of a hang.
    // Ten milliseconds at 48 kHz is 480 samples.
    while (eq.sections[4].fade < 1.0 && n < 10000)
        eq.process(p, 0.1f, 0.1f), ++n;
    EXPECT_NEAR(static_cast<double>(n), 480.0, 1.0);
    p.eq_high_cut = 20000.0f;
    n = 0;
    // The band keeps its kind while it fades and turns off only at the end, so the loop waits on
    // the kind. Dropping the filter at once would make a click.
    while (eq.sections[4].band.kind != EqBandOff && n < 10000)
        eq.process(p, 0.1f, 0.1f), ++n;
    EXPECT_NEAR(static_cast<double>(n), 480.0, 1.0);
    EXPECT_EQ(eq.sections[4].fade, 0.0);
}

} // namespace
} // namespace orvel
