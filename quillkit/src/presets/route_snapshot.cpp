/*
 * Turns the parameters of each matrix slot into one plain RouteSlot, slot by slot in array order,
 * with the amount taken unmodulated.
 */
#include "quillkit/src/presets/route_snapshot.h"

namespace orvel::presets {

RouteSnapshot::RouteSnapshot(const std::array<MatrixSlotParams, kRouteCount>& params) {
    for (size_t n = 0; n < kRouteCount; ++n) {
        const MatrixSlotParams& p = params[n];
        RouteSlot& s = slots[n];
        s.amount = p.amt->unmodulated_value();
        // Raw integers at this point; the route_ functions convert them before they are stored.
        const int32_t dst = p.dst->value(), via = p.via->value(), src = p.src->value();
        s.destination = route_destination(dst);
        s.via = route_via(via);
        s.source = route_source(src);
        s.flip = p.flip->value();
        s.bypassed = p.byp->value();
    }
}

} // namespace orvel::presets
