/*
 * Turns paths into polygons and polygons into 8-bit coverage masks. flatten yields polylines in
 * device pixels, which go straight to a Rasterizer for a fill, or through dash (if dashed) and
 * stroke_outline for a stroke. Stroke pieces overlap but share one winding, so they have to be
 * rendered with the non-zero rule. A Rasterizer gathers edges until clear, and render sorts them
 * in place and reuses its scratch rows, so one object can't serve two threads at once.
 */
#include "toolkit/gpu/raster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tk::gpu {

IRect IRect::intersection(const IRect& o) const {
    const int l = std::max(x, o.x), t = std::max(y, o.y);
    const int r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
    return {l, t, std::max(r - l, 0), std::max(b - t, 0)};
}

IRect IRect::united(const IRect& o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    const int l = std::min(x, o.x), t = std::min(y, o.y);
    return {l, t, std::max(right(), o.right()) - l, std::max(bottom(), o.bottom()) - t};
}

namespace {

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

bool finite(Point p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Chord count for an arc of `span` radians at radius r within the flatness.
int arc_steps(float r, float span) {
    // The acos below leaves its domain for radii under half the flatness; tiny radii take a chord
    // per quarter turn instead, 4 for a full circle.
    if (!(r > flatness)) return std::max(1, int(std::ceil(span / (std::numbers::pi_v<float> * 0.5f))));
    // A chord over the angle step strays r * (1 - cos(step / 2)) from its arc; set equal to the
    // flatness, this gives the step. At r = 10 the step is 2 * acos(0.99) = 0.283, so a full
    // circle needs ceil(22.2) = 23 chords.
    const float step = 2.0f * std::acos(1.0f - flatness / r);
    return std::clamp(int(std::ceil(span / std::fmax(step, 1e-3f))), 1, 4096);
}

// Angle 0 points up and angles grow clockwise on screen, y running down: a quarter turn lands at
// (c.x + r, c.y).
Point on_circle(Point c, float r, float a) {
    return {c.x + r * std::sin(a), c.y - r * std::cos(a)};
}

void push_point(Polyline& l, Point p) {
    if (l.points.empty() || l.points.back() != p) l.points.push_back(p);
}

float cross(Point a, Point b) {
    return a.x * b.y - a.y * b.x;
}

float signed_area(const std::vector<Point>& poly) {
    float a = 0.0f;
    for (size_t i = 0, n = poly.size(); i < n; ++i)
        a += cross(poly[i], poly[(i + 1) % n]);
    return a;
}

// Appends a polygon wound positively (so overlapping pieces add up under the non-zero rule).
void emit(std::vector<std::vector<Point>>& out, std::vector<Point> poly) {
    if (poly.size() < 3) return;
    // Opposite windings would cancel where pieces overlap, +1 and -1 adding to 0, and leave a hole
    // in the stroke.
    if (signed_area(poly) < 0.0f) std::reverse(poly.begin(), poly.end());
    out.push_back(std::move(poly));
}

void circle_polygon(std::vector<std::vector<Point>>& out, Point c, float r) {
    const int n = std::max(8, arc_steps(r, two_pi));
    std::vector<Point> poly(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        poly[size_t(i)] = on_circle(c, r, two_pi * float(i) / float(n));
    emit(out, std::move(poly));
}

Point normalized(Point d) {
    const float len = std::hypot(d.x, d.y);
    return len > 0.0f ? Point{d.x / len, d.y / len} : Point{};
}

Point scaled(Point d, float s) {
    return {d.x * s, d.y * s};
}

// `dir` is a unit vector from the end point into the line, so a square cap reaches hw the other
// way. A round cap adds a whole circle, whose inner half merges with the stroke.
void cap(std::vector<std::vector<Point>>& out, Point p, Point dir, float hw, LineCap c) {
    if (c == LineCap::Round) {
        circle_polygon(out, p, hw);
    } else if (c == LineCap::Square) {
        const Point n{-dir.y * hw, dir.x * hw}, back = scaled(dir, -hw);
        emit(out, {p + n, p + back + n, p + back - n, p - n});
    }
}

void join(std::vector<std::vector<Point>>& out, Point p, Point d1, Point d2, float hw, LineJoin j,
          float miter_limit) {
    const float c = cross(d1, d2), dot = d1.x * d2.x + d1.y * d2.y;
    if (std::fabs(c) < 1e-6f && dot > 0.0f) return; // straight on
    // Where the round part would stand out of the bevel by less than a fortieth of a pixel (the
    // joins between the chords of a curve), the bevel is the round join.
    const bool small_turn = dot > 0.0f && hw * (1.0f - std::sqrt(0.5f * (1.0f + dot))) < 0.025f;
    if (j == LineJoin::Round && !small_turn) {
        circle_polygon(out, p, hw);
        return;
    }
    // The gap opens on the outer side of the turn. Going right then down, c = 1 and s = -1 put a
    // above p and b to its right.
    const float s = c > 0.0f ? -1.0f : 1.0f;
    const Point n1{-d1.y, d1.x}, n2{-d2.y, d2.x};
    const Point a = p + scaled(n1, s * hw), b = p + scaled(n2, s * hw);
    // The miter's length over the stroke width, squared, is 2 / (1 + dot), so this holds it to the
    // limit and also keeps the division below away from zero. A right angle has dot = 0 and a
    // ratio of 1.41; going right then down, m lies at p + (hw, -hw).
    if (j == LineJoin::Miter && !small_turn && miter_limit * miter_limit * (1.0f + dot) >= 2.0f) {
        const Point m = p + scaled(n1 + n2, s * hw / (1.0f + dot));
        emit(out, {p, a, m, b});
    } else {
        emit(out, {p, a, b});
    }
}

} // namespace

std::vector<Polyline> flatten(const Path& path, float scale, float outset) {
    std::vector<Polyline> out;
    bool current = false;    // a current point exists
    bool in_subpath = false; // out.back() is the subpath being built
    Point start;             // of the last subpath (logical): a close returns there
    auto begin = [&](Point p) {
        out.push_back({});
        out.back().points.push_back(scaled(p, scale));
        start = p;
        current = in_subpath = true;
    };
    // Continues the subpath to p, starting one first where there is none.
    auto to = [&](Point p) {
        if (!current) {
            begin(p);
            return;
        }
        // A close leaves the current point at the subpath's start, so drawing on opens a new
        // subpath from there.
        if (!in_subpath) begin(start);
        push_point(out.back(), scaled(p, scale));
    };
    for (const auto& c : path.commands()) {
        switch (c.verb) {
        case Path::Verb::Move:
            if (finite(c.p)) begin(c.p);
            break;
        case Path::Verb::Line:
            if (finite(c.p)) to(c.p);
            break;
        case Path::Verb::Arc: {
            if (!(c.radius > 0.0f) || !finite(c.p) || !std::isfinite(c.a0) || !std::isfinite(c.a1)) break;
            float a1 = c.a1;
            while (a1 - c.a0 > 2.0f * two_pi)
                a1 -= two_pi;
            to(on_circle(c.p, c.radius, c.a0));
            const float r = c.radius * scale;
            const int n = arc_steps(r + outset, a1 - c.a0);
            const Point centre = scaled(c.p, scale);
            for (int i = 1; i <= n; ++i)
                push_point(out.back(), on_circle(centre, r, c.a0 + (a1 - c.a0) * float(i) / float(n)));
            break;
        }
        case Path::Verb::Close:
            if (!in_subpath) break;
            out.back().closed = true;
            in_subpath = false;
            break;
        }
    }
    return out;
}

std::vector<Polyline> dash(const std::vector<Polyline>& lines, std::span<const float> pattern, float offset) {
    std::vector<float> pat;
    float total = 0.0f;
    for (float v : pattern) {
        pat.push_back(std::isfinite(v) ? std::fmax(v, 0.0f) : 0.0f);
        total += pat.back();
    }
    // With no positive length the walk below would never advance, so the lines come back undashed.
    if (pat.empty() || !(total > 0.0f)) return lines;
    if (pat.size() % 2 == 1) {
        pat.insert(pat.end(), pat.begin(), pat.end());
        total *= 2.0f;
    }
    std::vector<Polyline> out;
    for (const auto& l : lines) {
        // Where the walk starts within the pattern.
        float o = std::isfinite(offset) ? std::fmod(offset, total) : 0.0f;
        // fmod keeps the offset's sign. With the pattern 4, 2 an offset of -1 becomes 5, which
        // passes the dash and starts 1 into the gap, with left = 1.
        if (o < 0.0f) o += total;
        size_t k = 0;
        // Stops as soon as the offset is used up, so that a zero-length first dash is drawn.
        while (o > 0.0f && o >= pat[k]) {
            o -= pat[k];
            k = (k + 1) % pat.size();
        }
        float left = pat[k] - o; // length left in the current dash or gap
        bool on = k % 2 == 0;
        Polyline cur;
        if (on && !l.points.empty()) cur.points.push_back(l.points[0]);
        const size_t n = l.points.size();
        const size_t segs = l.closed ? n : n - 1;
        for (size_t i = 0; n > 0 && i < segs; ++i) {
            Point a = l.points[i];
            const Point b = l.points[(i + 1) % n];
            float len = a.distance(b);
            // Each turn finishes one dash or gap inside the segment. With the pattern 4, 2 a
            // segment of 10 gives a dash 0..4, a gap to 6 and a dash 6..10. The >= lets
            // zero-length entries through, and the loop still ends because some entry is positive.
            while (len >= left) {
                const float t = len > 0.0f ? left / len : 0.0f;
                const Point m{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
                if (on) {
                    cur.points.push_back(m);
                    out.push_back(std::move(cur));
                    cur = {};
                } else {
                    cur.points.push_back(m);
                }
                on = !on;
                len -= left;
                a = m;
                k = (k + 1) % pat.size();
                left = pat[k];
            }
            left -= len;
            if (on) push_point(cur, b);
        }
        // The line's end cuts the last dash short; on a closed line it isn't joined to the first
        // one.
        if (on && !cur.points.empty()) out.push_back(std::move(cur));
    }
    return out;
}

void stroke_outline(const std::vector<Polyline>& lines, float width, LineCap c, LineJoin j,
                    std::vector<std::vector<Point>>& out, float miter_limit) {
    const float hw = width * 0.5f;
    if (!(hw > 0.0f)) return;
    for (const auto& l : lines) {
        std::vector<Point> pts;
        for (Point p : l.points)
            if (pts.empty() || pts.back() != p) pts.push_back(p);
        if (l.closed && pts.size() > 1 && pts.front() == pts.back()) pts.pop_back();
        if (pts.empty()) continue;
        if (pts.size() == 1) {
            // A degenerate subpath shows only as a round or square cap's dot.
            if (c == LineCap::Round)
                circle_polygon(out, pts[0], hw);
            else if (c == LineCap::Square)
                emit(out, {pts[0] + Point{-hw, -hw}, pts[0] + Point{hw, -hw}, pts[0] + Point{hw, hw},
                           pts[0] + Point{-hw, hw}});
            continue;
        }
        const size_t n = pts.size();
        const bool closed = l.closed && n > 2;
        const size_t segs = closed ? n : n - 1;
        auto dir = [&](size_t i) { return normalized(pts[(i + 1) % n] - pts[i]); };
        for (size_t i = 0; i < segs; ++i) {
            const Point a = pts[i], b = pts[(i + 1) % n], d = dir(i);
            const Point nn{-d.y * hw, d.x * hw};
            emit(out, {a + nn, b + nn, b - nn, a - nn});
        }
        // An open line has joins at its inner points alone; a closed one also at point 0, where (0
        // + segs - 1) % segs picks the closing segment as the incoming one.
        for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i)
            join(out, pts[i], dir((i + segs - 1) % segs), dir(i), hw, j, miter_limit);
        if (!closed) {
            cap(out, pts[0], dir(0), hw, c);
            const Point d = dir(n - 2);
            cap(out, pts[n - 1], Point{-d.x, -d.y}, hw, c);
        }
    }
}

// Closes the polygon from last point to first. Edges are stored top to bottom with the original
// direction in `dir`; horizontal ones are dropped, as they add no crossing to a sample row, so
// render can divide by y1 - y0.
void Rasterizer::add_polygon(std::span<const Point> pts) {
    const size_t n = pts.size();
    if (n < 2) return;
    for (size_t i = 0; i < n; ++i) {
        const Point a = pts[i], b = pts[(i + 1) % n];
        if (!finite(a) || !finite(b) || a.y == b.y) continue;
        if (a.y < b.y)
            edges_.push_back({a.x, a.y, b.x, b.y, 1});
        else
            edges_.push_back({b.x, b.y, a.x, a.y, -1});
    }
}

void Rasterizer::add_polylines(const std::vector<Polyline>& lines) {
    for (const auto& l : lines)
        add_polygon(l.points);
}

IRect Rasterizer::bounds() const {
    if (edges_.empty()) return {};
    float x0 = edges_[0].x0, x1 = x0, y0 = edges_[0].y0, y1 = edges_[0].y1;
    for (const Edge& e : edges_) {
        x0 = std::fmin(x0, std::fmin(e.x0, e.x1));
        x1 = std::fmax(x1, std::fmax(e.x0, e.x1));
        y0 = std::fmin(y0, e.y0);
        y1 = std::fmax(y1, e.y1);
    }
    auto clampi = [](float v) { return int(std::clamp(v, -1.0e8f, 1.0e8f)); };
    const int l = clampi(std::floor(x0)), t = clampi(std::floor(y0));
    return {l, t, clampi(std::ceil(x1)) - l, clampi(std::ceil(y1)) - t};
}

// Scans pixel rows from the top, keeping in active_ the edges that touch the row. Each sample row
// adds its spans to row_ (partly covered pixels) and delta_ (changes in full cover), and a running
// sum turns both into bytes.
bool Rasterizer::render(const IRect& area, FillRule rule, uint8_t* out, int stride, const float* clip) {
    constexpr int rows = 15;
    constexpr float weight = 1.0f / rows;
    if (area.empty()) return false;
    std::sort(edges_.begin(), edges_.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    // The spare entries take spans that end on the right border, where ib equals area.w.
    row_.assign(size_t(area.w) + 2, 0.0f);
    delta_.assign(size_t(area.w) + 2, 0.0f);
    active_.clear();
    size_t next = 0;
    bool any = false;
    const float left = float(area.x);
    const float lo_x = clip ? std::clamp(clip[0] - left, 0.0f, float(area.w)) : 0.0f;
    const float hi_x = clip ? std::clamp(clip[2] - left, 0.0f, float(area.w)) : float(area.w);
    const float lo_y = clip ? clip[1] : -std::numeric_limits<float>::infinity();
    const float hi_y = clip ? clip[3] : std::numeric_limits<float>::infinity();
    for (int py = area.y; py < area.bottom(); ++py) {
        uint8_t* dst = out + size_t(py - area.y) * size_t(stride);
        const float top = float(py), bottom = top + 1.0f;
        while (next < edges_.size() && edges_[next].y0 < bottom)
            active_.push_back(int(next++));
        // Edges that lie wholly above the area are admitted on its first row and leave here at
        // once.
        std::erase_if(active_, [&](int i) { return edges_[size_t(i)].y1 <= top; });
        if (active_.empty()) {
            std::fill(dst, dst + area.w, uint8_t(0));
            continue;
        }
        std::fill(row_.begin(), row_.end(), 0.0f);
        std::fill(delta_.begin(), delta_.end(), 0.0f);
        for (int s = 0; s < rows; ++s) {
            const float y = top + (float(s) + 0.5f) * weight;
            // A clip edge cuts by whole sample rows: a top edge 0.4 down the pixel keeps samples 6
            // to 14, 9 of 15, for a coverage of 0.6.
            if (y < lo_y || y >= hi_y) continue;
            crossings_.clear();
            for (int i : active_) {
                const Edge& e = edges_[size_t(i)];
                // Half-open, so that where one edge ends and the next carries on downwards, a
                // sample level with their corner crosses once, not twice.
                if (y < e.y0 || y >= e.y1) continue;
                const float x = e.x0 + (e.x1 - e.x0) * (y - e.y0) / (e.y1 - e.y0);
                crossings_.push_back({x - left, e.dir});
            }
            if (crossings_.size() < 2) continue;
            std::sort(crossings_.begin(), crossings_.end(),
                      [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
            int wind = 0;
            for (size_t k = 0; k + 1 < crossings_.size(); ++k) {
                wind += crossings_[k].dir;
                const bool inside = rule == FillRule::EvenOdd ? (wind & 1) != 0 : wind != 0;
                if (!inside) continue;
                // Clamping keeps shapes that begin left of the area: their spans then start at its
                // border.
                const float a = std::clamp(crossings_[k].x, lo_x, hi_x);
                const float b = std::clamp(crossings_[k + 1].x, lo_x, hi_x);
                if (!(b > a)) continue;
                const int ia = int(a), ib = int(b);
                // For a span 1.25..4.5, in units of weight: pixel 1 gets 0.75, delta_ gains 1 at 2
                // and loses it at 4, so pixels 2 and 3 are full, and pixel 4 gets 0.5.
                if (ia == ib) {
                    row_[size_t(ia)] += (b - a) * weight;
                } else {
                    row_[size_t(ia)] += (float(ia + 1) - a) * weight;
                    delta_[size_t(ia + 1)] += weight;
                    delta_[size_t(ib)] -= weight;
                    row_[size_t(ib)] += (b - float(ib)) * weight;
                }
            }
        }
        float run = 0.0f;
        for (int x = 0; x < area.w; ++x) {
            run += delta_[size_t(x)];
            const float cov = std::clamp(row_[size_t(x)] + run, 0.0f, 1.0f);
            const auto v = uint8_t(std::lround(cov * 255.0f));
            dst[x] = v;
            any |= v != 0;
        }
    }
    return any;
}

} // namespace tk::gpu
