/*
 * Draws quads, paths, text and geometry through a cairo context, in logical units that the device
 * scale turns into pixels. Costly results are kept as surfaces: shadow masks and gradient bodies
 * in caches per thread, geometry rasters on the Geometry itself. These are placed on whole device
 * pixels and copied with the nearest filter, so a cached drawing is not resampled. The drawing
 * methods share one context and count on each other to leave its path empty, its fill rule at
 * winding and its dashes off. ImageCanvas puts the same canvas on an image surface whose pixels
 * can be read back or written out.
 */
#include "toolkit/cairo_canvas.h"

#include <cairo.h>
#include <cmath>
#include <cstring>
#include <numbers>
#include <unordered_map>
#include <vector>

#include "toolkit/text.h"

namespace tk {

namespace {

constexpr double half_pi = std::numbers::pi / 2.0;
// Geometry::backend_key of geometry this canvas has seen.
constexpr uint64_t cairo_key = 1;

void set_color(cairo_t* cr, Color c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// The caller owns the returned pattern and must destroy it. The bounds only fix the gradient's end
// points, so the same stops stretch with the shape they fill.
cairo_pattern_t* make_gradient(const Gradient& g, const Rect& bounds) {
    auto [a, b] = g.endpoints(bounds);
    cairo_pattern_t* p = cairo_pattern_create_linear(a.x, a.y, b.x, b.y);
    for (int i = 0; i < g.count; ++i) {
        const auto& s = g.stops[i];
        cairo_pattern_add_color_stop_rgba(p, s.offset, s.color.r, s.color.g, s.color.b, s.color.a);
    }
    return p;
}

// Sets the source; returns false when nothing would be visible.
bool set_paint(cairo_t* cr, const Paint& paint, const Rect& bounds) {
    if (const Color* c = std::get_if<Color>(&paint)) {
        if (c->a <= 0.0f) return false;
        set_color(cr, *c);
        return true;
    }
    const Gradient& g = std::get<Gradient>(paint);
    // Without stops there is nothing to paint; the false tells callers to skip the fill and drop
    // any path they have already built.
    if (g.count == 0) return false;
    cairo_pattern_t* p = make_gradient(g, bounds);
    cairo_set_source(cr, p);
    // The context took its own reference in cairo_set_source, so this releases ours and the
    // pattern lives as long as it is the source.
    cairo_pattern_destroy(p);
    return true;
}

// Limits each corner to half the shorter side so that neighbouring arcs cannot overlap: a 100 x 20
// box with radius 16 gets 10. Negative radii, and boxes of negative size, give 0.
Radius clamp_radius(const Radius& r, float w, float h) {
    const float m = std::fmax(std::fmin(w, h) * 0.5f, 0.0f);
    auto c = [m](float v) { return std::fmin(std::fmax(v, 0.0f), m); };
    return {c(r.top_left), c(r.top_right), c(r.bottom_right), c(r.bottom_left)};
}

// Adds the outline to the current path without clearing or painting it. draw_body relies on that
// to put two outlines into one path.
void rounded_rect(cairo_t* cr, const Rect& b, const Radius& radius) {
    const Radius r = clamp_radius(radius, b.width, b.height);
    const double x = b.x, y = b.y, w = b.width, h = b.height;
    if (r == Radius(0.0f)) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // Without a new sub-path, cairo_arc would first draw a line from the current point, joining
    // this outline to the one before it.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r.top_right, y + r.top_right, r.top_right, -half_pi, 0);
    cairo_arc(cr, x + w - r.bottom_right, y + h - r.bottom_right, r.bottom_right, 0, half_pi);
    cairo_arc(cr, x + r.bottom_left, y + h - r.bottom_left, r.bottom_left, half_pi, 2 * half_pi);
    cairo_arc(cr, x + r.top_left, y + r.top_left, r.top_left, 2 * half_pi, 3 * half_pi);
    cairo_close_path(cr);
}

// Replaces the context's path, since it starts with cairo_new_path. A caller that then decides not
// to paint must clear the path itself, or the next shape would be added to it.
void append_path(cairo_t* cr, const Path& p) {
    cairo_new_path(cr);
    for (const auto& c : p.commands()) {
        switch (c.verb) {
        case Path::Verb::Move:
            cairo_move_to(cr, c.p.x, c.p.y);
            break;
        case Path::Verb::Line:
            cairo_line_to(cr, c.p.x, c.p.y);
            break;
        case Path::Verb::Arc:
            // Clockwise from straight up is cairo's positive direction offset by a quarter turn.
            if (c.radius > 0.0f) cairo_arc(cr, c.p.x, c.p.y, c.radius, c.a0 - half_pi, c.a1 - half_pi);
            break;
        case Path::Verb::Close:
            cairo_close_path(cr);
            break;
        }
    }
}

// The extents cover the bare path, without line width or clip, so a gradient on a stroke spans the
// line's geometry and not its painted outline.
Rect path_extents(cairo_t* cr) {
    double x0, y0, x1, y1;
    cairo_path_extents(cr, &x0, &y0, &x1, &y1);
    return {float(x0), float(y0), float(x1 - x0), float(y1 - y0)};
}

// Shadow masks: coverage of a rounded box with a smooth falloff of the blur radius on both sides
// of its edge (smoothstep over the signed distance), cached by shape and device scale.
struct MaskKey {
    float w, h, blur, scale;
    Radius r;
    bool operator==(const MaskKey&) const = default;
};
struct MaskHash {
    // Hashes the bit patterns of the floats. Two corners are left out, which can only cause
    // collisions: equality still compares the whole Radius.
    size_t operator()(const MaskKey& k) const {
        auto h = [](float f) {
            uint32_t u;
            std::memcpy(&u, &f, 4);
            return size_t(u);
        };
        return h(k.w) * 31 ^ h(k.h) * 131 ^ h(k.blur) * 1031 ^ h(k.scale) * 10007 ^ h(k.r.top_left) ^
               h(k.r.bottom_right) << 3;
    }
};
// Owns one reference to each surface and releases them when the thread that holds the cache ends.
struct MaskCache {
    std::unordered_map<MaskKey, cairo_surface_t*, MaskHash> masks;
    ~MaskCache() {
        for (auto& [k, s] : masks)
            cairo_surface_destroy(s);
    }
};

// Returns a surface that the cache still owns: a later call may release it, so the caller must use
// it at once or take a reference. The blur must be above 0 because the falloff divides by it.
cairo_surface_t* shadow_mask(const MaskKey& k) {
    thread_local MaskCache cache;
    if (auto it = cache.masks.find(k); it != cache.masks.end()) return it->second;
    // Drops all masks at once instead of tracking their use. The test runs before the insertion,
    // so a thread holds at most 257.
    if (cache.masks.size() > 256) {
        for (auto& [key, s] : cache.masks)
            cairo_surface_destroy(s);
        cache.masks.clear();
    }
    // The falloff reaches zero at the blur distance outside the box, and one more unit leaves an
    // empty rim. A 100 x 40 box with blur 8 at scale 2 has pad 9 and a mask of 236 x 116 pixels.
    const float pad = k.blur + 1.0f;
    const int pw = int(std::ceil((k.w + 2 * pad) * k.scale));
    const int ph = int(std::ceil((k.h + 2 * pad) * k.scale));
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(pw, 1), std::max(ph, 1));
    // Cairo requires a flush before its pixels are touched directly and cairo_surface_mark_dirty
    // afterwards, or it may work from stale contents.
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    // Rows can be padded, so the pixel index must use the stride and not pw.
    const int stride = cairo_image_surface_get_stride(s);
    const Radius r = clamp_radius(k.r, k.w, k.h);
    const float hw = k.w * 0.5f, hh = k.h * 0.5f;
    for (int py = 0; py < ph; ++py) {
        for (int px = 0; px < pw; ++px) {
            // Logical position relative to the box centre.
            const float x = (px + 0.5f) / k.scale - pad - hw;
            const float y = (py + 0.5f) / k.scale - pad - hh;
            // The quadrant that holds the pixel picks the corner radius, so four different radii
            // work with one distance formula.
            const float rad =
                x >= 0 ? (y >= 0 ? r.bottom_right : r.top_right) : (y >= 0 ? r.bottom_left : r.top_left);
            // Signed distance to the rounded outline, negative inside. With a 100 x 40 box and
            // radius 10, the point (50, 0) on the right edge gives qx = 10, qy = -10 and d = 0 +
            // 10 - 10 = 0.
            const float qx = std::fabs(x) - hw + rad, qy = std::fabs(y) - hh + rad;
            const float d = std::fmin(std::fmax(qx, qy), 0.0f) +
                            std::hypot(std::fmax(qx, 0.0f), std::fmax(qy, 0.0f)) - rad;
            // Maps distances from -blur to +blur onto 0 to 1. On the edge t is 0.5, so a is 0.5
            // and the stored byte 128; at -blur or deeper it is 255, at +blur or farther out 0.
            float t = (d + k.blur) / (2 * k.blur);
            t = std::fmin(std::fmax(t, 0.0f), 1.0f);
            const float a = 1.0f - t * t * (3 - 2 * t);
            data[py * stride + px] = static_cast<unsigned char>(std::lround(a * 255.0f));
        }
    }
    cairo_surface_mark_dirty(s);
    // From here on the surface measures in logical units, which lets fill_quad place it with a
    // plain logical translation.
    cairo_surface_set_device_scale(s, k.scale, k.scale);
    cache.masks.emplace(k, s);
    return s;
}

// The cached pixels of one Geometry, held through its backend_cache. The surface goes when the
// last holder of the Raster lets go.
struct Raster {
    cairo_surface_t* surface = nullptr;
    // The device scale the pixels were made for; draw_geometry rebuilds the raster when the canvas
    // has another.
    float scale = 0.0f;
    double x = 0.0, y = 0.0; // logical position of the raster's top-left pixel
    ~Raster() {
        if (surface) cairo_surface_destroy(surface);
    }
};

// The background and border of a quad (everything but the shadow).
void draw_body(cairo_t* cr_, const Quad& q) {
    const Rect& b = q.bounds;
    // Stays null when the background is neither a colour nor a gradient; then only the border can
    // be drawn.
    const Paint* paint = nullptr;
    Paint tmp;
    if (const Color* c = std::get_if<Color>(&q.background)) {
        tmp = *c;
        paint = &tmp;
    } else if (const Gradient* g = std::get_if<Gradient>(&q.background)) {
        tmp = *g;
        paint = &tmp;
    }
    if (paint && set_paint(cr_, *paint, b)) {
        rounded_rect(cr_, b, q.border.radius);
        cairo_fill(cr_);
    }
    // A border wider than half the shorter side would turn the inner outline inside out: on a 10 x
    // 4 quad, a width of 3 becomes 2.
    const float bw = std::fmin(q.border.width, std::fmin(b.width, b.height) * 0.5f);
    if (bw > 0.0f && q.border.color.a > 0.0f) {
        // The border lies inside the bounds: the ring between the outline and the outline inset by w.
        const Radius& r = q.border.radius;
        // Taking the border width off each radius keeps both outlines concentric, so the ring is
        // equally thick round the corners: radius 8 with width 2 leaves 6 inside.
        const Radius inner{std::fmax(r.top_left - bw, 0.0f), std::fmax(r.top_right - bw, 0.0f),
                           std::fmax(r.bottom_right - bw, 0.0f), std::fmax(r.bottom_left - bw, 0.0f)};
        cairo_new_path(cr_);
        rounded_rect(cr_, b, r);
        rounded_rect(cr_, b.shrunk(bw, bw, bw, bw), inner);
        // Both outlines run in the same direction, so the winding rule would fill the whole quad;
        // even-odd leaves the inside open.
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
        set_color(cr_, q.border.color);
        cairo_fill(cr_);
        // The other fills never set the rule before painting, so it has to go back to winding
        // here.
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    }
}

// Rasters of large gradient quads (cards, panels) that are redrawn unchanged every frame; a
// gradient costs per pixel, a copy does not. Keyed by everything that shapes the pixels,
// including the position's fraction of a device pixel.
struct BodyEntry {
    // The fields fx and fy are the fractions of a device pixel at the left and top edges. The
    // shadow is not part of the entry because fill_quad draws it separately every time.
    float w, h, fx, fy, scale;
    Background background;
    Border border;
    cairo_surface_t* surface;
};
struct BodyCache {
    std::vector<BodyEntry> entries;
    ~BodyCache() { clear(); }
    void clear() {
        for (auto& e : entries)
            cairo_surface_destroy(e.surface);
        entries.clear();
    }
};

} // namespace

// The context is borrowed and must outlive the canvas. Hinting is off so that glyph shapes and
// advances are not fitted to the pixel grid and scale evenly with the device scale.
CairoCanvas::CairoCanvas(cairo_t* cr, float device_scale)
    : cr_(cr), scale_(device_scale), text_(TextEngine::current()) {
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr_, fo);
    cairo_font_options_destroy(fo);
}

