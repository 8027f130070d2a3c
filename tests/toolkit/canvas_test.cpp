/*
 * Checks drawing in three ways: operations logged by a RecordingCanvas, pixels of an ImageCanvas
 * read back or compared between cached and direct drawing, and whole scenes held against committed
 * PNGs. The scene functions take a plain Canvas and use fixed coordinates, so the image made by a
 * golden test has to be large enough for its scene. Changing a scene's shapes, colours or text
 * means regenerating its golden, and the path scene has two, one per scale. The cache tests depend
 * on the order of their draws, since a first use and a repeated use take different routes.
 */
#include <gtest/gtest.h>
#include <numbers>

#include <cmath>

#include "tests/support/golden.h"
#include "toolkit/cairo_canvas.h"
#include "toolkit/canvas.h"

using namespace tk;

namespace {

Path arc(Point c, float r, float a0, float a1) {
    Path p;
    p.arc(c, r, a0, a1);
    return p;
}

// The colour is only the starting paint: scene_paths replaces it with a gradient for the rim.
// Round caps reach half the width past each end, so tests that probe near an end pass Butt.
Stroke stroke(Color c, float w, LineCap cap = LineCap::Round, LineJoin join = LineJoin::Round) {
    Stroke s;
    s.paint = c;
    s.width = w;
    s.cap = cap;
    s.join = join;
    return s;
}

// Keeps the default tolerance: of the 190 x 110 x 4 = 83600 channel values of the quads image, at
// most 167 may be more than 8 apart.
void expect_golden(ImageCanvas& img, const std::string& name) {
    test_support::expect_golden(img, ORVEL_GOLDEN_DIR, name);
}

// The four quads vary one feature against another: gradient or flat fill, two or three stops, even
// or mixed corner radii, tight, wide or no shadow. They reach x = 180 and y = 100, inside the 190
// x 110 image of GoldenQuads.
void scene_quads(Canvas& c) {
    Quad q;
    q.bounds = {10, 10, 80, 40};
    q.border = {Color::hex(0x24282D), 1.0f, Radius(6.0f)};
    Gradient g = Gradient::vertical();
    g.add(0, Color::hex(0x262A30)).add(1, Color::hex(0x1B1E22));
    q.background = g;
    q.shadow = {Color::black(0.45f), {0, 1}, 2};
    c.fill_quad(q);
    Quad r;
    r.bounds = {100, 10, 80, 40};
    r.border = {Color::hex(0xFF8A3D, 0.6f), 1.0f, Radius(0, 8, 0, 8)};
    Gradient h = Gradient::horizontal();
    h.add(0, Color::hex(0xFF8A3D, 0.14f)).add(1, Color::hex(0xFF8A3D, 0.03f));
    r.background = h;
    c.fill_quad(r);
    Quad s;
    s.bounds = {20, 70, 60, 30};
    s.background = Color::hex(0x1C1F23);
    // The radius belongs to the border but also shapes the fill and the shadow, so it is set here
    // although no border colour or width is given.
    s.border.radius = Radius(4);
    s.shadow = {Color::black(0.45f), {0, 4}, 10};
    c.fill_quad(s);
    Quad t;
    t.bounds = {110, 70, 60, 30};
    Gradient three = Gradient::vertical();
    three.add(0, Color::hex(0x2E3238)).add(0.12f, Color::hex(0x262A30)).add(1, Color::hex(0x1B1E22));
    t.background = three;
    t.border = {Color::black(0.45f), 1.0f, Radius(6)};
    c.fill_quad(t);
}

void scene_paths(Canvas& c) {
    const Point k{50, 50};
    // From 225 to 495 degrees clockwise from the top: a 270 degree track that leaves a gap of 90
    // degrees at the bottom.
    c.stroke_path(arc(k, 15, 1.25f * std::numbers::pi_v<float>, 2.75f * std::numbers::pi_v<float>),
                  stroke(Color::hex(0x24282D), 3));
    // The same start with 70 % of the sweep: 1.25 pi + 1.05 pi = 2.3 pi, which ends 54 degrees
    // past the top. It is drawn second so that it covers the track.
    c.stroke_path(arc(k, 15, 1.25f * std::numbers::pi_v<float>,
                      1.25f * std::numbers::pi_v<float> + 1.5f * std::numbers::pi_v<float> * 0.7f),
                  stroke(Color::hex(0xFF8A3D), 3));
    Path disc;
    disc.circle(k, 9.5f);
    // The end points are canvas coordinates, here the top and bottom of the disc (y 40.5 to 59.5),
    // and must move along with k.
    Gradient cap = Gradient::between({k.x, k.y - 9.5f}, {k.x, k.y + 9.5f});
    cap.add(0, Color::hex(0x262A30)).add(1, Color::hex(0x1B1E22));
    c.fill_path(disc, {cap});
    Path rim;
    // Radius 9 with a 1 wide stroke covers 8.5 to 9.5, so the rim's outer edge falls on the edge
    // of the disc.
    rim.circle(k, 9);
    Stroke rs = stroke(Color::black(), 1, LineCap::Butt, LineJoin::Miter);
    Gradient rg = Gradient::between({k.x, k.y - 9.5f}, {k.x, k.y + 9.5f});
    // The middle stop is fully transparent: the light upper rim fades out at half height and the
    // dark lower rim fades in from there.
    rg.add(0, Color::white(0.07f)).add(0.5f, Color::black(0)).add(1, Color::black(0.28f));
    rs.paint = rg;
    c.stroke_path(rim, rs);
    Path dashed;
    dashed.circle({130, 50}, 17.5f);
    Stroke ds = stroke(Color::hex(0x4FC3F7), 1);
    // A dash and its gap take 5.5 and the circle is about 110 long, so almost exactly 20 dashes
    // fit and no odd one shows at the seam. The round caps lengthen each dash by 1 in all.
    ds.dash = {3, 2.5f};
    c.stroke_path(dashed, ds);
    Path poly;
    poly.move_to({10, 90}).line_to({40, 75}).line_to({70, 95}).line_to({100, 72});
    c.stroke_path(poly, stroke(Color::hex(0xE9EBEE), 2, LineCap::Butt, LineJoin::Miter));
    Path under;
    under.move_to({110, 100})
        .line_to({110, 80})
        .line_to({140, 72})
        .line_to({170, 85})
        .line_to({170, 100})
        .close();
    c.fill_path(under, {Color::hex(0xFF8A3D, 0.3f)});
}

void scene_text(Canvas& c) {
    // The box is 1.3 times the font size high: size 16 at y = 4 ends at 24.8, just above the next
    // line at 26. A new line of text needs its y chosen the same way.
    auto t = [&](std::string s, Font f, float size, float y, Color col = Color::hex(0xE9EBEE)) {
        Text x;
        x.content = std::move(s);
        x.font = f;
        x.size = size;
        x.bounds = {6, y, 300, size * 1.3f};
        x.color = col;
        c.draw_text(x);
    };
    t("Orvel Voice", Font::geist(Weight::SemiBold), 16, 4);
    // The escapes are UTF-8 bytes. A hex escape takes in all hex digits that follow it, so the
    // character after one must not be such a digit; here a space or a backslash ends it.
    t("Delay Time s 0.250 \xC2\xB1 12 \xC3\x97 \xE2\x86\x92 \xE2\x80\x94 \xE2\x80\x93", Font::geist(), 11, 26,
      Color::hex(0x9AA0A8));
    t("F2 \xE2\x80\xBA  F1 \xE2\x86\x93 \xE2\x86\x91 \xE2\x80\xB9 m\xC2\xB2 \xC2\xB7",
      Font::mono(Weight::Medium), 10.5f, 44, Color::hex(0x7E848C));
    t("\xE2\xA0\xBF Reverb", Font::geist(), 12, 60, Color::hex(0x5A6068));
    t("\xEE\x87\x8A \xEE\x86\x98", Font::icons(), 14, 78);
}

} // namespace

