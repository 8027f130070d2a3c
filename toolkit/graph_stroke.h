// Coverage of a round stroke along the graph of a function: a polyline whose x never goes back,
// as the editor's waveform, spectrum and response curves are. Such a stroke (round caps and
// joins, so the points within half the width of the line) meets every vertical line in one
// interval, which can be worked out exactly; the coverage of a pixel is the mean of that
// interval's overlap with the pixel's rows over evenly spaced columns inside it. A general
// scan converter instead walks every edge of the stroke's outline through sub-rows of every
// pixel row, which for a steep, jagged waveform costs several times as much.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "toolkit/geometry.h"

namespace tk {

// A mask of whole device pixels: coverage 0..255, row by row, `stride` bytes a row (the width
// rounded up to whole 32-bit words, as image surfaces take it).
struct CoverageMask {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<uint8_t> alpha;
};

// Columns sampled inside each pixel: coverage across a steep edge is off by at most 1/16.
inline constexpr int graph_stroke_columns = 8;

// Fewer points than a plotted curve has: not worth a mask.
inline constexpr size_t graph_stroke_min_points = 16;

// True when the points (device pixels) form a graph whose stroke this rasterises: at least one
// point, all finite, x never decreasing.
bool is_graph(std::span<const Point> points);

// The coverage of the stroke of `radius` (half the width) along the graph, limited to the
// pixels of `limit` (x, y, width, height in device pixels). An empty mask when nothing is covered.
void rasterize_graph_stroke(std::span<const Point> points, float radius, const Rect& limit,
                            CoverageMask& out);

} // namespace tk
