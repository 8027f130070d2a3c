// What the editor sets up when its window opens: the toolkit's fonts and text settings,
// and the page the QUILL_PAGE environment variable names.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "toolkit/font.h"

namespace orvel {

struct EditorFont {
    std::string_view family; // "Geist", "Geist Mono" or "Phosphor"
    tk::Weight weight;
    std::span<const unsigned char> data; // the TrueType file stored in the program
};

struct EditorSettings {
    std::array<EditorFont, 6> fonts; // in loading order
    tk::Font default_font;
    float default_text_size = 16.0f;
    bool antialiasing = true;
};

// The six fonts (Geist Regular, Medium, SemiBold; Geist Mono Regular, Medium; Phosphor),
// the default font Geist Regular, text size 16 and anti-aliasing on.
EditorSettings editor_settings();

// QUILL_PAGE as an unsigned decimal number (one leading "+" allowed, nothing else but
// digits, no trimming); 0 when unset, empty, malformed or too large.
uint64_t read_start_page();
// The parse itself, for a value that is present.
uint64_t parse_start_page(std::string_view value);

} // namespace orvel
