// The frame's link to the parameter tree: kept apart from the effects so that they
// build and test on plain values.
#include <cmath>

#include "quillkit/src/effects/chain/fx_sample_params.h"
#include "quillkit/src/params/fx/fx_params.h"
#include "quillkit/src/params/lfo/lfo_params.h"
#include "quillkit/src/params/smoother_set.h"

namespace orvel {

FxSampleParams FxSampleParams::snapshot(FxParams& fx, float tempo_bpm) {
    FxSampleParams f;
    SmootherSet set;
    link_smoothed(fx, f, set);
    set.step_all();
    f.read_codes(fx);
    f.apply_sync(fx, tempo_bpm);
    return f;
}

// The table expands to one add per number, so a new row is linked without a change here.
void FxSampleParams::link_smoothed(FxParams& fx, FxSampleParams& f, SmootherSet& set) {
#define ORVEL_FX_LINK_NUMBER(frame, record, value, param, ...) set.add(*fx.param, f.frame);
    ORVEL_FX_NUMBERS(ORVEL_FX_LINK_NUMBER)
#undef ORVEL_FX_LINK_NUMBER
}

void FxSampleParams::read_codes(const FxParams& fx) {
#define ORVEL_FX_SNAPSHOT_CODE(frame, record, type, value, param, ...) frame = fx_code(*fx.param);
    ORVEL_FX_CODES(ORVEL_FX_SNAPSHOT_CODE)
#undef ORVEL_FX_SNAPSHOT_CODE
}

// A field is replaced only when its sync yields a value; otherwise the smoothed number stays.
void FxSampleParams::apply_sync(const FxParams& fx, float tempo_bpm) {
    if (const auto rate = sync_rate_hz(fx_code(*fx.chorus.sync), tempo_bpm)) chorus_rate = *rate;
    if (const auto rate = sync_rate_hz(fx_code(*fx.flanger.sync), tempo_bpm)) flanger_rate = *rate;
    if (const auto time = FxParams::synced_delay_time(fx.delay, tempo_bpm)) delay_time = *time;
}

// Works in place on what smoothing and sync left in each field, so it comes after both; a second
// call on the same frame would modulate values that are already modulated.
void FxSampleParams::apply_modulation(const FxParams& fx, const float (&sums)[kFxTargetCount]) {
    for (uint32_t i = 0; i < kFxTargetCount; ++i) {
        const float s = sums[i];
        // NaN compares unequal to 0, so it needs its own test.
        if (s == 0.0f || std::isnan(s)) continue;
        // Never null here, since i stays below kFxTargetCount.
        float* field = target_field(i);
        *field = fx.modulated_value(static_cast<uint8_t>(i), *field, s);
    }
}

} // namespace orvel
