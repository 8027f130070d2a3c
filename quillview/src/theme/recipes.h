// The shared visual recipes of the theme: raised and sunken gradients, drop shadow, halo, and
// darkening or lightening a colour.
#pragma once

#include "quillview/src/draw/color.h"
#include "quillview/src/theme/palette.h"
#include "toolkit/canvas.h"

namespace theme {

// Vertical, raised_top at the top edge to raised_bottom at the bottom edge.
inline tk::Gradient raised_gradient() {
    return draw::gradient_stops({{0.0f, palette::raised_top}, {1.0f, palette::raised_bottom}});
}
// The raised gradient upside down: the look of a pressed or selected body.
inline tk::Gradient sunken_gradient() {
    return draw::gradient_stops({{0.0f, palette::raised_bottom}, {1.0f, palette::raised_top}});
}
inline tk::Shadow drop_shadow() {
    return {palette::drop_shadow, {0.0f, 1.0f}, 2.0f};
}
// A soft glow of a colour around a box.
inline tk::Shadow halo(tk::Color c) {
    return {c.with_alpha(palette::halo_alpha), {0.0f, 0.0f}, 4.0f};
}
inline tk::Color darken(tk::Color c, float t) {
    return draw::mix_color(c, palette::black, t);
}
inline tk::Color lighten(tk::Color c, float t) {
    return draw::mix_color(c, palette::white, t);
}

} // namespace theme
