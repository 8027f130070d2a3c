/*
 * Checks the envelope editor at three levels: the pure functions in ui::adsr, the widget's
 * response to scripted input, and its drawing. The event tests build the editor inside a Harness,
 * send pointer events through h.rt and read back the edits the app received, which kinds()
 * shortens to a string of B, S and E for begin, set and end. Handles 0, 1 and 2 stand for attack,
 * decay with sustain, and release. Presses meant to be separate clicks have a second of test time
 * between them, because two quick presses on one spot reset the handle.
 */
#include <gtest/gtest.h>

#include <random>

#include "quillview/src/widgets/adsr.h"
#include "tests/quillview/widget_harness.h"
#include "toolkit/widgets.h"

using namespace widget_test;
using ui::AdsrEditor;
using ui::AdsrState;
namespace adsr = ui::adsr;
using Op = tk::RecordingCanvas::Op;

namespace {

// Four parameters with the linear range 0 to 1, so a plain value is also the fraction of a segment
// and pixel positions can be worked out by hand. The tests capture an Env by reference in the view
// function, so it is declared before the Harness and outlives it.
struct Env {
    fw::FloatParam a{"Attack", 0.2f, fw::FloatRange::linear(0.0f, 1.0f)};
    fw::FloatParam d{"Decay", 0.3f, fw::FloatRange::linear(0.0f, 1.0f)};
    fw::FloatParam s{"Sustain", 0.6f, fw::FloatRange::linear(0.0f, 1.0f)};
    fw::FloatParam r{"Release", 0.4f, fw::FloatRange::linear(0.0f, 1.0f)};
    void set(float va, float vd, float vs, float vr) {
        a.set_plain(va);
        d.set_plain(vd);
        s.set_plain(vs);
        r.set_plain(vr);
    }
    // 124 x 124 at the origin: the graph is (12, 12, 100, 100), so 26 px per unit of a segment.
    AdsrEditor editor(float w = 124.0f) { return AdsrEditor(a, d, s, r, w, 124.0f); }
};

tk::Modifiers ctrl() {
    tk::Modifiers m;
    m.ctrl = true;
    return m;
}

// With every value at 1 the x positions add up from the left edge: 12 + 26 = 38 for the peak, 64
// for the decay's end, 22 more for the plateau gives 86, and the release adds 26 to reach 112.
// Those 22 px are what the three segments leave of the 100 px graph.
TEST(AdsrMath, GeometrySpansTheGraph) {
    auto g = adsr::geometry({0, 0, 124, 124}, false, {1, 1, 1, 1});
    EXPECT_EQ(g.graph, (tk::Rect{12, 12, 100, 100}));
    EXPECT_FLOAT_EQ(g.handles[0].x, 38.0f);
    EXPECT_EQ(g.handles[1], (tk::Point{64, 12}));
    EXPECT_FLOAT_EQ(g.plateau_end, 86.0f);
    EXPECT_FLOAT_EQ(g.handles[2].x, 112.0f) << "full values reach the graph's right edge";
    EXPECT_EQ(g.handles[2].y, 112.0f);
    EXPECT_EQ(g.curve[3], (tk::Point{86, 12}));

    // The flag for the value boxes takes 36 px off the height, so 160 leaves the same 124 as
    // before. The values 0.5, 2, -1 and 0 act as 0.5, 1, 0 and 0, which puts the decay's end at x
    // = 12 + 13 + 26 = 51 and, with sustain at 0, on the bottom edge at y = 112.
    g = adsr::geometry({0, 0, 124, 160}, true, {0.5f, 2.0f, -1.0f, 0.0f});
    EXPECT_EQ(g.graph_height, 124.0f);
    EXPECT_EQ(g.graph, (tk::Rect{12, 12, 100, 100}));
    EXPECT_EQ(g.handles[1], (tk::Point{51, 112})) << "values clamp to 0..1";
    // Smaller than its own margins in both directions, the graph gets a size of zero rather than a
    // negative one.
    g = adsr::geometry({0, 0, 20, 30}, true, {1, 1, 1, 1});
    EXPECT_EQ(g.graph, (tk::Rect{12, 12, 0, 0}));
}

// The nearest handle within 11 px is taken, unless it was the last one released and another is
// almost as near. "Apart" counts squared distances: at (10, 10) the first two handles of close
// score 0 and 2.25, a gap below 4, so the pick moves on; at (8, 10) they score 4 and 12.25, so the
// winner stays. The plain distances differ by 1.5 in both cases and could not tell them apart.
TEST(AdsrMath, HandleTies) {
    using H = std::optional<uint8_t>;
    // The third point lies far outside the 11 px reach, so the cases on this array concern the two
    // stacked handles alone.
    const std::array<tk::Point, 3> stacked{tk::Point{10, 10}, tk::Point{10, 10}, tk::Point{60, 60}};
    const std::array<tk::Point, 3> close{tk::Point{10, 10}, tk::Point{11.5f, 10}, tk::Point{10, 13}};
    struct Case {
        const char* name;
        const std::array<tk::Point, 3>& handles;
        tk::Point at;
        H last, expect;
    } cases[] = {
        {"tie: the earlier", stacked, {10, 10}, std::nullopt, 0},
        {"tie after the earlier was released: the other", stacked, {10, 10}, 0, 1},
        {"tie after the other was released: the earlier", stacked, {10, 10}, 1, 0},
        {"11 px away", stacked, {21, 10}, std::nullopt, 0},
        {"11.1 px away", stacked, {21.1f, 10}, std::nullopt, std::nullopt},
        {"nearer wins", close, {11.4f, 10}, std::nullopt, 1},
        {"runner-up less than 4 apart", close, {10, 10}, 0, 1},
        {"runner-up 4 or more apart stays", close, {8, 10}, 0, 0},
        {"the third handle is the runner-up", close, {9.9f, 11.6f}, 0, 2},
        {"released handle not the winner", close, {10, 10}, 2, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(adsr::handle_at(c.handles, c.at, c.last), c.expect) << c.name;
}

// A segment's full range is 26% of the graph's width and sustain's is the full height, with values
// counted from the start of the drag. Handle 0 moved by 26 px goes from 0.2 to 1.2 and clamps to
// 1, while its vertical 50 px are ignored. Handle 1 moved by 13 and -100 adds 0.5 to decay and 1
// to sustain, which clamps. Handle 2 moved by -5.2 takes 0.2 off release.
TEST(AdsrMath, DragArithmetic) {
    const tk::Rect graph{12, 12, 100, 100};
    const std::array<float, 4> start{0.2f, 0.3f, 0.6f, 0.4f};
    auto v = adsr::drag(0, start, 26, 50, graph);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, (std::array<float, 4>{1, 0.3f, 0.6f, 0.4f}));
    v = adsr::drag(1, start, 13, -100, graph);
    EXPECT_FLOAT_EQ((*v)[1], 0.8f);
    EXPECT_FLOAT_EQ((*v)[2], 1.0f);
    v = adsr::drag(2, start, -5.2f, 0, graph);
    EXPECT_FLOAT_EQ((*v)[3], 0.2f);
    // A graph without width or height gives no result instead of dividing by zero. The decay
    // handle needs both sizes, so a zero height stops it even for a purely horizontal move.
    EXPECT_FALSE(adsr::drag(0, start, 26, 0, {12, 12, 0, 100}));
    EXPECT_FALSE(adsr::drag(1, start, 26, 0, {12, 12, 100, 0}));
}

TEST(AdsrEvents, HandleDragsMoveTheirParameters) {
    Env e;
    Harness h([&] { return e.editor(); }, {300, 300});
    // The attack peak at (12 + 0.2 x 26, 12): 26 px to the right is the whole range (clamped).
    h.rt.move_to({17.2f, 12});
    h.rt.press();
    // This move already brings attack to its limit of 1. The next one goes 14 px further, clamps
    // to the same value and sends nothing, which is why the stream holds a single S.
    h.rt.move_to({17.2f + 26, 40});
    h.rt.move_to({17.2f + 40, 40});
    h.rt.release();
    EXPECT_EQ(kinds(h.app.edits()), "BSE");
    EXPECT_FLOAT_EQ(e.a.unmodulated_value(), 1.0f);

    // The decay's end straight up by the graph height: sustain rises by 1, decay sends nothing.
    e.set(0.2f, 0.3f, 0.0f, 0.4f);
    h.app.clear();
    // Lets the time for a double click run out, so that the next press starts a drag instead of a
    // reset.
    h.rt.advance(std::chrono::seconds(1));
    const tk::Point h1{12 + 0.5f * 26, 112};
    h.rt.move_to(h1);
    h.rt.press();
    h.rt.move_to({h1.x, h1.y - 100});
    h.rt.release();
    const auto s = h.app.edits();
    // The handle opens and closes an edit on both of its parameters, even though only sustain gets
    // a value: the pointer went straight up, so decay did not change.
    ASSERT_EQ(kinds(s), "BBSEE");
    EXPECT_EQ(s[0].param, fw::ParamRef(e.d));
    EXPECT_EQ(s[1].param, fw::ParamRef(e.s));
    EXPECT_EQ(s[2].param, fw::ParamRef(e.s));
    EXPECT_FLOAT_EQ(e.s.unmodulated_value(), 1.0f);
    EXPECT_FLOAT_EQ(e.d.unmodulated_value(), 0.3f);

    // Outside every handle a press does nothing.
    h.app.clear();
    // The nearest handle is more than 11 px away from here, so not even a begin may be sent.
    h.rt.move_to({100, 40});
    h.rt.press();
    h.rt.release();
    EXPECT_TRUE(h.app.edits().empty());
}

// The click record outlives the release, so a press, a release and a press on the same spot is
// a double click: the handle's parameters go back to their defaults.
TEST(AdsrEvents, DoubleClickAndCtrlClickReset) {
    Env e;
    e.set(0.2f, 0.9f, 0.6f, 0.4f); // decay off its default, sustain at it
    Harness h([&] { return e.editor(); }, {300, 300});
    // The decay's end sits at x = 12 + 5.2 + 23.4 = 40.6 and, with sustain at 0.6, 40 px below the
    // graph's top.
    const tk::Point h1{12 + 0.2f * 26 + 0.9f * 26, 12 + 0.4f * 100};
    h.rt.move_to(h1);
    h.rt.press();
    h.rt.release();
    h.rt.advance(std::chrono::milliseconds(150));
    h.rt.press();
    h.rt.release();
    auto s = h.app.edits();
    ASSERT_EQ(kinds(s), "BBEEBBSEE") << "a drag without a move, then the reset";
    // Entries 0 to 3 are the first click and 4 and 5 the begins of the reset, so 6 is its only
    // set. Sustain was at its default already and gets none.
    EXPECT_EQ(s[6].param, fw::ParamRef(e.d));
    EXPECT_FLOAT_EQ(s[6].value, 0.3f);
    EXPECT_FLOAT_EQ(e.d.unmodulated_value(), 0.3f);

    e.r.set_plain(0.9f);
    h.app.clear();
    h.rt.advance(std::chrono::seconds(1));
    // Decay counts with 0.3 here, the default the double click has just restored. The 22 is the
    // plateau between the decay's end and the start of the release.
    const tk::Point h2{12 + 0.2f * 26 + 0.3f * 26 + 22 + 0.9f * 26, 112};
    h.rt.move_to(h2, ctrl());
    h.rt.press(tk::MouseButton::Left, ctrl());
    // If the Ctrl press had also begun a drag, these 20 px would send a second set and move
    // release off its default.
    h.rt.move_to({h2.x - 20, 112}, ctrl());
    h.rt.release(tk::MouseButton::Left, ctrl());
    s = h.app.edits();
    ASSERT_EQ(kinds(s), "BSE") << "a reset starts no drag";
    EXPECT_FLOAT_EQ(e.r.unmodulated_value(), 0.4f);
}

TEST(AdsrEvents, StackedHandlesArePickedInTurn) {
    Env e;
    e.set(0.0f, 0.0f, 1.0f, 0.4f); // attack peak and decay end both at (12, 12)
    Harness h([&] { return e.editor(); }, {300, 300});
    h.rt.move_to({12, 12});
    std::vector<fw::ParamRef> first;
    for (int i = 0; i < 3; ++i) {
        h.app.clear();
        // A press without a move still opens an edit, so the first entry names the handle that was
        // taken; for the decay handle that is decay, which comes before sustain.
        h.rt.press();
        h.rt.release();
        first.push_back(h.app.edits().front().param);
        h.rt.advance(std::chrono::seconds(1));
    }
    EXPECT_EQ(first, (std::vector<fw::ParamRef>{e.a, e.d, e.a}));

    // The second press of a double click looks its handle up like any press: of the two stacked
    // handles, the one the first press did not take is reset.
    e.a.set_plain(0.0f);
    const float d = e.d.unmodulated_value(), sus = e.s.unmodulated_value();
    h.app.clear();
    h.rt.press(); // takes decay and sustain (attack was released last)
    h.rt.release();
    h.rt.press(); // the double click: attack, released before decay
    h.rt.release();
    const auto s = h.app.edits();
    ASSERT_EQ(kinds(s), "BBEEBSE");
    EXPECT_EQ(s[0].param, fw::ParamRef(e.d));
    EXPECT_EQ(s[4].param, fw::ParamRef(e.a));
    EXPECT_FLOAT_EQ(e.a.unmodulated_value(), e.a.default_value());
    EXPECT_FLOAT_EQ(e.d.unmodulated_value(), d);
    EXPECT_FLOAT_EQ(e.s.unmodulated_value(), sus);
}

// A width of 24 is used up by the two margins of 12, which leaves a graph 0 px wide. The press
// still takes the attack handle and opens its edit, but the drag arithmetic yields no values, so
// the stream closes without a set.
TEST(AdsrEvents, ATinyEditorCapturesButChangesNothing) {
    Env e;
    Harness h([&] { return tk::Element(e.editor(24.0f)); }, {300, 300});
    h.rt.move_to({12, 12}); // every handle sits at x 12
    h.rt.press();
    h.rt.move_to({40, 80});
    h.rt.release();
    EXPECT_EQ(kinds(h.app.edits()), "BE");
}

TEST(AdsrEvents, ADragEndsOnTheParametersItBeganOn) {
    Env e, other;
    bool rebound = false;
    Harness h([&] { return rebound ? other.editor() : e.editor(); }, {300, 300});
    h.rt.move_to({17.2f, 12});
    h.rt.press();
    // Swaps the parameters under a running drag. The moves and the release that follow must still
    // reach e.a: an end sent to other.a would leave the edit of e.a open.
    rebound = true;
    h.rebuild();
    h.rt.move_to({30, 12});
    h.rt.release();
    const auto s = h.app.edits();
    ASSERT_EQ(kinds(s), "BSE");
    for (const auto& m : s)
        EXPECT_EQ(m.param, fw::ParamRef(e.a));
    EXPECT_FLOAT_EQ(other.a.unmodulated_value(), 0.2f);
}

// With the default values the handles are at (17.2, 12), (25, 52) and (57.4, 112). Only the middle
// one moves on both axes and shows a crosshair. The last point is about 22 px from the release
// handle, outside its reach.
TEST(AdsrEvents, CursorShapes) {
    Env e;
    Harness h([&] { return e.editor(); }, {300, 300});
    struct Case {
        tk::Point at;
        tk::Cursor cursor;
    } cases[] = {{{17.2f, 12}, tk::Cursor::ResizeHorizontal},
                 {{25, 52}, tk::Cursor::Crosshair},
                 {{57.4f, 112}, tk::Cursor::ResizeHorizontal},
                 {{60, 90}, tk::Cursor::Arrow}};
    for (const auto& c : cases) {
        h.rt.move_to(c.at);
        EXPECT_EQ(h.rt.runtime().cursor(), c.cursor) << c.at.x << ", " << c.at.y;
    }
    h.rt.move_to({25, 52});
    h.rt.press();
    // The point is outside the editor, yet the grabbing cursor stays for as long as the button is
    // down.
    h.rt.move_to({200, 200});
    EXPECT_EQ(h.rt.runtime().cursor(), tk::Cursor::Grabbing);
}

// Random scripts of presses near the handles, drags, Ctrl, touches, rebinding and dropped states:
// every stream stays well formed per parameter.
TEST(AdsrEvents, ScriptedStreamsAreWellFormed) {
    GestureScript s(17);
    for (int script = 0; script < 40; ++script) {
        Env e, other;
        bool rebound = false;
        Harness h(
            [&]() -> tk::Element {
                // The placeholder has the editor's size, so the layout keeps its shape while the
                // widget and its state are gone.
                if (s.dropped) return tk::Space(124, 124);
                return rebound ? other.editor() : e.editor();
            },
            {300, 300});
        auto pick = [&](int n) { return s.pick(n); };
        // Mostly on or near a handle, so that presses grab one.
        auto point = [&] {
            const Env& env = rebound ? other : e;
            // Worked out from the present values of the Env on show, because earlier actions have
            // moved the handles.
            const auto g = adsr::geometry(
                {0, 0, 124, 124}, false,
                {env.a.normalized(), env.d.normalized(), env.s.normalized(), env.r.normalized()});
            const tk::Point p = g.handles[size_t(pick(3))];
            // Offsets run from -4 to 4 on each axis, at most 5.7 px in all, so these points are
            // within the 11 px reach. The others run from -20 to 139 and also fall outside the 124
            // px editor.
            return pick(4) ? tk::Point{p.x + float(pick(9)) - 4, p.y + float(pick(9)) - 4}
                           : tk::Point{float(pick(160)) - 20, float(pick(160)) - 20};
        };
        // The 7 is the number of actions in the switch below and has to grow with it, or a new
        // case would not be drawn.
        run_script(h, s, script, ScriptEnd{.lose_finger = true}, 7, [&](int action) {
            switch (action) {
            case 0: {
                tk::Modifiers m;
                m.ctrl = pick(6) == 0;
                h.rt.move_to(point(), m);
                h.rt.press(tk::MouseButton::Left, m);
                break;
            }
            case 1:
            case 2:
                h.rt.move_to({float(pick(200)) - 30, float(pick(200)) - 30});
                break;
            case 3:
                h.rt.release();
                break;
            case 4:
                // Picks one of the four consecutive event types that start at FingerPressed, with
                // no regard to order, so a finger may move or lift without having been pressed.
                h.rt.touch(tk::Event::Type(uint8_t(tk::Event::Type::FingerPressed) + pick(4)), 1, point());
                break;
            case 5:
                rebound = !rebound;
                h.rebuild();
                break;
            case 6:
                h.rt.advance(std::chrono::milliseconds(pick(400)));
                break;
            }
        });
    }
}

TEST(AdsrDraw, ActiveHandleValuesAndCaches) {
    Env e;
    const tk::Color c = tk::Color::hex(0x7BD88F);
    AdsrEditor ed = e.editor().color(c).show_values(true);
    tk::Tree tree = tk::Tree::make(ed);
    tk::Node node = ed.layout(tree, {{0, 0}, {500, 500}});
    EXPECT_EQ(node.size(), (tk::Size{124, 160}));
    EXPECT_EQ(ed.height(), tk::Length::fixed(160.0f));
    tk::RecordingCanvas r;
    const auto handles = [&] {
        std::vector<float> radii;
        // Handles are told from the other quads by their 2 px border. Half the width is the
        // radius: 6 for the one under the cursor, 4.5 for the other two.
        for (const Op* op : r.of(Op::Kind::Quad))
            if (op->quad.border.width == 2.0f) radii.push_back(op->quad.bounds.width * 0.5f);
        return radii;
    };
    ed.draw(tree, r, {}, node, {25, 52}, {0, 0, 500, 500}); // over the decay's end
    EXPECT_EQ(handles(), (std::vector<float>{4.5f, 6.0f, 4.5f}));
    std::vector<std::string> texts;
    for (const Op* op : r.of(Op::Kind::Text))
        texts.push_back(op->text.content);
    EXPECT_EQ(texts, (std::vector<std::string>{"Attack", e.a.text(), "Decay", e.d.text(), "Sustain",
                                               e.s.text(), "Release", e.r.text()}));

    // The panel stays; the curve is drawn again only when a value changes.
    for (int i = 0; i < 3; ++i)
        ed.draw(tree, r, {}, node, {}, {0, 0, 500, 500});
    // The caches belong to the state kept in the tree, so their counts cover the first draw and
    // the three repeats: four draws, one build each.
    auto& s = tree.state_as<AdsrState>();
    EXPECT_EQ(s.panel.rebuilds(), 1u);
    EXPECT_EQ(s.curve.rebuilds(), 1u);
    e.s.set_plain(0.2f);
    ed.draw(tree, r, {}, node, {}, {0, 0, 500, 500});
    EXPECT_EQ(s.panel.rebuilds(), 1u);
    EXPECT_EQ(s.curve.rebuilds(), 2u);
}

} // namespace
