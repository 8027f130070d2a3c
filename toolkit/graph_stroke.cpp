#include "toolkit/graph_stroke.h"

#include <algorithm>
#include <cmath>

namespace tk {

namespace {

// One segment's band (the points within the radius of its line, between the perpendiculars at
// its ends), kept in the form its vertical cross-sections are read from.
struct Band {
    float ax, ay, bx; // the ends' x and the start's y
    float slope;      // dy / dx of the line (0 when vertical)
    float half;       // half the band's height on a vertical line (radius / cos), or -1: vertical
    float cut;        // -dx / dy: the perpendiculars' slope as y per x, 0 when horizontal
    float reach;      // the perpendicular through the end's offset from the start's, in y (len / uy)
    bool horizontal, vertical;
};

Band band(Point a, Point b, float r) {
    const float dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
    Band s{};
    s.ax = a.x, s.ay = a.y, s.bx = b.x;
    s.vertical = dx == 0.0f;
    s.horizontal = dy == 0.0f;
    const float ux = dx / len, uy = dy / len;
    s.slope = s.vertical ? 0.0f : dy / dx;
    s.half = s.vertical ? -1.0f : r / ux;
    s.cut = s.horizontal ? 0.0f : -ux / uy;
    s.reach = s.horizontal ? 0.0f : len / uy;
    return s;
}

// The rasteriser's inputs are finite (checked), so plain comparisons serve for min and max here;
// the library's NaN-ignoring ones are calls, and this loop runs a few hundred thousand times a frame.
inline float lesser(float a, float b) {
    return b < a ? b : a;
}
inline float greater(float a, float b) {
    return b > a ? b : a;
}

// Widens [lo, hi] by the band's cross-section at x, when the vertical line meets the band.
inline void add_band(const Band& s, float x, float r, float& lo, float& hi) {
    const float t = x - s.ax;
    float l = -INFINITY, h = INFINITY;
    if (s.vertical) {
        if (t > r || t < -r) return;
    } else {
        const float c = s.ay + t * s.slope;
        l = c - s.half, h = c + s.half;
    }
    if (s.horizontal) {
        if (t < 0.0f || x > s.bx) return;
    } else {
        // Between the perpendiculars through the ends: y = ay + t * cut and that plus reach.
        const float p0 = s.ay + t * s.cut, p1 = p0 + s.reach;
        l = greater(l, lesser(p0, p1));
        h = lesser(h, greater(p0, p1));
    }
    if (l <= h) lo = lesser(lo, l), hi = greater(hi, h);
}

inline void add_disk(Point c, float x, float r, float& lo, float& hi) {
    const float d = x - c.x, q = r * r - d * d;
    if (q < 0.0f) return;
    const float h = std::sqrt(q);
    lo = lesser(lo, c.y - h), hi = greater(hi, c.y + h);
}

} // namespace

bool is_graph(std::span<const Point> points) {
    if (points.empty()) return false;
    for (size_t i = 0; i < points.size(); ++i) {
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) return false;
        if (i > 0 && points[i].x < points[i - 1].x) return false;
    }
    return true;
}

void rasterize_graph_stroke(std::span<const Point> points, float r, const Rect& limit, CoverageMask& out) {
    out.width = out.height = out.stride = 0;
    out.alpha.clear();
    if (points.empty() || !(r > 0.0f)) return;
    float y0 = points[0].y, y1 = y0;
    for (const Point& p : points)
        y0 = std::fmin(y0, p.y), y1 = std::fmax(y1, p.y);
    const float left = std::fmax(points.front().x - r, limit.x),
                right = std::fmin(points.back().x + r, limit.right());
    const float top = std::fmax(y0 - r, limit.y), bottom = std::fmin(y1 + r, limit.bottom());
    if (!(left < right) || !(top < bottom)) return;
    out.x = int(std::floor(left));
    out.y = int(std::floor(top));
    out.width = int(std::ceil(right)) - out.x;
    out.height = int(std::ceil(bottom)) - out.y;
    out.stride = (out.width + 3) & ~3;
    out.alpha.assign(size_t(out.stride) * size_t(out.height), 0);

    std::vector<Band> bands;
    bands.reserve(points.size());
    for (size_t i = 0; i + 1 < points.size(); ++i)
        if (points[i] != points[i + 1]) bands.push_back(band(points[i], points[i + 1], r));

    constexpr int n = graph_stroke_columns;
    constexpr float weight = 1.0f / float(n);
    // Per row of the column: the partly covered rows' coverage, and steps (taken in a running
    // sum) for the rows an interval covers whole.
    std::vector<float> part(size_t(out.height) + 1, 0.0f), whole(size_t(out.height) + 1, 0.0f);
    const float row0 = float(out.y), rows = float(out.height);
    size_t first_band = 0, first_point = 0;
    for (int col = 0; col < out.width; ++col) {
        int touched0 = out.height, touched1 = -1;
        for (int k = 0; k < n; ++k) {
            const float x = float(out.x + col) + (float(k) + 0.5f) * weight;
            while (first_band < bands.size() && bands[first_band].bx + r < x)
                ++first_band;
            while (first_point < points.size() && points[first_point].x + r < x)
                ++first_point;
            float lo = INFINITY, hi = -INFINITY;
            for (size_t i = first_band; i < bands.size() && bands[i].ax - r <= x; ++i)
                add_band(bands[i], x, r, lo, hi);
            for (size_t i = first_point; i < points.size() && points[i].x - r <= x; ++i)
                add_disk(points[i], x, r, lo, hi);
            lo = greater(lo - row0, 0.0f), hi = lesser(hi - row0, rows);
            if (!(lo < hi)) continue;
            const int r0 = int(lo), r1 = int(hi) < out.height ? int(hi) : out.height - 1;
            if (r0 == r1) {
                part[size_t(r0)] += (hi - lo) * weight;
            } else {
                part[size_t(r0)] += (float(r0 + 1) - lo) * weight;
                part[size_t(r1)] += (hi - float(r1)) * weight;
                whole[size_t(r0 + 1)] += weight;
                whole[size_t(r1)] -= weight;
            }
            touched0 = r0 < touched0 ? r0 : touched0;
            touched1 = r1 > touched1 ? r1 : touched1;
        }
        float run = 0.0f;
        for (int row = touched0; row <= touched1; ++row) {
            run += whole[size_t(row)];
            const float c = lesser(part[size_t(row)] + run, 1.0f);
            out.alpha[size_t(row) * size_t(out.stride) + size_t(col)] =
                uint8_t(greater(c, 0.0f) * 255.0f + 0.5f);
            part[size_t(row)] = whole[size_t(row)] = 0.0f;
        }
    }
}

} // namespace tk