// Paints from back to front: shadow, background, border. The shadow comes first because it also
// covers the area under the quad.
void CairoCanvas::fill_quad(const Quad& q) {
    const Rect& b = q.bounds;
    // Written as negated comparisons so that a NaN size is rejected along with zero and negative
    // ones.
    if (!(b.width > 0.0f) || !(b.height > 0.0f)) return;
    if (q.shadow.color.a > 0.0f) {
        const Rect sb = b.translated(q.shadow.offset);
        if (q.shadow.blur > 0.0f) {
            // The key holds size and shape but no position, so equal quads anywhere on the canvas
            // share one mask, and the colour is applied only when painting.
            cairo_surface_t* m = shadow_mask({b.width, b.height, q.shadow.blur, scale_, q.border.radius});
            set_color(cr_, q.shadow.color);
            const float pad = q.shadow.blur + 1.0f;
            // Placed on whole device pixels so the mask is copied, not resampled (a blurred
            // shadow moved by under half a pixel looks the same).
            double mx = sb.x - pad, my = sb.y - pad;
            cairo_user_to_device(cr_, &mx, &my);
            mx = std::round(mx);
            my = std::round(my);
            cairo_device_to_user(cr_, &mx, &my);
            cairo_pattern_t* mp = cairo_pattern_create_for_surface(m);
            cairo_matrix_t mm;
            // A pattern matrix maps user space to pattern space, the reverse of placing the
            // surface, hence the negative offsets.
            cairo_matrix_init_translate(&mm, -mx, -my);
            cairo_pattern_set_matrix(mp, &mm);
            cairo_pattern_set_filter(mp, CAIRO_FILTER_NEAREST);
            cairo_mask(cr_, mp);
            cairo_pattern_destroy(mp);
        } else {
            rounded_rect(cr_, sb, q.border.radius);
            set_color(cr_, q.shadow.color);
            cairo_fill(cr_);
        }
    }
    // Solid colours skip the cache, being cheap to fill. A false from draw_cached_body means that
    // nothing was drawn, so the direct way below still has to run.
    if (caching_ && std::holds_alternative<Gradient>(q.background) && draw_cached_body(q)) return;
    draw_body(cr_, q);
}

