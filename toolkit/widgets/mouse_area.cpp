/*
 * Wraps one child, takes its size and turns pointer events over its bounds into messages. The
 * child handles an event first, so its messages come earlier and a press it captures is not
 * reported here. Hover is kept in the state tree, and enter and exit are sent only when it
 * changes.
 */
#include "toolkit/widgets/mouse_area.h"

#include "toolkit/widgets/layout.h"

namespace tk {

Tag MouseArea::tag() const {
    return Tag::of<State>();
}
std::unique_ptr<StateBase> MouseArea::state() const {
    return make_state<State>();
}

Node MouseArea::layout(Tree& tree, const Limits& limits) {
    Node child = content_[0]->layout(tree.children[0], limits);
    const Size s = child.size();
    return Node(s, {std::move(child)});
}

void MouseArea::draw(const Tree& tree, Canvas& c, const DrawStyle& s, const Node& l, Point cursor,
                     const Rect& viewport) const {
    draw_children(content_, tree, c, s, l, cursor, viewport);
}

void MouseArea::update(Tree& tree, const Event& e, const Node& l, Point cursor, EventContext& ctx,
                       const Rect& vp) {
    Widget::update(tree, e, l, cursor, ctx, vp);
    auto& st = tree.state_as<State>();
    const bool over = l.bounds.contains(cursor);
    // Moves are handled before the capture test, so hover stays right even when the child took the
    // event. CursorLeft counts as outside whatever the position says.
    if (e.type == Event::Type::CursorMoved || e.type == Event::Type::CursorLeft) {
        const bool now = e.type == Event::Type::CursorMoved && over;
        if (now != st.hovered) {
            st.hovered = now;
            if (now && on_enter_) ctx.push(*on_enter_);
            if (!now && on_exit_) ctx.push(*on_exit_);
        }
        if (now && on_move_) ctx.push(on_move_(cursor - l.bounds.position()));
        return;
    }
    if (ctx.is_captured() || !over) return;
    if (e.type == Event::Type::ButtonPressed && e.button == MouseButton::Left && on_press_) {
        ctx.push(*on_press_);
        ctx.capture();
    }
}

Cursor MouseArea::mouse_interaction(const Tree& tree, const Node& l, Point cursor, const Rect& vp) const {
    const Cursor c = Widget::mouse_interaction(tree, l, cursor, vp);
    // The child's cursor shape wins; the area's own applies only where the child asks for none.
    if (c != Cursor::Idle) return c;
    return cursor_ && l.bounds.contains(cursor) ? *cursor_ : Cursor::Idle;
}

} // namespace tk
