// One-line text of the drawing helpers and its measurement.
#pragma once

#include <cstddef>
#include <string_view>

#include "toolkit/canvas.h"

namespace draw {

// Draws one line at size s (line height 1.3 s) so that `at` is its left end, centre or right end
// (by `align`) and its vertical centre, in a box 400 px wide and 1.4 s high, clipped to `clip`.
// An empty text draws nothing.
void text(tk::Canvas& c, std::string_view text, tk::Font font, tk::AlignX align, float size, tk::Point at,
          const tk::Rect& clip, tk::Color color);

// A display's value grid line: the line from `left` over `width` at y, and its label right-aligned
// 6 px left of the line.
void labelled_hline(tk::Canvas& c, std::string_view label, float left, float y, float width, tk::Color line,
                    tk::Font font, float size, tk::Color label_color, const tk::Rect& clip);

// The width of the text laid out on one line at size s, as drawn.
float text_width(std::string_view text, tk::Font font, float size);

// The quick width estimate for "Geist Mono": 0.6 x s per character (not byte).
struct MonoWidth {
    float width = 0.0f;
    size_t chars = 0;
};
MonoWidth mono_text_width(std::string_view text, float size);

} // namespace draw
