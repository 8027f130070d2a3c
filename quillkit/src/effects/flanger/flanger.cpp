/*
 * Delays each channel by an LFO-swept time, feeds the delayed signal back into its line and mixes
 * it with the input. For each sample, process advances the shared phase, reads both lines,
 * optionally low-passes the feedback and only then writes. flanger_comb_db evaluates the same loop
 * in closed form for one fixed delay, without touching any state.
 */
#include "quillkit/src/effects/flanger/flanger.h"

#include <cmath>
#include <complex>
#include <numbers>

#include "framework/numeric.h"
#include "quillkit/src/effects/chorus/chorus.h"
#include "quillkit/src/effects/effect_constants.h"

namespace orvel {

namespace {
using namespace effect_constants;

// The delay lines hold the longest delay (15 ms) and the deepest sweep (7 ms), rounded
// up to 30 ms.
constexpr float kLineSeconds = 0.03f;
// What the feedback loop writes is held to +/-32 (+30 dB): a runaway stays finite.
constexpr float kLineBound = 32.0f;
// The LFO shape morphs between sine and triangle over 20 ms.
constexpr float kShapeFadeSeconds = 0.02f;

float line_input(float v) {
    return num::clamp(num::flush(v), -kLineBound, kLineBound);
}
} // namespace

// At 48 kHz each line holds about 1440 samples plus the margin, and shape_step is 1/960; the lower
// bound of 1 keeps that step from exceeding a full morph.
Flanger::Flanger(float sr)
    : left(num::saturate_cast<size_t>(kLineSeconds * sr) + kDelayLineMargin),
      right(num::saturate_cast<size_t>(kLineSeconds * sr) + kDelayLineMargin),
      shape_step(1.0f / num::fmax(kShapeFadeSeconds * sr, 1.0f)), sample_rate(sr) {}

StereoPair Flanger::process(const FxSampleParams& p, float in_l, float in_r) {
    const float sr = sample_rate;
    const double inc = double(p.flanger_rate) / double(sr);
    // A non-finite increment would stick in the phase for good, so the LFO holds its position
    // instead.
    if (std::isfinite(inc)) lfo_phase += inc;
    lfo_phase -= std::floor(lfo_phase);
    const float phi = static_cast<float>(lfo_phase);
    const float offset = std::isfinite(p.flanger_phase) ? p.flanger_phase / kDegreesPerTurn : 0.0f;

    const float shape_target = p.flanger_triangle == 1 ? 1.0f : 0.0f;
    if (shape_mix < 0.0f)
        shape_mix = shape_target;
    else if (shape_mix < shape_target)
        shape_mix = num::fmin(shape_mix + shape_step, shape_target);
    else
        shape_mix = num::fmax(shape_mix - shape_step, shape_target);
    const float l = lfo_blend(phi, shape_mix);
    const float r = lfo_blend(phi + offset, shape_mix);
    const float depth = p.flanger_depth * sr / kMsPerSecond;
    const float base = p.flanger_delay * sr / kMsPerSecond;
    // Depth and base are in samples here (5 ms at 48 kHz is 240); the read stays at least one
    // sample back, even with both at zero.
    const float d_l = num::fmax(l * depth + base, 1.0f);
    const float d_r = num::fmax(r * depth + base, 1.0f);
    const float y_l = left.read_cubic(d_l);
    const float y_r = right.read_cubic(d_r);

    float fb_l = y_l, fb_r = y_r;
    // Damping acts on the feedback alone; the output mix below uses the undamped reads.
    if (p.flanger_damp < kHighCutOffHz) {
        if (!(p.flanger_damp == damp_key_hz) || !(sr == damp_key_rate)) {
            damp_key_hz = p.flanger_damp;
            damp_key_rate = sr;
            // The exponential is recomputed only when the corner or rate changes. For 1 kHz at 48
            // kHz the coefficient is about 0.123, the share of the remaining difference that the
            // state covers per sample.
            damp_coef = 1.0f - std::exp(-kTwoPi *
                                        num::clamp(p.flanger_damp, kMinCornerHz, kMaxCornerRatio * sr) / sr);
        }
        damp_state[0] = num::flush(damp_state[0] + damp_coef * (y_l - damp_state[0]));
        damp_state[1] = num::flush(damp_state[1] + damp_coef * (y_r - damp_state[1]));
        fb_l = damp_state[0];
        fb_r = damp_state[1];
    }
    left.write(line_input(in_l + p.flanger_feedback * fb_l));
    right.write(line_input(in_r + p.flanger_feedback * fb_r));

    const float mix = num::clamp(p.flanger_mix, 0.0f, 1.0f);
    return {in_l + mix * (y_l - in_l), in_r + mix * (y_r - in_r)};
}

void Flanger::reset() {
    left.clear();
    right.clear();
    lfo_phase = 0.0;
    damp_state[0] = damp_state[1] = 0.0f;
    // The damping branch runs only below this value, so the key cannot match and the first damped
    // sample recomputes the coefficient.
    damp_key_hz = kHighCutOffHz;
    damp_key_rate = 0.0f;
    shape_mix = -1.0f;
}

float flanger_comb_db(float delay_samples, float feedback, float mix, float damp_hz, float freq_hz,
                      float sample_rate) {
    const double w = 2.0 * std::numbers::pi * double(freq_hz) / double(sample_rate);
    std::complex<double> g = 1.0;
    if (damp_hz < kHighCutOffHz) {
        const double c = one_pole_coefficient(damp_hz, sample_rate);
        g = c / (1.0 - (1.0 - c) * std::polar(1.0, -w));
    }
    const double m = num::clamp(mix, 0.0f, 1.0f);
    const std::complex<double> z = std::polar(1.0, -w * double(delay_samples));
    // With no feedback, mix 0.5 and a 48-sample delay at 48 kHz, z is -1 at 500 Hz and the paths
    // cancel; at 1 kHz z is 1 and the level is 0 dB.
    const std::complex<double> h = (1.0 - m) + m * z / (1.0 - double(feedback) * g * z);
    return static_cast<float>(20.0 * std::log10(num::fmax(std::abs(h), 0.001)));
}

} // namespace orvel
