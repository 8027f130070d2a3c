// The controls a route reaches: knobs that show the routes' ring, live value and drop outline
// and take the route gestures of an armed source, the target chips of the targets without a
// knob, the tooltip listing a control's routes and the chip that follows a dragged source.
// Everything is rebuilt at every view from the panel state and the slots.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quillkit/src/params/fx/fx_params.h"
#include "quillview/src/modulation/modulation_panel.h"
#include "quillview/src/modulation/sources.h"
#include "quillview/src/widgets/knob.h"
#include "toolkit/widgets.h"

namespace orvel {

// What a view of the modulatable controls reads: the panel, the slots and the editor's clock
// (the blink's deadline).
struct ControlContext {
    const ModulationPanel& panel;
    const RoutingSlots& slots;
    tk::Instant now{0};
};

} // namespace orvel

namespace orvel::modulation {

// One route to a target; `slot` counts from 1.
struct TargetRoute {
    size_t slot = 0;
    float amount = 0.0f;
    uint8_t target = 0;
    uint8_t source = 0;
    bool operator==(const TargetRoute&) const = default;
};

// Every slot whose target is set and listed, in slot order (bypassed slots included).
std::vector<TargetRoute> routes_to_target(const RouteSnapshot& snapshot, std::span<const uint8_t> targets);
// The slots of the armed source (the others set to no target), or all of them when none is armed.
std::vector<RouteSlot> routes_matching(const RouteSnapshot& snapshot, const ModulationPanel& panel);
// The armed source's edits on a control of target t: a click removes the pair from every slot
// holding it (as a click on a target chip does; nothing on the gate route) or adds it at 0.5;
// a drag adds it at 0 then drags the amount. None when nothing is armed or no slot is free.
std::optional<ui::RouteGesture> route_gesture(const ModulationPanel& panel, const RoutingSlots& slots,
                                              uint8_t target);
// The outline colour of a drop: the dragged source's, else the armed one's while it has a gesture.
std::optional<tk::Color> drop_color(const ModulationPanel& panel, bool has_gesture);

// Display of an offset on the control's plain value.
using OffsetMap = std::function<float(float base, float offset)>;
// The ring of a control: the normalised ends of the range its (armed source's) routes sweep
// around the unmodulated value, and the distinct colours of their sources.
struct Ring {
    float a = 0.0f, b = 0.0f;
    std::vector<tk::Color> colors;
};
std::optional<Ring> ring_of(const ModulationPanel& panel, const RouteSnapshot& snapshot, uint8_t target,
                            const fw::ParamRef& param, const OffsetMap& map);
// The knob filled with the routes to target t (ring, ring parameter, route gesture, live value,
// drop colour, highlight) inside its tooltip and the hover area that makes it a drop target.
// Its edits come out as `Param` modulation messages.
tk::Element modulatable_control(const ControlContext& ctx, ui::Knob knob, uint8_t target,
                                const OffsetMap& map);
// The voice page's knobs (targets 7..13, mapping kind = target id).
tk::Element modulatable_knob(const ControlContext& ctx, ui::Knob knob, uint8_t target, uint8_t kind);

// What an effect knob reads beyond the panel: the effect parameters and the caller's message map.
struct FxKnobContext {
    ControlContext control;
    const FxParams& fx;
    std::function<tk::Message(ModulationMessage)> message;
};
// The knob of effect target i (target i + 15), its messages passed through the caller's map.
tk::Element fx_knob(const FxKnobContext& ctx, uint8_t i, ui::Knob knob);
// The normalised live value of effect target i, none without published sums or a route to it.
std::optional<float> live_value(const ModulationPanel& panel, const FxParams& fx, const RoutingSlots& slots,
                                uint8_t i);

// "Pitch", "Pan", "Amp", "F2", "F1", "Shift", "F2 Shift"; empty for any other target.
const char* chip_label(uint8_t target);
// One chip per target: its routes' colour bars and label; a click sends ClickTarget.
tk::Element target_route_strip(const ControlContext& ctx, std::span<const uint8_t> targets);
// The element with a tooltip listing its routes (and the hint), unless a source is dragged or
// armed or nothing routes to it.
tk::Element route_tooltip(uint8_t dragged, uint8_t armed, tk::Element element,
                          const std::vector<TargetRoute>& routes, std::optional<std::string> hint);
// The content with the dragged source's chip pinned 12 right and 8 below the cursor.
tk::Element drag_ghost(const ModulationPanel& panel, tk::Element content,
                       std::function<tk::Message(ModulationMessage)> f);

} // namespace orvel::modulation