TEST(Canvas, ArcsKeepTheirOrderAndConvention) {
    Path p;
    // The angles are given in falling order and stored in rising order, so swapped ends give the
    // same arc and not the rest of the circle.
    p.arc({0, 0}, 10, 2.0f, 1.0f);
    ASSERT_EQ(p.commands().size(), 1u);
    EXPECT_EQ(p.commands()[0].a0, 1.0f);
    EXPECT_EQ(p.commands()[0].a1, 2.0f);
    // Angles run clockwise from straight up: a quarter arc from 0 to pi/2 inks the top and right.
    ImageCanvas img(100, 100, 1.0f);
    img.clear(Color::black());
    img.canvas().stroke_path(arc({50, 50}, 20, 0, std::numbers::pi_v<float> / 2),
                             stroke(Color::white(), 3, LineCap::Butt));
    // The ink lies between radius 18.5 and 21.5. The first probe is straight above the centre, and
    // the second sits two pixels above the arc's flat end at y = 50, clear of its edge.
    EXPECT_GT(img.pixel(50, 30).r, 0.5f);
    EXPECT_GT(img.pixel(70, 48).r, 0.5f);
    // Bottom and left stay black; an arc measured from the right instead of the top would ink the
    // bottom.
    EXPECT_LT(img.pixel(50, 70).r, 0.1f);
    EXPECT_LT(img.pixel(30, 50).r, 0.1f);
    // 20 x sin 45 degrees is about 14, which gives 50 + 14 and 50 - 14.
    EXPECT_GT(img.pixel(64, 36).r, 0.5f); // 45 degrees: upper right
}

