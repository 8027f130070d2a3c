/*
 * Turns canvas calls into instances and batches in a Sink, which a Context gathers into one
 * FrameList for the backend. Quads become boxes, borders and shadows worked out from numbers in
 * the instance; paths are rasterized here into coverage masks, and text takes its masks from the
 * glyph atlas. These all pass through emit(), which cuts them to the current clip and joins them
 * into as few batches as it can. Geometry drawn again gets a Sink of its own, whose batches are
 * replayed under the current clip. A frame runs begin_frame, drawing, end_frame, then
 * mark_uploaded.
 */
#include "toolkit/gpu/gpu_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "toolkit/text.h"

namespace tk::gpu {

namespace {

// Geometry::backend_key of geometry this canvas has seen (its backend_cache is a CachedGeometry).
constexpr uint64_t gpu_key = 2;
// Mask textures of the frame; a mask is cut into tiles no larger than this.
constexpr int frame_mask_width = 2048;
constexpr int tile = 512;

IRect outer(const std::array<float, 4>& b);

// Limits each corner to half the shorter side, so that two corners never overlap: on a box of 100
// by 20 a radius of 30 becomes 10. Negative and NaN radii become 0.
Radius clamp_radius(const Radius& r, float w, float h) {
    const float m = std::fmax(std::fmin(w, h) * 0.5f, 0.0f);
    auto c = [m](float v) { return std::fmin(std::fmax(v, 0.0f), m); };
    return {c(r.top_left), c(r.top_right), c(r.bottom_right), c(r.bottom_left)};
}

void set4(float* d, float a, float b, float c, float e) {
    d[0] = a;
    d[1] = b;
    d[2] = c;
    d[3] = e;
}

void set_radii(Instance& inst, const Radius& r, float s) {
    set4(inst.radii, r.top_left * s, r.top_right * s, r.bottom_right * s, r.bottom_left * s);
}

void set_color(Instance& inst, Color c) {
    set4(inst.color, c.r, c.g, c.b, c.a);
    // A negative value marks a plain colour; set_paint puts a gradient's row here, which is 0 or
    // more.
    inst.extra[1] = -1.0f;
}

// A box instance over the device box of `b` (plus a pixel for the anti-aliased edge).
Instance box_instance(Kind kind, const Rect& b, float s) {
    Instance inst;
    const float x0 = b.x * s, y0 = b.y * s, x1 = b.right() * s, y1 = b.bottom() * s;
    // With an edge at 10.5 the rect starts at 9, and with the far edge at 20.25 it ends at 22. The
    // exact box stays in data, so widening the rect doesn't move the shape's edge.
    const float l = std::floor(x0) - 1.0f, t = std::floor(y0) - 1.0f;
    set4(inst.rect, l, t, std::ceil(x1) + 1.0f - l, std::ceil(y1) + 1.0f - t);
    set4(inst.data, x0, y0, x1 - x0, y1 - y0);
    inst.extra[0] = float(uint32_t(kind));
    return inst;
}

// The lines are in device pixels; dividing by the scale gives the logical units that set_paint
// expects, as it multiplies by the scale again. Without points the result is an empty rect at the
// origin.
Rect extents(const std::vector<Polyline>& lines, float scale) {
    bool any = false;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const auto& l : lines)
        for (Point p : l.points) {
            // The first point seeds the box; starting from zeros would stretch it to the origin.
            if (!any) {
                x0 = x1 = p.x;
                y0 = y1 = p.y;
                any = true;
            }
            x0 = std::fmin(x0, p.x);
            y0 = std::fmin(y0, p.y);
            x1 = std::fmax(x1, p.x);
            y1 = std::fmax(y1, p.y);
        }
    return {x0 / scale, y0 / scale, (x1 - x0) / scale, (y1 - y0) / scale};
}

} // namespace

// A geometry's own draw list, kept in Geometry::backend_cache.
struct CachedGeometry {
    CachedGeometry(Context& ctx, int mask_width) : sink([&ctx] { return ctx.new_id(); }, mask_width) {}
    // Hands the ids to the context, whose next end_frame passes them to the backend for deletion.
    // A geometry can outlive its context; the lock then fails and there is nobody left to tell.
    ~CachedGeometry() {
        if (auto r = releases.lock()) {
            r->buffers.push_back(sink.buffer.id);
            r->textures.push_back(sink.gradients.id);
            for (const auto& t : sink.masks.textures())
                r->textures.push_back(t->id);
        }
    }
    Sink sink;
    float scale = 0.0f;
    // The atlas generation the glyph instances were made for; draw_geometry rebuilds when it no
    // longer matches.
    uint64_t glyph_generation = 0;
    std::weak_ptr<Context::Releases> releases;
};

