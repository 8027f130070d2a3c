// Plain geometry and colour records of the toolkit. Lengths are logical pixels, y grows downwards.
#pragma once

#include <cmath>
#include <cstdint>

namespace tk {

// Small value records for positions, boxes, colours, insets and corner radii, compared field by
// field. Operations return a new record and leave their operands as they were. Rect stores an
// origin and a size and derives its far edges on demand, so its tests and overlaps go through
// right() and bottom().
struct Point {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const Point&, const Point&) = default;
    Point operator+(Point o) const { return {x + o.x, y + o.y}; }
    Point operator-(Point o) const { return {x - o.x, y - o.y}; }
    float distance(Point o) const { return std::hypot(x - o.x, y - o.y); }
};

struct Size {
    float width = 0.0f;
    float height = 0.0f;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    friend bool operator==(const Rect&, const Rect&) = default;
    Point position() const { return {x, y}; }
    Size size() const { return {width, height}; }
    Point center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    float right() const { return x + width; }
    float bottom() const { return y + height; }
    // Half-open on the far edges so that neighbouring rectangles never both contain a point.
    bool contains(Point p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    Rect translated(Point d) const { return {x + d.x, y + d.y, width, height}; }
    // Both sizes stop at zero but the origin still moves by the full left and top: a width of 10
    // shrunk by left 8 and right 6 gives x + 8 and width 0.
    Rect shrunk(float top, float right, float bottom, float left) const {
        return {x + left, y + top, std::fmax(width - left - right, 0.0f),
                std::fmax(height - top - bottom, 0.0f)};
    }
    // A negative d insets on all sides without the clamp of shrunk, so width 10 with d = -6 gives
    // -2.
    Rect expanded(float d) const { return {x - d, y - d, width + 2 * d, height + 2 * d}; }
    // The overlap of two rectangles (zero-sized when they do not meet).
    Rect intersection(const Rect& o) const {
        // Spans 0..10 and 6..20 give l = 6 and r = 10, a width of 4. Without an overlap r - l is
        // negative and the size is clamped to 0.
        const float l = std::fmax(x, o.x), t = std::fmax(y, o.y);
        const float r = std::fmin(right(), o.right()), b = std::fmin(bottom(), o.bottom());
        return {l, t, std::fmax(r - l, 0.0f), std::fmax(b - t, 0.0f)};
    }
    // Strict comparisons: rectangles that only share an edge do not intersect, which matches the
    // half-open contains.
    bool intersects(const Rect& o) const {
        return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
    }
};

// sRGB with straight alpha, channels 0..1.
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
    friend bool operator==(const Color&, const Color&) = default;
    static constexpr Color rgb8(uint8_t r, uint8_t g, uint8_t b, float a = 1.0f) {
        return {r / 255.0f, g / 255.0f, b / 255.0f, a};
    }
    // 0xRRGGBB
    static constexpr Color hex(uint32_t rgb, float a = 1.0f) {
        // The casts keep the low byte of each shift, so bits above the 24th are ignored: 0x336699
        // gives 51, 102, 153, or 0.2, 0.4, 0.6.
        return rgb8(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), a);
    }
    // Replaces the alpha rather than scaling it; with straight alpha the other channels need no
    // change.
    constexpr Color with_alpha(float alpha) const { return {r, g, b, alpha}; }
    static constexpr Color transparent() { return {0, 0, 0, 0}; }
    static constexpr Color black(float a = 1.0f) { return {0, 0, 0, a}; }
    static constexpr Color white(float a = 1.0f) { return {1, 1, 1, a}; }
};

// (top, right, bottom, left), as CSS writes it.
struct Padding {
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    float left = 0.0f;
    constexpr Padding() = default;
    // Not explicit, so a plain number converts to equal padding on all sides.
    constexpr Padding(float all) : top(all), right(all), bottom(all), left(all) {}
    constexpr Padding(float vertical, float horizontal)
        : top(vertical), right(horizontal), bottom(vertical), left(horizontal) {}
    constexpr Padding(float t, float r, float b, float l) : top(t), right(r), bottom(b), left(l) {}
    friend bool operator==(const Padding&, const Padding&) = default;
    float horizontal() const { return left + right; }
    float vertical() const { return top + bottom; }
};

// Corner radii: top-left, top-right, bottom-right, bottom-left.
struct Radius {
    float top_left = 0.0f;
    float top_right = 0.0f;
    float bottom_right = 0.0f;
    float bottom_left = 0.0f;
    constexpr Radius() = default;
    constexpr Radius(float all) : top_left(all), top_right(all), bottom_right(all), bottom_left(all) {}
    constexpr Radius(float tl, float tr, float br, float bl)
        : top_left(tl), top_right(tr), bottom_right(br), bottom_left(bl) {}
    friend bool operator==(const Radius&, const Radius&) = default;
};

} // namespace tk
