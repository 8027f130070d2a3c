// Hostile frames and the real-time rule: no non-finite output, no allocation.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "effect_test_util.h"

#include "tests/support/alloc_counter.h"

namespace orvel {
namespace {

// The common starting frame. Every mix is at 0.7, so both the dry and the processed signal count
// in each effect and a bad value in either can reach the output.
FxSampleParams everything_on() {
    FxSampleParams p;
    p.filter_mix = p.dist_mix = p.chorus_mix = p.flanger_mix = 0.7f;
    p.delay_mix = p.reverb_mix = p.eq_mix = p.rotary_mix = 0.7f;
    p.dist_drive = 5.0f;
    p.eq_mid_gain = 6.0f;
    p.eq_low_cut = 40.0f;
    p.delay_time = 0.2f;
    p.chorus_tone = 8000.0f;
    p.flanger_damp = 5000.0f;
    p.chorus_drift = 0.5f;
    p.rotary_speed = 2;
    return p;
}

// Besides the non-finite values there are huge ones that overflow when squared, 1e-40, which is
// below the smallest normal float, a negative, zero, and 3e5, a frequency above any rate used
// here.
const float kHostile[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 1e-40f, -5.0f, 0.0f, 3e5f};

TEST(Robustness, RandomAndNonFiniteFramesNeverGiveNonFiniteOutput) {
    // The fixed seed repeats the same sequence of frames, so a reported block and sample can be
    // reproduced.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<size_t> pick_field(0, std::size(test::kFrameFloats) - 1);
    std::uniform_int_distribution<size_t> pick_value(0, std::size(kHostile) - 1);
    std::uniform_real_distribution<float> wild(-2e4f, 2e4f);
    // Drawn as int because the standard distribution does not accept 8-bit types; the value is
    // narrowed when it is stored.
    std::uniform_int_distribution<int> byte(0, 255);
    // One chain lives through all 400 blocks, so state spoiled by one frame would still show under
    // a later, milder one.
    auto chain = std::make_unique<FxChain>(48000.0f);
    for (size_t block = 0; block < 400; ++block) {
        // Rebuilt for every block so that hostile values do not pile up. Fields are drawn with
        // repeats, so a block has at most four hostile floats, and a random one may overwrite
        // them.
        FxSampleParams p = everything_on();
        // A few fields hostile, a few random, the codes random.
        for (int i = 0; i < 4; ++i)
            p.*test::kFrameFloats[pick_field(rng)] = kHostile[pick_value(rng)];
        for (int i = 0; i < 4; ++i)
            p.*test::kFrameFloats[pick_field(rng)] = wild(rng);
        if (block % 3 == 0)
            for (auto code : test::kFrameCodes)
                p.*code = static_cast<uint8_t>(byte(rng));
        if (block % 50 == 0) chain->reverb.set_pre_delay(kHostile[pick_value(rng)]);
        for (size_t n = 0; n < 256; ++n) {
            // The sample index runs on across blocks, so the sine has no jumps and the frame is
            // the only thing that changes abruptly.
            const float x = test::sine(block * 256 + n, 220.0f, 48000.0f);
            const StereoPair y = chain->process_sample(p, x, -x);
            ASSERT_TRUE(std::isfinite(y.left) && std::isfinite(y.right))
                << "block " << block << " sample " << n;
        }
    }
}

TEST(Robustness, EveryFieldAloneAtEveryHostileValue) {
    for (size_t f = 0; f < std::size(test::kFrameFloats); ++f) {
        for (const float v : kHostile) {
            // A new chain for each pair of field and value, so a failure belongs to exactly the
            // pair in the message and not to state left by an earlier one.
            auto chain = std::make_unique<FxChain>(44100.0f);
            FxSampleParams p = everything_on();
            p.*test::kFrameFloats[f] = v;
            for (size_t n = 0; n < 2000; ++n) {
                const float x = test::sine(n, 330.0f, 44100.0f);
                const StereoPair y = chain->process_sample(p, x, x);
                ASSERT_TRUE(std::isfinite(y.left) && std::isfinite(y.right))
                    << "field " << f << " value " << v;
            }
        }
    }
}

TEST(Robustness, NothingAllocatesWhileProcessingOrResetting) {
    auto chain = std::make_unique<FxChain>(48000.0f);
    FxSampleParams p = everything_on();
    size_t allocations = 0;
    {
        // Counting starts after the chain is built, so the memory it takes at construction is not
        // included.
        alloc_counter::Guard count;
        for (size_t n = 0; n < 48000; ++n) {
            // The changes come while audio is running, because switching a delay type, reverb
            // engine or voice count is where memory might first be asked for. Reset and reordering
            // follow for the same reason.
            if (n == 12000) p.delay_type = kDelayBbd, p.reverb_type = 2, p.dist_shape = kDistFold;
            if (n == 20000) p.chorus_voices = 4, p.chorus_triangle = 1, p.filter_mode = 3;
            if (n == 30000) chain->reset();
            if (n == 36000) {
                EffectOrder o = kDefaultEffectOrder;
                std::swap(o[0], o[7]);
                chain->set_enabled_and_order(chain->enabled, o);
            }
            chain->process_sample(p, test::sine(n, 440.0f, 48000.0f), 0.0f);
        }
        chain->reverb.set_pre_delay(0.1f);
        for (size_t n = 0; n < 4800; ++n)
            chain->process_sample(p, 0.0f, 0.0f);
        allocations = count.allocations();
    }
    // Checked outside the counted scope, as the test library may allocate while it reports.
    EXPECT_EQ(allocations, 0u);
}

TEST(Robustness, NonFiniteInputIsContained) {
    // A NaN arriving at the chain may pass through once but must not stay in any
    // effect's state.
    auto chain = std::make_unique<FxChain>(48000.0f);
    FxSampleParams p = everything_on();
    for (size_t n = 0; n < 4800; ++n)
        chain->process_sample(p, n == 100 ? NAN : 0.1f, n == 200 ? INFINITY : 0.1f);
    // The output is judged only from here on. The delay time is 0.2 s, 9600 samples, so in this
    // second of audio a NaN kept in the delay line would come round again and be caught.
    for (size_t n = 0; n < 48000; ++n) {
        const StereoPair y = chain->process_sample(p, test::sine(n, 220.0f, 48000.0f), 0.0f);
        ASSERT_TRUE(std::isfinite(y.left) && std::isfinite(y.right)) << n;
    }
}

} // namespace
} // namespace orvel
