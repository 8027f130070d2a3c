/*
 * Maps a horizontal track to a float parameter's normalised value and back, and runs the drag that
 * edits it. The slider namespace holds the plain arithmetic; ParamSlider feeds it from events and
 * keeps the drag, the modifiers and the last click in SliderState. A drag opens with Begin in
 * press, sends values from move and closes with End in end_drag, and a new one must not start
 * before the old one has ended. Holding shift switches the drag from absolute positions to small
 * relative steps.
 */
#include "quillview/src/widgets/slider.h"

#include <cmath>

#include "framework/numeric.h"
#include "quillview/src/draw/quads.h"
#include "quillview/src/draw/text.h"
#include "quillview/src/theme/control_styles.h"
#include "quillview/src/theme/metrics.h"
#include "quillview/src/widgets/leaf_widget.h"

namespace ui {

namespace slider {

// The minimum of 1 keeps the divisions by this length valid when the widget is narrower than its
// insets.
float track_length(float width) {
    return num::fmax(width - 2.0f * inset, 1.0f);
}

float center_y(const tk::Rect& b) {
    return b.y + b.height - inset;
}

float position_of(const tk::Rect& b, float u) {
    return b.x + inset + u * track_length(b.width);
}

// Inverse of position_of within the track; positions beyond either end give 0 or 1.
float value_at(const tk::Rect& b, float px) {
    return num::clamp((px - (b.x + inset)) / track_length(b.width), 0.0f, 1.0f);
}

float fine_step(float value, float dx, float length) {
    return num::clamp(value + dx * fine_factor / length, 0.0f, 1.0f);
}

// Returns the track, the fill and the thumb in that order. The fill runs from the start point to
// the value on whichever side it lies. With a bipolar track from 0 to 100 and a value of 0.25, the
// start is 50 and the thumb 25, so the fill covers 23 to 52, including its overhang of 2 at both
// ends.
Geometry geometry(const tk::Rect& b, float v, bool bipolar) {
    const float L = track_length(b.width), yc = center_y(b);
    const float s = b.x + inset + (bipolar ? L * 0.5f : 0.0f), p = position_of(b, v);
    return {{b.x + 3.0f, yc - 3.0f, L + 6.0f, 6.0f},
            {num::fmin(s, p) - 2.0f, yc - 2.0f, std::fabs(p - s) + 4.0f, 4.0f},
            {p - 6.0f, yc - 6.0f, 12.0f, 12.0f}};
}

} // namespace slider

namespace {

using Kind = ParamEditKind;

void push(tk::EventContext& ctx, Kind kind, fw::FloatParam& param) {
    ctx.push(ParamEditMessage{kind, 0.0f, fw::ParamRef(param)});
}

} // namespace

// A fixed height replaces the natural one, which depends on whether there is a label; both are
// capped by the space available.
tk::Node ParamSlider::layout(tk::Tree&, const tk::Limits& limits) {
    const float w = limits.resolve(width_, tk::Length::shrink(), {}).width;
    const float natural = label_ ? slider::label_height : slider::bare_height;
    const float h = height_.kind == tk::Length::Kind::Fixed ? height_.value : natural;
    return tk::Node(tk::Size{w, num::fmin(h, limits.max.height)});
}

// Sends End to the parameter stored in the drag, which is the one that received Begin, and not to
// param_. Without an open drag it does nothing, so callers need not check first.
void ParamSlider::end_drag(SliderState& s, tk::EventContext& ctx) {
    if (s.drag) push(ctx, Kind::End, *s.drag->param);
    s.drag.reset();
}

void ParamSlider::press(SliderState& s, const tk::Rect& b, tk::Point cursor, float t, tk::EventContext& ctx) {
    if (!b.contains(cursor)) return;
    // A press while a drag is still open (its release went elsewhere) closes that gesture first.
    end_drag(s, ctx);
    s.last_click = tk::Click::next(cursor, tk::MouseButton::Left, ctx.now, s.last_click);
    // A reset opens no drag, so moving the pointer afterwards leaves the value alone until the
    // next press.
    if (s.modifiers.ctrl || s.last_click->kind == tk::Click::Kind::Double) {
        widget::reset_float(ctx.messages, *param_);
    } else {
        push(ctx, Kind::Begin, *param_);
        s.drag = SliderState::Drag{param_, 0.0f, std::nullopt};
        // Shift: the value stays where it is until the pointer moves; else it jumps to the pointer.
        if (s.modifiers.shift)
            s.drag->fine = SliderState::Fine{cursor, param_->normalized()};
        else
            widget::set_float(ctx.messages, *param_, t);
    }
    ctx.request_redraw();
    ctx.capture();
}

// Hover is updated on every move, but the value changes only during a drag. Capturing comes before
// the pointer check, so the drag keeps the event even when the position is unknown.
void ParamSlider::move(SliderState& s, const tk::Rect& b, tk::Point cursor, float t, tk::EventContext& ctx) {
    const bool over = b.contains(cursor);
    if (over != s.hovered) ctx.request_redraw();
    s.hovered = over;
    if (!s.drag) return;
    ctx.capture();
    // A pointer hidden by an overlay (a tooltip under the drag) is no movement.
    if (!pointer_known(cursor)) return;
    SliderState::Drag& d = *s.drag;
    float v;
    if (s.modifiers.shift) {
        // On the first move with shift, the current position becomes the reference, so that move
        // has a dx of 0 and the value does not jump.
        if (!d.fine) d.fine = SliderState::Fine{cursor, d.param->normalized()};
        const float dx = cursor.x - d.fine->last.x;
        d.fine->last = cursor;
        d.fine->value = slider::fine_step(d.fine->value, dx, slider::track_length(b.width));
        v = d.fine->value;
    } else {
        // Leaving fine mode stores the distance between value and pointer. With a fine value of
        // 0.5 and the pointer at 0.7 the offset is -0.2, so the value stays at 0.5, and moving on
        // to 0.75 gives 0.55.
        if (d.fine) d.offset = d.fine->value - t;
        d.fine.reset();
        v = num::clamp(t + d.offset, 0.0f, 1.0f);
    }
    widget::set_float(ctx.messages, *d.param, v);
    ctx.request_redraw();
}

void ParamSlider::update(tk::Tree& tree, const tk::Event& e, const tk::Node& layout, tk::Point cursor,
                         tk::EventContext& ctx, const tk::Rect&) {
    auto& s = tree.state_as<SliderState>();
    const tk::Rect& b = layout.bounds;
    const float t = slider::value_at(b, known_or_origin(cursor).x);
    using T = tk::Event::Type;
    // Runs before the disabled check, so the modifier state is still current when the slider is
    // enabled again.
    track_modifiers(e, s.modifiers);
    if (disabled_) {
        // A slider disabled in the middle of a drag still has to send End, or the gesture would
        // stay open.
        end_drag(s, ctx);
        if (s.hovered) ctx.request_redraw();
        s.hovered = false;
        return;
    }
    switch (e.type) {
    case T::ModifiersChanged:
        // Back from fine to absolute mode with an offset that keeps the value where it is.
        if (!s.modifiers.shift && s.drag && s.drag->fine) {
            s.drag->offset = s.drag->fine->value - t;
            s.drag->fine.reset();
        }
        break;
    case T::CursorMoved:
    case T::FingerMoved:
        move(s, b, cursor, t, ctx);
        break;
    case T::ButtonPressed:
        if (e.button == tk::MouseButton::Left && !ctx.is_captured()) press(s, b, cursor, t, ctx);
        break;
    case T::FingerPressed:
        if (!ctx.is_captured()) press(s, b, cursor, t, ctx);
        break;
    case T::ButtonReleased:
    case T::FingerLifted:
    case T::FingerLost:
        // A release without a drag belongs to something else and is neither captured nor
        // repainted.
        if (!s.drag || (e.type == T::ButtonReleased && e.button != tk::MouseButton::Left)) break;
        end_drag(s, ctx);
        s.hovered = b.contains(cursor);
        ctx.request_redraw();
        ctx.capture();
        break;
    default:
        break;
    }
}

tk::Cursor ParamSlider::mouse_interaction(const tk::Tree& tree, const tk::Node& layout, tk::Point cursor,
                                          const tk::Rect&) const {
    const auto& s = tree.state_as<SliderState>();
    if (disabled_) return layout.bounds.contains(cursor) ? tk::Cursor::Arrow : tk::Cursor::Idle;
    // During a drag the pointer cursor stays even when the pointer leaves the bounds.
    return s.drag || layout.bounds.contains(cursor) ? tk::Cursor::Pointer : tk::Cursor::Idle;
}

void ParamSlider::draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle&, const tk::Node& layout,
                       tk::Point cursor, const tk::Rect& viewport) const {
    const auto& s = tree.state_as<SliderState>();
    const tk::Rect& b = layout.bounds;

    // Status, then the theme's style for it, then the drawing helpers.
    const theme::SliderStatus status{disabled_, b.contains(cursor), s.drag.has_value() && !disabled_};
    // The thumb and the fill follow the modulated value, clamped to the track.
    const float v = num::clamp(param_->modulated_normalized(), 0.0f, 1.0f);
    const theme::SliderStyle st = theme::slider_style(color_, status);
    const slider::Geometry g = slider::geometry(b, v, bipolar_);

    if (label_) {
        const float mid = b.y + 7.5f;
        draw::text(canvas, *label_, label_font_, tk::AlignX::Left, text_size_, {b.x, mid}, viewport,
                   st.label);
        draw::text(canvas, param_->text(), theme::mono(), tk::AlignX::Right, text_size_, {b.right(), mid},
                   viewport, st.value_text);
    }
    // The stored track drawing contains the opacity of its state, so it is dropped when disabled
    // changes; otherwise the old opacity would remain visible.
    if (s.track_disabled != disabled_) {
        s.track.clear();
        s.track_disabled = disabled_;
    }
    canvas.draw_geometry(s.track.draw(g.track.expanded(2.0f),
                                      [&](tk::Frame& f) { draw::track_well(f, g.track, 3.0f, st.opacity); }));
    draw::fill_rect(canvas, g.fill, st.fill, 2.0f);
    draw::gradient_rect(canvas, g.thumb, st.thumb_top, st.thumb_bottom, 6.0f, st.opacity);
    // The halo is a border without a fill, painted last so that it lies over the edge of the
    // thumb. A radius of 6 on a square of 12 makes it a circle.
    if (st.halo) {
        tk::Quad halo;
        halo.bounds = g.thumb;
        halo.border = {*st.halo, 1.0f, tk::Radius(6.0f)};
        canvas.fill_quad(halo);
    }
}

} // namespace ui
