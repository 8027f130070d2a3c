/*
 * Computes the view's scale, stores it per thread and rounds lengths with it.
 */
#include "quillview/src/theme/scale.h"

#include <cmath>

#include "framework/numeric.h"

namespace ui {

namespace {
thread_local float ui_scale = 1.0f;
}

float fit_scale(float width, float height, float base_width, float base_height) {
    if (base_width <= 0.0f || base_height <= 0.0f) return 1.0f;
    const float m = num::fmin(width / base_width, height / base_height);
    if (!std::isfinite(m)) return 1.0f;
    return num::clamp(m, 1.0f, 1.75f);
}

float& scale_ref() {
    return ui_scale;
}

// At a scale of 1.25, px(10) is 12.5 rounded to 13.
float px(float n) {
    return std::round(n * ui_scale);
}

} // namespace ui