// Looks for a raster with the same size, look and sub-pixel position, makes one on a miss, and
// copies it to the quad's whole-pixel position. Returns false, with nothing drawn, when the quad
// does not qualify.
bool CairoCanvas::draw_cached_body(const Quad& q) {
    const Rect& b = q.bounds;
    // The limit counts device pixels: a 32 x 32 quad is below it at scale 1 and just reaches it at
    // scale 2.
    if (b.width * b.height * scale_ * scale_ < 64.0f * 64.0f) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    // The pixel position below is computed from the bounds and scale alone, so even a translation
    // in the matrix would make it wrong.
    if (m.xx != 1.0 || m.yy != 1.0 || m.xy != 0.0 || m.yx != 0.0 || m.x0 != 0.0 || m.y0 != 0.0) return false;
    thread_local BodyCache cache;
    // Splits the position into a whole pixel and a rest. With x = 10.25 at scale 2, dx is 20.5 and
    // fx 0.5: the raster holds the quad at logical 0.25 and is placed at 20 / 2 = 10.
    const float dx = b.x * scale_, dy = b.y * scale_;
    const float fx = dx - std::floor(dx), fy = dy - std::floor(dy);
    cairo_surface_t* surface = nullptr;
    for (const auto& e : cache.entries)
        if (e.w == b.width && e.h == b.height && e.fx == fx && e.fy == fy && e.scale == scale_ &&
            e.background == q.background && e.border == q.border) {
            surface = e.surface;
            break;
        }
    if (!surface) {
        // A full cache is emptied as a whole, before the new surface exists, so no surface in use
        // here is released.
        if (cache.entries.size() >= 64) cache.clear();
        // Adding the fraction before rounding up makes room for the partly covered last column and
        // row.
        const int pw = int(std::ceil(fx + b.width * scale_)), ph = int(std::ceil(fy + b.height * scale_));
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(pw, 1), std::max(ph, 1));
        cairo_surface_set_device_scale(surface, scale_, scale_);
        cairo_t* cr = cairo_create(surface);
        Quad local = q;
        local.bounds.x = fx / scale_;
        local.bounds.y = fy / scale_;
        local.shadow = {};
        draw_body(cr, local);
        cairo_destroy(cr);
        cache.entries.push_back({b.width, b.height, fx, fy, scale_, q.background, q.border, surface});
    }
    const double ux = std::floor(dx) / scale_, uy = std::floor(dy) / scale_;
    cairo_pattern_t* p = cairo_pattern_create_for_surface(surface);
    cairo_matrix_t pm;
    cairo_matrix_init_translate(&pm, -ux, -uy);
    cairo_pattern_set_matrix(p, &pm);
    cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
    cairo_set_source(cr_, p);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, ux, uy, cairo_image_surface_get_width(surface) / scale_,
                    cairo_image_surface_get_height(surface) / scale_);
    cairo_fill(cr_);
    cairo_pattern_destroy(p);
    return true;
}

