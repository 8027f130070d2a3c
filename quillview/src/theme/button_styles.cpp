#include "quillview/src/theme/button_styles.h"

#include "quillview/src/draw/color.h"
#include "quillview/src/theme/metrics.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/theme/recipes.h"

namespace theme {

namespace {

bool lit(tk::ButtonStatus s) {
    return s == tk::ButtonStatus::Hovered || s == tk::ButtonStatus::Pressed;
}

tk::ButtonStyle look(tk::Background bg, tk::Color text, float r) {
    tk::ButtonStyle s;
    s.background = std::move(bg);
    s.text_color = text;
    s.border.radius = tk::Radius(r);
    return s;
}

} // namespace

tk::ButtonStyle ghost_button(tk::ButtonStatus status) {
    tk::ButtonStyle s = look({}, palette::black, radius::pill);
    s.border.width = 1.0f;
    s.border.color = lit(status) ? palette::hover_outline : palette::transparent;
    return s;
}

tk::ButtonStyle outline_button(tk::ButtonStatus status) {
    tk::ButtonStyle s = lit(status) ? look(palette::hover_fill, palette::text_primary, radius::pill)
                                    : look(palette::menu_fill, palette::text_secondary, radius::pill);
    s.border.width = 1.0f;
    s.border.color = palette::outline;
    return s;
}

tk::ButtonStyle accent_row_button(bool selected, tk::ButtonStatus status) {
    if (selected)
        return look(draw::gradient_stops_90({{0.0f, palette::accent.with_alpha(0.14f)},
                                             {1.0f, palette::accent.with_alpha(0.03f)}}),
                    palette::text_primary, 0.0f);
    if (lit(status)) return look(palette::hover_tint, palette::text_primary, 0.0f);
    return look({}, palette::text_primary, 0.0f);
}

tk::ButtonStyle chip_button(bool selected, tk::ButtonStatus status) {
    if (selected) {
        tk::ButtonStyle s = look(raised_gradient(), palette::text_primary, radius::large);
        s.shadow = drop_shadow();
        return s;
    }
    if (lit(status)) return look(palette::hover_tint_strong, palette::text_primary, radius::large);
    return look(palette::idle_shade, palette::text_secondary, radius::large);
}

tk::ButtonStyle icon_button_style(tk::ButtonStatus status) {
    return lit(status) ? look(palette::hover_fill, palette::text_primary, radius::large)
                       : look({}, palette::text_secondary, radius::large);
}

tk::ButtonStyle toggle_button(bool selected, tk::ButtonStatus status) {
    const float h = status == tk::ButtonStatus::Hovered ? 0.08f : 0.0f;
    const tk::Color top = lighten(palette::raised_top, h), bottom = lighten(palette::raised_bottom, h);
    if (selected || status == tk::ButtonStatus::Pressed)
        return look(draw::gradient_stops({{0.0f, bottom}, {1.0f, top}}),
                    selected ? palette::text_primary : palette::text_secondary, radius::row);
    tk::ButtonStyle s =
        look(draw::gradient_stops({{0.0f, top}, {1.0f, bottom}}), palette::text_secondary, radius::row);
    s.shadow = drop_shadow();
    return s;
}

tk::ButtonStyle tab_button(bool selected, tk::ButtonStatus status) {
    if (status == tk::ButtonStatus::Pressed)
        return look(sunken_gradient(), palette::text_primary, radius::large);
    if (selected) {
        tk::ButtonStyle s = look(raised_gradient(), palette::text_primary, radius::large);
        s.shadow = drop_shadow();
        return s;
    }
    if (status == tk::ButtonStatus::Hovered)
        return look(palette::hover_tint_strong, palette::text_primary, radius::large);
    return look({}, palette::text_secondary, radius::large);
}

tk::ButtonStyle sync_button(tk::Color c, bool on, tk::ButtonStatus status) {
    const float t = lit(status) ? 0.08f : 0.0f;
    const tk::Color top = lighten(palette::raised_top, t), bottom = lighten(palette::raised_bottom, t);
    if (on || status == tk::ButtonStatus::Pressed)
        return look(draw::gradient_stops({{0.0f, bottom}, {1.0f, top}}), on ? c : palette::text_primary,
                    radius::large);
    tk::ButtonStyle s = look(
        draw::gradient_stops({{0.0f, top}, {1.0f, bottom}}),
        status == tk::ButtonStatus::Hovered ? palette::text_primary : palette::text_secondary, radius::large);
    s.shadow = drop_shadow();
    return s;
}

} // namespace theme
