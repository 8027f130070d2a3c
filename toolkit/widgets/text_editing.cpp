/*
 * Computes edits of a UTF-8 string without keeping any state: a value and a byte selection go in,
 * and a new selection or a new value with its cursor comes out. Incoming positions are first
 * limited to the value's size, so a selection left from a longer value stays in range. Both erase
 * functions and insertion meet in replace_selection, which builds the new string.
 */
#include "toolkit/widgets/text_editing.h"

#include "toolkit/text.h"

namespace tk {

TextSelection select_all(std::string_view value) {
    return {0, value.size()};
}

TextSelection word_at(std::string_view value, size_t at) {
    size_t a = std::min(at, value.size()), b = a;
    // In "one two" with at 5, a goes back to 4 and b on to 7. At 3, on the space itself, the word
    // to its left is taken. Testing single bytes is enough, as a space byte does not occur inside
    // a longer UTF-8 character.
    while (a > 0 && value[a - 1] != ' ')
        a = utf8_prev(value, a);
    while (b < value.size() && value[b] != ' ')
        b = utf8_next(value, b);
    return {a, b};
}

TextSelection move_cursor(std::string_view value, TextSelection s, CursorMove move, bool extend) {
    s = s.clamped(value.size());
    size_t c = s.cursor;
    switch (move) {
    case CursorMove::Home:
        c = 0;
        break;
    case CursorMove::End:
        c = value.size();
        break;
    case CursorMove::Left:
        c = !extend && !s.empty() ? s.lo() : utf8_prev(value, c);
        break;
    case CursorMove::Right:
        c = !extend && !s.empty() ? s.hi() : utf8_next(value, c);
        break;
    }
    return {extend ? s.anchor : c, c};
}

std::string_view selected_text(std::string_view value, TextSelection s) {
    s = s.clamped(value.size());
    return value.substr(s.lo(), s.hi() - s.lo());
}

TextEdit replace_selection(std::string_view value, TextSelection s, std::string_view text, size_t max_chars) {
    s = s.clamped(value.size());
    if (max_chars != SIZE_MAX) {
        // Only text outside the selection counts as kept: with a limit of 5 and "bc" selected in
        // "abcd", 2 characters are kept and 3 may come in. If the kept text already reaches the
        // limit, nothing is inserted but the selection is still removed.
        const size_t kept = utf8_length(value.substr(0, s.lo())) + utf8_length(value.substr(s.hi()));
        size_t room = max_chars > kept ? max_chars - kept : 0, cut = 0;
        while (cut < text.size() && room > 0) {
            cut = utf8_next(text, cut);
            --room;
        }
        text = text.substr(0, cut);
    }
    std::string v;
    v.reserve(value.size() - (s.hi() - s.lo()) + text.size());
    v.append(value.substr(0, s.lo())).append(text).append(value.substr(s.hi()));
    return {std::move(v), s.lo() + text.size()};
}

std::optional<TextEdit> erase_backward(std::string_view value, TextSelection s) {
    s = s.clamped(value.size());
    if (!s.empty()) return replace_selection(value, s, {});
    if (s.cursor == 0) return std::nullopt;
    // The empty selection is widened to the previous character, so all of its bytes go together.
    return replace_selection(value, {utf8_prev(value, s.cursor), s.cursor}, {});
}

std::optional<TextEdit> erase_forward(std::string_view value, TextSelection s) {
    s = s.clamped(value.size());
    if (!s.empty()) return replace_selection(value, s, {});
    if (s.cursor >= value.size()) return std::nullopt;
    return replace_selection(value, {s.cursor, utf8_next(value, s.cursor)}, {});
}

std::string clean_paste(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (c != '\n' && c != '\r' && c != '\t') clean += c;
    return clean;
}

bool is_insertable(std::string_view text) {
    // Only the first byte is tested. The cast keeps bytes from 0x80 up, which belong to longer
    // UTF-8 characters, from comparing as negative where char is signed.
    return !text.empty() && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7F;
}

} // namespace tk