void CairoCanvas::fill_path(const Path& p, const Fill& f) {
    if (p.empty()) return;
    append_path(cr_, p);
    if (!set_paint(cr_, f.paint, path_extents(cr_))) {
        // Drops the path that append_path left behind; otherwise it would be part of the next
        // fill.
        cairo_new_path(cr_);
        return;
    }
    cairo_set_fill_rule(cr_,
                        f.rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr_);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}

// A round, solid stroke along the graph of a function goes through its own rasteriser (one
// interval per column instead of cairo's scan of every outline edge), when user space is the
// device's but for the scale and a translation. False: not such a stroke, nothing drawn.
bool CairoCanvas::stroke_graph(const Path& p, const Stroke& s) {
    // Each test up to is_graph returns false before anything is painted, so stroke_path can safely
    // start over with cairo's own stroke.
    if (s.cap != LineCap::Round || s.join != LineJoin::Round || !s.dash.empty()) return false;
    const auto& cmds = p.commands();
    // Short lines (a knob's needle, a marker) cost cairo little: they stay with it, so that a
    // needle looks the same whichever way it points.
    if (cmds.size() < graph_stroke_min_points || cmds.front().verb != Path::Verb::Move) return false;
    for (size_t i = 1; i < cmds.size(); ++i)
        if (cmds[i].verb != Path::Verb::Line) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    if (m.xx != 1.0 || m.yy != 1.0 || m.xy != 0.0 || m.yx != 0.0) return false;
    // The mask's pixels are the target's only when the target's own offset is whole pixels.
    double ox = 0.0, oy = 0.0;
    cairo_surface_get_device_offset(cairo_get_group_target(cr_), &ox, &oy);
    if (ox != std::floor(ox) || oy != std::floor(oy)) return false;
    graph_.clear();
    // The matrix does not contain the surface's device scale, so the translation is added in
    // logical units first and the sum is then scaled.
    for (const auto& c : cmds)
        graph_.push_back({float((c.p.x + m.x0) * scale_), float((c.p.y + m.y0) * scale_)});
    if (!is_graph(graph_)) return false;
    // A gradient spans the path's own box, as cairo's extents of the path give it.
    float y0 = cmds.front().p.y, y1 = y0;
    for (const auto& c : cmds)
        y0 = std::fmin(y0, c.p.y), y1 = std::fmax(y1, c.p.y);
    const float x0 = cmds.front().p.x, x1 = cmds.back().p.x;
    // An invisible paint counts as handled: true keeps stroke_path from building the path only to
    // find the same.
    if (!set_paint(cr_, s.paint, {x0, y0, x1 - x0, y1 - y0})) return true;
    double cx0, cy0, cx1, cy1;
    cairo_clip_extents(cr_, &cx0, &cy0, &cx1, &cy1);
    // The clip box in device pixels bounds the area to rasterise. It must use the same shift and
    // scale as the points above.
    const Rect limit{float((cx0 + m.x0) * scale_), float((cy0 + m.y0) * scale_), float((cx1 - cx0) * scale_),
                     float((cy1 - cy0) * scale_)};
    rasterize_graph_stroke(graph_, 0.5f * s.width * scale_, limit, graph_mask_);
    if (graph_mask_.width == 0 || graph_mask_.height == 0) return true;
    // This surface uses the memory of graph_mask_ without copying it, so it must be finished with
    // before the next graph stroke refills that buffer.
    cairo_surface_t* mask = cairo_image_surface_create_for_data(
        graph_mask_.alpha.data(), CAIRO_FORMAT_A8, graph_mask_.width, graph_mask_.height, graph_mask_.stride);
    cairo_surface_set_device_scale(mask, scale_, scale_);
    cairo_pattern_t* mp = cairo_pattern_create_for_surface(mask);
    cairo_matrix_t mm;
    // Takes a user position to the mask's own logical units. With m.x0 = 10, scale 2 and the mask
    // at pixel 30, user x = 5 gives 5 + 10 - 15 = 0, the mask's left edge.
    cairo_matrix_init_translate(&mm, m.x0 - graph_mask_.x / scale_, m.y0 - graph_mask_.y / scale_);
    cairo_pattern_set_matrix(mp, &mm);
    cairo_pattern_set_filter(mp, CAIRO_FILTER_NEAREST);
    cairo_mask(cr_, mp);
    cairo_pattern_destroy(mp);
    cairo_surface_destroy(mask);
    return true;
}

