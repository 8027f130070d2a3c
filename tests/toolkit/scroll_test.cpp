#include <gtest/gtest.h>

#include <cmath>

#include "tests/toolkit/test_support.h"
#include "toolkit/canvas.h"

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
