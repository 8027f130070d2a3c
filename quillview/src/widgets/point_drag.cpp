/*
 * Turns pointer events over a list of handles into PointEvents, and those into gesture messages.
 * point_hit() finds the handle and updates PointDragState; its result goes to apply_point_event(),
 * which opens, closes or resets the handle's parameters. The two keep the open drag separately, as
 * an index and as HandleParams, so presses and releases from the first must reach the second.
 */
#include "quillview/src/widgets/point_drag.h"

#include "quillview/src/widgets/leaf_widget.h"
#include "quillview/src/widgets/param_edit.h"

namespace ui {

std::optional<uint8_t> nearest_point(std::span<const tk::Point> points, tk::Point p) {
    std::optional<uint8_t> best;
    float best_d = 0.0f;
    // The index must fit uint8_t, so handles past the first 256 are not searched.
    for (size_t i = 0; i < points.size() && i < 256; ++i) {
        const float d = points[i].distance(p);
        // Strictly nearer only, so the lower index keeps a tie; NaN positions never qualify.
        if (d <= point_reach && (!best || d < best_d)) {
            best = uint8_t(i);
            best_d = d;
        }
    }
    return best;
}

std::optional<PointEvent> point_hit(PointDragState& s, const tk::Event& e, tk::Point cursor,
                                    const tk::Rect& bounds, std::span<const tk::Point> points,
                                    tk::Instant now, float handle_radius) {
    using T = tk::Event::Type;
    using K = PointEvent::Kind;
    // The release is not gated on the pointer: one over an overlay or gone must still end the drag.
    if (e.type == T::ButtonReleased) {
        if (e.button != tk::MouseButton::Left || !s.dragging) return std::nullopt;
        const uint8_t i = *s.dragging;
        s.dragging.reset();
        return PointEvent{K::Released, i, {}, std::nullopt};
    }
    if (!pointer_known(cursor)) return std::nullopt;
    switch (e.type) {
    case T::CursorMoved: {
        // An open drag skips the search and the bounds test, so it can leave the widget and does
        // not jump to a handle it passes.
        if (s.dragging) return PointEvent{K::Dragged, *s.dragging, cursor, std::nullopt};
        std::optional<uint8_t> h = nearest_point(points, cursor);
        if (h && !bounds.contains(cursor)) h.reset();
        if (h == s.hovered) return std::nullopt;
        s.hovered = h;
        // Index 0 also stands for hover lost; s.hovered tells the two apart.
        return PointEvent{K::HoverChanged, h.value_or(0), {}, std::nullopt};
    }
    case T::ButtonPressed: {
        if (e.button != tk::MouseButton::Left) return std::nullopt;
        if (!bounds.expanded(handle_radius).contains(cursor)) return std::nullopt;
        const std::optional<uint8_t> h = nearest_point(points, cursor);
        if (!h) return std::nullopt;
        // Copied before the reset, so the caller learns which drag this press cut short.
        const std::optional<uint8_t> closed = s.dragging;
        s.dragging.reset();
        s.last_click = tk::Click::next(cursor, tk::MouseButton::Left, now, s.last_click);
        if (s.last_click->kind == tk::Click::Kind::Double)
            return PointEvent{K::DoubleClicked, *h, {}, closed};
        s.dragging = h;
        return PointEvent{K::Pressed, *h, {}, closed};
    }
    default:
        return std::nullopt;
    }
}

namespace {

void push(tk::EventContext& ctx, ParamEditKind kind, fw::FloatParam* param) {
    if (param) ctx.push(ParamEditMessage{kind, 0.0f, fw::ParamRef(*param)});
}

void end(std::optional<HandleParams>& drag, tk::EventContext& ctx) {
    if (!drag) return;
    push(ctx, ParamEditKind::End, drag->first);
    push(ctx, ParamEditKind::End, drag->second);
    drag.reset();
}

} // namespace

bool apply_point_event(const PointEvent& e, HandleParams pressed, std::optional<HandleParams>& drag,
                       tk::EventContext& ctx) {
    using K = PointEvent::Kind;
    // Must come before the switch: the double click case does not call end() itself, and its
    // resets would send a Begin inside the open gesture.
    if (e.closed) end(drag, ctx);
    switch (e.kind) {
    case K::Pressed:
        // Covers a drag still held here without e.closed; after the call above it does nothing.
        end(drag, ctx);
        drag = pressed;
        push(ctx, ParamEditKind::Begin, pressed.first);
        push(ctx, ParamEditKind::Begin, pressed.second);
        break;
    case K::DoubleClicked:
        if (pressed.first) widget::reset_float(ctx.messages, *pressed.first);
        if (pressed.second) widget::reset_float(ctx.messages, *pressed.second);
        break;
    case K::Released:
        end(drag, ctx);
        break;
    case K::Dragged:
        // Moves send nothing here but still count as consumed.
        break;
    case K::HoverChanged:
        ctx.request_redraw();
        return false;
    }
    return true;
}

} // namespace ui
