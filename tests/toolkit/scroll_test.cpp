#include <gtest/gtest.h>

#include <cmath>

#include "tests/toolkit/test_support.h"
#include "toolkit/canvas.h"
#include "toolkit/text.h"

using namespace tk;
using namespace tktest;

TEST(Scrollbar, OffsetsScrollerAndWheel) {
    const ScrollMetrics m{100, 400};
    EXPECT_EQ(m.max_offset(), 300.0f);
    EXPECT_EQ(m.clamp(-5), 0.0f);
    EXPECT_EQ(m.clamp(NAN), 0.0f);
    EXPECT_EQ(m.clamp(500), 300.0f);
    EXPECT_FALSE((ScrollMetrics{100, 100}).overflows());
    EXPECT_EQ((ScrollMetrics{100, 50}).max_offset(), 0.0f);

    struct ScrollerCase {
        ScrollMetrics m;
        float offset, rail;
        Scroller expected;
    };
    for (const auto& c : std::vector<ScrollerCase>{
             {m, 0, 100, {0, 25}},
             {m, 150, 100, {37.5f, 25}},
             {m, 300, 100, {75, 25}},
             {{100, 10000}, 9900, 100, {84, 16}}, // never shorter than the minimum
             {{100, 80}, 0, 100, {0, 100}},       // no overflow: the whole rail
         }) {
        const Scroller s = scroller_on(c.m, c.offset, c.rail, 16);
        EXPECT_FLOAT_EQ(s.start, c.expected.start) << c.m.content << " at " << c.offset;
        EXPECT_FLOAT_EQ(s.length, c.expected.length) << c.m.content << " at " << c.offset;
    }
    // Dragging the scroller over its whole travel (75 px) covers the whole offset range.
    EXPECT_FLOAT_EQ(scroller_drag(m, 100, 16, 0, 75), 300);
    EXPECT_FLOAT_EQ(scroller_drag(m, 100, 16, 0, 37.5f), 150);
    EXPECT_FLOAT_EQ(scroller_drag(m, 100, 16, 150, -500), 0);
    EXPECT_FLOAT_EQ(scroller_press(m, 150, 100, 16, 40), 150);  // on the scroller (37.5..62.5)
    EXPECT_FLOAT_EQ(scroller_press(m, 150, 100, 16, 12.5f), 0); // its middle to 12.5: the top
    EXPECT_FLOAT_EQ(scroller_press(m, 0, 100, 16, 50), 150);    // its middle to 50

    Point p{0, 0};
    EXPECT_EQ(m.wheel(100, Event::wheel(p, 1), 40), 60.0f); // up shows what is above
    EXPECT_EQ(m.wheel(100, Event::wheel(p, -1), 40), 140.0f);
    EXPECT_EQ(m.wheel(100, Event::wheel_pixels(p, -12.5f), 40), 112.5f);
    EXPECT_EQ(m.wheel(100, Event::wheel(p, NAN), 40), 100.0f);
    EXPECT_EQ(m.wheel(290, Event::wheel(p, -1), 40), 300.0f);

    EXPECT_EQ(m.reveal(0, 150, 20), 70.0f);  // below: its bottom comes to the bottom
    EXPECT_EQ(m.reveal(50, 10, 20), 10.0f);  // above: its top comes to the top
    EXPECT_EQ(m.reveal(50, 60, 20), 50.0f);  // visible: nothing moves
    EXPECT_EQ(m.reveal(0, 390, 40), 300.0f); // never past the end
}

namespace {

// Ten 40 px buttons ("Row 0" .. "Row 9") in a 200 x 100 scrollable area at the window's corner.
std::unique_ptr<FnApp> list_app() {
    auto a = std::make_unique<FnApp>();
    a->view_fn = [](FnApp&) {
        Flex rows = column();
        for (int i = 0; i < 10; ++i)
            rows.push(button(text("Row " + std::to_string(i)).size(12))
                          .on_press(i)
                          .width(Length::fill())
                          .height(40));
        return Element(column(scrollable(std::move(rows).width(Length::fill())).width(200).height(100)));
    };
    return a;
}

std::vector<int> pressed(HeadlessRuntime& rt) {
    return rt.app<FnApp>().of<int>();
}

std::vector<std::string> texts_drawn(HeadlessRuntime& rt) {
    RecordingCanvas rc;
    rt.draw(rc);
    std::vector<std::string> out;
    for (const auto* op : rc.of(RecordingCanvas::Op::Kind::Text))
        out.push_back(op->text.content);
    return out;
}

} // namespace

