#include "toolkit/widgets/map.h"

#include "toolkit/widgets/layout.h"

namespace tk {

Node Map::layout(Tree& tree, const Limits& limits) {
    Node child = content_[0]->layout(tree.children[0], limits);
    const Size s = child.size();
    return Node(s, {std::move(child)});
}

void Map::draw(const Tree& tree, Canvas& c, const DrawStyle& s, const Node& l, Point cursor,
               const Rect& viewport) const {
    draw_children(content_, tree, c, s, l, cursor, viewport);
}

void Map::update(Tree& tree, const Event& e, const Node& l, Point cursor, EventContext& ctx, const Rect& vp) {
    const size_t before = ctx.messages.size();
    Widget::update(tree, e, l, cursor, ctx, vp);
    for (size_t i = before; i < ctx.messages.size(); ++i)
        ctx.messages[i] = f_(std::move(ctx.messages[i]));
}

} // namespace tk
