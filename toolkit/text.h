// Text shaping and measurement over the six embedded fonts (FreeType faces, HarfBuzz shaping).
// What is measured is what is drawn: both use the same shaped glyph runs and unhinted advances.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/canvas.h"
#include "toolkit/font.h"

typedef struct _cairo_font_face cairo_font_face_t;

namespace tk {

namespace embedded {
// 0 Geist Regular, 1 Geist Medium, 2 Geist SemiBold, 3 Geist Mono Regular, 4 Geist Mono Medium,
// 5 Phosphor. Generated at build time from the font cache.
std::span<const unsigned char> font_data(int index);
} // namespace embedded

inline constexpr int font_face_count = 6;

// The font files of an engine, in the order of the embedded faces above.
using FontFiles = std::array<std::span<const unsigned char>, font_face_count>;
FontFiles embedded_fonts();

struct ShapedGlyph {
    uint32_t glyph = 0;
    uint8_t face = 0; // index into the embedded faces
    float x = 0.0f;   // pen position of the glyph origin, from the run's start
    float y = 0.0f;   // offset from the baseline (y down)
    float pen = 0.0f; // pen position before the glyph's advance (x without its offset)
    float advance = 0.0f;
    uint32_t cluster = 0; // byte offset of the source character
};

struct ShapedRun {
    std::vector<ShapedGlyph> glyphs;
    float width = 0.0f; // total advance
    float size = 0.0f;
};

struct TextLine {
    size_t begin = 0; // byte range in the source text
    size_t end = 0;
    float width = 0.0f;
};

// The vertical extent of a placed text block: its first line's top, and its lines' count times
// the line height.
struct TextBlock {
    float top = 0.0f;
    float height = 0.0f;
};

class TextEngine {
  public:
    TextEngine() : TextEngine(embedded_fonts()) {}
    // The files must outlive the engine (FreeType reads them in place).
    explicit TextEngine(const FontFiles& files);
    ~TextEngine();
    TextEngine(const TextEngine&) = delete;
    TextEngine& operator=(const TextEngine&) = delete;

    // The engine of the calling thread, made on first use (FreeType is not shared across threads).
    static TextEngine& current();
    // Makes the calling thread's engine from these files; false (and nothing changes) when the
    // thread has one already.
    static bool load_current(const FontFiles& files);

    // Face index for a font: the nearest embedded weight of its family.
    static int face_index(Font font);
    // Shaped glyphs for one line; cached. Characters that the font lacks come from the fallback chain.
    const ShapedRun& shape(std::string_view text, Font font, float size);
    // Advance width of one line of text, equal to the width drawn.
    float measure(std::string_view text, Font font, float size) { return shape(text, font, size).width; }
    // Lines of a text box: split at '\n' and, with word wrapping, at spaces to fit max_width.
    std::vector<TextLine> lines(std::string_view text, Font font, float size, float max_width, Wrapping w);
    // Size of a laid-out text block (widest line; line count x line height x size).
    Size measure_block(std::string_view text, Font font, float size, float line_height, float max_width,
                       Wrapping w);
    // Distance from the top of a line box to the baseline.
    float baseline(Font font, float size, float line_height) const;
    // Where a text block's lines go: `line(run, x, top)` for each line in order, with its shaped
    // run, the left end of the run and the top of its line box as the alignments put them.
    // Returns the box of the lines' tops (the block's top and height). Both canvases draw by it
    // and the damage finds a text's ink by it, so that all three agree.
    template <class F> TextBlock place(const Text& t, F&& line);
    // Pen offset of a byte position within one line, and the byte position nearest to an x offset.
    // Both read the line's one shaped run (cost linear in its length); a position inside a
    // character counts as the character's start.
    float offset_of(std::string_view text, Font font, float size, size_t byte);
    size_t hit(std::string_view text, Font font, float size, float x);
    // One line that fits max_width: the text itself when it fits, else its longest head that
    // fits with "…" after it (just "…" when nothing more fits).
    std::string elided(std::string_view text, Font font, float size, float max_width);
    // Pen offset of every character boundary of one line, in byte order: (byte, x), the line's
    // end included.
    std::vector<std::pair<size_t, float>> carets(std::string_view text, Font font, float size);

    // Whether the face chosen for `font` itself has a glyph for the character.
    bool has_glyph(Font font, char32_t c) const;
    // Whether the character can be drawn at all (own face, fallback or substitute).
    bool can_draw(Font font, char32_t c) const;

    // Shaping work so far and what the cache holds (tests and benchmarks count them).
    struct Stats {
        size_t runs_shaped = 0; // cache misses
        size_t cached_runs = 0;
        size_t cached_glyphs = 0;
    };
    Stats stats() const;

    cairo_font_face_t* cairo_face(int face) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

template <class F> TextBlock TextEngine::place(const Text& t, F&& line) {
    const auto ls = lines(t.content, t.font, t.size, t.bounds.width, t.wrapping);
    const float lh = t.line_height * t.size;
    TextBlock b{t.bounds.y, float(ls.size()) * lh};
    if (t.align_y == AlignY::Center)
        b.top += (t.bounds.height - b.height) * 0.5f;
    else if (t.align_y == AlignY::Bottom)
        b.top += t.bounds.height - b.height;
    float y = b.top;
    for (const auto& l : ls) {
        const ShapedRun& run =
            shape(std::string_view(t.content).substr(l.begin, l.end - l.begin), t.font, t.size);
        float x = t.bounds.x;
        if (t.align_x == AlignX::Center)
            x += (t.bounds.width - run.width) * 0.5f;
        else if (t.align_x == AlignX::Right)
            x += t.bounds.width - run.width;
        line(run, x, y);
        y += lh;
    }
    return b;
}

// Decodes one UTF-8 character at `i` (advancing i); invalid bytes give U+FFFD.
char32_t decode_utf8(std::string_view s, size_t& i);
// Number of characters (not bytes).
size_t utf8_length(std::string_view s);
// Byte index of the character boundary before / after `i`.
size_t utf8_prev(std::string_view s, size_t i);
size_t utf8_next(std::string_view s, size_t i);

} // namespace tk
