/*
 * Lays children over one another: the first is measured against the stack's own limits and gives
 * the size a shrinking stack takes, and the others are then fitted into that size. Events and
 * cursor lookups run from the last child to the first, so upper layers answer before lower ones.
 * Pin shifts its single child by a position and gives it only the room left beyond that point.
 */
#include "toolkit/widgets/stack.h"

#include <algorithm>
#include <cmath>

#include "toolkit/widgets/layout.h"

namespace tk {

Node Stack::layout(Tree& tree, const Limits& limits) {
    const Limits l = limits.width(w_).height(h_);
    if (children_.empty()) return Node(l.resolve(w_, h_, {0, 0}));
    std::vector<Node> nodes;
    nodes.push_back(children_[0]->layout(tree.children[0], l));
    const Size size = l.resolve(w_, h_, nodes[0].size());
    // The zero minimum lets a later layer be smaller than the stack, and the maximum keeps it from
    // asking for more than the settled size.
    const Limits layer{{0, 0}, size};
    for (size_t i = 1; i < children_.size(); ++i)
        nodes.push_back(children_[i]->layout(tree.children[i], layer));
    return Node(size, std::move(nodes));
}

void Stack::draw(const Tree& tree, Canvas& c, const DrawStyle& s, const Node& l, Point cursor,
                 const Rect& viewport) const {
    draw_children(children_, tree, c, s, l, cursor, viewport);
}

void Stack::update(Tree& tree, const Event& e, const Node& l, Point cursor, EventContext& ctx,
                   const Rect& vp) {
    const size_t n = std::min({children_.size(), tree.children.size(), l.children.size()});
    // Capturing does not end this loop: lower layers still get the event and have to check for the
    // capture themselves.
    for (size_t i = n; i-- > 0;)
        children_[i]->update(tree.children[i], e, l.children[i], cursor, ctx, vp);
}

Cursor Stack::mouse_interaction(const Tree& tree, const Node& l, Point cursor, const Rect& vp) const {
    const size_t n = std::min({children_.size(), tree.children.size(), l.children.size()});
    for (size_t i = n; i-- > 0;) {
        const Cursor c = children_[i]->mouse_interaction(tree.children[i], l.children[i], cursor, vp);
        // Idle means the layer has no wish of its own, so the search goes on below it.
        if (c != Cursor::Idle) return c;
    }
    return Cursor::Idle;
}

Node Pin::layout(Tree& tree, const Limits& limits) {
    const Limits l = limits.width(w_).height(h_);
    const Size avail = l.max;
    // With 200 pixels available and x at 50 the child gets at most 150; a position beyond the edge
    // gives 0 instead of a negative limit.
    Node child = content_[0]->layout(
        tree.children[0],
        Limits{{0, 0}, {std::fmax(avail.width - pos_.x, 0.0f), std::fmax(avail.height - pos_.y, 0.0f)}});
    child.move_to(pos_);
    // The offset counts as content, so a shrinking pin reaches to the child's far edges.
    const Size size = l.resolve(w_, h_, {pos_.x + child.size().width, pos_.y + child.size().height});
    return Node(size, {std::move(child)});
}

void Pin::draw(const Tree& tree, Canvas& c, const DrawStyle& s, const Node& l, Point cursor,
               const Rect& viewport) const {
    draw_children(content_, tree, c, s, l, cursor, viewport);
}

} // namespace tk
