// The CPU side of the GPU renderers: path coverage against Cairo's, dashes, the atlases and the
// draw list a GpuCanvas builds.
#include <gtest/gtest.h>
#include <numbers>

#include <cairo.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "toolkit/gpu/gpu_canvas.h"
#include "toolkit/text.h"

using namespace tk;
using namespace tk::gpu;

namespace {

// Both rasterizers write tightly packed W x H images of one byte a pixel, so a single index, such
// as 32 * W + 48 for the pixel at (48, 32), reads the same place in either.
constexpr int W = 96, H = 64;

// Differences are in coverage levels from 0 to 255. The mean runs over the whole image, blank
// pixels included, while cairo_sum totals the reference so that a test can tell a real match from
// two empty images.
struct Diff {
    int max = 0;
    double mean = 0.0;
    long cairo_sum = 0;
};

// Coverage of a path by Cairo (the software canvas) into an A8 image.
std::vector<uint8_t> cairo_coverage(const Path& p, const Stroke* s, FillRule rule) {
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_A8, W, H);
    cairo_t* cr = cairo_create(surf);
    for (const auto& c : p.commands()) {
        if (c.verb == Path::Verb::Move) cairo_move_to(cr, c.p.x, c.p.y);
        if (c.verb == Path::Verb::Line) cairo_line_to(cr, c.p.x, c.p.y);
        // Path angles start at the top, Cairo's on the positive x axis, hence the quarter turn
        // taken off both ends. An arc from 0 to pi/2 therefore becomes -pi/2 to 0 and runs from
        // the top to the right-hand side.
        if (c.verb == Path::Verb::Arc)
            cairo_arc(cr, c.p.x, c.p.y, c.radius, c.a0 - std::numbers::pi_v<float> / 2,
                      c.a1 - std::numbers::pi_v<float> / 2);
        if (c.verb == Path::Verb::Close) cairo_close_path(cr);
    }
    // A null stroke means the path is filled, and only then does the fill rule matter.
    if (s) {
        cairo_set_line_width(cr, s->width);
        // The casts hold only while LineCap and LineJoin list their values in Cairo's order: butt,
        // round, square and miter, round, bevel. Reordering either enum would silently change the
        // reference image.
        cairo_set_line_cap(cr, cairo_line_cap_t(int(s->cap)));
        cairo_set_line_join(cr, cairo_line_join_t(int(s->join)));
        std::vector<double> d(s->dash.begin(), s->dash.end());
        if (!d.empty()) cairo_set_dash(cr, d.data(), int(d.size()), s->dash_offset);
        cairo_stroke(cr);
    } else {
        cairo_set_fill_rule(cr,
                            rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
    }
    // Pixels are read straight from the surface's memory, so pending drawing has to be flushed
    // first. Cairo may pad its rows, which is why they are copied one at a time by stride into the
    // packed result.
    cairo_surface_flush(surf);
    std::vector<uint8_t> out(size_t(W * H));
    const int stride = cairo_image_surface_get_stride(surf);
    for (int y = 0; y < H; ++y)
        std::memcpy(out.data() + y * W, cairo_image_surface_get_data(surf) + y * stride, W);
    cairo_destroy(cr);
    cairo_surface_destroy(surf);
    return out;
}

// Runs the stages by hand in the order a stroke needs: curves become polylines, dashes cut those
// up, and each piece is outlined as polygons. Dashing has to come before outlining because it
// measures length along the centre line. A fill skips both and rasterizes the flattened path
// directly.
std::vector<uint8_t> our_coverage(const Path& p, const Stroke* s, FillRule rule) {
    Rasterizer r;
    if (s) {
        // Half the line width goes along with the path, since the outer edge of a stroked curve
        // lies that much further out than its centre line.
        auto lines = flatten(p, 1.0f, s->width * 0.5f);
        if (!s->dash.empty()) lines = dash(lines, s->dash, s->dash_offset);
        std::vector<std::vector<Point>> polys;
        stroke_outline(lines, s->width, s->cap, s->join, polys);
        for (const auto& poly : polys)
            r.add_polygon(poly);
    } else {
        r.add_polylines(flatten(p, 1.0f));
    }
    std::vector<uint8_t> out(size_t(W * H));
    // Strokes are rendered with the non-zero rule whatever the caller passed, because the outline
    // polygons of one stroke may overlap and even-odd would punch holes where they do.
    r.render({0, 0, W, H}, s ? FillRule::NonZero : rule, out.data(), W);
    return out;
}

// Draws the path both ways and sums the absolute differences. The mean divides by all 96 * 64 =
// 6144 pixels, so a limit of 0.6 allows a total error of about 3686 levels, or some 14 full
// pixels.
Diff compare(const Path& p, const Stroke* s, FillRule rule = FillRule::NonZero) {
    const auto a = cairo_coverage(p, s, rule), b = our_coverage(p, s, rule);
    Diff d;
    long sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int e = std::abs(int(a[i]) - int(b[i]));
        d.max = std::max(d.max, e);
        sum += e;
        d.cairo_sum += a[i];
    }
    d.mean = double(sum) / double(a.size());
    return d;
}

