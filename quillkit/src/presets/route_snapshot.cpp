#include "quillkit/src/presets/route_snapshot.h"

namespace orvel::presets {

RouteSnapshot::RouteSnapshot(const std::array<MatrixSlotParams, kRouteCount>& params) {
    for (size_t n = 0; n < kRouteCount; ++n) {
        const MatrixSlotParams& p = params[n];
        RouteSlot& s = slots[n];
        s.amount = p.amt->unmodulated_value();
        const int32_t dst = p.dst->value(), via = p.via->value(), src = p.src->value();
        s.destination = static_cast<uint8_t>(dst >= 1 && dst <= 37 ? dst : 0);
        s.via = static_cast<uint8_t>(via >= 1 && via <= 13 ? via - 1 : 255);
        s.source = static_cast<uint8_t>(src >= 1 && src <= 12 ? src : 0);
        s.flip = p.flip->value();
        s.bypassed = p.byp->value();
    }
}

} // namespace orvel::presets
