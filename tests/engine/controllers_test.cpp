/*
 * Feeds hand-made events to handle_note_event and checks both the note actions it returns and the
 * controller state it leaves. The helpers build an event and empty the returned sequence into a
 * vector, so a test can count the actions and look at their order. The state remembers the pedal,
 * the latch and the held notes from one call to the next, so within a test the order of events is
 * part of what is checked. The pedal smoother is stepped on its own, apart from the events.
 */
#include "src/lib/controllers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace orvel {
namespace {

using T = fw::Event::Type;

// The default note of -1 stands for no particular note: a note-off or choke then reaches all 128
// notes, while a note-on does nothing.
fw::Event ev(T type, int note = -1, float value = 0.0f, uint8_t cc = 0) {
    fw::Event e;
    e.type = type;
    e.note = static_cast<int16_t>(note);
    e.value = value;
    e.cc = cc;
    return e;
}
fw::Event cc(uint8_t number, float value) {
    return ev(T::ControlChange, -1, value, number);
}

// Pulls actions until next returns false. The vector keeps their order, which the pedal and
// all-notes tests depend on.
std::vector<NoteAction> drain(NoteActions a) {
    std::vector<NoteAction> out;
    NoteAction x;
    while (a.next(x))
        out.push_back(x);
    return out;
}

TEST(Controllers, NoteEventsYieldActions) {
    ControllerState s;
    auto on = drain(handle_note_event(s, ev(T::NoteOn, 60, 0.8f)));
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0].kind, NoteActionKind::NoteOn);
    EXPECT_EQ(on[0].note, 60);
    EXPECT_FLOAT_EQ(on[0].velocity, 0.8f);

    // Velocity 0 or NaN releases; velocity above 1 is clamped.
    for (float v : {0.0f, std::nanf("")}) {
        // A note-on with velocity 0 is a release by MIDI convention, and NaN is treated the same
        // way so that it never becomes a loudness.
        auto off = drain(handle_note_event(s, ev(T::NoteOn, 61, v)));
        ASSERT_EQ(off.size(), 1u);
        EXPECT_EQ(off[0].kind, NoteActionKind::NoteOff);
    }
    EXPECT_EQ(drain(handle_note_event(s, ev(T::NoteOn, 62, 7.0f)))[0].velocity, 1.0f);
    EXPECT_TRUE(drain(handle_note_event(s, ev(T::NoteOn, -1, 0.5f))).empty());

    auto all_off = drain(handle_note_event(s, ev(T::NoteOff)));
    ASSERT_EQ(all_off.size(), 128u);
    EXPECT_EQ(all_off.front().note, 0);
    EXPECT_EQ(all_off.back().note, 127);
    auto all_choke = drain(handle_note_event(s, ev(T::Choke)));
    ASSERT_EQ(all_choke.size(), 128u);
    EXPECT_EQ(all_choke[5].kind, NoteActionKind::Choke);

    // Notes past 127 act on their own number but never touch the sustained set.
    s.pedal_down = true;
    // The pedal is down, so the release is held back and yields no action. The two words of the
    // sustained set cover notes 0 to 127, so 300 has no bit there and must not change one that
    // belongs to another note.
    EXPECT_TRUE(drain(handle_note_event(s, ev(T::NoteOff, 300))).empty());
    EXPECT_EQ(s.sustained[0] | s.sustained[1], 0u);
}

TEST(Controllers, ControllerValues) {
    struct Case {
        fw::Event e;
        float ControllerState::*field;
        float expected;
    };
    // Controllers are clamped to 0..1, so 2 becomes 1 and -1 becomes 0. Pitch bend is spread to
    // -1..1 as 2v - 1: 0.5 gives 0, the centre. NaN counts as 0 and so lands on -1.
    const Case cases[] = {
        {cc(1, 0.25f), &ControllerState::mod_wheel, 0.25f},
        {cc(2, 2.0f), &ControllerState::breath, 1.0f},
        {cc(11, -1.0f), &ControllerState::expression, 0.0f},
        {ev(T::ChannelPressure, -1, 0.5f), &ControllerState::aftertouch, 0.5f},
        {ev(T::PitchBend, -1, 0.0f), &ControllerState::pitch_bend, -1.0f},
        {ev(T::PitchBend, -1, 1.0f), &ControllerState::pitch_bend, 1.0f},
        {ev(T::PitchBend, -1, 0.5f), &ControllerState::pitch_bend, 0.0f},
        {ev(T::PitchBend, -1, std::nanf("")), &ControllerState::pitch_bend, -1.0f},
    };
    for (const auto& c : cases) {
        ControllerState s;
        EXPECT_TRUE(drain(handle_note_event(s, c.e)).empty());
        EXPECT_EQ(s.*c.field, c.expected);
    }
}

