/*
 * Turns one host event into controller updates and a short sequence of note actions, held by value
 * without allocation. handle_note_event sends ordinary key releases through release_range, which
 * yields them at once or, while the pedal is down, records them in a bit set that lifting the
 * pedal plays back. The caller takes the actions by calling next until it returns false.
 * PedalSmoother separately turns the two pedal flags into gliding values.
 */
#include "src/lib/controllers.h"

#include <bit>
#include <cmath>

#include "framework/numeric.h"

namespace orvel {

namespace {

// The MIDI controllers the instrument follows.
constexpr uint8_t kCcModWheel = 1;
constexpr uint8_t kCcBreath = 2;
constexpr uint8_t kCcExpression = 11;
constexpr uint8_t kCcSustain = 64;
constexpr uint8_t kCcAllSoundOff = 120;
constexpr uint8_t kCcAllNotesOff = 123;
constexpr uint8_t kLastMidiNote = 127;

// The pedal and latch smoothing: a 5 ms time constant; 240 samples (5 ms at 48 kHz)
// when the sample rate is unusable.
constexpr float kPedalSeconds = 0.005f;
constexpr float kFallbackPedalSamples = 240.0f;

void clear_bit(uint64_t (&set)[2], uint8_t note) {
    // The upper bits of the note pick the word and the lower six the bit: note 70 is bit 6 of word
    // 1. From 128 on the word index would leave the array.
    if (note < 128) set[note >> 6] &= ~(uint64_t{1} << (note & 63));
}

void set_bits(uint64_t (&set)[2], uint8_t first, uint8_t last) {
    for (unsigned n = first; n <= last && n < 128; ++n)
        set[n >> 6] |= uint64_t{1} << (n & 63);
}

// A note number of an event, if it names one we can hold (0..255 fits the actions;
// notes of 128 and above never touch a bit set).
bool event_note(const fw::Event& e, uint8_t& note) {
    // A negative number means that the event names no note; note-off and choke then apply to all
    // notes, and note-on is ignored.
    if (e.note < 0) return false;
    // Capped rather than wrapped: 300 becomes 255, where a bare cast would turn it into note 44.
    note = static_cast<uint8_t>(e.note > 255 ? 255 : e.note);
    return true;
}

} // namespace

NoteActions NoteActions::single(NoteActionKind kind, uint8_t note, float velocity) {
    NoteActions a;
    a.shape_ = Shape::Single;
    a.kind_ = kind;
    a.cursor_ = note;
    a.velocity_ = velocity;
    return a;
}

NoteActions NoteActions::range(NoteActionKind kind, uint8_t first, uint8_t last) {
    NoteActions a;
    a.shape_ = Shape::Range;
    a.kind_ = kind;
    a.cursor_ = first;
    a.last_ = last;
    return a;
}

// The words are copied, so the caller may clear its own set right after this call.
NoteActions NoteActions::pedal_release(uint64_t low, uint64_t high) {
    NoteActions a;
    a.shape_ = Shape::PedalRelease;
    a.kind_ = NoteActionKind::NoteOff;
    a.words_[0] = low;
    a.words_[1] = high;
    return a;
}

bool NoteActions::next(NoteAction& out) {
    switch (shape_) {
    case Shape::Empty:
        return false;
    case Shape::Single:
        out = {kind_, static_cast<uint8_t>(cursor_), velocity_};
        shape_ = Shape::Empty;
        return true;
    case Shape::Range:
        // A range whose first note lies above its last yields nothing.
        if (cursor_ > last_) return false;
        out = {kind_, static_cast<uint8_t>(cursor_), 0.0f};
        ++cursor_;
        return true;
    case Shape::PedalRelease:
        for (int w = 0; w < 2; ++w) {
            if (words_[w] != 0) {
                // Takes the lowest set bit and then clears it, so notes come out in ascending
                // order: binary 10100 gives 2, then 4. Bit 6 of the second word is note 64 + 6 =
                // 70.
                const int bit = std::countr_zero(words_[w]);
                words_[w] &= words_[w] - 1;
                out = {NoteActionKind::NoteOff, static_cast<uint8_t>(w * 64 + bit), 0.0f};
                return true;
            }
        }
        return false;
    }
    return false;
}

void ControllerState::reset() {
    // Deferred releases are dropped here without yielding note-offs.
    sustained[0] = sustained[1] = 0;
    pedal_down = false;
    latch = false;
}

NoteActions ControllerState::release_range(uint8_t first, uint8_t last) {
    if (pedal_down) {
        // The notes keep sounding until the pedal goes up, when the set is turned into note-offs.
        set_bits(sustained, first, last);
        return NoteActions::none();
    }
    return NoteActions::range(NoteActionKind::NoteOff, first, last);
}

NoteActions handle_note_event(ControllerState& s, const fw::Event& e) {
    using T = fw::Event::Type;
    uint8_t note = 0;
    switch (e.type) {
    case T::NoteOn: {
        if (!event_note(e, note)) return NoteActions::none();
        // A NaN velocity is not above 0: it releases like a note-off.
        if (e.value > 0.0f) {
            // A key struck again is held again, so its earlier deferred release must not end it
            // when the pedal lifts.
            clear_bit(s.sustained, note);
            return NoteActions::single(NoteActionKind::NoteOn, note, num::clamp(e.value, 0.0f, 1.0f));
        }
        return s.release_range(note, note);
    }
    case T::NoteOff:
        if (!event_note(e, note)) return s.release_range(0, kLastMidiNote);
        return s.release_range(note, note);
    case T::Choke:
        if (!event_note(e, note)) {
            s.sustained[0] = s.sustained[1] = 0;
            return NoteActions::range(NoteActionKind::Choke, 0, kLastMidiNote);
        }
        clear_bit(s.sustained, note);
        return NoteActions::range(NoteActionKind::Choke, note, note);
    case T::ChannelPressure:
        s.aftertouch = num::clamp(e.value, 0.0f, 1.0f);
        return NoteActions::none();
    case T::PitchBend:
        // Maps 0..1 to -1..1 with the centre at 0.5: 0.75 gives 0.5.
        s.pitch_bend = num::clamp(2.0f * e.value - 1.0f, -1.0f, 1.0f);
        return NoteActions::none();
    case T::ControlChange:
        switch (e.cc) {
        case kCcModWheel:
            s.mod_wheel = num::clamp(e.value, 0.0f, 1.0f);
            break;
        case kCcBreath:
            s.breath = num::clamp(e.value, 0.0f, 1.0f);
            break;
        case kCcExpression:
            s.expression = num::clamp(e.value, 0.0f, 1.0f);
            break;
        case kCcSustain: {
            const bool down = e.value >= 0.5f;
            // Only changes of the pedal count. A repeated value on the same side of 0.5 does
            // nothing, so a stream of "down" values toggles the latch once.
            if (s.pedal_down && !down) {
                s.pedal_down = false;
                // The set has to be copied into the actions before it is cleared, or no note would
                // be released.
                const NoteActions release = NoteActions::pedal_release(s.sustained[0], s.sustained[1]);
                s.sustained[0] = s.sustained[1] = 0;
                return release;
            }
            if (!s.pedal_down && down) {
                s.latch = !s.latch;
                s.pedal_down = true;
            }
            break;
        }
        case kCcAllSoundOff:
            s.sustained[0] = s.sustained[1] = 0;
            return NoteActions::range(NoteActionKind::Choke, 0, kLastMidiNote);
        // Goes around release_range, so the notes are released even while the pedal is down; the
        // pedal state itself stays.
        case kCcAllNotesOff:
            s.sustained[0] = s.sustained[1] = 0;
            return NoteActions::range(NoteActionKind::NoteOff, 0, kLastMidiNote);
        default:
            break;
        }
        return NoteActions::none();
    case T::ParamValue:
    case T::ParamMod:
        return NoteActions::none();
    }
    return NoteActions::none();
}

void PedalSmoother::set_sample_rate(float sample_rate) {
    // Catches NaN and infinity as well as zero and negative rates. At 48 kHz the coefficient is 1
    // - exp(-1/240), about 0.0042.
    if (!std::isfinite(sample_rate) || !(sample_rate > 0.0f)) {
        coefficient = 1.0f - std::exp(-1.0f / kFallbackPedalSamples);
        return;
    }
    coefficient = 1.0f - std::exp(-1.0f / (num::fmax(sample_rate, 1.0f) * kPedalSeconds));
}

void PedalSmoother::step(bool pedal_down, bool latch_on) {
    // The coefficient is per sample, so the 5 ms hold only with one step per sample; 240 steps at
    // 48 kHz cover about 63% of a jump. The snap at the end lets settled compare exactly, and it
    // also brings a non-finite value back to its target.
    auto follow = [this](float& v, float target) {
        v += coefficient * (target - v);
        if (std::fabs(target - v) < 0.00001f || !std::isfinite(v)) v = target;
    };
    follow(pedal, pedal_down ? 1.0f : 0.0f);
    follow(latch, latch_on ? 1.0f : 0.0f);
}

} // namespace orvel
