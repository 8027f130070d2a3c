#include "toolkit/damage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "toolkit/fingerprint.h"
#include "toolkit/text.h"

namespace tk {

namespace {

// A fingerprint over every value that shapes a primitive's pixels.
class Hasher : public Fingerprint {
  public:
    explicit Hasher(uint64_t kind) : Fingerprint(kind) {}
    using Fingerprint::add;
    void add(Point p) { add(uint64_t(std::bit_cast<uint32_t>(p.x)) << 32 | std::bit_cast<uint32_t>(p.y)); }
    void add(const Rect& r) {
        add(Point{r.x, r.y});
        add(Point{r.width, r.height});
    }
    void add(Color c) {
        add(Point{c.r, c.g});
        add(Point{c.b, c.a});
    }
    void add(const Radius& r) {
        add(Point{r.top_left, r.top_right});
        add(Point{r.bottom_right, r.bottom_left});
    }
    void add(const Gradient& g) {
        add(uint64_t(g.absolute) << 8 | g.count);
        if (g.absolute) {
            add(g.start);
            add(g.end);
        } else {
            add(g.angle);
        }
        for (int i = 0; i < g.count; ++i) {
            add(g.stops[size_t(i)].offset);
            add(g.stops[size_t(i)].color);
        }
    }
    void add(const Paint& p) {
        add(uint64_t(p.index()));
        if (const Color* c = std::get_if<Color>(&p))
            add(*c);
        else
            add(std::get<Gradient>(p));
    }
    void add(const Background& b) {
        add(uint64_t(b.index()));
        if (const Color* c = std::get_if<Color>(&b)) add(*c);
        if (const Gradient* g = std::get_if<Gradient>(&b)) add(*g);
    }
    void add(const Quad& q) {
        add(q.bounds);
        add(q.border.color);
        add(q.border.width);
        add(q.border.radius);
        add(q.shadow.color);
        add(q.shadow.offset);
        add(q.shadow.blur);
        add(q.background);
    }
    void add(const Path& p) {
        add(uint64_t(p.commands().size()));
        for (const auto& c : p.commands()) {
            add(uint64_t(c.verb));
            add(c.p);
            if (c.verb == Path::Verb::Arc) {
                add(c.radius);
                add(Point{c.a0, c.a1});
            }
        }
    }
    void add(const Fill& f) {
        add(f.paint);
        add(uint64_t(f.rule));
    }
    void add(const Stroke& s) {
        add(s.paint);
        add(s.width);
        add(uint64_t(s.cap) << 8 | uint64_t(s.join));
        add(uint64_t(s.dash.size()));
        for (float d : s.dash)
            add(d);
        add(s.dash_offset);
    }
    void add(const Text& t) {
        add(uint64_t(t.content.size()));
        for (size_t i = 0; i < t.content.size(); i += 8) {
            uint64_t w = 0;
            for (size_t k = 0; k < 8 && i + k < t.content.size(); ++k)
                w |= uint64_t(static_cast<unsigned char>(t.content[i + k])) << (8 * k);
            add(w);
        }
        add(t.bounds);
        add(uint64_t(t.font.family) << 16 | uint64_t(t.font.weight));
        add(Point{t.size, t.line_height});
        add(t.color);
        add(uint64_t(t.align_x) << 16 | uint64_t(t.align_y) << 8 | uint64_t(t.wrapping));
    }
};

enum class MarkKind : uint64_t { Quad = 1, Fill, Stroke, Text, Geometry };

Rect box_of(float x0, float y0, float x1, float y1) {
    return {x0, y0, x1 - x0, y1 - y0};
}

// The box of an arc: its end points and the quarter points (straight up, right, down, left)
// it passes; a turn or more, or angles that are not numbers or too large to place, give the
// whole circle.
template <typename F> void arc_extent(const Path::Command& c, F&& take) {
    const float r = c.radius;
    const float a0 = c.a0, a1 = c.a1;
    if (!(a1 - a0 < 2.0f * std::numbers::pi_v<float>) || !(std::fabs(a0) < 1e4f) || !(std::fabs(a1) < 1e4f)) {
        take(c.p.x - r, c.p.y - r, c.p.x + r, c.p.y + r);
        return;
    }
    auto at = [&](double a) {
        const float x = c.p.x + r * float(std::sin(a)), y = c.p.y - r * float(std::cos(a));
        take(x, y, x, y);
    };
    at(a0);
    at(a1);
    const double quarter = std::numbers::pi / 2.0;
    const double first = std::ceil(double(a0) / quarter);
    for (int k = 0; k < 5 && (first + k) * quarter <= a1; ++k)
        at((first + k) * quarter);
}

// The points a path can reach, or nothing for an empty path.
bool path_extent(const Path& p, Rect& out) {
    float x0 = std::numeric_limits<float>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    bool any = false;
    auto take = [&](float l, float t, float r, float b) {
        x0 = std::fmin(x0, l), y0 = std::fmin(y0, t), x1 = std::fmax(x1, r), y1 = std::fmax(y1, b);
        any = true;
    };
    for (const auto& c : p.commands()) {
        if (c.verb == Path::Verb::Move || c.verb == Path::Verb::Line) take(c.p.x, c.p.y, c.p.x, c.p.y);
        if (c.verb == Path::Verb::Arc && c.radius > 0.0f) arc_extent(c, take);
    }
    if (!any) return false;
    out = box_of(x0, y0, x1, y1);
    return true;
}

// Whether stroking the path can make a join (two segments meet).
bool has_joins(const Path& p) {
    int segments = 0;
    for (const auto& c : p.commands()) {
        if (c.verb == Path::Verb::Move) segments = 0;
        if (c.verb == Path::Verb::Line || c.verb == Path::Verb::Arc) ++segments;
        if (c.verb == Path::Verb::Close || segments > 1) return true;
    }
    return false;
}

// Where a text's glyphs may put ink: each line's run where the alignment puts it, grown by half
// an em (overhangs, accents), and more for lines tighter than the face's own height.
Rect text_ink(const Text& t) {
    float x0 = t.bounds.x, x1 = t.bounds.x;
    const TextBlock b = TextEngine::current().place(t, [&](const ShapedRun& run, float x, float) {
        x0 = std::fmin(x0, x);
        x1 = std::fmax(x1, x + run.width);
    });
    const float pad = t.size * (0.5f + std::fmax(0.0f, 1.3f - t.line_height));
    return box_of(x0 - pad, b.top - pad, x1 + pad, b.top + b.height + pad);
}

Rect quad_ink(const Quad& q) {
    Rect r = q.bounds;
    if (q.shadow.color.a > 0.0f) {
        // The blurred mask reaches blur + 1 beyond the shadow box and snaps to whole pixels.
        const Rect s = q.bounds.translated(q.shadow.offset).expanded(std::fmax(q.shadow.blur, 0.0f) + 2.0f);
        r = box_of(std::fmin(r.x, s.x), std::fmin(r.y, s.y), std::fmax(r.right(), s.right()),
                   std::fmax(r.bottom(), s.bottom()));
    }
    return r;
}

float stroke_reach(const Path& p, const Stroke& s) {
    float e = std::fmax(s.width, 0.0f) * 0.5f;
    if (s.cap == LineCap::Square) e *= 1.5f;
    // Cairo's miter limit of 10: a sharp miter reaches five line widths out.
    if (s.join == LineJoin::Miter && has_joins(p)) e = std::fmax(e, std::fmax(s.width, 0.0f) * 5.0f);
    return e;
}

// The antialiasing margin, in device pixels, around every primitive's geometric extent.
constexpr int aa_margin = 1;

uint64_t geometry_key(const Geometry& g) {
    if (g.content_key != 0) return g.content_key;
    Hasher h(uint64_t(MarkKind::Geometry));
    h.add(g.bounds);
    h.add(uint64_t(g.items.size()));
    for (const auto& it : g.items) {
        h.add(uint64_t(it.kind));
        switch (it.kind) {
        case Geometry::Item::Kind::Quad:
            h.add(it.quad);
            break;
        case Geometry::Item::Kind::Fill:
            h.add(it.path);
            h.add(it.fill);
            break;
        case Geometry::Item::Kind::Stroke:
            h.add(it.path);
            h.add(it.stroke);
            break;
        case Geometry::Item::Kind::Text:
            h.add(it.text);
            break;
        }
    }
    g.content_key = h.value() != 0 ? h.value() : 1;
    return g.content_key;
}

} // namespace

PixelRect PixelRect::united(const PixelRect& o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

PixelRect PixelRect::intersected(const PixelRect& o) const {
    PixelRect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    return r.empty() ? PixelRect{} : r;
}

PixelRect PixelRect::covering(const Rect& r, float scale, int margin, const PixelRect& otherwise) {
    const double x0 = std::floor(double(r.x) * scale), y0 = std::floor(double(r.y) * scale);
    const double x1 = std::ceil(double(r.right()) * scale), y1 = std::ceil(double(r.bottom()) * scale);
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return otherwise;
    // Far outside any window: clamp before converting so that nothing overflows.
    auto to_int = [](double v) { return int(std::fmin(std::fmax(v, -1e8), 1e8)); };
    return {to_int(x0) - margin, to_int(y0) - margin, to_int(x1) + margin, to_int(y1) + margin};
}

void Damage::add(PixelRect r) {
    if (r.empty() || whole_) return;
    // A primitive's neighbours in drawing order mostly lie in the rectangle made last.
    if (!rects_.empty() && rects_.back().contains(r)) return;
    // Merge while a neighbour and the new rectangle fill their common box but for a little: a
    // few pixels, or up to a quarter of what they cover (a row of thin neighbours, the bars of
    // a plot, clips faster as one box than as dozens), never a large gap between big ones.
    constexpr int64_t slack = 16 * 16, most_waste = 48 * 48;
    for (size_t i = 0; i < rects_.size();) {
        const PixelRect& e = rects_[i];
        if (e.contains(r)) return;
        const PixelRect u = e.united(r);
        const int64_t covered = e.area() + r.area() - e.intersected(r).area();
        if (u.area() <= covered + std::max(slack, std::min(covered / 4, most_waste))) {
            r = u;
            rects_.erase(rects_.begin() + std::ptrdiff_t(i));
            i = 0;
            continue;
        }
        ++i;
    }
    // A region of many rectangles costs more to clip to and to test than it saves: past a few
    // dozen, the new one joins the rectangle it grows least.
    constexpr size_t most_rects = 64;
    if (rects_.size() >= most_rects) {
        size_t best = 0;
        int64_t growth = std::numeric_limits<int64_t>::max();
        for (size_t k = 0; k < rects_.size(); ++k) {
            const int64_t g = rects_[k].united(r).area() - rects_[k].area();
            if (g < growth) growth = g, best = k;
        }
        r = rects_[best].united(r);
        rects_.erase(rects_.begin() + std::ptrdiff_t(best));
        add(r);
        return;
    }
    rects_.push_back(r);
}

PixelRect Damage::bounds() const {
    PixelRect b;
    for (const auto& r : rects_)
        b = b.united(r);
    return b;
}

int64_t Damage::area() const {
    int64_t a = 0;
    for (const auto& r : rects_)
        a += r.area();
    return a;
}

bool Damage::touches(const PixelRect& r) const {
    if (r.empty()) return false;
    // Asked in drawing order, the rectangle that answered last is the likeliest to answer next.
    if (last_hit_ < rects_.size() && rects_[last_hit_].intersects(r)) return true;
    for (size_t i = 0; i < rects_.size(); ++i)
        if (rects_[i].intersects(r)) {
            last_hit_ = i;
            return true;
        }
    return false;
}

std::vector<Rect> Damage::logical(float scale) const {
    std::vector<Rect> out;
    out.reserve(rects_.size());
    for (const auto& r : rects_)
        out.push_back({float(r.x0) / scale, float(r.y0) / scale, float(r.x1 - r.x0) / scale,
                       float(r.y1 - r.y0) / scale});
    return out;
}

Damage Damage::everything(const PixelRect& viewport) {
    Damage d;
    if (!viewport.empty()) d.rects_.push_back(viewport);
    d.whole_ = true;
    return d;
}

void DrawRecording::clear() {
    ops_.clear();
    quads_.used = fills_.used = strokes_.used = texts_.used = clips_.used = 0;
    // Geometries are let go at once: a cache may be waiting to free its old one.
    for (size_t i = 0; i < geometries_.used; ++i)
        geometries_.items[i].reset();
    geometries_.used = 0;
}

void DrawRecording::geometry(const Geometry& g) {
    std::shared_ptr<const Geometry> kept = g.weak_from_this().lock();
    push(Kind::Geometry, geometries_, kept ? std::move(kept) : std::make_shared<const Geometry>(g));
}

void DrawRecording::replay(Canvas& target, std::span<const DrawMark> marks, const Damage* damage) const {
    // For each damage rectangle, the last primitive that covers it whole: nothing before it shows
    // there.
    std::vector<size_t> first_shown;
    if (damage) {
        first_shown.assign(damage->rects().size(), 0);
        for (size_t k = 0; k < marks.size(); ++k)
            if (!marks[k].solid.empty() && damage->touches(marks[k].solid))
                for (size_t r = 0; r < first_shown.size(); ++r)
                    if (marks[k].solid.contains(damage->rects()[r])) first_shown[r] = k;
    }
    size_t next = 0;
    // Whether the next primitive is drawn; one that shows in only some of the rectangles it
    // touches (a card beneath a panel that a bar's damage crosses the edge of) is clipped to
    // those, so that it is not composited where a later quad paints over it anyway.
    std::vector<Rect> only;
    const float scale = target.device_scale();
    enum class Draw { No, Yes, Narrowed };
    const auto pass = [&] {
        const size_t i = next++;
        if (!damage || i >= marks.size()) return Draw::Yes;
        const PixelRect& box = marks[i].box;
        if (!damage->touches(box)) return Draw::No;
        only.clear();
        bool hidden = false;
        for (size_t r = 0; r < first_shown.size(); ++r) {
            const PixelRect& d = damage->rects()[r];
            if (!d.intersects(box)) continue;
            if (i < first_shown[r]) {
                hidden = true;
                continue;
            }
            only.push_back({float(d.x0) / scale, float(d.y0) / scale, float(d.x1 - d.x0) / scale,
                            float(d.y1 - d.y0) / scale});
        }
        return only.empty() ? Draw::No : hidden ? Draw::Narrowed : Draw::Yes;
    };
    // A clip is set on the target only once something inside it is drawn: most clipped parts of
    // a view lie outside the damage.
    std::vector<uint32_t> clips;
    size_t applied = 0;
    Draw drawing = Draw::No;
    const auto draws = [&] {
        drawing = pass();
        if (drawing == Draw::No) return false;
        for (; applied < clips.size(); ++applied)
            target.push_clip(clips_.items[clips[applied]]);
        if (drawing == Draw::Narrowed) target.push_clip_region(only);
        return true;
    };
    for (const Op& op : ops_) {
        switch (op.kind) {
        case Kind::Quad:
            if (draws()) target.fill_quad(quads_.items[op.index]);
            break;
        case Kind::Fill:
            if (draws()) target.fill_path(fills_.items[op.index].first, fills_.items[op.index].second);
            break;
        case Kind::Stroke:
            if (draws()) target.stroke_path(strokes_.items[op.index].first, strokes_.items[op.index].second);
            break;
        case Kind::Text:
            if (draws()) target.draw_text(texts_.items[op.index]);
            break;
        case Kind::Geometry:
            if (draws()) target.draw_geometry(*geometries_.items[op.index]);
            break;
        case Kind::PushClip:
            clips.push_back(op.index);
            break;
        case Kind::PopClip:
            if (clips.empty() || applied == clips.size()) {
                target.pop_clip();
                if (applied > 0) --applied;
            }
            if (!clips.empty()) clips.pop_back();
            break;
        }
        if (drawing == Draw::Narrowed) target.pop_clip();
        drawing = Draw::No;
    }
}

DamageRecorder::DamageRecorder(float device_scale, Size viewport, Canvas* target, DrawRecording* recording)
    : scale_(device_scale > 0.0f && std::isfinite(device_scale) ? device_scale : 1.0f), target_(target),
      recording_(recording) {
    viewport_ = {0, 0, int(std::ceil(double(viewport.width) * scale_)),
                 int(std::ceil(double(viewport.height) * scale_))};
    if (viewport_.empty()) viewport_ = {};
    clips_.push_back({{0, 0, viewport.width, viewport.height}, viewport_});
}

uint64_t DamageRecorder::clipped(uint64_t key) const {
    // The same primitive under another clip may show other pixels: the clip is part of it.
    Hasher h(key);
    h.add(clips_.back().logical);
    return h.value();
}

void DamageRecorder::mark(uint64_t key, const Rect& ink, int margin, PixelRect solid) {
    const PixelRect box =
        PixelRect::covering(ink, scale_, margin, viewport_).intersected(clips_.back().pixels);
    marks_.push_back({clipped(key), box, solid});
}

// The device pixels an opaque quad paints whole: those inside its body clear of the rounded
// corners and of the antialiased edges of the body and of the clip. None for a quad that lets
// anything through (a colour or a gradient stop that is not opaque, no background).
PixelRect DamageRecorder::solid_pixels(const Quad& q) const {
    bool opaque = false;
    if (const Color* c = std::get_if<Color>(&q.background)) opaque = c->a >= 1.0f;
    if (const Gradient* g = std::get_if<Gradient>(&q.background)) {
        opaque = g->count > 0;
        for (int i = 0; i < g->count; ++i)
            opaque = opaque && g->stops[size_t(i)].color.a >= 1.0f;
    }
    if (!opaque) return {};
    const Rect b = clips_.back().logical.intersection(q.bounds);
    if (!(b.width > 0.0f) || !(b.height > 0.0f)) return {};
    // Whole pixels within [lo, hi], one more pixel in for the antialiasing of its edges.
    const auto inside = [&](float x0, float y0, float x1, float y1) {
        const double s = scale_;
        if (!(x1 > x0) || !(y1 > y0)) return PixelRect{};
        const PixelRect r{
            int(std::fmax(std::ceil(x0 * s), -1e8)) + 1, int(std::fmax(std::ceil(y0 * s), -1e8)) + 1,
            int(std::fmin(std::floor(x1 * s), 1e8)) - 1, int(std::fmin(std::floor(y1 * s), 1e8)) - 1};
        return r.empty() ? PixelRect{} : r;
    };
    const Radius& radius = q.border.radius;
    const float r = std::fmax(std::fmax(radius.top_left, radius.top_right),
                              std::fmax(radius.bottom_right, radius.bottom_left));
    // Of the two bands clear of the corners, the larger.
    const PixelRect across = inside(b.x, b.y + r, b.right(), b.bottom() - r);
    const PixelRect down = inside(b.x + r, b.y, b.right() - r, b.bottom());
    return across.area() >= down.area() ? across : down;
}

void DamageRecorder::fill_quad(const Quad& q) {
    Hasher h(uint64_t(MarkKind::Quad));
    h.add(q);
    mark(h.value(), quad_ink(q), aa_margin, solid_pixels(q));
    if (target_) target_->fill_quad(q);
    if (recording_) recording_->quad(q);
}

void DamageRecorder::fill_path(const Path& p, const Fill& f) {
    Hasher h(uint64_t(MarkKind::Fill));
    h.add(p);
    h.add(f);
    Rect ink;
    if (path_extent(p, ink))
        mark(h.value(), ink, aa_margin);
    else
        marks_.push_back({clipped(h.value()), {}, {}});
    if (target_) target_->fill_path(p, f);
    if (recording_) recording_->fill(p, f);
}

void DamageRecorder::stroke_path(const Path& p, const Stroke& s) {
    Hasher h(uint64_t(MarkKind::Stroke));
    h.add(p);
    h.add(s);
    Rect ink;
    if (path_extent(p, ink))
        mark(h.value(), ink.expanded(stroke_reach(p, s)), aa_margin);
    else
        marks_.push_back({clipped(h.value()), {}, {}});
    if (target_) target_->stroke_path(p, s);
    if (recording_) recording_->stroke(p, s);
}

void DamageRecorder::draw_text(const Text& t) {
    Hasher h(uint64_t(MarkKind::Text));
    h.add(t);
    if (t.content.empty() || !(t.size > 0.0f) || t.color.a <= 0.0f)
        marks_.push_back({clipped(h.value()), {}, {}}); // draws nothing
    else
        mark(h.value(), text_ink(t), aa_margin);
    if (target_) target_->draw_text(t);
    if (recording_) recording_->text(t);
}

void DamageRecorder::draw_geometry(const Geometry& g) {
    // Drawn clipped to its bounds, from a raster on whole device pixels around them. A backend
    // may draw a geometry directly at first and from a cache of its own once it has seen it
    // (the Cairo canvas does, at the second use), with pixels a little apart: the turn counts
    // as a change, so that the geometry is repainted whole then and no directly drawn pixel
    // stays beside cached ones.
    Hasher h(geometry_key(g));
    h.add(uint64_t(g.backend_key != 0 || g.backend_cache != nullptr));
    mark(h.value(), g.bounds, aa_margin);
    if (target_) target_->draw_geometry(g);
    if (recording_) recording_->geometry(g);
}

void DamageRecorder::push_clip(const Rect& r) {
    const Clip& top = clips_.back();
    const Rect logical = top.logical.intersection(r);
    const PixelRect pixels = PixelRect::covering(r, scale_, 0, top.pixels).intersected(top.pixels);
    clips_.push_back({logical, pixels});
    if (target_) target_->push_clip(r);
    if (recording_) recording_->push_clip(r);
}

void DamageRecorder::pop_clip() {
    if (clips_.size() > 1) clips_.pop_back();
    if (target_) target_->pop_clip();
    if (recording_) recording_->pop_clip();
}

Damage diff_marks(std::span<const DrawMark> before, std::span<const DrawMark> after,
                  const PixelRect& viewport) {
    Damage d;
    // Beyond this much of the viewport a clipped repaint saves nothing over a whole one.
    const int64_t most = viewport.area() * 3 / 5;
    auto damage = [&](const DrawMark& m) {
        d.add(m.box);
        return d.area() > most;
    };
    // Walk both lists in order; at a difference, look a little ahead in both for the nearest
    // pair that matches again (an inserted, removed or changed primitive) and damage what lies
    // between. Matches only ever move forward, so the matched primitives keep their order.
    constexpr size_t window = 16;
    size_t i = 0, j = 0;
    while (i < before.size() && j < after.size()) {
        if (before[i] == after[j]) {
            ++i, ++j;
            continue;
        }
        size_t skip_a = 1, skip_b = 1;
        bool found = false;
        for (size_t k = 1; k <= 2 * window && !found; ++k)
            for (size_t a = k > window ? k - window : 0; a <= std::min(k, window) && !found; ++a) {
                const size_t b = k - a;
                if (i + a < before.size() && j + b < after.size() && before[i + a] == after[j + b]) {
                    skip_a = a, skip_b = b;
                    found = true;
                }
            }
        for (size_t n = 0; n < skip_a; ++n)
            if (damage(before[i + n])) return Damage::everything(viewport);
        for (size_t n = 0; n < skip_b; ++n)
            if (damage(after[j + n])) return Damage::everything(viewport);
        i += skip_a, j += skip_b;
    }
    for (; i < before.size(); ++i)
        if (damage(before[i])) return Damage::everything(viewport);
    for (; j < after.size(); ++j)
        if (damage(after[j])) return Damage::everything(viewport);
    return d;
}

} // namespace tk