TEST(Controllers, SustainPedalHoldsAndReleasesLowestFirst) {
    ControllerState s;
    drain(handle_note_event(s, cc(64, 0.5f))); // 0.5 counts as down
    ASSERT_TRUE(s.pedal_down);
    EXPECT_TRUE(s.latch);
    // Released out of order on purpose, so the ascending order checked below cannot come from the
    // order of the events.
    for (int n : {72, 60, 100})
        EXPECT_TRUE(drain(handle_note_event(s, ev(T::NoteOff, n))).empty());
    // A new note-on takes 60 out of the held set.
    drain(handle_note_event(s, ev(T::NoteOn, 60, 1.0f)));
    // Just under the threshold of 0.5, so the pedal goes up. Note 60 is absent because its key was
    // struck again; releasing it here would cut a note that is still being played.
    auto released = drain(handle_note_event(s, cc(64, 0.49f)));
    ASSERT_EQ(released.size(), 2u);
    EXPECT_EQ(released[0].note, 72);
    EXPECT_EQ(released[1].note, 100);
    EXPECT_FALSE(s.pedal_down);
    EXPECT_EQ(s.sustained[0] | s.sustained[1], 0u);

    // Presses toggle the latch: three presses leave it set, the fourth clears it.
    ControllerState t;
    // The latch flips on the press and not on the release: on, off, on after three rounds.
    for (int i = 0; i < 3; ++i) {
        drain(handle_note_event(t, cc(64, 1.0f)));
        drain(handle_note_event(t, cc(64, 0.0f)));
    }
    EXPECT_TRUE(t.latch);
    drain(handle_note_event(t, cc(64, 1.0f)));
    EXPECT_FALSE(t.latch);
}

TEST(Controllers, AllNotesOffAndAllSoundOffIgnoreThePedal) {
    ControllerState s;
    drain(handle_note_event(s, cc(64, 1.0f)));
    drain(handle_note_event(s, ev(T::NoteOff, 60)));
    // The note-offs come out at once although the pedal is down. The held set is emptied too, or
    // lifting the pedal later would release note 60 a second time.
    auto offs = drain(handle_note_event(s, cc(123, 0.0f)));
    EXPECT_EQ(offs.size(), 128u);
    EXPECT_EQ(offs[0].kind, NoteActionKind::NoteOff);
    EXPECT_TRUE(s.pedal_down);
    EXPECT_EQ(s.sustained[0], 0u);
    auto chokes = drain(handle_note_event(s, cc(120, 0.0f)));
    EXPECT_EQ(chokes.size(), 128u);
    EXPECT_EQ(chokes[0].kind, NoteActionKind::Choke);

    s.reset();
    EXPECT_FALSE(s.pedal_down);
    EXPECT_FALSE(s.latch);
}

TEST(Controllers, PedalSmoother) {
    // A rate that is zero, negative or not finite falls back to 48 kHz: 0.005 s · 48000 = 240
    // samples.
    for (float bad : {0.0f, -1.0f, std::nanf(""), INFINITY}) {
        PedalSmoother p(bad);
        EXPECT_FLOAT_EQ(p.coefficient, 1.0f - std::exp(-1.0f / 240.0f));
    }
    PedalSmoother p(48000.0f);
    int steps = 0;
    // The remaining distance shrinks by a constant factor and would not reach 0 cleanly by itself,
    // so the loop ends through the snap. From 0 it takes about 240 · ln(100000), or 2763 steps;
    // the bound of 100000 stops a smoother that never arrives.
    while (p.pedal != 1.0f && steps < 100000)
        p.step(true, false), ++steps;
    EXPECT_EQ(p.pedal, 1.0f); // snaps to the target once within 1e-5
    EXPECT_GT(steps, 240);    // ~5 ms time constant
    EXPECT_EQ(p.latch, 0.0f);
}

} // namespace
} // namespace orvel
