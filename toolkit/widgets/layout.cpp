/*
 * Places and draws content for container-like widgets: padded shrinks the limits, lays the content
 * out, sizes the box around the result and shifts the content by align_offset, while draw_children
 * walks elements, state trees and layout nodes in step.
 */
#include "toolkit/widgets/layout.h"

#include <algorithm>

namespace tk {

float align_offset(Align a, float space) {
    switch (a) {
    case Align::Start:
        return 0.0f;
    case Align::Center:
        return space * 0.5f;
    case Align::End:
        return space;
    }
    return 0.0f;
}

void draw_children(std::span<const Element> ch, const Tree& tree, Canvas& c, const DrawStyle& s,
                   const Node& l, Point cursor, const Rect& viewport) {
    // The shortest of the three lists bounds the loop, so no index runs past an end when their
    // lengths differ.
    const size_t n = std::min({ch.size(), tree.children.size(), l.children.size()});
    for (size_t i = 0; i < n; ++i) {
        if (!l.children[i].bounds.intersects(viewport) && l.children[i].bounds.width > 0) continue;
        ch[i]->draw(tree.children[i], c, s, l.children[i], cursor, viewport);
    }
}

Node padded(Tree& tree, const Element& content, const Limits& limits, Length w, Length h, const Padding& p,
            Align ax, Align ay, bool loose) {
    const Limits l = limits.width(w).height(h);
    Node child = content->layout(tree.children[0], loose ? l.shrink(p).loose() : l.shrink(p));
    const Size cs = child.size();
    const Size size = l.resolve(w, h, {cs.width + p.horizontal(), cs.height + p.vertical()});
    // A box 100 wide with 10 of padding on each side and content 60 wide leaves 20, so Center puts
    // the content at 10 + 10 = 20.
    const float free_w = size.width - p.horizontal() - cs.width;
    const float free_h = size.height - p.vertical() - cs.height;
    child.move_to({p.left + align_offset(ax, free_w), p.top + align_offset(ay, free_h)});
    return Node(size, {std::move(child)});
}

} // namespace tk