void CairoCanvas::stroke_path(const Path& p, const Stroke& s) {
    if (p.empty() || !(s.width > 0.0f)) return;
    if (stroke_graph(p, s)) return;
    append_path(cr_, p);
    if (!set_paint(cr_, s.paint, path_extents(cr_))) {
        cairo_new_path(cr_);
        return;
    }
    cairo_set_line_width(cr_, s.width);
    cairo_set_line_cap(cr_, s.cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                            : s.cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                       : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, s.join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                             : s.join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                         : CAIRO_LINE_JOIN_MITER);
    bool dashed = false;
    if (!s.dash.empty()) {
        // A pattern with no positive length would draw nothing forever: treat it as solid.
        double total = 0;
        std::vector<double> d;
        for (float v : s.dash) {
            // Cairo puts the context into an error state on a negative dash length, so negative
            // values become 0.
            d.push_back(std::fmax(v, 0.0f));
            total += d.back();
        }
        if (total > 0.0) {
            cairo_set_dash(cr_, d.data(), int(d.size()), s.dash_offset);
            dashed = true;
        }
    }
    cairo_stroke(cr_);
    // Width, cap and join are set anew for each stroke, but dashes are set only when asked for, so
    // they must be cleared for the next solid line.
    if (dashed) cairo_set_dash(cr_, nullptr, 0, 0);
}

