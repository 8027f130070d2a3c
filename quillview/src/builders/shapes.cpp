/*
 * Builds each shape as a styled container around an empty space, so size and look sit on the
 * container alone.
 */
#include "quillview/src/builders/shapes.h"

#include "quillview/src/theme/container_styles.h"
#include "quillview/src/theme/palette.h"

namespace ui {

namespace {
tk::Container shape(tk::Length w, tk::Length h, tk::ContainerStyle style) {
    tk::Container c(tk::space(tk::Length::shrink(), tk::Length::shrink()));
    c.width(w).height(h).style(std::move(style));
    return c;
}
} // namespace

tk::Container styled_box_a(tk::Color c) {
    return shape(8.0f, 8.0f, theme::tint_box(c));
}

tk::Container styled_box_b(tk::Color c) {
    return styled_box_a(c);
}

tk::Container styled_box_c(tk::Color c) {
    return shape(tk::Length::fill(), 1.0f, theme::fill_box(c));
}

// The fill height spreads: a row that holds this rule and goes through follow_children fills its
// parent's height too.
tk::Container styled_box_d() {
    return shape(1.0f, tk::Length::fill(), theme::fill_box(theme::palette::outline));
}

} // namespace ui
