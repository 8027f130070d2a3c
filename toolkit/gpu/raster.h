// The CPU side of path drawing for the GPU renderers: paths flattened to polylines in device
// pixels, dashes, stroke outlines (the union of segment, join and cap polygons, all wound the same
// way so the non-zero rule fills their union) and an anti-aliasing coverage rasterizer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "toolkit/canvas.h"
#include "toolkit/gpu/draw_list.h"

namespace tk::gpu {

struct Polyline {
    std::vector<Point> points;
    bool closed = false;
};

// Largest distance of a flattened curve from the true one, in device pixels.
inline constexpr float flatness = 0.1f;

// The subpaths of a path in device pixels (logical x scale), arcs cut into chords that stay within
// `flatness` of a circle `outset` pixels outside the arc (half a stroke width, so that the stroke's
// outer edge is as smooth as the centre line). Points that are not finite are dropped.
std::vector<Polyline> flatten(const Path& path, float scale, float outset = 0.0f);

// The "on" pieces of a dash pattern (device pixels; a pattern of odd length repeats twice, as
// on/off alternate) walked from `offset` into it, restarted on every subpath. A piece of zero
// length is a single point (round and square caps draw it).
std::vector<Polyline> dash(const std::vector<Polyline>& lines, std::span<const float> pattern, float offset);

// Polygons whose non-zero union is the stroke of `lines` at `width` device pixels.
void stroke_outline(const std::vector<Polyline>& lines, float width, LineCap cap, LineJoin join,
                    std::vector<std::vector<Point>>& out, float miter_limit = 10.0f);

// Coverage of closed polygons over a device rectangle: 15 sample rows per pixel, each crossing
// placed exactly along the row, so a horizontal edge is off by at most 1/30 of a pixel's height.
class Rasterizer {
  public:
    void clear() { edges_.clear(); }
    void add_polygon(std::span<const Point> points);
    void add_polylines(const std::vector<Polyline>& lines); // each one closed for filling
    // Device bounds of what was added (empty when nothing).
    IRect bounds() const;
    // Writes coverage 0..255 of `area` into `out` (rows of `stride` bytes), within the device
    // rectangle `clip` (x0, y0, x1, y1; its edges cut rows exactly, columns by sample row) when
    // given; true when any is non-zero.
    bool render(const IRect& area, FillRule rule, uint8_t* out, int stride, const float* clip = nullptr);

  private:
    struct Edge {
        float x0, y0, x1, y1; // y0 < y1
        int dir;
    };
    std::vector<Edge> edges_;
    std::vector<float> row_, delta_;
    struct Crossing {
        float x;
        int dir;
    };
    std::vector<Crossing> crossings_;
    std::vector<int> active_;
};

} // namespace tk::gpu