void CairoCanvas::draw_text(const Text& t) {
    if (t.content.empty() || !(t.size > 0.0f) || t.color.a <= 0.0f) return;
    const float base = text_.baseline(t.font, t.size, t.line_height);
    set_color(cr_, t.color);
    std::vector<cairo_glyph_t> glyphs;
    // Cairo shows glyphs of one font face per call, so each run is cut where the face changes:
    // faces 0, 0, 1, 0 make three calls. Glyph offsets are relative to the run's position, with
    // the baseline added to y.
    text_.place(t, [&](const ShapedRun& run, float x, float y) {
        size_t i = 0;
        while (i < run.glyphs.size()) {
            const int face = run.glyphs[i].face;
            glyphs.clear();
            for (; i < run.glyphs.size() && run.glyphs[i].face == face; ++i) {
                const auto& g = run.glyphs[i];
                glyphs.push_back({g.glyph, double(x + g.x), double(y + base + g.y)});
            }
            cairo_set_font_face(cr_, text_.cairo_face(face));
            cairo_set_font_size(cr_, t.size);
            cairo_show_glyphs(cr_, glyphs.data(), int(glyphs.size()));
        }
    });
}

// Clips intersect when nested. Each push needs its own pop_clip, which restores the whole saved
// state and not just the clip.
void CairoCanvas::push_clip(const Rect& r) {
    cairo_save(cr_);
    // cairo_save does not set the path aside, so leftovers would become part of the clip.
    cairo_new_path(cr_);
    // A negative size is made 0, which clips everything away; cairo would otherwise extend the
    // rectangle to the other side of its origin.
    cairo_rectangle(cr_, r.x, r.y, std::fmax(r.width, 0.0f), std::fmax(r.height, 0.0f));
    cairo_clip(cr_);
}

