// MIDI controller values, the sustain pedal and the note actions one host event yields.
#pragma once

#include <cstdint>

#include "framework/plugin.h"

namespace orvel {

enum class NoteActionKind : uint8_t { NoteOn = 0, NoteOff = 1, Choke = 2 };

struct NoteAction {
    NoteActionKind kind;
    uint8_t note;
    float velocity;
};

// A small value: at most one action, a note range, or a copy of the sustained set.
class NoteActions {
  public:
    static NoteActions none() { return NoteActions(); }
    static NoteActions single(NoteActionKind kind, uint8_t note, float velocity);
    static NoteActions range(NoteActionKind kind, uint8_t first, uint8_t last);
    static NoteActions pedal_release(uint64_t low, uint64_t high);

    // The next action, or false at the end.
    bool next(NoteAction& out);

  private:
    enum class Shape : uint8_t { Empty, Single, Range, PedalRelease };
    Shape shape_ = Shape::Empty;
    NoteActionKind kind_ = NoteActionKind::NoteOn;
    uint16_t cursor_ = 0; // next note of a range (16 bits: a range may end at 255)
    uint8_t last_ = 0;
    float velocity_ = 0.0f;
    uint64_t words_[2] = {0, 0};
};

struct ControllerState {
    uint64_t sustained[2] = {0, 0}; // notes released while the pedal was down
    float pitch_bend = 0.0f;        // -1..1
    float mod_wheel = 0.0f;         // CC 1
    float aftertouch = 0.0f;        // channel pressure
    float breath = 0.0f;            // CC 2
    float expression = 1.0f;        // CC 11
    bool pedal_down = false;        // CC 64
    bool latch = false;             // toggles at every press

    // Empties the sustained set and clears the pedal flags; controller values stay.
    void reset();
    NoteActions release_range(uint8_t first, uint8_t last);
};

// Interprets one host event: updates the controllers, yields the note actions.
NoteActions handle_note_event(ControllerState& state, const fw::Event& event);

// Smoothed pedal and latch values: the sources PD and PL.
struct PedalSmoother {
    float coefficient = 0.0f;
    float pedal = 0.0f;
    float latch = 0.0f;

    explicit PedalSmoother(float sample_rate) { set_sample_rate(sample_rate); }
    void set_sample_rate(float sample_rate);
    void step(bool pedal_down, bool latch_on);
    // Both values sit on their targets: a step would change nothing.
    bool settled(bool pedal_down, bool latch_on) const {
        return pedal == (pedal_down ? 1.0f : 0.0f) && latch == (latch_on ? 1.0f : 0.0f);
    }
};

} // namespace orvel
