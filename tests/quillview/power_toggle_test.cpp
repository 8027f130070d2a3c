/*
 * Tests the power toggle from its size to its drawing. The size is computed from the label, input
 * goes through a harness that collects the edits, and the drawing is recorded as a list of
 * operations whose bounds, colours and text are compared. The cached face lives in the widget
 * tree's state, so the cache checks draw again with the same tree. The last test asks the theme
 * for the style directly, without a widget.
 */
#include <gtest/gtest.h>

#include "quillview/src/draw/color.h"
#include "quillview/src/theme/control_styles.h"
#include "quillview/src/widgets/power_toggle.h"
#include "tests/quillview/widget_harness.h"

using namespace widget_test;
using ui::ChainPill;
using ui::PowerToggle;
using ui::ToggleState;
namespace toggle = ui::toggle;
namespace pal = theme::palette;
using Op = tk::RecordingCanvas::Op;

namespace {

const tk::Color green = tk::Color::hex(0x7BD88F);

// A label adds 0.6 of the font size for each character, and the sum is rounded up. Counting bytes
// would make "Écho" 0.6 x 11 x 5 + 29 = 62 wide instead of 56.
TEST(ToggleMath, SizesAndSymbol) {
    struct Case {
        std::optional<std::string> label;
        bool compact;
        tk::Size size;
    } cases[] = {
        {std::nullopt, false, {22, 23}}, {std::nullopt, true, {18, 18}},
        {"Reverb", false, {69, 23}}, // ceil(0.6 x 11 x 6 + 29)
        {"Reverb", true, {61, 18}},  // ceil(0.6 x 10.5 x 6 + 23) = ceil(60.8)
        {"Écho", false, {56, 23}},   // four characters, five bytes: ceil(55.4)
    };
    for (const auto& c : cases)
        EXPECT_EQ(toggle::size(c.label, c.compact), c.size) << c.label.value_or("-") << " " << c.compact;
    // Both radii are 0.24 of the unlabelled width: 0.24 x 18 = 4.32 and 0.24 x 22 = 5.28.
    EXPECT_FLOAT_EQ(toggle::symbol_radius(true), 4.32f);
    EXPECT_FLOAT_EQ(toggle::symbol_radius(false), 5.28f);

    // The layout is exactly the size, whatever the limits.
    fw::BoolParam on{"On", false};
    PowerToggle t(on);
    tk::Tree tree = tk::Tree::make(t);
    EXPECT_EQ(t.layout(tree, tk::Limits::exact({100, 100})).size(), (tk::Size{22, 23}));
}

TEST(ToggleEvents, EachPressIsOneWholeGesture) {
    fw::BoolParam on{"On", false};
    Harness h([&] { return ChainPill(on).color(green); });
    h.rt.move_to({10, 10});
    h.rt.press();
    auto s = h.app.edits();
    // Read before the release, so the three messages come from the press alone. The ASSERT also
    // guards the indexing below.
    ASSERT_EQ(kinds(s), "BSE") << "the release sends nothing";
    EXPECT_EQ(s[1].value, 1.0f);
    EXPECT_EQ(s[0].param.kind, fw::ParamKind::Bool);
    h.rt.release();
    h.rt.press();
    h.rt.release();
    s = h.app.edits();
    // Reading the edits does not clear them, so the first gesture is still in front and the second
    // one's Set is at index 4. It carries 0 because the first gesture has already turned `on` to
    // true.
    ASSERT_EQ(kinds(s), "BSEBSE");
    EXPECT_EQ(s[4].value, 0.0f);
    EXPECT_FALSE(on.value());

    // Outside, with another button, or while disabled: nothing.
    h.app.clear();
    h.rt.move_to({30, 10});
    h.rt.press();
    h.rt.release();
    h.rt.move_to({10, 10});
    h.rt.press(tk::MouseButton::Right);
    EXPECT_TRUE(h.app.edits().empty());
    // The pointer cursor shows that the mouse is over the toggle, so the right press was ignored
    // for its button and not for its place.
    EXPECT_EQ(h.rt.runtime().cursor(), tk::Cursor::Pointer);

    bool disabled = true;
    Harness d([&] { return PowerToggle(on).disabled(disabled); });
    d.rt.move_to({10, 10});
    d.rt.press();
    EXPECT_TRUE(d.app.edits().empty());
    EXPECT_EQ(d.rt.runtime().cursor(), tk::Cursor::Arrow);

    // A finger flips it too.
    Harness f([&] { return PowerToggle(on); });
    f.rt.touch(tk::Event::Type::FingerPressed, 2, {5, 5});
    f.rt.touch(tk::Event::Type::FingerLifted, 2, {5, 5});
    // One gesture for the touch and the lift together. `on` is shared with the harnesses above,
    // but only the kinds are compared here, so its value does not matter.
    EXPECT_EQ(kinds(f.app.edits()), "BSE");
}

// The drawing of one toggle at the origin with a prepared state.
tk::RecordingCanvas draw_toggle(PowerToggle t, bool hovered = false, bool pressed = false) {
    tk::RecordingCanvas c;
    // Hover and press are written straight into the state, so a look can be drawn without sending
    // events.
    draw_with_state<ToggleState>(c, std::move(t), {0, 0}, [&](ToggleState& s) {
        s.hovered = hovered;
        s.pressed = pressed;
    });
    return c;
}
// Colours in drawing order, so a test can also tell what lies under what. std::get throws if a
// stroke is painted with anything but a plain colour, which fails the test.
std::vector<tk::Color> stroke_colors(const tk::RecordingCanvas& c) {
    std::vector<tk::Color> out;
    for (const Op* op : c.of(Op::Kind::Stroke))
        out.push_back(std::get<tk::Color>(op->stroke.paint));
    return out;
}

TEST(ToggleDraw, PressedLookHaloAndCache) {
    fw::BoolParam on{"On", false};
    // Held down while off: the box sinks one pixel, the symbol stays in the off colour.
    auto c = draw_toggle(PowerToggle(on).color(green), false, true);
    // Points into the recording held by `c`, so it must not be used once `c` is assigned again
    // below.
    const Op* box = c.of(Op::Kind::Quad).front();
    // The box is 22 high in a toggle 23 high; the spare row is what it sinks into.
    EXPECT_EQ(box->quad.bounds, (tk::Rect{0, 1, 22, 22}));
    EXPECT_EQ(stroke_colors(c), (std::vector<tk::Color>{pal::text_muted, pal::text_muted}));

    // On: halo (width 4, alpha 0.1) under the symbol in the colour; none while disabled.
    on.set_plain(true);
    c = draw_toggle(PowerToggle(on).color(green));
    // The symbol takes two strokes, and so does its halo. The halo's pair must come first, or it
    // would be painted over the symbol.
    EXPECT_EQ(stroke_colors(c),
              (std::vector<tk::Color>{green.with_alpha(0.1f), green.with_alpha(0.1f), green, green}));
    c = draw_toggle(PowerToggle(on).color(green).disabled(true));
    EXPECT_EQ(stroke_colors(c), (std::vector<tk::Color>{green.with_alpha(0.4f), green.with_alpha(0.4f)}));

    // A compact toggle never sinks.
    c = draw_toggle(PowerToggle(on).compact(true));
    EXPECT_EQ(c.of(Op::Kind::Quad).front()->quad.bounds, (tk::Rect{0, 0, 18, 18}));

    // The face is drawn once and replayed until what it shows changes.
    PowerToggle t(on);
    tk::Tree tree = tk::Tree::make(t);
    const tk::Node node = t.layout(tree, {});
    tk::RecordingCanvas r;
    for (int i = 0; i < 3; ++i)
        t.draw(tree, r, {}, node, {}, {0, 0, 100, 100});
    // The count is kept in the tree's state, so all three draws must share one tree; a new tree
    // would start with an empty cache.
    EXPECT_EQ(tree.state_as<ToggleState>().face.rebuilds(), 1u);
    // The same widget and layout are drawn again, so only the parameter's value can cause the
    // second rebuild.
    on.set_plain(false);
    t.draw(tree, r, {}, node, {}, {0, 0, 100, 100});
    EXPECT_EQ(tree.state_as<ToggleState>().face.rebuilds(), 2u);
    // Another label of the same length at the same place is another face.
    PowerToggle a = PowerToggle(on).label("Reverb"), b = PowerToggle(on).label("Chorus");
    tk::Tree labelled = tk::Tree::make(a);
    // Fills the cache with "Reverb". The second toggle then draws with the same tree and finds
    // that face; both labels have six characters, so size and place alone could not tell them
    // apart.
    a.draw(labelled, r, {}, a.layout(labelled, {}), {}, {0, 0, 100, 100});
    // Clears the first toggle's operations, so the one text left must come from the second draw.
    r.clear();
    b.draw(labelled, r, {}, b.layout(labelled, {}), {}, {0, 0, 100, 100});
    ASSERT_EQ(r.of(Op::Kind::Text).size(), 1u);
    EXPECT_EQ(r.of(Op::Kind::Text)[0]->text.content, "Chorus");
}

TEST(ToggleStyle, LabelAndDotColours) {
    // Each call sets one of the four flags, so the colours can be traced to it. With the first
    // set, the dot takes the toggle's own colour.
    auto st = theme::toggle_style(green, false, {true, false, false, false});
    EXPECT_EQ(st.dot, green);
    EXPECT_EQ(st.label, pal::text_primary);
    EXPECT_TRUE(st.sunken);
    st = theme::toggle_style(green, false, {false, false, true, false});
    // The dot is grey here although green is passed in, since the first flag is not set.
    EXPECT_EQ(st.dot, tk::Color::hex(0x3A3F46));
    EXPECT_EQ(st.label, pal::text_primary);
    EXPECT_EQ(st.symbol, pal::text_secondary);
    EXPECT_EQ(st.box_top, draw::mix_color(pal::raised_top, pal::white, 0.08f));
    st = theme::toggle_style(green, true, {false, false, false, true});
    // The same 0.4 alpha as on the strokes of a disabled toggle above.
    EXPECT_EQ(st.label, pal::text_secondary.with_alpha(0.4f));
    EXPECT_EQ(st.drop, 0.0f);
}

} // namespace
