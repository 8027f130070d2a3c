#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "quillview/src/theme/palette.h"
#include "src/params/synth_params.h"
#include "src/vowel_pad/vowel_pad.h"
#include "tests/quillview/widget_harness.h"
#include "tests/support/golden.h"
#include "toolkit/cairo_canvas.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using namespace widget_test;
using Op = tk::RecordingCanvas::Op;

// A 200 x 138 pad at the origin: its plot area is (17.5, 15.525, 165, 106.95).
constexpr tk::Rect plot{17.5f, 15.525f, 165.0f, 106.95f};

struct Pad {
    std::shared_ptr<SynthParams> params = SynthParams::default_params();
    std::vector<tk::Point> trail;
    EditorDisplay voice; // sounding: the live position
    void live_at(float x, float y) {
        voice.sounding = true;
        voice.pad_x = x;
        voice.pad_y = y;
    }
    uint8_t table = 0;
    VowelPad pad() const { return VowelPad(200.0f, 138.0f, *params->vx, *params->vy, trail, voice, table); }
    fw::FloatParam& x() const { return *params->vx; }
    fw::FloatParam& y() const { return *params->vy; }
};

// The edits of a stream as "Bx By Sx=0 Sy=1 Ex Ey".
std::string script(const std::vector<ParamEditMessage>& stream, const Pad& p) {
    std::string s;
    for (const auto& e : stream) {
        s += s.empty() ? "" : " ";
        s += "BSEX"[static_cast<int>(e.kind)];
        s += e.param.param == &p.x() ? "x" : e.param.param == &p.y() ? "y" : "?";
        if (e.kind == ParamEditKind::Set) {
            char v[16];
            std::snprintf(v, sizeof v, "=%g", std::round(e.value * 1000.0f) / 1000.0f);
            s += v;
        }
    }
    return s;
}

TEST(VowelPad, DragMovesBothParametersInOneGesture) {
    Pad p;
    Harness h([&] { return p.pad(); }, {240, 180});
    // A press on the plot area's top-left corner sets both to 0; dragging far outside pins them at
    // the edges; the release closes both gestures.
    h.rt.move_to({plot.x, plot.y});
    h.rt.press();
    h.rt.move_to({-100, 500});
    h.rt.move_to({-90, 520}); // still pinned: nothing
    h.rt.move_to({1000, -1000});
    h.rt.move_to({plot.x + 0.5f * plot.width, plot.y + 0.25f * plot.height});
    h.rt.release();
    const auto e = h.app.edits();
    EXPECT_EQ(script(e, p), "Bx By Sx=0 Sy=0 Sy=1 Sx=1 Sy=0 Sx=0.5 Sy=0.25 Ex Ey");
    EXPECT_TRUE(check_gestures(e).empty());
    for (const auto& m : e)
        EXPECT_TRUE(m.value >= 0.0f && m.value <= 1.0f);

    // A pointer the toolkit hides (an overlay over it) moves nothing while the drag stays open.
    h.app.clear();
    VowelPad pad = p.pad();
    tk::Tree tree = tk::Tree::make(pad);
    const tk::Node node = pad.layout(tree, {{0, 0}, {240, 180}});
    std::vector<tk::Message> out;
    tk::EventContext ctx(out);
    const tk::Point mid{100, 60}, hidden{-1e9f, -1e9f};
    pad.update(tree, tk::Event::pressed(tk::MouseButton::Left, mid), node, mid, ctx, {});
    const size_t pressed = out.size();
    pad.update(tree, tk::Event::moved(hidden), node, hidden, ctx, {});
    EXPECT_EQ(out.size(), pressed);
    EXPECT_TRUE(tree.state_as<VowelPadState>().dragging);

    // Moves without a drag and a release of a press that began elsewhere send nothing.
    h.app.clear();
    h.rt.move_to({100, 60});
    h.rt.move_to({230, 170}); // outside the pad
    h.rt.press();
    h.rt.move_to({100, 60});
    h.rt.release();
    EXPECT_TRUE(h.app.edits().empty());
}

