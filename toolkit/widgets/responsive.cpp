/*
 * Takes the room its limits allow, has view_ build the content for that size and lays the result
 * out within it.
 */
#include "toolkit/widgets/responsive.h"

#include "toolkit/widgets/layout.h"

namespace tk {

Node Responsive::layout(Tree& tree, const Limits& limits) {
    const Size size = limits.resolve(Length::fill(), Length::fill(), {0, 0});
    content_.clear();
    content_.push_back(view_(size));
    // An existing child tree is diffed against the new content, so state can carry over between
    // layouts.
    if (tree.children.size() != 1) {
        tree.children.clear();
        tree.children.push_back(Tree::make(*content_[0]));
    } else {
        tree.children[0].diff(*content_[0]);
    }
    Node child = content_[0]->layout(tree.children[0], Limits{{0, 0}, size});
    return Node(size, {std::move(child)});
}

void Responsive::draw(const Tree& tree, Canvas& c, const DrawStyle& s, const Node& l, Point cursor,
                      const Rect& viewport) const {
    draw_children(content_, tree, c, s, l, cursor, viewport);
}

} // namespace tk
