/*
 * Lays children out along one axis for both rows and columns, using small helpers that swap width
 * and height. Layout first measures children that do not fill the main axis, then divides what is
 * left among those that do, then stretches cross-filling children to the final cross size.
 * Positions are assigned last, once the sizes are settled. Node i, child i and tree.children[i]
 * belong together throughout, so the tree must already hold an entry for each child.
 */
#include "toolkit/widgets/flex.h"

#include <cmath>

#include "toolkit/widgets/layout.h"

namespace tk {

Node Flex::layout(Tree& tree, const Limits& outer) {
    const bool horizontal = axis_ == Axis::Horizontal;
    auto main_of = [&](Size s) { return horizontal ? s.width : s.height; };
    auto cross_of = [&](Size s) { return horizontal ? s.height : s.width; };
    auto pack = [&](float main, float cross) { return horizontal ? Size{main, cross} : Size{cross, main}; };
    auto main_len = [&](const Widget& w) { return horizontal ? w.width() : w.height(); };
    auto cross_len = [&](const Widget& w) { return horizontal ? w.height() : w.width(); };

    const Limits limits = outer.max_width(max_w_).width(w_).height(h_).shrink(padding_);
    const bool compress_main = horizontal ? limits.compress_width : limits.compress_height;
    const size_t n = children_.size();
    // Gaps lie only between neighbours: three children at spacing 10 use 20. The zero check keeps
    // the unsigned n - 1 from wrapping when there are no children.
    const float total_spacing = spacing_ * float(n > 0 ? n - 1 : 0);
    const float max_cross = cross_of(limits.max);
    // With a content-sized cross axis, children that fill it first measure as shrink there and
    // then take the final cross size.
    const bool cross_from_content = (horizontal ? h_ : w_).kind == Length::Kind::Shrink;
    const bool outer_compress_cross = horizontal ? limits.compress_height : limits.compress_width;
    auto compress_cross = [&](const Widget& w) {
        return outer_compress_cross || (cross_from_content && cross_len(w).is_fill());
    };
    float available = main_of(limits.max) - total_spacing;
    float cross = 0.0f;
    float fill_sum = 0.0f;
    std::vector<Node> nodes(n);

    // Children that do not fill the main axis take what they need first.
    for (size_t i = 0; i < n; ++i) {
        // When the main axis is compressed, filling children count as non-filling, so they are all
        // measured here and the second pass is skipped.
        const float factor = compress_main ? 0.0f : main_len(*children_[i]).fill_factor();
        if (factor > 0.0f) {
            fill_sum += factor;
            continue;
        }
        // Space is offered in child order, less what earlier children took, and never goes below
        // zero.
        Limits cl{{0, 0}, pack(std::fmax(available, 0.0f), max_cross)};
        (horizontal ? cl.compress_width : cl.compress_height) = true;
        (horizontal ? cl.compress_height : cl.compress_width) = compress_cross(*children_[i]);
        nodes[i] = children_[i]->layout(tree.children[i], cl);
        available -= main_of(nodes[i].size());
        cross = std::fmax(cross, cross_of(nodes[i].size()));
    }
    // The rest is shared among the filling children by their portions.
    const float remaining = std::fmax(available, 0.0f);
    for (size_t i = 0; i < n && fill_sum > 0.0f; ++i) {
        const float factor = compress_main ? 0.0f : main_len(*children_[i]).fill_factor();
        if (factor <= 0.0f) continue;
        // With 400 available after padding, two gaps of 10 and a fixed child of 80, 300 remains;
        // portions 1 and 2 get 100 and 200.
        const float max_main = std::isfinite(remaining) ? remaining * factor / fill_sum : infinity;
        // Equal minimum and maximum force the child to its exact share. With unbounded space there
        // is no share to force, so the minimum drops to zero.
        const float min_main = std::isfinite(max_main) ? max_main : 0.0f;
        Limits cl{pack(min_main, 0), pack(max_main, max_cross)};
        (horizontal ? cl.compress_height : cl.compress_width) = compress_cross(*children_[i]);
        nodes[i] = children_[i]->layout(tree.children[i], cl);
        cross = std::fmax(cross, cross_of(nodes[i].size()));
    }
    float main_total = total_spacing;
    for (auto& nd : nodes)
        main_total += main_of(nd.size());

    // Resolved from the outer limits because the inner ones already had padding removed; the
    // padding is added back to the content size instead.
    const Size size = outer.max_width(max_w_).width(w_).height(h_).resolve(
        w_, h_,
        {pack(main_total, cross).width + padding_.horizontal(),
         pack(main_total, cross).height + padding_.vertical()});
    const float content_cross = cross_of(size) - (horizontal ? padding_.vertical() : padding_.horizontal());

    // Children that fill the cross axis take the row's final cross size.
    for (size_t i = 0; i < n; ++i) {
        // In a shrink-height row with children 20 and 50 high, a filling child first measured at
        // 20 is laid out again at 50, keeping its main size. Children already at that size are
        // skipped.
        if (!cross_len(*children_[i]).is_fill() || cross_of(nodes[i].size()) == content_cross) continue;
        const float m = main_of(nodes[i].size());
        nodes[i] =
            children_[i]->layout(tree.children[i], Limits{pack(m, content_cross), pack(m, content_cross)});
    }
    float pos = horizontal ? padding_.left : padding_.top;
    for (auto& nd : nodes) {
        // Alignment works per child, on the cross space that child leaves over.
        const float off = align_offset(align_, content_cross - cross_of(nd.size()));
        if (horizontal)
            nd.move_to({pos, padding_.top + off});
        else
            nd.move_to({padding_.left + off, pos});
        pos += main_of(nd.size()) + spacing_;
    }
    return Node(size, std::move(nodes));
}

void Flex::draw(const Tree& tree, Canvas& c, const DrawStyle& s, const Node& l, Point cursor,
                const Rect& viewport) const {
    if (clip_) c.push_clip(l.bounds);
    draw_children(children_, tree, c, s, l, cursor, clip_ ? viewport.intersection(l.bounds) : viewport);
    if (clip_) c.pop_clip();
}

} // namespace tk
