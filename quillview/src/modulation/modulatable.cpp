/*
 * Turns the routing slots and the panel state into controls, rebuilt from scratch on each call and
 * keeping no state here. A snapshot of the slots is filtered by target, and the resulting routes
 * decide the ring, the live value, the tooltip and the colours, while the armed or dragged source
 * decides the gesture and the drop outline. Messages travel outwards: a knob's parameter edit is
 * wrapped as a modulation message, the hover area adds enter and exit messages for its target, and
 * effect knobs and the drag chip pass the lot through the caller's map. Nothing here writes a
 * parameter; edits leave as messages or as change lists inside a gesture.
 */
#include "quillview/src/modulation/modulatable.h"

#include <algorithm>

#include "quillview/src/modulation/routing_list.h"
#include "quillview/src/modulation/source_palette.h"
#include "quillview/src/theme/container_styles.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/theme/scale.h"
#include "quillview/src/widgets/param_edit.h"

namespace orvel::modulation {

namespace {
namespace pal = theme::palette;
using K = ModulationMessage::Kind;
// Effect code counts its targets from 0 while slots store the shifted id, so effect target 2 is
// destination 17. Knob and live value must use the same shift, or the knob would show another
// target's routes.
constexpr uint8_t kFirstFxTarget = 15;
constexpr float kTextSize = 11.0f;
constexpr float kLine = 1.3f;
constexpr tk::Color kChipText = tk::Color::hex(0x9AA0A8);
constexpr tk::Color kChipIdle = tk::Color::hex(0x5A6068);

tk::TextWidget small(std::string s, tk::Color c) {
    tk::TextWidget t = tk::text(std::move(s));
    t.size(kTextSize).line_height(kLine).color(c);
    return t;
}
tk::Message msg(K k, uint8_t i) {
    return tk::Message(ModulationMessage::of(k, i));
}

// The unmodulated plain value of the control's parameter, and the normalisation of a plain value.
float base_value(const fw::ParamRef& p) {
    // Float parameters have their own plain value reader; other kinds get theirs by converting the
    // normalised position back.
    if (const fw::FloatParam* f = p.as_float()) return ui::param_plain_value(*f);
    return static_cast<float>(p->normalized_to_plain(p->normalized()));
}
float norm(const fw::ParamRef& p, float plain) {
    return p->plain_to_normalized(plain);
}
// Dereferences the published sums unchecked, so callers test `dest_values` first. A target past
// the end of the published values reads as a sum of 0.
float dest_sum(const ModulationPanel& panel, uint8_t target) {
    const PublishedValues& v = *panel.dest_values;
    return target < v.size() ? v.get(target) : 0.0f;
}

// The hover area around a control: entering makes it the drop target.
tk::Element hover_area(tk::Element e, uint8_t target) {
    tk::MouseArea a = tk::mouse_area(std::move(e));
    // The exit message carries the target too, which lets the panel ignore an exit that arrives
    // after another control has already been entered.
    a.on_enter(msg(K::HoverTarget, target)).on_exit(msg(K::UnhoverTarget, target));
    return a;
}
} // namespace

std::vector<TargetRoute> routes_to_target(const RouteSnapshot& snapshot, std::span<const uint8_t> targets) {
    std::vector<TargetRoute> out;
    for (size_t i = 0; i < snapshot.slots.size(); ++i) {
        const RouteSlot& s = snapshot.slots[i];
        // Destination 0 marks an empty slot and is dropped even if the caller lists 0 among the
        // targets.
        if (s.destination == 0 || std::find(targets.begin(), targets.end(), s.destination) == targets.end())
            continue;
        // The stored slot number is one more than the array index: index 2 becomes slot 3. Code
        // that goes back to the slots has to subtract 1.
        out.push_back({i + 1, s.amount, s.destination, s.source});
    }
    return out;
}

std::vector<RouteSlot> routes_matching(const RouteSnapshot& snapshot, const ModulationPanel& panel) {
    std::vector<RouteSlot> out(snapshot.slots.begin(), snapshot.slots.end());
    if (panel.armed_source == ModulationPanel::kNone) return out;
    // Keeping the other slots as empty ones leaves slot order (and the first match) as it was.
    for (RouteSlot& s : out)
        if (s.source != panel.armed_source) s.destination = 0;
    return out;
}

// Looks for the armed pair first and for a free slot only afterwards, so a control that is already
// routed edits its existing route instead of gaining a second one.
std::optional<ui::RouteGesture> route_gesture(const ModulationPanel& panel, const RoutingSlots& slots,
                                              uint8_t target) {
    const uint8_t a = panel.armed_source;
    if (a == ModulationPanel::kNone || target == 0) return std::nullopt;
    const RouteSnapshot s(slots);
    for (size_t j = 0; j < kRoutingSlots; ++j) {
        if (s.slots[j].source != a || s.slots[j].destination != target) continue;
        ui::RouteGesture g;
        // With the pair in several slots, the drag edits the amount of the first one, while the
        // click's changes clear them all.
        g.amount = slots[j].amt.get();
        // On the gate route the click changes stay empty, so a click cannot unroute it, but its
        // amount can still be dragged.
        if (panel.gate_route != std::pair{a, target})
            g.click_changes = clear_route_changes(slots, s, a, target);
        return g;
    }
    for (size_t j = 0; j < kRoutingSlots; ++j) {
        if (s.slots[j].destination != 0) continue;
        ui::RouteGesture g;
        g.amount = slots[j].amt.get();
        // Both edits claim the same free slot and differ only in the starting amount: a click has
        // to give an audible result at once, so it uses 0.5, while a drag begins at 0 and sets the
        // amount itself.
        g.click_changes = route_changes(slots[j], a, target, 0.5f);
        g.drag_changes = route_changes(slots[j], a, target, 0.0f);
        return g;
    }
    return std::nullopt;
}

std::optional<tk::Color> drop_color(const ModulationPanel& panel, bool has_gesture) {
    if (panel.dragged_source != ModulationPanel::kNone) return source_color(panel.dragged_source);
    // `has_gesture` may be true only while a source is armed, because the armed source is looked
    // up without a check. `route_gesture` keeps this by returning nothing when none is armed.
    if (has_gesture) return source_color(panel.armed_source);
    return std::nullopt;
}

std::optional<Ring> ring_of(const ModulationPanel& panel, const RouteSnapshot& snapshot, uint8_t t,
                            const fw::ParamRef& param, const OffsetMap& map) {
    const auto range = route_range(routes_matching(snapshot, panel), t);
    if (!range) return std::nullopt;
    const float base = base_value(param);
    // The offsets are applied to the plain value and only then normalised, since the map works on
    // plain values. Normalising first would misplace the ends on a parameter with a nonlinear
    // scale.
    Ring ring{norm(param, map(base, range->first)), norm(param, map(base, range->second)), {}};
    const bool armed = panel.armed_source != ModulationPanel::kNone;
    for (const RouteSlot& r : snapshot.slots) {
        // Repeats the filter of `routes_matching`, so the colours describe the same routes as the
        // range. Two slots fed by one source add its colour once.
        if (r.destination != t || (armed && r.source != panel.armed_source)) continue;
        const tk::Color c = source_color(r.source);
        if (std::find(ring.colors.begin(), ring.colors.end(), c) == ring.colors.end())
            ring.colors.push_back(c);
    }
    return ring;
}

tk::Element modulatable_control(const ControlContext& ctx, ui::Knob knob, uint8_t t, const OffsetMap& map) {
    const ModulationPanel& panel = ctx.panel;
    const RouteSnapshot s = route_snapshot(ctx.slots);
    const uint8_t targets[] = {t};
    const std::vector<TargetRoute> routes = routes_to_target(s, targets);
    const bool armed = panel.armed_source != ModulationPanel::kNone;
    // The parameter and its base value are read here because the knob is moved away further down.
    const fw::ParamRef param = knob.param();
    const float base = base_value(param);

    if (std::optional<Ring> ring = ring_of(panel, s, t, param, map))
        knob.ring(std::move(ring->colors), ring->a, ring->b);
    std::optional<ui::RouteGesture> gesture = route_gesture(panel, ctx.slots, t);
    // With a source armed but every slot taken by other routes there is no gesture, and so no
    // outline either.
    const std::optional<tk::Color> drop = drop_color(panel, gesture.has_value());
    if (gesture) knob.route_gesture(std::move(*gesture));
    // The ring drags one amount only, that of the first route in slot order, which is also the
    // source named in the hint. While a source is armed the binding is left out, and the route
    // gesture supplies the amount instead.
    if (!routes.empty() && !armed) knob.ring_param(*ctx.slots[routes.front().slot - 1].amt);
    // The null test must come before `dest_sum`, which dereferences the sums. Without a route the
    // knob gets no live value, even if a sum is published.
    if (panel.dest_values && !routes.empty()) knob.live_value(norm(param, map(base, dest_sum(panel, t))));
    if (drop) knob.drop_color(*drop);
    knob.highlighted(panel.is_target_highlighted(t, ctx.slots, ctx.now));

    // Knob edits are wrapped so that the panel's update can forward them; other messages pass
    // unchanged. The hover area goes around the outside because its messages are modulation
    // messages already.
    tk::Element mapped = tk::map(std::move(knob), [](tk::Message m) {
        if (const auto* e = m.get<ui::ParamEditMessage>()) return tk::Message(ModulationMessage::edit(*e));
        return m;
    });
    std::optional<std::string> hint;
    if (!routes.empty())
        hint = std::string("Drag the ring: ") + source_name(routes.front().source) + " amount";
    return hover_area(
        route_tooltip(panel.dragged_source, panel.armed_source, std::move(mapped), routes, hint), t);
}

tk::Element modulatable_knob(const ControlContext& ctx, ui::Knob knob, uint8_t target, uint8_t kind) {
    return modulatable_control(ctx, std::move(knob), target,
                               [kind](float base, float o) { return apply_offset(kind, base, o); });
}

tk::Element fx_knob(const FxKnobContext& ctx, uint8_t i, ui::Knob knob) {
    const FxParams& fx = ctx.fx;
    tk::Element e =
        modulatable_control(ctx.control, std::move(knob), uint8_t(i + kFirstFxTarget),
                            [&fx, i](float base, float o) { return fx.modulated_value(i, base, o); });
    // The caller's function is copied into the closure, so the element does not depend on the
    // context after this returns. The offset map above may hold a reference to the parameters
    // because it is used only during the call.
    return tk::map(std::move(e), [f = ctx.message](tk::Message m) {
        if (const auto* e = m.get<ModulationMessage>()) return f(*e);
        return m;
    });
}

std::optional<float> live_value(const ModulationPanel& panel, const FxParams& fx, const RoutingSlots& slots,
                                uint8_t i) {
    const fw::FloatParam* p = fx.target_param(i);
    if (!panel.dest_values || !p) return std::nullopt;
    const uint8_t t = uint8_t(i + kFirstFxTarget);
    const RouteSnapshot s(slots);
    // A slot counts as soon as its destination matches, whatever its amount, so a route at amount
    // 0 still yields a live value.
    if (std::none_of(s.slots.begin(), s.slots.end(), [t](const RouteSlot& r) { return r.destination == t; }))
        return std::nullopt;
    return p->plain_to_normalized(fx.modulated_value(i, ui::param_plain_value(*p), dest_sum(panel, t)));
}

const char* chip_label(uint8_t target) {
    switch (target) {
    case 1:
        return "Pitch";
    case 2:
        return "Pan";
    case 3:
        return "Amp";
    case 4:
        return "F2";
    case 5:
        return "F1";
    case 6:
        return "Shift";
    case 14:
        return "F2 Shift";
    default:
        return "";
    }
}

tk::Element target_route_strip(const ControlContext& ctx, std::span<const uint8_t> targets) {
    const ModulationPanel& panel = ctx.panel;
    const RouteSnapshot s = route_snapshot(ctx.slots);
    tk::Flex row = tk::row();
    row.spacing(ui::px6()).align_items(tk::Align::Center);
    for (const uint8_t t : targets) {
        const uint8_t one[] = {t};
        const std::vector<TargetRoute> routes = routes_to_target(s, one);
        const bool lit = panel.is_target_highlighted(t, ctx.slots, ctx.now);
        tk::Flex content = tk::row();
        content.align_items(tk::Align::Center);
        for (const TargetRoute& r : routes)
            content.push(amount_bar(source_color(r.source), std::nullopt, 3.0f));
        content.push(tk::space(ui::px4(), 1.0f));
        // Highlighting wins over the routed and idle colours, so a target without routes still
        // lights up while a source is dragged over it.
        tk::TextWidget label = small(chip_label(t), lit              ? pal::accent
                                                    : routes.empty() ? kChipIdle
                                                                     : kChipText);
        label.font(tk::Font::geist(tk::Weight::Medium));
        content.push(std::move(label));
        tk::Container chip(std::move(content));
        // Unlike a knob, a chip is outlined for any armed source, even with no slot free. A click
        // in that state reaches `add_route`, which answers with the toast.
        chip.padding({0.0f, 6.0f})
            .style(theme::outlined_well(drop_color(panel, panel.armed_source != ModulationPanel::kNone),
                                        pal::accent, lit));
        tk::MouseArea click = tk::mouse_area(
            route_tooltip(panel.dragged_source, panel.armed_source, std::move(chip), routes, std::nullopt));
        click.on_press(msg(K::ClickTarget, t)).interaction(tk::Cursor::Pointer);
        row.push(hover_area(std::move(click), t));
    }
    return row;
}

tk::Element route_tooltip(uint8_t dragged, uint8_t armed, tk::Element element,
                          const std::vector<TargetRoute>& routes, std::optional<std::string> hint) {
    // With no routes the hint is dropped as well, so a hint never appears alone.
    if (dragged != ModulationPanel::kNone || armed != ModulationPanel::kNone || routes.empty())
        return element;
    tk::Flex lines = tk::column();
    lines.spacing(ui::px4());
    for (const TargetRoute& r : routes) {
        tk::Flex code = tk::row(amount_bar(source_color(r.source), std::nullopt, 3.0f),
                                source_code_label(r.source, kChipText));
        code.spacing(ui::px4()).align_items(tk::Align::Center).height(tk::Length::fill());
        tk::Container chip(std::move(code));
        chip.height(16.0f).padding({0.0f, 4.0f, 0.0f, 0.0f}).style(theme::dim_badge());
        // Target 1, the one labelled "Pitch", is the only one whose amount is formatted with the
        // flag set.
        tk::TextWidget amount = small(format_amount(r.amount, r.target == 1), pal::text_primary);
        amount.font(tk::Font::mono());
        tk::Flex line =
            tk::row(std::move(chip),
                    small(std::string(source_name(r.source)) + " \u2192 " + target_label(r.target),
                          pal::text_primary),
                    std::move(amount), small("slot " + std::to_string(r.slot), pal::text_muted));
        line.spacing(ui::px8()).align_items(tk::Align::Center);
        lines.push(std::move(line));
    }
    if (hint) lines.push(small(std::move(*hint), pal::text_muted));
    tk::Container bubble(std::move(lines));
    bubble.padding({6.0f, 8.0f}).style(theme::tag_box());
    tk::Tooltip tip = tk::tooltip(std::move(element), std::move(bubble), tk::Tooltip::Position::Top);
    tip.gap(4.0f);
    return tip;
}

tk::Element drag_ghost(const ModulationPanel& panel, tk::Element content,
                       std::function<tk::Message(ModulationMessage)> f) {
    // The content sits in a stack whether or not a drag is running; a drag only adds a second
    // layer. With the cursor at (100, 50) the chip is placed at (112, 58).
    tk::Stack s = tk::stack(std::move(content));
    if (panel.dragged_source != ModulationPanel::kNone) {
        tk::Element chip = tk::map(source_chip(panel.dragged_source), [f = std::move(f)](tk::Message m) {
            if (const auto* e = m.get<ModulationMessage>()) return f(*e);
            return m;
        });
        s.push(tk::pin(std::move(chip)).position({panel.cursor.x + 12.0f, panel.cursor.y + 8.0f}));
    }
    return s;
}

} // namespace orvel::modulation
