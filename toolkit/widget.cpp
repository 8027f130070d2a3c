/*
 * Provides the shared machinery of widgets: size limits for layout, the state tree that outlives
 * rebuilt views, and the default traversal of children. Layout narrows Limits on the way down and
 * resolves a size from the content; relative node positions are then made absolute. Tree::diff
 * matches the old state with a new widget by tag and keeps, moves or rebuilds it. The default
 * Widget methods walk widgets, state trees and layout nodes in parallel by index, so the three
 * must list children in the same order.
 */
#include "toolkit/widget.h"

#include <cmath>

namespace tk {

namespace {
float clampf(float v, float lo, float hi) {
    // The upper bound is applied last and wins if the bounds cross.
    return std::fmin(std::fmax(v, lo), hi);
}
} // namespace

// A fixed length pins both bounds to one value, held inside the present limits: 300 within 0 to
// 200 becomes 200. Other kinds leave the limits as they are.
Limits Limits::width(Length l) const {
    Limits r = *this;
    if (l.kind == Length::Kind::Fixed) {
        const float w = clampf(l.value, min.width, max.width);
        r.min.width = r.max.width = w;
        r.compress_width = false; // a fixed box is a definite width for its filling children
    }
    return r;
}
Limits Limits::height(Length l) const {
    Limits r = *this;
    if (l.kind == Length::Kind::Fixed) {
        const float h = clampf(l.value, min.height, max.height);
        r.min.height = r.max.height = h;
        r.compress_height = false;
    }
    return r;
}
Limits Limits::max_width(float w) const {
    Limits r = *this;
    // The cap cannot push the maximum below the minimum: with a minimum of 100, a cap of 50 gives
    // 100.
    r.max.width = std::fmax(std::fmin(r.max.width, w), r.min.width);
    return r;
}
Limits Limits::max_height(float h) const {
    Limits r = *this;
    r.max.height = std::fmax(std::fmin(r.max.height, h), r.min.height);
    return r;
}
// Takes the padding off all four bounds and stops at zero, so padding larger than the box leaves
// no negative size. An unbounded maximum stays unbounded.
Limits Limits::shrink(const Padding& p) const {
    Limits r = *this;
    r.min.width = std::fmax(r.min.width - p.horizontal(), 0.0f);
    r.min.height = std::fmax(r.min.height - p.vertical(), 0.0f);
    r.max.width = std::fmax(r.max.width - p.horizontal(), 0.0f);
    r.max.height = std::fmax(r.max.height - p.vertical(), 0.0f);
    return r;
}

// Both axes follow the same rule, independently of each other.
Size Limits::resolve(Length w, Length h, Size intrinsic) const {
    auto axis = [](Length l, float lo, float hi, bool compress, float content) {
        switch (l.kind) {
        case Length::Kind::Fixed:
            return clampf(l.value, lo, hi);
        case Length::Kind::Fill:
        case Length::Kind::FillPortion:
            // Filling needs a finite maximum and an axis that is not compressed; otherwise the
            // content decides, as filling an unbounded axis would give an infinite size.
            if (!compress && std::isfinite(hi)) return hi;
            return clampf(content, lo, hi);
        case Length::Kind::Shrink:
            return clampf(content, lo, hi);
        }
        return lo;
    };
    return {axis(w, min.width, max.width, compress_width, intrinsic.width),
            axis(h, min.height, max.height, compress_height, intrinsic.height)};
}

// Child positions are relative to the parent, whose own bounds are absolute by the time they are
// passed on: offsets 10, 5 and 2 become 10, 15 and 17. A second run would add the origins again.
void Node::make_absolute(Point origin) {
    bounds.x += origin.x;
    bounds.y += origin.y;
    for (auto& c : children)
        c.make_absolute(bounds.position());
}

Tree Tree::make(Widget& w) {
    Tree t;
    t.tag = w.tag();
    t.state = w.state();
    for (auto& c : w.children())
        t.children.push_back(make(*c));
    return t;
}

namespace {

// How deep a widget may be wrapped (through first children) and keep its state.
constexpr int max_wrap_depth = 3;

// Whether a widget with `tag` stands below `w` along first children.
bool wraps(Widget& w, Tag tag, int depth = 0) {
    // Depth 0 is the widget itself, which diff() has already compared.
    if (depth > 0 && w.tag() == tag) return true;
    const auto ch = w.children();
    return depth < max_wrap_depth && !ch.empty() && wraps(*ch[0], tag, depth + 1);
}

// The tree of `w` with `old` reconciled at the place `wraps` found.
Tree around(Widget& w, Tree& old, int depth = 0) {
    // Follows the same first-child path as wraps(). The wrappers above the match and their other
    // children get fresh state; the old tree moves in at the match and is diffed there.
    if (depth > 0 && w.tag() == old.tag) {
        Tree t = std::move(old);
        w.diff(t);
        return t;
    }
    Tree t;
    t.tag = w.tag();
    t.state = w.state();
    const auto ch = w.children();
    for (size_t i = 0; i < ch.size(); ++i)
        t.children.push_back(i == 0 ? around(*ch[0], old, depth + 1) : Tree::make(*ch[i]));
    return t;
}

} // namespace

// Tries the same tag first, then a newly added wrapper, then a removed one, and builds a new tree
// if none applies.
void Tree::diff(Widget& w) {
    if (tag == w.tag()) {
        w.diff(*this);
        return;
    }
    // A widget that a view wraps (a tooltip, a mouse area, a message map) or unwraps at its place
    // keeps its state, so that a drag, a hover or a click record survives the view changing
    // around it, e.g. at the release that adds a route.
    const Tag stateless = Tag::stateless();
    if (tag != stateless && wraps(w, tag)) {
        // Moved out first, because the result is assigned over this very tree.
        Tree old = std::move(*this);
        *this = around(w, old);
        return;
    }
    if (w.tag() != stateless) {
        // Searches the old tree down its first children: when a tooltip around a button goes away,
        // the button's state is the first child and takes the tooltip's place.
        Tree* inner = this;
        for (int depth = 0; depth < max_wrap_depth && !inner->children.empty(); ++depth) {
            inner = &inner->children[0];
            if (inner->tag != w.tag()) continue;
            // Goes through a local because the inner tree lives inside the children that the
            // assignment replaces.
            Tree kept = std::move(*inner);
            *this = std::move(kept);
            w.diff(*this);
            return;
        }
    }
    *this = make(w);
}

// Matches by position, not by identity: inserting an element at the front compares each later one
// with its former neighbour's state. Surplus trees are dropped with their state.
void Tree::diff_children(std::span<const Element> elements) {
    if (children.size() > elements.size()) children.resize(elements.size());
    for (size_t i = 0; i < children.size(); ++i)
        children[i].diff(*elements[i]);
    for (size_t i = children.size(); i < elements.size(); ++i)
        children.push_back(make(*elements[i]));
}

void Widget::update(Tree& tree, const Event& event, const Node& layout, Point cursor, EventContext& ctx,
                    const Rect& viewport) {
    auto ch = children();
    // The shortest of the three lists bounds the walk, so a mismatch in length skips children
    // instead of indexing past an end.
    const size_t n = std::min({ch.size(), tree.children.size(), layout.children.size()});
    for (size_t i = 0; i < n; ++i)
        ch[i]->update(tree.children[i], event, layout.children[i], cursor, ctx, viewport);
}

void Widget::operate(Tree& tree, const Node& layout, Operation& op) {
    auto ch = children();
    const size_t n = std::min({ch.size(), tree.children.size(), layout.children.size()});
    for (size_t i = 0; i < n; ++i)
        ch[i]->operate(tree.children[i], layout.children[i], op);
}

Cursor Widget::mouse_interaction(const Tree& tree, const Node& layout, Point cursor,
                                 const Rect& viewport) const {
    auto ch = children();
    const size_t n = std::min({ch.size(), tree.children.size(), layout.children.size()});
    for (size_t i = 0; i < n; ++i) {
        const Cursor c = ch[i]->mouse_interaction(tree.children[i], layout.children[i], cursor, viewport);
        // The first child in order with a cursor other than Idle wins, and later ones are not
        // asked.
        if (c != Cursor::Idle) return c;
    }
    return Cursor::Idle;
}

// Appends in child order to the caller's list, without clearing what is already in it.
void Widget::overlays(Tree& tree, const Node& layout, std::vector<std::unique_ptr<Overlay>>& out) {
    auto ch = children();
    const size_t n = std::min({ch.size(), tree.children.size(), layout.children.size()});
    for (size_t i = 0; i < n; ++i)
        ch[i]->overlays(tree.children[i], layout.children[i], out);
}

} // namespace tk
