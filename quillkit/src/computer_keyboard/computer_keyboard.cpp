/*
 * Maps characters to note events through one table whose index serves as both slot and semitone. A
 * press stores its computed note in the slot, and both ways of releasing read it back from there
 * instead of computing it again. The on-screen labels repeat the press formula, so the two must
 * change together.
 */
#include "quillkit/src/computer_keyboard/computer_keyboard.h"

namespace orvel {

namespace {
constexpr char32_t kKeys[computer_keyboard::kSlots] = {U'a', U'w', U's', U'e', U'd', U'f', U't', U'g', U'y',
                                                       U'h', U'u', U'j', U'k', U'o', U'l', U'p', U';', U'\''};
} // namespace

std::optional<std::pair<uint8_t, uint8_t>> computer_keyboard::semitone_of(char32_t c) {
    for (uint8_t i = 0; i < kSlots; ++i)
        if (kKeys[i] == c) return std::pair<uint8_t, uint8_t>{i, i};
    return std::nullopt;
}

std::optional<GuiNoteEvent> ComputerKeyboard::key_down(char32_t c) {
    if (c == U'x') {
        if (octave < 8) ++octave;
        return std::nullopt;
    }
    if (c == U'z') {
        if (octave > 0) --octave;
        return std::nullopt;
    }
    const auto slot = computer_keyboard::semitone_of(c);
    if (!slot) return std::nullopt;
    Slot& s = slots[slot->first];
    // A repeated press of a held key gives no second note-on and keeps the stored note, even if
    // the octave has moved since.
    if (s.held) return std::nullopt;
    s.held = true;
    // Octave 4, slot 0 gives 4 * 12 + 0 + 12 = 60; octave 8, slot 17 gives 125, still within
    // MIDI's 0..127.
    s.note = static_cast<uint8_t>(octave * 12 + slot->second + 12);
    return GuiNoteEvent::note_on(s.note, velocity);
}

std::optional<GuiNoteEvent> ComputerKeyboard::key_up(char32_t c) {
    const auto slot = computer_keyboard::semitone_of(c);
    if (!slot) return std::nullopt;
    Slot& s = slots[slot->first];
    const bool was_held = s.held;
    s.held = false;
    // A key already let go by release_all ends here, so its note-off is not sent twice.
    if (!was_held) return std::nullopt;
    return GuiNoteEvent::note_off(s.note);
}

std::vector<GuiNoteEvent> ComputerKeyboard::release_all() {
    std::vector<GuiNoteEvent> out;
    for (Slot& s : slots) {
        if (!s.held) continue;
        s.held = false;
        out.push_back(GuiNoteEvent::note_off(s.note));
    }
    return out;
}

std::vector<std::pair<uint8_t, char32_t>> key_label_pairs(const ComputerKeyboard* keyboard) {
    std::vector<std::pair<uint8_t, char32_t>> out;
    if (!keyboard) return out;
    for (uint8_t i = 0; i < computer_keyboard::kSlots; ++i) {
        const char32_t c = kKeys[i];
        const char32_t label = (c >= U'a' && c <= U'z') ? c - U'a' + U'A' : c;
        out.emplace_back(static_cast<uint8_t>(keyboard->octave * 12 + i + 12), label);
    }
    return out;
}

} // namespace orvel
