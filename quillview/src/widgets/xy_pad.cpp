/*
 * Turns pointer and wheel events into edit messages for the pad's parameters, and paints the point
 * where their values lie. The functions in xy_pad convert between normalised pairs and pixels, and
 * both the event side and draw go through them. update keeps hover and modifiers current, then
 * hands the gesture to press, move and end_drag, which share the drag stored in the tree's state.
 * A drag sends Begin for both parameters, then sets as the pointer moves, then End for both.
 */
#include "quillview/src/widgets/xy_pad.h"

#include <cmath>
#include <numbers>

#include "framework/numeric.h"
#include "quillview/src/draw/paths.h"
#include "quillview/src/draw/quads.h"
#include "quillview/src/draw/text.h"
#include "quillview/src/theme/fx_display_styles.h"
#include "quillview/src/theme/metrics.h"

namespace ui {

namespace xy_pad {

fx_plot::Plot pad(const tk::Rect& b) {
    return fx_plot::plot_of(b, inset);
}

// Screen y grows downwards, so ny is flipped: on a plot at (16, 16) of 200 x 100, the pair (0.25,
// 0.25) lands at (66, 91).
tk::Point position_of(const fx_plot::Plot& p, float nx, float ny) {
    return {p.left + num::clamp(nx, 0.0f, 1.0f) * p.width,
            p.top + (1.0f - num::clamp(ny, 0.0f, 1.0f)) * p.height};
}

// Inverse of position_of. The clamp lets a drag carry on outside the pad, holding the value at the
// nearest edge. The divisions rely on pad() never giving an empty plot.
Pair pair_at(const fx_plot::Plot& p, tk::Point at) {
    return {num::clamp((at.x - p.left) / p.width, 0.0f, 1.0f),
            num::clamp(1.0f - (at.y - p.top) / p.height, 0.0f, 1.0f)};
}

// On a plot 200 wide, 50 pixels to the right add 50 / 200 * 0.1 = 0.025. Travel past an edge is
// dropped by the clamp, so turning back moves the value at once.
Pair fine_step(const fx_plot::Plot& p, Pair c, tk::Point from, tk::Point to) {
    const float dx = (to.x - from.x) / p.width * fine_factor, dy = (to.y - from.y) / p.height * fine_factor;
    return {num::clamp(c.x + dx, 0.0f, 1.0f), num::clamp(c.y - dy, 0.0f, 1.0f)};
}

float wheel_lines(const tk::Event& e) {
    return e.scroll_unit == tk::Event::ScrollUnit::Pixels ? e.scroll.y / pixels_per_line : e.scroll.y;
}

// Prefers the upper right of the point. With bounds from 0 to 200, a point at x 150 and w 60, the
// right side would reach 228, past 196, so the box flips to x = 72.
tk::Point readout_origin(const tk::Rect& b, tk::Point p, float w) {
    float x = p.x + 18.0f;
    if (b.right() - 4.0f < p.x + 18.0f + w) x = p.x - 18.0f - w;
    // Comes after the flip, so in a narrow pad the left margin wins.
    x = num::fmax(x, b.x + 4.0f);
    float y = p.y - 54.0f;
    if (y < b.y + 4.0f) y = p.y + 16.0f;
    return {x, y};
}

} // namespace xy_pad

namespace {

using Kind = ParamEditKind;
namespace fx = theme::fx_display_colors;

// Only Begin and End pass through here, so the message's value stays 0; sets go through
// widget::set_float.
void push(tk::EventContext& ctx, Kind kind, fw::FloatParam* param) {
    if (param) ctx.push(ParamEditMessage{kind, 0.0f, fw::ParamRef(*param)});
}

} // namespace

void FxXyPad::end_drag(FxXyPadState& s, tk::EventContext& ctx) {
    if (!s.drag) return;
    push(ctx, Kind::End, s.drag->x);
    push(ctx, Kind::End, s.drag->y);
    s.drag.reset();
}

void FxXyPad::press(FxXyPadState& s, const fx_plot::Plot& p, tk::Point cursor, tk::EventContext& ctx) {
    // A press while a drag is still open (its release went elsewhere) closes that gesture first.
    end_drag(s, ctx);
    // The previous click goes in and the new one is kept, since a double click is told from the
    // pair.
    s.last_click = tk::Click::next(cursor, tk::MouseButton::Left, ctx.now, s.last_click);
    // A double click opens no drag, so the release after it finds nothing to end.
    if (s.last_click->kind == tk::Click::Kind::Double) {
        widget::reset_float(ctx.messages, *x_param_);
        widget::reset_float(ctx.messages, *y_param_);
    } else {
        // Both Begins go out before any set, so the two parameters' changes lie inside their
        // gestures.
        push(ctx, Kind::Begin, x_param_);
        push(ctx, Kind::Begin, y_param_);
        xy_pad::Pair pair{x_param_->normalized(), y_param_->normalized()};
        // Shift: the point stays where it is until the pointer moves; else it jumps to the pointer.
        if (!s.modifiers.shift) {
            pair = xy_pad::pair_at(p, cursor);
            widget::set_float(ctx.messages, *x_param_, pair.x);
            widget::set_float(ctx.messages, *y_param_, pair.y);
        }
        // The press position is stored so that the first fine step is measured from it.
        s.drag = FxXyPadState::Drag{x_param_, y_param_, cursor, pair.x, pair.y};
    }
    ctx.capture();
    ctx.request_redraw();
}

// Needs an open drag; update checks for it before calling.
void FxXyPad::move(FxXyPadState& s, const fx_plot::Plot& p, tk::Point cursor, tk::EventContext& ctx) {
    FxXyPadState::Drag& d = *s.drag;
    ctx.capture();
    // A pointer hidden by an overlay (a tooltip under the drag) is no movement.
    if (!pointer_known(cursor)) return;
    // Shift is read on every move and may change mid-drag. Pressing it goes on from the pair
    // reached so far; letting go makes the point jump to the pointer at the next move.
    const xy_pad::Pair pair = s.modifiers.shift
                                  ? xy_pad::fine_step(p, {d.current_x, d.current_y}, d.last_position, cursor)
                                  : xy_pad::pair_at(p, cursor);
    // Fine steps add up in the drag's own pair, not in a value read back from the parameter.
    d.current_x = pair.x;
    d.current_y = pair.y;
    d.last_position = cursor;
    widget::set_float(ctx.messages, *d.x, pair.x);
    widget::set_float(ctx.messages, *d.y, pair.y);
    ctx.request_redraw();
}

void FxXyPad::update(tk::Tree& tree, const tk::Event& e, const tk::Node& layout, tk::Point cursor,
                     tk::EventContext& ctx, const tk::Rect&) {
    auto& s = tree.state_as<FxXyPadState>();
    const tk::Rect& b = layout.bounds;
    const fx_plot::Plot p = xy_pad::pad(b);
    const bool over = pointer_known(cursor) && b.contains(cursor);
    if (over != s.hovered) {
        s.hovered = over;
        ctx.request_redraw();
    }
    // Must run before the switch, so that press and move see the modifiers as of this event.
    track_modifiers(e, s.modifiers);
    using T = tk::Event::Type;
    switch (e.type) {
    case T::CursorMoved:
        if (s.drag) move(s, p, cursor, ctx);
        break;
    case T::ButtonPressed:
        // A press another widget has captured starts nothing here, whereas moves of an open drag
        // are followed wherever the pointer goes.
        if (e.button == tk::MouseButton::Left && over && !ctx.is_captured()) press(s, p, cursor, ctx);
        break;
    case T::ButtonReleased:
        // Not gated on the pointer: one over an overlay or gone must still end the drag.
        if (e.button != tk::MouseButton::Left || !s.drag) break;
        end_drag(s, ctx);
        ctx.capture();
        ctx.request_redraw();
        break;
    case T::WheelScrolled:
        if (over && !s.drag && wheel_param_ && !ctx.is_captured()) {
            const float n = num::clamp(
                xy_pad::wheel_lines(e) * xy_pad::wheel_step + wheel_param_->normalized(), 0.0f, 1.0f);
            // Each scroll event is a whole gesture of its own. Scrolling 60 pixels is 1.5 lines,
            // or 0.045 of the range.
            push(ctx, Kind::Begin, wheel_param_);
            widget::set_float(ctx.messages, *wheel_param_, n);
            push(ctx, Kind::End, wheel_param_);
            ctx.capture();
        }
        break;
    default:
        break;
    }
}

tk::Cursor FxXyPad::mouse_interaction(const tk::Tree& tree, const tk::Node& layout, tk::Point cursor,
                                      const tk::Rect&) const {
    const auto& s = tree.state_as<FxXyPadState>();
    // Checked before the bounds, so the grabbing cursor stays while a drag runs outside the pad.
    if (s.drag) return tk::Cursor::Grabbing;
    return layout.bounds.contains(cursor) ? tk::Cursor::Crosshair : tk::Cursor::Idle;
}

void FxXyPad::draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle&, const tk::Node& layout,
                   tk::Point, const tk::Rect& viewport) const {
    const auto& s = tree.state_as<FxXyPadState>();
    const tk::Rect& b = layout.bounds;
    const fx_plot::Plot p = xy_pad::pad(b);

    // Status: the shown pair (modulation included) and the parameters' own.
    const bool dragging = s.drag.has_value();
    const float ux = x_param_->normalized(), uy = y_param_->normalized();
    const float xd = num::clamp(x_modulated_.value_or(ux), 0.0f, 1.0f);
    const float yd = num::clamp(y_modulated_.value_or(uy), 0.0f, 1.0f);
    const tk::Point pt = xy_pad::position_of(p, xd, yd);

    // What is drawn in here may depend on the bounds only, as the cache keeps it between frames;
    // everything that follows the values or hover is painted below.
    canvas.draw_geometry(s.panel.draw(b.expanded(1.0f), [&](tk::Frame& f) {
        draw::panel_background(f, b);
        for (const float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
            const tk::Color c = t == 0.5f ? fx::grid_strong : fx::grid;
            draw::vline(f, c, p.left + t * p.width, p.top, p.height);
            draw::hline(f, c, p.left, p.top + t * p.height, p.width);
        }
    }));

    // The halos reach up to 39 pixels from the point, more than the inset of 16, so they are cut
    // at the plot's edge.
    canvas.push_clip({p.left, p.top, p.width, p.height});
    draw::fill_circle(canvas, color_.with_alpha(0.05f), pt, dragging ? 39.0f : 30.0f);
    draw::fill_circle(canvas, color_.with_alpha(0.08f), pt, dragging ? 26.0f : 20.0f);
    canvas.pop_clip();

    const tk::Color cross = color_.with_alpha(0.45f);
    // The lines run from the point to the left and bottom edges only, and the half pixel centres
    // them on it.
    draw::fill_quad(canvas, {p.left, pt.y - 0.5f, pt.x - p.left, 1.0f}, cross);
    draw::fill_quad(canvas, {pt.x - 0.5f, pt.y, 1.0f, p.bottom() - pt.y}, cross);

    // Below this difference, 0.4 pixels on a plot 200 wide, the parameters' own point would
    // coincide with the shown one.
    if (std::fabs(xd - ux) > 0.002f || std::fabs(yd - uy) > 0.002f) {
        const tk::Point own = xy_pad::position_of(p, ux, uy);
        draw::stroke_line(canvas, fx::modulation.with_alpha(0.7f), own, pt, 1.5f);
        draw::stroke_arc(canvas, fx::neutral, own, 5.0f, 0.0f, 2.0f * std::numbers::pi_v<float>, 1.5f);
    }
    if (dragging || s.hovered)
        draw::stroke_arc(canvas, color_.with_alpha(dragging ? 0.85f : 0.5f), pt, 13.5f, 0.0f,
                         2.0f * std::numbers::pi_v<float>, 1.5f);
    draw::fill_circle(canvas, color_, pt, dragging ? 7.5f : 6.0f);

    // Labels the ends of both ranges by formatting the normalised values 0 and 1.
    const auto axis = [&](const fw::FloatParam& param, float n, tk::AlignX a, tk::Point at) {
        draw::text(canvas, param.normalized_to_text(n), theme::mono(), a, 9.0f, at, viewport, fx::label);
    };
    axis(*x_param_, 0.0f, tk::AlignX::Left, {p.left, b.bottom() - 8.0f});
    axis(*x_param_, 1.0f, tk::AlignX::Right, {p.right(), b.bottom() - 8.0f});
    axis(*y_param_, 1.0f, tk::AlignX::Left, {b.x + 4.0f, p.top + 6.0f});
    axis(*y_param_, 0.0f, tk::AlignX::Left, {b.x + 4.0f, p.bottom() - 6.0f});

    // Only the readout follows, shown while hovering or dragging.
    if (!(dragging || s.hovered)) return;
    // The text gives the shown values, so it moves with the modulation.
    const std::string l1 = x_label_ + "  " + x_param_->normalized_to_text(xd);
    const std::string l2 = y_label_ + "  " + y_param_->normalized_to_text(yd);
    const float w =
        num::fmax(draw::mono_text_width(l1, 11.0f).width, draw::mono_text_width(l2, 11.0f).width) + 16.0f;
    const tk::Point o = xy_pad::readout_origin(b, pt, w);
    // readout_origin counts on this height of 42: its offset of 54 leaves 12 pixels above the
    // point.
    draw::fill_rect(canvas, {o.x, o.y, w, 42.0f}, fx::readout_fill.with_alpha(0.96f), theme::radius::large);
    const tk::Font medium = theme::mono(tk::Weight::Medium);
    draw::text(canvas, l1, medium, tk::AlignX::Left, 11.0f, {o.x + 8.0f, o.y + 13.0f}, viewport,
               fx::readout_text);
    draw::text(canvas, l2, medium, tk::AlignX::Left, 11.0f, {o.x + 8.0f, o.y + 29.0f}, viewport,
               fx::readout_text);
}

} // namespace ui
