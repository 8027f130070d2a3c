/*
 * Checks a parameter slider from its track arithmetic and layout through pointer and touch
 * gestures to its colours. The gesture tests drive a Harness whose lambda builds the widget, then
 * read the edits back as a string: B opens a gesture, S sets a value, E closes it. The parameters
 * live outside the lambda and take the edited values, so a test can check both the stream and the
 * value it left. Time has to be advanced between unrelated presses, or they count as a double
 * click.
 */
#include <gtest/gtest.h>

#include <random>

#include "quillview/src/draw/color.h"
#include "quillview/src/theme/control_styles.h"
#include "quillview/src/widgets/slider.h"
#include "tests/quillview/widget_harness.h"
#include "toolkit/widgets.h"

using namespace widget_test;
using ui::ParamSlider;
using ui::SliderState;
namespace slider = ui::slider;

namespace {

struct Params {
    fw::FloatParam amount{"Amount", 0.0f, fw::FloatRange::linear(-1.0f, 1.0f)};
    fw::FloatParam other{"Other", 0.5f, fw::FloatRange::linear(0.0f, 1.0f)};
    fw::FloatParam stepped{"Stepped", 0.0f, fw::FloatRange::linear(0.0f, 10.0f)};
    Params() { stepped.with_step_size(1.0f); }
};

// A 112 x 12 slider at the origin: track length 100 from x 6, centre line y 6.
constexpr float W = 112.0f;
// Maps a track fraction to a pointer position: 0.25 gives x 31. Fractions outside 0..1 land beyond
// the track's ends, as 1.5 does at x 156.
tk::Point at(float u) {
    return {6.0f + 100.0f * u, 6.0f};
}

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

TEST(SliderMath, TrackPositionsFineStepsAndGeometry) {
    EXPECT_EQ(slider::track_length(112), 100.0f);
    EXPECT_EQ(slider::track_length(12.9f), 1.0f) << "narrower than 13 px: a track of 1";
    EXPECT_EQ(slider::track_length(0), 1.0f);
    const tk::Rect b{10, 20, 112, 12};
    EXPECT_EQ(slider::center_y(b), 26.0f);
    EXPECT_FLOAT_EQ(slider::value_at(b, 16), 0.0f);
    EXPECT_FLOAT_EQ(slider::value_at(b, 66), 0.5f);
    EXPECT_FLOAT_EQ(slider::value_at(b, 500), 1.0f);
    EXPECT_FLOAT_EQ(slider::value_at(b, -5), 0.0f);
    EXPECT_FLOAT_EQ(slider::position_of(b, 0.25f), 41.0f);
    // Fine movement runs at a tenth of the normal rate: 100 px on a 100 px track adds 0.1, and
    // 0.95 + 0.1 is held at 1.
    EXPECT_FLOAT_EQ(slider::fine_step(0.5f, 100, 100), 0.6f);
    EXPECT_FLOAT_EQ(slider::fine_step(0.95f, 100, 100), 1.0f);

    // A bipolar bar at the middle is a 4 x 4 dot; a unipolar one runs from the start.
    auto g = slider::geometry(b, 0.5f, true);
    EXPECT_EQ(g.fill, (tk::Rect{64, 24, 4, 4}));
    EXPECT_EQ(g.track, (tk::Rect{13, 23, 106, 6}));
    EXPECT_EQ(g.thumb, (tk::Rect{60, 20, 12, 12}));
    g = slider::geometry(b, 0.25f, true);
    // The value sits at 10 + 6 + 25 = 41 and the middle at 66. The bar covers 41..66 and 2 px more
    // at each end, so it starts at 39 and is 29 wide.
    EXPECT_EQ(g.fill, (tk::Rect{39, 24, 29, 4}));
    g = slider::geometry(b, 0.25f, false);
    EXPECT_EQ(g.fill, (tk::Rect{14, 24, 29, 4}));
}

TEST(SliderLayout, HeightsAndWidths) {
    fw::FloatParam p{"P", 0.0f, fw::FloatRange::linear(0, 1)};
    // The height is 12 by default and a label adds 19, but the limits win: a fixed width of 300 is
    // cut to 200. Shrink takes the minimum width of 50, and so does fill when the third limits
    // member is true.
    struct Case {
        ParamSlider slider;
        tk::Limits limits;
        tk::Size size;
    } cases[] = {
        {ParamSlider(p, tk::Length::fill(), tk::Length::fill()), {{0, 0}, {200, 100}}, {200, 12}},
        {ParamSlider(p, tk::Length::fill()).label("Rate"), {{0, 0}, {200, 100}}, {200, 31}},
        {ParamSlider(p, tk::Length::fill(), 12.0f), {{0, 0}, {200, 8}}, {200, 8}},
        {ParamSlider(p, tk::Length::fill(), 40.0f), {{0, 0}, {200, 100}}, {200, 40}},
        {ParamSlider(p, 300.0f), {{0, 0}, {200, 100}}, {200, 12}},
        {ParamSlider(p, tk::Length::shrink()), {{50, 0}, {200, 100}}, {50, 12}},
        {ParamSlider(p, tk::Length::fill()), {{50, 0}, {200, 100}, true}, {50, 12}},
    };
    for (auto& c : cases) {
        tk::Tree tree = tk::Tree::make(c.slider);
        EXPECT_EQ(c.slider.layout(tree, c.limits).size(), c.size) << c.size.width << " x " << c.size.height;
    }
}

TEST(SliderEvents, PressJumpsToThePointerAndTheReleaseEnds) {
    Params p;
    p.amount.set_plain(0.0f); // normalised 0.5
    Harness h([&] { return ParamSlider(p.amount, W).bipolar(true); });
    h.rt.move_to(at(0.0f));
    h.rt.press();
    h.rt.release();
    auto s = h.app.edits();
    ASSERT_EQ(kinds(s), "BSE");
    EXPECT_FLOAT_EQ(s[1].value, 0.0f);
    EXPECT_FLOAT_EQ(p.amount.unmodulated_value(), -1.0f) << "the left end is the minimum";

    // A press on the current value sends no Set.
    h.app.clear();
    // Without this gap the next press would pair with the last one and be taken as a reset.
    h.rt.advance(std::chrono::seconds(1));
    p.amount.set_plain(0.0f);
    h.rt.move_to(at(0.5f));
    h.rt.press();
    EXPECT_EQ(kinds(h.app.edits()), "B");
    h.rt.release();

    Params q;
    Harness g([&] { return ParamSlider(q.stepped, W); });
    // Steps of 1 over 0..10 lie 0.1 apart: 0.03 and 0.04 snap to 0, the value already held, and
    // 0.12 snaps to 0.1.
    g.rt.move_to(at(0.03f));
    g.rt.press();
    g.rt.move_to(at(0.04f));
    g.rt.move_to(at(0.12f));
    g.rt.release();
    s = g.app.edits();
    ASSERT_EQ(kinds(s), "BSE") << "a Set only when the snapped value changes";
    EXPECT_FLOAT_EQ(s[1].value, 0.1f);
}

TEST(SliderEvents, FineDragAndBackToAbsoluteWithAnOffset) {
    Params p;
    p.other.set_plain(0.5f);
    Harness h([&] { return ParamSlider(p.other, W); });
    h.rt.move_to(at(0.5f), shift());
    h.rt.press(tk::MouseButton::Left, shift());
    EXPECT_EQ(kinds(h.app.edits()), "B") << "a Shift press does not move the value";
    h.rt.move_to(at(1.5f), shift()); // 100 px to the right, past the end of the track
    EXPECT_NEAR(p.other.unmodulated_value(), 0.6f, 1e-6f);
    // Shift up: the value stays, and the drag goes on from the new position with the offset.
    h.rt.move_to(at(1.5f));
    EXPECT_NEAR(p.other.unmodulated_value(), 0.6f, 1e-6f);
    // The offset comes from the pointer's position held to the track: 0.6 - 1.0 = -0.4, so 0.8
    // gives 0.4. Taken from the raw 1.5 it would be -0.9, and this move would give 0.
    h.rt.move_to(at(0.8f));
    EXPECT_NEAR(p.other.unmodulated_value(), 0.4f, 1e-6f);
    h.rt.move_to(at(0.0f));
    EXPECT_NEAR(p.other.unmodulated_value(), 0.0f, 1e-6f);
    h.rt.release();
    EXPECT_TRUE(check_gestures(h.app.edits()).empty());

    // Shift pressed mid-drag opens a fine drag at the value reached.
    Params q;
    Harness g([&] { return ParamSlider(q.other, W); });
    g.rt.move_to(at(0.2f));
    g.rt.press();
    // This event only anchors the fine drag at 0.3. The next one is 50 px further on, and a tenth
    // of 0.5 added to 0.2 gives 0.25.
    g.rt.move_to(at(0.3f), shift());
    EXPECT_NEAR(q.other.unmodulated_value(), 0.2f, 1e-6f) << "the first fine step starts where the value is";
    g.rt.move_to(at(0.8f), shift());
    EXPECT_NEAR(q.other.unmodulated_value(), 0.25f, 1e-6f);
    g.rt.release(tk::MouseButton::Left, shift());
    EXPECT_TRUE(check_gestures(g.app.edits()).empty());
}

TEST(SliderEvents, DoubleClickAndCtrlClickReset) {
    Params p;
    p.other.set_plain(0.9f);
    Harness h([&] { return ParamSlider(p.other, W); });
    h.rt.move_to(at(0.25f));
    h.rt.press();
    h.rt.release();
    h.rt.advance(std::chrono::milliseconds(200));
    h.rt.press();
    h.rt.release();
    // the first press jumps to 0.25; the second is a double click: back to the default 0.5
    EXPECT_EQ(kinds(h.app.edits()), "BSEBSE");
    EXPECT_FLOAT_EQ(p.other.unmodulated_value(), 0.5f);

    // At the default already: Begin and End only.
    h.app.clear();
    h.rt.advance(std::chrono::seconds(1));
    h.rt.move_to(at(0.9f), ctrl());
    h.rt.press(tk::MouseButton::Left, ctrl());
    // Had the Ctrl press begun a drag, this move would send a Set of 0.1.
    h.rt.move_to(at(0.1f), ctrl());
    h.rt.release(tk::MouseButton::Left, ctrl());
    EXPECT_EQ(kinds(h.app.edits()), "BE") << "a reset starts no drag";
}

TEST(SliderEvents, DisablingMidDragEndsAtTheNextEvent) {
    Params p;
    bool disabled = false;
    Harness h([&] { return ParamSlider(p.other, W).disabled(disabled); });
    h.rt.move_to(at(0.2f));
    h.rt.press();
    // The open gesture must still be closed, yet the move to 0.6 may not set a value. The one Set
    // in the stream is the press's jump from 0.5 to 0.2, and the later press opens nothing.
    disabled = true;
    h.rebuild();
    h.rt.move_to(at(0.6f));
    h.rt.release();
    h.rt.press();
    EXPECT_EQ(kinds(h.app.edits()), "BSE");
    EXPECT_EQ(h.rt.runtime().cursor(), tk::Cursor::Arrow) << "a disabled slider shows the default cursor";
}

TEST(SliderEvents, ADragEndsOnTheParameterItBeganOn) {
    Params p;
    bool rebound = false;
    Harness h([&] { return ParamSlider(rebound ? p.amount : p.other, W); });
    h.rt.move_to(at(0.2f));
    h.rt.press();
    rebound = true;
    h.rebuild();
    // The slider is now built on amount, but the running gesture keeps to other, which gets this
    // Set and the End. Switching midway would leave other with a Begin and no End.
    h.rt.move_to(at(0.7f));
    h.rt.release();
    const auto s = h.app.edits();
    ASSERT_EQ(kinds(s), "BSSE");
    for (const auto& e : s)
        EXPECT_EQ(e.param, fw::ParamRef(p.other));
    EXPECT_FLOAT_EQ(p.amount.unmodulated_value(), 0.0f);
}

TEST(SliderEvents, TouchDragsLikeThePointer) {
    Params p;
    Harness h([&] { return ParamSlider(p.other, W); });
    h.rt.touch(tk::Event::Type::FingerPressed, 3, at(0.1f));
    h.rt.touch(tk::Event::Type::FingerMoved, 3, at(0.9f));
    h.rt.touch(tk::Event::Type::FingerLifted, 3, at(0.9f));
    // The press jumps from 0.5 to 0.1 and the move goes to 0.9; the lift at the same place adds no
    // Set.
    EXPECT_EQ(kinds(h.app.edits()), "BSSE");
    EXPECT_NEAR(p.other.unmodulated_value(), 0.9f, 1e-6f);
}

// Random scripts of presses, drags, Shift and Ctrl, touches, disabling, rebinding and dropped
// states: every stream stays well formed per parameter.
TEST(SliderEvents, ScriptedStreamsAreWellFormed) {
    GestureScript s(5);
    for (int script = 0; script < 40; ++script) {
        Params p;
        bool disabled = false, rebound = false;
        // The return type is spelled out because the branches return different types, which a
        // lambda cannot deduce. While s.dropped is set, a Space of the slider's size takes its
        // place.
        Harness h([&]() -> tk::Element {
            if (s.dropped) return tk::Space(W, 12);
            return ParamSlider(rebound ? p.stepped : p.other, W).disabled(disabled);
        });
        auto pick = [&](int n) { return s.pick(n); };
        auto mods = [&] {
            tk::Modifiers m;
            m.shift = pick(3) == 0;
            m.ctrl = pick(8) == 0;
            return m;
        };
        const ScriptEnd end{.settle = [&] { disabled = false; }, .lose_finger = true};
        // The 7 has to match the switch, whose actions run from 0 to 6.
        run_script(h, s, script, end, 7, [&](int action) {
            switch (action) {
            case 0: {
                // One draw serves both the move and the press, so Shift and Ctrl cannot change
                // between them.
                const tk::Modifiers m = mods();
                h.rt.move_to({float(pick(130)) - 5, float(pick(16))}, m);
                h.rt.press(tk::MouseButton::Left, m);
                break;
            }
            case 1:
            case 2:
                h.rt.move_to({float(pick(130)) - 5, float(pick(16))}, mods());
                break;
            case 3:
                h.rt.release();
                break;
            case 4:
                // Relies on the four finger event types being consecutive, with FingerPressed
                // first. The type is drawn without regard to earlier events, so a move or lift can
                // come with no press before it.
                h.rt.touch(tk::Event::Type(uint8_t(tk::Event::Type::FingerPressed) + pick(4)), 1,
                           {float(pick(120)), 6});
                break;
            case 5:
                // One flag flips per action, possibly in the middle of a drag, and the rebuild
                // below passes it on to the slider.
                if (pick(2))
                    disabled = !disabled;
                else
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

TEST(SliderStyle, ColoursPerStatus) {
    const tk::Color c = tk::Color::hex(0x4FC3F7);
    namespace pal = theme::palette;
    auto st = theme::slider_style(c, {false, false, false});
    EXPECT_EQ(st.fill, c);
    EXPECT_EQ(st.value_text, pal::text_primary);
    EXPECT_FALSE(st.halo);
    st = theme::slider_style(c, {false, true, false});
    EXPECT_EQ(st.fill, draw::mix_color(c, pal::white, 0.2f));
    EXPECT_EQ(st.halo, c.with_alpha(0.35f));
    st = theme::slider_style(c, {false, true, true});
    EXPECT_EQ(st.fill, c) << "no lightening while dragging";
    EXPECT_EQ(st.value_text, c);
    EXPECT_EQ(st.halo, c.with_alpha(0.6f));
    // The flags act as disabled, hovered and dragging, in that order. With all three set, disabled
    // wins: a fixed grey replaces c and the halo is gone.
    st = theme::slider_style(c, {true, true, true});
    EXPECT_EQ(st.fill, tk::Color::hex(0x3A3F46));
    EXPECT_EQ(st.opacity, 0.4f);
    EXPECT_FALSE(st.halo);
}

} // namespace
