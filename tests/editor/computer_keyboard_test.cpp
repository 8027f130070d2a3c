// The computer keyboard as a plain model: letter keys to notes, the octave keys, each key
// keeping the note it started, the release of every key on focus loss, and the labels it
// lends the on-screen keys.
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "quillkit/src/computer_keyboard/computer_keyboard.h"

namespace orvel {
namespace {

using Label = std::pair<uint8_t, char32_t>;

TEST(ComputerKeyboard, StartsAtOctaveFourWithNoKeyHeld) {
    const ComputerKeyboard k;
    EXPECT_EQ(k.octave, 4);
    // Every note_on expected in this file carries this default velocity.
    EXPECT_FLOAT_EQ(k.velocity, 0.7f);
    for (const auto& s : k.slots)
        EXPECT_FALSE(s.held);
}

TEST(ComputerKeyboard, KeyTableMapsEachCharacterToItsSemitone) {
    const char32_t keys[] = {U'a', U'w', U's', U'e', U'd', U'f', U't', U'g', U'y',
                             U'h', U'u', U'j', U'k', U'o', U'l', U'p', U';', U'\''};
    // The index runs to kSlots, so the array above must list one character per slot, in slot
    // order.
    for (uint8_t i = 0; i < computer_keyboard::kSlots; ++i) {
        const auto slot = computer_keyboard::semitone_of(keys[i]);
        // The fatal form stops the test before the next line dereferences an empty optional.
        ASSERT_TRUE(slot) << char(keys[i]);
        // Slot and semitone are the same number here: k is entry 12, so it gives {12, 12} and
        // sounds an octave above a.
        EXPECT_EQ(*slot, (std::pair<uint8_t, uint8_t>{i, i}));
    }
    // The octave keys have no slot; characters are compared exactly (no case folding).
    for (char32_t c : {U'x', U'z', U'A', U'K', U'q', U'1', U' ', U'\0', char32_t(0x10FFFF), char32_t(0xE1)})
        EXPECT_FALSE(computer_keyboard::semitone_of(c)) << uint32_t(c);
}

TEST(ComputerKeyboard, LettersPlayNotesAtTheCurrentOctave) {
    struct Case {
        int octave_shift; // x presses (positive) or z presses (negative) before the key
        char32_t key;
        uint8_t note;
    };
    // The note is 12 * (octave + 1) + semitone. With no shift, a gives 12 * 5 + 0 = 60; one z
    // press and w give 12 * 4 + 1 = 49; the apostrophe at octave 8 gives 108 + 17 = 125.
    const Case cases[] = {
        {0, U'a', 60},  {0, U'k', 72},   {0, U'\'', 77}, {1, U'a', 72},   {-1, U'w', 49},
        {-4, U'a', 12}, {4, U'\'', 125}, {-9, U'a', 12}, {9, U'\'', 125}, // clamped at 0 and 8
    };
    for (const Case& c : cases) {
        ComputerKeyboard k;
        // The sign of the shift lets at most one of these two loops run. An octave key changes
        // state but returns no event.
        for (int i = 0; i < c.octave_shift; ++i)
            EXPECT_FALSE(k.key_down(U'x'));
        for (int i = 0; i > c.octave_shift; --i)
            EXPECT_FALSE(k.key_down(U'z'));
        EXPECT_EQ(k.key_down(c.key), GuiNoteEvent::note_on(c.note, 0.7f))
            << "shift " << c.octave_shift << " key " << char(c.key);
    }
}

TEST(ComputerKeyboard, OctaveKeysStayWithinZeroToEight) {
    ComputerKeyboard k;
    // Starting from 4, the fifth press would reach 9 and has to be dropped.
    for (int i = 0; i < 5; ++i)
        k.key_down(U'x');
    EXPECT_EQ(k.octave, 8);
    // Eight presses get from 8 down to 0 and the other four must change nothing.
    for (int i = 0; i < 12; ++i)
        k.key_down(U'z');
    EXPECT_EQ(k.octave, 0);
    EXPECT_FALSE(k.key_up(U'x')) << "releasing an octave key does nothing";
    EXPECT_FALSE(k.key_up(U'z'));
    EXPECT_EQ(k.octave, 0);
}

TEST(ComputerKeyboard, EveryKeyAtEveryOctaveStaysAMidiNote) {
    ComputerKeyboard k;
    for (int i = 0; i < 4; ++i)
        k.key_down(U'z');
    for (int octave = 0; octave <= 8; ++octave) {
        ASSERT_EQ(k.octave, octave);
        // The label pairs list the note of each key at the current octave, so the whole range can
        // be checked without pressing and releasing keys.
        for (const auto& [note, label] : key_label_pairs(&k)) {
            EXPECT_GE(note, 12);
            EXPECT_LE(note, 125);
        }
        k.key_down(U'x');
    }
}

TEST(ComputerKeyboard, ReleasesEndTheNoteTheirPressStarted) {
    ComputerKeyboard k;
    EXPECT_EQ(k.key_down(U'a'), GuiNoteEvent::note_on(60, 0.7f));
    EXPECT_FALSE(k.key_down(U'a')) << "a held key never starts a second note";
    // The octave moves to 5 while a is still held, so s starts 72 + 2 = 74, and a has to be
    // released by its stored note rather than one worked out again.
    k.key_down(U'x');
    EXPECT_EQ(k.key_down(U's'), GuiNoteEvent::note_on(74, 0.7f));
    EXPECT_EQ(k.key_up(U'a'), GuiNoteEvent::note_off(60)) << "the note it started, not 72";
    EXPECT_FALSE(k.key_up(U'a')) << "a second release sends nothing";
    EXPECT_EQ(k.key_up(U's'), GuiNoteEvent::note_off(74));
    // A key pressed before the editor opened (or swallowed on press) ends nothing.
    EXPECT_FALSE(k.key_up(U'k'));
    // Unlike k, which has a slot that was never pressed, q has no slot at all.
    EXPECT_FALSE(k.key_up(U'q'));
    EXPECT_EQ(k.key_down(U'a'), GuiNoteEvent::note_on(72, 0.7f)) << "released keys play again";
}

TEST(ComputerKeyboard, FocusLossReleasesHeldKeysInTableOrder) {
    ComputerKeyboard k;
    k.key_down(U'k');
    k.key_down(U'a');
    k.key_down(U's');
    // From here the octave no longer matches the held notes, so the releases below show that the
    // stored notes are used.
    k.key_down(U'x');
    k.key_down(U'e');
    k.key_up(U'e');
    // The order comes from the slots (a 0, s 2, k 12), not from the presses, which began with k.
    // The e key is missing because it was already released.
    EXPECT_EQ(k.release_all(),
              (std::vector<GuiNoteEvent>{GuiNoteEvent::note_off(60), GuiNoteEvent::note_off(62),
                                         GuiNoteEvent::note_off(72)}));
    EXPECT_EQ(k.octave, 5) << "the octave stays";
    EXPECT_TRUE(k.release_all().empty());
    EXPECT_FALSE(k.key_up(U'a')) << "the keys are up now";
    EXPECT_EQ(k.key_down(U'a'), GuiNoteEvent::note_on(72, 0.7f));
}

TEST(ComputerKeyboard, KeyLabelsFollowTheOctave) {
    EXPECT_TRUE(key_label_pairs(nullptr).empty());
    ComputerKeyboard k;
    k.key_down(U'x');
    const std::vector<Label> labels = key_label_pairs(&k);
    // Labels are upper case although the key lookup accepts only lower case letters. The notes
    // start at 72 because one x press moved the octave to 5.
    const std::vector<Label> expect = {
        {72, U'A'}, {73, U'W'}, {74, U'S'}, {75, U'E'}, {76, U'D'}, {77, U'F'},
        {78, U'T'}, {79, U'G'}, {80, U'Y'}, {81, U'H'}, {82, U'U'}, {83, U'J'},
        {84, U'K'}, {85, U'O'}, {86, U'L'}, {87, U'P'}, {88, U';'}, {89, U'\''},
    };
    EXPECT_EQ(labels, expect);
    // Three presses reach octave 8 and the last two are clamped, so the first label sits at 12 * 9
    // = 108.
    for (int i = 0; i < 5; ++i)
        k.key_down(U'x');
    const std::vector<Label> top = key_label_pairs(&k);
    EXPECT_EQ(top.front(), (Label{108, U'A'}));
    EXPECT_EQ(top.back(), (Label{125, U'\''}));
}

} // namespace
} // namespace orvel