TEST(Canvas, GradientStopsClampAndDropTheNinth) {
    Gradient g;
    // Offsets are clamped to 0..1 and a NaN becomes 0. The stops keep the order they were added
    // in, as the 1 in front of the zeros shows.
    g.add(1.5f, Color::white()).add(-1, Color::black()).add(std::nanf(""), Color::black());
    EXPECT_EQ(g.stops[0].offset, 1.0f);
    EXPECT_EQ(g.stops[1].offset, 0.0f);
    EXPECT_EQ(g.stops[2].offset, 0.0f);
    // Three stops are in already, so five of these ten fit and the others are dropped without an
    // error.
    for (int i = 0; i < 10; ++i)
        g.add(0.5f, Color::white());
    EXPECT_EQ(g.count, 8);
    // A vertical gradient runs down the middle of the box it is given (x = 50), a horizontal one
    // along its half height (y = 25).
    auto [a, b] = Gradient::vertical().endpoints({0, 0, 100, 50});
    EXPECT_NEAR(a.x, 50, 1e-4);
    EXPECT_NEAR(a.y, 0, 1e-4);
    EXPECT_NEAR(b.y, 50, 1e-4);
    auto [c, d] = Gradient::horizontal().endpoints({0, 0, 100, 50});
    EXPECT_NEAR(c.x, 0, 1e-4);
    EXPECT_NEAR(d.x, 100, 1e-4);
    EXPECT_NEAR(c.y, 25, 1e-4);
}

TEST(Canvas, RecordingLogsDashesAndGradientPaint) {
    RecordingCanvas rc;
    Path p;
    p.circle({10, 10}, 5);
    Stroke s = stroke(Color::hex(0xFF8A3D), 1);
    s.dash = {3, 2.5f};
    rc.stroke_path(p, s);
    Gradient g = Gradient::between({0, 0}, {0, 10});
    g.add(0, Color::white(0.07f)).add(1, Color::black(0.28f));
    rc.fill_path(p, {g});
    ASSERT_EQ(rc.ops.size(), 2u);
    EXPECT_EQ(rc.ops[0].stroke.dash, (std::vector<float>{3, 2.5f}));
    EXPECT_EQ(rc.ops[0].path.commands().size(), 3u); // move, arc, close
    const auto& fill = std::get<Gradient>(rc.ops[1].fill.paint);
    // Gradient::between fixes its points on the canvas, while vertical() and horizontal() take
    // theirs from the bounds they are asked about.
    EXPECT_TRUE(fill.absolute);
    EXPECT_EQ(fill.count, 2);
}

