// One routing slot of the modulation matrix as parameters.
#pragma once

#include <memory>

#include "framework/params.h"
#include "quillkit/src/params/enums.h"
#include "quillkit/src/params/matrix/route_slot.h"
#include "quillkit/src/params/param_groups.h"

namespace orvel {

/// Slot n: source (ModSource), destination (ModDest), amount -1..1, via (ModVia),
/// flip and bypass. Display names "Mod {n} Src" and so on.
struct MatrixSlotParams {
    std::unique_ptr<fw::EnumParam> src;
    std::unique_ptr<fw::EnumParam> dst;
    std::unique_ptr<fw::FloatParam> amt;
    std::unique_ptr<fw::EnumParam> via;
    std::unique_ptr<fw::BoolParam> flip;
    std::unique_ptr<fw::BoolParam> byp;

    MatrixSlotParams(int n, ModSource source, ModDest destination, float amount);

    // Local ids src, dst, amt, via, flip, byp with empty group paths.
    ParamMap param_map() const;
    fw::FieldMap serialize_fields() const { return {}; }
};

} // namespace orvel
