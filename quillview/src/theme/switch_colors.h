// Colours of the segmented switch, the voice displays and the vowel pad, beside the palette's roles.
#pragma once

#include "quillview/src/theme/palette.h"

namespace theme {

// The rim tone: outlines of the current segment, inactive markers and dots, dashed guides.
inline constexpr tk::Color rim = tk::Color::hex(0x3A3F46);

namespace segmented_colors {
inline constexpr tk::Color label = palette::text_secondary;
inline constexpr tk::Color label_lit = palette::text_primary; // selected or hovered
inline constexpr tk::Color masked = palette::text_caption;
inline constexpr tk::Color sublabel = palette::text_muted;
inline constexpr tk::Color raised_top = palette::raised_top;
inline constexpr tk::Color raised_bottom = palette::raised_bottom;
inline constexpr tk::Color grid_idle_border = palette::outline;
inline constexpr tk::Color grid_hover_fill = palette::hover_fill;
inline constexpr float row_hover_alpha = 0.035f;
inline constexpr float grid_selected_alpha = 0.04f;
inline constexpr float dot_hover_lift = 0.08f;
} // namespace segmented_colors

namespace voice_display_colors {
inline constexpr tk::Color centre_line = palette::hover_fill;
inline constexpr tk::Color grid = palette::hover_fill;
inline constexpr tk::Color marker = palette::outline;
inline constexpr tk::Color label = palette::text_muted;
inline constexpr tk::Color axis_label = palette::text_caption;
inline constexpr tk::Color harmonic = palette::text_primary.with_alpha(0.32f);
inline constexpr tk::Color badge_text = palette::text_primary;
inline constexpr tk::Color badge_hole = palette::menu_fill;
inline constexpr tk::Color readout_box = palette::hover_fill.with_alpha(0.85f);
inline constexpr tk::Color idle_line = palette::text_secondary;
} // namespace voice_display_colors

namespace vowel_pad_colors {
inline constexpr tk::Color grid = palette::hover_fill;
inline constexpr tk::Color centre_line = palette::outline;
inline constexpr tk::Color letter = palette::text_secondary;
inline constexpr tk::Color axis_label = palette::text_caption;
inline constexpr tk::Color live_hole = tk::Color::hex(0x0A0B0D);
} // namespace vowel_pad_colors

} // namespace theme