TEST(Canvas, GeometryCacheKeyedByBounds) {
    GeometryCache cache;
    int built = 0;
    auto draw = [&](Frame& f) {
        ++built;
        f.stroke_path(arc({10, 10}, 5, 0, std::numbers::pi_v<float>), stroke(Color::white(), 2));
    };
    RecordingCanvas rc;
    rc.draw_geometry(cache.draw({0, 0, 20, 20}, draw));
    // Equal bounds find the stored recording, so the callback does not run again. A change in what
    // the callback draws would go unnoticed here until clear().
    rc.draw_geometry(cache.draw({0, 0, 20, 20}, draw));
    EXPECT_EQ(built, 1);
    // A shift by one unit is already another key, even though the size is the same.
    rc.draw_geometry(cache.draw({1, 0, 20, 20}, draw));
    EXPECT_EQ(built, 2);
    cache.clear();
    EXPECT_FALSE(cache.has({1, 0, 20, 20}));
    // Replays are counted whether the recording was new or reused: three draws from two builds.
    EXPECT_EQ(rc.geometry_draws, 3);
    // Replayed inside a clip of the frame's bounds.
    ASSERT_GE(rc.ops.size(), 4u);
    EXPECT_EQ(rc.ops[1].kind, RecordingCanvas::Op::Kind::PushClip);
    EXPECT_EQ(rc.ops[1].clip, (Rect{0, 0, 20, 20}));
    EXPECT_EQ(rc.ops[2].kind, RecordingCanvas::Op::Kind::Stroke);
}

TEST(Canvas, CachedRasterEqualsDirectDrawing) {
    auto draw = [](Canvas& c) {
        c.stroke_path(
            arc({30.3f, 30.7f}, 15, 1.25f * std::numbers::pi_v<float>, 2.75f * std::numbers::pi_v<float>),
            stroke(Color::hex(0xFF8A3D), 3));
        Path d;
        d.circle({30.3f, 30.7f}, 9);
        c.fill_path(d, {Color::hex(0x262A30)});
    };
    // At scale 1.5 the left edge falls on device pixel 18.45, between two pixels, so a raster
    // placed without regard to that fraction would show up as a difference. The arc reaches 16.5
    // from its centre and the frame 18, so the clip cuts off nothing.
    const Rect frame{12.3f, 12.7f, 36, 36};
    auto fresh = [] {
        auto img = std::make_unique<ImageCanvas>(60, 60, 1.5f);
        img->clear(Color::hex(0x15171A));
        return img;
    };
    auto direct = fresh();
    // Replayed geometry is clipped to its frame, so the reference is drawn inside the same clip.
    direct->canvas().push_clip(frame);
    draw(direct->canvas());
    direct->canvas().pop_clip();
    // The largest difference in red or green, in steps of 1/255, over the whole image.
    auto worst_diff = [&](ImageCanvas& other) {
        int worst = 0;
        for (int y = 0; y < direct->pixel_height(); ++y)
            for (int x = 0; x < direct->pixel_width(); ++x) {
                const Color a = direct->pixel(x, y), b = other.pixel(x, y);
                worst = std::max({worst, int(std::lround(std::fabs(a.r - b.r) * 255)),
                                  int(std::lround(std::fabs(a.g - b.g) * 255))});
            }
        return worst;
    };
    GeometryCache cache;
    // The raster hangs on this Geometry and not on a canvas, which is why three separate canvases
    // can show its first, second and third use.
    const Geometry& g = cache.draw(frame, [&](Frame& f) { draw(f); });
    // First use: drawn directly, no raster yet.
    auto first = fresh();
    first->canvas().draw_geometry(g);
    EXPECT_EQ(g.backend_cache.get(), nullptr);
    EXPECT_LE(worst_diff(*first), 1);
    // Second use: rasterised on the device pixel grid and blitted; the third reuses that raster.
    auto second = fresh();
    second->canvas().draw_geometry(g);
    const void* raster = g.backend_cache.get();
    // Must hold before the third draw, as two null pointers would also compare equal and prove no
    // reuse.
    ASSERT_NE(raster, nullptr);
    EXPECT_LE(worst_diff(*second), 2);
    auto third = fresh();
    third->canvas().draw_geometry(g);
    EXPECT_EQ(g.backend_cache.get(), raster);
    EXPECT_LE(worst_diff(*third), 2);
}

