/*
 * Checks the piano keyboard widget from its geometry up: a width gives a note range, the range
 * gives key sizes, and a point gives a note. The event tests press and drag over those keys,
 * either through the harness or by calling update on a hand-made tree, and read the result from
 * the note messages or from KeyboardState. The drawing tests record operations to count labels and
 * find the lit key, then compare whole images with stored ones.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "quillview/src/theme/palette.h"
#include "quillview/src/widgets/keyboard.h"
#include "tests/quillview/widget_harness.h"
#include "tests/support/golden.h"
#include "toolkit/cairo_canvas.h"

using namespace widget_test;
using ui::KeyboardState;
using ui::PianoKeyboard;
using Op = tk::RecordingCanvas::Op;

namespace {

// Message types of the test's own, so that a start and a stop can be told apart by type when the
// received messages are read back.
struct NoteOn {
    uint8_t note;
};
struct NoteOff {
    uint8_t note;
};

// A keyboard with both note builders set. The height of 64 px is the one the geometry figures
// below are worked out for.
PianoKeyboard playable(float width, float height = 64) {
    PianoKeyboard k;
    k.width(width).height(height);
    k.on_note_on([](uint8_t n) { return tk::Message(NoteOn{n}); });
    k.on_note_off([](uint8_t n) { return tk::Message(NoteOff{n}); });
    return k;
}

// The notes played, as "+60 -60 +62 ...".
std::string notes(const EditApp& app) {
    std::string s;
    for (const auto& m : app.received) {
        // Each note adds a leading space, and messages of other types are passed over.
        if (const auto* on = m.get<NoteOn>()) s += " +" + std::to_string(on->note);
        if (const auto* off = m.get<NoteOff>()) s += " -" + std::to_string(off->note);
    }
    // Drops the first space. The empty check is needed because substr(1) on an empty string
    // throws.
    return s.empty() ? s : s.substr(1);
}

// Ranges found from a width run from C to C, and n octaves take 7n + 1 white keys. At 20 px a key,
// 300 px hold 15 keys, which is two octaves, 48 to 72. One octave is the least, even where 140 px
// leave its eight keys only 17.5 px each, and 0 to 120 is the most.
TEST(KeyboardGeometry, RangeFromWidth) {
    struct Case {
        float width;
        int lowest, highest;
    } cases[] = {{140, 60, 72},
                 {300, 48, 72},
                 {860, 24, 96},
                 {2000, 0, 120},
                 // Narrower than one key: one octave, not the widest range an unsigned wrap would give.
                 {19, 60, 72},
                 {0, 60, 72},
                 {NAN, 60, 72}};
    for (const auto& c : cases) {
        const auto [lo, hi] = ui::keyboard_range_for_width(c.width);
        EXPECT_EQ(lo, c.lowest) << c.width;
        EXPECT_EQ(hi, c.highest) << c.width;
    }
    // 860 px hold 43 white keys of 20 px; black keys are 0.6 of that wide and 0.62 high.
    const ui::KeyGeometry g = ui::key_geometry({0, 0, 860, 48}, std::nullopt);
    EXPECT_EQ(g.white_count, 43);
    EXPECT_FLOAT_EQ(g.white_width, 20.0f);
    EXPECT_FLOAT_EQ(g.black_width, 12.0f);
    EXPECT_FLOAT_EQ(g.black_height, 29.76f);

    // An explicit range in either order, capped at 127.
    for (const auto& [a, b, lo, hi] :
         {std::array<int, 4>{90, 200, 90, 127}, {72, 48, 48, 72}, {200, 250, 127, 127}}) {
        // The two ends may come swapped or beyond 127. For 200 and 250 both are capped to 127,
        // which leaves a keyboard of a single key.
        PianoKeyboard k;
        k.range(uint8_t(a), uint8_t(b));
        tk::RecordingCanvas c;
        tk::Tree tree = tk::Tree::make(k);
        const tk::Node node = k.layout(tree, {{0, 0}, {500, 100}});
        EXPECT_EQ(node.size(), (tk::Size{500, 64}));
        k.draw(tree, c, {}, node, {-1e9f, -1e9f}, {0, 0, 500, 100});
        // Feeds a press straight into the widget and reads the note from its state, as this
        // keyboard has no builders that could send one.
        auto press = [&](tk::Point p) {
            std::vector<tk::Message> out;
            tk::EventContext ctx(out);
            k.update(tree, tk::Event::pressed(tk::MouseButton::Left, p), node, p, ctx, {});
            return tree.state_as<KeyboardState>().pressed_note;
        };
        // Presses the last and the first pixel column to learn the ends of the range. The height
        // of 10 px matters: note 90 is a black key, so the point has to lie within the upper 39.68
        // px (64 times 0.62) that black keys cover.
        EXPECT_EQ(press({499, 10}), hi) << a << " " << b;
        EXPECT_EQ(press({0, 10}), lo) << a << " " << b;
    }
}

TEST(KeyboardGeometry, KeyAtPoint) {
    // 140 px, notes 60..72: white keys 17.5 wide, C#4 centred on x 17.5, 10.5 wide, 39.68 high.
    const ui::KeyGeometry g = ui::key_geometry({0, 0, 140, 64}, std::nullopt);
    // C#4 spans x 12.25 to 22.75, so at x 17 the note is 61 down to y 39 and becomes the white C
    // below it at y 40. Left and top edges belong to the keyboard, the right edge at 140 does not,
    // and an empty note means no key.
    struct Case {
        tk::Point p;
        std::optional<uint8_t> note;
    } cases[] = {{{1, 10}, 60},   {{17, 10}, 61},  {{17, 39}, 61}, {{17, 40}, 60},      {{19, 50}, 62},
                 {{139, 63}, 72}, {{140, 10}, {}}, {{10, -1}, {}}, {{-1e9f, -1e9f}, {}}};
    for (const auto& c : cases)
        EXPECT_EQ(g.key_at(c.p), c.note) << c.p.x << ", " << c.p.y;
}

// Holds the rule that one press sounds one key at a time: gliding onto another key stops the old
// note before starting the new one, as in "+60 -60 +62".
TEST(KeyboardEvents, PressGlissandoAndRelease) {
    Harness h([] { return playable(140); });
    h.rt.move_to({1, 50});
    h.rt.press();
    h.rt.release();
    EXPECT_EQ(notes(h.app), "+60 -60");

    h.app.clear();
    h.rt.move_to({1, 50});
    h.rt.press();
    h.rt.move_to({5, 50});  // same key: nothing
    h.rt.move_to({20, 50}); // D
    h.rt.move_to({17, 10}); // C# above
    h.rt.move_to({17, 80}); // off the keys: the note stops
    h.rt.move_to({40, 50}); // back on with the button down: silent
    // The note already stopped when the pointer left the keys, so this release must not send a
    // second stop.
    h.rt.release();
    EXPECT_EQ(notes(h.app), "+60 -60 +62 -62 +61 -61");

    // A finger plays like the mouse; it lifts wherever it is.
    h.app.clear();
    h.rt.send(tk::Event::touch(tk::Event::Type::FingerPressed, 3, {100, 50}));
    h.rt.send(tk::Event::touch(tk::Event::Type::FingerMoved, 3, {120, 50}));
    h.rt.send(tk::Event::touch(tk::Event::Type::FingerLost, 3, {500, 500}));
    EXPECT_EQ(notes(h.app), "+69 -69");
}

// The builders are optional: without them a press sends no message, but it still captures the
// event and marks the key as pressed, so the keyboard reacts the same to the eye.
TEST(KeyboardEvents, WithoutBuildersItStillLightsAndCaptures) {
    PianoKeyboard k;
    k.width(140).height(64);
    tk::Tree tree = tk::Tree::make(k);
    tk::Node node = k.layout(tree, {{0, 0}, {140, 64}});
    std::vector<tk::Message> out;
    tk::EventContext ctx(out);
    k.update(tree, tk::Event::pressed(tk::MouseButton::Left, {1, 50}), node, {1, 50}, ctx, {0, 0, 140, 64});
    EXPECT_TRUE(ctx.is_captured());
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(tree.state_as<KeyboardState>().pressed);
    tk::RecordingCanvas c;
    k.draw(tree, c, {}, node, {-1e9f, -1e9f}, {0, 0, 140, 64});
    // The pressed key is recognised by its gradient, whose last stop takes the accent colour.
    // Quads with a plain colour are skipped.
    bool lit = false;
    for (const Op* op : c.of(Op::Kind::Quad))
        if (const auto* g = std::get_if<tk::Gradient>(&op->quad.background))
            lit = lit || g->stops[g->count - 1].color == theme::palette::accent;
    EXPECT_TRUE(lit);
    EXPECT_EQ(k.mouse_interaction(tree, node, {1, 50}, {}), tk::Cursor::Pointer);
    // The point at y 70 is below the 64 px high widget, so the cursor must not hint at a key
    // there.
    EXPECT_EQ(k.mouse_interaction(tree, node, {1, 70}, {}), tk::Cursor::Idle);
}

// Pins the limits by cases close to them: a height of 44 px still has labels and 43 px has none,
// while 100 px of width leave eight white keys 12.5 px each, too narrow for text.
TEST(KeyboardDraw, LabelsOnlyOnWideAndHighKeys) {
    struct Case {
        float width, height;
        size_t texts;
    } cases[] = {{140, 64, 3}, {140, 44, 3}, {140, 43, 0}, {100, 64, 0}};
    for (const auto& c : cases) {
        PianoKeyboard k = playable(c.width, c.height);
        // Note 62 is given two letters on purpose; the first one must win.
        k.key_letter(62, 'S').key_letter(62, 'X').key_letter(61, 'W');
        tk::RecordingCanvas canvas;
        draw_with_state<KeyboardState>(canvas, std::move(k), {0, 0}, nullptr);
        // C4 and C5 by octave (D shows its first letter, S); the black key's letter W.
        EXPECT_EQ(canvas.of(Op::Kind::Text).size(), c.texts ? c.texts + 1 : 0)
            << c.width << " x " << c.height;
        if (c.texts) {
            // Index 1 is the D between the two C labels, since the white keys' texts come in note
            // order.
            EXPECT_EQ(canvas.of(Op::Kind::Text)[1]->text.content, "S");
        }
    }
}

// Paints four keyboards into one picture: letters, a zone and a pressed key at the top, then an
// inverted one with its own range, and at the bottom one narrower than a single key beside a plain
// octave.
void keyboards(tk::Canvas& c) {
    c.fill_quad({{0, 0, 320, 200}, {}, {}, theme::palette::menu_fill});
    std::array<bool, 128> active{};
    // E and G are white keys and 70 is a black one, so both kinds appear in their active look.
    active[64] = active[67] = active[70] = true;
    PianoKeyboard a = playable(300);
    a.active_notes(active);
    const char* row = "awsedftgyhujk";
    // Thirteen letters cover the octave from 60 to 72 with both of its C keys.
    for (int i = 0; i < 13; ++i)
        a.key_letter(uint8_t(60 + i), row[i]);
    a.zone({tk::Color::hex(0x4FC3F7), 49, 55, "Bass"});
    // The pressed state is written directly before drawing, as no events run here.
    draw_with_state<KeyboardState>(c, std::move(a), {10, 10},
                                   [](KeyboardState& s) {
                                       s.pressed = true;
                                       s.pressed_note = 50;
                                   },
                                   {95, 20});
    PianoKeyboard b = playable(300, 48);
    b.inverted(true).range(55, 80).active_notes(active);
    draw_with_state<KeyboardState>(c, std::move(b), {10, 84}, nullptr);
    draw_with_state<KeyboardState>(c, playable(12, 48), {10, 142}, nullptr);
    draw_with_state<KeyboardState>(c, playable(140, 48), {30, 142}, nullptr, {48, 160});
}

TEST(KeyboardDraw, GoldenAtScalesOneAndOneSeventyFive) {
    // The fractional scale has a stored image of its own, because edges then fall between device
    // pixels and are smoothed differently.
    for (const float scale : {1.0f, 1.75f}) {
        tk::ImageCanvas img(320, 200, scale);
        keyboards(img.canvas());
        test_support::expect_golden(img, ORVEL_GOLDEN_DIR, scale == 1.0f ? "keyboard" : "keyboard_scale175");
    }
}

} // namespace
