/*
 * Mixes colours channel by channel and builds gradients with one shared stop loop; the two
 * directions differ only in the empty gradient they start from.
 */
#include "quillview/src/draw/color.h"

#include "framework/numeric.h"

namespace draw {

// Red 0.2 and 0.6 at t 0.25 give 0.3; a t of 1.5 counts as 1.
tk::Color mix_color(tk::Color a, tk::Color b, float t) {
    const float k = num::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * k, a.g + (b.g - a.g) * k, a.b + (b.b - a.b) * k, a.a + (b.a - a.a) * k};
}

namespace {
tk::Gradient with_stops(tk::Gradient g, std::span<const tk::GradientStop> stops) {
    for (const tk::GradientStop& s : stops)
        g.add(s.offset, s.color);
    return g;
}
} // namespace

tk::Gradient gradient_stops(std::span<const tk::GradientStop> stops) {
    return with_stops(tk::Gradient::vertical(), stops);
}

tk::Gradient gradient_stops_90(std::span<const tk::GradientStop> stops) {
    return with_stops(tk::Gradient::horizontal(), stops);
}

} // namespace draw
