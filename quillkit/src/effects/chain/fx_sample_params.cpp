#include "quillkit/src/effects/chain/fx_sample_params.h"

#include <array>

namespace orvel {
namespace {

// The frame field of each effect target, from the destinations of the effect table.
constexpr std::array<float FxSampleParams::*, kFxTargetCount> kTargetFields = [] {
    std::array<float FxSampleParams::*, kFxTargetCount> fields{};
#define ORVEL_FX_TARGET_FIELD(frame, record, value, param, text, destination)                                \
    if constexpr (ModDest::destination != ModDest::None)                                                     \
        fields[fx_target(ModDest::destination)] = &FxSampleParams::frame;
    ORVEL_FX_NUMBERS(ORVEL_FX_TARGET_FIELD)
#undef ORVEL_FX_TARGET_FIELD
    return fields;
}();

} // namespace

float* FxSampleParams::target_field(uint32_t index) {
    return index < kFxTargetCount ? &(this->*kTargetFields[index]) : nullptr;
}

} // namespace orvel
