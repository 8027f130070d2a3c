#include "src/dsp/envelope.h"

#include "quillkit/src/params/env/env_params.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using namespace orvel;

constexpr float kRate = 48000.0f;

// Ticks until the envelope leaves `stage` (at most `limit`).
// Single-precision steps drift by a few ticks over a second.
double tolerance(double ticks) {
    return std::fmax(2.0, ticks * 0.001);
}

int ticks_in(Envelope& e, EnvelopeStage stage, const EnvValues& v, bool released, int limit = 10'000'000) {
    int n = 0;
    while (e.stage == stage && n < limit) {
        e.tick(released, v, kRate);
        ++n;
    }
    return n;
}

struct StageCase {
    EnvValues v;
};

class EnvelopeStages : public ::testing::TestWithParam<StageCase> {};

// Each stage lasts as long as its time says: attack rises 0..1 in `attack`, decay falls
// 1..s in `decay`, release falls s..0 in s * `release`.
TEST_P(EnvelopeStages, LastAsLongAsTheirTimes) {
    const EnvValues v = GetParam().v;
    Envelope e{0.0f, EnvelopeStage::Attack};
    const int attack = ticks_in(e, EnvelopeStage::Attack, v, false);
    EXPECT_EQ(e.stage, EnvelopeStage::Decay);
    EXPECT_EQ(e.level, 1.0f);
    EXPECT_NEAR(attack, v.attack * kRate, tolerance(v.attack * kRate));

    const int decay = ticks_in(e, EnvelopeStage::Decay, v, false);
    EXPECT_EQ(e.stage, EnvelopeStage::Sustain);
    EXPECT_EQ(e.level, v.sustain);
    EXPECT_NEAR(decay, v.decay * kRate, tolerance(v.decay * kRate));

    for (int i = 0; i < 100; ++i)
        e.tick(false, v, kRate);
    EXPECT_EQ(e.stage, EnvelopeStage::Sustain);
    EXPECT_EQ(e.level, v.sustain);

    const int release = ticks_in(e, EnvelopeStage::Sustain, v, true); // one tick: straight into Release
    EXPECT_EQ(release, 1);
    EXPECT_EQ(e.stage, EnvelopeStage::Release);
    const int rest = ticks_in(e, EnvelopeStage::Release, v, true);
    EXPECT_EQ(e.stage, EnvelopeStage::Idle);
    EXPECT_EQ(e.level, 0.0f);
    EXPECT_NEAR(release + rest, v.sustain * v.release * kRate, tolerance(v.sustain * v.release * kRate));
}

INSTANTIATE_TEST_SUITE_P(Times, EnvelopeStages,
                         ::testing::Values(StageCase{{0.01f, 0.2f, 0.5f, 0.3f}},
                                           StageCase{{0.08f, 0.3f, 0.8f, 0.6f}},
                                           StageCase{{1.0f, 0.05f, 0.25f, 2.0f}}));

// A release from any stage starts in the same tick and falls from the current level at
// the release rate.
TEST(Envelope, ReleaseFromEveryStage) {
    const EnvValues v{0.01f, 0.1f, 0.5f, 0.2f};
    const float step = (1.0f / kRate) / v.release;
    for (int before : {10, 480, 481 + 1000, 481 + 4800 + 50}) {
        Envelope e{0.0f, EnvelopeStage::Attack};
        for (int i = 0; i < before; ++i)
            e.tick(false, v, kRate);
        const EnvelopeStage was = e.stage;
        const float level = e.level;
        e.tick(true, v, kRate);
        EXPECT_EQ(e.stage, EnvelopeStage::Release) << int(was);
        EXPECT_NEAR(e.level, level - step, 1e-6f) << int(was);
    }
    Envelope idle;
    idle.tick(true, v, kRate);
    EXPECT_EQ(idle.stage, EnvelopeStage::Idle);
    EXPECT_EQ(idle.level, 0.0f);
}

TEST(Envelope, TimesBelowFloorActAsFloor) {
    Envelope e{0.0f, EnvelopeStage::Attack};
    for (int i = 0; i < 4; ++i)
        e.tick(false, 0.0f, 0.0f, 0.5f, 0.0f, 44100.0f);
    EXPECT_EQ(e.stage, EnvelopeStage::Attack);
    e.tick(false, 0.0f, 0.0f, 0.5f, 0.0f, 44100.0f);
    EXPECT_EQ(e.stage, EnvelopeStage::Decay);
    EXPECT_EQ(e.level, 1.0f);
}

TEST(Envelope, SustainIsClampedAndFollowedAtOnce) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float sustain, level;
    };
    for (Case c : {Case{nan, 0.0f}, Case{-1.0f, 0.0f}, Case{2.0f, 1.0f}, Case{1.0f, 1.0f}}) {
        Envelope e{1.0f, EnvelopeStage::Decay};
        e.tick(false, 0.01f, 0.1f, c.sustain, 0.1f, kRate);
        if (c.level == 1.0f) { // a zero step enters Sustain at once
            EXPECT_EQ(e.stage, EnvelopeStage::Sustain);
        }
        while (e.stage == EnvelopeStage::Decay)
            e.tick(false, 0.01f, 0.1f, c.sustain, 0.1f, kRate);
        EXPECT_EQ(e.level, c.level);
    }
    Envelope e{0.3f, EnvelopeStage::Sustain};
    e.tick(false, 0.01f, 0.1f, 0.7f, 0.1f, kRate);
    EXPECT_EQ(e.level, 0.7f);
    // Sustain 0: the first release tick ends the envelope.
    Envelope z{0.0f, EnvelopeStage::Sustain};
    z.tick(true, 0.01f, 0.1f, 0.0f, 0.1f, kRate);
    EXPECT_EQ(z.stage, EnvelopeStage::Idle);
}

TEST(Envelope, RateBelowOneActsAsOneHertz) {
    for (float rate : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
        Envelope e{0.0f, EnvelopeStage::Attack};
        e.tick(false, 2.0f, 1.0f, 0.5f, 1.0f, rate);
        EXPECT_FLOAT_EQ(e.level, 0.5f);
    }
}

// The parameter-group reader returns the four smoothed values as they are.
TEST(Envelope, ParamsNextReadsTheFourSmoothers) {
    EnvParams g("Env 1", 0.08f, 0.3f, 0.8f, 0.6f);
    for (auto* p : {g.atk.get(), g.dec.get(), g.sus.get(), g.rel.get()})
        p->prepare(kRate);
    const EnvValues v = env_params_next(g);
    EXPECT_FLOAT_EQ(v.attack, 0.08f);
    EXPECT_FLOAT_EQ(v.decay, 0.3f);
    EXPECT_FLOAT_EQ(v.sustain, 0.8f);
    EXPECT_FLOAT_EQ(v.release, 0.6f);
    g.sus->set_plain(0.2f); // smoothed over 20 ms: one step of 960 toward the target
    const EnvValues w = env_params_next(g);
    EXPECT_NEAR(w.sustain, 0.8f - 0.6f / 960.0f, 1e-5f);
    EXPECT_FLOAT_EQ(w.attack, 0.08f);
}

} // namespace
