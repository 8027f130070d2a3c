// The effect settings a sound carries: the built-in defaults of the effect parameters,
// the effect block of every sound record and the result of FxParams::snapshot.
#pragma once

#include <cstdint>

namespace orvel {

/// 49 float values (in their parameters' units) then nine 8-bit codes; the member
/// initialisers are the built-in default record (equal to the effects of sound "Init").
struct FxDefaults {
    float dist_drive = 1.0f;
    float dist_tone = 0.5f;
    float dist_mix = 0.0f;
    float dist_bias = 0.0f;
    float dist_low_cut = 20.0f;
    float dist_presence = 0.0f;
    float dist_xover = 150.0f;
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
    float fxfilter_cutoff = 2000.0f;
    float fxfilter_res = 0.2f;
    float fxfilter_mix = 0.0f;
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
    uint8_t rotary_speed = 1; // RotarySpeed::Slow
    bool rotary_brake = false;
    uint8_t chorus_voices = 2; // 1..4
    uint8_t fxfilter_mode = 0; // FilterMode
    uint8_t delay_type = 0;    // DelayType
    uint8_t dist_shape = 0;    // DistShape
    uint8_t reverb_type = 0;   // ReverbType
    uint8_t chorus_shape = 0;  // ChorusShape
    uint8_t flanger_shape = 0; // ChorusShape

    bool operator==(const FxDefaults&) const = default;
};

static_assert(sizeof(FxDefaults) == 208, "49 floats and nine codes, padded to 4 bytes");

inline constexpr FxDefaults kFxDefaults{};

} // namespace orvel
