// Effect parameters and the services the engine, rack, panels and presets call.
#include <gtest/gtest.h>

#include <cmath>

#include "quillkit/src/params/enums.h"
#include "quillkit/src/params/fx/effect_kind.h"
#include "quillkit/src/params/fx/fx_params.h"
#include "tests/support/alloc_counter.h"

namespace orvel {
namespace {

using K = EffectKind;

// Fills the order from the front with zero-based kinds, the numbering of EffectKind, whereas slot
// values in these tests count from one. A shorter list leaves the rest at kind 0 because of the
// value-initialisation. The index is not checked, so a list must not be longer than the order.
EffectOrder order_of(std::initializer_list<int> kinds) {
    EffectOrder o{};
    size_t i = 0;
    for (int k : kinds)
        o[i++] = static_cast<EffectKind>(k);
    return o;
}

// A slot value of n names kind n - 1, and 0 means an empty slot. The order takes a valid kind
// where it first appears and then appends the kinds not named, in ascending order, so every row
// ends as a full permutation.
TEST(OrderFromSlots, Table) {
    struct Case {
        std::vector<int32_t> slots;
        EffectOrder want;
    };
    // In the first row, 3 puts kind 2 in front and kinds 0, 1 and 3 to 7 follow. In the fourth, 9,
    // 15, 16 and -1 name no kind and the second 2 is a repeat, so only kind 1 comes from the
    // slots. The last row has ten entries, but its first eight already name every kind, so the
    // trailing 8 and 1 change nothing.
    const Case cases[] = {
        {{3, 0, 0, 0, 0, 0, 0, 0}, order_of({2, 0, 1, 3, 4, 5, 6, 7})},
        {{8, 7, 6, 5, 4, 3, 2, 1}, order_of({7, 6, 5, 4, 3, 2, 1, 0})},
        {{1, 1, 1, 1, 1, 1, 1, 1}, order_of({0, 1, 2, 3, 4, 5, 6, 7})},
        {{9, 15, 0, -1, 2, 2, 16, 0}, order_of({1, 0, 2, 3, 4, 5, 6, 7})},
        {{}, kDefaultEffectOrder},
        {{4, 2, 1, 3, 5, 6, 7, 8, 8, 1}, order_of({3, 1, 0, 2, 4, 5, 6, 7})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(order_from_slots(c.slots), c.want);
}

TEST(FxParams, DefaultsSwitchesAndSlots) {
    FxParams fx(kFxDefaults);
    for (fw::BoolParam* on : {fx.filter.on.get(), fx.dist.on.get(), fx.chorus.on.get(), fx.flanger.on.get(),
                              fx.delay.on.get(), fx.reverb.on.get(), fx.eq.on.get(), fx.rotary.on.get()})
        EXPECT_FALSE(on->value()) << on->name();
    // The default order is stored as kind plus one, so slot 0 holds 1 and slot 7 holds 8. That
    // keeps 0 free to mean empty.
    for (size_t i = 0; i < kEffectCount; ++i)
        EXPECT_EQ(fx.slots[i].kind->value(), static_cast<int32_t>(i) + 1);
    EXPECT_EQ(fx.chain_order(), kDefaultEffectOrder);
    EXPECT_EQ(fx.snapshot(), kFxDefaults);
    ASSERT_TRUE(fx.rotary_phases);
    EXPECT_EQ(fx.rotary_phases->to_vec(), (std::vector<float>{0.0f, 0.0f}));

    // Only the mixes are touched, because the constructor derives the on switches from them: a
    // delay mix of 0.3 must switch the delay on by itself.
    FxDefaults d;
    d.delay_mix = 0.3f;
    d.reverb_mix = NAN; // a NaN mix counts as off
    FxParams with_delay(d, order_of({3, 0, 1, 2, 4, 5, 6, 7}));
    EXPECT_TRUE(with_delay.delay.on->value());
    EXPECT_FALSE(with_delay.reverb.on->value());
    // The order passed in becomes the slots' default values: kind 3 in front gives 4, then kinds
    // 0, 1 and 2 give 1, 2 and 3.
    const int32_t want[] = {4, 1, 2, 3, 5, 6, 7, 8};
    for (size_t i = 0; i < kEffectCount; ++i)
        EXPECT_EQ(with_delay.slots[i].kind->default_value(), want[i]);
}

TEST(FxParams, FrequencyTexts) {
    FxParams fx(kFxDefaults);
    struct Case {
        fw::FloatParam* p;
        float plain;
        const char* want;
    };
    // "Off" belongs to the exact end of the range and only to some parameters: at 20000 the EQ
    // high cut and the chorus tone read "Off", while the flanger damp, delay high cut and filter
    // cutoff show the number. The unit is chosen after rounding, so 999.6 becomes "1.0 kHz" rather
    // than "1000 Hz", and -0.001 dB loses its minus sign once it rounds to zero.
    const Case cases[] = {
        {fx.eq.lcut.get(), 20.0f, "Off"},
        {fx.eq.lcut.get(), 21.0f, "21 Hz"},
        {fx.eq.hcut.get(), 20000.0f, "Off"},
        {fx.eq.hcut.get(), 19999.0f, "20.0 kHz"},
        {fx.chorus.tone.get(), 20000.0f, "Off"},
        {fx.chorus.tone.get(), 19999.0f, "20.0 kHz"},
        {fx.flanger.damp.get(), 20000.0f, "20.0 kHz"},
        {fx.delay.hcut.get(), 20000.0f, "20.0 kHz"},
        {fx.filter.cutoff.get(), 20000.0f, "20.0 kHz"},
        {fx.filter.cutoff.get(), 999.4f, "999 Hz"},
        {fx.filter.cutoff.get(), 999.6f, "1.0 kHz"},
        {fx.reverb.pre.get(), 0.25f, "250 ms"},
        {fx.delay.time.get(), 0.3f, "0.300 s"},
        {fx.chorus.phase.get(), 90.0f, "90.00\xC2\xB0"},
        {fx.eq.mgain.get(), -0.001f, "0.00 dB"},
        {fx.rotary.dist.get(), 0.6f, "0.60 m"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.p->value_text(c.plain), c.want) << c.p->name();

    // Typing "off" in either letter case, with or without spaces around it, gives the end of the
    // range at which that cut displays "Off": the top for the high cut, the bottom for the low
    // cut.
    EXPECT_EQ(fx.eq.hcut->parse_text("OFF"), 20000.0f);
    EXPECT_EQ(fx.eq.lcut->parse_text("  off "), 20.0f);
    // The pre-delay is held in seconds, so a typed ms value is divided by 1000.
    EXPECT_EQ(fx.reverb.pre->parse_text("120ms"), 0.12f);
    EXPECT_EQ(fx.reverb.pre->parse_text("120 ms"), 0.12f);
    EXPECT_FLOAT_EQ(*fx.filter.cutoff->parse_text("A4"), 440.0f);
    EXPECT_EQ(fx.filter.cutoff->parse_text("50 kHz"), 20000.0f); // clamped
    // Infinity is refused, not clamped to 20000 as the finite 50 kHz is, so these calls return no
    // value.
    EXPECT_FALSE(fx.filter.cutoff->parse_text("inf Hz"));
    EXPECT_FALSE(fx.filter.cutoff->parse_text("nan"));
    EXPECT_FALSE(fx.eq.lcut->parse_text("inf"));
    EXPECT_EQ(fx.delay.time->smoother().style(), fw::Smoothing::none());
    EXPECT_EQ(fx.rotary.spread->smoother().style(), fw::Smoothing::linear(200.0f));
    EXPECT_EQ(fx.delay.type->text(), "Digital");
    EXPECT_EQ(fx.rotary.speed->text(), "Slow");
}

TEST(FxParams, NormalisingNaNGivesTheDefault) {
    FxParams fx(kFxDefaults);
    // Moving off the default first makes the test meaningful: 2000 afterwards can only come from
    // the NaN path, not from a call that was ignored.
    fx.filter.cutoff->set_plain(5000.0f);
    fx.filter.cutoff->set_normalized(NAN);
    EXPECT_EQ(fx.filter.cutoff->value(), 2000.0f);
    fx.chorus.voices->set_plain(4);
    fx.chorus.voices->set_normalized(NAN);
    EXPECT_EQ(fx.chorus.voices->value(), 2);
}

TEST(FxParams, SyncedDelayTime) {
    FxParams fx(kFxDefaults);
    struct Case {
        SyncDivision s;
        float tempo;
        float want;
    };
    // The time is the length in quarter notes times 60 / tempo, held within 0.02 to 2 seconds. A
    // dotted eighth at 120 is 0.75 * 0.5 = 0.375 s. Four bars at 120 would be 8 s and stop at 2,
    // and a thirty-second at 1000 would be 0.0075 s and rise to 0.02. A NaN tempo gives the 2 s
    // ceiling.
    const Case cases[] = {
        {SyncDivision::Bars4, 120, 2.0f},          {SyncDivision::Quarter, 120, 0.5f},
        {SyncDivision::EighthDotted, 120, 0.375f}, {SyncDivision::ThirtySecond, 120, 0.0625f},
        {SyncDivision::ThirtySecond, 0, 2.0f},     {SyncDivision::ThirtySecond, 1000, 0.02f},
        {SyncDivision::Quarter, NAN, 2.0f},        {SyncDivision::QuarterTriplet, 60, 40.0f / 60.0f},
    };
    // Sync is still off here, so there is no synced time and the caller must use the delay's own
    // time.
    EXPECT_FALSE(FxParams::synced_delay_time(fx.delay, 120));
    for (const auto& c : cases) {
        fx.delay.sync->set_plain(static_cast<int32_t>(c.s));
        const auto t = FxParams::synced_delay_time(fx.delay, c.tempo);
        ASSERT_TRUE(t);
        EXPECT_FLOAT_EQ(*t, c.want) << static_cast<int>(c.s) << " at " << c.tempo;
    }
}

TEST(FxParams, ModulatedValue) {
    FxParams fx(kFxDefaults);
    // The amount is added on the normalized scale, not in Hz. With a range of 20 to 20000 and an
    // exponent of 0.25, 2000 Hz sits at 0.561; adding 0.1 gives 0.661, and 0.661 to the fourth
    // power leads back to about 3836 Hz.
    EXPECT_NEAR(fx.modulated_value(0, 2000.0f, 0.1f), 3835.8f, 0.1f);
    EXPECT_FLOAT_EQ(fx.modulated_value(0, 2000.0f, -2.0f), 20.0f);
    // Target 22 is the EQ high gain, whose range of -18 to 18 puts 0 dB at 0.5, so an amount of
    // 0.5 reaches exactly the top.
    EXPECT_FLOAT_EQ(fx.modulated_value(22, 0.0f, 0.5f), 18.0f);
    EXPECT_NEAR(fx.modulated_value(13, 0.3f, 0.25f), 0.796f, 5e-4f);
    EXPECT_FLOAT_EQ(fx.modulated_value(19, 50.0f, 0.0f), 18.0f); // the value is clamped first
    // An index past the effect targets moves nothing (and reads nothing out of bounds).
    EXPECT_EQ(fx.modulated_value(23, 1234.0f, 0.5f), 1234.0f);
    // The clamp applies to real targets only: an unknown index hands the value back as it came,
    // even a negative one.
    EXPECT_EQ(fx.modulated_value(255, -7.0f, 0.5f), -7.0f);

    // The target table, against the destination names it stands for.
    const char* const want[kFxTargetCount] = {
        "Filter Cutoff", "Filter Resonance", "Filter Mix",   "Dist Drive", "Dist Tone",
        "Dist Mix",      "Chorus Rate",      "Chorus Depth", "Chorus Mix", "Flanger Rate",
        "Flanger Depth", "Flanger Feedback", "Flanger Mix",  "Delay Time", "Delay Feedback",
        "Delay Mix",     "Reverb Size",      "Reverb Damp",  "Reverb Mix", "EQ Low Gain",
        "EQ Mid Freq",   "EQ Mid Gain",      "EQ High Gain",
    };
    // The position in this list is the target index, so inserting or reordering targets shifts the
    // meaning of every later index, including the literal 11, 13, 19 and 22 used in these tests.
    for (uint8_t i = 0; i < kFxTargetCount; ++i) {
        ASSERT_NE(fx.target_param(i), nullptr);
        EXPECT_EQ(fx.target_param(i)->name(), want[i]) << int(i);
    }
    EXPECT_EQ(fx.target_param(23), nullptr);
}

TEST(FxParams, AudioThreadServicesAllocateNothing) {
    FxParams fx(kFxDefaults);
    fx.delay.sync->set_plain(5);
    float sink = 0.0f;
    // The parameters are built and set before the guard starts, so only the calls below it are
    // counted.
    alloc_counter::Guard guard;
    // Running to 30 goes past the 23 targets, so the path for an unknown index is held to the same
    // rule.
    for (uint8_t i = 0; i < 30; ++i)
        sink += fx.modulated_value(i, 0.5f, 0.1f);
    sink += FxParams::synced_delay_time(fx.delay, 128.0f).value_or(0.0f);
    const int32_t slots[] = {3, 1, 2};
    sink += static_cast<float>(order_from_slots(slots)[0]);
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_NE(sink, 0.0f);
}

TEST(FxParams, Knobs) {
    FxParams fx(kFxDefaults);
    for (size_t k = 0; k < kEffectCount; ++k) {
        const auto knobs = fx.knobs(static_cast<EffectKind>(k));
        EXPECT_EQ(knobs.size(), kFxKnobCounts[k]);
        // Equal capacity and size show that the list is reserved once at its final length instead
        // of growing.
        EXPECT_EQ(knobs.capacity(), knobs.size());
        for (const auto& knob : knobs) {
            ASSERT_NE(knob.param, nullptr);
            // Knobs without a modulation target are allowed, but a knob that names one must show
            // the very parameter that the index resolves to, or modulation would move something
            // other than the knob.
            if (knob.target != kNoFxTarget) {
                EXPECT_EQ(fx.target_param(knob.target), knob.param) << knob.label;
            }
        }
    }
    const auto flanger = fx.knobs(K::Flanger);
    EXPECT_STREQ(flanger[0].label, "Time");
    EXPECT_EQ(flanger[0].param, fx.flanger.delay.get());
    EXPECT_EQ(flanger[1].target, 11);
    const auto eq = fx.knobs(K::Eq);
    EXPECT_STREQ(eq[9].label, "Mix");
    EXPECT_EQ(eq[9].target, kNoFxTarget);
    EXPECT_STREQ(fx.knobs(K::Distortion)[7].label, "Low keep");
    // 8 is one past the last kind, and it gives an empty list instead of reading beyond the table.
    EXPECT_TRUE(fx.knobs(static_cast<EffectKind>(8)).empty());
    // Every float of every effect has one knob, and every target has one.
    size_t targets = 0;
    for (size_t k = 0; k < kEffectCount; ++k)
        for (const auto& knob : fx.knobs(static_cast<EffectKind>(k)))
            targets += knob.target != kNoFxTarget;
    // A new target that gets no knob makes this total fall short.
    EXPECT_EQ(targets, kFxTargetCount);
}

TEST(FxParams, PadKnobPair) {
    FxParams fx(kFxDefaults);
    for (size_t k = 0; k < kEffectCount; ++k)
        EXPECT_EQ(fx.pad_knob_pair(static_cast<EffectKind>(k)), (std::pair<size_t, size_t>{0, 1}));
    // Both axes name a knob past the end. They land on the filter's last knob, 2, and since the
    // two axes must differ, y moves on by one and wraps to 0. Pads are indexed by kind, not by
    // chain position.
    fx.pads[0].x->set_plain(7);
    fx.pads[0].y->set_plain(7);
    EXPECT_EQ(fx.pad_knob_pair(K::Filter), (std::pair<size_t, size_t>{2, 0}));
    fx.pads[7].x->set_plain(5);
    fx.pads[7].y->set_plain(9);
    EXPECT_EQ(fx.pad_knob_pair(K::Rotary), (std::pair<size_t, size_t>{3, 0}));
    fx.pads[6].x->set_plain(4);
    fx.pads[6].y->set_plain(4);
    // With room above, a repeated choice needs no wrap: x stays on 4 and y takes 5.
    EXPECT_EQ(fx.pad_knob_pair(K::Eq), (std::pair<size_t, size_t>{4, 5}));
}

TEST(FxParams, OrderAndPresetChanges) {
    FxParams fx(kFxDefaults);
    const EffectKind order[] = {K::Flanger, K::Distortion, K::Filter, K::Chorus,
                                K::Delay,   K::Reverb,     K::Eq,     K::Rotary};
    auto changes = fx.order_changes(order);
    ASSERT_EQ(changes.size(), 8u);
    const int want[] = {4, 2, 1, 3, 5, 6, 7, 8};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(changes[i].param.param, fx.slots[i].kind.get());
        EXPECT_EQ(changes[i].param.kind, fw::ParamKind::Int);
        // The slot range is 0 to 15, wider than the eight kinds, so a slot value of 4 is sent as 4
        // / 15.
        EXPECT_FLOAT_EQ(changes[i].normalized, want[i] / 15.0f);
    }

    const EffectKind two[] = {K::Rotary, K::Eq};
    // A short order still yields a change for every slot. The six zeros are needed to clear what
    // the earlier order left behind.
    changes = fx.order_changes(two);
    ASSERT_EQ(changes.size(), 8u);
    for (const auto& c : changes)
        c.param->set_normalized(c.normalized);
    const int32_t want_slots[] = {8, 7, 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(fx.slots[i].kind->value(), want_slots[i]);
    // Kinds 7 and 6 come from the slots, and the six that are not named follow in ascending order.
    EXPECT_EQ(fx.chain_order(), order_of({7, 6, 0, 1, 2, 3, 4, 5}));

    fx.slots[0].kind->set_plain(0);
    for (auto& s : fx.slots)
        s.kind->set_plain(0);
    EXPECT_EQ(fx.chain_order(), kDefaultEffectOrder);

    // Entries past the eighth are ignored.
    const EffectKind ten[] = {K::Eq, K::Eq, K::Eq, K::Eq, K::Eq, K::Eq, K::Eq, K::Eq, K::Filter, K::Filter};
    EXPECT_EQ(fx.order_changes(ten).size(), 8u);

    fx.chorus.sync->set_plain(3);
    fx.delay.sync->set_plain(12);
    fx.reverb.pre->set_plain(0.2f);
    // The call only returns the changes for the caller to apply. The flanger sync is listed
    // although it was never moved, so the list has a fixed shape: eight slots, three syncs and the
    // reverb pre-delay.
    const auto reset = fx.preset_changes();
    ASSERT_EQ(reset.size(), 12u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(reset[i].param.param, fx.slots[i].kind.get());
        EXPECT_FLOAT_EQ(reset[i].normalized, (i + 1) / 15.0f);
    }
    EXPECT_EQ(reset[8].param.param, fx.chorus.sync.get());
    EXPECT_EQ(reset[8].param.kind, fw::ParamKind::Enum);
    EXPECT_EQ(reset[9].param.param, fx.flanger.sync.get());
    EXPECT_EQ(reset[10].param.param, fx.delay.sync.get());
    EXPECT_EQ(reset[11].param.param, fx.reverb.pre.get());
    EXPECT_EQ(reset[11].param.kind, fw::ParamKind::Float);
    // Normalized 0 is the first entry of the sync lists, which is off, and the bottom of the
    // pre-delay range.
    for (size_t i = 8; i < 12; ++i)
        EXPECT_EQ(reset[i].normalized, 0.0f);
}

TEST(FxParams, SlotOrderChangesPairsTheShorterList) {
    FxParams fx(kFxDefaults);
    fw::IntParam* slots[] = {fx.slots[0].kind.get(), fx.slots[1].kind.get(), fx.slots[2].kind.get()};
    const int32_t values[] = {15, 30};
    const auto changes = slot_order_changes(slots, values);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].normalized, 1.0f);
    // 30 lies beyond the slot range, so it becomes 1.0 instead of 30 / 15 = 2.
    EXPECT_EQ(changes[1].normalized, 1.0f); // clamped
}

TEST(FxParams, SnapshotCodesAndValues) {
    FxParams fx(kFxDefaults);
    fx.dist.lcut->set_plain(300.0f);
    fx.eq.mq->set_plain(2.5f);
    fx.rotary.bal->set_plain(-0.5f);
    fx.flanger.fb->set_plain(-0.9f);
    fx.filter.mode->set_plain(3);
    fx.delay.type->set_plain(2);
    fx.dist.shape->set_plain(2);
    fx.reverb.type->set_plain(1);
    fx.chorus.shape->set_plain(1);
    fx.rotary.speed->set_plain(0);
    fx.rotary.brake->set_plain(true);
    fx.chorus.voices->set_plain(4);
    fx.filter.cutoff->set_modulation_offset(0.3f); // host modulation stays out of a sound
    const FxDefaults s = fx.snapshot();
    EXPECT_EQ(s.dist_low_cut, 300.0f);
    EXPECT_EQ(s.eq_mid_q, 2.5f);
    EXPECT_EQ(s.rotary_balance, -0.5f);
    EXPECT_EQ(s.flanger_feedback, -0.9f);
    // This is the plain default although an offset of 0.3 is active, so storing a sound while the
    // host modulates does not bake the modulation in.
    EXPECT_EQ(s.fxfilter_cutoff, 2000.0f);
    EXPECT_EQ(s.fxfilter_mode, 3);
    EXPECT_EQ(s.delay_type, 2);
    EXPECT_EQ(s.dist_shape, 2);
    EXPECT_EQ(s.reverb_type, 1);
    EXPECT_EQ(s.chorus_shape, 1);
    // The chorus shape was set to 1 and the flanger's left alone, which would expose a snapshot
    // that reads one effect's shape for the other.
    EXPECT_EQ(s.flanger_shape, 0);
    EXPECT_EQ(s.rotary_speed, 0);
    EXPECT_TRUE(s.rotary_brake);
    EXPECT_EQ(s.chorus_voices, 4);
}

TEST(FxParams, FloatParamChange) {
    FxParams fx(kFxDefaults);
    const auto c = float_param_change(*fx.eq.lgain, 9.0f);
    EXPECT_EQ(c.param.param, fx.eq.lgain.get());
    // On the range of -18 to 18, 9 dB is (9 + 18) / 36 = 0.75. A plain value beyond the range,
    // such as 99, ends at 1.
    EXPECT_FLOAT_EQ(c.normalized, 0.75f);
    EXPECT_EQ(float_param_change(*fx.eq.lgain, 99.0f).normalized, 1.0f);
    EXPECT_FLOAT_EQ(float_param_change(*fx.filter.cutoff, 20000.0f).normalized, 1.0f);
}

TEST(FxParams, MapAndFields) {
    FxParams fx(kFxDefaults);
    const auto map = fx.param_map();
    // The effects' own parameters fill entries 0 to 69. The other 24 are the eight slot kinds and
    // the x and y of eight pads, with one-based numbers in their ids and groups.
    ASSERT_EQ(map.size(), 94u);
    EXPECT_EQ(map[0].id, "filter_on");
    EXPECT_EQ(map[0].group, "Filter");
    EXPECT_EQ(map[0].param.kind, fw::ParamKind::Bool);
    EXPECT_EQ(map[70].id, "kind_1");
    EXPECT_EQ(map[70].group, "FX order 1");
    EXPECT_EQ(map[70].param.kind, fw::ParamKind::Int);
    EXPECT_EQ(map[93].id, "y_8");
    EXPECT_EQ(map[93].group, "FX pad 8");
    EXPECT_TRUE(fx.serialize_fields().empty());
}

} // namespace
} // namespace orvel
