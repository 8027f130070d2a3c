/*
 * Turns a widget's status flags into a finished set of colours and opacities for the slider and
 * the toggle. Both functions depend on their arguments alone, so equal inputs give equal looks. In
 * both, disabled suppresses the hover lift and the halo.
 */
#include "quillview/src/theme/control_styles.h"

#include "quillview/src/draw/color.h"

namespace theme {

namespace cc = control_colors;

SliderStyle slider_style(tk::Color color, SliderStatus s) {
    SliderStyle st;
    if (s.disabled) {
        st.opacity = cc::disabled_opacity;
        st.fill = cc::dim;
        st.value_text = palette::text_caption;
        st.label = palette::text_caption;
    } else {
        // Dragging takes precedence over hovering: the fill returns to the plain colour and the
        // value text takes it on.
        st.fill = s.hovered && !s.dragging ? draw::mix_color(color, palette::white, 0.2f) : color;
        st.value_text = s.dragging ? color : palette::text_primary;
        st.label = palette::text_secondary;
    }
    const bool highlighted = !s.disabled && (s.hovered || s.dragging);
    const float t = highlighted ? cc::hover_lift : 0.0f;
    st.thumb_top = draw::mix_color(cc::thumb_top, palette::white, t);
    st.thumb_bottom = draw::mix_color(cc::thumb_bottom, palette::white, t);
    if (highlighted) st.halo = color.with_alpha(s.dragging ? 0.6f : 0.35f);
    return st;
}

ToggleStyle toggle_style(tk::Color color, bool compact, ToggleStatus s, bool on_raised) {
    ToggleStyle st;
    st.opacity = s.disabled ? cc::disabled_opacity : 1.0f;
    const float t = s.hovered && !s.disabled ? cc::hover_lift : 0.0f;
    // Holding the toggle down already sinks the body, but the dot, symbol and halo wait for `on`.
    const bool lit = s.on || s.pressed;
    st.drop = lit && !compact ? 1.0f : 0.0f;
    st.sunken = lit;
    const bool sink = lit && on_raised;
    st.box_top = draw::mix_color(sink ? cc::sunk_top : palette::raised_top, palette::white, t);
    st.box_bottom = draw::mix_color(sink ? cc::sunk_bottom : palette::raised_bottom, palette::white, t);
    // Opacity is multiplied into the caller's own alpha: 0.5 becomes 0.2 when disabled. The box
    // colours do not carry it.
    const tk::Color lit_color = color.with_alpha(color.a * st.opacity);
    st.dot = s.on ? lit_color : cc::dim.with_alpha(st.opacity);
    st.label = (s.on || s.hovered ? palette::text_primary : palette::text_secondary).with_alpha(st.opacity);
    st.symbol =
        s.on ? lit_color : (s.hovered ? palette::text_secondary : palette::text_muted).with_alpha(st.opacity);
    if (s.on && !s.disabled) st.halo = color.with_alpha(0.1f);
    return st;
}

} // namespace theme
