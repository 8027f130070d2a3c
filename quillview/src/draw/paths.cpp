#include "quillview/src/draw/paths.h"

#include <cmath>

#include "framework/numeric.h"

namespace draw {

namespace {

tk::Stroke round_stroke(tk::Color color, float width) {
    tk::Stroke s;
    s.paint = color;
    s.width = width;
    s.cap = tk::LineCap::Round;
    s.join = tk::LineJoin::Round;
    return s;
}

tk::Path open_path(const std::vector<tk::Point>& points) {
    tk::Path p;
    p.move_to(points.front());
    for (size_t i = 1; i < points.size(); ++i)
        p.line_to(points[i]);
    return p;
}

// The stroke in a frame over the box (x0, y0)-(x1, y1) grown by the width on every side.
void stroke_in_box(tk::Canvas& c, const tk::Path& path, tk::Point p0, tk::Point p1, const tk::Stroke& s) {
    tk::Frame frame(
        {p0.x - s.width, p0.y - s.width, (p1.x - p0.x) + 2.0f * s.width, (p1.y - p0.y) + 2.0f * s.width});
    frame.stroke_path(path, s);
    c.draw_geometry(frame.into_geometry());
}

void stroke_points(tk::Canvas& c, const std::vector<tk::Point>& points, const tk::Stroke& s) {
    if (points.empty()) return;
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const tk::Point& p : points) {
        x0 = num::fmin(x0, p.x), x1 = num::fmax(x1, p.x);
        y0 = num::fmin(y0, p.y), y1 = num::fmax(y1, p.y);
    }
    // No coordinate that is a number on one axis: nothing can be drawn.
    if (!(x0 <= x1) || !(y0 <= y1)) return;
    stroke_in_box(c, open_path(points), {x0, y0}, {x1, y1}, s);
}

} // namespace

tk::Path arc_path(tk::Point center, float radius, float a0, float a1) {
    tk::Path p;
    p.arc(center, radius, num::fmin(a0, a1), num::fmax(a0, a1));
    return p;
}

void stroke_path(tk::Canvas& c, const tk::Path& path, tk::Point p0, tk::Point p1, tk::Color color,
                 float width) {
    stroke_in_box(c, path, p0, p1, round_stroke(color, width));
}

void stroke_arc(tk::Canvas& c, tk::Color color, tk::Point center, float radius, float a0, float a1,
                float width) {
    stroke_path(c, arc_path(center, radius, a0, a1), {center.x - radius, center.y - radius},
                {center.x + radius, center.y + radius}, color, width);
}

void stroke_line(tk::Canvas& c, tk::Color color, tk::Point p0, tk::Point p1, float width) {
    tk::Path p;
    p.move_to(p0).line_to(p1);
    // The box spanned by the two points, whichever way the segment runs: a line drawn right to
    // left or bottom to top must not get a box of negative size (nothing would show).
    stroke_path(c, p, {num::fmin(p0.x, p1.x), num::fmin(p0.y, p1.y)},
                {num::fmax(p0.x, p1.x), num::fmax(p0.y, p1.y)}, color, width);
}

void stroke_polyline(tk::Canvas& c, std::vector<tk::Point> points, tk::Color color, float width) {
    stroke_points(c, points, round_stroke(color, width));
}

void stroke_pattern(tk::Canvas& c, const std::vector<tk::Point>& points, tk::Color color,
                    const tk::Rect& bounds, float drawn, float gap, float width) {
    if (points.empty()) return;
    tk::Stroke s = round_stroke(color, width);
    s.dash = {drawn, gap};
    s.dash_offset = 0.0f;
    tk::Frame frame(bounds);
    frame.stroke_path(open_path(points), s);
    c.draw_geometry(frame.into_geometry());
}

void fill_under_polyline(tk::Canvas& c, const std::vector<tk::Point>& points, float baseline, tk::Color color,
                         const tk::Rect& bounds) {
    if (points.empty()) return;
    tk::Path p;
    p.move_to({points.front().x, baseline});
    for (const tk::Point& q : points)
        p.line_to(q);
    p.line_to({points.back().x, baseline}).close();
    tk::Fill f;
    f.paint = color;
    tk::Frame frame(bounds);
    frame.fill_path(p, f);
    c.draw_geometry(frame.into_geometry());
}

} // namespace draw
