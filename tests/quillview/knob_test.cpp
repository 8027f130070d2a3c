/*
 * Drives the knob widget with simulated mouse, wheel and touch input and compares the parameter
 * edits it sends with expected streams. The arithmetic helpers are tested first. Most event tests
 * then put a Knob in a Harness: h.rt feeds events and h.app collects edits, which kinds() turns
 * into letters, B for begin, S for set, E for end and X for a change that stands alone. Edit
 * values are normalised to 0..1. The builder lambda reads its flags by reference, so a test
 * changes a flag and then calls h.rebuild() for the widget to see it.
 */
#include <gtest/gtest.h>
#include <numbers>

#include <cmath>
#include <random>

#include "quillkit/src/params/enums.h"
#include "quillview/src/widgets/knob.h"
#include "tests/quillview/widget_harness.h"
#include "toolkit/widgets.h"

using namespace widget_test;
using ui::Knob;
using ui::KnobState;
namespace knob = ui::knob;

namespace {

// Each test or case makes its own set, so no value carries over. The Harness lambdas refer into
// this struct, so it has to be declared before the Harness and outlive it. The number of steps
// decides how travel turns into values: level is continuous, while bend has three steps from 1 to
// 4. amount runs from -1 to 1, so its plain 0 sits at position 0.5.
struct Params {
    fw::FloatParam level{"Level", 0.0f, fw::FloatRange::linear(0.0f, 1.0f)};
    fw::FloatParam other{"Other", 0.5f, fw::FloatRange::linear(0.0f, 1.0f)};
    fw::FloatParam stepped{"Stepped", 0.0f, fw::FloatRange::linear(0.0f, 10.0f)};
    fw::IntParam bend{"Bend", 2, fw::IntRange{1, 4}};
    fw::EnumParam sync{"Sync", 5, orvel::kSyncDivisionNames, orvel::kSyncDivisionIds};
    fw::FloatParam amount{"Amount", 0.0f, fw::FloatRange::linear(-1.0f, 1.0f)};
    fw::IntParam source{"Source", 0, fw::IntRange{0, 12}};
    // Steps of 1 over 0 to 10 are each 0.1 of the normalised range, which is 30 px of drag.
    Params() { stepped.with_step_size(1.0f); }
};

// A 36 px knob with a caption: bounds (0, 0, 48, 54), dial centre (24, 18), ring radius 12.
constexpr tk::Point centre{24, 18};
// Right of the centre by the ring radius: 24 + 12 = 36.
constexpr tk::Point on_ring{36, 18};

// y grows downward, so a point above the centre has the smaller y. up(30) is (24, -12), already
// outside the bounds; a drag goes on there because it began with a press on the knob.
tk::Point up(float dy) {
    return {centre.x, centre.y - dy};
}

// Held during a drag or a wheel turn, Shift cuts the change of a continuous parameter to a fifth.
tk::Modifiers shift() {
    tk::Modifiers m;
    m.shift = true;
    return m;
}
tk::Modifiers ctrl() {
    tk::Modifiers m;
    m.ctrl = true;
    return m;
}

TEST(KnobMath, DragWheelAndRing) {
    // The full range takes 300 px, and a negative distance raises the value because y points down.
    // Fine mode scales the travel by 0.2, so the same 300 px give 0.2. Results are clamped: 0.9 +
    // 1 gives 1, and 0.1 - 1 gives 0.
    EXPECT_FLOAT_EQ(knob::drag(0.0f, -300.0f, false), 1.0f);
    EXPECT_FLOAT_EQ(knob::drag(0.0f, -300.0f, true), 0.2f);
    EXPECT_FLOAT_EQ(knob::drag(0.9f, -300.0f, false), 1.0f);
    EXPECT_FLOAT_EQ(knob::drag(0.1f, 300.0f, false), 0.0f);

    Params p;
    // On a continuous parameter a line is worth 0.02, so 3 lines give 0.06, or 0.012 when fine. On
    // a discrete one a line is a whole step, 1/3 for bend and 1/12 for sync, and fine makes no
    // difference. Pixels count as d / 300 for both kinds.
    struct Case {
        fw::ParamRef param;
        float d;
        bool pixels, fine;
        float step;
    } cases[] = {
        {p.level, 3, false, false, 0.06f},    {p.level, 3, false, true, 0.012f},
        {p.level, 30, true, false, 0.1f},     {p.level, 30, true, true, 0.02f},
        {p.bend, 1, false, false, 1 / 3.f},   {p.bend, 1, false, true, 1 / 3.f},
        {p.bend, 30, true, false, 0.1f},      {p.sync, 1, false, false, 1 / 12.f},
        {p.sync, -1, false, true, -1 / 12.f}, {p.sync, 12.5f, true, false, 12.5f / 300},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(knob::wheel_step(c.param, c.d, c.pixels, c.fine), c.step)
            << c.param->name() << " d " << c.d << (c.pixels ? " px" : " lines") << (c.fine ? " fine" : "");
    // A range of one value has no steps to divide by, so a line falls back to the continuous 0.02:
    // 2 x 0.02 = 0.04.
    fw::IntParam single{"Single", 0, fw::IntRange{3, 3}};
    EXPECT_FLOAT_EQ(knob::wheel_step(single, 2, false, false), 0.04f);

    // The accumulator never reaches past an end: at 1 the wheel up keeps nothing.
    EXPECT_FLOAT_EQ(knob::accumulate(0.0f, 0.5f, 1.0f), 0.0f);
    // The third argument is the current position, and the pending sum is held between -position
    // and 1 - position: -0.5 at position 0.2 is cut to -0.2. A NaN step leaves the pending 0.01 as
    // it was, so one bad event cannot spoil the later ones.
    EXPECT_FLOAT_EQ(knob::accumulate(0.0f, -0.5f, 0.2f), -0.2f);
    EXPECT_FLOAT_EQ(knob::accumulate(0.01f, 0.01f, 0.5f), 0.02f);
    EXPECT_FLOAT_EQ(knob::accumulate(0.01f, NAN, 0.5f), 0.01f);

    EXPECT_TRUE(knob::on_ring(centre, 18, on_ring));
    // The ring can be hit up to 1.5 px beyond its radius of 12: x = 37.5 is 13.5 px from the
    // centre and counts, 37.6 does not.
    EXPECT_TRUE(knob::on_ring(centre, 18, {37.5f, 18}));
    EXPECT_FALSE(knob::on_ring(centre, 18, {37.6f, 18}));
    EXPECT_FLOAT_EQ(knob::angle(0.5f), 2.0f * std::numbers::pi_v<float>);
}

TEST(KnobEvents, DragCoversTheRangeIn300PixelsAndStopsAtTheEnds) {
    for (const bool fine : {false, true}) {
        Params p;
        Harness h([&] { return Knob(p.level).caption("Level"); });
        h.rt.move_to(centre);
        h.rt.press();
        h.rt.move_to(up(300), fine ? shift() : tk::Modifiers{});
        EXPECT_FLOAT_EQ(p.level.unmodulated_value(), fine ? 0.2f : 1.0f);
        // The normal drag is already at 1, so this further travel is discarded and 30 px back give
        // 1 - 0.1 = 0.9 at once. The fine drag never meets the end: 600 px make 0.4, and 30 px
        // back take off 0.02, which leaves 0.38.
        h.rt.move_to(up(600), fine ? shift() : tk::Modifiers{});
        h.rt.move_to(up(570), fine ? shift() : tk::Modifiers{});
        EXPECT_NEAR(p.level.unmodulated_value(), fine ? 0.38f : 0.9f, 1e-5f) << "the drag value ran past 1";
        h.rt.release();
        const auto s = h.app.edits();
        EXPECT_EQ(kinds(s).front(), 'B');
        EXPECT_EQ(kinds(s).back(), 'E');
        EXPECT_TRUE(check_gestures(s).empty());
    }
}

TEST(KnobEvents, DoubleClickResetsTripleClickDragsCtrlClickResets) {
    Params p;
    p.level.set_plain(0.7f);
    Harness h([&] { return Knob(p.level).caption("Level"); });
    h.rt.move_to(centre);
    // Presses 200 ms apart still join into one click sequence. Starting at 0.7 makes the first
    // reset visible as a Set, while the fourth press finds the value at 0 and sends only Begin and
    // End.
    for (int i = 0; i < 4; ++i) {
        h.rt.press();
        h.rt.release();
        h.rt.advance(std::chrono::milliseconds(200));
    }
    // single: drag; double: reset to 0; triple: drag; double again: reset, already at the default
    EXPECT_EQ(kinds(h.app.edits()), "BEBSEBEBE");
    EXPECT_FLOAT_EQ(p.level.unmodulated_value(), 0.0f);

    // A second without clicks ends the sequence, so the Ctrl press is a first click and its reset
    // cannot come from a double click.
    h.rt.advance(std::chrono::seconds(1));
    p.level.set_plain(0.3f);
    h.app.clear();
    h.rt.move_to(centre, ctrl());
    h.rt.press(tk::MouseButton::Left, ctrl());
    h.rt.release(tk::MouseButton::Left, ctrl());
    EXPECT_EQ(kinds(h.app.edits()), "BSE");
    EXPECT_FLOAT_EQ(p.level.unmodulated_value(), 0.0f);

    // A press 6 px away is no double click.
    h.rt.advance(std::chrono::seconds(1));
    p.level.set_plain(0.3f);
    h.app.clear();
    h.rt.move_to(centre);
    h.rt.press();
    h.rt.release();
    // This point is still on the knob, so only the distance breaks the double click and both
    // presses open plain drags. A reset would show as an S, since level stands at 0.3.
    h.rt.move_to({centre.x + 6, centre.y});
    h.rt.press();
    h.rt.release();
    EXPECT_EQ(kinds(h.app.edits()), "BEBE");
}

TEST(KnobEvents, SteppedFloatSendsOneSetPerStep) {
    Params p;
    Harness h([&] { return Knob(p.stepped).caption("Steps"); });
    h.rt.move_to(centre);
    h.rt.press();
    h.rt.move_to(up(10)); // a third of a step
    EXPECT_EQ(kinds(h.app.edits()), "B");
    // 20 px are two thirds of a step and round to the first one, which sends 0.1. At 25 px the
    // rounded value is the same, so no second Set follows.
    h.rt.move_to(up(20));
    h.rt.move_to(up(25));
    h.rt.release();
    const auto s = h.app.edits();
    ASSERT_EQ(kinds(s), "BSE");
    EXPECT_FLOAT_EQ(s[1].value, 0.1f);
}

TEST(KnobEvents, RouteGestureThresholdIsMoreThanThreePixels) {
    // The two axes are summed. 1.5 + 1.5 = 3 is still a click, while 1.5 + 1.51 = 3.01 is a drag,
    // although the straight distance is only about 2.1 px. A click sends its two changes as XX; a
    // drag sends its own two and then opens a gesture on the amount.
    struct Case {
        float dx, dy;
        std::string expect;
    } cases[] = {{1.5f, 1.5f, "XX"}, {1.5f, 1.51f, "XXBSE"}, {-3.0f, 0.0f, "XX"}, {0.0f, -3.01f, "XXBSE"}};
    for (const auto& c : cases) {
        Params p;
        ui::RouteGesture g;
        // The two lists give the amount different values, so 0.75 in the second X shows that the
        // click list was sent. g.amount is the parameter that the drag goes on to edit.
        g.click_changes = {{p.source, 0.25f}, {p.amount, 0.75f}};
        g.drag_changes = {{p.source, 0.25f}, {p.amount, 0.5f}};
        g.amount = &p.amount;
        Harness h([&] { return Knob(p.level).caption("Level").route_gesture(g); });
        h.rt.move_to(centre);
        h.rt.press();
        // Half the way, then the rest: the travel adds up.
        h.rt.move_to({centre.x + c.dx * 0.5f, centre.y + c.dy * 0.5f});
        h.rt.move_to({centre.x + c.dx, centre.y + c.dy});
        h.rt.release();
        const auto s = h.app.edits();
        ASSERT_EQ(kinds(s), c.expect) << c.dx << ", " << c.dy;
        EXPECT_EQ(s[0].param, fw::ParamRef(p.source));
        if (c.expect == "XX") {
            EXPECT_FLOAT_EQ(s[1].value, 0.75f);
        } else {
            // After the two X edits, index 2 is the Begin and 3 the Set. The value is exactly 0.5
            // and not 0.5 + 3.01 / 300 for the upward case, so the travel spent on crossing the
            // threshold is not added to the amount.
            EXPECT_EQ(s[2].param, fw::ParamRef(p.amount));
            EXPECT_FLOAT_EQ(s[3].value, 0.5f) << "the amount starts at the position of 0";
        }
        for (const auto& e : s)
            EXPECT_NE(e.param, fw::ParamRef(p.level)) << "the route gesture never edits the bound parameter";
    }
}

TEST(KnobEvents, WheelPerKind) {
    // param, start and result take the Params as an argument because each case gets a fresh set
    // inside the loop, after this table is built. An empty start keeps the declared default.
    // expect covers all wheel events of a case together, so one BSE for several events means that
    // the others sent nothing.
    struct Case {
        std::string name;
        std::function<fw::ParamRef(Params&)> param;
        std::function<void(Params&)> start;
        std::vector<std::pair<float, bool>> wheel; // amount, pixels
        tk::Modifiers mods;
        std::string expect;
        std::function<float(Params&)> result;
        float value;
    };
    const auto level = [](Params& p) { return fw::ParamRef(p.level); };
    const auto level_at = [](float v) { return [v](Params& p) { p.level.set_plain(v); }; };
    const auto level_value = [](Params& p) { return p.level.unmodulated_value(); };
    const auto bend_value = [](Params& p) { return float(p.bend.value()); };
    // Pixels on a discrete parameter stay pending until they reach half a step. For bend that is
    // 1/6 of the range, or 50 px: 20 and 40 px send nothing, and 60 px move 2 to 3. For sync it is
    // 1/24, or 12.5 px, so 12 px wait and another 0.5 px tips 5 to 6.
    const Case cases[] = {
        {"float three lines", level, level_at(0.5f), {{3, false}}, {}, "BSE", level_value, 0.56f},
        {"float three lines, Shift",
         level,
         level_at(0.5f),
         {{3, false}},
         shift(),
         "BSE",
         level_value,
         0.512f},
        {"float 30 pixels", level, level_at(0.5f), {{30, true}}, {}, "BSE", level_value, 0.6f},
        {"int one line",
         [](Params& p) { return fw::ParamRef(p.bend); },
         nullptr,
         {{1, false}},
         {},
         "BSE",
         bend_value,
         3.0f},
        {"int pixels add up",
         [](Params& p) { return fw::ParamRef(p.bend); },
         nullptr,
         {{20, true}, {20, true}, {20, true}},
         {},
         "BSE",
         bend_value,
         3.0f},
        {"enum 12 px then 0.5 px",
         [](Params& p) { return fw::ParamRef(p.sync); },
         nullptr,
         {{12, true}, {0.5f, true}},
         {},
         "BSE",
         [](Params& p) { return float(p.sync.value()); },
         6.0f},
        // Past an end nothing accumulates: the first line back moves at once.
        {"float up at 1 then one down",
         level,
         level_at(1.0f),
         {{5, false}, {-1, false}},
         {},
         "BSE",
         level_value,
         0.98f},
        {"int up at max then one down",
         [](Params& p) { return fw::ParamRef(p.bend); },
         [](Params& p) { p.bend.set_plain(4); },
         {{3, false}, {-1, false}},
         {},
         "BSE",
         bend_value,
         3.0f},
    };
    for (const auto& c : cases) {
        Params p;
        if (c.start) c.start(p);
        const fw::ParamRef ref = c.param(p);
        Harness h([&] { return Knob(ref).caption("Wheel"); });
        h.rt.move_to(centre, c.mods);
        for (const auto& [d, pixels] : c.wheel) {
            // The event is built by hand so that it carries the modifiers of the case as well as
            // its unit.
            tk::Event e = pixels ? tk::Event::wheel_pixels(centre, d) : tk::Event::wheel(centre, d);
            e.modifiers = c.mods;
            h.rt.send(e);
        }
        EXPECT_EQ(kinds(h.app.edits()), c.expect) << c.name;
        EXPECT_NEAR(c.result(p), c.value, 1e-5f) << c.name;
    }

    // While a value drag is open the wheel is ignored; outside the knob too.
    Params p;
    Harness h([&] { return Knob(p.level).caption("Level"); });
    h.rt.move_to(centre);
    h.rt.press();
    h.rt.wheel(3);
    h.rt.release();
    // This lies outside the 48 x 54 bounds. The B and E come from the press and release alone;
    // neither wheel event adds a gesture.
    h.rt.move_to({100, 100});
    h.rt.wheel(3);
    EXPECT_EQ(kinds(h.app.edits()), "BE");
}

TEST(KnobEvents, RingDragSetsTheAmountOnEveryMove) {
    Params p;
    p.amount.set_plain(0.0f);
    Harness h([&] {
        return Knob(p.level).caption("Level").ring({theme::palette::accent}, 0.2f, 0.6f).ring_param(p.amount);
    });
    h.rt.move_to(on_ring);
    h.rt.press();
    // A sideways move leaves the amount at 0.5, the position of plain 0, and still sends a Set:
    // the ring drag does not skip unchanged values as the stepped value drag does. The 30 px
    // upward then add 30 / 300 = 0.1.
    h.rt.move_to({on_ring.x + 5, on_ring.y});
    h.rt.move_to({on_ring.x + 5, on_ring.y - 30});
    h.rt.release();
    const auto s = h.app.edits();
    ASSERT_EQ(kinds(s), "BSSE");
    for (const auto& e : s)
        EXPECT_EQ(e.param, fw::ParamRef(p.amount));
    EXPECT_FLOAT_EQ(s[1].value, 0.5f);
    EXPECT_FLOAT_EQ(s[2].value, 0.6f);

    // A finger on the ring drags the value instead.
    h.app.clear();
    h.rt.send(tk::Event::touch(tk::Event::Type::FingerPressed, 1, on_ring));
    h.rt.send(tk::Event::touch(tk::Event::Type::FingerMoved, 1, {on_ring.x, on_ring.y - 30}));
    h.rt.send(tk::Event::touch(tk::Event::Type::FingerLifted, 1, {on_ring.x, on_ring.y - 30}));
    const auto f = h.app.edits();
    ASSERT_EQ(kinds(f), "BSE");
    EXPECT_EQ(f[0].param, fw::ParamRef(p.level));
}

TEST(KnobEvents, DisablingMidDragEndsAtTheNextEvent) {
    for (const bool ring : {false, true}) {
        Params p;
        bool disabled = false;
        Harness h([&] {
            return Knob(p.level)
                .caption("Level")
                .ring({theme::palette::accent}, 0, 0)
                .ring_param(p.amount)
                .disabled(disabled);
        });
        h.rt.move_to(ring ? on_ring : centre);
        h.rt.press();
        h.rt.move_to(ring ? tk::Point{on_ring.x, on_ring.y - 30} : up(30));
        // The move after the rebuild sends the End in place of a second Set, and the release finds
        // no drag left, hence one S and one E. The End must name the parameter that was begun:
        // amount from the ring, level from the dial.
        disabled = true;
        h.rebuild();
        h.rt.move_to(up(60));
        h.rt.release();
        const auto s = h.app.edits();
        ASSERT_EQ(kinds(s), "BSE");
        EXPECT_EQ(s[2].param, ring ? fw::ParamRef(p.amount) : fw::ParamRef(p.level));
    }
}

TEST(KnobEvents, ADragEndsOnTheParameterItBeganOn) {
    Params p;
    bool rebound = false, dropped = false;
    Harness h([&]() -> tk::Element {
        // The Space has the size of the knob, so the layout stays the same while the widget and
        // its state go.
        if (dropped) return tk::Space(48, 54);
        return Knob(rebound ? fw::ParamRef(p.other) : fw::ParamRef(p.level)).caption("Level");
    });
    h.rt.move_to(centre);
    h.rt.press();
    h.rt.move_to(up(30));
    rebound = true; // a rebuild binds the knob at this place to another parameter
    h.rebuild();
    // level goes on to 0.2 and gets the End, although the knob is now bound to other. Switching
    // over midway would leave the Begin of level without an End and give other a Set without a
    // Begin.
    h.rt.move_to(up(60));
    h.rt.release();
    auto s = h.app.edits();
    ASSERT_EQ(kinds(s), "BSSE");
    for (const auto& e : s)
        EXPECT_EQ(e.param, fw::ParamRef(p.level));
    EXPECT_FLOAT_EQ(p.other.unmodulated_value(), 0.5f);

    // A rebuild that drops the knob's state mid-drag leaves one gesture open (the editor ends it)
    // and nothing stray follows when a knob stands there again.
    h.app.clear();
    rebound = false;
    h.rebuild();
    h.rt.advance(std::chrono::seconds(1));
    h.rt.move_to(centre);
    h.rt.press();
    h.rt.move_to(up(90));
    dropped = true;
    // Both rebuilds are needed. The first puts the Space in the tree and so discards the drag
    // state; without it the tree would match knob with knob and keep the drag alive. The new knob
    // starts idle, so the last move and release send nothing.
    h.rebuild();
    dropped = false;
    h.rebuild();
    h.rt.move_to(up(120));
    h.rt.release();
    s = h.app.edits();
    EXPECT_EQ(kinds(s), "BS");
    EXPECT_EQ(check_gestures(s), std::vector<fw::ParamRef>{fw::ParamRef(p.level)});
}

TEST(KnobEvents, AHiddenPointerDoesNotMoveADrag) {
    // Over an overlay the view sees no pointer position at all.
    Params p;
    Knob k = Knob(p.level).caption("Level");
    tk::Tree tree = tk::Tree::make(k);
    const tk::Node node = k.layout(tree, {});
    std::vector<tk::Message> out;
    tk::EventContext ctx(out);
    // update is called directly so that the test can pass the far-off position itself. Read as a
    // real move, -1e9 would be a huge drag upward that takes level to 1 and adds a Set. The single
    // S at 30 / 300 = 0.1 shows that the hidden move left no trace in the drag.
    k.update(tree, tk::Event::pressed(tk::MouseButton::Left, centre), node, centre, ctx, {});
    k.update(tree, tk::Event::moved({-1e9f, -1e9f}), node, {-1e9f, -1e9f}, ctx, {});
    k.update(tree, tk::Event::moved(up(30)), node, up(30), ctx, {});
    std::vector<ParamEditMessage> s;
    for (const auto& m : out)
        s.push_back(*m.get<ParamEditMessage>());
    ASSERT_EQ(kinds(s), "BS");
    EXPECT_FLOAT_EQ(s[1].value, 0.1f);
}

TEST(KnobEvents, CursorShapes) {
    Params p;
    ui::RouteGesture g;
    g.amount = &p.amount;
    // The ring counts as a handle of its own only when it has a ring parameter; otherwise the
    // dial's cursor stays. Disabling wins over an armed route gesture. knob is a function because
    // the Harness builds the widget anew on each rebuild.
    struct Case {
        std::string name;
        std::function<Knob()> knob;
        tk::Point at;
        tk::Cursor cursor;
    } cases[] = {
        {"over", [&] { return Knob(p.level).caption("K"); }, centre, tk::Cursor::Pointer},
        {"outside", [&] { return Knob(p.level).caption("K"); }, {100, 100}, tk::Cursor::Arrow},
        {"on the ring",
         [&] { return Knob(p.level).caption("K").ring({theme::palette::accent}, 0, 1).ring_param(p.amount); },
         on_ring, tk::Cursor::ResizeVertical},
        {"ring without a ring parameter",
         [&] { return Knob(p.level).caption("K").ring({theme::palette::accent}, 0, 1); }, on_ring,
         tk::Cursor::Pointer},
        {"armed source", [&] { return Knob(p.level).route_gesture(g); }, centre, tk::Cursor::ResizeVertical},
        {"disabled", [&] { return Knob(p.level).disabled(true).route_gesture(g); }, centre,
         tk::Cursor::Arrow},
    };
    for (const auto& c : cases) {
        Harness h([&] { return c.knob(); });
        h.rt.move_to(c.at);
        EXPECT_EQ(h.rt.runtime().cursor(), c.cursor) << c.name;
    }
    // A value drag keeps the hand outside the knob.
    Harness h([&] { return Knob(p.level).caption("K"); });
    h.rt.move_to(centre);
    h.rt.press();
    h.rt.move_to({100, 100});
    EXPECT_EQ(h.rt.runtime().cursor(), tk::Cursor::Pointer);
}

// Random scripts of presses, drags, wheel steps, modifier changes, disabling, rebinding, route
// gestures and dropped states: every stream stays well formed per parameter.
TEST(KnobEvents, ScriptedStreamsAreWellFormed) {
    GestureScript s(11);
    for (int script = 0; script < 40; ++script) {
        Params p;
        bool disabled = false, rebound = false, routed = false, ringed = false;
        Harness h([&]() -> tk::Element {
            if (s.dropped) return tk::Space(48, 54);
            // Each role has its own parameter: level or stepped for the value, other for the ring,
            // source and amount for the route. An edit sent to the wrong one therefore shows up as
            // a fault in that parameter's stream.
            Knob k(rebound ? fw::ParamRef(p.stepped) : fw::ParamRef(p.level));
            // The setters change k itself, so their results can be dropped and the optional parts
            // added one by one.
            k.caption("Knob").disabled(disabled);
            if (ringed) k.ring({theme::palette::accent}, 0.1f, 0.4f).ring_param(p.other);
            if (routed) {
                ui::RouteGesture g;
                g.click_changes = {{p.source, 0.5f}};
                g.drag_changes = {{p.source, 0.5f}, {p.amount, 0.5f}};
                g.amount = &p.amount;
                k.route_gesture(g);
            }
            return k;
        });
        auto pick = [&](int n) { return s.pick(n); };
        // The 8 matches cases 0 to 7 below, and the two have to be kept in step. settle enables
        // the knob again, because a script can stop while it is disabled.
        run_script(h, s, script, ScriptEnd{.settle = [&] { disabled = false; }}, 8, [&](int action) {
            switch (action) {
            case 0:
                // Half of the presses go straight to the ring, a thin band that random points
                // would seldom hit. The others spread over an area slightly larger than the knob,
                // so some of them miss it.
                h.rt.move_to(pick(2) ? on_ring : tk::Point{float(pick(60)), float(pick(60))});
                h.rt.press();
                break;
            case 1:
            case 2:
                h.rt.move_to({float(pick(60)), float(pick(60))}, pick(3) ? tk::Modifiers{} : shift());
                break;
            case 3:
                h.rt.release();
                break;
            case 4:
                h.rt.send(pick(2) ? tk::Event::wheel(h.rt.runtime().cursor_position(), float(pick(5) - 2))
                                  : tk::Event::wheel_pixels(h.rt.runtime().cursor_position(),
                                                            float(pick(40) - 20)));
                break;
            case 5:
                // This can fall in the middle of a drag, and the knob then has to close the open
                // gesture itself.
                disabled = !disabled;
                h.rebuild();
                break;
            case 6:
                if (pick(2))
                    rebound = !rebound;
                else
                    routed = !routed;
                // Drawn anew and not toggled, so the ring can appear or vanish in the same rebuild
                // as a rebind or a route change, also under an open ring drag.
                ringed = pick(2);
                h.rebuild();
                break;
            case 7:
                h.rt.advance(std::chrono::milliseconds(pick(400)));
                break;
            }
        });
    }
}

} // namespace
