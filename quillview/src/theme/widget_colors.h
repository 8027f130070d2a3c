// Colours that only the knob, the piano keyboard, the scope and the preset browser use, beside the palette's
// roles.
#pragma once

#include "quillview/src/theme/palette.h"

namespace theme {

namespace knob_colors {
inline constexpr tk::Color track = palette::outline;
inline constexpr tk::Color disabled_arc = tk::Color::hex(0x3A3F46);
// On a raised surface: as far from its shade as the track is from an idle row's.
inline constexpr tk::Color raised_track = tk::Color::hex(0x33383E);
inline constexpr tk::Color raised_disabled_arc = palette::text_caption;
inline constexpr tk::Color disabled_text = palette::text_caption;
inline constexpr tk::Color pointer = palette::text_primary;
inline constexpr tk::Color caption = palette::text_secondary;
inline constexpr tk::Color mixed_ring = palette::text_secondary; // routes of several source colours
inline constexpr tk::Color live_dot = palette::text_primary;
inline constexpr tk::Color rim_shade = tk::Color::black(0.28f);
} // namespace knob_colors

// The keys in 0..1 RGB; the inverted set swaps the light and dark keys.
struct KeyColors {
    tk::Color white_base, white_top, white_bottom, white_label;
    tk::Color black_top, black_bottom, black_face_top, black_face_bottom, black_label;
};
namespace keyboard_colors {
constexpr tk::Color rgb(float r, float g, float b) {
    return {r, g, b, 1.0f};
}
inline constexpr tk::Color key_dark = rgb(0.06f, 0.065f, 0.075f);
inline constexpr tk::Color key_light = rgb(0.62f, 0.65f, 0.69f);
inline constexpr tk::Color face_light_top = rgb(0.74f, 0.76f, 0.79f);
inline constexpr tk::Color face_light_bottom = rgb(0.86f, 0.875f, 0.89f);
inline constexpr tk::Color face_dark_top = rgb(0.12f, 0.13f, 0.15f);
inline constexpr tk::Color face_dark_bottom = rgb(0.2f, 0.215f, 0.235f);
inline constexpr tk::Color label_dark = rgb(0.47f, 0.5f, 0.54f);
inline constexpr tk::Color label_light = rgb(0.55f, 0.58f, 0.62f);

inline constexpr KeyColors normal{key_light,     face_light_top,   face_light_bottom,
                                  label_dark,    key_dark,         rgb(0.1f, 0.11f, 0.12f),
                                  face_dark_top, face_dark_bottom, label_light};
inline constexpr KeyColors inverted{key_dark,  face_dark_top,  face_dark_bottom,  label_light, key_light,
                                    key_light, face_light_top, face_light_bottom, label_dark};
inline constexpr tk::Color background = palette::well;
inline constexpr tk::Color zone_label = tk::Color::hex(0x14171A);
} // namespace keyboard_colors

namespace scope_colors {
inline constexpr tk::Color zero_line = palette::hover_fill;
} // namespace scope_colors

namespace browser_colors {
inline constexpr tk::Color dot_off = tk::Color::hex(0x3A3F46); // unselected chip and tag dots
} // namespace browser_colors

} // namespace theme
