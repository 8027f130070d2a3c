// Paths and strokes of the drawing helpers: arcs for knobs and dials, lines, polylines for
// curves, dashed polylines and fills under curves. Angles are radians clockwise from straight up.
// Each call builds and draws one geometry frame (no caching here).
#pragma once

#include <vector>

#include "toolkit/canvas.h"

namespace draw {

// The arc clockwise from min(a0, a1) to max(a0, a1); the point at angle a is
// (cx + r sin a, cy - r cos a).
tk::Path arc_path(tk::Point center, float radius, float a0, float a1);

// Strokes a path (solid, round caps and joins) in a frame over the box (x0, y0)-(x1, y1) grown by
// the width on every side.
void stroke_path(tk::Canvas& c, const tk::Path& path, tk::Point p0, tk::Point p1, tk::Color color,
                 float width);
void stroke_arc(tk::Canvas& c, tk::Color color, tk::Point center, float radius, float a0, float a1,
                float width);
void stroke_line(tk::Canvas& c, tk::Color color, tk::Point p0, tk::Point p1, float width);
// The open polyline through the points; the list is consumed.
void stroke_polyline(tk::Canvas& c, std::vector<tk::Point> points, tk::Color color, float width);
// The open polyline with an on-off pattern (d drawn, g skipped, from offset 0), in a frame over
// the given bounds.
void stroke_pattern(tk::Canvas& c, const std::vector<tk::Point>& points, tk::Color color,
                    const tk::Rect& bounds, float drawn, float gap, float width);
// The area between the polyline and the baseline y, in a frame over the given bounds.
void fill_under_polyline(tk::Canvas& c, const std::vector<tk::Point>& points, float baseline, tk::Color color,
                         const tk::Rect& bounds);

} // namespace draw
