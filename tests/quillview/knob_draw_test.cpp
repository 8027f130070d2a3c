/*
 * Checks how the knob looks in each of its states. Most tests bind a knob to a parameter,
 * optionally alter its KnobState through a callback, draw it onto a recording canvas and then look
 * up arcs, discs, the pointer and texts by radius, shape or colour. The radius tells the layers
 * apart: 15 for the value arc, 12 for the modulation ring and 17.5 for the outlines. One test
 * keeps a single state over several draws to watch the dial cache, and the last compares a sheet
 * of knobs with stored images.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "quillview/src/draw/color.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/widgets/knob.h"
#include "tests/quillview/widget_harness.h"
#include "tests/support/golden.h"
#include "toolkit/cairo_canvas.h"

using namespace widget_test;
using ui::Knob;
using ui::KnobState;
namespace knob = ui::knob;
namespace pal = theme::palette;
using Op = tk::RecordingCanvas::Op;

namespace {

const tk::Color accent = pal::accent;
const tk::Color blue = tk::Color::hex(0x4FC3F7);

// Lookups over one recorded drawing. The operations they return belong to the canvas, so they must
// be fetched again after a Drawn is assigned anew.
struct Drawn {
    tk::RecordingCanvas canvas;
    // Strokes of arcs of a radius around the dial's centre, with their colour.
    std::vector<const Op*> arcs(float radius) const {
        // Radii are compared with a small tolerance as they come from float arithmetic. An
        // operation is listed once per matching arc in its path.
        std::vector<const Op*> out;
        for (const Op* op : canvas.of(Op::Kind::Stroke))
            for (const auto& c : op->path.commands())
                if (c.verb == tk::Path::Verb::Arc && std::fabs(c.radius - radius) < 1e-4f) out.push_back(op);
        return out;
    }
    // Filled quads of a colour (discs drawn as round quads).
    std::vector<const Op*> quads(tk::Color c) const {
        std::vector<const Op*> out;
        for (const Op* op : canvas.of(Op::Kind::Quad))
            if (const auto* bg = std::get_if<tk::Color>(&op->quad.background); bg && *bg == c)
                out.push_back(op);
        return out;
    }
    // The pointer: the one straight line from the centre.
    const Op* pointer() const {
        // Recognised by its shape alone: a path of exactly two commands, the second being a line.
        // The result is null if there is no such stroke.
        for (const Op* op : canvas.of(Op::Kind::Stroke))
            if (op->path.commands().size() == 2 && op->path.commands()[1].verb == tk::Path::Verb::Line)
                return op;
        return nullptr;
    }
    std::vector<const Op*> texts() const { return canvas.of(Op::Kind::Text); }
};

tk::Color color_of(const Op* op) {
    // A stroke painted with something other than a plain colour counts as transparent, so a colour
    // comparison simply fails instead of throwing.
    const auto* c = std::get_if<tk::Color>(&op->stroke.paint);
    return c ? *c : tk::Color::transparent();
}

// A 36 px knob at the origin bound to a parameter at v; its dial centre is (24, 18).
Drawn draw_knob(Knob k, const std::function<void(KnobState&)>& prepare = nullptr) {
    Drawn d;
    draw_with_state<KnobState>(d.canvas, std::move(k), {0, 0}, prepare);
    return d;
}

// Owns the parameters the knobs are bound to, so it has to outlive them. Every knob it hands out
// shares the one level parameter, and asking for a new knob also changes the value that an earlier
// one shows.
struct Fixture {
    fw::FloatParam level{"Level", 0.0f, fw::FloatRange::linear(0.0f, 1.0f)};
    fw::FloatParam amount{"Amount", 0.0f, fw::FloatRange::linear(-1.0f, 1.0f)};
    Knob knob(float v) {
        level.set_normalized(v);
        return Knob(level).caption("Level");
    }
};

// A text line, be it a caption or the value, adds 12 px to the width and 18 px to the height: 36
// becomes 48 by 54, and 22 becomes 34 by 40. A bare knob is exactly its diameter.
TEST(KnobDraw, SizeWithAndWithoutTextLine) {
    fw::FloatParam p{"P", 0.0f, fw::FloatRange::linear(0, 1)};
    EXPECT_EQ(Knob(p).diameter(24).size(), (tk::Size{24, 24}));
    EXPECT_EQ(Knob(p).diameter(36).caption("Rate").size(), (tk::Size{48, 54}));
    EXPECT_EQ(Knob(p).diameter(22).show_value(true).size(), (tk::Size{34, 40}));
}

TEST(KnobDraw, ValueArcFromTheStartOrTheMiddle) {
    // The arc ends a0 and a1 are positions from 0 to 1 that knob::angle turns into angles. A
    // bipolar knob draws from the middle towards the value, lower end first: 0.25 gives 0.25 to
    // 0.5 and 0.9 gives 0.5 to 0.9. An arc without length is left out.
    struct Case {
        bool bipolar;
        float v;
        bool arc;
        float a0, a1;
    } cases[] = {{false, 0.0f, false, 0, 0},
                 {false, 1.0f, true, 0.0f, 1.0f},
                 {true, 0.5f, false, 0, 0},
                 {true, 0.25f, true, 0.25f, 0.5f},
                 {true, 0.9f, true, 0.5f, 0.9f}};
    for (const auto& c : cases) {
        Fixture f;
        const Drawn d = draw_knob(f.knob(c.v).bipolar(c.bipolar));
        std::vector<const Op*> value_arcs;
        // Selected by colour as well as radius, so other strokes at radius 15 do not count as the
        // value.
        for (const Op* op : d.arcs(15.0f))
            if (color_of(op) == accent) value_arcs.push_back(op);
        ASSERT_EQ(value_arcs.size(), c.arc ? 1u : 0u) << c.bipolar << " " << c.v;
        if (!c.arc) continue;
        const auto& cmd = value_arcs[0]->path.commands()[0];
        EXPECT_FLOAT_EQ(cmd.a0, knob::angle(c.a0));
        EXPECT_FLOAT_EQ(cmd.a1, knob::angle(c.a1));
        EXPECT_EQ(value_arcs[0]->stroke.width, 3.0f);
    }
}

TEST(KnobDraw, DialIsCachedAcrossValuesAndRedrawnWhenHoverChanges) {
    Fixture f;
    tk::RecordingCanvas c;
    Knob k = f.knob(0.2f);
    // State and layout are made once while the loop below draws a new Knob each time, so the cache
    // has to live in the state and survive the change of widget.
    tk::Tree tree = tk::Tree::make(k);
    const tk::Node node = k.layout(tree, {});
    auto& s = tree.state_as<KnobState>();
    for (const float v : {0.2f, 0.7f, 0.7f}) {
        // Clearing keeps only the latest frame, which the pointer check after the loop depends on.
        c.clear();
        f.knob(v).draw(tree, c, {}, node, {-1e9f, -1e9f}, {0, 0, 100, 100});
    }
    EXPECT_EQ(s.dial.rebuilds(), 1u) << "the value is a live layer over the cached dial";
    const Drawn last{c};
    // The first 0.7 is the pointer's length as a share of 9.5 px, giving 6.65 px, and only the
    // second is the value. Measured from the centre at x 24, the sine gives the horizontal part,
    // so angle zero points straight up.
    EXPECT_EQ(last.pointer()->path.commands()[1].p.x, 24.0f + 0.7f * 9.5f * std::sin(knob::angle(0.7f)));

    s.hovered = true;
    c.clear();
    f.knob(0.7f).draw(tree, c, {}, node, {-1e9f, -1e9f}, {0, 0, 100, 100});
    // Hover changes the cap, which is part of the cached dial, so unlike a new value it must force
    // one more rebuild.
    EXPECT_EQ(s.dial.rebuilds(), 2u);
    // The cap lightens by 8 % toward white.
    bool lit_cap = false;
    for (const Op* op : c.of(Op::Kind::Fill))
        if (const auto* g = std::get_if<tk::Gradient>(&op->fill.paint))
            lit_cap = lit_cap || g->stops[0].color == draw::mix_color(pal::raised_top, pal::white, 0.08f);
    EXPECT_TRUE(lit_cap);
}

TEST(KnobDraw, DraggingAndDisabledLooks) {
    Fixture f;
    // A filled value_drag is all that marks a drag; no pointer events are needed.
    const auto dragging = [&](KnobState& s) { s.value_drag = KnobState::Drag{{24, 18}, 0.5f, f.level}; };
    const Drawn drag = draw_knob(f.knob(0.5f), dragging);
    EXPECT_TRUE(drag.quads(pal::drop_shadow).empty()) << "a pressed cap has no shadow";
    EXPECT_EQ(color_of(drag.pointer()), accent);
    // Still a single text: the value takes the caption's place rather than being added to it.
    ASSERT_EQ(drag.texts().size(), 1u);
    EXPECT_EQ(drag.texts()[0]->text.content, f.level.text())
        << "the caption turns into the value while dragging";
    EXPECT_EQ(drag.texts()[0]->text.color, accent);

    const Drawn rest = draw_knob(f.knob(0.5f));
    EXPECT_EQ(rest.quads(pal::drop_shadow).size(), 1u);
    EXPECT_EQ(color_of(rest.pointer()), pal::text_primary);
    EXPECT_EQ(rest.texts()[0]->text.content, "Level");
    EXPECT_EQ(rest.texts()[0]->text.color, pal::text_secondary);

    // Sets drag, ring and highlight together with disabled, to show that disabled overrides all of
    // them at once.
    const Drawn off =
        draw_knob(f.knob(0.5f).disabled(true).ring({blue}, 0.1f, 0.3f).highlighted(true), dragging);
    // Takes the last arc at this radius, since the value arc is drawn on top of what lies below
    // it.
    EXPECT_EQ(color_of(off.arcs(15.0f).back()), tk::Color::hex(0x3A3F46));
    EXPECT_EQ(color_of(off.pointer()), pal::text_caption);
    EXPECT_TRUE(off.arcs(12.0f).empty()) << "no overlay while disabled";
    EXPECT_EQ(off.canvas.of(Op::Kind::Stroke).size(), 4u) << "track, rim, value arc and pointer only";
    EXPECT_EQ(off.texts()[0]->text.content, "Level");
    EXPECT_EQ(off.texts()[0]->text.color, pal::text_caption);
}

// Goes through the overlays around the dial one by one, drawing a fresh knob for each.
TEST(KnobDraw, ModulationRingDotsAndOutlines) {
    Fixture f;
    // Two source colours draw the ring in the neutral grey, 2 px wide.
    Drawn d = draw_knob(f.knob(0.5f).ring({blue, accent}, 0.6f, 0.2f));
    ASSERT_EQ(d.arcs(12.0f).size(), 1u);
    EXPECT_EQ(color_of(d.arcs(12.0f)[0]), pal::text_secondary);
    EXPECT_EQ(d.arcs(12.0f)[0]->stroke.width, 2.0f);
    // The ring was given as 0.6 to 0.2, yet its arc starts at 0.2: the ends are put in order
    // before drawing.
    EXPECT_FLOAT_EQ(d.arcs(12.0f)[0]->path.commands()[0].a0, knob::angle(0.2f));

    // On the ring with a ring parameter it widens; the range is drawn clamped to the dial.
    d = draw_knob(f.knob(0.5f).ring({blue}, -0.5f, 1.5f).ring_param(f.amount),
                  [](KnobState& s) { s.ring_hovered = true; });
    // Position -0.5 is drawn from 0 and 1.5 up to 1, so the arc cannot run past the dial's ends.
    ASSERT_EQ(d.arcs(12.0f).size(), 1u);
    EXPECT_EQ(d.arcs(12.0f)[0]->stroke.width, 3.0f);
    EXPECT_FLOAT_EQ(d.arcs(12.0f)[0]->path.commands()[0].a0, knob::angle(0.0f));
    EXPECT_FLOAT_EQ(d.arcs(12.0f)[0]->path.commands()[0].a1, knob::angle(1.0f));

    // A range of no width is a dot of radius 2; the live value a dot of radius 2.5.
    d = draw_knob(f.knob(0.5f).ring({blue}, 0.5f, 0.5f).live_value(0.75f));
    EXPECT_TRUE(d.arcs(12.0f).empty());
    ASSERT_EQ(d.quads(blue).size(), 1u);
    // Position 0.5 is straight up, so the dot's centre is 12 px above the dial's centre (24, 18),
    // at (24, 6). A radius of 2 puts its box at (22, 4) with a width of 4.
    const tk::Rect dot = d.quads(blue)[0]->quad.bounds;
    EXPECT_NEAR(dot.x, 22.0f, 1e-5f);
    EXPECT_NEAR(dot.y, 4.0f, 1e-5f);
    EXPECT_EQ(dot.width, 4.0f);
    // The pointer has the same colour but is a stroke, so the live dot is the only quad found
    // here.
    ASSERT_EQ(d.quads(pal::text_primary).size(), 1u);
    EXPECT_FLOAT_EQ(d.quads(pal::text_primary)[0]->quad.bounds.width, 5.0f);

    // Highlight wins over the drop outline; the drop outline alone is dashed.
    d = draw_knob(f.knob(0.5f).highlighted(true).drop_color(blue));
    ASSERT_EQ(d.arcs(17.5f).size(), 1u);
    EXPECT_EQ(color_of(d.arcs(17.5f)[0]), accent);
    // An empty dash list means a solid line, which is how the highlight differs from the drop
    // outline at the same radius.
    EXPECT_TRUE(d.arcs(17.5f)[0]->stroke.dash.empty());
    d = draw_knob(f.knob(0.5f).drop_color(blue));
    ASSERT_EQ(d.arcs(17.5f).size(), 1u);
    EXPECT_EQ(d.arcs(17.5f)[0]->stroke.dash, (std::vector<float>{3.0f, 2.5f}));
}

// Every state side by side: rest, hovered, dragging, disabled, bipolar, a ring with its live dot,
// two sources, an emphasised ring, highlighted, a drop target, value readouts and small sizes.
void knob_states(tk::Canvas& c) {
    // Being static, both parameters can be used inside the lambdas below without a capture. They
    // also persist from one scale's run to the next, so each cell sets its own value.
    static fw::FloatParam p{"Cutoff", 0.0f, fw::FloatRange::linear(0.0f, 1.0f)};
    p.with_unit(" %").with_value_to_string([](float v) { return std::to_string(int(std::lround(v * 100))); });
    static fw::FloatParam amount{"Amount", 0.0f, fw::FloatRange::linear(-1.0f, 1.0f)};
    c.fill_quad({{0, 0, 420, 150}, {}, {}, pal::menu_fill});
    // One knob on the sheet: its value, how the widget is set up, and a change to its state, or
    // null to draw it at rest.
    struct Cell {
        float v;
        std::function<Knob(Knob)> configure;
        std::function<void(KnobState&)> state;
    };
    const auto hover = [](KnobState& s) { s.hovered = true; };
    const Cell cells[] = {
        {0.35f, [](Knob k) { return k.caption("Rest"); }, nullptr},
        {0.35f, [](Knob k) { return k.caption("Hover"); }, hover},
        {0.6f, [](Knob k) { return k.caption("Drag"); },
         [](KnobState& s) {
             s.value_drag = KnobState::Drag{{}, 0.6f, p};
         }},
        {0.6f, [](Knob k) { return k.caption("Off").disabled(true); }, nullptr},
        {0.25f, [](Knob k) { return k.caption("Bipolar").bipolar(true); }, nullptr},
        {0.5f, [](Knob k) { return k.caption("Ring").ring({blue}, 0.3f, 0.8f).live_value(0.65f); }, nullptr},
        {0.5f,
         [](Knob k) {
             return k.caption("Two").ring({blue, pal::accent}, 0.1f, 0.5f);
         },
         nullptr},
        {0.5f, [](Knob k) { return k.caption("Amount").ring({blue}, 0.5f, 0.9f).ring_param(amount); },
         [](KnobState& s) { s.ring_hovered = true; }},
        {0.7f, [](Knob k) { return k.caption("Lit").highlighted(true); }, nullptr},
        {0.7f, [](Knob k) { return k.caption("Drop").drop_color(blue); }, nullptr},
        {0.45f, [](Knob k) { return k.show_value(true); }, nullptr},
        {0.45f, [](Knob k) { return k.diameter(24).color(blue); }, nullptr},
        {0.45f, [](Knob k) { return k.diameter(22).bipolar(true); }, nullptr},
        {0.5f, [](Knob k) { return k.ring({blue}, 0.5f, 0.5f); }, nullptr},
    };
    for (size_t i = 0; i < std::size(cells); ++i) {
        // All cells share this parameter, so each knob is drawn right after its value is set;
        // drawing them later would show the last value everywhere.
        p.set_normalized(cells[i].v);
        // Seven cells to a row, 58 px apart, with rows 72 px apart. Cell 9 lands in column 2 of
        // the second row, at (126, 84). Two rows of seven fit the 420 by 150 sheet, so a fifteenth
        // cell needs a taller one here and in the test below.
        const tk::Point at{10.0f + float(i % 7) * 58.0f, 12.0f + float(i / 7) * 72.0f};
        draw_with_state<KnobState>(c, cells[i].configure(Knob(p)), at, cells[i].state);
    }
}

TEST(KnobDraw, GoldenStatesAtScalesOneAndOneSeventyFive) {
    // The sheet is laid out in logical units, so both scales show the same picture and differ only
    // in pixel density; each has its own stored image.
    for (const float scale : {1.0f, 1.75f}) {
        tk::ImageCanvas img(420, 150, scale);
        knob_states(img.canvas());
        test_support::expect_golden(img, ORVEL_GOLDEN_DIR,
                                    scale == 1.0f ? "knob_states" : "knob_states_scale175");
    }
}

} // namespace
