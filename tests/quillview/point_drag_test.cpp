#include <gtest/gtest.h>

#include <array>

#include "quillview/src/widgets/point_drag.h"

using ui::point_hit;
using ui::PointDragState;
using K = ui::PointEvent::Kind;

namespace {

constexpr tk::Point nowhere{-1e9f, -1e9f};
const tk::Rect bounds{0, 0, 100, 100};

TEST(PointDrag, NearestHandle) {
    const std::array<tk::Point, 3> pts{tk::Point{20, 20}, tk::Point{20, 20}, tk::Point{40, 20}};
    struct Case {
        tk::Point at;
        std::optional<uint8_t> expect;
    } cases[] = {
        {{20, 20}, 0}, // a tie: the lower index
        {{30, 20}, 0}, // exactly 10 from both 0 and 2: still the lower
        {{31, 20}, 2}, // strictly nearer
        {{20, 30}, 0}, // 10 away is in reach
        {{20, 30.01f}, std::nullopt},
        {{NAN, 20}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::nearest_point(pts, c.at), c.expect) << c.at.x << "," << c.at.y;
}

struct Script {
    PointDragState s;
    std::array<tk::Point, 2> pts{tk::Point{50, 50}, tk::Point{50, 104}}; // the second hangs below
    tk::Instant now{std::chrono::seconds(1)};
    std::optional<ui::PointEvent> press(tk::Point p) {
        return point_hit(s, tk::Event::pressed(tk::MouseButton::Left, p), p, bounds, pts, now, 5.0f);
    }
    std::optional<ui::PointEvent> release(tk::Point cursor) {
        return point_hit(s, tk::Event::released(tk::MouseButton::Left, cursor), cursor, bounds, pts, now,
                         5.0f);
    }
    std::optional<ui::PointEvent> move(tk::Point p) {
        return point_hit(s, tk::Event::moved(p), p, bounds, pts, now, 5.0f);
    }
};

TEST(PointDrag, PressCycleAndDoubleClick) {
    Script t;
    auto r = t.press({52, 50});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, K::Pressed);
    EXPECT_EQ(t.s.dragging, 0);
    r = t.move({70, 60});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, K::Dragged);
    EXPECT_EQ(r->position, (tk::Point{70, 60}));
    EXPECT_EQ(t.release({70, 60})->kind, K::Released);
    EXPECT_FALSE(t.release({70, 60})) << "a release without a drag";
    t.now += std::chrono::milliseconds(100);
    r = t.press({50, 50});
    EXPECT_EQ(r->kind, K::DoubleClicked);
    EXPECT_FALSE(t.s.dragging);
    t.now += std::chrono::milliseconds(100);
    EXPECT_EQ(t.press({50, 50})->kind, K::Pressed) << "a triple click drags";
    t.now += std::chrono::milliseconds(100);
    r = t.press({50, 50});
    EXPECT_EQ(r->kind, K::DoubleClicked) << "a press with the drag still open";
    EXPECT_EQ(r->closed, 0) << "closes that drag first";
    // A press off every handle leaves the click record alone.
    const auto record = t.s.last_click;
    EXPECT_FALSE(t.press({10, 10}));
    EXPECT_EQ(t.s.last_click->time, record->time);
}

// A handle hanging outside the widget takes no press beyond the bounds plus its radius; the
// release ends a drag even with the pointer unknown (over an overlay or out of the window).
TEST(PointDrag, PressesStayInsideAndReleasesAlwaysEnd) {
    Script t;
    EXPECT_FALSE(t.press({50, 110})) << "below the bounds and the radius";
    auto r = t.press({50, 103});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->index, 1);
    EXPECT_FALSE(t.move(nowhere)) << "an unknown pointer is no move";
    r = t.release(nowhere);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, K::Released);
    EXPECT_FALSE(t.s.dragging);
}

TEST(PointDrag, HoverOnlyInsideTheBounds) {
    Script t;
    EXPECT_EQ(t.move({50, 55})->kind, K::HoverChanged);
    EXPECT_EQ(t.s.hovered, 0);
    EXPECT_FALSE(t.move({51, 55})) << "no change";
    EXPECT_EQ(t.move({50, 101})->kind, K::HoverChanged) << "handle 1 is near but outside the bounds";
    EXPECT_FALSE(t.s.hovered);
    EXPECT_FALSE(t.move({50, 103}));
}

} // namespace