Sink::Sink(std::function<uint32_t()> new_id, int mask_width) : masks(mask_width, new_id) {
    buffer.id = new_id();
    gradients.id = new_id();
    gradients.format = Format::RGBA32F;
    gradients.width = gradient_texels;
    gradients.height = 16;
    // Sixteen bytes a texel: four floats of four bytes each.
    gradients.pixels.assign(size_t(gradients.width * gradients.height) * 16, 0);
    gradients.version = 1;
    gradients.dirty = {0, 0, gradients.width, gradients.height};
}

// Empties the lists but keeps the gradient texture at the height it has grown to; its rows are
// handed out from 0 again and overwritten.
void Sink::reset() {
    buffer.instances.clear();
    ++buffer.version;
    gradient_rows = 0;
    masks.reset();
    batches.clear();
}

// The atlas and the stream draw their ids from the same new_id. The lambdas hold this, so a
// Context must stay at one address.
Context::Context()
    : glyphs_([this] { return new_id(); }), stream_([this] { return new_id(); }, frame_mask_width) {}

Context::~Context() = default;

void Context::begin_frame(int width, int height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    glyphs_.trim();
    stream_.reset();
    used_.clear();
    frame_ = {};
}

// The list holds raw pointers into the stream, the atlas and the sinks in used_, so it is good
// only until mark_uploaded or the next begin_frame. Call it once a frame: a second call would add
// the same buffers and textures again.
FrameList& Context::end_frame() {
    frame_.width = width_;
    frame_.height = height_;
    frame_.batches = stream_.batches;
    auto add_sink = [this](Sink& s) {
        frame_.buffers.push_back(&s.buffer);
        frame_.textures.push_back(&s.gradients);
        for (auto& t : s.masks.textures())
            frame_.textures.push_back(t.get());
    };
    add_sink(stream_);
    for (auto& c : used_)
        add_sink(c->sink);
    for (auto& t : glyphs_.pages().textures())
        frame_.textures.push_back(t.get());
    frame_.released_textures = glyphs_.take_released();
    frame_.released_textures.insert(frame_.released_textures.end(), releases_->textures.begin(),
                                    releases_->textures.end());
    frame_.released_buffers = std::move(releases_->buffers);
    releases_->textures.clear();
    // A vector that was moved from has no promised content, so it is cleared before new ids go in.
    releases_->buffers.clear();
    return frame_;
}

// Call it once the backend has copied the dirty areas, as they are forgotten here. The loop must
// come first: used_ may be the last owner of some of these textures, and clearing it can destroy
// them.
void Context::mark_uploaded() {
    for (Texture* t : frame_.textures)
        t->dirty = {};
    used_.clear();
}

// Shares ownership, so that a geometry dropped or rebuilt in mid-frame keeps its buffers until
// they are uploaded. One drawn several times is kept once, or end_frame would list its buffer
// twice.
void Context::use(std::shared_ptr<CachedGeometry> c) {
    if (std::find(used_.begin(), used_.end(), c) == used_.end()) used_.push_back(std::move(c));
}

GpuCanvas::GpuCanvas(Context& context, float device_scale)
    : GpuCanvas(context, device_scale, context.stream(),
                {0.0f, 0.0f, float(context.width()), float(context.height())}) {}

namespace {
// The whole pixels that cover a box given as left, top, right, bottom. A left edge of 9.9995 gives
// 10 and not 9; a right edge of 20.4 gives 21. Clamping to 1e8 keeps both the conversion to int
// and the later subtraction in range, and an inverted box comes out empty.
IRect outer(const std::array<float, 4>& b) {
    // A hair inside, so that edges a rounding error off a pixel boundary stay on it.
    auto edge = [](float v, bool up) {
        const float e = up ? std::ceil(v - 1e-3f) : std::floor(v + 1e-3f);
        return std::isfinite(e) ? int(std::clamp(e, -1.0e8f, 1.0e8f)) : 0;
    };
    const int l = edge(b[0], false), t = edge(b[1], false);
    return {l, t, std::max(edge(b[2], true) - l, 0), std::max(edge(b[3], true) - t, 0)};
}
} // namespace

