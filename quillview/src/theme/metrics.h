// The fixed metrics of the theme: corner radii and the font families. Radii, border widths and
// shadows are not multiplied by the UI scale.
#pragma once

#include "toolkit/font.h"

namespace theme {

namespace radius {
inline constexpr float tiny = 2.5f;  // filter chips
inline constexpr float small = 3.0f; // wells, badges, cards
inline constexpr float box = 4.0f;   // tag boxes, chips, panels, inputs
inline constexpr float row = 5.0f;   // shaded rows, toggle buttons
inline constexpr float large = 6.0f; // tabs, chain rows, pick lists, icon buttons
inline constexpr float pill = 8.0f;  // outline buttons, menus, header strips
} // namespace radius

// "Geist" for titles, labels and buttons; "Geist Mono" for numbers, values and captions;
// "Phosphor" for icon glyphs addressed by code point.
inline constexpr tk::Font sans(tk::Weight w = tk::Weight::Regular) {
    return tk::Font::geist(w);
}
inline constexpr tk::Font mono(tk::Weight w = tk::Weight::Regular) {
    return tk::Font::mono(w);
}
inline constexpr tk::Font icons() {
    return tk::Font::icons();
}

// Text sizes and the line height the builders share.
inline constexpr float line_height = 1.3f;
inline constexpr float mono_size = 10.5f;
inline constexpr float label_size = 11.0f;

} // namespace theme
