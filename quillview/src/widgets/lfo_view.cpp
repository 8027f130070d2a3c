/*
 * Draws an LFO's waveform and turns presses, drags and wheel turns on it into edit messages for
 * the rate or the tempo-sync division. update() routes pointer events to press(), move(), wheel()
 * or end_drag(), which push messages and write no parameter themselves. The open drag, last click
 * and held modifiers live in LfoViewState in the toolkit's tree. draw() keeps its cached picture
 * there too, filled from the points trace() computes.
 */
#include "quillview/src/widgets/lfo_view.h"

#include <cmath>
#include <numbers>

#include "framework/numeric.h"
#include "quillview/src/draw/paths.h"
#include "quillview/src/draw/quads.h"
#include "quillview/src/theme/control_styles.h"

namespace ui {

namespace lfo_view {

// The 0.05 floor keeps log2 away from zero and negative rates. At 4 Hz, log2 gives 2 and the view
// shows 5 cycles; 32 Hz reaches the limit of 8.
float cycles(float rate) {
    return num::fmin(8.0f, num::fmax(2.0f, std::log2(num::fmax(rate, 0.05f)) + 3.0f));
}

// Zero passes through the multiplication and the shifts unchanged, so cycle 0 sits at -1.
float hold_value(uint32_t k) {
    uint32_t s = k * 0x9E3779B9u; // the golden-ratio constant, wrapping
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return float(2.0 * double(s) / 4294967296.0 - 1.0);
}

// Splits the phase into a whole cycle k, which only sample and hold reads, and a fraction t. The
// triangle at t = 0.6 gives 2 - 2.4 = -0.4.
float shape_value(uint8_t shape, float phase) {
    constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
    const float k = std::floor(phase), t = phase - k;
    switch (shape) {
    case 1:
        return t < 0.25f ? 4.0f * t : t < 0.75f ? 2.0f - 4.0f * t : 4.0f * t - 4.0f;
    case 2:
        return 2.0f * t - 1.0f;
    case 3:
        return 1.0f - 2.0f * t;
    case 4:
        return t < 0.5f ? 1.0f : -1.0f;
    case 5:
        return hold_value(num::saturate_cast<uint32_t>(num::fmax(k, 0.0f)));
    default:
        return std::sin(two_pi * t);
    }
}

// Both inner sizes are at least 1, so a tiny widget still gets a point. A 216 by 64 rect gives 200
// points and hh = 24; depth 0.5 then makes the amplitude 12.
Trace trace(const tk::Rect& b, float rate, float depth, float polarity, uint8_t shape) {
    const float W = num::fmax(b.width - 2.0f * inset, 1.0f);
    const float hh = num::fmax(b.height - 2.0f * inset, 1.0f) * 0.5f;
    Trace tr;
    tr.center_y = b.y + inset + hh;
    tr.amplitude = hh * num::fmin(num::fmax(depth, 0.0f), 1.0f);
    tr.zero_line = {b.x + inset, tr.center_y - 0.5f, W, 1.0f};
    const float c = cycles(rate);
    const uint32_t n = num::saturate_cast<uint32_t>(W);
    tr.points.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        float v = shape_value(shape, float(i) / float(n) * c);
        if (polarity < 0.0f) v = -v;
        tr.points.push_back({b.x + inset + float(i), tr.center_y - v * tr.amplitude});
    }
    return tr;
}

float drag_dx(float dx, bool fine) {
    return dx * (fine ? fine_factor : 1.0f);
}

// Clamping the stored value drops any overshoot, so turning back at an end takes effect at once.
// From 0.5, 30 px right gives 0.4.
float free_drag(float accumulator, float dx) {
    return num::clamp(accumulator - dx / free_drag_pixels, 0.0f, 1.0f);
}

// Overshoot is kept here: an accumulator dragged to 14 must come back below 11.5 before the
// division leaves 12.
float sync_drag(float accumulator, float dx) {
    return accumulator + dx / sync_step_pixels;
}

float wheel_lines(const tk::Event& e) {
    return e.scroll_unit == tk::Event::ScrollUnit::Pixels ? e.scroll.y / pixels_per_line : e.scroll.y;
}

} // namespace lfo_view