GpuCanvas::GpuCanvas(Context& context, float device_scale, Sink& sink, const std::array<float, 4>& box)
    : ctx_(context), sink_(sink),
      scale_(std::isfinite(device_scale) && device_scale > 0.0f ? device_scale : 1.0f) {
    scissor_ = outer(box);
    // The bottom entry of the clip stack. pop_clip never removes it, so clips_.back() is valid
    // everywhere.
    clips_.push_back({{scissor_}, scissor_, box});
}

// An entry is pushed even when no rectangle is left, so that each pop_clip still matches its push.
// Under such a clip emit adds nothing.
void GpuCanvas::push(std::vector<IRect> rects, const std::array<float, 4>& box) {
    std::erase_if(rects, [](const IRect& r) { return r.empty(); });
    IRect bounds;
    for (const IRect& r : rects)
        bounds = bounds.united(r);
    clips_.push_back({std::move(rects), bounds, box});
}

// Keeps fractional edges, for clips that are anti-aliased. A negative size counts as zero, and a
// rect with a value that isn't finite gives a box of zeros.
std::array<float, 4> GpuCanvas::device_box(const Rect& r) const {
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
        return {};
    return {r.x * scale_, r.y * scale_, (r.x + std::fmax(r.width, 0.0f)) * scale_,
            (r.y + std::fmax(r.height, 0.0f)) * scale_};
}

// Rounds the edges, not the size, so rects that share an edge meet without gap or overlap. At
// scale 1.25 a rect from 1 to 2 covers pixels 1 to 3, and its neighbour from 2 starts at 3.
IRect GpuCanvas::device_rect(const Rect& r) const {
    auto edge = [this](float v) {
        const float d = std::floor(v * scale_ + 0.5f);
        return std::isfinite(d) ? int(std::clamp(d, -1.0e8f, 1.0e8f)) : 0;
    };
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
        return {};
    const int l = edge(r.x), t = edge(r.y);
    return {l, t, std::max(edge(r.right()) - l, 0), std::max(edge(r.bottom()) - t, 0)};
}

void GpuCanvas::emit(Instance inst, Slot slot, uint32_t texture, bool pixel_clip) {
    const Clip& clip = clips_.back();
    std::array<float, 4> base = clip.box;
    // Path masks were already cut by the fractional clip when they were rasterized. Cutting them
    // again by the same edge would apply its coverage twice, so the box is widened to whole pixels
    // here.
    if (pixel_clip) {
        const IRect o = outer(clip.box);
        base = {float(o.x), float(o.y), float(o.right()), float(o.bottom())};
    }
    const float x0 = std::floor(inst.rect[0]), y0 = std::floor(inst.rect[1]);
    const IRect area{int(x0), int(y0), int(std::ceil(inst.rect[0] + inst.rect[2]) - x0),
                     int(std::ceil(inst.rect[1] + inst.rect[3]) - y0)};
    // One copy per clip rectangle it meets, cut to it and clipped in the shader: clipping costs
    // instances, not draw calls, and the batch needs no scissor of its own.
    auto& list = sink_.buffer.instances;
    const auto first = uint32_t(list.size());
    for (const IRect& r : clip.rects) {
        const IRect cut = r.intersection(area);
        if (cut.empty()) continue;
        Instance c = inst;
        set4(c.clip, std::fmax(base[0], float(r.x)), std::fmax(base[1], float(r.y)),
             std::fmin(base[2], float(r.right())), std::fmin(base[3], float(r.bottom())));
        if (cut != area) {
            // Masks are read at the same texels however the rect is cut.
            const float dx = std::fmax(float(cut.x) - inst.rect[0], 0.0f),
                        dy = std::fmax(float(cut.y) - inst.rect[1], 0.0f);
            set4(c.rect, inst.rect[0] + dx, inst.rect[1] + dy,
                 std::fmin(inst.rect[0] + inst.rect[2], float(cut.right())) - (inst.rect[0] + dx),
                 std::fmin(inst.rect[1] + inst.rect[3], float(cut.bottom())) - (inst.rect[1] + dy));
            // A mask at x 10 whose texels start at 100, cut at 14, has dx 4 and must read from
            // 104. Other kinds keep their data, which describes the whole shape and not the part
            // covered.
            if (inst.extra[0] == float(uint32_t(Kind::Mask))) {
                c.data[0] += dx;
                c.data[1] += dy;
            }
        }
        list.push_back(c);
    }
    const auto added = uint32_t(list.size()) - first;
    if (added == 0) return;
    // Only the last batch may grow, which keeps the drawing order. Its instances must end where
    // the new ones begin, in the same buffer; after a replayed geometry the buffer differs and a
    // new batch starts. A slot takes one texture, with 0 for none yet, so a box, a mask and a
    // glyph can share a batch until a second texture is needed in the same slot.
    if (!sink_.batches.empty()) {
        Batch& last = sink_.batches.back();
        uint32_t& held = slot == Slot::Atlas ? last.atlas : last.masks;
        if (last.buffer == sink_.buffer.id && last.first + last.count == first &&
            (slot == Slot::None || held == 0 || held == texture)) {
            if (slot != Slot::None) held = texture;
            last.count += added;
            return;
        }
    }
    Batch b{sink_.buffer.id, first, added, 0, 0, sink_.gradients.id, scissor_};
    if (slot == Slot::Atlas) b.atlas = texture;
    if (slot == Slot::Masks) b.masks = texture;
    sink_.batches.push_back(b);
}

