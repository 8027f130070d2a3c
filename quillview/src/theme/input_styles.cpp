/*
 * Builds toolkit style structs from the palette, the radii and the widget's current status. Each
 * function fills a fresh struct and keeps nothing between calls, so a status change shows only
 * when the style is asked for again. Depth comes from gradients whose first 12% differs from the
 * rest.
 */
#include "quillview/src/theme/input_styles.h"

#include "quillview/src/draw/color.h"
#include "quillview/src/theme/metrics.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/theme/recipes.h"

namespace theme {

tk::TextInputStyle text_input_style(tk::TextInputStatus status) {
    tk::TextInputStyle s;
    // The darkened top edge fades into the fill over 12% of the height, 3 pixels on a 25 pixel
    // field, and reads as an inner shadow.
    s.background =
        draw::gradient_stops({{0.0f, darken(palette::panel_fill, 0.55f)}, {0.12f, palette::panel_fill}});
    s.border = {status == tk::TextInputStatus::Focused ? palette::accent.with_alpha(palette::focus_alpha)
                                                       : palette::panel_outline,
                1.0f, tk::Radius(radius::box)};
    s.placeholder = palette::text_muted;
    s.value = palette::text_primary;
    s.selection = palette::accent.with_alpha(palette::selection_alpha);
    return s;
}

tk::PickListStyle pick_list_style(tk::Color c, tk::PickListStatus status) {
    tk::Color top = palette::raised_top, bottom = palette::raised_bottom;
    // Swapping the two ends gives the pressed look of sunken_gradient. An opened list gets no
    // hover lift, as the branches exclude each other.
    if (status == tk::PickListStatus::Opened) {
        top = palette::raised_bottom, bottom = palette::raised_top;
    } else if (status == tk::PickListStatus::Hovered) {
        top = lighten(top, 0.08f), bottom = lighten(bottom, 0.08f);
    }
    tk::PickListStyle s;
    s.text_color = palette::text_primary;
    s.handle_color = palette::text_muted;
    // The highlight derives from the top chosen above, so it follows the hovered and opened bodies
    // too.
    s.background = draw::gradient_stops({{0.0f, lighten(top, 0.07f)}, {0.12f, top}, {1.0f, bottom}});
    s.border = {status == tk::PickListStatus::Active ? palette::drop_shadow
                                                     : c.with_alpha(palette::hover_outline_alpha),
                1.0f, tk::Radius(radius::large)};
    return s;
}

tk::PickListStyle flat_pick_list_style(tk::PickListStatus status) {
    tk::PickListStyle s;
    s.text_color = palette::text_primary;
    s.handle_color = palette::text_muted;
    s.background = status == tk::PickListStatus::Active ? palette::transparent : palette::hover_fill;
    // No outline is drawn, but the radius still rounds the hover fill.
    s.border = {palette::transparent, 0.0f, tk::Radius(radius::large)};
    return s;
}

tk::MenuStyle menu_style() {
    tk::MenuStyle s;
    s.background = palette::menu_fill;
    s.border = {palette::outline, 1.0f, tk::Radius(radius::pill)};
    s.text_color = palette::text_secondary;
    s.selected_text_color = palette::text_primary;
    s.selected_background = palette::outline;
    s.shadow = {};
    return s;
}

} // namespace theme
