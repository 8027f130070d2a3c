// Colour mixing and gradient builders of the drawing helpers.
#pragma once

#include <initializer_list>
#include <span>

#include "toolkit/canvas.h"

namespace draw {

// a + (b - a) x clamp(t, 0, 1) on all four channels, alpha included (NaN t gives a).
tk::Color mix_color(tk::Color a, tk::Color b, float t);

// Vertical (offset 0 at the top edge) and horizontal (0 at the left edge) gradients; offsets are
// clamped to 0..1 and the stops added in order (a ninth is dropped).
tk::Gradient gradient_stops(std::span<const tk::GradientStop> stops);
tk::Gradient gradient_stops_90(std::span<const tk::GradientStop> stops);
inline tk::Gradient gradient_stops(std::initializer_list<tk::GradientStop> stops) {
    return gradient_stops(std::span<const tk::GradientStop>(stops.begin(), stops.size()));
}
inline tk::Gradient gradient_stops_90(std::initializer_list<tk::GradientStop> stops) {
    return gradient_stops_90(std::span<const tk::GradientStop>(stops.begin(), stops.size()));
}

} // namespace draw
