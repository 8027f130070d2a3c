/*
 * Computes the filter's coefficients, its output on a stereo pair and its magnitude response at
 * one frequency. The inline tick_all calls retune and set_damping only when its cached keys stop
 * matching, then returns four outputs of one step. svf_select picks one of them, or
 * process_filter_effect blends two while a mode change fades.
 */
#include "quillkit/src/effects/filter/state_variable_filter.h"

#include <cmath>
#include <numbers>

#include "framework/numeric.h"
#include "quillkit/src/effects/effect_constants.h"

namespace orvel {

namespace {
using namespace effect_constants;
} // namespace

void StateVariableFilter::retune(float fc, float sr) {
    cached_cutoff = fc;
    cached_rate = sr;
    g = std::tan(fc * std::numbers::pi_v<float> / sr);
    // On first use the cached damping is still NaN, so this yields NaN coefficients; the damping
    // check in tune then fails on that NaN and sets them before a sample uses them.
    set_damping(cached_damping); // the same damping over the new tangent
}

void StateVariableFilter::set_damping(float k) {
    cached_damping = k;
    a1 = 1.0f / ((k + g) * g + 1.0f);
    a2 = g * a1;
    a3 = g * a2;
}

float svf_response(uint8_t mode, float cutoff, float resonance, float freq_hz, float sample_rate) {
    const double sr = num::fmax(sample_rate, 1.0f);
    const double fc = svf_cutoff(cutoff, float(sr));
    const double f = num::clamp(double(freq_hz), 0.0, double(kMaxCornerRatio) * sr);
    // At the cutoff r is 1 and e reduces to k: resonance 0.5 gives k = 1 and a low-pass gain of 1,
    // resonance 0.9 gives k = 0.2 and a gain of 5.
    const double r = std::tan(std::numbers::pi * f / sr) / std::tan(std::numbers::pi * fc / sr);
    const double k = svf_damping(resonance);
    const double e = std::sqrt(k * k * r * r + (1.0 - r * r) * (1.0 - r * r));
    // Written as a negated test so that a NaN also ends as 0.
    if (!(e >= 1e-9)) return 0.0f;
    switch (static_cast<FilterMode>(mode)) {
    case FilterMode::Highpass:
        return float(r * r / e);
    case FilterMode::Bandpass:
        return float(r / e);
    case FilterMode::Notch:
        return float(std::fabs(1.0 - r * r) / e);
    default:
        return float(1.0 / e);
    }
}

float svf_select(const SvfOutputs& o, uint8_t mode) {
    switch (static_cast<FilterMode>(mode)) {
    case FilterMode::Highpass:
        return o.high;
    case FilterMode::Bandpass:
        return o.band;
    case FilterMode::Notch:
        return o.notch;
    default:
        return o.low;
    }
}

float StateVariableFilter::tick(float x, float cutoff, float resonance, float sample_rate) {
    return svf_select(tick_all(x, cutoff, resonance, sample_rate), mode);
}

StereoPair process_filter_effect(StateVariableFilter (&filters)[2], FilterModeFade& fade,
                                 const FxSampleParams& p, float in_l, float in_r, float sample_rate) {
    const uint8_t mode = p.filter_mode < enum_count<FilterMode>() ? p.filter_mode : 0;
    if (!fade.started) {
        fade.started = true;
        fade.prev_mode = mode;
        fade.fade = 1.0f;
    } else if (mode != filters[0].mode) {
        // Must run before the modes are overwritten below; both filters get the same mode, so the
        // left one's stands for both.
        fade.prev_mode = filters[0].mode;
        fade.fade = 0.0f;
    }
    filters[0].mode = mode;
    filters[1].mode = mode;
    // One tick per channel is enough even during a fade, because the old and new modes are outputs
    // of the same step.
    const SvfOutputs o_l = filters[0].tick_all(in_l, p.filter_cutoff, p.filter_resonance, sample_rate);
    const SvfOutputs o_r = filters[1].tick_all(in_r, p.filter_cutoff, p.filter_resonance, sample_rate);
    float w_l = svf_select(o_l, mode);
    float w_r = svf_select(o_r, mode);
    if (fade.fade < 1.0f) {
        // At 48 kHz the 10 ms fade takes 480 steps of 1/480.
        fade.fade = num::fmin(fade.fade + 1.0f / (kFadeSeconds * num::fmax(sample_rate, 1.0f)), 1.0f);
        const float old_l = svf_select(o_l, fade.prev_mode);
        const float old_r = svf_select(o_r, fade.prev_mode);
        w_l = old_l + fade.fade * (w_l - old_l);
        w_r = old_r + fade.fade * (w_r - old_r);
    }
    // A mix outside 0..1 (only a broken frame) must not scale the output up.
    const float mix = num::clamp(p.filter_mix, 0.0f, 1.0f);
    return {in_l + (w_l - in_l) * mix, in_r + (w_r - in_r) * mix};
}

} // namespace orvel
