// The plot area and the logarithmic frequency axis (20 Hz to 20 kHz) the effect displays share.
#pragma once

#include <cmath>

#include "framework/numeric.h"
#include "toolkit/geometry.h"

namespace ui::fx_plot {

// The area a display draws in: its bounds inset on every side, at least 1 x 1.
struct Plot {
    float left = 0.0f, top = 0.0f, width = 1.0f, height = 1.0f;
    float right() const { return left + width; }
    float bottom() const { return top + height; }
    float mid() const { return top + height * 0.5f; }
};
inline Plot plot_of(const tk::Rect& b, float inset) {
    return {b.x + inset, b.y + inset, num::fmax(b.width - 2.0f * inset, 1.0f),
            num::fmax(b.height - 2.0f * inset, 1.0f)};
}

// The horizontal fraction of a frequency (below 20 Hz and NaN at the left edge) and back.
inline float freq_fraction(float f) {
    return num::clamp(std::log(num::fmax(f, 20.0f) / 20.0f) / std::log(1000.0f), 0.0f, 1.0f);
}
inline float fraction_freq(float t) {
    return 20.0f * std::pow(1000.0f, t);
}

// The grid's frequencies: 100 Hz, 1 kHz, 10 kHz as fractions, with their labels.
struct GridLine {
    float t;
    const char* label;
};
inline constexpr GridLine freq_grid[3] = {{0.23299f, "100"}, {0.56632334f, "1k"}, {0.89965665f, "10k"}};

} // namespace ui::fx_plot
