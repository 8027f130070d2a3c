/*
 * Reacts to the modulation messages: each one updates the panel's hover, drag, arm and toast
 * state, and some also return an action for the caller to carry out. Parameters are only read
 * here, through a fresh snapshot of the slots, and edits go back as change lists. A drag starts by
 * recording the press point, follows the cursor messages and is settled on release as a new route,
 * a click or nothing. The highlight query reads the same state while the controls are being built,
 * and the route helpers also serve the knobs' gestures.
 */
#include "quillview/src/modulation/modulation_panel.h"

#include <string>

#include "quillkit/src/params/enums.h"

namespace orvel {

namespace {
// Id 0 is counted as a destination but means no target, so the last usable id is the count less
// one.
constexpr uint8_t kLastTarget = static_cast<uint8_t>(kModDestCount - 1); // 37
constexpr uint8_t kSourceCount = static_cast<uint8_t>(kModSourceCount);  // 13

bool holds(const RouteSlot& s, uint8_t source, uint8_t target) {
    return s.source == source && s.destination == target;
}
} // namespace

// Does not check whether the slot is free, so the caller must choose an empty one or its route is
// replaced. The ids are cast unchecked and must be in range.
std::vector<fw::ParamChange> modulation::route_changes(const MatrixSlotParams& slot, uint8_t source,
                                                       uint8_t target, float amount) {
    std::vector<fw::ParamChange> out;
    out.reserve(3);
    presets::PresetRoute{amount, static_cast<ModDest>(target), static_cast<ModSource>(source)}.param_changes(
        slot, out);
    return out;
}

// The result doubles as a yes or no: `kNone` means the pair already has a slot, anything else is
// the source handed in.
uint8_t modulation::pair_unrouted(const presets::RouteSnapshot& snapshot, uint8_t source, uint8_t target) {
    for (const RouteSlot& s : snapshot.slots)
        if (holds(s, source, target)) return ModulationPanel::kNone;
    return source;
}

// Only the destination is set to 0, which is what marks a slot as free; amount and source are left
// as they are. A pair held by two slots gives two changes, and an empty result means it was not
// routed. The snapshot must come from the same slots, as both are indexed together.
std::vector<fw::ParamChange> modulation::clear_route_changes(const RoutingSlots& slots,
                                                             const presets::RouteSnapshot& snapshot,
                                                             uint8_t source, uint8_t target) {
    std::vector<fw::ParamChange> out;
    for (size_t i = 0; i < kRoutingSlots; ++i)
        if (holds(snapshot.slots[i], source, target)) out.push_back(presets::index_change(*slots[i].dst, 0));
    return out;
}

void ModulationPanel::show_toast(std::string text, uint8_t kind, tk::Instant now) {
    toast_text = std::move(text);
    toast_deadline = now + kToastTime;
    toast_kind = kind;
    // Cleared for each new toast, so a caller that wants the offer has to set it after this call.
    toast_offers_mod_page = false;
}

std::optional<ModulationAction> ModulationPanel::add_route(uint8_t source, uint8_t target,
                                                           const RoutingSlots& slots, tk::Instant now) {
    const presets::RouteSnapshot snapshot(slots);
    if (modulation::pair_unrouted(snapshot, source, target) == kNone) {
        // An existing pair is not added twice; its target blinks to show where the route already
        // is.
        blink_target = target;
        blink_deadline = now + kBlinkTime;
        return std::nullopt;
    }
    for (size_t i = 0; i < kRoutingSlots; ++i) {
        if (snapshot.slots[i].destination != 0) continue;
        toast_text.reset();
        return ModulationAction{
            ModulationAction::Kind::Apply, {}, modulation::route_changes(slots[i], source, target, 0.5f)};
    }
    show_toast("All " + std::to_string(kRoutingSlots) + " slots are in use: clear one first", 1, now);
    toast_offers_mod_page = offers_mod_page;
    return std::nullopt;
}

// An empty result means there is nothing for the caller to carry out, though the panel state may
// still have changed.
std::optional<ModulationAction> ModulationPanel::update(const ModulationMessage& m, const RoutingSlots& slots,
                                                        tk::Instant now) {
    using K = ModulationMessage::Kind;
    switch (m.kind) {
    case K::Param:
        return ModulationAction{ModulationAction::Kind::Forward, m.param, {}};
    case K::CursorMoved:
        cursor = {m.x, m.y};
        break;
    case K::Released: {
        const uint8_t d = dragged_source;
        // Cleared before the outcome is decided, so the drag ends on every path below.
        dragged_source = kNone;
        if (d == kNone) break;
        if (hovered_target != kNone) return add_route(d, hovered_target, slots, now);
        // A release over no target counts as a click only if the cursor stayed close to the press
        // point. Clicking the armed source again disarms it; a longer drag that ends nowhere
        // changes nothing.
        if (press_point.distance(cursor) <= kClickDistance) armed_source = armed_source == d ? kNone : d;
        break;
    }
    case K::CancelDrag:
        dragged_source = kNone;
        break;
    case K::Escape:
        // A first Escape cancels a drag, the next one disarms.
        if (dragged_source == kNone) armed_source = kNone;
        // Has to follow the test above: cleared first, a single Escape would cancel the drag and
        // disarm at once.
        dragged_source = kNone;
        break;
    case K::DragSource:
        dragged_source = m.index;
        // The press message brings no position, so the last cursor message supplies it.
        press_point = cursor;
        break;
    case K::HoverSource:
        hovered_source = m.index;
        break;
    case K::UnhoverSource:
        // If the next source was entered before this exit arrived, the newer hover is kept.
        if (hovered_source == m.index) hovered_source = kNone;
        break;
    case K::HoverTarget:
        hovered_target = m.index;
        break;
    case K::UnhoverTarget:
        if (hovered_target == m.index) hovered_target = kNone;
        break;
    case K::ClickTarget: {
        if (armed_source == kNone) break;
        const presets::RouteSnapshot snapshot(slots);
        std::vector<fw::ParamChange> c =
            modulation::clear_route_changes(slots, snapshot, armed_source, m.index);
        if (c.empty()) return add_route(armed_source, m.index, slots, now);
        // Tested after the empty case, so a missing gate route can be added by a click but an
        // existing one cannot be removed by it.
        if (armed_source == gate_route.first && m.index == gate_route.second) break;
        return ModulationAction{ModulationAction::Kind::Apply, {}, std::move(c)};
    }
    case K::HoverRoute:
        hovered_route = m.index;
        break;
    case K::UnhoverRoute:
        if (hovered_route == m.index) hovered_route.reset();
        break;
    case K::AddRoute: {
        const presets::RouteSnapshot snapshot(slots);
        std::vector<uint8_t> all;
        if (!offered_sources)
            for (uint8_t s = 0; s < kSourceCount; ++s)
                all.push_back(s);
        const std::vector<uint8_t>& candidates = offered_sources ? *offered_sources : all;
        // Tries all targets of one source before moving to the next. If the first candidate
        // already feeds targets 1 and 2, the new route goes to target 3, at amount 0.
        for (uint8_t s : candidates) {
            for (uint8_t t = 1; t <= kLastTarget; ++t) {
                if (modulation::pair_unrouted(snapshot, s, t) == kNone) continue;
                for (size_t i = 0; i < kRoutingSlots; ++i)
                    if (snapshot.slots[i].destination == 0)
                        return ModulationAction{ModulationAction::Kind::Apply,
                                                {},
                                                modulation::route_changes(slots[i], s, t, 0.0f)};
                // With no slot free, another pair would fail too, so the search ends here.
                return std::nullopt;
            }
        }
        break;
    }
    case K::RemoveRoute:
        // The index comes from the message and counts from 0, so it is checked before it is used
        // on the slots.
        if (m.index >= kRoutingSlots) break;
        return ModulationAction{
            ModulationAction::Kind::Apply, {}, {presets::index_change(*slots[m.index].dst, 0)}};
    case K::OpenModPage:
        toast_text.reset();
        return ModulationAction{ModulationAction::Kind::OpenModPage, {}, {}};
    }
    return std::nullopt;
}

bool ModulationPanel::is_target_highlighted(uint8_t target, const RoutingSlots& slots,
                                            tk::Instant now) const {
    if (hovered_route && *hovered_route < kRoutingSlots) {
        const int32_t v = slots[*hovered_route].dst->value();
        // A destination outside 1 to 37 is read as no target, so hovering an empty slot's row
        // lights no real target.
        const int32_t dst = (v >= 1 && v <= kLastTarget) ? v : 0;
        if (dst == target) return true;
    }
    if (blinking(now) && blink_target == target) return true;
    if (dragged_source != kNone && hovered_target != kNone && hovered_target == target) return true;
    // Hovering a source lights each target it feeds. Target 0 is excluded, as empty slots may
    // still name that source.
    if (hovered_source != kNone && target != 0) {
        const presets::RouteSnapshot snapshot(slots);
        for (const RouteSlot& s : snapshot.slots)
            if (holds(s, hovered_source, target)) return true;
    }
    return false;
}

} // namespace orvel
