// The modulation panel's state and update: routes made by dragging a source chip onto a
// control, by arming a source and clicking a control, or by "+ Add"; the blink when a route
// exists already and the toast when every slot is used. The panel never writes a parameter:
// it returns change lists and forwards its controls' edit messages to the editor.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/params.h"
#include "quillkit/src/osc_buffer/published_values.h"
#include "quillkit/src/params/matrix/matrix_slot_params.h"
#include "quillkit/src/presets/route_snapshot.h"
#include "quillview/src/widgets/param_edit.h"
#include "toolkit/event.h"

namespace orvel {

inline constexpr size_t kRoutingSlots = presets::kRouteCount;
using RoutingSlots = std::array<MatrixSlotParams, kRoutingSlots>;

struct ModulationMessage {
    enum class Kind : uint8_t {
        Param,
        CursorMoved,
        Released,
        CancelDrag,
        Escape,
        DragSource,
        HoverSource,
        UnhoverSource,
        HoverTarget,
        UnhoverTarget,
        ClickTarget,
        HoverRoute,
        UnhoverRoute,
        AddRoute,
        RemoveRoute,
        OpenModPage,
    };
    Kind kind = Kind::Released;
    ui::ParamEditMessage param; // Param
    float x = 0.0f, y = 0.0f;   // CursorMoved
    uint8_t index = 0;          // source, target or slot index

    static ModulationMessage edit(ui::ParamEditMessage p) { return {Kind::Param, p, 0, 0, 0}; }
    static ModulationMessage cursor_moved(float x, float y) { return {Kind::CursorMoved, {}, x, y, 0}; }
    static ModulationMessage of(Kind k, uint8_t index = 0) { return {k, {}, 0, 0, index}; }
};

struct ModulationAction {
    enum class Kind : uint8_t { Forward, Apply, OpenModPage };
    Kind kind = Kind::Apply;
    ui::ParamEditMessage param;           // Forward
    std::vector<fw::ParamChange> changes; // Apply
};

struct ModulationPanel {
    static constexpr uint8_t kNone = 255;
    static constexpr tk::Instant kToastTime = std::chrono::seconds(4);
    static constexpr tk::Instant kBlinkTime = std::chrono::seconds(3);
    static constexpr float kClickDistance = 4.0f;

    std::optional<uint8_t> hovered_route;
    std::optional<std::string> toast_text;
    tk::Instant toast_deadline{0};
    uint8_t toast_kind = 0;
    bool toast_offers_mod_page = false;
    uint8_t blink_target = 0;
    std::optional<tk::Instant> blink_deadline;
    tk::Point press_point;
    tk::Point cursor;
    tk::Color accent = tk::Color::hex(0xFF8A3D);
    std::shared_ptr<PublishedValues> source_values;
    std::shared_ptr<PublishedValues> dest_values;
    std::optional<std::vector<uint8_t>> offered_sources; // none: all 13, in order
    std::pair<uint8_t, uint8_t> gate_route{0, 3};        // Env 1 -> Amp
    bool offers_mod_page = true;
    uint8_t dragged_source = kNone;
    uint8_t armed_source = kNone;
    uint8_t hovered_source = kNone;
    uint8_t hovered_target = kNone;

    ModulationPanel(std::shared_ptr<PublishedValues> sources, std::shared_ptr<PublishedValues> dests)
        : source_values(std::move(sources)), dest_values(std::move(dests)) {}

    // `now` is the editor's clock (deadlines of the toast and the blink).
    std::optional<ModulationAction> update(const ModulationMessage& m, const RoutingSlots& slots,
                                           tk::Instant now);
    std::optional<ModulationAction> add_route(uint8_t source, uint8_t target, const RoutingSlots& slots,
                                              tk::Instant now);
    void show_toast(std::string text, uint8_t kind, tk::Instant now);
    bool is_target_highlighted(uint8_t target, const RoutingSlots& slots, tk::Instant now) const;
    bool toast_visible(tk::Instant now) const { return toast_text && now < toast_deadline; }
    bool blinking(tk::Instant now) const { return blink_deadline && now < *blink_deadline; }
    // The transient pointer state a page change clears.
    void clear_pointer_state() {
        hovered_route.reset();
        hovered_target = kNone;
        blink_deadline.reset();
    }
};

namespace modulation {
// Source, target and amount of the slot (Enum, Enum, Float); via, flip and bypass untouched.
std::vector<fw::ParamChange> route_changes(const MatrixSlotParams& slot, uint8_t source, uint8_t target,
                                           float amount);
// `source` when no slot holds the pair (bypassed slots count as routed), else 255.
uint8_t pair_unrouted(const presets::RouteSnapshot& snapshot, uint8_t source, uint8_t target);
// The target of every slot holding the pair set to none, in slot order.
std::vector<fw::ParamChange> clear_route_changes(const RoutingSlots& slots,
                                                 const presets::RouteSnapshot& snapshot, uint8_t source,
                                                 uint8_t target);
} // namespace modulation

} // namespace orvel
