// Letter keys of the computer keyboard as notes, with an octave shift: a row of 18 keys
// from C upwards, x and z for the octave. Each key keeps the note it started, so an
// octave change while keys are down never strands a note.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quillkit/src/osc_buffer/note_queue.h"

namespace orvel {

// What the key listener reports: a press or a release of one key position's character,
// or the release of every key (the window lost the keyboard focus).
struct KeyEvent {
    enum class Kind : uint32_t { Press = 0, Release = 1, ReleaseAll = 2 };
    Kind kind = Kind::Press;
    char32_t character = 0; // ignored for ReleaseAll
};

namespace computer_keyboard {
inline constexpr size_t kSlots = 18;
// (slot, semitone above the octave's C) of a key character; none for other characters.
std::optional<std::pair<uint8_t, uint8_t>> semitone_of(char32_t c);
} // namespace computer_keyboard

class ComputerKeyboard {
  public:
    struct Slot {
        bool held = false;
        uint8_t note = 0;
    };
    std::array<Slot, computer_keyboard::kSlots> slots{};
    float velocity = 0.7f;
    uint8_t octave = 4; // octave of slot 0, 0..8

    std::optional<GuiNoteEvent> key_down(char32_t c);
    std::optional<GuiNoteEvent> key_up(char32_t c);
    // Every held key released, slot order: the note-offs of the notes they started.
    std::vector<GuiNoteEvent> release_all();
};

// (note, upper-case label) per slot for the on-screen keys; empty without a keyboard.
std::vector<std::pair<uint8_t, char32_t>> key_label_pairs(const ComputerKeyboard* keyboard);

} // namespace orvel
