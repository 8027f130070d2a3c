// Chorus: one to four LFO-swept taps read from two 45 ms lines, with random drift,
// equal-power panning, a tone low-pass and cross-fades of voice count and shape.
#pragma once

#include <cmath>
#include <cstdint>

#include "quillkit/src/effects/chain/fx_sample_params.h"
#include "quillkit/src/effects/delay/delay_line.h"
#include "quillkit/src/effects/effect_constants.h"
#include "quillkit/src/effects/sine.h"

namespace orvel {

struct DriftWalk {
    uint32_t rng = 0;
    float target = 0.0f;
    float smooth_a = 0.0f;
    float smooth_b = 0.0f;
    uint32_t counter = 0;
};

struct PanGain {
    float left = 0.0f;
    float right = 0.0f;
};

// The most voices a chorus runs.
inline constexpr uint8_t kChorusMaxVoices = 4;

struct PanGains {
    PanGain voice[kChorusMaxVoices];
};

// What one sample's voice taps share.
struct ChorusTapContext {
    float base = 0.0f;    // samples
    float drift_l = 0.0f; // samples, left-line voices
    float drift_r = 0.0f; // samples, right-line voices
    float shape_mix = 0.0f;
    float phase = 0.0f;        // LFO phase, cycles
    float phase_offset = 0.0f; // cycles between voices
    float depth = 0.0f;        // samples
};

inline constexpr uint32_t kDriftSeedLeft = 0x9e3779b9u;
inline constexpr uint32_t kDriftSeedRight = 0x85ebca6bu;

struct Chorus {
    DelayLine left, right;
    double lfo_phase = 0.0;
    float tone_state[2] = {0, 0};
    float tone_key_hz = 20000.0f;
    float tone_key_rate = 0.0f;
    DriftWalk drift_left{kDriftSeedLeft};
    DriftWalk drift_right{kDriftSeedRight};
    PanGains pan_gains;
    uint8_t pan_voices = 0;
    float pan_spread = -1.0f;
    float tone_coef = 1.0f;
    uint32_t drift_period = 1;
    float drift_coef = 0.0f;
    float voice_fade = 1.0f;
    float shape_mix = 0.0f;
    float input_ramp = 0.0f;
    float step_10ms = 0.0f;
    float step_20ms = 0.0f;
    float sample_rate = 44100.0f;
    bool tone_active = false;
    uint8_t voices = 0; // 0 = not yet set
    uint8_t old_voices = 0;

    Chorus() = default;
    explicit Chorus(float sample_rate);

    StereoPair voice_tap(uint8_t n, const PanGains& gains, const ChorusTapContext& ctx) const;
    // One stereo sample, mixed by `chorus_mix`.
    StereoPair process(const FxSampleParams& p, float in_l, float in_r);
    void reset();
};

// Shared LFO shapes (also the flanger's): the triangle is in phase with the sine. Inline:
// the chorus and the flanger take up to six a sample.
inline float lfo_triangle(float p) {
    const float f = p - std::floor(p);
    if (f < 0.25f) return 4.0f * f;
    if (f < 0.75f) return 2.0f - 4.0f * f;
    return 4.0f * f - 4.0f;
}
inline float lfo_blend(float p, float m) {
    if (m <= 0.0f) return sine(effect_constants::kTwoPi * p);
    if (m >= 1.0f) return lfo_triangle(p);
    return (1.0f - m) * sine(effect_constants::kTwoPi * p) + m * lfo_triangle(p);
}

PanGains voice_pan_gains(uint8_t n, float spread);
float voice_spread_offset(uint8_t n, uint32_t k, float spread);

} // namespace orvel
