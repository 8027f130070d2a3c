/*
 * Checks a stroke rasterizer for polylines whose x never steps back, using Cairo's round stroke as
 * the reference. Coverage is first compared directly, with the rasterizer's mask read through a
 * helper that treats everything outside it as empty. The tests then cover which point lists
 * qualify and how a limit rectangle cuts the mask. Last, the same kind of line goes through the
 * Cairo canvas under a scale, a translation and a clip, next to a path that doubles back and must
 * match Cairo exactly.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <vector>

#include "toolkit/cairo_canvas.h"
#include "toolkit/graph_stroke.h"

using namespace tk;

namespace {

constexpr int W = 200, H = 80;

// Cairo's own round stroke of the polyline, as A8 coverage of W x H device pixels.
std::vector<uint8_t> cairo_coverage(const std::vector<Point>& pts, float radius) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, W, H);
    cairo_t* cr = cairo_create(s);
    cairo_move_to(cr, pts[0].x, pts[0].y);
    // The first point is deliberately visited twice. For a single point this gives a zero-length
    // segment, which Cairo draws as a dot with round caps; a bare move would draw nothing.
    for (const Point& p : pts)
        cairo_line_to(cr, p.x, p.y);
    cairo_set_line_width(cr, 2.0 * radius);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    cairo_surface_flush(s);
    std::vector<uint8_t> out(size_t(W) * H);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            out[size_t(y) * W + size_t(x)] = cairo_image_surface_get_data(s)[y * stride + x];
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return out;
}

// A mask covers only its own rectangle, placed at (x, y) in the image. Reading 0 elsewhere lets
// masks of different extents be compared pixel by pixel.
uint8_t at(const CoverageMask& m, int x, int y) {
    if (x < m.x || y < m.y || x >= m.x + m.width || y >= m.y + m.height) return 0;
    return m.alpha[size_t(y - m.y) * size_t(m.stride) + size_t(x - m.x)];
}

// The two sine weights add up to 1, so y stays within the amplitude of row 40: an amplitude of 30
// keeps it between 10 and 70 in an image 80 high. Smaller steps put several points in one pixel
// column.
std::vector<Point> waveform(float step, float amplitude) {
    std::vector<Point> pts;
    for (float x = 10.3f; x < 190.0f; x += step)
        pts.push_back({x, 40.0f - amplitude * (std::sin(x * 0.9f) * 0.6f + std::sin(x * 2.7f) * 0.4f)});
    return pts;
}

} // namespace

TEST(GraphStroke, CoversWhatCairosRoundStrokeCovers) {
    struct Case {
        const char* name;
        std::vector<Point> points;
        float radius;
    } cases[] = {
        {"jagged waveform", waveform(0.5f, 30.0f), 0.625f},
        {"waveform at scale 1.5", waveform(0.75f, 30.0f), 0.9375f},
        {"gentle curve, wide", waveform(1.0f, 4.0f), 1.5f},
        {"flat at a fractional row", {{12.0f, 30.3f}, {150.0f, 30.3f}}, 0.75f},
        {"spikes", {{20, 70}, {20.5f, 5}, {21, 70}, {21.5f, 10}, {40, 40}}, 0.625f},
        {"vertical jump", {{30, 10}, {60, 10}, {60, 70}, {90, 70}}, 1.0f},
        {"one point", {{50.4f, 40.6f}}, 2.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rasterizing is meant for lists that pass this check, so each case has to qualify first.
        // The "vertical jump" case shows that a repeated x is accepted.
        ASSERT_TRUE(is_graph(c.points));
        CoverageMask m;
        rasterize_graph_stroke(c.points, c.radius, {0, 0, float(W), float(H)}, m);
        const auto ref = cairo_coverage(c.points, c.radius);
        int worst = 0;
        double sum_ref = 0, sum_ours = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int r = ref[size_t(y) * W + size_t(x)], o = at(m, x, y);
                worst = std::max(worst, std::abs(r - o));
                sum_ref += r, sum_ours += o;
            }
        // Cairo samples 15 rows a pixel (a flat edge's coverage comes out up to 1/30 high) and
        // flattens its round joins; this samples 8 columns.
        EXPECT_LE(worst, 24);
        // The totals may differ by 3% plus one full pixel, which catches a stroke that is slightly
        // too wide or too thin everywhere, something the per-pixel limit would let through.
        EXPECT_NEAR(sum_ours, sum_ref, 0.03 * sum_ref + 255.0);
        EXPECT_GT(sum_ref, 255.0 * 3);
    }
}

TEST(GraphStroke, OnlyFiniteGraphsQualifyAndTheLimitCuts) {
    const std::vector<Point> back{{10, 10}, {20, 12}, {19, 14}}, nan{{10, 10}, {20, NAN}}, none{};
    EXPECT_FALSE(is_graph(back));
    EXPECT_FALSE(is_graph(nan));
    EXPECT_FALSE(is_graph(none));

    const auto pts = waveform(0.5f, 30.0f);
    CoverageMask whole, cut;
    rasterize_graph_stroke(pts, 0.625f, {0, 0, float(W), float(H)}, whole);
    // The limit spans x 40.5 to 90.5, so the mask may touch columns 40 to 90. Those two are only
    // half inside, which is why the comparison below runs from 41 to 89; the rows fall on whole
    // pixels and are all compared.
    const Rect limit{40.5f, 20.0f, 50.0f, 30.0f};
    rasterize_graph_stroke(pts, 0.625f, limit, cut);
    ASSERT_GT(cut.width, 0);
    EXPECT_GE(cut.x, 40);
    EXPECT_LE(cut.x + cut.width, 91);
    EXPECT_GE(cut.y, 20);
    EXPECT_LE(cut.y + cut.height, 50);
    // Inside the limit's whole pixels, the same coverage as without it.
    for (int y = 20; y < 50; ++y)
        for (int x = 41; x < 90; ++x)
            ASSERT_EQ(at(cut, x, y), at(whole, x, y)) << x << "," << y;

    // The mask still holds the previous result, so a limit that misses the stroke has to reset its
    // size as well as draw nothing.
    rasterize_graph_stroke(pts, 0.625f, {300, 0, 10, 10}, cut);
    EXPECT_EQ(cut.width * cut.height, 0);
}

TEST(GraphStroke, TheCairoCanvasDrawsGraphsThroughItAndOtherPathsAsBefore) {
    Stroke round;
    round.paint = Color::white();
    round.width = 1.25f;
    round.cap = LineCap::Round;
    round.join = LineJoin::Round;
    Path graph;
    const auto pts = waveform(0.5f, 12.0f);
    graph.move_to(pts[0]);
    for (const Point& p : pts)
        graph.line_to(p);
    Path back;
    // Going from x = 60 back to 30 disqualifies this path as a graph, so the canvas must give
    // Cairo's own result for it, with a difference of 0.
    back.move_to({20, 20}).line_to({60, 50}).line_to({30, 70});
    // On whole device pixels once translated, as the damage's clips are (where a fractional clip
    // edge cuts the stroke, cairo cuts its outline and a mask is weighed by the clip's coverage).
    const Rect clip{29.5f, 0, 100, 80};

    // The canvas, translated and clipped as a view inside a page draws, against cairo's stroke.
    auto worst = [&](const Path& path, float scale, bool check_clip) {
        ImageCanvas img(W, H, scale), ref(W, H, scale);
        for (ImageCanvas* i : {&img, &ref}) {
            i->clear(Color::black());
            // Moves the clip's left edge from 29.5 to 30, which is device column 30 at scale 1 and
            // 45 at scale 1.5, so it falls between pixels at both scales.
            cairo_translate(i->canvas().context(), 0.5, 0.0);
        }
        img.canvas().push_clip(clip);
        img.canvas().stroke_path(path, round);
        img.canvas().pop_clip();
        cairo_t* cr = ref.canvas().context();
        cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
        cairo_clip(cr);
        // Every command is replayed as a line, whatever its verb. That works because these paths
        // hold only moves and lines, and Cairo treats a line with no current point as a move.
        for (const auto& c : path.commands())
            cairo_line_to(cr, c.p.x, c.p.y);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 1.25);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
        int most = 0;
        for (int y = 0; y < img.pixel_height(); ++y)
            for (int x = 0; x < img.pixel_width(); ++x) {
                const float a = img.pixel(x, y).r;
                most = std::max(most, int(std::lround(255.0f * std::fabs(a - ref.pixel(x, y).r))));
                // Maps the device column back to the path's coordinates by undoing the scale and
                // then the translation. Pixels more than one unit outside the clip must have
                // stayed black.
                const float lx = float(x) / scale - 0.5f;
                if (check_clip && (lx < clip.x - 1.0f || lx > clip.right() + 1.0f)) {
                    EXPECT_EQ(a, 0.0f);
                }
            }
        return most;
    };
    for (const float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        EXPECT_LE(worst(graph, scale, true), 24);
        EXPECT_EQ(worst(back, scale, false), 0);
    }
}
