#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quillkit/src/params/enums.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/theme/switch_colors.h"
#include "quillview/src/widgets/segmented.h"
#include "tests/quillview/widget_harness.h"
#include "tests/support/golden.h"
#include "toolkit/cairo_canvas.h"

using namespace widget_test;
using ui::SegmentedLayout;
using ui::SegmentedState;
using ui::SegmentedSwitch;
using ui::SegmentLabel;
namespace seg = ui::segmented;
using Op = tk::RecordingCanvas::Op;

namespace {

struct Params {
    fw::EnumParam model{"Model", 0, orvel::kSoundModelNames, orvel::kSoundModelIds};
    fw::EnumParam mode{"Filter Mode", 0, orvel::kFilterModeNames, orvel::kFilterModeIds};
    fw::EnumParam speed{"Rotary Speed", 1, orvel::kRotarySpeedNames, orvel::kRotarySpeedIds};
    fw::EnumParam shape{"LFO Shape", 0, orvel::kLfoShapeNames, orvel::kLfoShapeIds};
    fw::IntParam voices{"Chorus Voices", 2, fw::IntRange{1, 4}};
    fw::BoolParam brake{"Rotary Brake", false};
};

std::vector<SegmentLabel> texts(std::initializer_list<const char*> labels) {
    std::vector<SegmentLabel> out;
    for (const char* l : labels)
        out.push_back(SegmentLabel::of_text(l));
    return out;
}

std::vector<SegmentLabel> lfo_curves() {
    std::vector<SegmentLabel> out;
    for (uint8_t i = 0; i < 6; ++i)
        out.push_back(SegmentLabel::of_curve(ui::lfo_shape_icon(i)));
    return out;
}

TEST(SegmentedArithmetic, IndicesAndChosenValues) {
    Params p;
    // C per kind: an enumeration of N gives N - 1 (at least 1), an integer its span, a boolean 1.
    EXPECT_EQ(seg::largest_index(p.model), 1u);
    EXPECT_EQ(seg::largest_index(p.mode), 3u);
    EXPECT_EQ(seg::largest_index(p.voices), 3u);
    EXPECT_EQ(seg::largest_index(p.brake), 1u);

    // An enumeration of 2 maps segment 1 to 1.0; an integer 1..4 segment 2 to 2/3 (plain 3);
    // a segment past C chooses C; the current value chooses nothing.
    EXPECT_EQ(seg::chosen_value(p.model, 1), 1.0f);
    EXPECT_EQ(seg::chosen_value(p.model, 0), std::nullopt);
    EXPECT_FLOAT_EQ(*seg::chosen_value(p.voices, 2), 2.0f / 3.0f);
    EXPECT_EQ(p.voices.range().unnormalize(*seg::chosen_value(p.voices, 2)), 3);
    EXPECT_EQ(seg::chosen_value(p.voices, 1), std::nullopt);
    EXPECT_EQ(seg::chosen_value(p.mode, 9), 1.0f);
    EXPECT_EQ(seg::chosen_value(p.brake, 1), 1.0f);
    EXPECT_EQ(seg::chosen_value(p.brake, 0), std::nullopt);

    // A set boolean shows segment 1 and chooses false for segment 0.
    p.brake.set_normalized(1.0f);
    EXPECT_EQ(seg::current_index(p.brake), 1u);
    EXPECT_EQ(seg::chosen_value(p.brake, 0), 0.0f);
    p.mode.set_normalized(2.0f / 3.0f);
    EXPECT_EQ(seg::current_index(p.mode), 2u);
    EXPECT_EQ(seg::current_index(p.voices), 1u);
}

TEST(SegmentedArithmetic, GeometryAndHeights) {
    // A 150-wide three-segment row: (150 - 4 - 4) / 3 wide, 2 px apart, 2 px inside the track.
    const seg::Geometry row = seg::geometry({10, 20, 150, 28}, SegmentedLayout::row(), 3, std::nullopt);
    const float w = (150.0f - 8.0f) / 3.0f;
    EXPECT_FLOAT_EQ(row.segment(1).x, 10.0f + 2.0f + w + 2.0f);
    EXPECT_FLOAT_EQ(row.segment(2).width, w);
    EXPECT_EQ(row.at({12, 30}), 0u);
    EXPECT_EQ(row.at({11.9f, 30}), std::nullopt);         // the track's margin
    EXPECT_EQ(row.at({12 + w + 1.0f, 30}), std::nullopt); // between segments
    EXPECT_EQ(row.at({100, 21.9f}), std::nullopt);
    EXPECT_EQ(row.at({120, 45.9f}), 2u);
    EXPECT_EQ(row.at({100, 46}), std::nullopt);

    // The LFO shape switch, 24 high, has 20-pixel segments.
    const seg::Geometry lfo = seg::geometry({0, 0, 200, 24}, SegmentedLayout::row(), 6, 24.0f);
    EXPECT_FLOAT_EQ(lfo.segment(0).height, 20.0f);
    EXPECT_EQ(seg::height(SegmentedLayout::row(), 6, 24.0f), 24.0f);
    EXPECT_EQ(seg::height(SegmentedLayout::row(), 6, std::nullopt), 28.0f);

    // Grids: 40-high cells 6 apart, or the override's cells 4 apart; five cells in rows of two.
    EXPECT_EQ(seg::height(SegmentedLayout::grid_of(2), 5, std::nullopt), 3 * 40.0f + 2 * 6.0f);
    EXPECT_EQ(seg::height(SegmentedLayout::grid_of(2), 5, 30.0f), 3 * 30.0f + 2 * 4.0f);
    const seg::Geometry grid = seg::geometry({0, 0, 206, 132}, SegmentedLayout::grid_of(2), 5, std::nullopt);
    EXPECT_EQ(grid.segment(3).x, 106.0f);
    EXPECT_EQ(grid.segment(3).y, 46.0f);
    EXPECT_EQ(grid.at({106, 46}), 3u);
    EXPECT_EQ(grid.at({103, 46}), std::nullopt);

    // A grid of no columns lays its cells out in one column instead of dividing by zero.
    const seg::Geometry none = seg::geometry({0, 0, 100, 200}, SegmentedLayout::grid_of(0), 3, std::nullopt);
    EXPECT_EQ(none.segment(2).width, 100.0f);
    EXPECT_EQ(none.segment(2).y, 92.0f);
    EXPECT_EQ(seg::height(SegmentedLayout::grid_of(0), 3, std::nullopt), 3 * 40.0f + 2 * 6.0f);
}

TEST(SegmentedArithmetic, ShapeIcons) {
    const auto tri = ui::chorus_shape_icon(1), sine = ui::chorus_shape_icon(7);
    EXPECT_FLOAT_EQ(tri(0.125f), 0.5f);
    EXPECT_FLOAT_EQ(tri(0.5f), 0.0f);
    EXPECT_FLOAT_EQ(tri(0.875f), -0.5f);
    EXPECT_NEAR(sine(0.25f), 1.0f, 1e-6f);
    const float expected[][4] = {
        {0.0f, 1.0f, 0.0f, -1.0f},  // sine at t = 0, 0.25, 0.5, 0.75
        {0.0f, 1.0f, 0.0f, -1.0f},  // triangle
        {-1.0f, -0.5f, 0.0f, 0.5f}, // saw
        {1.0f, 0.5f, 0.0f, -0.5f},  // reverse saw
        {1.0f, 1.0f, -1.0f, -1.0f}, // square
        {0.6f, -0.4f, 0.9f, -0.8f}, // sample and hold
    };
    for (uint8_t s = 0; s < 7; ++s) {
        const auto f = ui::lfo_shape_icon(s);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(f(0.25f * float(i)), expected[s % 6][i], 1e-5f) << int(s) << " at " << i;
    }
    EXPECT_FLOAT_EQ(ui::lfo_shape_icon(5)(0.9999f), -0.8f);
}

TEST(SegmentedEvents, ClicksPerKind) {
    Params p;
    struct Case {
        const char* name;
        fw::ParamRef param;
        std::vector<SegmentLabel> labels;
        float width;
        float x;       // where the click lands, in a row at y 14
        float value;   // the Set
        int32_t plain; // the parameter's plain value afterwards (1 for true)
    } cases[] = {
        {"enumeration", p.mode, texts({"LP", "HP", "BP", "Notch"}), 180, 120, 2.0f / 3.0f, 2},
        {"boolean", p.brake, texts({"Run", "Brake"}), 110, 80, 1.0f, 1},
        {"integer", p.voices, texts({"1", "2", "3", "4"}), 96, 60, 2.0f / 3.0f, 3},
    };
    for (const Case& c : cases) {
        Harness h([&] { return SegmentedSwitch(c.param, c.labels, c.width); });
        h.rt.click({c.x, 14});
        const auto e = h.app.edits();
        ASSERT_EQ(kinds(e), "BSE") << c.name;
        EXPECT_FLOAT_EQ(e[1].value, c.value) << c.name;
        EXPECT_EQ(e[1].param, c.param) << c.name;
        EXPECT_EQ(e[1].param.kind, c.param.kind) << c.name;
        const int32_t plain =
            c.param.as_bool() ? int32_t(c.param.as_bool()->value()) : c.param.as_int()->value();
        EXPECT_EQ(plain, c.plain) << c.name;
        // The selected segment again: nothing.
        h.app.clear();
        h.rt.click({c.x, 14});
        EXPECT_TRUE(h.app.edits().empty()) << c.name;
    }
}

std::vector<ui::ParamEditMessage> edits_of(const widget::Messages& out) {
    std::vector<ui::ParamEditMessage> v;
    for (const tk::Message& m : out)
        if (const auto* e = m.get<ui::ParamEditMessage>()) v.push_back(*e);
    return v;
}

// One event straight into a switch's update, for what the runtime does not show (capture).
struct Direct {
    SegmentedSwitch w;
    tk::Tree tree;
    tk::Node node;
    explicit Direct(SegmentedSwitch s) : w(std::move(s)), tree(tk::Tree::make(w)) {
        node = w.layout(tree, {{0, 0}, {400, 200}});
    }
    bool press(tk::Point p, widget::Messages& out) {
        tk::EventContext ctx(out);
        w.update(tree, tk::Event::pressed(tk::MouseButton::Left, p), node, p, ctx, {0, 0, 400, 200});
        return ctx.is_captured();
    }
    bool move(tk::Point p) {
        widget::Messages out;
        tk::EventContext ctx(out);
        w.update(tree, tk::Event::moved(p), node, p, ctx, {0, 0, 400, 200});
        return ctx.redraw_requested();
    }
};

TEST(SegmentedEvents, CaptureMaskHoverAndDisabled) {
    Params p;
    widget::Messages out;
    // The selected segment captures the press and sends nothing; a press in the margin is not taken.
    Direct d(SegmentedSwitch(p.speed, texts({"Stop", "Slow", "Fast"}), 150));
    EXPECT_TRUE(d.press({75, 14}, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(d.press({75, 1}, out));
    EXPECT_TRUE(out.empty());

    // Hover follows the pointer with a redraw only on change; a masked segment never hovers and
    // its press does nothing.
    Direct m(SegmentedSwitch(p.speed, texts({"Stop", "Slow", "Fast"}), 150).disabled_mask(0b100));
    EXPECT_TRUE(m.move({20, 14}));
    EXPECT_FALSE(m.move({22, 14}));
    EXPECT_EQ(m.tree.state_as<SegmentedState>().hovered, 0u);
    EXPECT_TRUE(m.move({130, 14}));
    EXPECT_EQ(m.tree.state_as<SegmentedState>().hovered, std::nullopt);
    EXPECT_FALSE(m.press({130, 14}, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(m.w.mouse_interaction(m.tree, m.node, {130, 14}, {}), tk::Cursor::Idle);
    EXPECT_EQ(m.w.mouse_interaction(m.tree, m.node, {20, 14}, {}), tk::Cursor::Pointer);
    EXPECT_TRUE(m.press({20, 14}, out));
    EXPECT_EQ(kinds(edits_of(out)), "BSE");

    // Disabled: presses are ignored, the cursor is the default, and any event clears the hover.
    out.clear();
    Direct off(SegmentedSwitch(p.speed, texts({"Stop", "Slow", "Fast"}), 150));
    off.move({20, 14});
    off.w.disabled(true);
    EXPECT_TRUE(off.move({20, 14}));
    EXPECT_EQ(off.tree.state_as<SegmentedState>().hovered, std::nullopt);
    EXPECT_FALSE(off.press({20, 14}, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(off.w.mouse_interaction(off.tree, off.node, {20, 14}, {}), tk::Cursor::Idle);

    // A finger chooses like the button.
    out.clear();
    Direct f(SegmentedSwitch(p.brake, texts({"Run", "Brake"}), 110));
    tk::EventContext fctx(out);
    f.w.update(f.tree, tk::Event::touch(tk::Event::Type::FingerPressed, 1, {80, 14}), f.node, {80, 14}, fctx,
               {});
    EXPECT_TRUE(fctx.is_captured());
    EXPECT_EQ(kinds(edits_of(out)), "BSE");
    out.clear();

    // A grid: the cell under the pointer; between cells nothing.
    Direct g(
        SegmentedSwitch(p.mode, texts({"LP", "HP", "BP", "Notch"}), 206).layout(SegmentedLayout::grid_of(2)));
    EXPECT_EQ(g.node.size(), (tk::Size{206, 86}));
    EXPECT_FALSE(g.press({103, 60}, out));
    EXPECT_TRUE(g.press({150, 60}, out));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_FLOAT_EQ(out[1].get<ui::ParamEditMessage>()->value, 1.0f);
}

tk::RecordingCanvas drawn(SegmentedSwitch s, std::optional<size_t> hovered = std::nullopt) {
    tk::RecordingCanvas c;
    draw_with_state<SegmentedState>(c, std::move(s), {0, 0},
                                    [&](SegmentedState& st) { st.hovered = hovered; });
    return c;
}

TEST(SegmentedDraw, SelectionOverrideMaskAndDisabled) {
    Params p;
    const tk::Color rim = theme::rim;
    auto bordered = [](const tk::RecordingCanvas& c, tk::Color color) {
        std::vector<tk::Rect> out;
        for (const Op* op : c.of(Op::Kind::Quad))
            if (op->quad.border.width == 1.0f && op->quad.border.color == color &&
                std::holds_alternative<std::monostate>(op->quad.background))
                out.push_back(op->quad.bounds);
        return out;
    };
    // An override that differs: its segment is drawn selected, the parameter's own gets the rim.
    {
        const auto c =
            drawn(SegmentedSwitch(p.speed, texts({"Stop", "Slow", "Fast"}), 150).selected_override(2u));
        const auto t = c.of(Op::Kind::Text);
        ASSERT_EQ(t.size(), 3u);
        EXPECT_EQ(t[2]->text.font.weight, tk::Weight::Medium);
        EXPECT_EQ(t[2]->text.color, theme::palette::text_primary);
        EXPECT_EQ(t[1]->text.color, theme::palette::text_secondary);
        const auto rims = bordered(c, rim);
        ASSERT_EQ(rims.size(), 1u);
        EXPECT_FLOAT_EQ(rims[0].x, 2.0f + (150.0f - 8.0f) / 3.0f + 2.0f);
    }
    // Masked labels in the caption tone; a hovered one lit; disabled labels at exactly 0.35.
    {
        const auto c =
            drawn(SegmentedSwitch(p.speed, texts({"Stop", "Slow", "Fast"}), 150).disabled_mask(0b1), 2u);
        const auto t = c.of(Op::Kind::Text);
        EXPECT_EQ(t[0]->text.color, theme::palette::text_caption);
        EXPECT_EQ(t[2]->text.color, theme::palette::text_primary);
        const auto d =
            drawn(SegmentedSwitch(p.speed, texts({"Stop", "Slow", "Fast"}), 150).disabled(true), 2u);
        for (const Op* op : d.of(Op::Kind::Text))
            EXPECT_EQ(op->text.color.a, 0.35f);
        EXPECT_EQ(d.of(Op::Kind::Text)[2]->text.color.with_alpha(1), theme::palette::text_secondary);
    }
    // Dot style: the selected segment is the rounded gradient (with its inner shadow) under a rim
    // border, and its dot is the accent.
    {
        const auto c = drawn(SegmentedSwitch(p.speed, texts({"Stop", "Slow", "Fast"}), 180).dot_style(true));
        EXPECT_EQ(bordered(c, rim).size(), 1u);
        bool inner_shadow = false;
        for (const Op* op : c.of(Op::Kind::Quad))
            if (const auto* g = std::get_if<tk::Gradient>(&op->quad.background))
                inner_shadow = inner_shadow || g->stops[0].color == theme::palette::inner_shadow;
        EXPECT_TRUE(inner_shadow);
        size_t accent_dots = 0;
        for (const Op* op : c.of(Op::Kind::Quad))
            if (const auto* col = std::get_if<tk::Color>(&op->quad.background))
                accent_dots += *col == theme::palette::accent && op->quad.bounds.width == 4.0f;
        EXPECT_EQ(accent_dots, 1u);
    }
    // Curve icons: 48 separate pieces in one stroke, the selected one in the accent.
    {
        const auto c = drawn(SegmentedSwitch(p.shape, lfo_curves()).height_override(24).width(200));
        const auto s = c.of(Op::Kind::Stroke);
        ASSERT_EQ(s.size(), 6u);
        EXPECT_EQ(s[0]->path.commands().size(), 96u);
        EXPECT_EQ(std::get<tk::Color>(s[0]->stroke.paint), theme::palette::accent);
        EXPECT_EQ(std::get<tk::Color>(s[1]->stroke.paint), theme::palette::text_secondary);
    }
    // Squeezed below its margins: the track and no segment.
    {
        const auto c = drawn(SegmentedSwitch(p.speed, texts({"Stop", "Slow", "Fast"}), 6));
        EXPECT_TRUE(c.of(Op::Kind::Text).empty());
    }
}

void switches(tk::Canvas& c) {
    static Params p;
    p.voices.set_plain(2);
    p.mode.set_normalized(1.0f / 3.0f);
    p.shape.set_normalized(0.4f);
    c.fill_quad({{0, 0, 380, 300}, {}, {}, theme::palette::menu_fill});
    const tk::Color lfo_blue = tk::Color::hex(0x4FC3F7);
    auto at = [&](SegmentedSwitch s, tk::Point pos, std::optional<size_t> hover = std::nullopt) {
        draw_with_state<SegmentedState>(c, std::move(s), pos,
                                        [&](SegmentedState& st) { st.hovered = hover; });
    };
    at(SegmentedSwitch(p.model, texts({"FOF", "VOSIM"}), 160), {10, 10}, 1u);
    at(SegmentedSwitch(p.mode, texts({"LP", "HP", "BP", "Notch"}), 180), {180, 10});
    std::vector<SegmentLabel> chorus{SegmentLabel::of_curve(ui::chorus_shape_icon(0)),
                                     SegmentLabel::of_curve(ui::chorus_shape_icon(1))};
    at(SegmentedSwitch(p.model, chorus, 84), {10, 48});
    at(SegmentedSwitch(p.voices, texts({"1", "2", "3", "4"}), 96), {104, 48});
    at(SegmentedSwitch(p.brake, texts({"Run", "Brake"}), 110), {210, 48});
    at(SegmentedSwitch(p.shape, lfo_curves()).height_override(24).accent(lfo_blue).width(250), {10, 86}, 4u);
    at(SegmentedSwitch(p.speed, texts({"Stop", "Slow", "Fast"}), 150)
           .selected_override(2u)
           .disabled_mask(0b1),
       {10, 120});
    at(SegmentedSwitch(p.speed, texts({"Stop", "Slow", "Fast"}), 150).disabled(true), {170, 120});
    at(SegmentedSwitch(p.speed, texts({"Stop", "Slow", "Fast"}), 200).dot_style(true), {10, 158}, 2u);
    at(SegmentedSwitch(p.mode, texts({"LP", "HP", "BP", "Notch"}), 360)
           .layout(SegmentedLayout::grid_of(4))
           .sublabels({"12 dB", "12 dB", "6 dB", "—"})
           .disabled_mask(0b1000),
       {10, 196}, 2u);
    at(SegmentedSwitch(p.shape, lfo_curves(), 360).layout(SegmentedLayout::grid_of(6)).height_override(28),
       {10, 248});
}

TEST(SegmentedDraw, GoldenAtScalesOneAndOneSeventyFive) {
    for (const float scale : {1.0f, 1.75f}) {
        tk::ImageCanvas img(380, 290, scale);
        switches(img.canvas());
        test_support::expect_golden(img, ORVEL_GOLDEN_DIR,
                                    scale == 1.0f ? "segmented" : "segmented_scale175");
    }
}

} // namespace
