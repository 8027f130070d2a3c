/*
 * Works on UTF-8 bytes directly, without decoding to code points. Trimming and splitting both rest
 * on space_length_at_front, which reports how many bytes a leading white space takes. The pieces
 * they return are views into the caller's text, so that text must outlive them; lower_case builds
 * a new string instead.
 */
#include "quillkit/src/presets/unicode_text.h"

namespace orvel::presets {

size_t space_length_at_front(std::string_view t) {
    if (t.empty()) return 0;
    // Bytes from 0x80 up would be negative where char is signed, and the comparisons below would
    // fail.
    const auto b = [&](size_t i) { return static_cast<unsigned char>(t[i]); };
    const unsigned char c = b(0);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (c == 0xC2 && t.size() >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2; // U+0085, U+00A0
    // Must come after the one- and two-byte forms and before the three-byte ones, which read b(2).
    if (t.size() < 3) return 0;
    if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3; // U+1680
    if (c == 0xE2 && b(1) == 0x80 &&
        ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
        return 3;                                            // U+2000..200A, U+2028, U+2029, U+202F
    if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3; // U+205F
    if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3; // U+3000
    return 0;
}

namespace {

size_t space_length_at_back(std::string_view t) {
    // Tries the last one, two and three bytes. The length must equal n, so that the space fills
    // the whole suffix: for "a" plus C2 A0, n = 1 sees a lone A0 and fails, n = 2 matches.
    for (size_t n = 1; n <= 3 && n <= t.size(); ++n)
        if (space_length_at_front(t.substr(t.size() - n)) == n) return n;
    return 0;
}

} // namespace

std::string_view trim_unicode_space(std::string_view t) {
    for (size_t n; (n = space_length_at_front(t)) != 0;)
        t.remove_prefix(n);
    for (size_t n; (n = space_length_at_back(t)) != 0;)
        t.remove_suffix(n);
    return t;
}

std::vector<std::string_view> split_unicode_space(std::string_view t) {
    std::vector<std::string_view> out;
    size_t start = 0, i = 0;
    while (i < t.size()) {
        const size_t n = space_length_at_front(t.substr(i));
        // Stepping a single byte is enough, since no white space encoding begins with a
        // continuation byte.
        if (n == 0) {
            ++i;
            continue;
        }
        // False at a leading space or between adjacent ones, which keeps empty pieces out: " a  b"
        // gives "a" and "b".
        if (i > start) out.push_back(t.substr(start, i - start));
        i += n;
        start = i;
    }
    if (i > start) out.push_back(t.substr(start, i - start));
    return out;
}

std::string lower_case(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        const auto c = static_cast<unsigned char>(t[i]);
        // Zero at the end of the text matches no range below, so a cut-off lead byte is copied
        // unchanged.
        const auto next = i + 1 < t.size() ? static_cast<unsigned char>(t[i + 1]) : 0u;
        if (c >= 'A' && c <= 'Z') {
            out.push_back(static_cast<char>(c + 32));
        } else if (c == 0xC3 && next >= 0x80 && next <= 0x9E && next != 0x97) { // À..Þ but ×
            out.push_back(static_cast<char>(c));
            out.push_back(static_cast<char>(next + 0x20));
            ++i;
        } else if (c == 0xCE && ((next >= 0x91 && next <= 0x9F))) { // Α..Ο
            out.push_back(static_cast<char>(c));
            out.push_back(static_cast<char>(next + 0x20));
            ++i;
        } else if (c == 0xCE && next >= 0xA0 && next <= 0xA9 && next != 0xA2) { // Π..Ω -> CF 80..89
            out.push_back(static_cast<char>(0xCF));
            // The small letters cross into the next lead byte: CE A0 becomes CF 80.
            out.push_back(static_cast<char>(next - 0x20));
            ++i;
        } else if (c == 0xD0 && next >= 0x90 && next <= 0x9F) { // А..П
            out.push_back(static_cast<char>(c));
            out.push_back(static_cast<char>(next + 0x20));
            ++i;
        } else if (c == 0xD0 && next >= 0xA0 && next <= 0xAF) { // Р..Я -> D1 80..8F
            out.push_back(static_cast<char>(0xD1));
            out.push_back(static_cast<char>(next - 0x20));
            ++i;
        } else if (c == 0xD0 && next >= 0x80 && next <= 0x8F) { // Ѐ..Џ -> D1 90..9F
            out.push_back(static_cast<char>(0xD1));
            out.push_back(static_cast<char>(next + 0x10));
            ++i;
        } else if (c == 0xE2 && next == 0x84 && i + 2 < t.size() &&
                   static_cast<unsigned char>(t[i + 2]) == 0xAA) {
            out.push_back('k'); // KELVIN SIGN
            // Three bytes shrink to one, the only case where the output gets shorter than the
            // input.
            i += 2;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

} // namespace orvel::presets
