// The OpenGL renderer against the Cairo canvas on scenes of single primitives, at both densities:
// the shapes, paints and clips the editor's pages may not happen to show.
#include <gtest/gtest.h>
#include <numbers>

#include <cmath>

#include "tests/support/gpu_target.h"
#include "tests/support/xvfb.h"
#include "toolkit/text.h"

using namespace tk;

namespace {

// Defined ahead of env because definitions in one file initialize in order and the environment's
// constructor takes both. The test reads them back: a null xvfb makes it skip, with skip_reason as
// the message.
std::string skip_reason;
test_support::PrivateXvfb* xvfb = nullptr;
// The variable exists to make the call run during static initialization, before the tests start;
// googletest owns the environment from then on.
const auto* env =
    ::testing::AddGlobalTestEnvironment(new test_support::XvfbEnvironment("640x480x24", xvfb, skip_reason));

constexpr int W = 160, H = 100;

void quads(Canvas& c) {
    Quad q;
    // The left and right edges, 8.5 and 68.5, fall halfway across a pixel at scale 1, so edge
    // coverage is compared too.
    q.bounds = {8.5f, 8, 60, 34};
    q.border = {Color::hex(0xFF8A3D, 0.8f), 1.5f, Radius(2, 10, 0, 6)};
    q.background = Gradient::vertical()
                       .add(0, Color::hex(0x2E3238))
                       .add(0.2f, Color::hex(0x262A30))
                       .add(1, Color::hex(0x101214));
    q.shadow = {Color::black(0.6f), {0, 3}, 8};
    c.fill_quad(q);
    Quad h;
    h.bounds = {80, 10, 70, 30};
    Gradient slant;
    slant.angle = 2.2f;
    h.background = slant.add(0, Color::hex(0x3366CC)).add(1, Color::hex(0xCC6633, 0.4f));
    // At 0.6 wide the border stays under one device pixel even at scale 1.5, where it is 0.9.
    h.border = {Color::white(0.5f), 0.6f, Radius(15)}; // a pill, a hairline border
    c.fill_quad(h);
    Quad s;
    s.bounds = {20, 58, 40, 30};
    s.background = Color::hex(0x1C1F23);
    // The offset leaves the shadow visible only as 2-unit strips along the left and bottom edges.
    s.shadow = {Color::hex(0xFF8A3D, 0.5f), {-2, 2}, 0}; // a hard shadow
    c.fill_quad(s);
}

void paths(Canvas& c) {
    Path ring;
    ring.circle({40, 50}, 30);
    ring.circle({40, 50}, 14);
    // Points within 14 of the centre lie inside both circles, an even count, so they stay empty
    // and only the band from 14 to 30 is filled.
    c.fill_path(ring, {Color::hex(0x3366CC), FillRule::EvenOdd});
    Path star;
    for (int i = 0; i < 5; ++i) {
        // Each step turns 144 degrees, from the top point (115, 20) to about (132.6, 74.3), so the
        // sides cross and the middle is enclosed twice.
        const float a = float(i) * 4.0f * std::numbers::pi_v<float> / 5.0f;
        const Point p{115 + 30 * std::sin(a), 50 - 30 * std::cos(a)};
        i == 0 ? star.move_to(p) : star.line_to(p);
    }
    star.close();
    c.fill_path(star,
                {Gradient::between({85, 20}, {145, 80}).add(0, Color::white()).add(1, Color::hex(0xFF8A3D))});
    Stroke dash;
    dash.paint = Color::hex(0xE9EBEE);
    dash.width = 2.5f;
    dash.cap = LineCap::Round;
    dash.dash = {6, 4};
    // The pattern starts halfway through a 6-long dash. Round caps add 1.25 at each end, narrowing
    // the 4-long gaps to 1.5.
    dash.dash_offset = 3;
    Path arc;
    arc.arc({40, 50}, 36, -2.0f, 2.0f);
    c.stroke_path(arc, dash);
    Stroke miter;
    // Translucent, so segments blended separately would show darker or lighter where they meet at
    // the corners.
    miter.paint = Color::hex(0x33CC66, 0.7f);
    miter.width = 4;
    Path zig;
    zig.move_to({90, 90}).line_to({105, 70}).line_to({120, 92}).line_to({150, 75});
    c.stroke_path(zig, miter);
}

void text_and_clips(Canvas& c) {
    Text t;
    t.content = "Formant 1.08k";
    t.bounds = {6, 6, 150, 20};
    t.size = 13;
    t.color = Color::hex(0xE9EBEE);
    t.font = Font::geist(Weight::Medium);
    c.draw_text(t);
    t.content = "DB -6.0";
    t.font = Font::mono();
    t.bounds = {6, 26, 150, 20};
    t.align_x = AlignX::Right;
    c.draw_text(t);
    // A fractional clip over a box and a stroke, and a region of overlapping rectangles.
    c.push_clip({10.3f, 50.6f, 60.4f, 20.2f});
    Quad q;
    q.bounds = {0, 40, 160, 60};
    q.background = Color::hex(0x3366CC);
    c.fill_quad(q);
    Stroke s;
    s.paint = Color::white();
    s.width = 3;
    // Both ends lie outside the clip, so the line is cut where it enters and where it leaves.
    c.stroke_path(Path().move_to({5, 45}).line_to({80, 75}), s);
    c.pop_clip();
    // The two overlap from (110, 60) to (130, 80); painting once per rectangle would raise the
    // white there from 0.5 to 0.75 coverage.
    const Rect region[] = {{90, 50, 40, 30}, {110, 60, 40, 30}};
    c.push_clip_region(region);
    q.background = Color::white(0.5f); // translucent: a piece drawn twice would show
    c.fill_quad(q);
    c.pop_clip();
}

struct Scene {
    const char* name;
    void (*draw)(Canvas&);
};

class GpuCanvasTest : public ::testing::TestWithParam<Scene> {};

TEST_P(GpuCanvasTest, DrawsAsCairoDraws) {
    if (!xvfb) GTEST_SKIP() << skip_reason;
    test_support::GpuTarget gl(xvfb->display());
    if (!gl.ok()) GTEST_SKIP() << "no OpenGL: " << gl.error();
    for (const float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        ImageCanvas img(W, H, scale);
        img.clear(Color::hex(0x08090A));
        // Both renderers run this same function, and its opaque quad covers the whole picture
        // first, so neither result depends on what its target held before.
        auto draw = [&](Canvas& c) {
            Quad bg;
            bg.bounds = {0, 0, float(W), float(H)};
            bg.background = Color::hex(0x08090A);
            c.fill_quad(bg);
            GetParam().draw(c);
        };
        draw(img.canvas());
        // Cairo requires a flush before the surface's memory is read directly, as it is below.
        cairo_surface_flush(img.surface());
        ASSERT_TRUE(gl.draw(img.pixel_width(), img.pixel_height(), scale, draw));
        std::vector<uint32_t> px;
        int w = 0, h = 0;
        ASSERT_TRUE(gl.pixels(px, w, h));
        const auto* ref = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(img.surface()));
        const auto d = test_support::diff_images(
            ref, px.data(), w, h, size_t(cairo_image_surface_get_stride(img.surface())) / 4, 8);
        // Anti-aliased edges apart by at most 40 levels, on at most 2% of these small,
        // edge-heavy pictures.
        EXPECT_LE(d.max, 40) << d.over << " over 8, mean " << d.mean;
        // At scale 1 this allows 320 of 16000 pixels to differ by more than 8 levels, at 1.5 it
        // allows 720 of 36000.
        EXPECT_LE(double(d.over), 0.02 * w * h) << "max " << d.max;
    }
}

// Scene names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Scenes, GpuCanvasTest,
                         ::testing::Values(Scene{"quads", quads}, Scene{"paths", paths},
                                           Scene{"text_and_clips", text_and_clips}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