// Fills in the colour or gradient fields; false means there is nothing to paint: an alpha that
// isn't above 0, or a gradient without stops. Each gradient takes a new row of the sink's texture,
// and its end points are stored in device pixels.
bool GpuCanvas::set_paint(Instance& inst, const Paint& paint, const Rect& bounds) {
    if (const Color* c = std::get_if<Color>(&paint)) {
        if (!(c->a > 0.0f)) return false;
        set_color(inst, *c);
        return true;
    }
    const Gradient& g = std::get<Gradient>(paint);
    if (g.count == 0) return false;
    std::array<GradientStop, Gradient::max_stops> stops = g.stops;
    // The sort is stable so that stops with equal offsets, which make a hard edge, keep their
    // given order.
    std::stable_sort(stops.begin(), stops.begin() + g.count,
                     [](const GradientStop& a, const GradientStop& b) { return a.offset < b.offset; });
    Texture& t = sink_.gradients;
    const int row = sink_.gradient_rows++;
    // Rows are taken one at a time, so one doubling is enough: the 17th gradient gets row 16 and
    // the height goes from 16 to 32. The width stays, so the old rows keep their place in the
    // resized pixels.
    if (row >= t.height) {
        t.height *= 2;
        t.pixels.resize(size_t(t.width * t.height) * 16);
        ++t.version;
    }
    float texels[gradient_texels * 4] = {};
    // Two texels a stop, the colour and then the offset: stop 2 has its colour in floats 16 to 19
    // and its offset in 20. A row must therefore hold at least twice Gradient::max_stops texels.
    for (int i = 0; i < g.count; ++i) {
        const Color& c = stops[size_t(i)].color;
        set4(texels + i * 8, c.r, c.g, c.b, c.a);
        texels[i * 8 + 4] = stops[size_t(i)].offset;
    }
    std::memcpy(t.pixels.data() + size_t(row) * sizeof(texels), texels, sizeof(texels));
    t.mark({0, row, t.width, 1});
    const auto [a, b] = g.endpoints(bounds);
    set4(inst.paint, a.x * scale_, a.y * scale_, b.x * scale_, b.y * scale_);
    inst.extra[1] = float(row);
    inst.extra[2] = float(g.count);
    return true;
}

