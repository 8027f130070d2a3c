/*
 * Derives the one-pole coefficients of the cut filters and computes the magnitude curves of those
 * same filters, beside the delay line's allocation and clearing. The curves take their
 * coefficients from the code that sets the filters, so clamped cutoffs show up in them too.
 */
#include "quillkit/src/effects/delay/delay_line.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "framework/numeric.h"
#include "quillkit/src/effects/effect_constants.h"

namespace orvel {

using namespace effect_constants;

namespace {
// The rate the effects assume when the host gives none that makes sense.
constexpr float kFallbackRate = 44100.0f;
} // namespace

float effect_sample_rate(float sample_rate) {
    return (std::isfinite(sample_rate) && sample_rate > 0.0f) ? sample_rate : kFallbackRate;
}

DelayLine::DelayLine(size_t length) : samples(std::max<size_t>(length, 2), 0.0f) {}

void DelayLine::clear() {
    std::fill(samples.begin(), samples.end(), 0.0f);
    pos = 0;
}

float one_pole_coefficient(float freq_hz, float sample_rate) {
    const float fc = num::clamp(freq_hz, kMinCornerHz, kMaxCornerRatio * sample_rate);
    // expm1 keeps precision at low cutoffs, where the exponential is close to 1. For 1 kHz at 48
    // kHz the result is about 0.123.
    return -std::expm1(-kTwoPi * fc / sample_rate);
}

CutCoefficients one_pole_cut_coefficients(float low_cut_hz, float high_cut_hz, float sample_rate) {
    CutCoefficients c;
    // At the off limits the filters become exact pass-throughs: a low-cut state with coefficient 0
    // never moves, and a high cut of 1 copies its input.
    c.low_cut = low_cut_hz <= kLowCutOffHz ? 0.0f : one_pole_coefficient(low_cut_hz, sample_rate);
    c.high_cut = high_cut_hz >= kHighCutOffHz ? 1.0f : one_pole_coefficient(high_cut_hz, sample_rate);
    return c;
}

namespace {
// Response of y += k * (x - y) at w radians per sample. With k = 0 the formula would be 0 / 0 at w
// = 0.
std::complex<double> one_pole_lp(double k, double w) {
    if (k == 0.0) return {0.0, 0.0};
    return k / (1.0 - (1.0 - k) * std::polar(1.0, -w));
}
} // namespace

float feedback_filter_response(const CutCoefficients& coefs, float freq_hz, float sample_rate) {
    const double w = 2.0 * std::numbers::pi * double(freq_hz) / double(sample_rate);
    // The low cut subtracts a low-pass from its input, hence the factor 1 minus its response.
    const std::complex<double> h = one_pole_lp(coefs.high_cut, w) * (1.0 - one_pole_lp(coefs.low_cut, w));
    return static_cast<float>(std::abs(h));
}

float one_pole_lowpass_response(float cutoff_hz, float freq_hz, float sample_rate) {
    const double a = one_pole_coefficient(cutoff_hz, sample_rate);
    const double w = 2.0 * std::numbers::pi * double(freq_hz) / double(sample_rate);
    return static_cast<float>(a / std::abs(1.0 - (1.0 - a) * std::polar(1.0, -w)));
}

} // namespace orvel