// With no pattern given the stroke is solid. The paint keeps its default, as only coverage is
// compared.
Stroke stroke(float w, LineCap cap, LineJoin join, std::vector<float> dash = {}, float offset = 0) {
    Stroke s;
    s.width = w;
    s.cap = cap;
    s.join = join;
    s.dash = std::move(dash);
    s.dash_offset = offset;
    return s;
}

// An open path with sharp corners at fractional positions, so its edges cross pixels at many
// different offsets and both its ends show their caps.
Path zigzag() {
    Path p;
    p.move_to({10.3f, 50.2f})
        .line_to({30.6f, 12.1f})
        .line_to({46.2f, 48.7f})
        .line_to({70.5f, 20.4f})
        .line_to({84.0f, 44.0f});
    return p;
}

} // namespace

TEST(GpuRaster, AxisAlignedEdgesGiveTheExactAreaCovered) {
    // Columns and rows cut at fractions of a pixel: coverage is the area of the pixel inside.
    for (float f : {0.0f, 0.25f, 0.5f, 0.8f}) {
        Rasterizer r;
        // With f = 0.25 the box spans x 2.25 to 6.25 and y 1 to 3.25. Column 2 is then 0.75
        // covered (191), column 6 is 0.25 covered (64), and row 3 gets about 64 as well.
        const Point box[] = {{2.0f + f, 1.0f}, {6.0f + f, 1.0f}, {6.0f + f, 3.0f + f}, {2.0f + f, 3.0f + f}};
        r.add_polygon(box);
        uint8_t out[5 * 8] = {};
        r.render({0, 0, 8, 5}, FillRule::NonZero, out, 8);
        SCOPED_TRACE(f);
        EXPECT_EQ(out[1 * 8 + 2], std::lround((1 - f) * 255));
        EXPECT_EQ(out[1 * 8 + 4], 255);
        EXPECT_EQ(out[1 * 8 + 6], std::lround(f * 255));
        // The bottom edge is allowed 255 / 30 + 1 = 9.5 levels of error, whereas the left and
        // right edges above must hit the rounded area exactly.
        EXPECT_NEAR(out[3 * 8 + 4], f * 255, 255.0 / 30 + 1);
        EXPECT_EQ(out[0 * 8 + 4], 0);
    }
}

TEST(GpuRaster, FillRulesDecideTheHoleOfNestedLoops) {
    Path p;
    p.circle({48, 32}, 26);
    p.circle({48, 32}, 12);
    for (FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
        const auto ours = our_coverage(p, nullptr, rule);
        // Both circles wind the same way, so the centre has a winding number of 2: non-zero fills
        // it, even-odd leaves a hole. The next pixel checked, at x = 28, is 20 from the centre,
        // between the radii 12 and 26, and is filled under either rule.
        EXPECT_EQ(ours[32 * W + 48], rule == FillRule::NonZero ? 255 : 0);
        EXPECT_EQ(ours[32 * W + 28], 255);
        const Diff d = compare(p, nullptr, rule);
        EXPECT_LE(d.max, 40);
        EXPECT_LT(d.mean, 0.6);
    }
}

