/*
 * Builds the editor's start-up values: a fixed font and text record, and a page number read from
 * the environment, where 0 stands for every rejected value as well as a literal zero.
 */
#include "src/editor/start_up.h"

#include <cstdlib>
#include <limits>

#include "toolkit/text.h"
#include "toolkit/widgets.h"

namespace orvel {

EditorSettings editor_settings() {
    using tk::Weight;
    // Each font_data index belongs to the family and weight beside it, so a moved row must keep
    // its index.
    EditorSettings s{
        .fonts = {{
            {"Geist", Weight::Regular, tk::embedded::font_data(0)},
            {"Geist", Weight::Medium, tk::embedded::font_data(1)},
            {"Geist", Weight::SemiBold, tk::embedded::font_data(2)},
            {"Geist Mono", Weight::Regular, tk::embedded::font_data(3)},
            {"Geist Mono", Weight::Medium, tk::embedded::font_data(4)},
            {"Phosphor", Weight::Regular, tk::embedded::font_data(5)},
        }},
        .default_font = tk::default_font,
        .default_text_size = tk::default_text_size,
        .antialiasing = true,
    };
    return s;
}

// Only ASCII digits and one "+" count, so a value that is not valid UTF-8 gives 0 as well.
uint64_t parse_start_page(std::string_view value) {
    // A lone "+" becomes empty and gives 0; a second "+" fails the digit test.
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return 0;
    uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return 0;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently: with n at
        // 1844674407370955161, digit 5 still fits and 6 gives 0.
        if (n > (std::numeric_limits<uint64_t>::max() - digit) / 10) return 0;
        n = n * 10 + digit;
    }
    return n;
}

uint64_t read_start_page() {
    const char* v = std::getenv("QUILL_PAGE");
    // A string_view must not be built from the null that getenv returns for an unset variable.
    return v ? parse_start_page(v) : 0;
}

} // namespace orvel
