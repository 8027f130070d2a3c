// The text field's editing model as pure functions over a value and a selection: the widget
// turns events into these calls and hands the edited value to its owner.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tk {

// Byte positions into a UTF-8 value; the selected bytes are [lo(), hi()).
struct TextSelection {
    size_t anchor = 0;
    size_t cursor = 0;
    static TextSelection at(size_t p) { return {p, p}; }
    size_t lo() const { return std::min(anchor, cursor); }
    size_t hi() const { return std::max(anchor, cursor); }
    bool empty() const { return anchor == cursor; }
    // Both ends moved inside a value of `size` bytes.
    TextSelection clamped(size_t size) const { return {std::min(anchor, size), std::min(cursor, size)}; }
    friend bool operator==(const TextSelection&, const TextSelection&) = default;
};

// A changed value and where the cursor goes in it (the selection collapses there).
struct TextEdit {
    std::string value;
    size_t cursor = 0;
    friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

enum class CursorMove : uint8_t { Left, Right, Home, End };

TextSelection select_all(std::string_view value);

// The word around `at` (a run without spaces), cursor at its end.
TextSelection word_at(std::string_view value, size_t at);

// Moves the cursor one character, or to either end. Without `extend` a selection collapses:
// Left and Right go to its near edge instead of moving.
TextSelection move_cursor(std::string_view value, TextSelection s, CursorMove move, bool extend);

std::string_view selected_text(std::string_view value, TextSelection s);

// The selection erased, else the character before (backward) or after the cursor; nothing
// when there is nothing to erase.
std::optional<TextEdit> erase_backward(std::string_view value, TextSelection s);
std::optional<TextEdit> erase_forward(std::string_view value, TextSelection s);

// The selection replaced by `text`, the cursor after it. `text` is cut at a character boundary
// so that the value holds at most `max_chars` characters (a value already longer keeps its own).
TextEdit replace_selection(std::string_view value, TextSelection s, std::string_view text,
                           size_t max_chars = SIZE_MAX);

// Clipboard text for a one-line field: line breaks and tabs dropped.
std::string clean_paste(std::string_view text);

// Whether typed text is to be inserted (not a control character).
bool is_insertable(std::string_view text);

} // namespace tk
