// Flanger: a swept short delay per channel with feedback through an optional
// damping low-pass; the right LFO leads the left by `flanger_phase`.
#pragma once

#include "quillkit/src/effects/chain/fx_sample_params.h"
#include "quillkit/src/effects/delay/delay_line.h"

namespace orvel {

struct Flanger {
    DelayLine left, right;
    double lfo_phase = 0.0;
    float damp_state[2] = {0, 0};
    float damp_key_hz = 20000.0f;
    float damp_key_rate = 0.0f;
    float damp_coef = 1.0f;
    // Sine (0) to triangle (1): a jump between the shapes would move the read
    // position at once and click, so it glides over 20 ms. Negative until the first
    // sample after construction or reset, which takes the shape directly.
    float shape_mix = -1.0f;
    float shape_step = 0.0f;
    float sample_rate = 44100.0f;

    Flanger() = default;
    explicit Flanger(float sample_rate);

    // One stereo sample, mixed by `flanger_mix`.
    StereoPair process(const FxSampleParams& p, float in_l, float in_r);
    void reset();
};

// The level in dB of the flanger's comb (one channel, mixed, the damping in its loop) at
// `freq_hz` for a read delay of `delay_samples`, with the coefficients `process` uses; |H| below
// 0.001 counts as -60 dB. Pure, so that a display draws exactly what the effect filters.
float flanger_comb_db(float delay_samples, float feedback, float mix, float damp_hz, float freq_hz,
                      float sample_rate);

} // namespace orvel
