// The UI scale: one factor per thread, 1.0 except while the editor builds its view, and the
// rounding pixel functions the view code sizes its spacings and paddings with.
#pragma once

namespace ui {

// The scale that fits a base size into the available size: the smaller of the two ratios
// (a ratio that is not a number is ignored), clamped to 1..1.75; 1 for a degenerate base or
// an infinite or undefined ratio.
float fit_scale(float width, float height, float base_width, float base_height);

// The current thread's scale cell, for reading and writing.
float& scale_ref();

// round(n x scale), halves away from zero, as a whole number of logical pixels.
float px(float n);
inline float px4() {
    return px(4.0f);
}
inline float px6() {
    return px(6.0f);
}
inline float px8() {
    return px(8.0f);
}
inline float px10() {
    return px(10.0f);
}
inline float px12() {
    return px(12.0f);
}

// Holds a scale for the lifetime of the scope (one view build) and restores the previous one.
class ScaleScope {
  public:
    explicit ScaleScope(float scale) : saved_(scale_ref()) { scale_ref() = scale; }
    ~ScaleScope() { scale_ref() = saved_; }
    ScaleScope(const ScaleScope&) = delete;
    ScaleScope& operator=(const ScaleScope&) = delete;

  private:
    float saved_;
};

} // namespace ui
