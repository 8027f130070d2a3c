// The polynomial sine and power of two: within their bounds of the true functions, and the
// same lane by lane on a vector as on single floats (the pulse trains and the vibrato's
// look-ahead run on vectors, the LFOs on floats).
#include <gtest/gtest.h>
#include <numbers>

#include <cmath>

#include "src/dsp/fast_math.h"
#include "src/dsp/voice.h"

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
            ASSERT_NEAR(sin_turns(p[j]), std::sin(2.0 * std::numbers::pi * double(p[j])), 4e-7) << p[j];
        }
    }
}

TEST(FastMath, VectorPowerOfTwoEqualsTheScalarOneAndTheTrueOne) {
    using V = float __attribute__((vector_size(64)));
    for (int i = -1024; i < 1024; i += 16) {
        V x;
        for (int j = 0; j < 16; ++j)
            x[j] = 0.2f * float(i + j) / 1024.0f;
        const V v = exp2_small(x);
        for (int j = 0; j < 16; ++j) {
            ASSERT_EQ(v[j], exp2_small(x[j])) << x[j];
            // The polynomial is within about 1e-8; its float evaluation adds a few roundings.
            ASSERT_NEAR(exp2_small(x[j]) / std::exp2(double(x[j])), 1.0, 2e-7) << x[j];
        }
    }
}

// The vibrato's look-ahead gives what the ratio worked out sample by sample gives, through
// steady steps, a changed step, a depth that moves, a phase that jumps and a wrap of the turn.
TEST(FastMath, VibratoLookAheadEqualsTheRatioOfEachSample) {
    struct Stretch {
        uint64_t step;
        float depth; // octaves
        int samples;
        uint64_t jump; // added to the phase before the stretch
    };
    const Stretch stretches[] = {{0x0123456789ABCDull, 0.01f, 40, 0},
                                 {0x0123456789ABCDull, 0.02f, 5, 0},
                                 {0x0123456789ABCDull, 0.02f, 3, 0x7000000000000000ull},
                                 {0x0000876543210Full, 0.02f, 37, 0},
                                 {0x0FEDCBA987654321ull, 0.166f, 50, 0}};
    VibratoAhead ahead;
    uint64_t phase = 0xF000000000000000ull;
    for (const Stretch& s : stretches) {
        phase += s.jump;
        for (int n = 0; n < s.samples; ++n) {
            phase += s.step;
            const float want = exp2_small(s.depth * sin_turns(float(int32_t(phase >> 40)) * 0x1p-24f));
            ASSERT_EQ(ahead.ratio(phase, s.step, s.depth), want) << n;
        }
    }
    // A depth that changes every sample takes each ratio from its own sine.
    for (int n = 0; n < 40; ++n) {
        phase += stretches[0].step;
        const float depth = 0.001f * float(n);
        const float want = exp2_small(depth * sin_turns(float(int32_t(phase >> 40)) * 0x1p-24f));
        ASSERT_EQ(ahead.ratio(phase, stretches[0].step, depth), want) << n;
    }
}

} // namespace
} // namespace orvel::dsp
