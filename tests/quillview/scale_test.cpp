/*
 * Checks the function that fits a window to a base size, and the pixel functions that round under
 * the current scale. A ScaleScope sets that scale for its own thread until it is destroyed, so
 * each test leaves it at 1 for the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "quillview/src/theme/scale.h"

namespace {

constexpr float inf = INFINITY;

TEST(UiScale, FitScaleTable) {
    struct Case {
        float w, h, bw, bh, expect;
    };
    // The smaller of the two ratios wins, held to 1..1.75: 1350 x 580 gives min(1.5, 1) = 1, and
    // 1800 x 1160 gives 2, cut to 1.75. A non-finite side is left out.
    const Case cases[] = {
        {900, 580, 900, 580, 1.0f},    {1170, 754, 900, 580, 1.3f}, {1800, 1160, 900, 580, 1.75f},
        {1350, 580, 900, 580, 1.0f},   {800, 500, 900, 580, 1.0f},  {1125, 725, 900, 580, 1.25f},
        {1575, 1015, 900, 580, 1.75f}, {1000, 1000, 0, 580, 1.0f},  {1000, 1000, 900, -1, 1.0f},
        {inf, inf, 900, 580, 1.0f},    {inf, 725, 900, 580, 1.25f}, {NAN, 725, 900, 580, 1.25f},
        {NAN, NAN, 900, 580, 1.0f},    {-5, -5, 900, 580, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ui::fit_scale(c.w, c.h, c.bw, c.bh), c.expect)
            << c.w << " x " << c.h << " over " << c.bw << " x " << c.bh;
}

TEST(UiScale, PixelFunctionsRoundHalfAwayFromZero) {
    struct Case {
        float scale, p4, p6, p8, p10, p12;
    };
    // Rounding half to even would turn 12.5 into 12 and 10.5 into 10, so those two cells tell the
    // rules apart.
    const Case cases[] = {
        {1.0f, 4, 6, 8, 10, 12},
        {1.25f, 5, 8, 10, 13, 15},  // 7.5 -> 8, 12.5 -> 13
        {1.75f, 7, 11, 14, 18, 21}, // 10.5 -> 11, 17.5 -> 18
    };
    for (const Case& c : cases) {
        ui::ScaleScope scope(c.scale);
        EXPECT_EQ(ui::px4(), c.p4) << c.scale;
        EXPECT_EQ(ui::px6(), c.p6) << c.scale;
        EXPECT_EQ(ui::px8(), c.p8) << c.scale;
        EXPECT_EQ(ui::px10(), c.p10) << c.scale;
        EXPECT_EQ(ui::px12(), c.p12) << c.scale;
    }
}

TEST(UiScale, ScopeRestoresAndOtherThreadsSeeOne) {
    EXPECT_EQ(ui::scale_ref(), 1.0f);
    {
        ui::ScaleScope outer(1.5f);
        {
            ui::ScaleScope inner(1.75f);
            EXPECT_EQ(ui::px12(), 21.0f);
        }
        EXPECT_EQ(ui::px6(), 9.0f);
        float other = 0.0f;
        std::thread([&] { other = ui::px10(); }).join();
        EXPECT_EQ(other, 10.0f);
    }
    EXPECT_EQ(ui::px8(), 8.0f);
}

} // namespace
