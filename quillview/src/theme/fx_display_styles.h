// Colours of the effect displays (EQ, filter, rotary, distortion, XY pad and the time-based views).
#pragma once

#include "quillview/src/theme/palette.h"

namespace theme::fx_display_colors {
inline constexpr tk::Color grid = palette::hover_fill;          // grid lines and zero axes
inline constexpr tk::Color grid_strong = palette::outline;      // 0 dB lines, centre lines, cutoff line
inline constexpr tk::Color label = palette::text_caption;       // axis labels and numbers
inline constexpr tk::Color caption = palette::text_muted;       // strip titles
inline constexpr tk::Color inactive = tk::Color::hex(0x3A3F46); // inactive handles, dry traces
inline constexpr tk::Color neutral = palette::text_secondary;   // unmodulated rings, plain mics
inline constexpr tk::Color modulation = tk::Color::hex(0xCB63B6);
inline constexpr tk::Color even = tk::Color::hex(0x22C9DC); // even harmonics, clean lows
inline constexpr tk::Color low_cut = tk::Color::hex(0x6A9DEA);
inline constexpr tk::Color readout_fill = palette::hover_fill;
inline constexpr tk::Color readout_text = palette::text_primary;
inline constexpr float area_alpha = 0.12f; // fills under response curves
} // namespace theme::fx_display_colors
