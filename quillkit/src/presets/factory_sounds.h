// The sound designs behind the factory table (everything but model, table and routes).
#pragma once

#include <cstdint>

#include "quillkit/src/presets/preset_record.h"

namespace orvel::presets {

inline constexpr size_t kFactorySoundCount = 100;

// Init with the design of preset `id` applied (ids outside 0..99 give Init).
PresetRecord factory_design(uint8_t id);

} // namespace orvel::presets