TEST(Scrollable, WheelScrollsWithoutRebuildingAndClicksHitWhatIsShown) {
    HeadlessRuntime rt(list_app());
    rt.click({50, 20});
    EXPECT_EQ(pressed(rt), (std::vector<int>{0}));
    const uint64_t views = rt.runtime().views_built();
    rt.move_to({50, 20});
    rt.wheel(-1); // one line down: 40 px
    EXPECT_EQ(rt.runtime().views_built(), views) << "scrolling lays out again, it does not rebuild";
    rt.click({50, 20});
    EXPECT_EQ(pressed(rt).back(), 1);
    EXPECT_EQ(texts_drawn(rt), (std::vector<std::string>{"Row 1", "Row 2", "Row 3"}));

    rt.move_to({50, 20});
    rt.wheel_pixels(-1000); // clamped at the end
    rt.click({50, 90});
    EXPECT_EQ(pressed(rt).back(), 9);
    EXPECT_EQ(texts_drawn(rt), (std::vector<std::string>{"Row 7", "Row 8", "Row 9"}));
    // Content scrolled out of the area takes no clicks, neither below nor above it.
    const size_t n = pressed(rt).size();
    rt.click({50, 150});
    EXPECT_EQ(pressed(rt).size(), n);
    // The overflowing content leaves room for the rail: 200 - 6 - 2 x 2.
    const Node& area = rt.runtime().layout().children[0];
    EXPECT_EQ(area.children[0].bounds.width, 190.0f);
    EXPECT_EQ(area.children[0].bounds.y, -300.0f);
}

TEST(Scrollable, ScrollerDragAndRailPress) {
    HeadlessRuntime rt(list_app());
    rt.move_to({50, 20});
    rt.wheel_pixels(-1000);
    // Rail: x 192..198, y 2..98 (96 px); scroller 24 px long, at the bottom of 72 px of travel.
    RecordingCanvas rc;
    rt.draw(rc);
    const auto quads = rc.of(RecordingCanvas::Op::Kind::Quad);
    ASSERT_FALSE(quads.empty());
    EXPECT_EQ(quads.back()->quad.bounds, (Rect{192, 74, 6, 24}));

    rt.move_to({195, 86});
    rt.press();
    rt.move_to({120, 50}); // 36 px up, far off the rail: the drag goes on
    rt.release();
    EXPECT_TRUE(pressed(rt).empty()) << "the buttons saw no press or release";
    rt.click({50, 20}); // offset 300 - 36 x 300 / 72 = 150: y 170 is row 4
    EXPECT_EQ(pressed(rt), (std::vector<int>{4}));

    // A press on the rail above the scroller brings its middle there.
    rt.move_to({195, 14});
    rt.press();
    rt.release();
    rt.click({50, 20});
    EXPECT_EQ(pressed(rt).back(), 0);
}

// Rows of 40 px in an area 110 high that shows whole rows: two of them, and 30 px left empty
// below them. The row kept in view is the app's page; the list keeps it in view whenever it
// changes, and the wheel moves the list freely in between.
TEST(Scrollable, WholeRowsAndTheRowKeptInView) {
    auto app = std::make_unique<FnApp>();
    app->page = -1;
    app->view_fn = [](FnApp& a) {
        Flex rows = column();
        for (int i = 0; i < 10; ++i)
            rows.push(button(text("Row " + std::to_string(i)).size(12))
                          .on_press(i)
                          .width(Length::fill())
                          .height(40));
        Scrollable area = scrollable(std::move(rows).width(Length::fill()));
        area.rows_of(40).keep_in_view(a.page < 0 ? std::nullopt : std::optional<size_t>(size_t(a.page)));
        return Element(column(std::move(area).width(200).height(110)));
    };
    HeadlessRuntime rt(std::move(app));
    EXPECT_EQ(texts_drawn(rt), (std::vector<std::string>{"Row 0", "Row 1"}));
    rt.click({50, 95}); // the empty strip: the row hidden under it takes no click
    EXPECT_TRUE(pressed(rt).empty());

    const auto keep = [&](int row) {
        rt.app<FnApp>().page = row;
        rt.runtime().perform(Message());
    };
    keep(7);
    EXPECT_EQ(texts_drawn(rt), (std::vector<std::string>{"Row 6", "Row 7"}));
    rt.move_to({50, 20});
    rt.wheel(-1); // one row down, away from the row kept
    EXPECT_EQ(texts_drawn(rt), (std::vector<std::string>{"Row 7", "Row 8"}));
    rt.wheel(-1);
    keep(7); // the same row again: the list stays where the wheel put it
    EXPECT_EQ(texts_drawn(rt), (std::vector<std::string>{"Row 8", "Row 9"}));
    keep(2); // another row: scrolled up to it
    EXPECT_EQ(texts_drawn(rt), (std::vector<std::string>{"Row 2", "Row 3"}));
    rt.click({50, 20});
    EXPECT_EQ(pressed(rt), (std::vector<int>{2}));
}

