/*
 * Draws a box as one quad, and skips the canvas call when there is no background and neither
 * border nor shadow would show.
 */
#include "toolkit/widgets/style.h"

namespace tk {

void draw_box(Canvas& canvas, const Rect& bounds, const Background& bg, const Border& border,
              const Shadow& shadow) {
    const bool has_bg = !std::holds_alternative<std::monostate>(bg);
    // A border needs both a width and some opacity to count.
    const bool has_border = border.width > 0.0f && border.color.a > 0.0f;
    const bool has_shadow = shadow.color.a > 0.0f;
    if (!has_bg && !has_border && !has_shadow) return;
    canvas.fill_quad({bounds, border, shadow, bg});
}

} // namespace tk
