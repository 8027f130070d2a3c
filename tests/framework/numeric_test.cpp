#include "framework/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Numeric, MinMaxIgnoreNaN) {
    EXPECT_EQ(num::fmax(kNaN, 2.0f), 2.0f);
    EXPECT_EQ(num::fmin(3.0f, kNaN), 3.0f);
    EXPECT_EQ(num::clamp(kNaN, -1.0f, 1.0f), -1.0f);
    EXPECT_EQ(num::clamp(kInf, -1.0f, 1.0f), 1.0f);
    EXPECT_EQ(num::clamp(-kInf, -1.0f, 1.0f), -1.0f);
}

TEST(Numeric, SaturatingCasts) {
    EXPECT_EQ(num::saturate_cast<int32_t>(kNaN), 0);
    EXPECT_EQ(num::saturate_cast<int32_t>(kInf), INT32_MAX);
    EXPECT_EQ(num::saturate_cast<int32_t>(-kInf), INT32_MIN);
    EXPECT_EQ(num::saturate_cast<int32_t>(3e9f), INT32_MAX);
    EXPECT_EQ(num::saturate_cast<int32_t>(-2.7f), -2);
    EXPECT_EQ(num::saturate_cast<uint8_t>(300.0f), 255);
    EXPECT_EQ(num::saturate_cast<uint8_t>(-3.0f), 0);
    EXPECT_EQ(num::saturate_cast<int64_t>(1e30), INT64_MAX);
    EXPECT_EQ(num::round_to<int32_t>(2.5f), 3);
    EXPECT_EQ(num::round_to<int32_t>(-2.5f), -3);
    EXPECT_EQ(num::round_to<int32_t>(kNaN), 0);
}

TEST(Numeric, ShortestRoundTrip) {
    EXPECT_EQ(num::shortest(0.71f), "0.71");
    EXPECT_EQ(num::shortest(1.0f), "1");
    EXPECT_EQ(num::shortest(1e20f), "1e+20");
    const float third = 1.0f / 3.0f;
    EXPECT_EQ(std::stof(num::shortest(third)), third);
    EXPECT_EQ(num::flush(1e-40f), 0.0f);
    EXPECT_EQ(num::flush(kNaN), 0.0f);
    EXPECT_EQ(num::flush(-0.5f), -0.5f);
}

} // namespace