namespace {

// A pick list of 37 targets ("T0" .. "T36") under `above` pixels of space; rows are 23.6 high.
struct MenuFixture {
    std::optional<size_t> chosen;
    float above = 0;
    float max_h = infinity;
    static constexpr float row = 12 * 1.3f + 8;

    std::unique_ptr<FnApp> app() {
        auto a = std::make_unique<FnApp>();
        a->view_fn = [this](FnApp&) {
            std::vector<std::string> options;
            for (int i = 0; i < 37; ++i)
                options.push_back("T" + std::to_string(i));
            return Element(
                column(space(10, above), pick_list(options, chosen, [](size_t i) { return Message(i); })
                                             .width(120)
                                             .text_size(12)
                                             .padding(Padding(4, 8))
                                             .menu_height(max_h)));
        };
        a->update_fn = [this](FnApp&, const Message& m) {
            if (const size_t* i = m.get<size_t>()) chosen = *i;
            return Task::none();
        };
        return a;
    }
};

struct MenuDrawing {
    std::vector<std::string> rows; // texts after the field's own
    Rect clip;
    std::optional<Rect> scroller;
};
MenuDrawing menu_drawing(HeadlessRuntime& rt) {
    RecordingCanvas rc;
    rt.draw(rc);
    MenuDrawing d;
    const auto texts = rc.of(RecordingCanvas::Op::Kind::Text);
    for (size_t i = 1; i < texts.size(); ++i)
        d.rows.push_back(texts[i]->text.content);
    if (const auto clips = rc.of(RecordingCanvas::Op::Kind::PushClip); !clips.empty())
        d.clip = clips.back()->clip;
    const auto quads = rc.of(RecordingCanvas::Op::Kind::Quad);
    if (!quads.empty() && quads.back()->quad.bounds.width == 4) d.scroller = quads.back()->quad.bounds;
    return d;
}

} // namespace

TEST(PickListMenu, PlacedWithinItsMaximumAndTheWindow) {
    struct Case {
        const char* name;
        float above, max_h;
        Rect menu; // where the rows show (no border)
    };
    const float r = MenuFixture::row;
    for (const auto& c : std::vector<Case>{
             {"below, at its maximum", 0, 200, {0, r, 120 - 8, 200}},
             {"no room below: upwards", 500, 200, {0, 300, 120 - 8, 200}},
             {"no maximum: the room below", 0, infinity, {0, r, 120 - 8, 580 - r}},
             {"fits neither side: the roomier one", 300, infinity, {0, 0, 120 - 8, 300}},
         }) {
        MenuFixture f;
        f.above = c.above;
        f.max_h = c.max_h;
        HeadlessRuntime rt(f.app());
        rt.click({60, c.above + r / 2});
        const MenuDrawing d = menu_drawing(rt);
        EXPECT_EQ(d.clip, c.menu) << c.name;
        EXPECT_TRUE(d.scroller.has_value()) << c.name;
        ASSERT_FALSE(d.rows.empty()) << c.name;
        EXPECT_EQ(d.rows.front(), "T0") << c.name;
    }
}

TEST(PickListMenu, OpensAtTheSelectionAndScrollsByWheelAndScroller) {
    MenuFixture f;
    f.chosen = 20;
    f.max_h = 200;
    const float r = MenuFixture::row;
    HeadlessRuntime rt(f.app());
    rt.click({60, r / 2});
    // Row 20 in the middle: offset 20 r - (200 - r) / 2.
    MenuDrawing d = menu_drawing(rt);
    ASSERT_FALSE(d.rows.empty());
    EXPECT_EQ(d.rows.front(), "T16");
    EXPECT_NE(std::find(d.rows.begin(), d.rows.end(), "T20"), d.rows.end());
    const float offset = 20 * r - (200 - r) / 2;
    // Three lines down are three rows; the row under the pointer is chosen.
    const Point at{50, r + 100};
    rt.move_to(at);
    rt.wheel(-3);
    rt.click(at);
    ASSERT_TRUE(f.chosen);
    EXPECT_EQ(*f.chosen, size_t((100 + offset + 3 * r) / r));

    // Reopened, the scroller dragged to the end shows the last target, which a click chooses.
    f.chosen = std::nullopt;
    rt.runtime().perform(0); // the view without a selection
    rt.click({60, r / 2});
    d = menu_drawing(rt);
    ASSERT_TRUE(d.scroller);
    EXPECT_EQ(d.scroller->y, r + 2) << "no selection: opened at the top";
    rt.move_to(d.scroller->center());
    rt.press();
    rt.move_to({d.scroller->center().x, 580});
    rt.release();
    d = menu_drawing(rt);
    ASSERT_FALSE(d.rows.empty());
    EXPECT_EQ(d.rows.back(), "T36");
    EXPECT_FALSE(f.chosen) << "dragging the scroller chose nothing";
    rt.click({50, r + 200 - r / 2});
    ASSERT_TRUE(f.chosen);
    EXPECT_EQ(*f.chosen, 36u);
}

