/*
 * Checks the drawing helpers without rendering: each test draws on a RecordingCanvas, picks the
 * recorded operations of one kind with of(), and compares their bounds, colours, gradient stops
 * and clips with values worked out by hand. The order of the recorded operations counts, since the
 * tests index into the list: a body comes before the shading laid over it. Edge cases such as NaN
 * coordinates, empty lists and sizes too small for the effect sit beside the plain ones.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "quillview/src/draw/color.h"
#include "quillview/src/draw/paths.h"
#include "quillview/src/draw/quads.h"
#include "quillview/src/draw/text.h"

using tk::RecordingCanvas;
using Kind = RecordingCanvas::Op::Kind;

namespace {

// std::get throws if the quad was filled with something other than a gradient, and the exception
// fails the test. The result refers into the operation, which must outlive it.
const tk::Gradient& gradient_of(const RecordingCanvas::Op* op) {
    return std::get<tk::Gradient>(op->quad.background);
}

TEST(Draw, MixColorClampsAndMixesAlpha) {
    const tk::Color a{0.0f, 0.2f, 0.4f, 1.0f}, b{1.0f, 0.6f, 0.0f, 0.0f};
    EXPECT_EQ(draw::mix_color(a, b, -1.0f), a);
    EXPECT_EQ(draw::mix_color(a, b, 2.0f), b);
    // NaN counts as 0 and gives the first colour.
    EXPECT_EQ(draw::mix_color(a, b, NAN), a);
    const tk::Color half = draw::mix_color(a, b, 0.5f);
    EXPECT_FLOAT_EQ(half.r, 0.5f);
    // Halfway from 0.2 to 0.6.
    EXPECT_FLOAT_EQ(half.g, 0.4f);
    EXPECT_FLOAT_EQ(half.a, 0.5f);
    // Offsets are clamped to 0..1, but the stops keep the order they were given in: 1.5 becomes 1
    // and stays first.
    const tk::Gradient g = draw::gradient_stops({{1.5f, a}, {-1.0f, b}});
    ASSERT_EQ(g.count, 2);
    EXPECT_EQ(g.stops[0].offset, 1.0f);
    EXPECT_EQ(g.stops[1].offset, 0.0f);
    EXPECT_EQ(draw::gradient_stops_90({}).angle, tk::Gradient::horizontal().angle);
}

TEST(Draw, LinesAreCentredOnTheirCoordinate) {
    RecordingCanvas c;
    draw::hline(c, tk::Color::white(), 2.0f, 10.0f, 30.0f);
    draw::vline(c, tk::Color::white(), 10.0f, 2.0f, 30.0f);
    draw::fill_circle(c, tk::Color::white(), {20.0f, 20.0f}, 5.0f);
    const auto q = c.of(Kind::Quad);
    ASSERT_EQ(q.size(), 3u);
    // The line at y = 10 is 1 px thick, so it covers 9.5 to 10.5; its x and length are taken as
    // given.
    EXPECT_EQ(q[0]->quad.bounds, (tk::Rect{2.0f, 9.5f, 30.0f, 1.0f}));
    EXPECT_EQ(q[1]->quad.bounds, (tk::Rect{9.5f, 2.0f, 1.0f, 30.0f}));
    EXPECT_EQ(q[2]->quad.bounds, (tk::Rect{15.0f, 15.0f, 10.0f, 10.0f}));
    EXPECT_EQ(q[2]->quad.border.radius, tk::Radius(5.0f));
}

TEST(Draw, InnerShadowsFadeThreePixelsDownOrHalfway) {
    struct Case {
        float height, fade;
    };
    // The border takes 1 px at the top and bottom. A 100 px panel leaves 98, so the 3 px fade ends
    // at 3/98; a 4 px panel leaves 2, where 3 px would overshoot, so the fade stops at one half.
    for (const Case k : {Case{4.0f, 0.5f}, Case{100.0f, 3.0f / 98.0f}}) {
        RecordingCanvas c;
        draw::panel_background(c, {0.0f, 0.0f, 50.0f, k.height});
        const auto q = c.of(Kind::Quad);
        ASSERT_EQ(q.size(), 3u);
        EXPECT_EQ(q[0]->quad.border.width, 1.0f);
        EXPECT_EQ(q[1]->quad.bounds, (tk::Rect{1.0f, 1.0f, 48.0f, k.height - 2.0f}));
        EXPECT_FLOAT_EQ(gradient_of(q[1]).stops[1].offset, k.fade) << k.height;
        EXPECT_EQ(q[2]->quad.bounds, (tk::Rect{4.0f, k.height, 42.0f, 1.0f})); // lip below the edge
    }
    // A radius past half the width insets the lip by half the width: a zero-width line.
    RecordingCanvas c;
    draw::track_well(c, {10.0f, 0.0f, 8.0f, 20.0f}, 6.0f, 0.5f);
    const auto q = c.of(Kind::Quad);
    ASSERT_EQ(q.size(), 3u);
    EXPECT_FLOAT_EQ(std::get<tk::Color>(q[0]->quad.background).a, 0.5f);
    // The opacity of 0.5 multiplies the shadow's own alpha of 0.55.
    EXPECT_FLOAT_EQ(gradient_of(q[1]).stops[0].color.a, 0.55f * 0.5f);
    // The well's shadow spans the full 20 px height, with no border taken off as in the panel.
    EXPECT_FLOAT_EQ(gradient_of(q[1]).stops[1].offset, 3.0f / 20.0f);
    EXPECT_EQ(q[2]->quad.bounds, (tk::Rect{14.0f, 20.0f, 0.0f, 1.0f}));
}

TEST(Draw, GradientBodiesCarryOpacityAndEdges) {
    RecordingCanvas c;
    const tk::Color top = tk::Color::hex(0x262A30), bottom = tk::Color::hex(0x1B1E22);
    draw::gradient_rect(c, {0.0f, 0.0f, 40.0f, 20.0f}, top, bottom, 5.0f, 0.5f);
    auto q = c.of(Kind::Quad);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_FLOAT_EQ(gradient_of(q[0]).stops[0].color.a, 0.5f);
    EXPECT_FLOAT_EQ(q[0]->quad.shadow.color.a, 0.45f * 0.5f);
    EXPECT_EQ(q[0]->quad.shadow.offset, (tk::Point{0.0f, 1.0f}));
    const tk::Gradient& overlay = gradient_of(q[1]);
    ASSERT_EQ(overlay.count, 4);
    // The edge lines are 1 px each, so on a 20 px body the inner stops sit at 1/20 and 19/20.
    EXPECT_FLOAT_EQ(overlay.stops[1].offset, 1.0f / 20.0f);
    EXPECT_FLOAT_EQ(overlay.stops[2].offset, 19.0f / 20.0f);
    EXPECT_FLOAT_EQ(overlay.stops[3].color.a, 0.28f * 0.5f);
    // The entries of q point at recorded operations, so q is fetched again after the clear and
    // overlay must not be read from here on.
    c.clear();
    draw::gradient_rounded(c, {0.0f, 0.0f, 40.0f, 1.0f}, top, bottom, 3.0f, 1.0f);
    q = c.of(Kind::Quad);
    ASSERT_EQ(q.size(), 2u);
    // On a 1 px body a full edge pixel would put this stop at 1; it is held at the middle instead.
    EXPECT_FLOAT_EQ(gradient_of(q[1]).stops[1].offset, 0.5f);
}

TEST(Draw, StrokeFramesCoverTheirStroke) {
    RecordingCanvas c;
    // A segment drawn right to left and upwards still gets a frame around it.
    draw::stroke_line(c, tk::Color::white(), {50.0f, 40.0f}, {10.0f, 20.0f}, 2.0f);
    auto g = c.of(Kind::Geometry);
    ASSERT_EQ(g.size(), 1u);
    // The segment's box is 10..50 by 20..40, and the frame adds the stroke width of 2 on each
    // side.
    EXPECT_EQ(g[0]->clip, (tk::Rect{8.0f, 18.0f, 44.0f, 24.0f}));
    ASSERT_EQ(c.of(Kind::Stroke).size(), 1u);
    EXPECT_EQ(c.of(Kind::Stroke)[0]->stroke.cap, tk::LineCap::Round);

    // The box of a polyline skips coordinates that are not numbers; none at all draws nothing.
    c.clear();
    draw::stroke_polyline(c, {{0.0f, 5.0f}, {NAN, 50.0f}, {20.0f, NAN}, {10.0f, 15.0f}}, tk::Color::white(),
                          1.0f);
    g = c.of(Kind::Geometry);
    ASSERT_EQ(g.size(), 1u);
    // Each coordinate is judged by itself: x = 20 counts although its y is NaN, and so does y =
    // 50. The box 0..20 by 5..50 then grows by 1 on each side.
    EXPECT_EQ(g[0]->clip, (tk::Rect{-1.0f, 4.0f, 22.0f, 47.0f}));
    c.clear();
    draw::stroke_polyline(c, {{NAN, NAN}}, tk::Color::white(), 1.0f);
    draw::stroke_polyline(c, {}, tk::Color::white(), 1.0f);
    draw::stroke_pattern(c, {}, tk::Color::white(), {0, 0, 10, 10}, 2.0f, 2.0f, 1.0f);
    draw::fill_under_polyline(c, {}, 10.0f, tk::Color::white(), {0, 0, 10, 10});
    EXPECT_TRUE(c.ops.empty());

    // Swapped arc angles give the same arc.
    EXPECT_EQ(draw::arc_path({5, 5}, 4, 2.0f, 1.0f), draw::arc_path({5, 5}, 4, 1.0f, 2.0f));

    // Fill under a curve closes down to the baseline at both ends.
    c.clear();
    draw::fill_under_polyline(c, {{2.0f, 3.0f}, {8.0f, 1.0f}}, 10.0f, tk::Color::white(), {0, 0, 10, 10});
    const auto f = c.of(Kind::Fill);
    ASSERT_EQ(f.size(), 1u);
    const auto& cmd = f[0]->path.commands();
    // Up from the baseline, through the two points, down to the baseline again, then close.
    ASSERT_EQ(cmd.size(), 5u);
    EXPECT_EQ(cmd[0].p, (tk::Point{2.0f, 10.0f}));
    EXPECT_EQ(cmd[3].p, (tk::Point{8.0f, 10.0f}));
    EXPECT_EQ(cmd[4].verb, tk::Path::Verb::Close);
}

TEST(Draw, TextIsPlacedByItsAnchorAndClipped) {
    RecordingCanvas c;
    const tk::Rect clip{0, 0, 100, 50};
    draw::text(c, "", tk::Font::geist(), tk::AlignX::Left, 10.0f, {10, 10}, clip, tk::Color::white());
    EXPECT_TRUE(c.ops.empty());
    draw::text(c, "Mix", tk::Font::geist(), tk::AlignX::Center, 10.0f, {50, 20}, clip, tk::Color::white());
    draw::text(c, "Mix", tk::Font::geist(), tk::AlignX::Right, 10.0f, {90, 20}, clip, tk::Color::white());
    // Two texts with three operations each: push the clip, draw, pop the clip. The empty string
    // before them added none.
    ASSERT_EQ(c.ops.size(), 6u);
    EXPECT_EQ(c.ops[0].kind, Kind::PushClip);
    EXPECT_EQ(c.ops[0].clip, clip);
    const auto t = c.of(Kind::Text);
    // The box is 400 wide and 14 high around the anchor: x = 50 - 200 and y = 20 - 7. For right
    // alignment the box ends at the anchor, so x = 90 - 400 = -310.
    EXPECT_EQ(t[0]->text.bounds, (tk::Rect{-150.0f, 13.0f, 400.0f, 14.0f}));
    EXPECT_EQ(t[0]->text.align_x, tk::AlignX::Center);
    EXPECT_EQ(t[1]->text.bounds.x, -310.0f);
    EXPECT_EQ(t[1]->text.wrapping, tk::Wrapping::None);

    // A character is 0.6 of the font size wide: 5 x 0.6 x 10 = 30.
    EXPECT_FLOAT_EQ(draw::mono_text_width("Drive", 10.0f).width, 30.0f);
    const draw::MonoWidth w = draw::mono_text_width("Gr\xc3\xbcn", 10.0f); // four characters, five bytes
    EXPECT_EQ(w.chars, 4u);
    EXPECT_FLOAT_EQ(w.width, 24.0f);
}

} // namespace