TEST(GpuRaster, StrokesCoverWhatCairoCovers) {
    // Joins, caps and dashes over corners and arcs; small differences only where an edge
    // crosses a pixel (Cairo samples rows and curves its own way).
    Path arc;
    arc.arc({48, 34}, 22, -2.2f, 2.4f);
    Path ring;
    ring.circle({48, 32}, 20);
    Path square;
    square.move_to({20.5f, 12.5f})
        .line_to({70.5f, 12.5f})
        .line_to({70.5f, 52.5f})
        .line_to({20.5f, 52.5f})
        .close();
    const Path zz = zigzag();
    // Each case refers to one of the paths above instead of copying it, so those must outlive the
    // table. In the "dash offset" case, 7 lands two units into the first gap of {5, 4, 1, 4}, so
    // the line opens with the remaining two units of gap and then the one-unit dash.
    struct Case {
        const char* name;
        const Path& path;
        Stroke s;
    } cases[] = {
        {"miter", zz, stroke(6, LineCap::Butt, LineJoin::Miter)},
        {"round", zz, stroke(7, LineCap::Round, LineJoin::Round)},
        {"bevel square", zz, stroke(5, LineCap::Square, LineJoin::Bevel)},
        {"thin", zz, stroke(1, LineCap::Butt, LineJoin::Miter)},
        {"arc", arc, stroke(4, LineCap::Round, LineJoin::Round)},
        {"arc butt", arc, stroke(3, LineCap::Butt, LineJoin::Miter)},
        {"ring", ring, stroke(2.5f, LineCap::Butt, LineJoin::Miter)},
        {"closed square", square, stroke(3, LineCap::Butt, LineJoin::Miter)},
        {"dashes", zz, stroke(2, LineCap::Butt, LineJoin::Miter, {6, 3})},
        {"dash offset", zz, stroke(3, LineCap::Round, LineJoin::Round, {5, 4, 1, 4}, 7)},
        {"dashed arc", arc, stroke(2, LineCap::Butt, LineJoin::Miter, {3})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Diff d = compare(c.path, &c.s);
        // The reference must hold more than twenty full pixels of coverage, otherwise two blank
        // images would pass the limits below.
        EXPECT_GT(d.cairo_sum, 255 * 20);
        // The two limits work together: a single edge pixel may be off by up to 40 levels, but the
        // low mean keeps such pixels few.
        EXPECT_LE(d.max, 40);
        EXPECT_LT(d.mean, 0.6);
    }
}

TEST(GpuRaster, DashesWalkThePatternFromTheOffset) {
    Polyline line;
    // A right angle of total length 20 with its corner at distance 10, so distance d is (d, 0) up
    // to the corner and (10, d - 10) after it.
    line.points = {{0, 0}, {10, 0}, {10, 10}};
    struct Case {
        std::vector<float> pattern;
        float offset;
        std::vector<std::pair<Point, Point>> pieces; // first and last point of each dash
    } cases[] = {
        {{4, 2}, 0, {{{0, 0}, {4, 0}}, {{6, 0}, {10, 0}}, {{10, 2}, {10, 6}}, {{10, 8}, {10, 10}}}},
        {{4, 2}, 5, {{{1, 0}, {5, 0}}, {{7, 0}, {10, 1}}, {{10, 3}, {10, 7}}, {{10, 9}, {10, 10}}}},
        {{3}, 0, {{{0, 0}, {3, 0}}, {{6, 0}, {9, 0}}, {{10, 2}, {10, 5}}, {{10, 8}, {10, 10}}}},
        {{0, 5},
         0,
         {{{0, 0}, {0, 0}}, {{5, 0}, {5, 0}}, {{10, 0}, {10, 0}}, {{10, 5}, {10, 5}}, {{10, 10}, {10, 10}}}},
        {{-1, 0}, 0, {{{0, 0}, {10, 10}}}}, // no positive length: solid
    };
    // Pattern {4, 2} from offset 5 starts inside the gap with one unit of it left, so the dashes
    // cover distances 1 to 5, 7 to 11, 13 to 17 and 19 to 20, the last cut short by the end of the
    // line. The single length {3} serves as both dash and gap. Zero-length dashes survive as
    // points, one of them right at the end of the line.
    for (const auto& c : cases) {
        const auto out = dash({line}, c.pattern, c.offset);
        SCOPED_TRACE(testing::Message() << "pattern of " << c.pattern.size() << " from " << c.offset);
        // The count is asserted, not just expected, because the loop indexes both lists by it.
        ASSERT_EQ(out.size(), c.pieces.size());
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_NEAR(out[i].points.front().x, c.pieces[i].first.x, 1e-4) << i;
            EXPECT_NEAR(out[i].points.front().y, c.pieces[i].first.y, 1e-4) << i;
            EXPECT_NEAR(out[i].points.back().x, c.pieces[i].second.x, 1e-4) << i;
            EXPECT_NEAR(out[i].points.back().y, c.pieces[i].second.y, 1e-4) << i;
        }
    }
    // The corner stays inside the dash that spans it.
    EXPECT_EQ(dash({line}, std::vector<float>{4, 2}, 5)[1].points.size(), 3u);
}

