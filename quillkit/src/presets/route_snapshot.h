// The eight routing slots as plain records, read from the slot parameters' current
// (unsmoothed, unmodulated) values: what the panels show and the sound text writes.
#pragma once

#include <array>
#include <cstdint>

#include "quillkit/src/params/matrix/matrix_slot_params.h"
#include "quillkit/src/presets/preset_record.h"

namespace orvel::presets {

// One routing slot. Same layout as the audio path's slot record.
struct RouteSlot {
    float amount = 0.0f;
    uint8_t destination = 0; // ModDest index 1..37, 0 for None
    uint8_t via = 255;       // ModSource index 0..12 of the second source, 255 for none
    uint8_t source = 0;      // ModSource index 0..12
    bool flip = false;
    bool bypassed = false;
    bool operator==(const RouteSlot&) const = default;
};
static_assert(sizeof(RouteSlot) == 12);

struct RouteSnapshot {
    std::array<RouteSlot, kRouteCount> slots;

    // Slot 1 first. Indices outside their enumeration read as None / no via / Env1.
    explicit RouteSnapshot(const std::array<MatrixSlotParams, kRouteCount>& params);
};

} // namespace orvel::presets
