/*
 * Paints each body as a stack of quads through one helper, so the order of the calls is the order
 * of the layers, the later ones on top. Opacity is multiplied into the colours of every layer
 * separately, so a new layer in a fading body needs it as well. Nothing is kept between calls.
 */
#include "quillview/src/draw/quads.h"

#include <algorithm>

#include "framework/numeric.h"
#include "quillview/src/draw/color.h"
#include "quillview/src/theme/palette.h"

namespace draw {

namespace pal = theme::palette;

namespace {

// The radius overwrites the one in the given border, so callers can leave that field empty.
void quad(tk::Canvas& c, const tk::Rect& bounds, tk::Background bg, float radius, tk::Border border = {},
          tk::Shadow shadow = {}) {
    border.radius = tk::Radius(radius);
    c.fill_quad({bounds, border, shadow, std::move(bg)});
}

// Scales the colour's own alpha instead of replacing it: alpha 0.4 at opacity 0.5 gives 0.2.
tk::Color faded(tk::Color c, float opacity) {
    return c.with_alpha(c.a * opacity);
}

// Black at `alpha` at the top to transparent 3 px down (at most halfway down).
tk::Gradient top_shadow(float alpha, float height) {
    // At height 12 the fade ends at offset 3 / 12 = 0.25; at height 4 the 0.75 is capped to 0.5.
    // The floor of 1 avoids a division by zero.
    return gradient_stops({{0.0f, pal::black.with_alpha(alpha)},
                           {num::fmin(3.0f / num::fmax(height, 1.0f), 0.5f), pal::transparent}});
}

} // namespace

void fill_quad(tk::Canvas& c, const tk::Rect& bounds, tk::Color color) {
    quad(c, bounds, color, 0.0f);
}

void fill_rect(tk::Canvas& c, const tk::Rect& bounds, tk::Color color, float radius) {
    quad(c, bounds, color, radius);
}

void fill_circle(tk::Canvas& c, tk::Color color, tk::Point center, float radius) {
    quad(c, {center.x - radius, center.y - radius, 2.0f * radius, 2.0f * radius}, color, radius);
}

void hline(tk::Canvas& c, tk::Color color, float x, float y, float w) {
    fill_quad(c, {x, y - 0.5f, w, 1.0f}, color);
}

void vline(tk::Canvas& c, tk::Color color, float x, float y, float h) {
    fill_quad(c, {x - 0.5f, y, 1.0f, h}, color);
}

void panel_background(tk::Canvas& c, const tk::Rect& b) {
    quad(c, b, pal::panel_fill, 4.0f, {pal::panel_outline, 1.0f, {}});
    // Inset by the 1 px outline so the shadow does not darken it; radius 3 instead of 4 keeps the
    // corners parallel.
    const tk::Rect inner{b.x + 1.0f, b.y + 1.0f, num::fmax(b.width - 2.0f, 0.0f),
                         num::fmax(b.height - 2.0f, 0.0f)};
    quad(c, inner, top_shadow(pal::inner_shadow.a, b.height - 2.0f), 3.0f);
    // Lies in the pixel row under the bounds and starts 4 px in, where the rounded corner ends.
    fill_quad(c, {b.x + 4.0f, b.y + b.height, num::fmax(b.width - 8.0f, 0.0f), 1.0f}, pal::top_highlight);
}

void track_well(tk::Canvas& c, const tk::Rect& b, float radius, float opacity) {
    quad(c, b, faded(pal::well, opacity), radius);
    quad(c, b, top_shadow(pal::inner_shadow.a * opacity, b.height), radius);
    // Capped at half the width: with radius 99 on a 20 px well the inset is 10 and the lip has
    // width 0.
    const float inset = num::fmin(radius, b.width * 0.5f);
    fill_quad(c, {b.x + inset, b.y + b.height, num::fmax(b.width - 2.0f * inset, 0.0f), 1.0f},
              faded(pal::top_highlight, opacity));
}

void gradient_rect(tk::Canvas& c, const tk::Rect& b, tk::Color top, tk::Color bottom, float radius,
                   float opacity) {
    // Only this first quad carries the drop shadow; a second one on the overlay would darken it
    // twice.
    const tk::Shadow shadow{faded(pal::drop_shadow, opacity), {0.0f, 1.0f}, 2.0f};
    quad(c, b, gradient_stops({{0.0f, faded(top, opacity)}, {1.0f, faded(bottom, opacity)}}), radius, {},
         shadow);
    // One pixel as a share of the height: at 20 px the stops are 0, 0.05, 0.95 and 1. The floor of
    // 2 keeps the share at 0.5 or less, so the stops stay in order.
    const float e = 1.0f / num::fmax(b.height, 2.0f);
    quad(c, b,
         gradient_stops({{0.0f, faded(pal::top_highlight, opacity)},
                         {e, pal::transparent},
                         {num::clamp(1.0f - e, 0.0f, 1.0f), pal::transparent},
                         {1.0f, faded(pal::bottom_shade, opacity)}}),
         radius);
}

void gradient_rounded(tk::Canvas& c, const tk::Rect& b, tk::Color top, tk::Color bottom, float radius,
                      float opacity) {
    quad(c, b, gradient_stops({{0.0f, faded(top, opacity)}, {1.0f, faded(bottom, opacity)}}), radius);
    quad(c, b, top_shadow(pal::inner_shadow.a * opacity, b.height), radius);
}

} // namespace draw
