// Distortion: low cut, Linkwitz-Riley crossover with a clean low band, a shaper at
// twice the rate with antiderivative anti-aliasing, tone, presence, DC blocker and an
// automatic gain. Every path is delayed by exactly `kDistortionLatency` samples.
#pragma once

#include <cstdint>
#include <limits>

#include "quillkit/src/effects/filter/state_variable_filter.h"

namespace orvel {

inline constexpr uint32_t kDistortionLatency = 31;
// The length of the channel's ring buffers: a power of two above the latency.
inline constexpr uint32_t kDistortionRing = 32;

inline constexpr uint8_t kDistSoft = 0, kDistHard = 1, kDistFold = 2;

struct DistortionSettings {
    float drive = 1.0f;
    float tone = 0.5f;
    float mix = 0.0f;
    float bias = 0.0f;
    float low_cut = 20.0f;
    float presence = 0.0f;
    float crossover = 150.0f;
    float keep = 0.0f;
    uint8_t shape = kDistSoft;

    static DistortionSettings from_frame(const FxSampleParams& p) {
        return {p.dist_drive,    p.dist_tone,      p.dist_mix,  p.dist_bias, p.dist_low_cut,
                p.dist_presence, p.dist_crossover, p.dist_keep, p.dist_shape};
    }
};

// One sample's settings, clamped, with the defaults for values that are not finite.
struct DistortionClamped {
    float tone, bias, keep, mix, presence, drive, low_cut_hz, xover_hz;
    uint8_t shape;
};

struct DistortionChannel {
    float low_delay[kDistortionRing] = {};
    float dry_delay[kDistortionRing] = {};
    float level_delay[kDistortionRing] = {};
    // Each input is written twice, at its ring position and one ring later, so that the
    // upsampler reads the last 32 as one contiguous run.
    float up_history[2 * kDistortionRing] = {};
    uint32_t up_pos = 0;
    // Each shaped sample of the half-sample phase is written twice, at its ring position and
    // one ring later, so that the decimator reads the last 32 as one contiguous run.
    alignas(32) float down_mid[2 * kDistortionRing] = {};
    float down_main[kDistortionRing] = {};
    uint32_t down_pos = 0;
    float presence_key = std::numeric_limits<float>::quiet_NaN();
    float presence_sr = 0.0f;
    float dc_x1 = 0.0f, dc_y1 = 0.0f;
    uint32_t delay_pos = 0;
    StateVariableFilter xover1, xover2;
    float shaper_prev = 0.0f;
    float shaper_prev_old = 0.0f;
    float shape_fade = 1.0f;
    float tone_lp = 0.0f;
    float presence_coefs[5] = {};
    float presence_z1 = 0.0f, presence_z2 = 0.0f;
    float level_slow[2] = {};
    float level_fast[2] = {};
    float log_gain = 0.0f;
    float gain = 1.0f; // exp(log_gain), recomputed only when log_gain moves
    float coef_rate = 0.0f;
    float tone_pole = 0.0f;
    float k_50ms = 0.0f, k_5ms = 0.0f, k_2ms = 0.0f, k_1ms = 0.0f;
    float fade_step = 0.0f;
    float dc_pole = 0.0f;
    StateVariableFilter low_cut;
    uint8_t shape = kDistSoft;
    uint8_t prev_shape = kDistSoft;
    bool first_sample = true;
    // The soft shaper's antiderivative at `shaper_prev`, when it was computed: each shaper
    // input's is computed once, for both steps that it ends or starts.
    bool shaper_prev_f_known = false;
    float shaper_prev_f = 0.0f;
    // The settings of the last sample, clamped (kept in the first channel of a pair).
    DistortionSettings clamped_from;
    float clamped_rate = std::numeric_limits<float>::quiet_NaN();
    DistortionClamped clamped{};

    float process(const DistortionSettings& params, float x, float sample_rate);
    void reset() { *this = DistortionChannel{}; }
};

// One sample of both channels with the same settings: what each channel's process gives,
// with the two channels' stages run side by side (their filter sums, long chains of
// dependent additions, then overlap).
StereoPair process_distortion(DistortionChannel (&channels)[2], const DistortionSettings& params, float in_l,
                              float in_r, float sample_rate);

// The anti-aliased shaper: the mean of the curve between x_prev and x.
float shaper_adaa(uint8_t shape, float x, float x_prev);

// Display curves.
float distortion_transfer(uint8_t shape, float drive, float bias, float x);
float distortion_tone_response(float tone, float presence_db, float freq_hz, float sample_rate);
float low_cut_response(float cutoff_hz, float freq_hz, float sample_rate);
StereoPair high_cut_response(float crossover_hz, float freq_hz, float sample_rate); // (low band, high band)

} // namespace orvel