// Shadow, background and border are emitted in this order, since later instances lie over earlier
// ones. The negated tests also turn away NaN sizes.
void GpuCanvas::fill_quad(const Quad& q) {
    const Rect& b = q.bounds;
    if (!(b.width > 0.0f) || !(b.height > 0.0f)) return;
    if (q.shadow.color.a > 0.0f) {
        const Rect sb = b.translated(q.shadow.offset);
        if (q.shadow.blur > 0.0f) {
            // The falloff is evaluated per device pixel of a grid placed on whole pixels, as the
            // Cairo canvas's shadow masks are.
            const float pad = q.shadow.blur + 1.0f;
            Instance inst;
            const float mx = std::round((sb.x - pad) * scale_), my = std::round((sb.y - pad) * scale_);
            set4(inst.rect, mx, my, std::ceil((b.width + 2 * pad) * scale_),
                 std::ceil((b.height + 2 * pad) * scale_));
            // Size, pad, radii and blur stay in logical units here, with the scale passed beside
            // them; box instances hold device pixels instead. That is why the radii are set with a
            // scale of 1.
            set4(inst.data, b.width, b.height, scale_, pad);
            set_radii(inst, clamp_radius(q.border.radius, b.width, b.height), 1.0f);
            set_color(inst, q.shadow.color);
            inst.paint[0] = mx; // the grid's origin (the covered rect may be cut by a clip)
            inst.paint[1] = my;
            inst.extra[0] = float(uint32_t(Kind::Shadow));
            inst.extra[3] = q.shadow.blur;
            emit(inst);
        } else {
            Instance inst = box_instance(Kind::Box, sb, scale_);
            set_radii(inst, clamp_radius(q.border.radius, b.width, b.height), scale_);
            set_color(inst, q.shadow.color);
            emit(inst);
        }
    }
    const Radius r = clamp_radius(q.border.radius, b.width, b.height);
    if (!std::holds_alternative<std::monostate>(q.background)) {
        Instance inst = box_instance(Kind::Box, b, scale_);
        set_radii(inst, r, scale_);
        const Paint paint = std::holds_alternative<Color>(q.background)
                                ? Paint(std::get<Color>(q.background))
                                : Paint(std::get<Gradient>(q.background));
        if (set_paint(inst, paint, b)) emit(inst);
    }
    // At most half the shorter side: a border of 8 on a box 10 high is drawn 5 wide and fills it.
    const float bw = std::fmin(q.border.width, std::fmin(b.width, b.height) * 0.5f);
    if (bw > 0.0f && q.border.color.a > 0.0f) {
        Instance inst = box_instance(Kind::Border, b, scale_);
        set_radii(inst, r, scale_);
        set_color(inst, q.border.color);
        inst.extra[3] = bw * scale_;
        emit(inst);
    }
}

void GpuCanvas::add_mask(Rasterizer& r, const Paint& paint, FillRule rule, const Rect& paint_bounds) {
    Instance base;
    if (!set_paint(base, paint, paint_bounds)) return;
    base.extra[0] = float(uint32_t(Kind::Mask));
    // Only the visible part is rasterized and stored. The paint was set from the whole shape's
    // bounds, so a clip doesn't shift its gradient.
    const IRect area = r.bounds().intersection(clips_.back().bounds);
    if (area.empty()) return;
    coverage_.assign(size_t(area.w) * size_t(area.h), 0);
    // The clip's fractional edges cut the shape itself (its area, not a product of coverages).
    if (!r.render(area, rule, coverage_.data(), area.w, clips_.back().box.data())) return;
    // A cached geometry's masks can be narrower than a tile, and a piece must fit their width.
    // With a step of 512, an area 1200 wide is cut into pieces of 512, 512 and 176.
    const int step = std::min(tile, sink_.masks.width());
    for (int ty = 0; ty < area.h; ty += step) {
        for (int tx = 0; tx < area.w; tx += step) {
            const int tw = std::min(step, area.w - tx), th = std::min(step, area.h - ty);
            bool any = false;
            for (int y = 0; y < th && !any; ++y) {
                const uint8_t* row = coverage_.data() + size_t(ty + y) * size_t(area.w) + size_t(tx);
                any = std::any_of(row, row + tw, [](uint8_t v) { return v != 0; });
            }
            // Pieces without coverage take no mask space, such as the inside of a large thin
            // outline.
            if (!any) continue;
            const auto place = sink_.masks.allocate(tw, th);
            // Without room for it this piece is left out; the others are still drawn.
            if (!place.texture) continue;
            for (int y = 0; y < th; ++y)
                std::memcpy(place.texture->pixels.data() +
                                size_t(place.y + y) * size_t(place.texture->width) + size_t(place.x),
                            coverage_.data() + size_t(ty + y) * size_t(area.w) + size_t(tx), size_t(tw));
            Instance inst = base;
            set4(inst.rect, float(area.x + tx), float(area.y + ty), float(tw), float(th));
            inst.data[0] = float(place.x);
            inst.data[1] = float(place.y);
            inst.data[2] = 1.0f; // from the mask texture
            emit(inst, Slot::Masks, place.texture->id, true);
        }
    }
}

