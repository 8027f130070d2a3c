/*
 * Lays out one child inside a padded, styled box and turns a left press and release over it into a
 * message. The press sets a flag in the state kept by the tree; drawing reads that flag, and the
 * release clears it and pushes the message. Without a message to send, no press begins.
 */
#include "toolkit/widgets/button.h"

#include "toolkit/widgets/layout.h"

namespace tk {

Tag Button::tag() const {
    return Tag::of<State>();
}
std::unique_ptr<StateBase> Button::state() const {
    return make_state<State>();
}

Node Button::layout(Tree& tree, const Limits& limits) {
    return padded(tree, content_[0], limits, w_, h_, padding_, Align::Start, Align::Start, false);
}

void Button::draw(const Tree& tree, Canvas& c, const DrawStyle& style, const Node& l, Point cursor,
                  const Rect& viewport) const {
    const auto& st = tree.state_as<State>();
    // The order matters: a missing message wins over everything, and a held press stays Pressed
    // even after the cursor moves off the box.
    const ButtonStatus status = !on_press_                  ? ButtonStatus::Disabled
                                : st.pressed                ? ButtonStatus::Pressed
                                : l.bounds.contains(cursor) ? ButtonStatus::Hovered
                                                            : ButtonStatus::Active;
    const ButtonStyle bs = style_ ? style_(status) : ButtonStyle{};
    draw_box(c, l.bounds, bs.background, bs.border, bs.shadow);
    // The child takes its text colour from the button's style, not from the inherited one.
    DrawStyle inner{bs.text_color};
    (void)style;
    if (clip_) c.push_clip(l.bounds);
    draw_children(content_, tree, c, inner, l, cursor, viewport);
    if (clip_) c.pop_clip();
}

void Button::update(Tree& tree, const Event& e, const Node& l, Point cursor, EventContext& ctx,
                    const Rect& vp) {
    // The base handler runs first, so an event it captures cannot start a press below.
    Widget::update(tree, e, l, cursor, ctx, vp);
    auto& st = tree.state_as<State>();
    if (e.type == Event::Type::ButtonReleased && e.button == MouseButton::Left && st.pressed) {
        // The press always ends here, even when someone else took the release.
        st.pressed = false;
        ctx.request_redraw();
        if (ctx.is_captured()) return;
        // Releasing outside the box sends nothing, yet the release is still captured because the
        // press began here.
        if (on_press_ && l.bounds.contains(cursor)) ctx.push(*on_press_);
        ctx.capture();
        return;
    }
    if (ctx.is_captured()) return;
    if (e.type == Event::Type::ButtonPressed && e.button == MouseButton::Left && on_press_ &&
        l.bounds.contains(cursor)) {
        st.pressed = true;
        ctx.capture();
        ctx.request_redraw();
    } else if (e.type == Event::Type::CursorLeft) {
        // Dropping the flag cancels the click: a later release finds no press and is ignored.
        st.pressed = false;
    }
}

Cursor Button::mouse_interaction(const Tree& tree, const Node& l, Point cursor, const Rect& vp) const {
    const Cursor c = Widget::mouse_interaction(tree, l, cursor, vp);
    // The pointer shape is used only when the base result is Idle, so a more specific cursor is
    // kept.
    if (c != Cursor::Idle) return c;
    return on_press_ && l.bounds.contains(cursor) ? Cursor::Pointer : Cursor::Idle;
}

} // namespace tk