void CairoCanvas::push_clip_region(std::span<const Rect> rects) {
    // Rectangles on whole device pixels make cairo's clip a pixel region: inside it, every
    // primitive gives exactly the pixels it gives unclipped.
    cairo_save(cr_);
    cairo_new_path(cr_);
    // All rectangles go into one path, so the clip is their union. An empty span leaves nothing
    // visible.
    for (const Rect& r : rects)
        cairo_rectangle(cr_, r.x, r.y, std::fmax(r.width, 0.0f), std::fmax(r.height, 0.0f));
    cairo_clip(cr_);
}

void CairoCanvas::pop_clip() {
    cairo_restore(cr_);
}

// The first drawing goes straight to the canvas and only marks the geometry, the second makes a
// raster, and later ones copy it until the scale changes.
void CairoCanvas::draw_geometry(const Geometry& g) {
    if (!(g.bounds.width > 0.0f) || !(g.bounds.height > 0.0f)) return;
    // Only a pure translation keeps the cached pixels aligned; otherwise draw directly.
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    // A translated canvas also draws directly, because the raster's position is worked out without
    // m.x0 and m.y0.
    if (!caching_ || m.xx != 1.0 || m.yy != 1.0 || m.xy != 0.0 || m.yx != 0.0 || m.x0 != 0.0 || m.y0 != 0.0) {
        push_clip(g.bounds);
        draw_items(g);
        pop_clip();
        return;
    }
    // The key tells whose cache it is: another renderer's (after a fallback) counts as none.
    auto* raster = g.backend_key == cairo_key ? static_cast<Raster*>(g.backend_cache.get()) : nullptr;
    if (!raster && g.backend_key != cairo_key) {
        // Geometry drawn once may never be drawn again (it changes every frame): draw it directly
        // and keep a raster only from its second use on.
        g.backend_cache.reset();
        g.backend_key = cairo_key;
        push_clip(g.bounds);
        draw_items(g);
        pop_clip();
        return;
    }
    if (!raster || raster->scale != scale_) {
        auto r = std::make_shared<Raster>();
        r->scale = scale_;
        // Rounds outwards to whole pixels. Bounds from x = 10.25 to 15.25 at scale 2 cover 20.5 to
        // 30.5, so the raster starts at pixel 20, logical 10, and is 31 - 20 = 11 pixels wide.
        r->x = std::floor(g.bounds.x * scale_) / scale_;
        r->y = std::floor(g.bounds.y * scale_) / scale_;
        const int pw = int(std::ceil(g.bounds.right() * scale_)) - int(std::floor(g.bounds.x * scale_));
        const int ph = int(std::ceil(g.bounds.bottom() * scale_)) - int(std::floor(g.bounds.y * scale_));
        r->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(pw, 1), std::max(ph, 1));
        cairo_surface_set_device_scale(r->surface, scale_, scale_);
        // Shifts the surface so that the items can be drawn at their usual coordinates, with the
        // raster's corner landing on pixel 0.
        cairo_surface_set_device_offset(r->surface, -r->x * scale_, -r->y * scale_);
        cairo_t* cr = cairo_create(r->surface);
        CairoCanvas inner(cr, scale_);
        inner.push_clip(g.bounds);
        inner.draw_items(g);
        inner.pop_clip();
        cairo_destroy(cr);
        // The copy below passes raster->x and raster->y itself; an offset left on the surface
        // would shift the picture twice.
        cairo_surface_set_device_offset(r->surface, 0, 0);
        g.backend_cache = r;
        // The plain pointer stays valid because the geometry now shares ownership of the raster.
        raster = r.get();
    }
    cairo_set_source_surface(cr_, raster->surface, raster->x, raster->y);
    // The filter belongs to the pattern that cairo_set_source_surface has just made, so it has to
    // be set after that call, each time.
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, raster->x, raster->y, cairo_image_surface_get_width(raster->surface) / scale_,
                    cairo_image_surface_get_height(raster->surface) / scale_);
    cairo_fill(cr_);
}

