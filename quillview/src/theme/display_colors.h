// Colours of the time-based effect displays (reverb, delay, chorus, flanger): the shared display
// colours under the roles these views give them, and the few only they use. The accent and the
// second channel's colour come from the panel.
#pragma once

#include "quillview/src/theme/fx_display_styles.h"

namespace theme::display_colors {
namespace fx = fx_display_colors;
inline constexpr tk::Color grid = fx::grid;               // grid lines
inline constexpr tk::Color strong_grid = fx::grid_strong; // 0 dB, whole seconds, centre lines
inline constexpr tk::Color axis_label = fx::label;        // "10", "1k", "0.5 s"
inline constexpr tk::Color title = fx::caption;           // "delay (ms)", section titles
inline constexpr tk::Color caption = fx::neutral;         // captions, the dry bar, the voice count
inline constexpr tk::Color reference = fx::inactive;      // base lines, the sweep's limits
inline constexpr tk::Color passes = fx::low_cut;          // later echoes, three passes
inline constexpr tk::Color second_channel = fx::even;     // right channel, far voices
inline constexpr tk::Color inset_fill = palette::panel_fill.with_alpha(0.9f);
inline constexpr tk::Color marker = palette::text_secondary.with_alpha(0.5f);
inline constexpr float label_size = 9.0f;
inline constexpr float ring_alpha = 0.55f;
inline constexpr float bar_alpha = 0.85f;
inline constexpr float area_alpha = fx::area_alpha;
} // namespace theme::display_colors
