/*
 * Records or renders small views made of the ui builders and checks where their parts land. The
 * layout tests pass a view function through record(), then look up the drawn quads by colour and
 * the texts by content, and compare their bounds with sums written out as outer margin, padding
 * and gap. At a UI scale of 1.5 the same sums show which lengths grow and which stay fixed. The
 * last test draws many builders together and compares the result with golden images.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "quillview/src/builders/buttons.h"
#include "quillview/src/builders/cards.h"
#include "quillview/src/builders/knob_cell.h"
#include "quillview/src/builders/layout.h"
#include "quillview/src/builders/rows.h"
#include "quillview/src/builders/shapes.h"
#include "quillview/src/builders/texts.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/theme/scale.h"
#include "tests/quillview/widget_harness.h"
#include "tests/support/golden.h"
#include "toolkit/runtime.h"

namespace pal = theme::palette;
using tk::RecordingCanvas;
using Kind = RecordingCanvas::Op::Kind;
using widget_test::ViewApp;

namespace {

// Runs the view in a headless 400 x 200 window and returns what one draw recorded. The view comes
// in as a function because the app builds it under the given scale; an element built beforehand
// would have its spacings worked out too early. Content starts 10 px from the window's edges at
// every scale used here, which is the 10 in the sums below.
RecordingCanvas record(std::function<tk::Element()> view, float scale = 1.0f) {
    tk::HeadlessRuntime rt(std::make_unique<ViewApp>(std::move(view), scale), {400.0f, 200.0f});
    RecordingCanvas c;
    rt.draw(c);
    return c;
}

// Finds quads with exactly this plain colour; one filled with a gradient holds no tk::Color and is
// skipped. The pointers refer to operations recorded in c, so use them before c is assigned again
// and do not pass a temporary canvas.
std::vector<const RecordingCanvas::Op*> quads_in(const RecordingCanvas& c, tk::Color color) {
    std::vector<const RecordingCanvas::Op*> out;
    for (const auto* op : c.of(Kind::Quad)) {
        const tk::Color* bg = std::get_if<tk::Color>(&op->quad.background);
        if (bg && *bg == color) out.push_back(op);
    }
    return out;
}

// Returns the first text with exactly this content, or null if it was not drawn. The pointer
// depends on c in the same way as those of quads_in().
const RecordingCanvas::Op* text_op(const RecordingCanvas& c, const std::string& s) {
    for (const auto* op : c.of(Kind::Text))
        if (op->text.content == s) return op;
    return nullptr;
}

// A colour to give to a part under test, so that quads_in() can find it among the other quads.
constexpr tk::Color marker = tk::Color::hex(0xFF0000);

TEST(Builders, CardHeaderOnlyWithAHeaderInput) {
    // Neither title nor trailing element: the padded body alone, no strip, no separator.
    auto c = record([] { return ui::section_card(std::nullopt, std::nullopt, ui::muted_text("body")); });
    EXPECT_TRUE(quads_in(c, pal::card_header).empty());
    EXPECT_TRUE(quads_in(c, pal::slot_outline).empty());
    ASSERT_NE(text_op(c, "body"), nullptr);
    EXPECT_EQ(text_op(c, "body")->text.bounds.x, 18.0f); // 10 outside + 8 padding

    // A trailing element alone sits at the right end of the strip; the strip stays 21 high.
    c = record([] {
        tk::Container body = ui::wrap(ui::muted_text("body"));
        // The body is made 200 wide so that the strip is much wider than the dot, and a dot at the
        // left end could not pass for one at the right.
        body.width(200.0f);
        return ui::titled_section_b(std::nullopt, tk::Element(ui::styled_box_a(marker)), std::move(body));
    });
    const auto strip = quads_in(c, pal::card_header);
    ASSERT_EQ(strip.size(), 1u);
    EXPECT_EQ(strip[0]->quad.bounds.height, 21.0f);
    // Only the two upper corners are rounded; the lower edge meets the separator.
    EXPECT_EQ(strip[0]->quad.border.radius, tk::Radius(3.0f, 3.0f, 0.0f, 0.0f));
    ASSERT_EQ(quads_in(c, pal::slot_outline).size(), 1u);
    const auto dot = quads_in(c, marker);
    ASSERT_EQ(dot.size(), 1u);
    EXPECT_EQ(dot[0]->quad.bounds.right(), strip[0]->quad.bounds.right() - 10.0f);

    // A title alone starts the row at the strip's padding.
    c = record([] { return ui::section_card("Title", std::nullopt, ui::muted_text("body")); });
    ASSERT_NE(text_op(c, "Title"), nullptr);
    // 10 outside and 10 of strip padding, the same 10 that keeps the dot off the right end above.
    EXPECT_EQ(text_op(c, "Title")->text.bounds.x, 20.0f);
    EXPECT_EQ(text_op(c, "Title")->text.font, tk::Font::mono(tk::Weight::Medium));
}

TEST(Builders, HeaderBarRaisesTheSelectedTab) {
    auto c = record([] {
        tk::Container bar = ui::header_bar({"One", "Two", "Three"}, 1,
                                           [](const std::string&, size_t i) { return tk::Message(int(i)); });
        bar.width(302.0f);
        return bar;
    });
    // Tab bodies are recognised by their height of 24, since the selected one has a gradient and
    // cannot be found by colour.
    std::vector<const RecordingCanvas::Op*> tabs;
    for (const auto* op : c.of(Kind::Quad))
        if (op->quad.bounds.height == 24.0f) tabs.push_back(op);
    // Only the selected tab draws a body; it is raised and a third of the strip wide.
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<tk::Gradient>(tabs[0]->quad.background));
    // The bar loses 2 at each end and 2 in each of the two gaps between tabs, so 302 leaves 294,
    // or 98 a tab. The second tab then starts at 12 + 98 + 2 = 112, where 12 is the outer 10 plus
    // the inset of 2.
    EXPECT_FLOAT_EQ(tabs[0]->quad.bounds.width, (302.0f - 4.0f - 4.0f) / 3.0f);
    EXPECT_FLOAT_EQ(tabs[0]->quad.bounds.x, 12.0f + (302.0f - 4.0f - 4.0f) / 3.0f + 2.0f);
    EXPECT_EQ(text_op(c, "Two")->text.font.weight, tk::Weight::Medium);
    EXPECT_EQ(text_op(c, "Two")->text.color, pal::text_primary);
    EXPECT_EQ(text_op(c, "One")->text.font.weight, tk::Weight::Regular);
    EXPECT_EQ(text_op(c, "Three")->text.color, pal::text_secondary);
}

TEST(Builders, SpacingsScaleAndFixedHeightsDoNot) {
    auto c = record([] { return ui::mono_list({"Ctrl"}, "note"); });
    std::vector<const RecordingCanvas::Op*> caps;
    // In this view the key cap is the one quad with a gradient, which is how it is found.
    for (const auto* op : c.of(Kind::Quad))
        if (std::holds_alternative<tk::Gradient>(op->quad.background)) caps.push_back(op);
    ASSERT_EQ(caps.size(), 1u);
    EXPECT_EQ(text_op(c, "note")->text.bounds.x, caps[0]->quad.bounds.right() + 4.0f);

    c = record([] { return ui::label_row(marker, "label"); }, 1.5f);
    ASSERT_EQ(quads_in(c, marker).size(), 1u);
    EXPECT_EQ(quads_in(c, marker)[0]->quad.bounds.width, 8.0f);
    // The marker keeps its 8 px and the gap of 6 grows to 9 at scale 1.5, so the label starts at
    // 27.
    EXPECT_EQ(text_op(c, "label")->text.bounds.x, 10.0f + 8.0f + 9.0f);

    c = record([] { return ui::section_card("T", std::nullopt, ui::muted_text("body")); }, 1.5f);
    // The header strip stays 21 high and the separator 1, while the padding of 8 grows to 12. The
    // body therefore starts at x = 22 and y = 10 + 21 + 1 + 12 = 44.
    EXPECT_EQ(quads_in(c, pal::card_header)[0]->quad.bounds.height, 21.0f);
    EXPECT_EQ(text_op(c, "body")->text.bounds.x, 10.0f + 12.0f);
    EXPECT_EQ(text_op(c, "body")->text.bounds.y, 10.0f + 21.0f + 1.0f + 12.0f);
}

// Without a label or header the body starts right at the padding, 10 + 8 = 18. With them the
// heading takes that place, the extra element follows 6 px after the label, and the body begins at
// the label's bottom edge with no gap.
TEST(Builders, ListRowHeadsItsBodyWhenGivenALabelOrHeader) {
    auto c = record([] { return ui::list_row(std::nullopt, std::nullopt, ui::muted_text("body")); });
    EXPECT_EQ(text_op(c, "body")->text.bounds.y, 18.0f);
    c = record(
        [] { return ui::list_row("Keys", tk::Element(ui::styled_box_a(marker)), ui::muted_text("body")); });
    const auto* label = text_op(c, "Keys");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text.bounds.y, 18.0f);
    EXPECT_EQ(quads_in(c, marker)[0]->quad.bounds.x, label->text.bounds.right() + 6.0f);
    EXPECT_EQ(text_op(c, "body")->text.bounds.y, label->text.bounds.bottom());
}

TEST(Builders, KnobCellShowsTheValueTextAtEveryBuild) {
    fw::FloatParam drive("Drive", 0.0f, fw::FloatRange::linear(-1.0f, 1.0f));
    // The cast cuts off decimals, so the test uses 0.25 and -0.5, which floats hold exactly and
    // which give 25 and -50 without a rounding error.
    drive.with_value_to_string([](float v) { return std::to_string(int(v * 100.0f)) + "%"; });
    drive.set_plain(0.25f);
    auto view = [&] { return ui::knob_cell(120.0f, fw::ParamRef(drive)); };
    auto c = record(view, 1.5f);
    const auto* value = text_op(c, "25%");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text.bounds.x, 10.0f + 22.0f + 9.0f); // the 22 px knob does not scale, the spacing does
    EXPECT_EQ(value->text.bounds.width, 52.0f);
    EXPECT_EQ(value->text.font, tk::Font::mono());
    drive.set_plain(-0.5f); // host automation, then the next build
    // This replaces the canvas that value points into, so all checks on value come before it. The
    // new build must read the parameter again and not show a text kept from the first.
    c = record(view);
    EXPECT_NE(text_op(c, "-50%"), nullptr);
}

// The builders together, as a panel of the editor shows them.
tk::Element gallery() {
    // Static because the returned element refers to the parameter through a ParamRef after this
    // function has ended. The value is set again at each call, so every build shows the same knob.
    static fw::FloatParam pan("Pan", 0.0f, fw::FloatRange::linear(-1.0f, 1.0f));
    pan.set_plain(-0.4f);
    tk::Flex left = tk::column();
    left.spacing(ui::px8());
    left.push(ui::header_bar({"Voice", "Mod", "FX"}, 0,
                             [](const std::string&, size_t i) { return tk::Message(i); }));
    left.push(ui::labelled_control(pal::accent, "Vowel", 44.0f, ui::mono_label("0.42")));
    left.push(ui::label_row(pal::text_secondary, "Envelope 1"));
    left.push(ui::mono_list({"Ctrl", "C"}, "copy the sound"));
    left.push(ui::padded_small(ui::label_row(pal::accent, "inset row")));
    left.push(ui::caption("CAPTION", 120.0f));
    left.push(ui::knob_cell(120.0f, fw::ParamRef(pan)));
    tk::Flex right = tk::column();
    right.spacing(ui::px8());
    right.push(ui::section_card("Filter",
                                tk::Element(ui::icon_button(ui::Icon::Copy, "Copy", tk::Message(0))),
                                ui::headed_block("Cutoff", ui::muted_text("a muted note"))));
    right.push(ui::mod_card(std::nullopt, ui::muted_text("card without header")));
    tk::Flex r = tk::row(std::move(left), std::move(right));
    r.spacing(ui::px12());
    return r;
}

TEST(BuildersGolden, GalleryAtScalesOneAndOneSeventyFive) {
    for (const float scale : {1.0f, 1.75f}) {
        // The window grows by far less than 1.75 because fixed sizes such as knobs and header
        // strips do not scale.
        const tk::Size size = scale == 1.0f ? tk::Size{440.0f, 230.0f} : tk::Size{520.0f, 260.0f};
        tk::HeadlessRuntime rt(std::make_unique<ViewApp>(gallery, scale), size);
        // The image itself stays at a density of 1. The scale goes to the app alone, so the second
        // golden image shows larger spacings and not a magnified first one.
        tk::ImageCanvas img(int(size.width), int(size.height), 1.0f);
        rt.draw(img.canvas());
        test_support::expect_golden(img, ORVEL_GOLDEN_DIR, scale == 1.0f ? "builders" : "builders_scale175");
    }
}

} // namespace