TEST(GpuRaster, FlatteningFollowsCairosCurrentPointRules) {
    Path p;
    p.line_to({1, 1}).line_to({5, 1}).close().line_to({5, 5}); // a line after close starts at the start
    p.arc({20, 20}, 4, 0, std::numbers::pi_v<float> / 2);      // joined to the current point by a line
    p.arc({0, 0}, -1, 0, 1).line_to({NAN, 2});                 // ignored
    // The scale of 2 is applied to the points, so every expected position below is twice the one
    // in the path.
    const auto lines = flatten(p, 2.0f);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].closed);
    EXPECT_EQ(lines[0].points.front(), (Point{2, 2}));
    // The second polyline opens at the closed loop's start, goes to (5, 5) and then to the arc's
    // first point, its top at (20, 16), which is (40, 32) once scaled. Its last point is the arc's
    // right-hand end, which shows that the negative radius and the NaN line added nothing.
    EXPECT_EQ(lines[1].points[0], (Point{2, 2}));
    EXPECT_EQ(lines[1].points[1], (Point{10, 10}));
    EXPECT_NEAR(lines[1].points[2].x, 40, 1e-4);
    EXPECT_NEAR(lines[1].points[2].y, 32, 1e-4);
    EXPECT_NEAR(lines[1].points.back().x, 48, 1e-4);
    EXPECT_NEAR(lines[1].points.back().y, 40, 1e-4);
    // Chords stay within the flatness of the circle.
    for (size_t i = 3; i < lines[1].points.size(); ++i) {
        const Point a = lines[1].points[i - 1], b = lines[1].points[i];
        const Point mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
        // The scaled arc has radius 8 around (40, 40). A chord strays furthest from its circle at
        // the midpoint, so checking that one point bounds the error of the whole chord.
        EXPECT_LE(8 - mid.distance({40, 40}), flatness + 1e-3f);
    }
}

TEST(GpuAtlas, ShelvesNeverOverlapAndRefuseWhatDoesNotFit) {
    ShelfPacker packer(64, 64);
    std::vector<IRect> placed;
    int x, y;
    for (int i = 0; i < 40; ++i) {
        // Widths run from 5 to 17 and heights from 4 to 12 in a scattered order, so shelves must
        // take in items of mixed height.
        const int w = 5 + (i * 7) % 13, h = 4 + (i * 5) % 9;
        // A refusal is fine once space runs out. Only accepted rectangles must lie inside and stay
        // disjoint, and the count after the loop stops a packer that refuses too much from
        // passing.
        if (!packer.allocate(w, h, x, y)) continue;
        const IRect r{x, y, w, h};
        EXPECT_LE(r.right(), 64);
        EXPECT_LE(r.bottom(), 64);
        for (const IRect& o : placed)
            EXPECT_TRUE(r.intersection(o).empty());
        placed.push_back(r);
    }
    EXPECT_GT(placed.size(), 20u);
    // One request is a pixel wider than the packer, the other has no height; both must be turned
    // down however much room is left.
    EXPECT_FALSE(packer.allocate(65, 1, x, y));
    EXPECT_FALSE(packer.allocate(1, 0, x, y));
}

