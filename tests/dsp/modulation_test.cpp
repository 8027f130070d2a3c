/*
 * Checks how a voice's modulation is worked out for each sample. Parameters become route slots and
 * LFO frames, `voice_sources` steps the voice and collects its source values,
 * `ModMatrix::route_sums` adds the routes up by destination, and the sums then give the voice
 * record, the amplitude factor and the pan gains. The early tests take these stages one at a time
 * with hand-worked values. Later, `modulate_voice`, which keeps part of the work between samples,
 * is held to the bits of that full chain, so a change to either path must be made in both.
 */
#include "src/dsp/modulation.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>

#include <gtest/gtest.h>

#include "quillkit/src/params/enums.h"
#include "quillkit/src/params/lfo/lfo_params.h"
#include "src/dsp/voice.h"
#include "src/params/synth_params.h"
#include "tests/support/alloc_counter.h"

namespace {

using namespace orvel;

constexpr float kRate = 48000.0f;
const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Builds an active slot. `flip` changes the range in which the source is read, and kNoVia means
// that no second source scales the route.
RouteSlot route(ModSource src, ModDest dst, float amount, uint8_t via = kNoVia, bool flip = false) {
    return RouteSlot{amount, uint8_t(dst), via, uint8_t(src), flip, false};
}

// Sources not listed stay at 0, so a route that reads the wrong one shows up as a wrong sum.
ModSourceValues sources_with(std::initializer_list<std::pair<ModSource, float>> values) {
    ModSourceValues s{};
    for (auto [src, v] : values)
        s[src] = v;
    return s;
}

TEST(ModMatrix, RouteSums) {
    struct Case {
        const char* what;
        RouteSlots slots;
        ModSourceValues sources;
        ModDest dest;
        float sum;
    };
    const auto E1 = ModSource::Env1;
    const auto amp = ModDest::Amp;
    RouteSlots bypassed{route(E1, amp, 1.0f)};
    bypassed[0].bypassed = true;
    // Flip swaps a source's range: the LFO's -1 and 1 are read as 0 and 1, while the envelope's 0
    // is read as -1, which at amount 0.5 gives -0.5. It leaves the via source alone: in "via
    // scales unflipped" the product is 1 x -0.5, where a flipped via would give 0.25.
    const Case cases[] = {
        {"env to amp", {route(E1, amp, 1.0f)}, sources_with({{E1, 0.7f}}), amp, 0.7f},
        {"amount 0", {route(E1, amp, 0.0f)}, sources_with({{E1, 0.7f}}), amp, 0.0f},
        {"two slots add",
         {route(E1, amp, 1.0f), route(E1, amp, 1.0f)},
         sources_with({{E1, 0.7f}}),
         amp,
         1.4f},
        {"flip bipolar low",
         {route(ModSource::Lfo1, ModDest::VowelX, 1.0f, kNoVia, true)},
         sources_with({{ModSource::Lfo1, -1.0f}}),
         ModDest::VowelX,
         0.0f},
        {"flip bipolar high",
         {route(ModSource::Lfo1, ModDest::VowelX, 1.0f, kNoVia, true)},
         sources_with({{ModSource::Lfo1, 1.0f}}),
         ModDest::VowelX,
         1.0f},
        {"flip unipolar",
         {route(E1, ModDest::Pan, 0.5f, kNoVia, true)},
         sources_with({{E1, 0.0f}}),
         ModDest::Pan,
         -0.5f},
        {"via at rest",
         {route(E1, amp, 1.0f, uint8_t(ModSource::ModWheel))},
         sources_with({{E1, 1.0f}}),
         amp,
         0.0f},
        {"via scales unflipped",
         {route(ModSource::Lfo2, amp, 1.0f, uint8_t(ModSource::Lfo1), true)},
         sources_with({{ModSource::Lfo2, 1.0f}, {ModSource::Lfo1, -0.5f}}),
         amp,
         -0.5f},
        {"bypassed", bypassed, sources_with({{E1, 1.0f}}), amp, 0.0f},
        {"NaN amount", {route(E1, amp, kNan)}, sources_with({{E1, 1.0f}}), amp, 0.0f},
        {"infinite amount", {route(E1, amp, kInf)}, sources_with({{E1, 1.0f}}), amp, 0.0f},
        {"effect target",
         {route(ModSource::Aftertouch, ModDest::FxEqHighGain, -0.5f)},
         sources_with({{ModSource::Aftertouch, 0.5f}}),
         ModDest::FxEqHighGain,
         -0.25f},
    };
    for (const Case& c : cases) {
        const ModDestValues sums = ModMatrix::route_sums(c.slots, c.sources);
        EXPECT_FLOAT_EQ(sums[size_t(c.dest)], c.sum) << c.what;
        // Slots left at their defaults must add nothing, not even to None. The last destination
        // used here is 37, so the entries after it have to stay 0 as well.
        EXPECT_EQ(sums[ModDest::None], 0.0f) << c.what;
        for (size_t d = 38; d < 64; ++d)
            EXPECT_EQ(sums[d], 0.0f) << c.what;
    }
    // Index 11 is the "effect target" case, the last in the list; inserting a case before it moves
    // the index.
    EXPECT_TRUE(ModMatrix::has_effect_routes(cases[11].slots));
    EXPECT_FALSE(ModMatrix::has_effect_routes(cases[0].slots));
}

TEST(ModMatrix, SnapshotReadsTheSlots) {
    SynthParams params;
    // The amount is the smoothed part of a slot, so its smoothers are prepared before any value is
    // changed.
    for (auto& slot : params.mod)
        slot.amt->prepare(kRate);
    MatrixSlotParams& s = params.mod[1];
    s.src->set_plain(int32_t(ModSource::PedalLatch));
    s.dst->set_plain(int32_t(ModDest::FxEqHighGain));
    // The via parameter counts from 1 because 0 means none: 13 is read back as source 12, and the
    // 0 set on the next slot becomes kNoVia.
    s.via->set_plain(13);
    s.flip->set_plain(true);
    params.mod[2].via->set_plain(0);
    params.mod[2].byp->set_plain(true);
    params.mod[0].amt->set_plain(0.0f); // from 1: one step of the 20 ms smoother
    const RouteSlots r = ModMatrix::snapshot(params.mod);
    EXPECT_EQ(r[0].source, uint8_t(ModSource::Env1));
    EXPECT_EQ(r[0].destination, uint8_t(ModDest::Amp));
    // Taking a snapshot moves each amount's smoother on by one step, here 1/960 of the way from 1
    // to 0. It should therefore be taken once per sample.
    EXPECT_NEAR(r[0].amount, 1.0f - 1.0f / 960.0f, 1e-5f);
    EXPECT_EQ(r[1].source, 12);
    EXPECT_EQ(r[1].destination, 37);
    EXPECT_EQ(r[1].via, 12);
    EXPECT_TRUE(r[1].flip);
    EXPECT_EQ(r[2].via, kNoVia);
    EXPECT_TRUE(r[2].bypassed);
    EXPECT_EQ(r[6].destination, 0); // slot 7 routes nowhere by default
}

TEST(Modulation, SumsDriveTheVoice) {
    ModDestValues sums{};
    // Comparisons are exact: with no pitch modulation the bend ratio must pass through unchanged,
    // and whole octaves must give exactly 2 and 0.5.
    EXPECT_EQ(voice_modulation(sums, 1.0f).pitch_ratio, 1.0f);
    const float bend = std::exp2(2.0f / 12.0f);
    EXPECT_EQ(voice_modulation(sums, bend).pitch_ratio, bend);
    sums[ModDest::Pitch] = 1.0f;
    EXPECT_EQ(voice_modulation(sums, 1.0f).pitch_ratio, 2.0f);
    sums[ModDest::Pitch] = -1.0f;
    EXPECT_EQ(voice_modulation(sums, 1.0f).pitch_ratio, 0.5f);

    // Each destination gets its own index as its sum, so a field filled from the wrong destination
    // shows at once.
    for (size_t d = 4; d <= 14; ++d)
        sums[d] = float(d);
    const VoiceModulation m = voice_modulation(sums, 1.0f);
    EXPECT_EQ(m.vowel_x, 4.0f);
    EXPECT_EQ(m.formant_shift, 6.0f);
    EXPECT_EQ(m.rise, 8.0f);
    EXPECT_EQ(m.breath, 13.0f);
    EXPECT_EQ(m.f2_freq, 14.0f);

    struct AmpCase {
        float sum, factor;
    };
    // The factor is limited to 0..4, and a NaN sum mutes the voice instead of spreading through
    // its output.
    for (AmpCase c : {AmpCase{0.5f, 0.5f}, AmpCase{5.0f, 4.0f}, AmpCase{-1.0f, 0.0f}, AmpCase{kNan, 0.0f}}) {
        sums[ModDest::Amp] = c.sum;
        EXPECT_EQ(amp_factor(sums), c.factor) << c.sum;
    }
}

TEST(Modulation, EqualPowerPan) {
    auto v = std::make_unique<SynthVoice>();
    v->pan_position = 0.5f;
    struct Case {
        float sum, spread, left, right;
    };
    const float r2 = std::sqrt(2.0f);
    // The pan value is the sum plus the spread times the voice's position, held in -1..1. With
    // spread 1 it is 0 + 0.5, and the angle is (0.5 + 1) x pi/4 = 0.375 pi. The factor sqrt(2)
    // makes the centre gain 1 on both sides. In the last case 5.5 is held at 1, fully right.
    for (Case c : {Case{0, 0, 1, 1}, Case{1, 0, 0, r2}, Case{-1, 0, r2, 0},
                   Case{0, 1, std::cos(0.375f * std::numbers::pi_v<float>) * r2,
                        std::sin(0.375f * std::numbers::pi_v<float>) * r2},
                   Case{5, 1, 0, r2}}) {
        const auto g = voice_pan_gains(*v, c.sum, c.spread);
        EXPECT_NEAR(g[0], c.left, 1e-6f) << c.sum << " " << c.spread;
        EXPECT_NEAR(g[1], c.right, 1e-6f) << c.sum << " " << c.spread;
    }
    EXPECT_EQ(voice_pan_gains(*v, 0, 0), (std::array<float, 2>{1.0f, 1.0f}));
    // An unchanged pan value reuses the cached gains.
    v->pan_gains = {0.25f, 0.75f};
    // No pan value gives this pair, since equal-power gains have squares that add up to 2. Getting
    // it back shows that nothing was worked out again.
    EXPECT_EQ(voice_pan_gains(*v, 0, 0), (std::array<float, 2>{0.25f, 0.75f}));
}

// A held voice's time on is added in one go: it must give, bit for bit, the sums one
// sample at a time would, across binades, from 0 and where a step is a tie.
TEST(Modulation, AddRepeatedlyIsTheRunningSum) {
    const float ties = 0x1p-24f * 1.5f; // halfway between multiples of the ulp of 1
    // At 4194304 neighbouring floats are 0.5 apart, so the small steps are lost in rounding, and
    // 0.25 is a tie that goes back to the even value. The running sum never moves there, and the
    // quick one must not either.
    for (const float start : {0.0f, 1e-30f, 0.001f, 0.4999f, 0.99999994f, 1.0f, 3.7f, 1000.25f, 4194304.0f})
        for (const float d : {1.0f / 48000.0f, 1.0f / 44100.0f, 1.0f / 192000.0f, 1e-9f, 0.25f, ties})
            for (const uint32_t n : {1u, 7u, 255u, 100000u}) {
                float running = start;
                for (uint32_t i = 0; i < n; ++i)
                    running += d;
                // A plain start + n x d would round once or twice, where the loop rounds at every
                // addition, so the two would drift apart in the last bits.
                const float at_once = add_repeatedly(start, d, n);
                ASSERT_EQ(std::memcmp(&running, &at_once, sizeof running), 0)
                    << start << " + " << d << " x " << n << ": " << running << " vs " << at_once;
            }
}

TEST(Lfo, Shapes) {
    struct Case {
        LfoShape shape;
        float p, value;
    };
    // The triangle starts at its lowest point, reaches 1 at half a turn and is back at 0 by 0.75.
    // The square takes its low value from exactly 0.5 on.
    const Case cases[] = {{LfoShape::Sine, 0.25f, 1.0f},          {LfoShape::Sine, 0.75f, -1.0f},
                          {LfoShape::Sine, 0.0f, 0.0f},           {LfoShape::Triangle, 0.0f, -1.0f},
                          {LfoShape::Triangle, 0.5f, 1.0f},       {LfoShape::Triangle, 0.75f, 0.0f},
                          {LfoShape::Saw, 0.25f, -0.5f},          {LfoShape::ReverseSaw, 0.25f, 0.5f},
                          {LfoShape::Square, 0.49f, 1.0f},        {LfoShape::Square, 0.5f, -1.0f},
                          {LfoShape::SampleAndHold, 0.3f, 0.125f}};
    // The third argument is the held value, which only sample and hold returns; the other shapes
    // must ignore it.
    for (const Case& c : cases)
        EXPECT_NEAR(lfo_shape_value(uint8_t(c.shape), c.p, 0.125f), c.value, 1e-6f);
    EXPECT_EQ(lfo_shape_value(9, 0.25f), lfo_shape_value(0, 0.25f)); // unknown shapes are Sine
    for (int i = 0; i < 1000; ++i) {
        const float p = float(i) / 1000.0f;
        EXPECT_NEAR(lfo_shape_value(0, p), std::sin(2.0 * std::numbers::pi * p), 4e-7) << p;
    }
}

TEST(Lfo, PhaseDelayAndSampleAndHold) {
    // 1 Hz sine from phase offset 0: a quarter second is a quarter turn.
    LfoFrame f{turn_increment(1.0f, kRate), uint8_t(LfoShape::Sine), 0.0f};
    OscillatorState osc;
    float value = 0.0f;
    // 12000 samples at 48 kHz are a quarter of a second.
    for (int i = 0; i < 12000; ++i)
        value = lfo_step(osc, 0.0f, f, 0.0f);
    EXPECT_NEAR(value, 1.0f, 1e-6f);
    // A negative or NaN rate stops the phase. A huge one gives the largest 64-bit step, as
    // converting an out-of-range float to an integer is undefined.
    EXPECT_EQ(turn_increment(-1.0f, kRate), 0u);
    EXPECT_EQ(turn_increment(kNan, kRate), 0u);
    EXPECT_EQ(turn_increment(1e30f, kRate), ~uint64_t(0));

    // Delay 2 s: silent until 2 s, half at 2.5 s, full from 3 s; no delay: always full.
    EXPECT_EQ(lfo_delay_factor(0.0f, 0.0f), 1.0f);
    EXPECT_EQ(lfo_delay_factor(kNan, 0.0f), 1.0f);
    EXPECT_EQ(lfo_delay_factor(2.0f, 2.5f), 0.5f);
    // With an increment of 0 the phase stays in the square's high half, so the output is the delay
    // factor itself.
    LfoFrame sq{0, uint8_t(LfoShape::Square), 2.0f};
    struct Case {
        float t, value;
    };
    for (Case c :
         {Case{1.9f, 0.0f}, Case{2.0f, 0.0f}, Case{2.5f, 0.5f}, Case{3.0f, 1.0f}, Case{9.0f, 1.0f}}) {
        OscillatorState o;
        EXPECT_FLOAT_EQ(lfo_step(o, 0.0f, sq, c.t), c.value) << c.t;
    }

    // Sample and hold with offset 0.75 draws its first new value when the offset phase
    // wraps, a quarter cycle in; phase offsets outside [0, 1) are reduced.
    for (float offset : {0.75f, -0.25f, 1.75f}) {
        // All three offsets reduce to 0.75, which leaves a quarter turn to the wrap: 12000 samples
        // at 1 Hz. The loop gives up after half a second, so an LFO that never draws fails the
        // check instead of hanging.
        LfoFrame sh{turn_increment(1.0f, kRate), uint8_t(LfoShape::SampleAndHold), 0.0f};
        OscillatorState o;
        o.rng = 12345;
        o.held = 0.5f;
        int changed_at = -1;
        for (int i = 0; i < 24000 && changed_at < 0; ++i)
            if (lfo_step(o, offset, sh, 0.0f) != 0.5f) changed_at = i;
        // One sample of slack allows for the rounding of the increment.
        EXPECT_NEAR(changed_at, 12000, 1) << offset;
    }
}

TEST(Lfo, FrameFromTheParameters) {
    LfoParams p = LfoParams("LFO 1", 0, 0.3f).with_sync().with_delay();
    p.rate->prepare(kRate);
    p.shape->set_plain(int32_t(LfoShape::Square));
    p.delay->set_plain(1.5f);
    // Sync is still off here, so the tempo has no effect and the parameter's own 0.3 Hz sets the
    // increment.
    LfoFrame f = lfo_frame(p, 120.0f, kRate);
    EXPECT_EQ(f.shape, uint8_t(LfoShape::Square));
    EXPECT_FLOAT_EQ(f.delay_s, 1.5f);
    EXPECT_EQ(f.increment, turn_increment(0.3f, kRate));
    // A quarter note at 120 beats per minute lasts half a second, so the synced LFO runs at 2 Hz
    // and the rate parameter is ignored.
    p.sync->set_plain(int32_t(SyncDivision::Quarter));
    f = lfo_frame(p, 120.0f, kRate);
    EXPECT_EQ(f.increment, turn_increment(2.0f, kRate));
}

TEST(Modulation, VoiceSources) {
    auto v = std::make_unique<SynthVoice>();
    v->start(VoiceStart{{}, 5, 0.6f, 0.8f, 90});
    v->env1.level = 0.25f;
    v->env2.level = 0.75f;
    ModSourceValues controllers{};
    // Every controller entry gets a different value, so the checks below can tell which sources
    // come from the controllers and which from the voice.
    for (size_t i = 0; i < controllers.size(); ++i)
        controllers[i] = 0.01f * float(i + 1);
    const std::array<LfoFrame, 2> lfos{LfoFrame{turn_increment(2.0f, kRate), 0, 0.0f},
                                       LfoFrame{0, uint8_t(LfoShape::SampleAndHold), 0.0f}};
    const ModSourceValues s = voice_sources(*v, lfos, controllers, 1.0f / kRate);
    EXPECT_EQ(s[0], 0.25f);
    EXPECT_EQ(s[1], 0.75f);
    // The call steps the LFO before reading it: after one sample at 2 Hz the phase is 2 / 48000 of
    // a turn past the voice's own offset.
    EXPECT_NEAR(s[2], std::sin(2 * std::numbers::pi * (v->lfo_phase_offsets[0] + 2.0 / kRate)), 1e-5);
    EXPECT_EQ(s[3], v->lfo2.held); // still the value drawn at note start
    EXPECT_EQ(s[4], 0.6f);
    // Key tracking is 0 at note 60 and covers 60 notes on each side, so note 90 gives (90 - 60) /
    // 60 = 0.5.
    EXPECT_EQ(s[5], 0.5f);
    for (size_t i : {6u, 7u, 8u, 10u, 11u, 12u})
        EXPECT_EQ(s[i], controllers[i]);
    EXPECT_EQ(s[9], v->random_value);
    EXPECT_FLOAT_EQ(v->time_since_start, 1.0f / kRate);

    struct KeyCase {
        uint8_t note;
        float track;
    };
    // Note 127 would give 67 / 60, about 1.12, and is held at 1.
    for (KeyCase c : {KeyCase{60, 0.0f}, KeyCase{120, 1.0f}, KeyCase{0, -1.0f}, KeyCase{127, 1.0f}}) {
        v->start(VoiceStart{{}, 5, 0.6f, 0.8f, c.note});
        EXPECT_EQ(voice_sources(*v, lfos, controllers, 1.0f / kRate)[5], c.track) << int(c.note);
    }
}

// The voice step (the moving routes over sums kept from the still ones) gives what the
// whole evaluation gives: the record, Amp and pan, and every source when asked for.
TEST(Modulation, VoiceStepMatchesTheFullEvaluation) {
    const auto E1 = ModSource::Env1, E2 = ModSource::Env2, L1 = ModSource::Lfo1, L2 = ModSource::Lfo2;
    // Mixes routes with and without via and flip, one to an effect, two into Amp, and a NaN amount
    // that must count as nothing in both evaluations.
    RouteSlots crowded{route(E1, ModDest::Amp, 0.7f),
                       route(L1, ModDest::Pitch, 0.25f, uint8_t(ModSource::ModWheel), true),
                       route(ModSource::KeyTrack, ModDest::Pan, -0.5f),
                       route(L2, ModDest::VowelX, 0.3f, uint8_t(E2)),
                       route(ModSource::Random, ModDest::F2Freq, 0.2f, kNoVia, true),
                       route(E2, ModDest::FxFilterCutoff, 0.9f),
                       route(E1, ModDest::Amp, 0.6f),
                       route(ModSource::Velocity, ModDest::Octave, kNan)};
    RouteSlots bypassed = crowded;
    for (size_t i = 0; i < bypassed.size(); i += 2)
        bypassed[i].bypassed = true;
    // Still and moving routes mixed in one sum, in every order.
    const auto MW = ModSource::ModWheel, VL = ModSource::Velocity;
    RouteSlots mixed{route(VL, ModDest::VowelY, 0.3f),
                     route(MW, ModDest::VowelY, 0.2f, kNoVia, true),
                     route(E1, ModDest::VowelY, 0.5f),
                     route(ModSource::Aftertouch, ModDest::VowelY, -0.4f),
                     route(L1, ModDest::VowelY, 0.1f, uint8_t(VL)),
                     route(ModSource::KeyTrack, ModDest::Pitch, 0.1f),
                     route(MW, ModDest::Pan, 0.5f, uint8_t(E2)),
                     route(ModSource::Random, ModDest::Amp, 0.5f, uint8_t(L2))};
    const RouteSlots cases[] = {{}, {route(E1, ModDest::Amp, 1.0f)}, crowded, bypassed, mixed};
    // The first LFO's delay ends after 48 samples, so its fade-in starts within the run. The
    // second takes 160 samples per turn, so at least one new value is drawn in 300.
    const std::array<LfoFrame, 2> lfos{
        LfoFrame{turn_increment(7.0f, kRate), 0, 0.001f},
        LfoFrame{turn_increment(300.0f, kRate), uint8_t(LfoShape::SampleAndHold), 0.0f}};
    for (size_t c = 0; c < std::size(cases); ++c) {
        ModSourceValues controllers{};
        controllers[ModSource::ModWheel] = 0.4f;
        controllers[ModSource::Aftertouch] = 0.2f;
        auto a = std::make_unique<SynthVoice>(), b = std::make_unique<SynthVoice>();
        // Both voices get the same start record, so their random values and phase offsets agree.
        // Voice `a` takes the full evaluation and `b` the stepwise one.
        a->start(VoiceStart{{}, 11, 0.6f, 0.8f, 84});
        b->start(VoiceStart{{}, 11, 0.6f, 0.8f, 84});
        VoiceModFrame frame{lfos, controllers, RouteProgram::compile(cases[c]), 1.01f, 0.3f, 1.0f / kRate};
        VoiceModCache cache;
        for (int i = 0; i < 300; ++i) {
            // What the voice keeps between samples follows the controllers and the note.
            if (i == 100) {
                controllers[ModSource::ModWheel] = 0.9f;
                frame.controllers = controllers;
                // The routes are compiled once, and sums may have been kept with the wheel at 0.4.
                // This call marks the frame as changed after the new controllers are in place.
                frame.changed();
            }
            if (i == 200) {
                // A new note changes velocity, key tracking and the random value without a call to
                // `frame.changed()`, so the step has to notice the restart from the voice itself.
                a->start(VoiceStart{{}, 12, 0.3f, 0.5f, 40});
                b->start(VoiceStart{{}, 12, 0.3f, 0.5f, 40});
            }
            a->env1.level = b->env1.level = 0.001f * float(i);
            a->env2.level = b->env2.level = 1.0f - 0.002f * float(i);
            // Each path steps its own voice exactly once per sample; a second call on either would
            // put the LFOs and the time out of step.
            const ModSourceValues s = voice_sources(*a, lfos, controllers, frame.sample_period);
            const ModDestValues sums = ModMatrix::route_sums(cases[c], s);
            const VoiceModulation want = voice_modulation(sums, frame.bend_ratio);
            const std::array<float, 2> pan = voice_pan_gains(*a, sums[ModDest::Pan], frame.spread);

            // Asking for all sources only on every third sample also tests the steps in between,
            // whose skipped work must not disturb later results.
            const bool every_source = i % 3 == 0;
            const VoiceModStep got = modulate_voice(*b, cache, frame, every_source);
            // The bytes are compared, so even a -0 in place of a 0 fails.
            ASSERT_EQ(std::memcmp(&got.mod, &want, sizeof want), 0) << "case " << c << ", sample " << i;
            ASSERT_EQ(got.amp, amp_factor(sums)) << "case " << c << ", sample " << i;
            ASSERT_EQ(got.pan, pan) << "case " << c << ", sample " << i;
            if (every_source) {
                ASSERT_EQ(cache.sources(), s) << "case " << c << ", sample " << i;
            }
        }
        // The LFOs and the clock must have moved on in `b` whether or not a route read them; the
        // first case has no routes at all.
        EXPECT_EQ(a->lfo1.phase, b->lfo1.phase);
        EXPECT_EQ(a->lfo2.held, b->lfo2.held);
        EXPECT_EQ(a->time_since_start, b->time_since_start);
    }
}

// The per-sample steps of a voice's modulation allocate nothing.
TEST(Modulation, PerSampleStepsDoNotAllocate) {
    SynthParams params;
    auto v = std::make_unique<SynthVoice>();
    v->start(VoiceStart{{}, 3, 0.5f, 0.7f, 64});
    const ModSourceValues controllers{};
    // The guard starts after the parameters and the voice are built, so their own allocations are
    // not counted.
    alloc_counter::Guard guard;
    float acc = 0.0f;
    for (int i = 0; i < 1000; ++i) {
        const RouteSlots routes = ModMatrix::snapshot(params.mod);
        const std::array<LfoFrame, 2> lfos{lfo_frame(params.lfo1, 120.0f, kRate),
                                           lfo_frame(params.lfo2, 120.0f, kRate)};
        const ModDestValues sums =
            ModMatrix::route_sums(routes, voice_sources(*v, lfos, controllers, 1.0f / kRate));
        // Adding the results up keeps the calls from being optimised away, and a NaN or infinity
        // from any sample would still be visible in `acc` at the end.
        acc += voice_modulation(sums, 1.0f).pitch_ratio + amp_factor(sums) +
               voice_pan_gains(*v, sums[ModDest::Pan], 0.3f)[0];
    }
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_TRUE(std::isfinite(acc));
}

} // namespace