TEST(Canvas, CachedGradientQuadEqualsDirectDrawing) {
    for (float scale : {1.0f, 1.75f}) {
        ImageCanvas direct(220, 120, scale), cached(220, 120, scale);
        // Has to come before the first fill; the other canvas keeps its default and caches.
        direct.canvas().set_caching(false);
        Quad q;
        // At scale 1.75 the corner lands on 18.375, 17.9375, so edges are compared off the pixel
        // grid as well.
        q.bounds = {10.5f, 10.25f, 176, 95};
        Gradient g = Gradient::vertical();
        g.add(0, Color::hex(0x1B1E22)).add(0.4f, Color::hex(0x15171A));
        q.background = g;
        q.border = {Color::hex(0x24282D), 1, Radius(8, 8, 0, 3)};
        q.shadow = {Color::black(0.45f), {0, 1}, 2};
        for (int pass = 0; pass < 2; ++pass) { // the second pass copies the cached raster
            for (ImageCanvas* img : {&direct, &cached}) {
                // Cleared in both passes because the shadow and the soft edges blend with what is
                // below them and would darken on a second draw.
                img->clear(Color::hex(0x08090A));
                img->canvas().fill_quad(q);
            }
            int worst = 0;
            for (int y = 0; y < direct.pixel_height(); ++y)
                for (int x = 0; x < direct.pixel_width(); ++x) {
                    const Color a = direct.pixel(x, y), b = cached.pixel(x, y);
                    worst = std::max({worst, int(std::lround(std::fabs(a.r - b.r) * 255)),
                                      int(std::lround(std::fabs(a.b - b.b) * 255))});
                }
            EXPECT_LE(worst, 1) << scale << " pass " << pass;
        }
    }
}

TEST(Canvas, QuadFillIsExactOnWholePixels) {
    ImageCanvas img(40, 40, 1.0f);
    img.clear(Color::black());
    // The braces follow the field order bounds, border, shadow, background. A square of 20 from 10
    // covers pixels 10 to 29, so 9 and 30 are the nearest ones outside.
    img.canvas().fill_quad({{10, 10, 20, 20}, {}, {}, Color::hex(0x1C1F23)});
    const Color in = img.pixel(10, 10), out = img.pixel(9, 9);
    EXPECT_NEAR(in.r * 255, 0x1C, 0.01);
    EXPECT_NEAR(in.g * 255, 0x1F, 0.01);
    EXPECT_NEAR(in.b * 255, 0x23, 0.01);
    EXPECT_EQ(out.r, 0.0f);
    EXPECT_EQ(img.pixel(30, 30).r, 0.0f);
    // The border lies inside the bounds.
    img.canvas().fill_quad({{10, 10, 20, 20}, {Color::white(), 1, Radius(0)}, {}, {}});
    EXPECT_NEAR(img.pixel(10, 15).r, 1.0f, 0.01);
    EXPECT_NEAR(img.pixel(11, 15).r * 255, 0x1C, 0.01);
}

TEST(Canvas, GoldenQuads) {
    ImageCanvas img(190, 110, 1.0f);
    img.clear(Color::hex(0x0A0B0D));
    scene_quads(img.canvas());
    expect_golden(img, "quads");
}

TEST(Canvas, GoldenPaths) {
    ImageCanvas img(180, 110, 1.0f);
    img.clear(Color::hex(0x0E0F11));
    scene_paths(img.canvas());
    expect_golden(img, "paths");
}

// The scale multiplies the pixel size of the image, so it needs a golden of its own: one taken at
// scale 1 would fail on its width before a pixel is compared.
TEST(Canvas, GoldenPathsAtScale175) {
    ImageCanvas img(180, 110, 1.75f);
    img.clear(Color::hex(0x0E0F11));
    scene_paths(img.canvas());
    expect_golden(img, "paths_scale175");
}

// The glyph shapes come from the fonts, so new font files call for a new golden even when the
// drawing code is unchanged.
TEST(Canvas, GoldenText) {
    ImageCanvas img(240, 100, 1.0f);
    img.clear(Color::hex(0x08090A));
    scene_text(img.canvas());
    expect_golden(img, "text");
}
