// Envelope, LFO, velocity and routing-slot groups; tempo sync and the velocity curve.
#include <gtest/gtest.h>

#include <cmath>

#include "quillkit/src/params/enums.h"
#include "quillkit/src/params/env/env_params.h"
#include "quillkit/src/params/lfo/lfo_params.h"
#include "quillkit/src/params/matrix/matrix_slot_params.h"
#include "quillkit/src/params/velocity/velocity_params.h"
#include "tests/support/alloc_counter.h"

namespace orvel {
namespace {

// The four numbers are the defaults of attack, decay, sustain and release in that order, as the
// sustain text "0.80" confirms. The first argument is only a prefix for the display names.
TEST(EnvParams, NamesRangesAndTexts) {
    EnvParams env("Env 1", 0.08f, 0.3f, 0.8f, 0.6f);
    EXPECT_EQ(env.atk->name(), "Env 1 Attack");
    EXPECT_EQ(env.rel->name(), "Env 1 Release");
    EXPECT_EQ(env.atk->normalized_to_text(0.0f), "0.000 s");
    EXPECT_EQ(env.sus->text(), "0.80");
    // The factors are powers of two, 2^-2 for the attack and 2^-1.5 for the decay. Below 1 they
    // give short times more of the knob's travel.
    EXPECT_FLOAT_EQ(env.atk->range().factor(), 0.25f);
    EXPECT_FLOAT_EQ(env.dec->range().factor(), 0.35355338f);
    const auto map = env.param_map();
    ASSERT_EQ(map.size(), 4u);
    // The group reports bare ids and no group name, so two envelopes yield the same ids until the
    // owner of the groups tells them apart.
    EXPECT_EQ(map[0].id, "atk");
    EXPECT_EQ(map[3].id, "rel");
    EXPECT_TRUE(map[3].group.empty());
}

TEST(LfoParams, SyncAndDelayHiddenUntilEnabled) {
    LfoParams plain("LFO 1", 0, 0.3f);
    EXPECT_TRUE(plain.sync->hidden());
    EXPECT_TRUE(plain.delay->hidden());
    EXPECT_FALSE(plain.sync_enabled);
    EXPECT_EQ(plain.param_map().size(), 4u); // always all four

    // The builders change flags and visibility, not the set of parameters: the map lists four
    // entries either way, so enabling sync or delay later does not move the positions of others.
    LfoParams lfo = LfoParams("LFO 1", 0, 0.3f).with_sync().with_delay();
    EXPECT_TRUE(lfo.sync_enabled);
    EXPECT_TRUE(lfo.delay_enabled);
    EXPECT_FALSE(lfo.sync->hidden());
    EXPECT_FALSE(lfo.delay->hidden());
    EXPECT_EQ(lfo.sync->name(), "LFO 1 Sync");
    EXPECT_EQ(lfo.delay->name(), "LFO 1 Delay");
    EXPECT_EQ(lfo.sync->text(), "Hz");
    EXPECT_STREQ(lfo.sync->id(), "off");
    EXPECT_EQ(lfo.delay->normalized_to_text(1.0f), "5.00 s");
    EXPECT_EQ(lfo.delay->text(), "0.00 s");
    EXPECT_EQ(lfo.delay->smoother().style(), fw::Smoothing::none());
    EXPECT_EQ(lfo.shape->text(), "Sine");
    EXPECT_EQ(LfoParams("LFO 2", 1, 2.0f).shape->text(), "Tri");
}

TEST(LfoParams, BaseNameDropsEveryTrailingRate) {
    // The constructor adds " Rate" to the name it is given, and with_sync strips that ending as
    // often as it occurs to find the base name. "Wobble Rate Rate" therefore becomes "Wobble" and
    // not "Wobble Rate".
    LfoParams lfo("Wobble Rate", 0, 1.0f); // the rate is then "Wobble Rate Rate"
    lfo.with_sync();
    EXPECT_EQ(lfo.sync->name(), "Wobble Sync");
}

TEST(SyncRateHz, Table) {
    struct Case {
        SyncDivision d;
        float tempo;
        float hz;
    };
    // The rate is tempo / 60 divided by the length in quarter notes: a dotted eighth at 120 is 2 /
    // 0.75 = 2.667 Hz. Finite tempos are held within 1 to 999, so 0 and -50 both give 1 / 60 and
    // 5000 gives 999 / 60 = 16.65. NaN and infinity count as 120, unlike the synced delay time,
    // where a NaN tempo ends at the 2 s limit.
    const Case cases[] = {
        {SyncDivision::Bars4, 120, 0.125f},
        {SyncDivision::Bar, 120, 0.5f},
        {SyncDivision::Quarter, 120, 2.0f},
        {SyncDivision::QuarterTriplet, 120, 3.0f},
        {SyncDivision::EighthDotted, 120, 2.6666667f},
        {SyncDivision::ThirtySecond, 120, 16.0f},
        {SyncDivision::SixteenthTriplet, 120, 12.0f},
        {SyncDivision::Quarter, 0, 1.0f / 60.0f},
        {SyncDivision::Quarter, -50, 1.0f / 60.0f},
        {SyncDivision::Quarter, 5000, 16.65f},
        {SyncDivision::Quarter, NAN, 2.0f},
        {SyncDivision::Quarter, INFINITY, 2.0f},
    };
    for (const auto& c : cases) {
        const auto hz = sync_rate_hz(static_cast<uint8_t>(c.d), c.tempo);
        ASSERT_TRUE(hz) << static_cast<int>(c.d);
        EXPECT_FLOAT_EQ(*hz, c.hz) << static_cast<int>(c.d) << " at " << c.tempo;
    }
    // Division 0 is off and yields no rate, whatever the tempo, so the caller falls back to the
    // free rate.
    EXPECT_FALSE(sync_rate_hz(0, 120));
    EXPECT_FALSE(sync_rate_hz(0, NAN));
    EXPECT_FALSE(sync_rate_hz(13, 120)); // no such division
}

TEST(VelocityCurve, Table) {
    VelocityParams vel(0.6f);
    EXPECT_EQ(vel.sens->name(), "Vel Sens");
    EXPECT_EQ(vel.curve->smoother().style(), fw::Smoothing::none());
    struct Case {
        float sens, curve, velocity, want;
    };
    // The result is 1 - sens + sens * v^e with e = 2^(1.5 * curve), and v held within 0 to 1. With
    // sens 1 and curve 1, e is 2.828 and 0.5 becomes 0.1408; curve -1 gives e = 0.354 and 0.783.
    // With sens 0 the velocity has no effect, and a NaN velocity counts as 0, so sens 0.6 leaves
    // 0.4.
    const Case cases[] = {
        {0.6f, 0.0f, 0.0f, 0.4f},    {0.6f, 0.0f, 1.0f, 1.0f},      {0.6f, 0.0f, 1.5f, 1.0f},
        {0.6f, 0.0f, -0.2f, 0.4f},   {0.6f, 0.0f, NAN, 0.4f},       {0.0f, 1.0f, 0.3f, 1.0f},
        {1.0f, 1.0f, 0.5f, 0.1408f}, {1.0f, -1.0f, 0.5f, 0.78265f}, {1.0f, 0.0f, 0.25f, 0.25f},
    };
    for (const auto& c : cases) {
        vel.sens->set_plain(c.sens);
        vel.curve->set_plain(c.curve);
        EXPECT_NEAR(velocity_curve(vel, c.velocity), c.want, 1e-4f)
            << "sens " << c.sens << " curve " << c.curve << " velocity " << c.velocity;
    }
}

TEST(AudioThreadServices, AllocateNothing) {
    VelocityParams vel(0.6f);
    alloc_counter::Guard guard;
    float sink = 0.0f;
    // The loop takes in 0 and 13, the two values without a rate, so the empty result is covered by
    // the allocation check too.
    for (uint8_t d = 0; d < 14; ++d)
        sink += sync_rate_hz(d, 133.0f).value_or(0.0f);
    sink += velocity_curve(vel, 0.7f);
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_GT(sink, 0.0f);
}

TEST(MatrixSlotParams, NamesDefaultsAndTexts) {
    MatrixSlotParams slot(7, ModSource::Lfo2, ModDest::None, 0.0f);
    EXPECT_EQ(slot.src->name(), "Mod 7 Src");
    EXPECT_EQ(slot.byp->name(), "Mod 7 Bypass");
    EXPECT_EQ(slot.src->text(), "LFO 2");
    EXPECT_EQ(slot.dst->text(), "None");
    EXPECT_EQ(slot.via->text(), "\xE2\x80\x94");
    EXPECT_STREQ(slot.via->id(), "none");
    // 13 is the last of the 14 vias, so this also checks that the name and id lists reach the end
    // of the enumeration.
    slot.via->set_plain(13);
    EXPECT_EQ(slot.via->text(), "Pedal latch");
    EXPECT_STREQ(slot.via->id(), "ped_l");
    slot.src->set_plain(static_cast<int32_t>(ModSource::PitchBend));
    EXPECT_STREQ(slot.src->id(), "bend");
    slot.src->set_plain(static_cast<int32_t>(ModSource::Breath));
    EXPECT_STREQ(slot.src->id(), "breath");
    // Ids belong to their own enumeration: breath is "breath" as a source but "brth" as a
    // destination, so an id must be looked up in the right list.
    slot.dst->set_plain(static_cast<int32_t>(ModDest::Breath));
    EXPECT_STREQ(slot.dst->id(), "brth");
    slot.dst->set_plain(16);
    EXPECT_EQ(slot.dst->text(), "FxFilterResonance");
    EXPECT_STREQ(slot.dst->id(), "fx_filter_resonance");
    EXPECT_EQ(slot.amt->text(), "0.00");
    EXPECT_EQ(slot.flip->text(), "Off");
    // Typed text must equal a display name, letter case included.
    EXPECT_TRUE(slot.src->text_to_normalized("Aftertouch"));
    EXPECT_FALSE(slot.src->text_to_normalized("aftertouch"));
}

TEST(Enumerations, ListsAndLookups) {
    EXPECT_EQ(enum_count<ModDest>(), 38u);
    EXPECT_EQ(enum_count<ModVia>(), 14u);
    EXPECT_EQ(enum_count<SyncDivision>(), 13u);
    // The vias are the sources shifted up by one to make room for "none" at 0. Inserting a source
    // in the middle therefore means the same insertion in the via lists.
    for (size_t k = 1; k < kModViaCount; ++k) {
        EXPECT_STREQ(kModViaNames[k], kModSourceNames[k - 1]);
        EXPECT_STREQ(kModViaIds[k], kModSourceIds[k - 1]);
    }
    EXPECT_EQ(enum_from_name<VowelTable>("Tenor"), VowelTable::Tenor);
    // Both lookups are exact. "tenor" is the id and "Tenor" the display name, so the lower-case
    // form fails here and succeeds in the id lookup.
    EXPECT_FALSE(enum_from_name<VowelTable>("tenor"));
    EXPECT_EQ(enum_from_id<VowelTable>("tenor"), VowelTable::Tenor);
    EXPECT_EQ(enum_id(LfoShape::Square), "sq");
    EXPECT_EQ(enum_name(DelayType::PingPong), "Ping-Pong");
    // A value outside the enumeration gives an empty name instead of reading past the list.
    EXPECT_EQ(enum_name(static_cast<DelayType>(9)), "");
    EXPECT_EQ(enum_id(SyncDivision::Off), "off");
    EXPECT_EQ(enum_name(SyncDivision::Off), "Hz");
}

} // namespace
} // namespace orvel