TEST(VowelPad, DoubleClickAndCtrlResetWithBalancedGestures) {
    Pad p;
    Harness h([&] { return p.pad(); }, {240, 180});
    const tk::Point at{plot.x + 0.2f * plot.width, plot.y + 0.8f * plot.height};
    // First press drags; the second within 6 px and 300 ms resets both; the third (a triple
    // click) drags again.
    h.rt.move_to(at);
    h.rt.press();
    h.rt.release();
    h.rt.advance(100ms);
    h.rt.move_to({at.x + 3, at.y});
    h.rt.press();
    h.rt.move_to({at.x + 40, at.y}); // a reset opens no drag: the move sends nothing
    h.rt.release();
    h.rt.advance(100ms);
    h.rt.move_to({at.x + 2, at.y});
    h.rt.press();
    h.rt.release();
    auto e = h.app.edits();
    EXPECT_EQ(script(e, p), "Bx By Sx=0.2 Sy=0.8 Ex Ey "
                            "Bx Sx=0.71 Ex By Sy=0.67 Ey "
                            "Bx By Sx=0.212 Sy=0.8 Ex Ey");
    EXPECT_TRUE(check_gestures(e).empty());
    EXPECT_FLOAT_EQ(e[7].value, p.x().default_normalized());

    // Ctrl-press resets (at the defaults already: Begin and End only) and starts no drag; a press
    // after 300 ms is a single click again.
    h.app.clear();
    h.rt.advance(400ms);
    h.rt.press(tk::MouseButton::Left, {.ctrl = true});
    h.rt.move_to({at.x + 50, at.y + 10}, {.ctrl = true});
    h.rt.release(tk::MouseButton::Left, {.ctrl = true});
    EXPECT_EQ(script(h.app.edits(), p), "Bx Sx=0.71 Ex By Sy=0.67 Ey");
    h.app.clear();
    h.rt.press(tk::MouseButton::Left, {.ctrl = true});
    EXPECT_EQ(script(h.app.edits(), p), "Bx Ex By Ey");
    h.rt.release();
    h.app.clear();
    h.rt.advance(400ms);
    h.rt.press();
    h.rt.release();
    EXPECT_EQ(script(h.app.edits(), p).substr(0, 5), "Bx By");
    EXPECT_TRUE(check_gestures(h.app.edits()).empty());
}

TEST(VowelPad, ZeroSizedPadAndCursor) {
    Pad p;
    // No extent on an axis: no position along it, so a drag over a pad laid out at zero size
    // sends nothing (not a NaN, not an edge).
    EXPECT_EQ(VowelPad::axis_value(10, 0, 0), std::nullopt);
    EXPECT_EQ(VowelPad::axis_value(10, 0, NAN), std::nullopt);
    EXPECT_EQ(VowelPad::axis_value(-5, 0, 100), 0.0f);
    widget::Messages out;
    p.pad().position_to_values(out, {50, 50, 0, 0}, {10, 10});
    EXPECT_TRUE(out.empty());
    p.pad().position_to_values(out, {50, 50, 100, 0}, {10, 10});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].get<ParamEditMessage>()->param.param, &p.x());

    // Drawn at zero size: the panel only.
    tk::RecordingCanvas c;
    const std::vector<tk::Point> no_trail;
    const EditorDisplay silent;
    draw_with_state<VowelPadState>(c, VowelPad(0.0f, 0.0f, p.x(), p.y(), no_trail, silent, 0), {0, 0},
                                   nullptr);
    EXPECT_EQ(c.ops.size(), 3u);

    VowelPad pad = p.pad();
    tk::Tree tree = tk::Tree::make(pad);
    const tk::Node node = pad.layout(tree, {{0, 0}, {400, 400}});
    EXPECT_EQ(pad.mouse_interaction(tree, node, {10, 10}, {}), tk::Cursor::Crosshair);
    EXPECT_EQ(pad.mouse_interaction(tree, node, {200, 10}, {}), tk::Cursor::Idle);
}

