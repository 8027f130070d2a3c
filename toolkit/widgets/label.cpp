/*
 * Measures a block of text to size its node, then fills in a Text with the same font settings to
 * draw it.
 */
#include "toolkit/widgets/label.h"

#include "toolkit/text.h"

namespace tk {

Node TextWidget::layout(Tree&, const Limits& limits) {
    const Limits l = limits.width(w_).height(h_);
    const Size s =
        TextEngine::current().measure_block(content_, font_, size_, line_height_, l.max.width, wrap_);
    return Node(l.resolve(w_, h_, s));
}

void TextWidget::draw(const Tree&, Canvas& c, const DrawStyle& style, const Node& l, Point,
                      const Rect&) const {
    Text t;
    // Elision uses the final laid-out width, so it is done here rather than during layout.
    t.content = elide_ ? TextEngine::current().elided(content_, font_, size_, l.bounds.width) : content_;
    t.bounds = l.bounds;
    t.font = font_;
    t.size = size_;
    t.line_height = line_height_;
    // An unset colour falls back to the one inherited from the parent.
    t.color = color_.value_or(style.text_color);
    t.align_x = ax_;
    t.align_y = ay_;
    t.wrapping = wrap_;
    c.draw_text(t);
}

} // namespace tk
