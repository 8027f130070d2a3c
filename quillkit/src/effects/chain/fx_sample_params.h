// One sample's worth of effect values: smoothed, tempo-synced and modulated by the
// process loop, then read (never written) by the effects. Plain numbers only, so the
// effects need no parameter objects.
#pragma once

#include <cstdint>

namespace orvel {

struct FxParams;

struct StereoPair {
    float left = 0.0f;
    float right = 0.0f;
};

// The nine EQ values as the frame lays them out.
struct EqSettings {
    float low_cut = 20.0f;
    float low_freq = 120.0f;
    float low_gain = 0.0f;
    float mid_freq = 1000.0f;
    float mid_gain = 0.0f;
    float mid_q = 1.0f;
    float high_freq = 6000.0f;
    float high_gain = 0.0f;
    float high_cut = 20000.0f;
};

// Field defaults are the built-in effect settings (every mix 0).
struct FxSampleParams {
    float dist_drive = 1.0f;
    float dist_tone = 0.5f;
    float dist_mix = 0.0f;
    float dist_bias = 0.0f;
    float dist_low_cut = 20.0f;
    float dist_presence = 0.0f;
    float dist_crossover = 150.0f;
    float dist_keep = 0.0f;
    float chorus_rate = 0.6f;
    float chorus_depth = 4.0f;
    float chorus_delay = 12.0f;
    float chorus_mix = 0.0f;
    float chorus_spread = 1.0f;
    float chorus_phase = 90.0f;
    float chorus_tone = 20000.0f;
    float chorus_drift = 0.0f;
    float delay_time = 0.3f;
    float delay_feedback = 0.35f;
    float delay_mix = 0.0f;
    float delay_low_cut = 20.0f;
    float delay_high_cut = 20000.0f;
    float reverb_size = 0.6f;
    float reverb_damp = 0.5f;
    float reverb_width = 0.8f;
    float reverb_mix = 0.0f;
    float flanger_rate = 0.25f;
    float flanger_depth = 2.0f;
    float flanger_delay = 3.0f;
    float flanger_feedback = 0.5f;
    float flanger_mix = 0.0f;
    float flanger_phase = 180.0f;
    float flanger_damp = 20000.0f;
    float filter_cutoff = 2000.0f;
    float filter_resonance = 0.2f;
    float filter_mix = 0.0f;
    float eq_low_cut = 20.0f;
    float eq_low_freq = 120.0f;
    float eq_low_gain = 0.0f;
    float eq_mid_freq = 1000.0f;
    float eq_mid_gain = 0.0f;
    float eq_mid_q = 1.0f;
    float eq_high_freq = 6000.0f;
    float eq_high_gain = 0.0f;
    float eq_high_cut = 20000.0f;
    float eq_mix = 0.0f;
    float rotary_distance = 0.6f;
    float rotary_spread = 120.0f;
    float rotary_balance = 0.0f;
    float rotary_mix = 0.0f;
    uint8_t rotary_speed = 1;
    uint8_t rotary_brake = 0;
    uint8_t chorus_voices = 2;
    uint8_t filter_mode = 0;
    uint8_t delay_type = 0;
    uint8_t dist_shape = 0;
    uint8_t reverb_type = 0;
    uint8_t chorus_triangle = 0;
    uint8_t flanger_triangle = 0;

    EqSettings eq_settings() const {
        return {eq_low_cut, eq_low_freq,  eq_low_gain,  eq_mid_freq, eq_mid_gain,
                eq_mid_q,   eq_high_freq, eq_high_gain, eq_high_cut};
    }

    // The field that effect target `index` (ModDest code − 15, 0..22) modulates;
    // null for any other index.
    float* target_field(uint32_t index);

    // Fills a frame from the parameters, advancing every effect smoother one step.
    // Call exactly once per sample on the audio thread. `tempo_bpm` is the host's
    // tempo (120 when it gives none).
    static FxSampleParams snapshot(FxParams& params, float tempo_bpm);

    // The routing patch of the effect destinations: for each of the 23 effect
    // targets whose modulation sum is not 0, the field becomes the parameter's
    // modulated value. A NaN sum leaves the field alone, so a broken route cannot put
    // NaN into the frame.
    void apply_modulation(const FxParams& params, const float (&sums)[23]);
};

} // namespace orvel
