/*
 * Draws an on/off button and flips its bool parameter when pressed. update() sends the whole
 * gesture through toggle::flip() at the press and keeps hover and press flags in ToggleState,
 * which affect only the look. draw() combines those flags with the shown value into a style and a
 * cache key, and calls draw_face() to fill the cached picture.
 */
#include "quillview/src/widgets/power_toggle.h"

#include <cmath>
#include <numbers>

#include "quillview/src/draw/paths.h"
#include "quillview/src/draw/quads.h"
#include "quillview/src/draw/text.h"
#include "quillview/src/theme/metrics.h"

namespace ui {

namespace toggle {

tk::Size size(const std::optional<std::string>& label, bool compact) {
    const float h = compact ? 18.0f : 23.0f;
    if (!label) return {compact ? 18.0f : 22.0f, h};
    const float text = draw::mono_text_width(*label, compact ? 10.5f : 11.0f).width;
    // The 29 is the 20 that draw_face() puts before the text plus 9 after it; compact, 16 plus 7.
    // A text 30.2 wide gives ceil(59.2) = 60.
    return {std::ceil(text + (compact ? 23.0f : 29.0f)), h};
}

float box_height(bool compact) {
    return compact ? 18.0f : 22.0f;
}

float symbol_radius(bool compact) {
    return 0.24f * box_height(compact);
}

// Reads the modulated value, so the face follows host modulation; exactly 0.5 counts as off.
bool shows_on(const fw::BoolParam& param) {
    return param.modulated_normalized() > 0.5f;
}

void flip(widget::Messages& out, fw::BoolParam& param) {
    const fw::ParamRef ref(param);
    // The target is the opposite of what is shown, not of param.value(). If the button shows off
    // while the value is already true, only Begin and End are sent.
    const bool on = !shows_on(param);
    out.emplace_back(ParamEditMessage{ParamEditKind::Begin, 0.0f, ref});
    if (on != param.value()) out.emplace_back(ParamEditMessage{ParamEditKind::Set, on ? 1.0f : 0.0f, ref});
    out.emplace_back(ParamEditMessage{ParamEditKind::End, 0.0f, ref});
}

} // namespace toggle

void PowerToggle::update(tk::Tree& tree, const tk::Event& e, const tk::Node& layout, tk::Point cursor,
                         tk::EventContext& ctx, const tk::Rect&) {
    auto& s = tree.state_as<ToggleState>();
    const bool over = layout.bounds.contains(cursor);
    if (disabled_) {
        if (s.hovered || s.pressed) ctx.request_redraw();
        s.hovered = s.pressed = false;
        return;
    }
    using T = tk::Event::Type;
    switch (e.type) {
    case T::CursorMoved:
        if (over != s.hovered) ctx.request_redraw();
        s.hovered = over;
        break;
    case T::ButtonPressed:
    case T::FingerPressed:
        // e.button is read for mouse events only; a touch needs just a position inside and an
        // uncaptured event.
        if ((e.type == T::ButtonPressed && e.button != tk::MouseButton::Left) || !over || ctx.is_captured())
            break;
        // The whole gesture at the press; the release sends nothing.
        toggle::flip(ctx.messages, *param_);
        s.pressed = true;
        ctx.request_redraw();
        ctx.capture();
        break;
    case T::ButtonReleased:
    case T::FingerLifted:
    case T::FingerLost:
        // No bounds test: the pressed look must end even when the release lands elsewhere.
        if (!s.pressed || (e.type == T::ButtonReleased && e.button != tk::MouseButton::Left)) break;
        s.pressed = false;
        ctx.request_redraw();
        break;
    default:
        break;
    }
}

tk::Cursor PowerToggle::mouse_interaction(const tk::Tree&, const tk::Node& layout, tk::Point cursor,
                                          const tk::Rect&) const {
    if (!layout.bounds.contains(cursor)) return tk::Cursor::Idle;
    return disabled_ ? tk::Cursor::Arrow : tk::Cursor::Pointer;
}

void PowerToggle::draw_face(tk::Canvas& f, const tk::Rect& b, const theme::ToggleStyle& st) const {
    // The box, text and symbol are placed from top and mid, so st.drop moves them together.
    const float hb = toggle::box_height(compact_), top = b.y + st.drop, mid = top + hb * 0.5f;
    const tk::Rect box{b.x, top, b.width, hb};
    const float radius = compact_ ? theme::radius::box : theme::radius::row;
    if (st.sunken)
        draw::gradient_rounded(f, box, st.box_top, st.box_bottom, radius, st.opacity);
    else
        draw::gradient_rect(f, box, st.box_top, st.box_bottom, radius, st.opacity);

    if (label_) {
        draw::fill_circle(f, st.dot, {b.x + (compact_ ? 9.0f : 11.5f), mid}, compact_ ? 2.0f : 2.5f);
        draw::text(f, *label_, theme::sans(), tk::AlignX::Left, compact_ ? 10.5f : 11.0f,
                   {b.x + (compact_ ? 16.0f : 20.0f), mid}, b, st.label);
        return;
    }
    // The power symbol: a ring open at the top (0.22 pi to 1.78 pi) and a stem into the gap.
    const float r = toggle::symbol_radius(compact_);
    // The stem rises 1.15 r above the centre and the ring reaches r below it, so a shift of about
    // 0.08 r centres the whole symbol; at r = 5.28 that is 0.42 px.
    const tk::Point c{b.x + b.width * 0.5f, mid + 0.08f * r};
    const tk::Point p0{c.x - r, c.y - 1.15f * r}, p1{c.x + r, c.y + r};
    const tk::Path ring =
        draw::arc_path(c, r, 0.22f * std::numbers::pi_v<float>, 1.78f * std::numbers::pi_v<float>);
    tk::Path stem;
    stem.move_to({c.x, c.y - 1.15f * r}).line_to({c.x, c.y - 0.05f * r});
    // The wide halo goes first so the thin strokes lie on top.
    if (st.halo) {
        draw::stroke_path(f, ring, p0, p1, *st.halo, 4.0f);
        draw::stroke_path(f, stem, p0, p1, *st.halo, 4.0f);
    }
    draw::stroke_path(f, ring, p0, p1, st.symbol, 1.6f);
    draw::stroke_path(f, stem, p0, p1, st.symbol, 1.6f);
}

void PowerToggle::draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle&, const tk::Node& layout,
                       tk::Point, const tk::Rect&) const {
    const auto& s = tree.state_as<ToggleState>();
    const tk::Rect& b = layout.bounds;
    // Masked by disabled_ here as well, since a draw may come before update() has cleared the
    // flags.
    const theme::ToggleStatus status{toggle::shows_on(*param_), s.pressed && !disabled_,
                                     s.hovered && !disabled_, disabled_};
    // The key must hold every input that changes the face; with one left out, a change to it would
    // still show the old picture.
    ToggleFaceKey key{status, color_, label_, compact_, on_raised_};
    if (s.face_key != key) {
        s.face.clear();
        s.face_key = std::move(key);
    }
    const theme::ToggleStyle st = theme::toggle_style(color_, compact_, status, on_raised_);
    // The frame takes the box's shadow below it too.
    canvas.draw_geometry(s.face.draw(b.expanded(4.0f), [&](tk::Frame& f) { draw_face(f, b, st); }));
}

} // namespace ui
