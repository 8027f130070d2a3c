/*
 * Folds rack messages into selection, hover and drag state and hands parameter work back to the
 * caller as an action. A reorder needs a Grab, then a HoverSlot still in force when Drop arrives.
 */
#include "src/editor/panels/fx_rack_panel.h"

#include <algorithm>

namespace orvel {

FxRackAction FxRackPanel::update(const FxRackMessage& m, const FxParams& fx) {
    using K = FxRackMessage::Kind;
    switch (m.kind) {
    case K::Param:
        return {FxRackAction::Kind::Forward, m.param, {}};
    case K::Select:
        selected = m.index;
        break;
    case K::Grab:
        selected = m.index;
        dragged = m.index;
        break;
    case K::CursorMoved:
        cursor_y = m.y;
        break;
    case K::HoverSlot:
        hovered_slot = m.index;
        break;
    case K::UnhoverSlot:
        // Entering slot 3 may be reported before leaving slot 2; the late message must not clear
        // the newer hover.
        if (hovered_slot == m.index) hovered_slot.reset();
        break;
    case K::Drop: {
        // Every left-button release ends a drag; only one over a row moves the effect.
        const uint8_t d = dragged;
        dragged = kNone;
        if (d == kNone || !hovered_slot || *hovered_slot >= kEffectCount) break;
        const size_t target = *hovered_slot;
        EffectOrder order = fx.chain_order();
        const auto it = std::find(order.begin(), order.end(), static_cast<EffectKind>(d));
        if (it == order.end()) break;
        const size_t from = static_cast<size_t>(it - order.begin());
        if (from == target) break;
        // The effects between shift by one slot: in A B C D, moving 1 to 3 gives A C D B, and 3 to
        // 1 gives A D B C.
        if (from < target)
            std::rotate(order.begin() + from, order.begin() + from + 1, order.begin() + target + 1);
        else
            std::rotate(order.begin() + target, order.begin() + from, order.begin() + from + 1);
        return {FxRackAction::Kind::Apply, {}, fx.order_changes(order)};
    }
    }
    return {};
}

} // namespace orvel