// Flattens the path to device pixels and fills it through add_mask. The gradient box is that of
// the flattened points, before any clipping.
void GpuCanvas::fill_path(const Path& p, const Fill& f) {
    if (p.empty()) return;
    const auto lines = flatten(p, scale_);
    raster_.clear();
    raster_.add_polylines(lines);
    add_mask(raster_, f.paint, f.rule, extents(lines, scale_));
}

void GpuCanvas::stroke_path(const Path& p, const Stroke& s) {
    if (p.empty() || !(s.width > 0.0f) || !std::isfinite(s.width)) return;
    const float w = s.width * scale_;
    auto lines = flatten(p, scale_, w * 0.5f);
    // Measured before dashing and widening, so a gradient runs along the path as given, whatever
    // its dashes or line width.
    const Rect bounds = extents(lines, scale_);
    if (!s.dash.empty()) {
        std::vector<float> pattern;
        // The lines are already in device pixels, so the dash lengths and the offset have to be
        // scaled too.
        for (float v : s.dash)
            pattern.push_back(v * scale_);
        lines = dash(lines, pattern, s.dash_offset * scale_);
    }
    polygons_.clear();
    stroke_outline(lines, w, s.cap, s.join, polygons_);
    raster_.clear();
    for (const auto& poly : polygons_)
        raster_.add_polygon(poly);
    // Pieces of an outline can overlap, at joins for instance. Non-zero keeps overlaps of the same
    // direction filled, where even-odd would leave holes.
    add_mask(raster_, s.paint, FillRule::NonZero, bounds);
}

void GpuCanvas::draw_text(const Text& t) {
    if (t.content.empty() || !(t.size > 0.0f) || !(t.color.a > 0.0f)) return;
    TextEngine& text = TextEngine::current();
    const float base = text.baseline(t.font, t.size, t.line_height);
    Instance inst;
    set_color(inst, t.color);
    inst.extra[0] = float(uint32_t(Kind::Mask));
    GlyphAtlas& atlas = ctx_.glyphs();
    text.place(t, [&](const ShapedRun& run, float x, float y) {
        for (const auto& g : run.glyphs) {
            // Asks for the glyph at its device size, so masks are drawn one texel to a pixel and
            // not stretched.
            const GlyphEntry& e = atlas.glyph(g.face, g.glyph, t.size * scale_);
            // Texture 0 means there is nothing to draw. Each glyph carries its own position, so
            // skipping one doesn't move the rest.
            if (e.texture == 0) continue;
            // Glyphs sit on whole device pixels.
            const float px = std::floor((x + g.x) * scale_ + 0.5f),
                        py = std::floor((y + base + g.y) * scale_ + 0.5f);
            if (!std::isfinite(px) || !std::isfinite(py)) continue;
            // The top is counted upwards from the baseline: with the baseline at 100 and a top of
            // 12 the mask starts at 88. The instance is reused for the next glyph, as emit takes a
            // copy.
            set4(inst.rect, px + float(e.left), py - float(e.top), float(e.w), float(e.h));
            inst.data[0] = float(e.x);
            inst.data[1] = float(e.y);
            emit(inst, Slot::Atlas, e.texture, true);
        }
    });
}

// Narrows the clip in two forms: whole-pixel rectangles for cutting, and a fractional box for the
// edge. A clip from 10.5 at scale 1 has rectangles from pixel 10 and a box from 10.5. Both are
// intersected with the current clip, so a nested clip can't grow it.
void GpuCanvas::push_clip(const Rect& r) {
    const auto fr = device_box(r);
    const auto& top = clips_.back().box;
    const std::array<float, 4> box{std::fmax(top[0], fr[0]), std::fmax(top[1], fr[1]),
                                   std::fmin(top[2], fr[2]), std::fmin(top[3], fr[3])};
    const IRect d = outer(fr);
    std::vector<IRect> rects;
    for (const IRect& c : clips_.back().rects)
        rects.push_back(c.intersection(d));
    push(std::move(rects), box);
}

