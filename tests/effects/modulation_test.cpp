// The frame built from the parameters, the destination patch and the per-block update.
#include <gtest/gtest.h>

#include <memory>

#include "effect_test_util.h"
#include "quillkit/src/effects/chain/update_chain.h"
#include "quillkit/src/params/lfo/lfo_params.h"

namespace orvel {
namespace {

// Each test gets parameters of its own: a snapshot advances their smoothing, so a shared object
// would carry one test's progress into the next.
std::unique_ptr<FxParams> fresh_params() {
    return std::make_unique<FxParams>(kFxDefaults);
}

TEST(FxFrame, FreshParametersGiveTheBuiltInFrame) {
    auto fx = fresh_params();
    const FxSampleParams f = FxSampleParams::snapshot(*fx, 120.0f);
    // A default-built frame and the first snapshot of untouched parameters must match exactly,
    // field for field, so a default changed on one side alone fails here.
    const FxSampleParams want;
    for (auto field : test::kFrameFloats)
        EXPECT_EQ(f.*field, want.*field);
    for (auto code : test::kFrameCodes)
        EXPECT_EQ(f.*code, want.*code);
}

TEST(FxFrame, AJumpMovesOneSmoothingStepPerSample) {
    auto fx = fresh_params();
    // Taken before the change, so the cutoff has already been read once at its starting 2000 Hz
    // and the next snapshot is the first step of the ramp.
    FxSampleParams::snapshot(*fx, 120.0f);
    fx->filter.cutoff->set_plain(4000.0f);
    float last = 2000.0f;
    size_t n = 0;
    for (; n < 5000; ++n) {
        const float v = FxSampleParams::snapshot(*fx, 120.0f).filter_cutoff;
        // The rise is strict: a snapshot that repeats or falls below the previous value ends the
        // test, so each call has to advance the smoothing by one step.
        ASSERT_GT(v, last);
        last = v;
        if (v == 4000.0f) break;
    }
    // n is the index of the sample that arrived, so n + 1 counts the snapshots: 0.02 · 44100 =
    // 882, and 880 to 884 pass. If the target is never reached, n stays at 5000 and the check
    // fails.
    EXPECT_NEAR(static_cast<double>(n + 1), 0.02 * 44100.0, 2.0); // Linear 20 ms at the default rate
}

TEST(FxFrame, TempoSyncReplacesRatesAndTime) {
    auto fx = fresh_params();
    fx->chorus.rate->set_plain(1.5f);
    // 2000 snapshots are more than the 882 a ramp takes, so the chorus rate has settled on exactly
    // 1.5 before it is compared.
    for (int i = 0; i < 2000; ++i)
        FxSampleParams::snapshot(*fx, 120.0f);
    EXPECT_EQ(FxSampleParams::snapshot(*fx, 120.0f).chorus_rate, 1.5f); // sync off: the smoothed rate
    fx->chorus.sync->set_plain(5);
    fx->flanger.sync->set_plain(8);
    fx->delay.sync->set_plain(5);
    const FxSampleParams f = FxSampleParams::snapshot(*fx, 120.0f);
    // The synced values appear in the very next snapshot, with no ramp from the old ones. Code 5
    // at tempo 120 is one beat for the delay: 60 / 120 = 0.5 s.
    EXPECT_EQ(f.chorus_rate, *sync_rate_hz(5, 120.0f));
    EXPECT_EQ(f.flanger_rate, *sync_rate_hz(8, 120.0f));
    EXPECT_EQ(f.delay_time, 0.5f);
}

TEST(FxFrame, EnumerationCodes) {
    auto fx = fresh_params();
    fx->rotary.speed->set_plain(2);
    fx->rotary.brake->set_plain(true);
    fx->chorus.voices->set_plain(4);
    fx->filter.mode->set_plain(3);
    fx->delay.type->set_plain(3);
    fx->dist.shape->set_plain(2);
    fx->reverb.type->set_plain(1);
    fx->chorus.shape->set_plain(1);
    // One snapshot is enough here, since codes are taken over whole and do not ramp as the floats
    // do.
    const FxSampleParams f = FxSampleParams::snapshot(*fx, 120.0f);
    EXPECT_EQ(f.rotary_speed, 2);
    EXPECT_EQ(f.rotary_brake, 1);
    EXPECT_EQ(f.chorus_voices, 4);
    EXPECT_EQ(f.filter_mode, 3);
    EXPECT_EQ(f.delay_type, 3);
    EXPECT_EQ(f.dist_shape, 2);
    EXPECT_EQ(f.reverb_type, 1);
    EXPECT_EQ(f.chorus_triangle, 1);
    // The flanger's shape was left alone, so this shows that the two shape flags come from
    // separate parameters.
    EXPECT_EQ(f.flanger_triangle, 0);
}

TEST(FxFrame, DestinationPatch) {
    auto fx = fresh_params();
    struct Case {
        const char* what;
        uint32_t target;
        float sum;
        bool changes;
    };
    const Case cases[] = {
        {"sum 0 keeps the delay time", 13, 0.0f, false},
        {"NaN sum keeps the cutoff", 0, NAN, false},
        {"cutoff up", 0, 0.1f, true},
        {"filter mix far below", 2, -2.0f, true},
        {"high gain", 22, 0.5f, true},
    };
    for (const Case& c : cases) {
        FxSampleParams f;
        // Set by hand so that the unchanged case proves the frame's own value is kept, not reread
        // from the parameters.
        f.delay_time = 0.375f;
        // Only one destination gets a sum; the others stay at 0 and so ask for no change.
        float sums[kFxTargetCount] = {};
        sums[c.target] = c.sum;
        const float before = *f.target_field(c.target);
        f.apply_modulation(*fx, sums);
        const float after = *f.target_field(c.target);
        if (c.changes) {
            // The expected number comes from the parameters' own modulated_value, so this checks
            // the routing of a sum to its field and not the shape of the curve. The sum of -2 must
            // still give a finite result.
            EXPECT_EQ(after, fx->modulated_value(static_cast<uint8_t>(c.target), before, c.sum)) << c.what;
            EXPECT_TRUE(std::isfinite(after)) << c.what;
        } else {
            EXPECT_EQ(after, before) << c.what;
        }
    }
    FxSampleParams f;
    // The count itself is one past the last destination and gives null. The pointer checks after
    // it pin the numbering that the cases above rely on.
    EXPECT_EQ(f.target_field(kFxTargetCount), nullptr);
    EXPECT_EQ(f.target_field(13), &f.delay_time);
    EXPECT_EQ(f.target_field(0), &f.filter_cutoff);
    EXPECT_EQ(f.target_field(22), &f.eq_high_gain);
}

TEST(UpdateChain, AppliesOrderSwitchesPreDelayAndPublishesTheRotors) {
    auto fx = fresh_params();
    auto chain = std::make_unique<FxChain>(44100.0f);
    // Kind 3 is the chorus and goes first. The zeros name no effect, and those places are filled
    // with the effects not yet placed, starting with the filter and ending with the rotary.
    const int32_t slots[8] = {3, 0, 0, 0, 0, 0, 0, 0};
    for (size_t s = 0; s < 8; ++s)
        fx->slots[s].kind->set_plain(slots[s]);
    fx->delay.on->set_plain(true);
    fx->rotary.on->set_plain(true);
    fx->reverb.pre->set_plain(0.1f);
    update_chain(*fx, *chain);
    const EffectOrder want = {EffectKind::Chorus,  EffectKind::Filter, EffectKind::Distortion,
                              EffectKind::Flanger, EffectKind::Delay,  EffectKind::Reverb,
                              EffectKind::Eq,      EffectKind::Rotary};
    EXPECT_EQ(chain->order, want);
    EffectSwitches on{};
    on[static_cast<size_t>(EffectKind::Delay)] = on[static_cast<size_t>(EffectKind::Rotary)] = true;
    EXPECT_EQ(chain->enabled, on);
    // 0.1 s · 44100 = 4410 samples, reached without running any audio.
    EXPECT_EQ(chain->reverb.pre_delay, 4410u);
    EXPECT_EQ(chain->latency_samples(), 0u);

    FxSampleParams p;
    p.rotary_mix = 1.0f;
    p.rotary_speed = 2;
    for (size_t n = 0; n < 10000; ++n)
        chain->process_sample(p, 0.1f, 0.1f);
    // The phases are copied out at the time of this call, so it has to follow the samples that
    // turned the rotors. The check against 0 below rules out a match between two rotors that never
    // moved.
    update_chain(*fx, *chain);
    EXPECT_EQ(fx->rotary_phases->get(0), static_cast<float>(chain->rotary.horn.phase));
    EXPECT_EQ(fx->rotary_phases->get(1), static_cast<float>(chain->rotary.drum.phase));
    EXPECT_NE(fx->rotary_phases->get(0), 0.0f);
}

} // namespace
} // namespace orvel