TEST(VowelPad, VowelsTrailAndLiveMarker) {
    Pad p;
    auto drawn = [&](const std::function<void(VowelPadState&)>& prepare = nullptr,
                     tk::Point cursor = {-1e9f, -1e9f}) {
        tk::RecordingCanvas c;
        draw_with_state<VowelPadState>(c, p.pad(), {0, 0}, prepare, cursor);
        return c;
    };
    // Bass: "i" (F1 250, F2 1750) on the top edge at u 0.375; "u" (350, 600) at 0.95, 1/6.
    const tk::RecordingCanvas c = drawn();
    const auto t = c.of(Op::Kind::Text);
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[0]->text.content, "i");
    EXPECT_FLOAT_EQ(t[0]->text.bounds.center().x, plot.x + 0.375f * plot.width);
    EXPECT_FLOAT_EQ(t[0]->text.bounds.center().y, plot.y);
    EXPECT_EQ(t[4]->text.content, "u");
    EXPECT_FLOAT_EQ(t[4]->text.bounds.center().x, plot.x + 0.95f * plot.width);
    EXPECT_NEAR(t[4]->text.bounds.center().y, plot.y + plot.height / 6.0f, 1e-3f);
    EXPECT_EQ(t[5]->text.content, "F2 ›");
    EXPECT_EQ(t[6]->text.content, "F1 ↓");

    auto accent_strokes = [](const tk::RecordingCanvas& r) {
        size_t n = 0;
        for (const Op* op : r.of(Op::Kind::Stroke))
            n += std::get<tk::Color>(op->stroke.paint).r == theme::palette::accent.r;
        return n;
    };
    auto ring_dots = [](const tk::RecordingCanvas& r) {
        size_t n = 0;
        for (const Op* op : r.of(Op::Kind::Quad))
            n += op->quad.bounds.width == 9.0f;
        return n;
    };
    // No hover, no trail: no accent stroke. One trail point draws no line; two do.
    EXPECT_EQ(accent_strokes(c), 0u);
    p.trail = {{0.2f, 0.3f}};
    EXPECT_EQ(accent_strokes(drawn()), 0u);
    p.trail.push_back({0.4f, 0.5f});
    EXPECT_EQ(accent_strokes(drawn()), 1u);
    // Hover (the cursor over the pad, or a drag) adds the ring; the point grows while dragging.
    EXPECT_EQ(accent_strokes(drawn(nullptr, {100, 60})), 2u);
    const auto dragging = drawn([](VowelPadState& s) { s.dragging = true; });
    EXPECT_EQ(accent_strokes(dragging), 2u);
    EXPECT_EQ(dragging.of(Op::Kind::Quad).back()->quad.bounds.width, 15.0f);

    // The live marker only when it lies more than 2 px from the current point.
    p.live_at(p.x().unmodulated_value() + 1.0f / plot.width, p.y().unmodulated_value());
    EXPECT_EQ(ring_dots(drawn()), 0u);
    p.live_at(0.1f, 0.1f);
    EXPECT_EQ(ring_dots(drawn()), 1u);
}

void pads(tk::Canvas& c) {
    c.fill_quad({{0, 0, 460, 160}, {}, {}, theme::palette::menu_fill});
    Pad a;
    a.trail = {{0.62f, 0.52f}, {0.58f, 0.5f}, {0.52f, 0.46f}, {0.47f, 0.45f}, {0.45f, 0.42f}};
    a.live_at(0.45f, 0.42f);
    a.table = 1;
    draw_with_state<VowelPadState>(c, a.pad(), {10, 10}, nullptr, {120, 80});
    Pad b;
    b.x().set_plain(0.2f);
    b.y().set_plain(0.15f);
    b.table = 3;
    draw_with_state<VowelPadState>(c, b.pad(), {240, 10}, [](VowelPadState& s) { s.dragging = true; });
}

TEST(VowelPad, GoldenAtScalesOneAndOneSeventyFive) {
    for (const float scale : {1.0f, 1.75f}) {
        tk::ImageCanvas img(450, 158, scale);
        pads(img.canvas());
        test_support::expect_golden(img, ORVEL_GOLDEN_DIR,
                                    scale == 1.0f ? "vowel_pad" : "vowel_pad_scale175");
    }
}

} // namespace
} // namespace orvel