TEST(PickListMenu, LineHeightAndArrowSizeShapeTheFieldAndTheRows) {
    auto a = std::make_unique<FnApp>();
    a->view_fn = [](FnApp&) {
        return Element(column(pick_list({"Plate", "Hall"}, 0, [](size_t i) { return Message(i); })
                                  .text_size(11)
                                  .line_height(2)
                                  .handle_size(8)
                                  .padding(Padding(4, 8))));
    };
    HeadlessRuntime rt(std::move(a));
    const float widest = TextEngine::current().measure("Plate", default_font, 11);
    const Node& field = rt.runtime().layout().children[0];
    EXPECT_FLOAT_EQ(field.bounds.height, 11 * 2 + 8);
    EXPECT_FLOAT_EQ(field.bounds.width, widest + 8 + 16);
    rt.click({10, 10});
    RecordingCanvas rc;
    rt.draw(rc);
    const auto texts = rc.of(RecordingCanvas::Op::Kind::Text);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[2]->text.content, "Hall");
    EXPECT_FLOAT_EQ(texts[2]->text.bounds.y, 30 + 30 + 4); // the second row of 30 below the field
    EXPECT_EQ(texts[2]->text.line_height, 2.0f);
}

// A text longer than its box ends in "…" and stops before the field's arrow. The menu grows
// wider than the field to show its options whole, as far as the window allows; past that its
// rows end in "…" inside it.
TEST(PickListMenu, LongTextsEndInAnEllipsisInsideTheirBox) {
    const auto app = [] {
        auto a = std::make_unique<FnApp>();
        a->view_fn = [](FnApp&) {
            return Element(
                column(pick_list({"FX Filter Resonance", "Amp"}, 0, [](size_t i) { return Message(i); })
                           .text_size(11)
                           .handle_size(8)
                           .padding(Padding(4, 8))
                           .width(96)));
        };
        return a;
    };
    auto& te = TextEngine::current();
    const float arrow_left = 96 - 8 - 8;
    for (const float window : {900.0f, 96.0f}) {
        HeadlessRuntime rt(app(), {window, 300});
        rt.click({10, 10});
        RecordingCanvas rc;
        rt.draw(rc);
        const auto texts = rc.of(RecordingCanvas::Op::Kind::Text);
        ASSERT_EQ(texts.size(), 3u);
        const Text& field = texts[0]->text;
        EXPECT_TRUE(field.content.ends_with("\u2026")) << field.content;
        EXPECT_TRUE(std::string("FX Filter Resonance")
                        .starts_with(field.content.substr(0, field.content.size() - 3)));
        EXPECT_LE(field.bounds.x + te.measure(field.content, field.font, field.size), arrow_left);
        // The field's text is clipped to its own box, left of the arrow.
        const auto clips = rc.of(RecordingCanvas::Op::Kind::PushClip);
        ASSERT_FALSE(clips.empty());
        EXPECT_FLOAT_EQ(clips.front()->clip.right(), arrow_left);

        const Text& row = texts[1]->text;
        const Rect menu = clips.back()->clip; // where the rows show
        EXPECT_LE(row.bounds.x + te.measure(row.content, row.font, row.size), menu.right()) << window;
        EXPECT_LE(menu.right(), window);
        if (window == 900.0f) {
            EXPECT_EQ(row.content, "FX Filter Resonance");
            EXPECT_GT(menu.width, 96.0f);
            EXPECT_EQ(menu.x, 0.0f) << "left edge under the field's";
        } else {
            EXPECT_TRUE(row.content.ends_with("\u2026")) << row.content;
        }
        EXPECT_EQ(texts[2]->text.content, "Amp");
    }
}