// Rounds to the nearest pixel, halves upwards, and keeps at least one: 450 x 158 at scale 1.75 is
// 787.5 x 276.5 and becomes 788 x 277.
ImageCanvas::ImageCanvas(int logical_width, int logical_height, float scale) {
    const int pw = std::max(1, int(std::lround(logical_width * scale)));
    const int ph = std::max(1, int(std::lround(logical_height * scale)));
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_surface_set_device_scale(surface_, scale, scale);
    cr_ = cairo_create(surface_);
    canvas_ = new CairoCanvas(cr_, scale);
}

ImageCanvas::~ImageCanvas() {
    // Goes in reverse order of creation, as the canvas draws through cr_ and must not outlast it.
    delete canvas_;
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

void ImageCanvas::clear(Color c) {
    cairo_save(cr_);
    // Replaces the pixels, alpha included. The default operator would blend, so clearing to a
    // transparent colour would change nothing.
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    set_color(cr_, c);
    cairo_paint(cr_);
    cairo_restore(cr_);
}

bool ImageCanvas::write_png(const std::string& path) {
    cairo_surface_flush(surface_);
    return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

int ImageCanvas::pixel_width() const {
    return cairo_image_surface_get_width(surface_);
}
int ImageCanvas::pixel_height() const {
    return cairo_image_surface_get_height(surface_);
}

// Cairo stores colours multiplied by alpha, and this divides it out again: alpha 128 with a stored
// red of 64 gives a red of 0.5. Positions outside the image read as transparent.
Color ImageCanvas::pixel(int x, int y) {
    cairo_surface_flush(surface_);
    if (x < 0 || y < 0 || x >= pixel_width() || y >= pixel_height()) return Color::transparent();
    const unsigned char* d = cairo_image_surface_get_data(surface_);
    uint32_t v;
    // Each pixel is a 32-bit word in native byte order, so reading it whole lets the shifts below
    // work on either byte order.
    std::memcpy(&v, d + y * cairo_image_surface_get_stride(surface_) + x * 4, 4);
    const float a = float((v >> 24) & 0xFF) / 255.0f;
    // Avoids dividing by zero; a pixel with no alpha has no colour to recover.
    if (a == 0.0f) return Color::transparent();
    return {float((v >> 16) & 0xFF) / 255.0f / a, float((v >> 8) & 0xFF) / 255.0f / a,
            float(v & 0xFF) / 255.0f / a, a};
}

} // namespace tk
