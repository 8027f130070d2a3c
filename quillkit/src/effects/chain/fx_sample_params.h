// One sample's worth of effect values: smoothed, tempo-synced and modulated by the
// process loop, then read (never written) by the effects. Plain numbers only, so the
// effects need no parameter objects.
#pragma once

#include <cstdint>

#include "quillkit/src/params/fx/fx_fields.h"

namespace orvel {

struct FxParams;
class SmootherSet;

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

// The numbers, then the codes, of the effect table; the field defaults are the built-in
// effect settings (every mix 0).
struct FxSampleParams {
#define ORVEL_FX_FRAME_NUMBER(frame, record, value, ...) float frame = value;
    ORVEL_FX_NUMBERS(ORVEL_FX_FRAME_NUMBER)
#undef ORVEL_FX_FRAME_NUMBER
#define ORVEL_FX_FRAME_CODE(frame, record, type, value, ...) uint8_t frame = value;
    ORVEL_FX_CODES(ORVEL_FX_FRAME_CODE)
#undef ORVEL_FX_FRAME_CODE

    EqSettings eq_settings() const {
        return {eq_low_cut, eq_low_freq,  eq_low_gain,  eq_mid_freq, eq_mid_gain,
                eq_mid_q,   eq_high_freq, eq_high_gain, eq_high_cut};
    }

    // The field that effect target `index` (fx_target of its ModDest) modulates; null
    // for an index past the last target.
    float* target_field(uint32_t index);

    // Fills a frame from the parameters, advancing every effect smoother one step.
    // Call exactly once per sample on the audio thread. `tempo_bpm` is the host's
    // tempo (120 when it gives none).
    static FxSampleParams snapshot(FxParams& params, float tempo_bpm);
    // snapshot in parts, for a frame kept between samples: the links of the numbers to
    // their parameters (build time), the codes, and the tempo-synced rates and time that
    // replace the smoothed ones (after every smoothing step).
    static void link_smoothed(FxParams& params, FxSampleParams& f, SmootherSet& set);
    void read_codes(const FxParams& params);
    void apply_sync(const FxParams& params, float tempo_bpm);

    // The routing patch of the effect destinations: for each effect target whose
    // modulation sum is not 0, the field becomes the parameter's modulated value. A NaN
    // sum leaves the field alone, so a broken route cannot put NaN into the frame.
    void apply_modulation(const FxParams& params, const float (&sums)[kFxTargetCount]);
};

} // namespace orvel
