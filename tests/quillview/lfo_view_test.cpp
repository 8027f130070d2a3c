/*
 * Tests the LFO shape view: the arithmetic behind its trace, the edits it sends for drags, wheel
 * and double clicks, and the picture it caches. The view has two modes, chosen by the sync
 * parameter at the press. Free running, a drag is a Begin, Set, End gesture on the rate; synced,
 * it sends a lone X on the sync parameter for each change of division. The event tests feed input
 * through h.rt and read the edits from h.app, while the drawing test calls draw directly on a
 * recording canvas.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "quillkit/src/params/enums.h"
#include "quillview/src/widgets/lfo_view.h"
#include "tests/quillview/widget_harness.h"
#include "toolkit/widgets.h"

using namespace widget_test;
using ui::LfoShapeView;
using ui::LfoViewState;
namespace lfo = ui::lfo_view;
using Op = tk::RecordingCanvas::Op;

namespace {

// rate and other share range and default, so rebinding changes only which parameter receives the
// edits. In sync, 0 means free running and 12 is the last division.
struct Params {
    fw::FloatParam rate{"Rate", 0.5f, fw::FloatRange::linear(0.0f, 1.0f)};
    fw::FloatParam other{"Other", 0.5f, fw::FloatRange::linear(0.0f, 1.0f)};
    fw::EnumParam sync{"Sync", 0, orvel::kSyncDivisionNames, orvel::kSyncDivisionIds};
};

// A 180 x 64 view at the origin.
LfoShapeView view(Params& p) {
    return LfoShapeView(180.0f, 64.0f).rate_param(p.rate).sync_param(p.sync).rate(2.0f);
}
constexpr tk::Point mid{90, 32};
// Moving right lowers a free rate but takes a synced one to higher division indices.
tk::Point right(float dx) {
    return {mid.x + dx, mid.y};
}
tk::Modifiers shift() {
    tk::Modifiers m;
    m.shift = true;
    return m;
}

TEST(LfoMath, CyclesShapesAndTheHoldHash) {
    struct Cycles {
        // The count follows 3 + log2(rate), held between 2 and 8: rate 2 gives 4, rate 20 gives
        // 7.32, 0.3 would give 1.26 and is raised to 2. Zero and NaN also end at 2, so the trace
        // always has a usable length.
        float rate, cycles;
    } cycles[] = {{0.05f, 2}, {0.3f, 2}, {2, 4}, {20, 7.321928f}, {1000, 8}, {0, 2}, {NAN, 2}};
    for (const auto& c : cycles)
        EXPECT_NEAR(lfo::cycles(c.rate), c.cycles, 1e-5f) << c.rate;

    // Phases wrap at whole cycles, and at exactly 0.5 shape 4 is already low. Shape 5 holds one
    // value per whole cycle: 1.0 and 1.99 agree, and 2.0 jumps to the next. A phase below zero
    // gives the value of step 0, and an index past the last shape still draws.
    struct Value {
        uint8_t shape;
        float phase, value;
    } values[] = {
        {0, 0.25f, 1},
        {0, 1.75f, -1},
        {1, 0.125f, 0.5f},
        {1, 0.5f, 0},
        {1, 0.75f, -1},
        {1, 0.875f, -0.5f},
        {2, 0, -1},
        {2, 0.75f, 0.5f},
        {3, 0.75f, -0.5f},
        {4, 0.4999f, 1},
        {4, 0.5f, -1},
        {4, 1.25f, 1},
        {9, 0.25f, 1},
        {5, 1.0f, -0.36681293f},
        {5, 1.99f, -0.36681293f},
        {5, 2.0f, 0.26637413f},
        {5, 3.5f, 0.93273400f},
        {5, -0.5f, -1},
    };
    for (const auto& v : values)
        EXPECT_NEAR(lfo::shape_value(v.shape, v.phase), v.value, 2e-6f) << int(v.shape) << " at " << v.phase;
    EXPECT_NEAR(lfo::hold_value(1000), 0.21238354f, 1e-7f);
    EXPECT_EQ(lfo::hold_value(0), -1.0f);

    // Depth scales the amplitude after clamping; a negative polarity turns the picture over.
    const tk::Rect b{0, 0, 116, 64};
    // The 8 px margins leave 116 - 16 = 100 columns, one point each, and an amplitude of 32 - 8 =
    // 24 once depth 3 is cut to 1. Rate 2 shows 4 cycles, so point 25 has phase 25 / 100 x 4 = 1.
    const lfo::Trace t = lfo::trace(b, 2.0f, 3.0f, 0.0f, 1);
    EXPECT_EQ(t.points.size(), 100u);
    EXPECT_EQ(t.center_y, 32.0f);
    EXPECT_EQ(t.amplitude, 24.0f);
    EXPECT_EQ(t.points[0].x, 8.0f);
    EXPECT_FLOAT_EQ(t.points[25].y, 32.0f - 24.0f * lfo::shape_value(1, 1.0f))
        << "column i at phase i/n x cycles";
    // Point 10 has phase 0.4, where shape 1 is 0.4. The first trace puts it 9.6 px above the
    // centre; half depth and negative polarity put it 4.8 px below.
    const lfo::Trace u = lfo::trace(b, 2.0f, 0.5f, -1.0f, 1);
    EXPECT_FLOAT_EQ(u.points[10].y - 32.0f, 0.5f * (32.0f - t.points[10].y));

    // A free drag covers the range in 300 px, and a synced one takes 24 px per division: 11 + 48 /
    // 24 = 13. Shift counts a fifth of the distance, and 20 wheel pixels make one line.
    EXPECT_FLOAT_EQ(lfo::free_drag(0.5f, 150), 0.0f);
    EXPECT_FLOAT_EQ(lfo::free_drag(0.5f, -30), 0.6f);
    EXPECT_FLOAT_EQ(lfo::sync_drag(11.0f, 48), 13.0f) << "not clamped";
    EXPECT_FLOAT_EQ(lfo::drag_dx(10, true), 2.0f);
    EXPECT_FLOAT_EQ(lfo::wheel_lines(tk::Event::wheel_pixels({}, 40)), 2.0f);
    EXPECT_FLOAT_EQ(lfo::wheel_lines(tk::Event::wheel({}, -1.5f)), -1.5f);
}

TEST(LfoEvents, FreeDragWheelAndShift) {
    Params p;
    Harness h([&] { return view(p); });
    h.rt.move_to(mid);
    h.rt.press();
    h.rt.move_to(right(-30)); // left raises
    // Pressing Shift without moving sends nothing, because Shift scales each move's own distance
    // and not the whole drag. The rate goes from 0.5 to 0.6 and then back by 30 / 300.
    h.rt.move_to(right(-30), shift());
    h.rt.move_to(right(120), shift()); // 150 px with Shift counts 30
    h.rt.release();
    auto s = h.app.edits();
    EXPECT_EQ(kinds(s), "BSSE");
    EXPECT_NEAR(p.rate.unmodulated_value(), 0.5f, 1e-6f);
    for (const auto& e : s)
        EXPECT_EQ(e.param, fw::ParamRef(p.rate));

    h.app.clear();
    h.rt.move_to(mid);
    // Every wheel event is a gesture of its own. At 0.02 per line, 3 lines up and 20 px down,
    // which is one line, leave 0.5 + 0.06 - 0.02 = 0.54.
    h.rt.wheel(3);
    h.rt.wheel_pixels(-20);
    h.rt.wheel(0);
    EXPECT_EQ(kinds(h.app.edits()), "BSEBSEBE") << "a wheel of no vertical amount: an empty gesture";
    EXPECT_NEAR(p.rate.unmodulated_value(), 0.54f, 1e-6f);
    EXPECT_EQ(h.rt.runtime().cursor(), tk::Cursor::ResizeHorizontal);
}

TEST(LfoEvents, SyncedDragStepsEvery24PixelsAndKeepsItsOvershoot) {
    Params p;
    p.sync.set_plain(10);
    Harness h([&] { return view(p); });
    h.rt.move_to(mid);
    h.rt.press();
    EXPECT_TRUE(h.app.edits().empty()) << "a synced press sends nothing";
    h.rt.move_to(right(48)); // two divisions toward shorter notes
    EXPECT_EQ(kinds(h.app.edits()), "X");
    EXPECT_EQ(p.sync.value(), 12);
    // The drag keeps an unclamped position of 10 + 96 / 24 = 14 while the parameter stays at 12.
    // At 60 px it is 12.5, still past the end, and only 24 px bring it down to 11.
    h.rt.move_to(right(96)); // past the last division: nothing more
    h.rt.move_to(right(60)); // coming back undoes the overshoot first
    EXPECT_EQ(kinds(h.app.edits()), "X");
    h.rt.move_to(right(24));
    h.rt.release();
    EXPECT_EQ(kinds(h.app.edits()), "XX") << "the release sends nothing";
    EXPECT_EQ(p.sync.value(), 11);

    // The wheel steps one division per event, up toward longer notes.
    h.app.clear();
    h.rt.move_to(mid);
    // The amount of 3 counts as a single division, 11 to 10, and the two events down then lead to
    // 12.
    h.rt.wheel(3);
    h.rt.wheel(-1);
    h.rt.wheel(-1);
    EXPECT_EQ(kinds(h.app.edits()), "XXX");
    EXPECT_EQ(p.sync.value(), 12);

    // A double click resets the free rate, also while synced.
    p.rate.set_plain(0.9f);
    h.app.clear();
    // The pause keeps the earlier press out of the click count. The first of the two presses is a
    // synced one and sends nothing, so the whole BSE belongs to the second.
    h.rt.advance(std::chrono::seconds(1));
    h.rt.press();
    h.rt.release();
    h.rt.press();
    h.rt.release();
    const auto s = h.app.edits();
    ASSERT_EQ(kinds(s), "BSE");
    EXPECT_EQ(s[0].param, fw::ParamRef(p.rate));
    EXPECT_FLOAT_EQ(p.rate.unmodulated_value(), 0.5f);
}

TEST(LfoEvents, TheModeOfADragIsTheOneOfItsPress) {
    // Sync switched on during a free drag: the drag goes on setting the rate and ends it.
    Params p;
    Harness h([&] { return view(p); });
    h.rt.move_to(mid);
    h.rt.press();
    h.rt.move_to(right(-30));
    // Changing the mode under an open drag would send X edits for sync and leave the Begin of the
    // rate without an End.
    p.sync.set_plain(5);
    h.rebuild();
    h.rt.move_to(right(-60));
    h.rt.release();
    auto s = h.app.edits();
    EXPECT_EQ(kinds(s), "BSSE");
    for (const auto& e : s)
        EXPECT_EQ(e.param, fw::ParamRef(p.rate));
    EXPECT_EQ(p.sync.value(), 5);

    // Sync switched off during a synced drag: no End for a Begin never sent.
    h.app.clear();
    h.rt.press();
    p.sync.set_plain(0);
    h.rebuild();
    // The press was at right(-60), so this is 48 px to the right and still edits sync, although
    // the view is now free running.
    h.rt.move_to(right(-12));
    h.rt.release();
    s = h.app.edits();
    EXPECT_EQ(kinds(s), "X");
    EXPECT_EQ(s[0].param, fw::ParamRef(p.sync));
    EXPECT_TRUE(check_gestures(s).empty());

    // The view losing its rate parameter mid-drag ends the drag at the next event.
    bool bare = false;
    Harness g([&] { return bare ? LfoShapeView(180.0f, 64.0f).rate(2.0f) : view(p); });
    // The synced drag above wrote to sync, so it is set back to 0 to make the next press a free
    // one.
    p.sync.set_plain(0);
    g.rt.move_to(mid);
    g.rt.press();
    bare = true;
    g.rebuild();
    // The view no longer has a rate parameter, but the End still has to reach the one that was
    // begun. The move only closes the gesture, hence no S.
    g.rt.move_to(right(30));
    g.rt.release();
    EXPECT_EQ(kinds(g.app.edits()), "BE");
    EXPECT_EQ(g.rt.runtime().cursor(), tk::Cursor::Arrow) << "a view that only draws";
}

// Random scripts of presses, drags, wheel steps, Shift, sync changes, a rate parameter that
// comes and goes, rebinding and dropped states: every stream stays well formed.
TEST(LfoEvents, ScriptedStreamsAreWellFormed) {
    GestureScript s(13);
    for (int script = 0; script < 40; ++script) {
        Params p;
        bool bare = false, rebound = false;
        Harness h([&]() -> tk::Element {
            if (s.dropped) return tk::Space(180, 64);
            LfoShapeView v(180.0f, 64.0f);
            if (!bare) v.rate_param(rebound ? p.other : p.rate).sync_param(p.sync);
            return v;
        });
        auto pick = [&](int n) { return s.pick(n); };
        // The points reach past the 180 x 64 view on all sides, so presses can miss it and drags
        // can leave it.
        auto point = [&] { return tk::Point{float(pick(220)) - 20, float(pick(90)) - 10}; };
        // The 7 matches cases 0 to 6 below.
        run_script(h, s, script, ScriptEnd{}, 7, [&](int action) {
            switch (action) {
            case 0:
                h.rt.move_to(point());
                h.rt.press();
                break;
            case 1:
            case 2:
                h.rt.move_to(point(), pick(3) ? tk::Modifiers{} : shift());
                break;
            case 3:
                h.rt.release();
                break;
            case 4:
                if (pick(2))
                    h.rt.wheel(float(pick(5) - 2));
                else
                    h.rt.wheel_pixels(float(pick(60) - 30));
                break;
            case 5:
                switch (pick(3)) {
                case 0:
                    // Half of these changes switch sync off outright; drawing from all 13 values
                    // alone would make free drags rare.
                    p.sync.set_plain(pick(2) ? 0 : pick(13));
                    break;
                case 1:
                    bare = !bare;
                    break;
                default:
                    rebound = !rebound;
                }
                h.rebuild();
                break;
            case 6:
                h.rt.advance(std::chrono::milliseconds(pick(400)));
                break;
            }
        });
    }
}

TEST(LfoDraw, FlatSignalAndTheCachedPicture) {
    const tk::Color c = tk::Color::hex(0x4FC3F7);
    // Depth 0 flattens shape 4 to the centre line, so there is nothing to fill. The width of 116
    // gives 100 columns.
    LfoShapeView flat = LfoShapeView(116.0f, 64.0f).color(c).rate(2.0f).depth(0.0f).shape(4);
    tk::Tree tree = tk::Tree::make(flat);
    const tk::Node node = flat.layout(tree, {{0, 0}, {500, 500}});
    tk::RecordingCanvas r;
    flat.draw(tree, r, {}, node, {}, {0, 0, 500, 500});
    size_t bars = 0;
    for (const Op* op : r.of(Op::Kind::Quad))
        if (const auto* bg = std::get_if<tk::Color>(&op->quad.background); bg && *bg == c.with_alpha(0.12f))
            ++bars;
    EXPECT_EQ(bars, 0u) << "no fill bars under a flat trace";
    ASSERT_EQ(r.of(Op::Kind::Stroke).size(), 1u);
    EXPECT_EQ(r.of(Op::Kind::Stroke)[0]->stroke.width, 1.75f);

    // Redraws replay the picture until the waveform changes.
    for (int i = 0; i < 3; ++i)
        flat.draw(tree, r, {}, node, {}, {0, 0, 500, 500});
    EXPECT_EQ(tree.state_as<LfoViewState>().picture.rebuilds(), 1u);
    // The picture lives in the tree state and not in the widget, so another view drawn with the
    // same tree meets the cached one and has to replace it. The node can be reused because the
    // size is the same.
    LfoShapeView full = LfoShapeView(116.0f, 64.0f).color(c).rate(2.0f).shape(4);
    r.clear();
    full.draw(tree, r, {}, node, {}, {0, 0, 500, 500});
    EXPECT_EQ(tree.state_as<LfoViewState>().picture.rebuilds(), 2u);
    bars = 0;
    for (const Op* op : r.of(Op::Kind::Quad))
        if (const auto* bg = std::get_if<tk::Color>(&op->quad.background); bg && *bg == c.with_alpha(0.12f))
            ++bars;
    // Shape 4 is either 1 or -1 and never on the centre line, so each of the 100 columns gets a
    // bar.
    EXPECT_EQ(bars, 100u);
}

} // namespace
