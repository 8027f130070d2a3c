// The eight routing slots as plain records, read from the slot parameters' current
// (unsmoothed, unmodulated) values: what the panels show and the sound text writes.
#pragma once

#include <array>
#include <cstdint>

#include "quillkit/src/params/matrix/matrix_slot_params.h"
#include "quillkit/src/params/matrix/route_slot.h"
#include "quillkit/src/presets/preset_record.h"

namespace orvel::presets {

struct RouteSnapshot {
    std::array<RouteSlot, kRouteCount> slots;

    // Slot 1 first. Indices outside their enumeration read as None / no via / Env1.
    explicit RouteSnapshot(const std::array<MatrixSlotParams, kRouteCount>& params);
};

} // namespace orvel::presets