TEST(GpuAtlas, GlyphsAreCairosGlyphs) {
    // A glyph drawn by Cairo on a whole pixel equals the atlas's bitmap at the entry's offset.
    uint32_t ids = 1;
    // The atlas takes its texture ids from this callback. Counting starts at 1, so an entry whose
    // texture is 0 can be told apart from a placed one.
    GlyphAtlas atlas([&ids] { return ids++; });
    TextEngine& text = TextEngine::current();
    const ShapedRun& run = text.shape("Rg%", Font::geist(Weight::Medium), 13.0f);
    for (float scale : {1.0f, 1.5f}) {
        for (const auto& g : run.glyphs) {
            const GlyphEntry& e = atlas.glyph(g.face, g.glyph, 13.0f * scale);
            ASSERT_NE(e.texture, 0u);
            cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_A8, 40, 40);
            cairo_t* cr = cairo_create(surf);
            cairo_font_options_t* fo = cairo_font_options_create();
            // Hinting and the kind of antialiasing are fixed here so that the reference doesn't
            // depend on defaults, and so that outlines keep their unhinted shape at both scales.
            cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
            cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
            cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
            cairo_set_font_options(cr, fo);
            cairo_font_options_destroy(fo);
            cairo_set_font_face(cr, text.cairo_face(g.face));
            cairo_set_font_size(cr, 13.0 * scale);
            cairo_glyph_t cg{g.glyph, 10.0, 30.0};
            cairo_show_glyphs(cr, &cg, 1);
            cairo_surface_flush(surf);
            // Only the first page is read, so the comparison relies on these few small glyphs all
            // landing there.
            const Texture* page = atlas.pages().textures().front().get();
            int worst = 0;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x) {
                    // The glyph's origin is at (10, 30) in the image. With left = 1 and top = 9,
                    // for example, the bitmap's first column is x = 11 and its first row y = 21.
                    // Pixels outside the bitmap count as 0, so ink that the atlas cropped would
                    // show up as a difference.
                    const int gx = x - 10 - e.left, gy = y - 30 + e.top;
                    const int ours = gx >= 0 && gy >= 0 && gx < e.w && gy < e.h
                                         ? page->pixels[size_t((e.y + gy) * page->width + e.x + gx)]
                                         : 0;
                    const int theirs =
                        cairo_image_surface_get_data(surf)[y * cairo_image_surface_get_stride(surf) + x];
                    worst = std::max(worst, std::abs(ours - theirs));
                }
            EXPECT_LE(worst, 1) << g.glyph << " at " << scale;
            cairo_destroy(cr);
            cairo_surface_destroy(surf);
        }
    }
    // The same glyph is placed once.
    const auto& g = run.glyphs[0];
    // Comparing addresses proves that the second lookup returns the stored entry rather than an
    // equal copy.
    EXPECT_EQ(&atlas.glyph(g.face, g.glyph, 13.0f), &atlas.glyph(g.face, g.glyph, 13.0f));
}

