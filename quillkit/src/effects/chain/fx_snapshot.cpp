// The frame's link to the parameter tree: kept apart from the effects so that they
// build and test on plain values.
#include <cmath>

#include "quillkit/src/effects/chain/fx_sample_params.h"
#include "quillkit/src/params/fx/fx_params.h"
#include "quillkit/src/params/lfo/lfo_params.h"

namespace orvel {

FxSampleParams FxSampleParams::snapshot(FxParams& fx, float tempo_bpm) {
    FxSampleParams f;
#define ORVEL_FX_SNAPSHOT_NUMBER(frame, record, value, param, ...) f.frame = fx.param->smoothed_next();
    ORVEL_FX_NUMBERS(ORVEL_FX_SNAPSHOT_NUMBER)
#undef ORVEL_FX_SNAPSHOT_NUMBER
#define ORVEL_FX_SNAPSHOT_CODE(frame, record, type, value, param, ...) f.frame = fx_code(*fx.param);
    ORVEL_FX_CODES(ORVEL_FX_SNAPSHOT_CODE)
#undef ORVEL_FX_SNAPSHOT_CODE

    if (const auto rate = sync_rate_hz(fx_code(*fx.chorus.sync), tempo_bpm)) f.chorus_rate = *rate;
    if (const auto rate = sync_rate_hz(fx_code(*fx.flanger.sync), tempo_bpm)) f.flanger_rate = *rate;
    if (const auto time = FxParams::synced_delay_time(fx.delay, tempo_bpm)) f.delay_time = *time;
    return f;
}

void FxSampleParams::apply_modulation(const FxParams& fx, const float (&sums)[kFxTargetCount]) {
    for (uint32_t i = 0; i < kFxTargetCount; ++i) {
        const float s = sums[i];
        if (s == 0.0f || std::isnan(s)) continue;
        float* field = target_field(i);
        *field = fx.modulated_value(static_cast<uint8_t>(i), *field, s);
    }
}

} // namespace orvel
