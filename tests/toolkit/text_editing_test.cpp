/*
 * Runs the single-line editing functions on plain values: a string and a selection go in, and a
 * moved selection, an edit or a piece of text comes out, with no widget involved. Positions are
 * byte offsets into UTF-8 text, so the shared sample puts a two-byte character in the middle, at
 * bytes 3 and 4. A selection is written as anchor then cursor and may run backwards. Tables hold
 * the cases, and a failing row prints its name or offset.
 */
#include <gtest/gtest.h>

#include "toolkit/widgets/text_editing.h"

using namespace tk;

namespace {

// "é" is two bytes: every step across it must land on a character boundary.
const std::string value = "ab \xC3\xA9x yz"; // a b ' ' é(2) x ' ' y z = 9 bytes

TEST(TextEditing, WordAtStopsAtSpacesAndCharacterBoundaries) {
    struct Case {
        size_t at;
        TextSelection word;
    } cases[] = {
        {0, {0, 2}}, {1, {0, 2}}, {2, {0, 2}},  // the end of a word belongs to it
        {3, {3, 6}}, {4, {3, 6}}, {6, {3, 6}},  // inside the two-byte character too
        {7, {7, 9}}, {9, {7, 9}}, {99, {7, 9}}, // past the end: the last word
    };
    for (const auto& c : cases)
        EXPECT_EQ(word_at(value, c.at), c.word) << "at " << c.at;
    EXPECT_EQ(word_at("a  b", 2), (TextSelection{2, 2})); // between two spaces: empty
    EXPECT_EQ(word_at("", 0), (TextSelection{0, 0}));
}

// A plain Left or Right on a non-empty selection only collapses it: {7, 2} goes to 2, not on to 1.
// With `extend` the first number stays put and just the second moves.
TEST(TextEditing, CursorMovesCollapseOrExtendTheSelection) {
    struct Case {
        const char* name;
        // Anchor first, cursor second. {50, 60} is first clamped to {9, 9} and then stepped left,
        // which gives {9, 8}.
        TextSelection from;
        CursorMove move;
        bool extend;
        TextSelection to;
    } cases[] = {
        {"left over the two-byte char", {5, 5}, CursorMove::Left, false, {3, 3}},
        {"right over the two-byte char", {3, 3}, CursorMove::Right, false, {5, 5}},
        {"left at the start stays", {0, 0}, CursorMove::Left, false, {0, 0}},
        {"right at the end stays", {9, 9}, CursorMove::Right, false, {9, 9}},
        {"left collapses to the near edge", {7, 2}, CursorMove::Left, false, {2, 2}},
        {"right collapses to the far edge", {7, 2}, CursorMove::Right, false, {7, 7}},
        {"shift-left extends", {2, 7}, CursorMove::Left, true, {2, 6}},
        {"shift-right extends past the char", {1, 3}, CursorMove::Right, true, {1, 5}},
        {"home", {4, 7}, CursorMove::Home, false, {0, 0}},
        {"shift-end keeps the anchor", {4, 7}, CursorMove::End, true, {4, 9}},
        {"out-of-range ends are clamped", {50, 60}, CursorMove::Left, true, {9, 8}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(move_cursor(value, c.from, c.move, c.extend), c.to) << c.name;
    EXPECT_EQ(select_all(value), (TextSelection{0, 9}));
}

// A non-empty selection is removed whichever key was pressed and whichever way it runs: {6, 1}
// drops bytes 1 to 5 and leaves the cursor at 1. With an empty one, a whole character goes, so
// both bytes of the accented letter vanish together.
TEST(TextEditing, EraseTakesTheSelectionOrOneWholeCharacter) {
    struct Case {
        const char* name;
        bool backward;
        TextSelection sel;
        // No value means there was nothing to erase. The number in an edit is the cursor's byte
        // offset afterwards.
        std::optional<TextEdit> result;
    } cases[] = {
        {"backspace after the two-byte char", true, {5, 5}, TextEdit{"ab x yz", 3}},
        {"delete before the two-byte char", false, {3, 3}, TextEdit{"ab x yz", 3}},
        {"backspace at the start: nothing", true, {0, 0}, std::nullopt},
        {"delete at the end: nothing", false, {9, 9}, std::nullopt},
        {"backspace takes a reversed selection", true, {6, 1}, TextEdit{"a yz", 1}},
        {"delete takes the selection", false, {1, 6}, TextEdit{"a yz", 1}},
        {"backspace with the cursor past the end", true, {40, 40}, TextEdit{"ab \xC3\xA9x y", 8}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.backward ? erase_backward(value, c.sel) : erase_forward(value, c.sel), c.result)
            << c.name;
}

TEST(TextEditing, ReplacingTheSelectionPutsTheCursorAfterTheText) {
    EXPECT_EQ(replace_selection(value, {2, 2}, "Q"), (TextEdit{"abQ \xC3\xA9x yz", 3}));
    // A reversed selection is replaced like a forward one. The cursor lands at 7 + 4 = 11,
    // counting the bytes of the inserted text and not its two characters.
    EXPECT_EQ(replace_selection(value, {9, 7}, "\xC3\xA9\xC3\xA9"),
              (TextEdit{"ab \xC3\xA9x \xC3\xA9\xC3\xA9", 11}));
    EXPECT_EQ(replace_selection(value, {0, 9}, ""), (TextEdit{"", 0}));
    EXPECT_EQ(selected_text(value, {6, 3}), "\xC3\xA9x");
    EXPECT_EQ(selected_text(value, {4, 4}), "");
}

// The room is the limit less the characters that remain once the selection is gone. Selecting {0,
// 3} leaves 5 of the 8, so a limit of 10 admits all of "12345".
TEST(TextEditing, ReplacingTheSelectionKeepsTheValueWithinItsLimit) {
    // `value` holds 8 characters in 9 bytes.
    const struct {
        const char* name;
        TextSelection sel;
        std::string_view text;
        // Counted in characters, unlike the offsets. An existing value longer than this is not
        // shortened; the insertion alone is refused.
        size_t max_chars;
        TextEdit result;
    } cases[] = {
        {"fits whole", {9, 9}, "12", 10, TextEdit{"ab \xC3\xA9x yz12", 11}},
        {"cut to the room left", {9, 9}, "1234", 10, TextEdit{"ab \xC3\xA9x yz12", 11}},
        {"cut at a character boundary",
         {0, 0},
         "\xC3\xA9\xC3\xA9\xC3\xA9",
         10,
         TextEdit{"\xC3\xA9\xC3\xA9"
                  "ab \xC3\xA9x yz",
                  4}},
        {"the selection makes room", {0, 3}, "12345", 10, TextEdit{"12345\xC3\xA9x yz", 5}},
        {"a full value takes nothing", {4, 4}, "Q", 8, TextEdit{"ab \xC3\xA9x yz", 4}},
        {"a value over the limit stays", {4, 4}, "Q", 3, TextEdit{"ab \xC3\xA9x yz", 4}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replace_selection(value, c.sel, c.text, c.max_chars), c.result) << c.name;
}

// Dropped characters leave no space behind, so "two" and "three" join. The last two checks use the
// ASCII backspace and delete codes, which must not enter the text as characters.
TEST(TextEditing, PasteDropsLineBreaksAndTabsAndTypingSkipsControls) {
    EXPECT_EQ(clean_paste("one\r\ntwo\tthree\n"), "onetwothree");
    EXPECT_EQ(clean_paste("\xC3\xA9 \xE2\x82\xAC"), "\xC3\xA9 \xE2\x82\xAC"); // multi-byte text untouched
    EXPECT_EQ(clean_paste("\n\t"), "");
    EXPECT_TRUE(is_insertable("a"));
    EXPECT_TRUE(is_insertable(" "));
    EXPECT_TRUE(is_insertable("\xC3\xA9"));
    EXPECT_FALSE(is_insertable(""));
    EXPECT_FALSE(is_insertable("\x08"));
    EXPECT_FALSE(is_insertable("\x7F"));
}

} // namespace