namespace {

using Kind = ParamEditKind;

void push(tk::EventContext& ctx, Kind kind, fw::ParamRef param) {
    ctx.push(ParamEditMessage{kind, 0.0f, param});
}

} // namespace

bool LfoShapeView::synced() const {
    return sync_param_ && widget::sync_index(sync_param_->value()) != 0;
}

// Does nothing without a drag, so press() and update() need not check first. End goes to the
// parameter stored at the press, since rate_param_ may be null or another by now.
void LfoShapeView::end_drag(LfoViewState& s, tk::EventContext& ctx) {
    // A synced drag sent each division change as a whole gesture: nothing is open.
    if (s.drag && !s.drag->synced) push(ctx, Kind::End, s.drag->param);
    s.drag.reset();
}

// A drag whose release never arrived is closed first, so its End precedes the new Begin. A double
// click opens no drag, so moves after it change nothing.
void LfoShapeView::press(LfoViewState& s, tk::Point cursor, tk::EventContext& ctx) {
    end_drag(s, ctx);
    s.last_click = tk::Click::next(cursor, tk::MouseButton::Left, ctx.now, s.last_click);
    if (s.last_click->kind == tk::Click::Kind::Double) {
        // The free rate, also while the view shows a synced one.
        widget::reset_float(ctx.messages, *rate_param_);
    } else if (synced()) {
        s.drag = LfoViewState::Drag{true, fw::ParamRef(*sync_param_), float(sync_param_->value()), cursor};
    } else {
        push(ctx, Kind::Begin, fw::ParamRef(*rate_param_));
        s.drag = LfoViewState::Drag{false, fw::ParamRef(*rate_param_), rate_param_->normalized(), cursor};
    }
    ctx.capture();
}

// The caller makes sure a drag is open. Steps are measured from the last known cursor, not from
// the press, so Shift changes only later steps and causes no jump.
void LfoShapeView::move(LfoViewState& s, tk::Point cursor, tk::EventContext& ctx) {
    ctx.capture();
    // A pointer hidden by an overlay (a tooltip under the drag) is no movement.
    if (!pointer_known(cursor)) return;
    LfoViewState::Drag& d = *s.drag;
    const float dx = lfo_view::drag_dx(cursor.x - d.last.x, s.modifiers.shift);
    d.last = cursor;
    if (d.synced) {
        d.accumulator = lfo_view::sync_drag(d.accumulator, dx);
        // Rounding must happen here because set_sync_enum truncates: 5.6 selects 6.
        widget::set_sync_enum(ctx.messages, *d.param.as_enum(), std::round(d.accumulator));
    } else {
        // The accumulator keeps the unsnapped rate, so small steps add up even while set_float
        // sends nothing.
        d.accumulator = lfo_view::free_drag(d.accumulator, dx);
        widget::set_float(ctx.messages, *d.param.as_float(), d.accumulator);
    }
}

void LfoShapeView::wheel(const tk::Event& e, tk::EventContext& ctx) {
    float d = lfo_view::wheel_lines(e);
    if (!std::isfinite(d)) d = 0.0f;
    ctx.capture();
    // From division 5 an upward event gives 4; at 1 it asks for 0, which the setter clamps back to
    // 1 and drops.
    if (synced()) {
        // Up (positive) moves toward longer notes, one division per event.
        if (d != 0.0f)
            widget::set_sync_enum(ctx.messages, *sync_param_,
                                  float(sync_param_->value()) - std::copysign(1.0f, d));
    } else {
        // Every wheel event is one gesture, even one that moves nothing (no vertical amount, or
        // the rate at its end): Begin and End without a Set.
        const fw::ParamRef ref(*rate_param_);
        push(ctx, Kind::Begin, ref);
        widget::set_float(ctx.messages, *rate_param_,
                          num::clamp(rate_param_->normalized() + lfo_view::wheel_step * d, 0.0f, 1.0f));
        push(ctx, Kind::End, ref);
    }
}