TEST(GpuCanvas, ClipsCutInstancesAndOnlyTextureChangesSplitBatches) {
    Context ctx;
    ctx.begin_frame(200, 100);
    GpuCanvas c(ctx, 1.5f);
    Quad q;
    q.bounds = {10, 10, 40, 20};
    q.background = Color::white();
    c.fill_quad(q);
    // At scale 1.5 the clip's x range of 10.2 to 30.2 becomes 15.3 to 45.3 in device pixels, which
    // touches the whole pixels from 15 to 46. The checks on the second instance use these numbers.
    c.push_clip({10.2f, 10, 20, 20});
    c.fill_quad(q);
    c.fill_path(Path().circle({20, 20}, 6), Fill{});
    Text t;
    t.content = "A";
    t.bounds = {10, 10, 40, 20};
    c.draw_text(t);
    c.push_clip({200, 200, 10, 10}); // outside: nothing drawn
    c.fill_quad(q);
    c.pop_clip();
    c.pop_clip();
    // The extra pop must leave the frame's own bounds in force: the quad drawn next is expected to
    // have a clip that ends at 200, the frame's width.
    c.pop_clip(); // one too many: harmless
    c.fill_quad(q);
    const FrameList& f = ctx.end_frame();
    // Boxes, a mask and a glyph share one draw: each texture has its own binding.
    ASSERT_EQ(f.batches.size(), 1u);
    const Batch& b = f.batches[0];
    EXPECT_EQ(b.scissor, (IRect{0, 0, 200, 100}));
    EXPECT_NE(b.atlas, 0u);
    EXPECT_NE(b.masks, 0u);
    EXPECT_NE(b.atlas, b.masks);
    const auto& inst = f.buffers[0]->instances;
    // The five are the plain quad, the clipped quad, the circle, the glyph and the final quad. The
    // quad drawn under the empty clip leaves no instance at all. In an instance, rect holds
    // position and size, while clip holds left, top, right and bottom edges.
    ASSERT_EQ(inst.size(), 5u);
    ASSERT_EQ(b.count, 5u);
    // The clipped quad is cut to the clip's whole pixels and keeps the clip's fractional edges.
    EXPECT_FLOAT_EQ(inst[1].rect[0], 15.0f);
    EXPECT_FLOAT_EQ(inst[1].rect[0] + inst[1].rect[2], 46.0f);
    EXPECT_FLOAT_EQ(inst[1].clip[0], 15.3f);
    EXPECT_FLOAT_EQ(inst[1].clip[2], 45.3f);
    EXPECT_EQ(inst[2].data[2], 1.0f);        // the circle reads the mask texture
    EXPECT_EQ(inst[3].data[2], 0.0f);        // the glyph the atlas
    EXPECT_FLOAT_EQ(inst[3].clip[0], 15.0f); // glyphs are clipped to whole pixels
    EXPECT_FLOAT_EQ(inst[4].clip[2], 200.0f);
    // Every texture a batch names is in the frame.
    for (uint32_t id : {b.atlas, b.masks, b.gradients})
        EXPECT_TRUE(
            std::any_of(f.textures.begin(), f.textures.end(), [id](Texture* x) { return x->id == id; }));
}

TEST(GpuCanvas, GeometryDrawnAgainComesFromItsOwnBuffersUntilDropped) {
    Context ctx;
    GeometryCache cache;
    // The gradient and the stroked circle make the geometry need textures as well as instances,
    // which the release check at the end depends on.
    auto draw = [](Canvas& c) {
        Quad q;
        q.bounds = {5, 5, 30, 30};
        q.background = Gradient::vertical().add(0, Color::white()).add(1, Color::black());
        c.fill_quad(q);
        c.stroke_path(Path().circle({20, 20}, 10), Stroke{});
    };
    std::vector<uint32_t> buffers;
    // The frames take three different paths: the first streams the geometry, the second builds
    // buffers for it, and the third reuses them. The canvas is new each time, so what persists
    // lives in the context and the cache.
    for (int frame = 0; frame < 3; ++frame) {
        ctx.begin_frame(100, 100);
        GpuCanvas c(ctx, 1.0f);
        c.push_clip({0, 0, 30, 100});
        c.draw_geometry(cache.draw({0, 0, 40, 40}, draw));
        c.pop_clip();
        const FrameList& f = ctx.end_frame();
        ASSERT_FALSE(f.batches.empty());
        buffers.push_back(f.batches[0].buffer);
        if (frame == 0) {
            EXPECT_EQ(f.buffers[0]->instances[0].clip[2], 30.0f); // streamed, cut to the clip
        } else {
            // Kept instances can't have a passing clip written into them, so the batch's scissor
            // carries it: the 30 x 100 clip meets the 40 x 40 geometry in 30 x 40.
            EXPECT_EQ(f.batches[0].scissor, (IRect{0, 0, 30, 40})); // its own clip and the frame's
        }
        if (frame > 0) {
            ASSERT_EQ(f.buffers.size(), 2u);
            EXPECT_EQ(f.buffers[1]->id, f.batches[0].buffer);
            EXPECT_EQ(f.buffers[1]->version, 1u); // built once
        }
        ctx.mark_uploaded();
    }
    EXPECT_EQ(buffers[0], ctx.stream().buffer.id); // first use: streamed
    EXPECT_NE(buffers[1], buffers[0]);
    EXPECT_EQ(buffers[2], buffers[1]);
    cache.clear();
    // Releases are reported through a frame's list, so it takes another frame, even an empty one,
    // to see what clearing the cache gave up. The stream's buffer must not be among them.
    ctx.begin_frame(100, 100);
    const FrameList& f = ctx.end_frame();
    EXPECT_EQ(f.released_buffers, std::vector<uint32_t>{buffers[1]});
    EXPECT_GE(f.released_textures.size(), 2u); // gradients and mask
}

