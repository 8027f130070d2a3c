/*
 * Shows content through an area that may be lower than it, with a rail and scroller at the right
 * when it overflows. layout measures the content, stores the shown height and metrics in the
 * state, clamps the offset and moves the content up by it. draw, update and mouse_interaction work
 * from those values, so layout must run first. Scrolling only changes the offset and asks for a
 * new layout, which is what moves the content.
 */
#include "toolkit/widgets/scrollable.h"

#include <cmath>

namespace tk {

namespace {
// Handed to the content when the pointer is not its concern; it lies so far out that tests against
// ordinary bounds fail.
const Point no_cursor{-1e9f, -1e9f};

// Where the content shows: the area's top part of the state's height.
Rect shown_part(const Rect& b, const Scrollable::State& st) {
    return {b.x, b.y, b.width, std::fmin(st.shown, b.height)};
}
} // namespace

Tag Scrollable::tag() const {
    return Tag::of<State>();
}
std::unique_ptr<StateBase> Scrollable::state() const {
    return make_state<State>();
}

// Callers pass the shown part rather than the full bounds, so the bar ends where the visible rows
// do.
Rect Scrollable::rail(const Rect& b) const {
    return {b.right() - bar_margin_ - bar_width_, b.y + bar_margin_, bar_width_,
            std::fmax(b.height - 2 * bar_margin_, 0.0f)};
}

Node Scrollable::layout(Tree& tree, const Limits& limits) {
    auto& st = tree.state_as<State>();
    const Limits l = limits.width(w_).height(h_);
    auto lay = [&](float width) {
        Limits cl{{0, 0}, {std::fmax(width, 0.0f), infinity}};
        cl.compress_height = true; // the content takes its natural height
        return content_[0]->layout(tree.children[0], cl);
    };
    Node child = lay(l.max.width);
    Size size = l.resolve(w_, h_, child.size());
    if (child.size().height > size.height) {
        // Overflowing: the content makes room for the rail.
        child = lay(size.width - bar_width_ - 2 * bar_margin_);
        // At the narrower width text may wrap into more lines, so the size is resolved again from
        // the new height.
        size = l.resolve(w_, h_, {size.width, child.size().height});
    }
    st.shown = size.height;
    // With a row height set, only whole rows show: a height of 100 and rows of 30 give 90. An area
    // lower than one row shows its full height instead of nothing.
    if (row_ > 0.0f && child.size().height > size.height)
        st.shown = std::fmax(std::floor(size.height / row_) * row_, std::fmin(row_, size.height));
    st.metrics = {st.shown, child.size().height};
    // The kept child is revealed only when its index differs from the one last revealed, so the
    // user can scroll away from it afterwards. An unset or too large index clears the memory, and
    // the same child can be revealed again later.
    if (!keep_ || *keep_ >= child.children.size()) {
        st.kept.reset();
    } else if (st.kept != keep_) {
        const Rect& r = child.children[*keep_].bounds;
        st.offset = st.metrics.reveal(st.offset, r.y, r.height);
        st.kept = keep_;
    }
    // Needed even without scrolling, since the content may have become shorter since the last
    // layout.
    st.offset = st.metrics.clamp(st.offset);
    child.move_to({0, -st.offset});
    return Node(size, {std::move(child)});
}

void Scrollable::draw(const Tree& tree, Canvas& c, const DrawStyle& style, const Node& l, Point cursor,
                      const Rect& viewport) const {
    const auto& st = tree.state_as<State>();
    const Rect b = shown_part(l.bounds, st);
    const Rect vp = viewport.intersection(b);
    if (!l.children.empty() && vp.width > 0 && vp.height > 0) {
        c.push_clip(b);
        // Outside the shown part the content gets no cursor, so a row hidden by the clip does not
        // look hovered.
        content_[0]->draw(tree.children[0], c, style, l.children[0], b.contains(cursor) ? cursor : no_cursor,
                          vp);
        c.pop_clip();
    }
    if (!st.metrics.overflows()) return;
    const Rect r = rail(b);
    const Scroller s = scroller_on(st.metrics, st.offset, r.height, min_scroller);
    const Rect thumb{r.x, r.y + s.start, r.width, s.length};
    const ScrollableStatus status = st.dragging              ? ScrollableStatus::Dragged
                                    : thumb.contains(cursor) ? ScrollableStatus::Hovered
                                                             : ScrollableStatus::Active;
    const ScrollableStyle ss = style_ ? style_(status) : ScrollableStyle{};
    if (!std::holds_alternative<std::monostate>(ss.rail))
        c.fill_quad({r, {{}, 0, Radius(r.width / 2)}, {}, ss.rail});
    c.fill_quad({thumb, {{}, 0, Radius(r.width / 2)}, {}, ss.scroller});
}

void Scrollable::update(Tree& tree, const Event& e, const Node& l, Point cursor, EventContext& ctx,
                        const Rect& viewport) {
    auto& st = tree.state_as<State>();
    const Rect b = shown_part(l.bounds, st);
    const Rect r = rail(b);
    auto scroll_to = [&](float offset) {
        offset = st.metrics.clamp(offset);
        // At either end of the range further scrolling changes nothing, and no layout is
        // requested.
        if (offset == st.offset) return;
        st.offset = offset;
        ctx.request_relayout();
        ctx.request_redraw();
    };
    const bool left = e.type == Event::Type::ButtonPressed || e.type == Event::Type::ButtonReleased
                          ? e.button == MouseButton::Left
                          : false;
    if (st.dragging) {
        // The scroller holds the pointer until the release; the content sees no cursor meanwhile.
        if (e.type == Event::Type::CursorMoved) {
            scroll_to(
                scroller_drag(st.metrics, r.height, min_scroller, st.grab_offset, cursor.y - st.grab_y));
            ctx.capture();
            return;
        }
        if (e.type == Event::Type::ButtonReleased && left) {
            st.dragging = false;
            ctx.request_redraw();
            ctx.capture();
            return;
        }
    } else if (e.type == Event::Type::ButtonPressed && left && !ctx.is_captured() && st.metrics.overflows() &&
               cursor.x >= r.x - bar_margin_ && cursor.x < b.right() && b.contains(cursor)) {
        // A press on the rail grabs the scroller; beside it, the scroller first jumps there.
        scroll_to(scroller_press(st.metrics, st.offset, r.height, min_scroller, cursor.y - r.y));
        st.dragging = true;
        st.grab_y = cursor.y;
        // Read after scroll_to, so a press beside the scroller drags on from where it jumped.
        st.grab_offset = st.offset;
        ctx.request_redraw();
        ctx.capture();
        return;
    }
    if (!l.children.empty()) {
        const Point inner = st.dragging || !b.contains(cursor) ? no_cursor : cursor;
        content_[0]->update(tree.children[0], e, l.children[0], inner, ctx, viewport.intersection(b));
    }
    // The content has had the event first. A nested scrollable that overflows captures the wheel
    // even at its end, and this one then stays still.
    if (e.type == Event::Type::WheelScrolled && !ctx.is_captured() && b.contains(cursor) &&
        st.metrics.overflows()) {
        scroll_to(st.metrics.wheel(st.offset, e, line_));
        ctx.capture();
    }
}

Cursor Scrollable::mouse_interaction(const Tree& tree, const Node& l, Point cursor,
                                     const Rect& viewport) const {
    const auto& st = tree.state_as<State>();
    if (st.dragging) return Cursor::Arrow;
    const Rect b = shown_part(l.bounds, st);
    if (!b.contains(cursor)) return Cursor::Idle;
    // The rail answers before the content, with the same left margin that update uses for a press.
    if (st.metrics.overflows() && cursor.x >= rail(b).x - bar_margin_) return Cursor::Arrow;
    if (l.children.empty()) return Cursor::Idle;
    return content_[0]->mouse_interaction(tree.children[0], l.children[0], cursor, viewport.intersection(b));
}

} // namespace tk