void LfoShapeView::update(tk::Tree& tree, const tk::Event& e, const tk::Node& layout, tk::Point cursor,
                          tk::EventContext& ctx, const tk::Rect&) {
    auto& s = tree.state_as<LfoViewState>();
    track_modifiers(e, s.modifiers);
    if (!rate_param_) {
        // The view lost its control: an open drag ends here.
        end_drag(s, ctx);
        return;
    }
    const bool over = layout.bounds.contains(cursor);
    using T = tk::Event::Type;
    switch (e.type) {
    case T::ButtonPressed:
        if (e.button == tk::MouseButton::Left && over && !ctx.is_captured()) press(s, cursor, ctx);
        break;
    case T::CursorMoved:
        // No bounds test: a drag goes on outside the widget.
        if (s.drag) move(s, cursor, ctx);
        break;
    case T::ButtonReleased:
        if (e.button == tk::MouseButton::Left && s.drag) {
            end_drag(s, ctx);
            ctx.capture();
        }
        break;
    case T::WheelScrolled:
        // The wheel is ignored during a drag, as its Begin would fall inside the open gesture.
        if (!s.drag && over && !ctx.is_captured()) wheel(e, ctx);
        break;
    default:
        break;
    }
}

tk::Cursor LfoShapeView::mouse_interaction(const tk::Tree& tree, const tk::Node& layout, tk::Point cursor,
                                           const tk::Rect&) const {
    const auto& s = tree.state_as<LfoViewState>();
    if (s.drag || (rate_param_ && layout.bounds.contains(cursor))) return tk::Cursor::ResizeHorizontal;
    return tk::Cursor::Idle;
}

void LfoShapeView::draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle&,
                        const tk::Node& layout, tk::Point, const tk::Rect&) const {
    const auto& s = tree.state_as<LfoViewState>();
    const tk::Rect& b = layout.bounds;
    namespace cc = theme::control_colors;
    // The picture depends on the waveform's inputs only: it comes from the cache between changes.
    const LfoTraceKey key{lfo_view::cycles(rate_), num::fmin(num::fmax(depth_, 0.0f), 1.0f), polarity_ < 0.0f,
                          shape_ <= 5 ? shape_ : uint8_t(0), color_};
    // The key holds limited values, so 40 Hz and 100 Hz, both 8 cycles, share a picture. trace()
    // applies the same limits to the raw inputs.
    if (s.picture_key != key) {
        s.picture.clear();
        s.picture_key = key;
    }
    // One pixel more below: the panel's lip.
    const tk::Rect frame{b.x - 1.0f, b.y - 1.0f, b.width + 2.0f, b.height + 3.0f};
    canvas.draw_geometry(s.picture.draw(frame, [&](tk::Frame& f) {
        draw::panel_background(f, b);
        lfo_view::Trace tr = lfo_view::trace(b, rate_, depth_, polarity_, key.shape);
        draw::fill_quad(f, tr.zero_line, cc::zero_line);
        const tk::Color area = color_.with_alpha(cc::area_alpha);
        // One-pixel columns fill the area between curve and centre line. They read tr.points, so
        // the move into stroke_polyline must come after them.
        for (const tk::Point& p : tr.points)
            if (std::fabs(p.y - tr.center_y) > 0.5f)
                draw::fill_quad(f, {p.x, num::fmin(p.y, tr.center_y), 1.0f, std::fabs(p.y - tr.center_y)},
                                area);
        draw::stroke_polyline(f, std::move(tr.points), color_, 1.75f);
    }));
}

} // namespace ui
