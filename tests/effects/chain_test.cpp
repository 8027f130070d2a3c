// The chain's slot states: gates, switch fades, input ramps, resets and order.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "effect_test_util.h"

namespace orvel {
namespace {

constexpr size_t kFilter = static_cast<size_t>(EffectKind::Filter);
constexpr size_t kDist = static_cast<size_t>(EffectKind::Distortion);
constexpr size_t kChorus = static_cast<size_t>(EffectKind::Chorus);

std::unique_ptr<FxChain> chain_at(float sr) {
    return std::make_unique<FxChain>(sr);
}

TEST(FxChain, SwitchFadesTake480SamplesAt48k) {
    auto chain = chain_at(48000.0f);
    EffectSwitches off{};
    // A new chain starts an enabled filter at full level on its first sample. One sample with the
    // filter off uses up that start, so switching it on below has to fade.
    chain->set_enabled_and_order(off, kDefaultEffectOrder);
    FxSampleParams p;
    p.filter_mix = 1.0f;
    chain->process_sample(p, 0.1f, 0.1f);
    test::enable_only(*chain, EffectKind::Filter);
    // The level moves by a float step of 1 / 480, which is 10 ms at 48 kHz. The helper turns a
    // step into a sample count, and the next line pins that count for this rate.
    const size_t fade = test::float_fade_length(1.0f / (48000.0f * 0.01f));
    EXPECT_EQ(fade, 480u);
    for (size_t n = 1; n <= fade; ++n) {
        chain->process_sample(p, 0.1f, 0.1f);
        // Comparing two booleans checks both sides at once: the level lands on exactly 1.0 at
        // sample 480 and at no earlier one.
        ASSERT_EQ(chain->level[kFilter] == 1.0f, n == fade) << n;
    }
    chain->set_enabled_and_order(off, kDefaultEffectOrder);
    for (size_t n = 1; n <= fade; ++n) {
        chain->process_sample(p, 0.1f, 0.1f);
        // The slot keeps running through sample 479 of the fade-out and goes inactive in sample
        // 480, the one that ends it.
        ASSERT_EQ(chain->active[kFilter], n < fade) << n;
    }
    EXPECT_EQ(chain->level[kFilter], 0.0f);
    // Off and stopped: the output is the input.
    const StereoPair y = chain->process_sample(p, 0.3f, -0.2f);
    EXPECT_EQ(y.left, 0.3f);
    EXPECT_EQ(y.right, -0.2f);
}

TEST(FxChain, FirstSampleStartsAtFullLevelButTheDistortionFadesIn) {
    auto chain = chain_at(48000.0f);
    FxSampleParams p;
    p.filter_mix = 1.0f;
    p.dist_mix = 1.0f;
    // No switches are set, so this relies on a new chain having the filter and the distortion on.
    // The filter jumps to level 1 in this sample, while the distortion has made a single step of 1
    // / 480.
    chain->process_sample(p, 0.1f, 0.1f);
    EXPECT_EQ(chain->level[kFilter], 1.0f);
    EXPECT_TRUE(chain->active[kDist]);
    EXPECT_EQ(chain->level[kDist], 1.0f / (48000.0f * 0.01f));
    EXPECT_EQ(chain->ramp[kFilter], 1.0f / (48000.0f * 0.01f)); // the input rises from silence
}

TEST(FxChain, AClosedMixSkipsTheEffectAndReopeningClearsIt) {
    auto chain = chain_at(48000.0f);
    test::enable_only(*chain, EffectKind::Chorus);
    FxSampleParams p;
    p.chorus_mix = 1.0f;
    // Fills the chorus line with signal, so that the zero check further down fails if reopening
    // does not clear it.
    for (size_t n = 0; n < 2000; ++n)
        chain->process_sample(p, test::sine(n, 300.0f, 48000.0f), 0.0f);
    p.chorus_mix = 0.0f;
    // A mix of 0 stops the slot in this same sample, without a fade, and the input passes
    // unchanged.
    const StereoPair dry = chain->process_sample(p, 0.25f, 0.5f);
    EXPECT_FALSE(chain->active[kChorus]);
    EXPECT_EQ(dry.left, 0.25f);
    EXPECT_EQ(dry.right, 0.5f);
    p.chorus_mix = 1.0f;
    chain->process_sample(p, 0.0f, 0.0f);
    for (float s : chain->chorus.left.samples)
        ASSERT_EQ(s, 0.0f);                 // cleared, then silence written
    EXPECT_EQ(chain->level[kChorus], 1.0f); // switch on all along: full level
}

TEST(FxChain, AnEffectStartingFromASmallMixLeavesTheDrySignalWhole) {
    struct Case {
        EffectKind kind;
        // The pointer to member lets one loop open the mix that belongs to each kind. The
        // distortion is absent: its mix does not gate it, as the next test shows.
        float FxSampleParams::*mix;
    };
    for (const Case c : {Case{EffectKind::Filter, &FxSampleParams::filter_mix},
                         Case{EffectKind::Chorus, &FxSampleParams::chorus_mix},
                         Case{EffectKind::Flanger, &FxSampleParams::flanger_mix},
                         Case{EffectKind::Delay, &FxSampleParams::delay_mix},
                         Case{EffectKind::Reverb, &FxSampleParams::reverb_mix},
                         Case{EffectKind::Eq, &FxSampleParams::eq_mix},
                         Case{EffectKind::Rotary, &FxSampleParams::rotary_mix}}) {
        auto chain = chain_at(48000.0f);
        test::enable_only(*chain, c.kind);
        FxSampleParams p;
        p.*(c.mix) = 0.001f; // the first step of a mix rising from 0
        float worst = 0.0f;
        // The input ramp's 10 ms: the effect hears a rising input, the output stays the dry one.
        for (size_t n = 0; n < 480; ++n) {
            // The 0.3 offset keeps the input away from zero at the start. If the dry path rose
            // along with the input ramp, the first outputs would miss by about 0.3, far over the
            // 0.005 allowed.
            const float x = 0.3f + test::sine(n, 440.0f, 48000.0f);
            const StereoPair y = chain->process_sample(p, x, -x);
            worst = std::fmax(worst, std::fmax(std::fabs(y.left - x), std::fabs(y.right + x)));
        }
        EXPECT_TRUE(chain->active[static_cast<size_t>(c.kind)]);
        EXPECT_LT(worst, 0.005f) << static_cast<int>(c.kind);
    }
}

TEST(FxChain, TheDistortionIsNotGatedByItsMix) {
    auto chain = chain_at(48000.0f);
    test::enable_only(*chain, EffectKind::Distortion);
    FxSampleParams p;
    p.dist_mix = 0.0f;
    for (size_t n = 0; n < 100; ++n)
        chain->process_sample(p, n == 0 ? 1.0f : 0.0f, 0.0f);
    // A chorus with a closed mix goes inactive at once; the distortion is still running after 100
    // samples.
    EXPECT_TRUE(chain->active[kDist]);
}

TEST(FxChain, ResetStopsEverySlotAndKeepsSwitchesAndOrder) {
    auto chain = chain_at(48000.0f);
    FxSampleParams p;
    p.filter_mix = p.chorus_mix = p.reverb_mix = 0.5f;
    // Differs from the default order, so a reset that restored the defaults would be caught.
    const EffectOrder order = {EffectKind::Reverb,     EffectKind::Chorus,  EffectKind::Filter,
                               EffectKind::Distortion, EffectKind::Flanger, EffectKind::Delay,
                               EffectKind::Eq,         EffectKind::Rotary};
    EffectSwitches on{};
    on[kFilter] = on[kChorus] = on[static_cast<size_t>(EffectKind::Reverb)] = true;
    chain->set_enabled_and_order(on, order);
    for (size_t n = 0; n < 1000; ++n)
        chain->process_sample(p, test::sine(n, 200.0f, 48000.0f), 0.0f);
    chain->reset();
    for (size_t k = 0; k < kEffectCount; ++k) {
        EXPECT_FALSE(chain->active[k]);
        EXPECT_EQ(chain->level[k], 0.0f);
    }
    EXPECT_EQ(chain->enabled, on);
    EXPECT_EQ(chain->order, order);
}

TEST(FxChain, AnOrderThatIsNoPermutationIsRepaired) {
    auto chain = chain_at(48000.0f);
    EffectOrder bad;
    // Seven slots say Eq and one holds 200, which names no effect. The first Eq keeps its place,
    // the repeats and the 200 are dropped, and the seven missing kinds follow from Filter to
    // Rotary.
    bad.fill(EffectKind::Eq);
    bad[1] = static_cast<EffectKind>(200);
    chain->set_enabled_and_order(EffectSwitches{}, bad);
    const EffectOrder want = {EffectKind::Eq,     EffectKind::Filter,  EffectKind::Distortion,
                              EffectKind::Chorus, EffectKind::Flanger, EffectKind::Delay,
                              EffectKind::Reverb, EffectKind::Rotary};
    EXPECT_EQ(chain->order, want);
}

TEST(FxChain, UnusableSampleRatesCountAs44100) {
    for (float sr : {0.0f, -48000.0f, NAN, INFINITY}) {
        auto chain = chain_at(sr);
        EXPECT_EQ(chain->sample_rate, 44100.0f) << sr;
        FxSampleParams p;
        p.reverb_mix = p.delay_mix = 0.5f;
        for (size_t n = 0; n < 100; ++n)
            ASSERT_TRUE(std::isfinite(chain->process_sample(p, 0.5f, 0.5f).left));
    }
}

TEST(FxChain, ExtremeSampleRatesStillProcess) {
    // The input is generated for 48 kHz whatever the chain's rate, so each chain gets the same
    // samples. At 1 Hz, 10 ms is only a hundredth of a sample.
    for (float sr : {1.0f, 100.0f, 8000.0f, 384000.0f}) {
        auto chain = chain_at(sr);
        FxSampleParams p;
        p.filter_mix = p.dist_mix = p.chorus_mix = p.flanger_mix = 0.5f;
        p.delay_mix = p.reverb_mix = p.eq_mix = p.rotary_mix = 0.5f;
        p.eq_mid_gain = 6.0f;
        for (size_t n = 0; n < 2000; ++n) {
            const StereoPair y = chain->process_sample(p, test::sine(n, 100.0f, 48000.0f), 0.0f);
            ASSERT_TRUE(std::isfinite(y.left) && std::isfinite(y.right)) << sr << " " << n;
        }
    }
}

TEST(FxChain, ReorderingMovesNoStateAndRunsInTheNewOrder) {
    // A high-pass before a hard clip differs from the clip before the high-pass.
    auto run = [](const EffectOrder& order) {
        auto chain = chain_at(48000.0f);
        EffectSwitches on{};
        on[kFilter] = on[kDist] = true;
        chain->set_enabled_and_order(on, order);
        FxSampleParams p;
        p.filter_mix = 1.0f;
        // The 1 kHz tone lies below the high-pass cutoff, while the harmonics added by the clip
        // lie above it, so the result depends strongly on which effect runs first.
        p.filter_cutoff = 2000.0f;
        p.filter_mode = 1;
        p.dist_mix = 1.0f;
        p.dist_drive = 10.0f;
        p.dist_shape = kDistHard;
        std::vector<float> out;
        for (size_t n = 0; n < 9600; ++n)
            out.push_back(chain->process_sample(p, test::sine(n, 1000.0f, 48000.0f), 0.0f).left);
        return out;
    };
    EffectOrder swapped = kDefaultEffectOrder;
    std::swap(swapped[0], swapped[1]);
    const std::vector<float> a = run(kDefaultEffectOrder), b = run(swapped);
    double diff = 0.0;
    // Starts 0.1 s in, well after the 480-sample fades at the beginning, so only the settled sound
    // is compared.
    for (size_t n = 4800; n < a.size(); ++n)
        diff = std::fmax(diff, std::fabs(a[n] - b[n]));
    EXPECT_GT(diff, 0.1);
}

// A run of samples through the chain gives, sample for sample, what one sample at a time
// gives: through switches fading in and out, a closed mix, and an order change fading
// across the runs.
TEST(FxChain, ARunEqualsItsSamplesOneAtATime) {
    auto by_sample = chain_at(48000.0f), by_run = chain_at(48000.0f);
    FxSampleParams p;
    p.filter_mix = p.dist_mix = p.chorus_mix = p.flanger_mix = p.delay_mix = p.reverb_mix = p.eq_mix =
        p.rotary_mix = 0.5f;
    EffectSwitches all{};
    all.fill(true);
    EffectOrder reversed = kDefaultEffectOrder;
    std::reverse(reversed.begin(), reversed.end());
    struct Step {
        EffectSwitches on;
        EffectOrder order;
        float chorus_mix;
        uint32_t run; // samples per run
        uint32_t samples;
    };
    EffectSwitches some{};
    some[kFilter] = some[kChorus] = some[kDist] = true;
    // The run lengths put fade ends at different places. A 480-sample fade-out in runs of 37 ends
    // inside the 13th run (12 × 37 = 444), so a run has to handle a slot that stops partway. The
    // fourth step closes the chorus mix and the fifth reopens it.
    const Step steps[] = {{all, kDefaultEffectOrder, 0.5f, 256, 2048},
                          {some, kDefaultEffectOrder, 0.5f, 37, 1200},
                          {all, reversed, 0.5f, 100, 1500},
                          {all, reversed, 0.0f, 256, 700},
                          {some, kDefaultEffectOrder, 0.5f, 1, 300}};
    std::vector<float> l(256), r(256);
    uint32_t n = 0;
    for (const Step& st : steps) {
        by_sample->set_enabled_and_order(st.on, st.order);
        by_run->set_enabled_and_order(st.on, st.order);
        p.chorus_mix = st.chorus_mix;
        // Whole runs are processed, so the sample count rounds up: 1200 samples in runs of 37
        // become 33 runs, or 1221 samples.
        for (uint32_t done = 0; done < st.samples; done += st.run) {
            for (uint32_t j = 0; j < st.run; ++j) {
                l[j] = 0.5f * test::sine(n + j, 220.0f, 48000.0f);
                r[j] = 0.3f * test::sine(n + j, 330.0f, 48000.0f);
            }
            // Works in place and overwrites the input, so the loop below computes the input again
            // for the other chain. Only that loop advances n, which keeps both chains on the same
            // sample numbers.
            by_run->process_run(p, l.data(), r.data(), st.run);
            for (uint32_t j = 0; j < st.run; ++j, ++n) {
                const StereoPair y = by_sample->process_sample(p, 0.5f * test::sine(n, 220.0f, 48000.0f),
                                                               0.3f * test::sine(n, 330.0f, 48000.0f));
                // The comparison is exact, so both ways of processing must do the same float
                // arithmetic in the same order.
                ASSERT_EQ(y.left, l[j]) << n;
                ASSERT_EQ(y.right, r[j]) << n;
            }
        }
    }
}

} // namespace
} // namespace orvel
