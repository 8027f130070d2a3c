// The engine's output against the stored reference renders: every sample of every window
// within 1e-5 of full scale, and each channel's energy as close as that bound allows; and the
// same output from each build of the voice loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "src/dsp/vector_width.h"
#include "tests/engine/output_check.h"

namespace orvel::output_check {
namespace {

constexpr float kTolerance = 1e-5f;
// The cases are split so that the parts run side by side.
constexpr size_t kShards = 4;

class OutputCheck : public testing::TestWithParam<size_t> {};

bool same_bits(const Summary& a, const Summary& b) {
    return a.sum_squares == b.sum_squares && a.sum_abs == b.sum_abs && a.windows.size() == b.windows.size() &&
           std::memcmp(a.windows.data(), b.windows.data(), a.windows.size() * sizeof(float)) == 0;
}

// The engine runs the voice loop's widest build that the processor takes; every narrower build
// it takes gives that build's output to the bit.
TEST_P(OutputCheck, FactorySoundsRenderAsTheReference) {
    std::vector<Summary> reference;
    ASSERT_TRUE(read_reference(ORVEL_OUTPUT_REFERENCE, reference)) << ORVEL_OUTPUT_REFERENCE;
    const std::vector<Case> all = cases();
    ASSERT_EQ(reference.size(), all.size());
    std::vector<int> narrower;
    for (const int w : dsp::kVectorWidths)
        if (w < dsp::vector_width() && dsp::runs_vector_width(w)) narrower.push_back(w);
    for (size_t i = GetParam(); i < all.size(); i += kShards) {
        const Summary got = render(all[i]);
        const Summary& want = reference[i];
        const float worst = worst_difference(got, want);
        EXPECT_LE(worst, kTolerance) << describe(all[i]);
        for (int ch = 0; ch < 2; ++ch) {
            // |a^2 - b^2| <= |a - b| (|a| + |b|): bounded through the sum of magnitudes.
            const double bound = 2.0 * kTolerance * want.sum_abs[ch] + 1e-9 * kTotal;
            EXPECT_NEAR(got.sum_squares[ch], want.sum_squares[ch], bound)
                << describe(all[i]) << " channel " << ch;
            EXPECT_NEAR(got.sum_abs[ch], want.sum_abs[ch], kTolerance * kTotal)
                << describe(all[i]) << " channel " << ch;
        }
        for (const int w : narrower) {
            dsp::testing::set_vector_width(w);
            EXPECT_TRUE(same_bits(render(all[i]), got))
                << describe(all[i]) << ", " << w << " floats a vector";
            dsp::testing::set_vector_width(0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, OutputCheck, testing::Range<size_t>(0, kShards));

} // namespace
} // namespace orvel::output_check