void GpuCanvas::push_clip_region(std::span<const Rect> region) {
    // Each rectangle less the ones before it, so that the pieces are disjoint.
    std::vector<IRect> pieces;
    // Overlapping pieces would make emit draw a shape twice where they meet, which shows as soon
    // as it is translucent.
    for (const Rect& lr : region) {
        std::vector<IRect> todo{device_rect(lr)};
        for (const IRect& prev : pieces) {
            std::vector<IRect> next;
            for (const IRect& t : todo) {
                // Splits what lies outside the overlap into up to four parts. With 0,0 10x10
                // already taken, 5,5 10x10 overlaps in 5,5 5x5 and leaves 5,10 10x5 below and 10,5
                // 5x5 to the right; the parts above and to the left are empty and dropped.
                const IRect o = t.intersection(prev);
                if (o.empty()) {
                    next.push_back(t);
                    continue;
                }
                next.push_back({t.x, t.y, t.w, o.y - t.y});                      // above
                next.push_back({t.x, o.bottom(), t.w, t.bottom() - o.bottom()}); // below
                next.push_back({t.x, o.y, o.x - t.x, o.h});                      // left
                next.push_back({o.right(), o.y, t.right() - o.right(), o.h});    // right
            }
            std::erase_if(next, [](const IRect& r) { return r.empty(); });
            todo = std::move(next);
        }
        pieces.insert(pieces.end(), todo.begin(), todo.end());
    }
    std::vector<IRect> rects;
    for (const IRect& c : clips_.back().rects)
        for (const IRect& p : pieces)
            rects.push_back(c.intersection(p));
    // On whole device pixels: the rectangle edges need no falloff.
    push(std::move(rects), clips_.back().box);
}

// A pop without a matching push is ignored, which keeps the canvas's own clip in place.
void GpuCanvas::pop_clip() {
    if (clips_.size() > 1) clips_.pop_back();
}

// With caching on, the first draw goes straight to the current sink and only marks the geometry;
// the second builds its CachedGeometry, and later ones replay that while scale, atlas generation
// and context still match.
void GpuCanvas::draw_geometry(const Geometry& g) {
    if (!(g.bounds.width > 0.0f) || !(g.bounds.height > 0.0f)) return;
    if (!caching_ || g.backend_key != gpu_key) {
        // Geometry drawn once may never be drawn again: its own buffers wait for a second use.
        if (caching_) {
            // The key vouches for the type behind the untyped cache pointer, which is cast below
            // without a check. So whatever was there must be dropped before the key is set.
            g.backend_cache.reset();
            g.backend_key = gpu_key;
        }
        push_clip(g.bounds);
        draw_items(g);
        pop_clip();
        return;
    }
    auto cached = std::static_pointer_cast<CachedGeometry>(g.backend_cache);
    // Made for another context (the renderer before a fallback): its ids and glyphs are not ours.
    if (!cached || cached->scale != scale_ || cached->glyph_generation != ctx_.glyphs().generation() ||
        cached->releases.lock() != ctx_.releases()) {
        // The box is the geometry's own bounds and not the current clip: the cache must hold all
        // of it to be usable under other clips later.
        const auto box = device_box(g.bounds);
        // Masks are made as wide as the geometry, within 16 to 2048 pixels, so a small one doesn't
        // hold a full frame's width.
        cached = std::make_shared<CachedGeometry>(ctx_, std::clamp(outer(box).w, 16, frame_mask_width));
        cached->scale = scale_;
        cached->glyph_generation = ctx_.glyphs().generation();
        cached->releases = ctx_.releases();
        GpuCanvas inner(ctx_, scale_, cached->sink, box);
        inner.draw_items(g);
        ++cached->sink.buffer.version;
        g.backend_cache = cached;
    }
    bool any = false;
    for (const Batch& cb : cached->sink.batches)
        for (const IRect& r : clips_.back().rects) {
            // The cached instances are shared between draws and stay as they are, so the clip is
            // applied through the scissor of a copied batch. Two batches under three clip
            // rectangles add up to six.
            Batch b = cb;
            b.scissor = b.scissor.intersection(r);
            if (b.scissor.empty()) continue;
            sink_.batches.push_back(b);
            any = true;
        }
    // Kept for the frame only if something was visible; otherwise end_frame needn't list its
    // buffer and textures.
    if (any) ctx_.use(std::move(cached));
}

} // namespace tk::gpu
