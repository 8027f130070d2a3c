/*
 * Pins the edge behaviour of the numeric helpers: NaN and infinity, conversions out of range,
 * rounding at halves, and text that reads back as the same float. The tests share only the two
 * constants and compare with literals or with std::round.
 */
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
    // NaN lands on the low bound, as when the maximum with -1 is taken first; taking the minimum
    // with 1 first would give 1.
    EXPECT_EQ(num::clamp(kNaN, -1.0f, 1.0f), -1.0f);
    EXPECT_EQ(num::clamp(kInf, -1.0f, 1.0f), 1.0f);
    EXPECT_EQ(num::clamp(-kInf, -1.0f, 1.0f), -1.0f);
}

TEST(Numeric, SaturatingCasts) {
    EXPECT_EQ(num::saturate_cast<int32_t>(kNaN), 0);
    EXPECT_EQ(num::saturate_cast<int32_t>(kInf), INT32_MAX);
    EXPECT_EQ(num::saturate_cast<int32_t>(-kInf), INT32_MIN);
    EXPECT_EQ(num::saturate_cast<int32_t>(3e9f), INT32_MAX);
    // The cast truncates toward zero, while round_to below takes halves away from zero.
    EXPECT_EQ(num::saturate_cast<int32_t>(-2.7f), -2);
    EXPECT_EQ(num::saturate_cast<uint8_t>(300.0f), 255);
    EXPECT_EQ(num::saturate_cast<uint8_t>(-3.0f), 0);
    EXPECT_EQ(num::saturate_cast<int64_t>(1e30), INT64_MAX);
    EXPECT_EQ(num::round_to<int32_t>(2.5f), 3);
    EXPECT_EQ(num::round_to<int32_t>(-2.5f), -3);
    EXPECT_EQ(num::round_to<int32_t>(kNaN), 0);
}

// Halves, the floats next to them, and the edge where every float is an integer: the
// same integer as std::round, saturated.
TEST(Numeric, RoundingAgreesWithStdRound) {
    // The float just under 0.5 catches rounding done by adding 0.5: the float sum becomes 1, where
    // the answer is 0.
    const float halves[] = {0.5f, 1.5f, 2.5f, 8388607.5f, 4194303.5f};
    for (const float h : halves) {
        for (const float x : {h, std::nextafter(h, 0.0f), std::nextafter(h, 1e30f)}) {
            for (const float v : {x, -x}) {
                EXPECT_EQ(num::round_to<int64_t>(v), static_cast<int64_t>(std::round(v))) << v;
                EXPECT_EQ(num::round_to<int64_t>(double(v)), static_cast<int64_t>(std::round(double(v))))
                    << v;
            }
        }
    }
    // From 8388608 (2^23) up floats have no fraction; 16777217 is itself stored as 16777216.
    for (const float v : {8388608.0f, 8388609.0f, 16777217.0f, -8388609.0f, 0.49999997f, -0.0f})
        EXPECT_EQ(num::round_to<int64_t>(v), static_cast<int64_t>(std::round(v))) << v;
    EXPECT_EQ(num::round_to<int32_t>(3e9f), INT32_MAX);
    EXPECT_EQ(num::round_to<int32_t>(-kInf), INT32_MIN);
    // Rounds to -1 first, then saturates to 0.
    EXPECT_EQ(num::round_to<uint8_t>(-0.7f), 0);
    EXPECT_EQ(num::round_to<int64_t>(4503599627370495.5), 4503599627370496);
}

TEST(Numeric, ShortestRoundTrip) {
    EXPECT_EQ(num::shortest(0.71f), "0.71");
    EXPECT_EQ(num::shortest(1.0f), "1");
    EXPECT_EQ(num::shortest(1e20f), "1e+20");
    const float third = 1.0f / 3.0f;
    EXPECT_EQ(std::stof(num::shortest(third)), third);
    // 1e-40 is subnormal, below the smallest normal float of about 1.18e-38.
    EXPECT_EQ(num::flush(1e-40f), 0.0f);
    EXPECT_EQ(num::flush(kNaN), 0.0f);
    EXPECT_EQ(num::flush(-0.5f), -0.5f);
}

} // namespace
