/*
 * Places one child in a padded, aligned box with optional size caps, then paints the box beneath
 * it.
 */
#include "toolkit/widgets/container.h"

#include "toolkit/widgets/layout.h"

namespace tk {

Node Container::layout(Tree& tree, const Limits& limits) {
    return padded(tree, content_[0], limits.max_width(max_w_).max_height(max_h_), w_, h_, padding_, ax_, ay_,
                  true);
}

void Container::draw(const Tree& tree, Canvas& c, const DrawStyle& style, const Node& l, Point cursor,
                     const Rect& viewport) const {
    draw_box(c, l.bounds, style_.background, style_.border, style_.shadow);
    // A text colour set here replaces the inherited one for the child; otherwise the inherited one
    // passes through.
    DrawStyle inner{style_.text_color.value_or(style.text_color)};
    if (clip_) c.push_clip(l.bounds);
    // The viewport narrows only when clipping does, since unclipped content may extend past the
    // box.
    const Rect vp = clip_ ? viewport.intersection(l.bounds) : viewport;
    draw_children(content_, tree, c, inner, l, cursor, vp);
    if (clip_) c.pop_clip();
}

} // namespace tk
