// Two-integrator state-variable filter with trapezoidal integration; the tangent is
// recomputed only when the clamped cutoff or sample rate changes, the integration
// coefficients only when the tangent or the damping does. The step is inline: the rotary
// and the filter effect run six sections a sample, most with constant settings.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "framework/numeric.h"
#include "quillkit/src/effects/chain/fx_sample_params.h"
#include "quillkit/src/effects/effect_constants.h"

namespace orvel {

// The cutoff runs from 20 Hz; resonance stops at 0.99, so k = 2 (1 - r) stays at 0.02 or
// more: the filter rings but never oscillates.
inline constexpr float kSvfMinCutoffHz = 20.0f;
inline constexpr float kSvfMaxResonance = 0.99f;

// The cutoff the filter runs at (from 20 Hz to just below Nyquist) and the damping k of a
// resonance; the filter and its response share them.
inline float svf_cutoff(float cutoff, float sample_rate) {
    return num::fmin(num::fmax(cutoff, kSvfMinCutoffHz), effect_constants::kMaxCornerRatio * sample_rate);
}
inline float svf_damping(float resonance) {
    return 2.0f * (1.0f - num::fmin(num::fmax(resonance, 0.0f), kSvfMaxResonance));
}

struct SvfOutputs {
    float low;
    float band;
    float high;
    float notch;
};

struct StateVariableFilter {
    float s1 = 0.0f;
    float s2 = 0.0f;
    float cached_cutoff = std::numeric_limits<float>::quiet_NaN();
    float cached_rate = std::numeric_limits<float>::quiet_NaN();
    float g = 0.0f;
    float cached_damping = std::numeric_limits<float>::quiet_NaN();
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f; // 1 / ((k + g) g + 1), g a1, g a2
    uint8_t mode = 0;                      // FilterMode: 0 low, 1 high, 2 band, 3 notch

    // The coefficients for a clamped cutoff fc, a sample rate and a damping k.
    void tune(float fc, float sample_rate, float k) {
        if (!(fc == cached_cutoff) || !(sample_rate == cached_rate)) [[unlikely]]
            retune(fc, sample_rate);
        if (!(k == cached_damping)) [[unlikely]]
            set_damping(k);
    }

    // One sample, all four outputs of the same step.
    SvfOutputs tick_all(float x, float cutoff, float resonance, float sample_rate) {
        if (!std::isfinite(s1) || !std::isfinite(s2)) s1 = s2 = 0.0f;
        const float sr = num::fmax(sample_rate, 1.0f);
        const float k = svf_damping(resonance);
        tune(svf_cutoff(cutoff, sr), sr, k);
        const float d = x - s2;
        const float band = d * a2 + a1 * s1;
        const float low = d * a3 + (a2 * s1 + s2);
        s1 = 2.0f * band - s1;
        s2 = 2.0f * low - s2;
        const float high = x - k * band - low;
        return {low, band, high, low + high};
    }
    // One sample, the output of `mode`.
    float tick(float x, float cutoff, float resonance, float sample_rate);
    void clear() { s1 = s2 = 0.0f; }

  private:
    void retune(float fc, float sample_rate);
    void set_damping(float k);
};

// The output of one mode from a tick's outputs.
float svf_select(const SvfOutputs& o, uint8_t mode);

// The magnitude of one mode's output at freq_hz: the analog prototype that the trapezoidal
// integration maps onto, with the same frequency warping. 0 where the response is undefined.
float svf_response(uint8_t mode, float cutoff, float resonance, float freq_hz, float sample_rate);

// The Filter effect's mode change: a jump from one output to another would click, so
// the old mode's output fades into the new one's over 10 ms.
struct FilterModeFade {
    uint8_t prev_mode = 0;
    float fade = 1.0f;    // 1 = no change in progress
    bool started = false; // false after construction and reset: the first mode is taken as is
};

// The Filter effect on both channels, mixed by `filter_mix`.
StereoPair process_filter_effect(StateVariableFilter (&filters)[2], FilterModeFade& fade,
                                 const FxSampleParams& p, float in_l, float in_r, float sample_rate);

} // namespace orvel
