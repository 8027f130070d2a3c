// The effects' sine and cosine against the library's, over the angles the rotors and the
// LFOs give and past them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "quillkit/src/effects/sine.h"

namespace orvel {
namespace {

// How many floats lie between a and b (0 when equal; +0 and -0 are one value).
int64_t floats_apart(float a, float b) {
    auto key = [](float v) {
        int32_t i;
        std::memcpy(&i, &v, sizeof i);
        return i < 0 ? int64_t(INT32_MIN) - i : int64_t(i);
    };
    return std::llabs(key(a) - key(b));
}

TEST(EffectSine, WithinOneRoundingOfTheLibrary) {
    struct Range {
        float lo, hi;
        int steps;
    };
    // A turn and more on both sides (LFO phases plus voice offsets), the quarter-turn edges
    // closely, tiny angles, and large ones.
    for (const Range r :
         {Range{-13.0f, 26.0f, 400000}, Range{1.5707f, 1.5709f, 20000}, Range{3.1415f, 3.1417f, 20000},
          Range{-1e-6f, 1e-6f, 2000}, Range{1000.0f, 1010.0f, 20000}, Range{-5e5f, 5e5f, 20000}}) {
        int64_t worst = 0;
        for (int i = 0; i <= r.steps; ++i) {
            const float x = r.lo + (r.hi - r.lo) * static_cast<float>(i) / static_cast<float>(r.steps);
            const SinCos sc = sin_cos(x);
            // Near a zero a rounding is many floats: compare there at the scale of the value 1.
            const auto apart = [](float got, float want) {
                return std::fabs(want) < 1e-3f ? (std::fabs(got - want) <= 6e-8f ? 0 : 99)
                                               : floats_apart(got, want);
            };
            worst = std::max({worst, apart(sc.sin, std::sin(x)), apart(sc.cos, std::cos(x))});
            ASSERT_EQ(sine(x), sc.sin) << x;
        }
        EXPECT_LE(worst, 1) << r.lo << " .. " << r.hi;
    }
}

TEST(EffectSine, ExactAtTheQuarterTurns) {
    EXPECT_EQ(sin_cos(0.0f).sin, 0.0f);
    EXPECT_EQ(sin_cos(0.0f).cos, 1.0f);
    for (const float x : {1.5707964f, 3.1415927f, 4.712389f, 6.2831855f, -1.5707964f})
        EXPECT_EQ(sin_cos(x).sin, std::sin(x)) << x;
}

} // namespace
} // namespace orvel
