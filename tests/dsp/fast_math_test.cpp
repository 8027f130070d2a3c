// The polynomial sine: within its bound of the true sine, and the same lane by lane on a
// vector as on single floats (the pulse trains run on vectors, the LFOs on floats).
#include <gtest/gtest.h>

#include <cmath>

#include "src/dsp/fast_math.h"

namespace orvel::dsp {
namespace {

TEST(FastMath, VectorSineEqualsTheScalarOneAndTheTrueSine) {
    using V = float __attribute__((vector_size(32)));
    constexpr int kSteps = 1 << 14;
    for (int i = 0; i < kSteps; i += 8) {
        V p;
        for (int j = 0; j < 8; ++j)
            p[j] = float(i + j) / float(kSteps);
        p[7] = -p[7] * 0.5f; // negative phases fold as well
        const V v = sin_turns(p);
        for (int j = 0; j < 8; ++j) {
            ASSERT_EQ(v[j], sin_turns(p[j])) << p[j];
            ASSERT_NEAR(sin_turns(p[j]), std::sin(2.0 * M_PI * double(p[j])), 4e-7) << p[j];
        }
    }
}

} // namespace
} // namespace orvel::dsp
