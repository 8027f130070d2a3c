#include "quillview/src/theme/container_styles.h"

#include "quillview/src/draw/color.h"
#include "quillview/src/theme/metrics.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/theme/recipes.h"

namespace theme {

namespace {

tk::ContainerStyle box(tk::Background bg, tk::Radius r) {
    tk::ContainerStyle s;
    s.background = std::move(bg);
    s.border.radius = r;
    return s;
}

tk::ContainerStyle outlined(tk::Background bg, tk::Color outline, tk::Radius r) {
    tk::ContainerStyle s = box(std::move(bg), r);
    s.border.color = outline;
    s.border.width = 1.0f;
    return s;
}

tk::ContainerStyle with_text(tk::ContainerStyle s, tk::Color text) {
    s.text_color = text;
    return s;
}

} // namespace

tk::ContainerStyle source_halo(tk::Color c, bool muted) {
    if (muted) return box(palette::outline, radius::box);
    tk::ContainerStyle s = box(c, radius::box);
    s.shadow = halo(c);
    return s;
}

tk::ContainerStyle left_stripe(tk::Color c) {
    return box(c, tk::Radius(radius::large, 0.0f, 0.0f, radius::large));
}

tk::ContainerStyle row_shade(bool lit) {
    return box(lit ? palette::hover_tint_strong : palette::row_shade, radius::row);
}

tk::ContainerStyle outlined_well(std::optional<tk::Color> c1, tk::Color c2, bool highlight) {
    if (highlight) return outlined(palette::well_shade, c2, radius::small);
    if (c1) return outlined(palette::well_shade, *c1, radius::small);
    return box(palette::well_shade, radius::small);
}

tk::ContainerStyle raised_chip(std::optional<tk::Color> outline) {
    if (outline) return outlined(sunken_gradient(), *outline, radius::box);
    tk::ContainerStyle s = box(raised_gradient(), radius::box);
    s.shadow = drop_shadow();
    return s;
}

tk::ContainerStyle dim_badge() {
    return box(palette::well_shade, radius::small);
}

tk::ContainerStyle tag_box() {
    return outlined(palette::hover_fill, palette::outline, radius::box);
}

tk::ContainerStyle tint_box(tk::Color c) {
    return box(c, radius::box);
}

tk::ContainerStyle raised_box() {
    tk::ContainerStyle s = box(raised_gradient(), radius::small);
    s.shadow = drop_shadow();
    return s;
}

tk::ContainerStyle tint_box_small(tk::Color c) {
    return box(c, radius::tiny);
}

tk::ContainerStyle card_header() {
    return with_text(box(palette::card_header, tk::Radius(radius::small, radius::small, 0.0f, 0.0f)),
                     palette::text_primary);
}

tk::ContainerStyle fill_box(tk::Color c) {
    return box(c, tk::Radius(0.0f));
}

tk::ContainerStyle card_body() {
    return with_text(box(draw::gradient_stops({{0.0f, palette::raised_bottom}, {0.4f, palette::menu_fill}}),
                         radius::small),
                     palette::text_primary);
}

tk::ContainerStyle inset_panel() {
    return with_text(outlined(draw::gradient_stops(
                                  {{0.0f, darken(palette::panel_fill, 0.55f)}, {0.12f, palette::panel_fill}}),
                              palette::panel_outline, radius::box),
                     palette::text_primary);
}

tk::ContainerStyle header_strip() {
    return with_text(box(draw::gradient_stops({{0.0f, darken(palette::well, 0.55f)}, {0.15f, palette::well}}),
                         radius::pill),
                     palette::text_secondary);
}

tk::ContainerStyle chain_row_box(tk::Color c, bool selected, bool outlined_row) {
    tk::ContainerStyle s = box(
        selected ? tk::Background(raised_gradient()) : tk::Background(palette::idle_shade), radius::large);
    if (selected) s.shadow = drop_shadow();
    if (outlined_row) s.border = {c, 1.0f, tk::Radius(radius::large)};
    return s;
}

tk::ContainerStyle chain_slot_box(tk::Color c, bool lit) {
    return outlined(palette::slot_shade, lit ? c : palette::slot_outline, radius::large);
}

tk::ContainerStyle drag_ghost_box(tk::Color c) {
    tk::ContainerStyle s = outlined(
        draw::gradient_stops({{0.0f, lighten(palette::raised_top, 0.08f)}, {1.0f, palette::raised_bottom}}),
        c.with_alpha(palette::hover_outline_alpha), radius::large);
    s.shadow = {palette::drop_shadow, {0.0f, 4.0f}, 10.0f};
    return s;
}

} // namespace theme
