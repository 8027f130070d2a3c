/*
 * Turns pointer, touch and wheel events on a rotary dial into edit messages for the bound
 * parameter or for a modulation amount dragged on the ring. The free functions hold the arithmetic
 * on normalised values, while update hands each event to press, move, release or wheel, which
 * share the KnobState kept in the widget tree. A press opens one gesture (value drag, ring drag or
 * pending route), moves advance it and the release closes it. A wheel edit instead opens and
 * closes its gesture within a single event.
 */
#include "quillview/src/widgets/knob.h"

#include <cmath>
#include <numbers>

#include "framework/numeric.h"
#include "quillview/src/widgets/leaf_widget.h"

namespace ui {

namespace knob {

// The sweep is 1.5 pi, so u = 0.5 gives 1.25 pi + 0.75 pi = 2 pi, straight up.
float angle(float u) {
    return 1.25f * std::numbers::pi_v<float> + 1.5f * std::numbers::pi_v<float> * u;
}

// 30 pixels up (dy = -30) add 0.1, or 0.02 when fine. Travel past an end is dropped by the clamp,
// so a reversed drag takes effect at once.
float drag(float value, float dy, bool fine) {
    return num::clamp(value + dy / -drag_pixels * (fine ? fine_factor : 1.0f), 0.0f, 1.0f);
}

// By lines, a discrete parameter moves one whole step per line: an integer range of 4 steps gives
// 0.25. A range with a single value would divide by zero and takes the plain 0.02 instead. Fine
// mode leaves integers and enums alone.
float wheel_step(const fw::ParamRef& param, float d, bool pixels, bool fine) {
    if (pixels) {
        const float step = d / drag_pixels;
        return param.kind == fw::ParamKind::Float && fine ? step * fine_factor : step;
    }
    switch (param.kind) {
    case fw::ParamKind::Int: {
        const uint32_t span = param.as_int()->range().step_count();
        return span > 0 ? d / float(span) : d * 0.02f;
    }
    case fw::ParamKind::Enum: {
        const int32_t choices = param.as_enum()->count();
        return choices > 1 ? d / float(choices - 1) : d * 0.02f;
    }
    default:
        return fine ? d * 0.02f * fine_factor : d * 0.02f;
    }
}

float accumulate(float accumulator, float step, float current) {
    // Past an end the wheel has nothing left to move: keep only what brings the value back.
    const float u = num::clamp(current, 0.0f, 1.0f);
    // With current 0.9 and an empty accumulator, a step of 0.25 is kept as 0.1 only, so the first
    // step back down counts in full.
    return num::clamp(accumulator + num::finite_or(step, 0.0f), -u, 1.0f - u);
}

// For a radius of 18 the ring runs at 12, and distances from 10.5 to 13.5 hit it.
bool on_ring(tk::Point c, float radius, tk::Point p) {
    return std::fabs(c.distance(p) - (radius - ring_inset)) <= ring_tolerance;
}

// Integers and enums are compared after conversion to a whole choice, so a position that still
// lands on the current one reports no difference. Floats are compared with the unmodulated value,
// which keeps running modulation from looking like an edit.
bool differs(const fw::ParamRef& param, float v) {
    switch (param.kind) {
    case fw::ParamKind::Float: {
        const fw::FloatParam& p = *param.as_float();
        return p.preview_plain(v) != p.unmodulated_value();
    }
    case fw::ParamKind::Int:
        return param.as_int()->range().unnormalize(v) != param.as_int()->value();
    case fw::ParamKind::Enum: {
        const fw::EnumParam& p = *param.as_enum();
        return widget::sync_index(p.range().unnormalize(v)) != widget::sync_index(p.value());
    }
    default:
        return false;
    }
}

void set(widget::Messages& out, const fw::ParamRef& param, float v) {
    switch (param.kind) {
    case fw::ParamKind::Float:
        widget::set_float(out, *param.as_float(), v);
        break;
    case fw::ParamKind::Int:
        widget::set_int(out, *param.as_int(), v);
        break;
    case fw::ParamKind::Enum:
        widget::set_enum_from_float(out, *param.as_enum(), v);
        break;
    default:
        break;
    }
}

void reset(widget::Messages& out, const fw::ParamRef& param) {
    switch (param.kind) {
    case fw::ParamKind::Float:
        widget::reset_float(out, *param.as_float());
        break;
    case fw::ParamKind::Int:
        widget::reset_int(out, *param.as_int());
        break;
    case fw::ParamKind::Enum:
        widget::reset_enum(out, *param.as_enum());
        break;
    default:
        break;
    }
}

} // namespace knob

namespace {

using Kind = ParamEditKind;

void push(tk::EventContext& ctx, Kind kind, fw::ParamRef param, float value = 0.0f) {
    ctx.push(ParamEditMessage{kind, value, param});
}

// Each change goes out as a complete gesture of its own and needs no Begin or End around it.
void push_changes(tk::EventContext& ctx, const std::vector<fw::ParamChange>& changes) {
    for (const fw::ParamChange& c : changes)
        push(ctx, Kind::BeginSetEnd, c.param, c.normalized);
}

// The toolkit reports a pointer it does not know far outside every widget.
bool known(tk::Point p) {
    return p.x > -1e8f && p.y > -1e8f;
}
tk::Point or_origin(tk::Point p) {
    return known(p) ? p : tk::Point{};
}

} // namespace

// Caption and value share one text line, so having both adds no more height than one. The default
// diameter of 36 gives 48 x 54 with the line.
tk::Size Knob::size() const {
    const bool line = caption_.has_value() || show_value_;
    return line ? tk::Size{diameter_ + 12.0f, diameter_ + 18.0f} : tk::Size{diameter_, diameter_};
}

// Vertically the centre is measured from the top edge, not the middle of the bounds, because the
// text line takes the space below the dial.
tk::Point Knob::center(const tk::Rect& b) const {
    return {b.x + b.width * 0.5f, b.y + diameter_ * 0.5f};
}

bool Knob::ring_hit(const tk::Rect& b, tk::Point cursor) const {
    return !disabled_ && ring_param_ && ring_colors_ && known(cursor) &&
           knob::on_ring(center(b), diameter_ * 0.5f, cursor);
}

// A pending route has sent no Begin yet, so it needs no End here and callers discard it
// themselves.
void Knob::end_drags(KnobState& s, tk::EventContext& ctx) {
    if (s.value_drag) push(ctx, Kind::End, s.value_drag->param);
    if (s.ring_drag) push(ctx, Kind::End, s.ring_drag->param);
    s.value_drag.reset();
    s.ring_drag.reset();
}

void Knob::press(KnobState& s, const tk::Rect& b, tk::Point cursor, tk::EventContext& ctx, bool touch) {
    const bool over = b.contains(cursor);
    const bool ring = !touch && ring_hit(b, cursor);
    if (!over && !ring) return;
    // A press while a drag is still open (its release went elsewhere) closes that gesture first.
    end_drags(s, ctx);
    s.pending_route.reset();
    // An armed route takes precedence over the ring, and the ring over the value. Touch skips both
    // and goes to the value.
    if (!touch && route_) {
        s.pending_route = KnobState::PendingRoute{or_origin(cursor), 0.0f};
        ctx.request_redraw();
    } else if (ring) {
        push(ctx, Kind::Begin, fw::ParamRef(*ring_param_));
        s.ring_drag = KnobState::Drag{cursor, ring_param_->normalized(), fw::ParamRef(*ring_param_)};
        ctx.request_redraw();
    } else {
        s.last_click = tk::Click::next(cursor, tk::MouseButton::Left, ctx.now, s.last_click);
        // The reset is a complete gesture, so no drag is opened and the coming release finds
        // nothing to close.
        if (s.modifiers.ctrl || s.last_click->kind == tk::Click::Kind::Double) {
            knob::reset(ctx.messages, param_);
        } else {
            push(ctx, Kind::Begin, param_);
            s.value_drag = KnobState::Drag{cursor, param_->normalized(), param_};
        }
    }
    ctx.capture();
}

void Knob::move(KnobState& s, const tk::Rect& b, tk::Point cursor, tk::EventContext& ctx) {
    const bool over = b.contains(cursor);
    if (over != s.hovered) ctx.request_redraw();
    s.hovered = over;
    const bool ring = ring_hit(b, cursor);
    if (ring != s.ring_hovered) ctx.request_redraw();
    s.ring_hovered = ring;
    // The toolkit hides the pointer from the view while it is over an overlay (a tooltip that
    // popped up under a drag): that is no movement, not a jump to the far corner.
    if (!known(cursor)) {
        if (s.pending_route || s.ring_drag || s.value_drag) ctx.capture();
        return;
    }

    // The view may have dropped its route since the press, hence the second test.
    if (s.pending_route && route_) {
        const tk::Point p = cursor, d = p - s.pending_route->last;
        s.pending_route->last = p;
        // This adds up the path travelled, not the distance from the press: 2 pixels right and 2
        // back make 4, which passes the threshold of 3.
        s.pending_route->distance += std::fabs(d.x) + std::fabs(d.y);
        if (s.pending_route->distance > knob::route_threshold && route_->amount) {
            // The changes that create the route must precede the Begin on its amount. The drag
            // then starts from a plain 0 rather than the amount's present reading; with no changes
            // to send, it continues from the current amount.
            push_changes(ctx, route_->drag_changes);
            fw::FloatParam& amount = *route_->amount;
            const float start =
                route_->drag_changes.empty() ? amount.normalized() : amount.range().normalize(0.0f);
            push(ctx, Kind::Begin, fw::ParamRef(amount));
            // Because last is already the current point, the ring branch below runs in this same
            // call with dy = 0 and sends the start value as the first Set.
            s.ring_drag = KnobState::Drag{s.pending_route->last, start, fw::ParamRef(amount)};
            s.pending_route.reset();
        }
        ctx.capture();
    }
    const bool fine = s.modifiers.shift;
    if (s.ring_drag) {
        const float dy = cursor.y - s.ring_drag->last.y;
        s.ring_drag->last = cursor;
        s.ring_drag->value = knob::drag(s.ring_drag->value, dy, fine);
        push(ctx, Kind::Set, s.ring_drag->param, s.ring_drag->value);
        ctx.capture();
    }
    if (s.value_drag) {
        const float dy = cursor.y - s.value_drag->last.y;
        s.value_drag->last = cursor;
        // The unrounded position stays in the state, so small moves add up on a discrete parameter
        // even while its value stands still.
        s.value_drag->value = knob::drag(s.value_drag->value, dy, fine);
        knob::set(ctx.messages, s.value_drag->param, s.value_drag->value);
        ctx.capture();
    }
}

void Knob::release(KnobState& s, const tk::Rect& b, tk::Point cursor, tk::EventContext& ctx, bool touch) {
    if (s.ring_drag && !touch) {
        push(ctx, Kind::End, s.ring_drag->param);
        s.ring_drag.reset();
        s.ring_hovered = ring_hit(b, cursor);
    } else if (s.pending_route && !touch) {
        // A route still pending at release never passed the threshold, so the press counts as a
        // click.
        s.pending_route.reset();
        if (route_) push_changes(ctx, route_->click_changes);
        s.ring_hovered = ring_hit(b, cursor);
    } else if (s.value_drag) {
        push(ctx, Kind::End, s.value_drag->param);
        s.value_drag.reset();
        s.hovered = b.contains(cursor);
    } else {
        // With no gesture open the event stays uncaptured.
        return;
    }
    ctx.request_redraw();
    ctx.capture();
}

void Knob::wheel(KnobState& s, const tk::Event& e, const tk::Rect& b, tk::Point cursor,
                 tk::EventContext& ctx) {
    if (s.value_drag || !b.contains(cursor) || ctx.is_captured()) return;
    const float current = param_->normalized();
    const float step = knob::wheel_step(param_, e.scroll.y, e.scroll_unit == tk::Event::ScrollUnit::Pixels,
                                        s.modifiers.shift);
    s.wheel_accumulator = knob::accumulate(s.wheel_accumulator, step, current);
    // Half-way between two choices rounds on (halves away from zero); float sums of pixel steps
    // fall a hair short of the exact half, so a whole-number knob's position leans forward.
    const float lean = param_.kind == fw::ParamKind::Float ? 0.0f : std::copysign(1e-6f, s.wheel_accumulator);
    // For an integer of 4 steps at 0.5, scrolling 15 pixels per event adds 0.05 each time: 0.55
    // and 0.6 still round to step 2, and the third event's 0.65 reaches step 3.
    const float v = num::clamp(s.wheel_accumulator + current + lean, 0.0f, 1.0f);
    if (knob::differs(param_, v)) {
        push(ctx, Kind::Begin, param_);
        knob::set(ctx.messages, param_, v);
        push(ctx, Kind::End, param_);
        // The next event reads the new value as its current position, so a kept remainder would be
        // counted twice.
        s.wheel_accumulator = 0.0f;
    }
    ctx.capture();
}

void Knob::update(tk::Tree& tree, const tk::Event& e, const tk::Node& layout, tk::Point cursor,
                  tk::EventContext& ctx, const tk::Rect&) {
    auto& s = tree.state_as<KnobState>();
    const tk::Rect& b = layout.bounds;
    using T = tk::Event::Type;
    // Runs before the disabled check so that Shift and Ctrl are up to date when the knob is
    // enabled again.
    track_modifiers(e, s.modifiers);
    if (disabled_) {
        // Disabling in mid-drag must still send the End for the Begin already pushed.
        end_drags(s, ctx);
        s.pending_route.reset();
        if (s.hovered) ctx.request_redraw();
        s.hovered = false;
        return;
    }
    switch (e.type) {
    case T::ButtonPressed:
        if (e.button == tk::MouseButton::Left && !ctx.is_captured()) press(s, b, cursor, ctx, false);
        break;
    case T::FingerPressed:
        if (!ctx.is_captured()) press(s, b, cursor, ctx, true);
        break;
    case T::CursorMoved:
    // Unlike presses, moves and releases are handled even when captured elsewhere, so an open drag
    // can go on and finish.
    case T::FingerMoved:
        move(s, b, cursor, ctx);
        break;
    case T::ButtonReleased:
        if (e.button == tk::MouseButton::Left) release(s, b, cursor, ctx, false);
        break;
    case T::FingerLifted:
    case T::FingerLost:
        release(s, b, cursor, ctx, true);
        break;
    case T::WheelScrolled:
        wheel(s, e, b, cursor, ctx);
        break;
    default:
        break;
    }
}

tk::Cursor Knob::mouse_interaction(const tk::Tree& tree, const tk::Node& layout, tk::Point cursor,
                                   const tk::Rect&) const {
    const auto& s = tree.state_as<KnobState>();
    const tk::Rect& b = layout.bounds;
    const bool over = b.contains(cursor);
    if (disabled_) return over ? tk::Cursor::Arrow : tk::Cursor::Idle;
    // An open drag keeps its cursor shape even after the pointer has left the bounds.
    if (s.ring_drag || (route_ && over) || ring_hit(b, cursor)) return tk::Cursor::ResizeVertical;
    if (s.value_drag || over) return tk::Cursor::Pointer;
    return tk::Cursor::Idle;
}

} // namespace ui