TEST(GpuCanvas, ARegionClipIsExactlyItsUnionInDisjointPieces) {
    Context ctx;
    ctx.begin_frame(100, 100);
    GpuCanvas c(ctx, 1.0f);
    const Rect region[] = {{0, 0, 40, 40}, {20, 20, 40, 40}, {90, 90, 5, 5}};
    c.push_clip_region(region);
    Quad q;
    q.bounds = {0, 0, 100, 100};
    // Half-transparent paint is where disjoint pieces matter: if they overlapped, the shared area
    // would be blended twice and come out too strong.
    q.background = Color::white(0.5f);
    c.fill_quad(q);
    q.bounds = {0, 0, 10, 10}; // meets one piece only
    c.fill_quad(q);
    c.fill_path(Path().circle({30, 30}, 20), Fill{}); // across three pieces, one mask
    c.pop_clip();
    const FrameList& f = ctx.end_frame();
    // One draw: a copy of each quad per piece it meets, clipped to the piece.
    ASSERT_EQ(f.batches.size(), 1u);
    const auto& inst = f.buffers[0]->instances;
    ASSERT_EQ(f.batches[0].count, inst.size());
    // The large quad meets all four pieces, the small one meets one, and the circle, spanning 10
    // to 50 both ways, meets three but not the far corner piece: 4 + 1 + 3 = 8.
    ASSERT_EQ(inst.size(), 8u);
    float area = 0;
    for (size_t i = 0; i < 4; ++i) {
        const float* a = inst[i].clip;
        area += (a[2] - a[0]) * (a[3] - a[1]);
        for (size_t j = 0; j < i; ++j) {
            const float* b = inst[j].clip;
            // Two rectangles are disjoint when one ends before the other begins on either axis;
            // touching edges are allowed.
            EXPECT_TRUE(a[0] >= b[2] || b[0] >= a[2] || a[1] >= b[3] || b[1] >= a[3]) << i << " " << j;
        }
    }
    // Together with the disjointness above, the right total shows that nothing of the union is
    // missing: two squares of 1600 less their 20 x 20 overlap, plus the 5 x 5 corner, make 2825.
    EXPECT_EQ(area, 1600 + 1600 - 400 + 25);
    EXPECT_EQ(inst[4].clip[2], 40.0f); // the small quad's only copy: the first piece
    EXPECT_EQ(inst[4].rect[0], 0.0f);
    // The mask's copies are cut to their pieces and still read the texels under them.
    for (size_t i = 6; i < 8; ++i) {
        // Cutting a copy must shift its texel origin by as much as its position. The difference
        // between the two is therefore equal in all copies, or the circle would break at the
        // seams.
        EXPECT_EQ(inst[i].data[0] - inst[i].rect[0], inst[5].data[0] - inst[5].rect[0]);
        EXPECT_EQ(inst[i].data[1] - inst[i].rect[1], inst[5].data[1] - inst[5].rect[1]);
    }
}
