/*
 * Builds gradients and paths, supplies the default clip-region and geometry replay, and implements
 * two canvases that store calls instead of painting. Frame turns each primitive into a Geometry
 * item, while RecordingCanvas appends an op to a log. A recorded Geometry comes back through
 * draw_geometry, which clips to its bounds and sends its items, in recorded order, to the virtual
 * primitives of whichever canvas is replaying it.
 */
#include "toolkit/canvas.h"

#include <cmath>
#include <numbers>

#include "framework/numeric.h"

namespace tk {

// Stops stay in call order, since nothing here sorts them. A full gradient still returns itself,
// so chained calls carry on.
Gradient& Gradient::add(float offset, Color c) {
    if (count >= max_stops) return *this;
    stops[count++] = {num::clamp(offset, 0.0f, 1.0f), c};
    return *this;
}

std::pair<Point, Point> Gradient::endpoints(const Rect& b) const {
    if (absolute) return {start, end};
    // Direction of the angle (clockwise from up), reaching the bounds' edge on both sides.
    const float dx = std::sin(angle), dy = -std::cos(angle);
    // The larger of the two projected half extents wins, not their sum. For 100x40 bounds, angle
    // pi gives reach 20 (top to bottom) and pi/2 gives reach 50 (left to right).
    const float reach = std::fmax(std::fabs(dx * b.width * 0.5f), std::fabs(dy * b.height * 0.5f));
    const Point c = b.center();
    return {{c.x - dx * reach, c.y - dy * reach}, {c.x + dx * reach, c.y + dy * reach}};
}

// Compares only what takes effect: the angle is ignored for absolute gradients, the points for
// angled ones, and slots past count for both.
bool operator==(const Gradient& a, const Gradient& b) {
    if (a.absolute != b.absolute || a.count != b.count) return false;
    if (a.absolute ? (a.start != b.start || a.end != b.end) : a.angle != b.angle) return false;
    for (int i = 0; i < a.count; ++i)
        if (a.stops[i] != b.stops[i]) return false;
    return true;
}

Path& Path::move_to(Point p) {
    commands_.push_back({Verb::Move, p});
    return *this;
}
Path& Path::line_to(Point p) {
    commands_.push_back({Verb::Line, p});
    return *this;
}
Path& Path::arc(Point c, float r, float a0, float a1) {
    // Sorting the angles makes an arc given as pi to 0 equal to one given as 0 to pi.
    commands_.push_back({Verb::Arc, c, r, std::fmin(a0, a1), std::fmax(a0, a1)});
    return *this;
}
Path& Path::close() {
    commands_.push_back({Verb::Close, {}});
    return *this;
}
Path& Path::circle(Point c, float r) {
    // Angle 0 is straight up, so the path starts at the top, where the arc begins, and no joining
    // line appears: centre (50, 50) with radius 10 starts at (50, 40).
    move_to({c.x, c.y - r});
    arc(c, r, 0.0f, 2.0f * std::numbers::pi_v<float>);
    return close();
}

void Canvas::push_clip_region(std::span<const Rect> rects) {
    // An empty list still pushes a layer, so that the caller's pop_clip has one to remove.
    if (rects.empty()) {
        push_clip({});
        return;
    }
    // Seeding from the first rectangle, not from zero, keeps the origin out of the box. Rectangles
    // (10, 10, 10, 10) and (30, 15, 10, 10) give (10, 10, 30, 15).
    float x0 = rects[0].x, y0 = rects[0].y, x1 = rects[0].right(), y1 = rects[0].bottom();
    for (const Rect& r : rects) {
        x0 = std::fmin(x0, r.x);
        y0 = std::fmin(y0, r.y);
        x1 = std::fmax(x1, r.right());
        y1 = std::fmax(y1, r.bottom());
    }
    push_clip({x0, y0, x1 - x0, y1 - y0});
}

void Canvas::draw_items(const Geometry& g) {
    for (const auto& it : g.items) {
        switch (it.kind) {
        case Geometry::Item::Kind::Quad:
            fill_quad(it.quad);
            break;
        case Geometry::Item::Kind::Fill:
            fill_path(it.path, it.fill);
            break;
        case Geometry::Item::Kind::Stroke:
            stroke_path(it.path, it.stroke);
            break;
        case Geometry::Item::Kind::Text:
            draw_text(it.text);
            break;
        }
    }
}

void Canvas::draw_geometry(const Geometry& g) {
    push_clip(g.bounds);
    draw_items(g);
    pop_clip();
}

void Frame::fill_quad(const Quad& q) {
    Geometry::Item it;
    it.kind = Geometry::Item::Kind::Quad;
    it.quad = q;
    g_.items.push_back(std::move(it));
}
void Frame::fill_path(const Path& p, const Fill& f) {
    Geometry::Item it;
    it.kind = Geometry::Item::Kind::Fill;
    it.path = p;
    it.fill = f;
    g_.items.push_back(std::move(it));
}
void Frame::stroke_path(const Path& p, const Stroke& s) {
    Geometry::Item it;
    it.kind = Geometry::Item::Kind::Stroke;
    it.path = p;
    it.stroke = s;
    g_.items.push_back(std::move(it));
}
void Frame::draw_text(const Text& t) {
    Geometry::Item it;
    it.kind = Geometry::Item::Kind::Text;
    it.text = t;
    g_.items.push_back(std::move(it));
}

void RecordingCanvas::fill_quad(const Quad& q) {
    Op op;
    op.kind = Op::Kind::Quad;
    op.quad = q;
    ops.push_back(std::move(op));
}
void RecordingCanvas::fill_path(const Path& p, const Fill& f) {
    Op op;
    op.kind = Op::Kind::Fill;
    op.path = p;
    op.fill = f;
    ops.push_back(std::move(op));
}
void RecordingCanvas::stroke_path(const Path& p, const Stroke& s) {
    Op op;
    op.kind = Op::Kind::Stroke;
    op.path = p;
    op.stroke = s;
    ops.push_back(std::move(op));
}
void RecordingCanvas::draw_text(const Text& t) {
    Op op;
    op.kind = Op::Kind::Text;
    op.text = t;
    ops.push_back(std::move(op));
}
void RecordingCanvas::push_clip(const Rect& r) {
    Op op;
    op.kind = Op::Kind::PushClip;
    op.clip = r;
    ops.push_back(std::move(op));
}
void RecordingCanvas::pop_clip() {
    Op op;
    op.kind = Op::Kind::PopClip;
    ops.push_back(std::move(op));
}
// The marker op comes first, then the base class replays through this object's own overrides. A
// geometry of two items therefore logs five ops: Geometry, PushClip, the two items, PopClip.
void RecordingCanvas::draw_geometry(const Geometry& g) {
    ++geometry_draws;
    Op op;
    op.kind = Op::Kind::Geometry;
    op.clip = g.bounds;
    ops.push_back(std::move(op));
    Canvas::draw_geometry(g);
}
// The pointers lead into ops, so further drawing or clear() invalidates them.
std::vector<const RecordingCanvas::Op*> RecordingCanvas::of(Op::Kind k) const {
    std::vector<const Op*> out;
    for (const auto& op : ops)
        if (op.kind == k) out.push_back(&op);
    return out;
}

} // namespace tk
