/*
 * Turns UTF-8 text into positioned glyph runs and answers layout questions from them. Shaping
 * picks a face per character, gives each stretch of one face to HarfBuzz and caches the finished
 * run by text, face and size; wrapping, carets, hit testing and eliding all read such runs. The
 * FreeType faces belong to cairo font faces, which free them through a callback, while a counted
 * owner keeps the library alive until the last face is gone. A cache miss may empty the whole
 * cache, so a run reference must not be kept across a later call that shapes.
 */
#include "toolkit/text.h"

#include <algorithm>
#include <atomic>
#include <cairo-ft.h>
#include <cmath>
#include <cstring>
#include <hb-ft.h>
#include <hb.h>
#include <stdexcept>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace tk {

namespace {

// Characters none of our faces has, drawn with a glyph of the icon font that looks the same.
char32_t substitute(char32_t c) {
    switch (c) {
    case 0x283F:
        return 0xEAE2; // braille six dots -> "dots-six-vertical"
    default:
        return 0;
    }
}

// Index of the icon font in the embedded order; it has to follow any change to that order.
constexpr int phosphor_face = 5;

// The size is kept as its bit pattern, so that equality and hash agree for every float value, NaN
// included.
struct Key {
    std::string text;
    int face;
    uint32_t size_bits;
    bool operator==(const Key&) const = default;
};
struct KeyHash {
    size_t operator()(const Key& k) const {
        return std::hash<std::string>()(k.text) ^ (size_t(k.face) * 0x9E3779B97F4A7C15ull) ^
               (size_t(k.size_bits) << 7);
    }
};

// FreeType's library outlives every face; cairo may hold a face past the engine's end, so the last
// face or engine reference to go frees the library.
struct FtOwner {
    FT_Library library = nullptr;
    // Starts at one for the engine itself; each cairo face adds one more.
    std::atomic<int> refs{1};
    void release() {
        // fetch_sub returns the count before the subtraction, so 1 means that this was the last
        // reference. The object deletes itself here and must not be touched afterwards.
        if (refs.fetch_sub(1) == 1) {
            FT_Done_FreeType(library);
            delete this;
        }
    }
};
// Travels as user data on a cairo face and is deleted by release_face.
struct FaceRelease {
    FtOwner* owner;
    FT_Face face;
};
// cairo tells user data apart by the address of the key, so its contents do not matter.
cairo_user_data_key_t face_key;
// Runs when cairo destroys the font face. The FT_Face goes first, because releasing the owner may
// free the library that the face belongs to.
void release_face(void* p) {
    auto* r = static_cast<FaceRelease*>(p);
    FT_Done_Face(r->face);
    r->owner->release();
    delete r;
}

} // namespace

// Arrays are indexed by face number. The cairo entries own the FT_Face entries through
// release_face, so the destructor frees only the cairo and HarfBuzz objects.
struct TextEngine::Impl {
    FtOwner* owner = nullptr;
    FT_Library library = nullptr;
    FT_Face faces[font_face_count] = {};
    hb_font_t* hb[font_face_count] = {};
    cairo_font_face_t* cairo[font_face_count] = {};
    // The three metrics are in font units; multiplying by size / upem gives the units of the text
    // size.
    float upem[font_face_count] = {};
    float ascender[font_face_count] = {};
    float descender[font_face_count] = {};
    std::unordered_map<Key, ShapedRun, KeyHash> cache;
    // Sum of the glyphs in all cached runs; it must be reset together with the cache.
    size_t cached_glyphs = 0;
    size_t runs_shaped = 0;
    // One buffer reused for every shaping call, and reset before each use.
    hb_buffer_t* buffer = nullptr;

    bool face_has(int f, char32_t c) const {
        hb_codepoint_t g = 0;
        // Glyph 0 is .notdef, the missing-character box, so it counts as absent.
        return hb_font_get_nominal_glyph(hb[f], c, &g) && g != 0;
    }
    // The face that draws c for a text in `primary`, and the code point to ask it for.
    std::pair<int, char32_t> pick(int primary, char32_t c) const {
        // Line breaks and tabs stay with the primary face whether it has them or not, as shape()
        // turns them into spaces; otherwise they would split a run.
        if (c == '\n' || c == '\t' || face_has(primary, c)) return {primary, c};
        // Geist and Geist Mono cover the same characters; the other family is the next best
        // match in shape, then the icon font.
        const int other = primary <= 2 ? 3 : 0;
        if (primary != phosphor_face && face_has(other, c)) return {other, c};
        if (primary == phosphor_face && face_has(0, c)) return {0, c};
        // The code point changes along with the face: U+283F comes back as face 5 with 0xEAE2, and
        // the caller has to shape the returned code point, not the original.
        if (char32_t s = substitute(c); s && face_has(phosphor_face, s)) return {phosphor_face, s};
        return {primary, c}; // .notdef box of the primary face
    }
};

FontFiles embedded_fonts() {
    FontFiles f;
    for (int i = 0; i < font_face_count; ++i)
        f[size_t(i)] = embedded::font_data(i);
    return f;
}

TextEngine::TextEngine(const FontFiles& files) : impl_(std::make_unique<Impl>()) {
    // FreeType and HarfBuzz each open the same bytes: HarfBuzz for shaping and metrics, FreeType
    // for drawing through cairo.
    impl_->owner = new FtOwner;
    if (FT_Init_FreeType(&impl_->owner->library) != 0) throw std::runtime_error("FreeType init failed");
    impl_->library = impl_->owner->library;
    for (int i = 0; i < font_face_count; ++i) {
        const std::span<const unsigned char> data = files[size_t(i)];
        if (FT_New_Memory_Face(impl_->library, data.data(), FT_Long(data.size()), 0, &impl_->faces[i]) != 0)
            throw std::runtime_error("font " + std::to_string(i) + " does not load");
        // Read-only mode without a destroy callback makes HarfBuzz refer to the caller's bytes
        // instead of owning them.
        hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data.data()), unsigned(data.size()),
                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        hb_face_t* face = hb_face_create(blob, 0);
        // The face holds its own reference to the blob, and the font below holds one to the face,
        // so both local references can be dropped at once.
        hb_blob_destroy(blob);
        impl_->hb[i] = hb_font_create(face);
        impl_->upem[i] = float(hb_face_get_upem(face));
        hb_face_destroy(face);
        // Font units throughout; positions are scaled by size / upem, so any fractional size works.
        hb_font_set_scale(impl_->hb[i], int(impl_->upem[i]), int(impl_->upem[i]));
        hb_font_extents_t ext{};
        hb_font_get_h_extents(impl_->hb[i], &ext);
        impl_->ascender[i] = float(ext.ascender);
        // HarfBuzz reports the descender as negative below the baseline; it is stored positive so
        // that ascender + descender is the full height.
        impl_->descender[i] = float(-ext.descender);
        // Hinting could change the drawn advances, which would then no longer match the unhinted
        // ones measured here.
        impl_->cairo[i] = cairo_ft_font_face_create_for_ft_face(impl_->faces[i], FT_LOAD_NO_HINTING);
        // The reference is counted before the callback that gives it back is attached.
        impl_->owner->refs.fetch_add(1);
        cairo_font_face_set_user_data(impl_->cairo[i], &face_key,
                                      new FaceRelease{impl_->owner, impl_->faces[i]}, release_face);
    }
    impl_->buffer = hb_buffer_create();
}

TextEngine::~TextEngine() {
    hb_buffer_destroy(impl_->buffer);
    for (int i = 0; i < font_face_count; ++i) {
        // Frees the FT_Face now, or when cairo drops its last cached use of it.
        if (impl_->cairo[i]) cairo_font_face_destroy(impl_->cairo[i]);
        if (impl_->hb[i]) hb_font_destroy(impl_->hb[i]);
    }
    // Drops the engine's own reference; the library stays if cairo still holds a face.
    impl_->owner->release();
}

namespace {
thread_local std::unique_ptr<TextEngine> thread_engine;
}

TextEngine& TextEngine::current() {
    if (!thread_engine) thread_engine = std::make_unique<TextEngine>();
    return *thread_engine;
}

bool TextEngine::load_current(const FontFiles& files) {
    // Replacing a live engine would leave dangling any reference that current() or shape() has
    // already given out, so the files have to be loaded before the thread's first use of text.
    if (thread_engine) return false;
    thread_engine = std::make_unique<TextEngine>(files);
    return true;
}

// Weights are tested from the heaviest down, as a SemiBold font would pass the Medium test too.
// The mono family stops at Medium, so a SemiBold mono font gives face 4.
int TextEngine::face_index(Font font) {
    switch (font.family) {
    case Family::Geist:
        if (font.weight >= Weight::SemiBold) return 2;
        if (font.weight >= Weight::Medium) return 1;
        return 0;
    case Family::GeistMono:
        return font.weight >= Weight::Medium ? 4 : 3;
    case Family::Phosphor:
        return phosphor_face;
    }
    return 0;
}

// Looks the run up first and otherwise builds it stretch by stretch, with the pen running on
// across faces. Empty text gives a run without glyphs and of zero width.
const ShapedRun& TextEngine::shape(std::string_view text, Font font, float size) {
    const int primary = face_index(font);
    uint32_t bits;
    std::memcpy(&bits, &size, 4);
    Key key{std::string(text), primary, bits};
    if (auto it = impl_->cache.find(key); it != impl_->cache.end()) return it->second;
    // Bounded by runs and by glyphs, so that a few long texts cannot fill the memory either.
    constexpr size_t kMaxRuns = 4096, kMaxGlyphs = size_t(1) << 18;
    // The byte count stands in for the glyph count, which is not known before shaping. Everything
    // is dropped at once, which ends the life of all references returned earlier.
    if (impl_->cache.size() > kMaxRuns || impl_->cached_glyphs + text.size() > kMaxGlyphs) {
        impl_->cache.clear();
        impl_->cached_glyphs = 0;
    }
    ++impl_->runs_shaped;

    ShapedRun run;
    run.size = size;
    size_t i = 0;
    float pen = 0.0f;
    while (i < text.size()) {
        // One run per face.
        size_t start = i;
        size_t j = i;
        char32_t c = decode_utf8(text, j);
        // The first character decides the face of the stretch. The inner loop picks the same face
        // for it again, so each pass consumes at least one character and the outer loop ends.
        const int face = impl_->pick(primary, c).first;
        hb_buffer_t* buf = impl_->buffer;
        hb_buffer_reset(buf);
        while (i < text.size()) {
            size_t k = i;
            char32_t ch = decode_utf8(text, k);
            auto [f, cp] = impl_->pick(primary, ch);
            if (f != face) break;
            // The cluster is the byte offset in the whole text, not in this stretch, so that
            // carets() can map glyphs back to bytes across face changes.
            hb_buffer_add(buf, cp == '\n' || cp == '\t' ? U' ' : cp, unsigned(i));
            i = k;
        }
        (void)start;
        hb_buffer_set_content_type(buf, HB_BUFFER_CONTENT_TYPE_UNICODE);
        // Direction, script and language are guessed for each stretch from its characters; a
        // right-to-left stretch returns its glyphs in visual order, with falling clusters.
        hb_buffer_guess_segment_properties(buf);
        hb_shape(impl_->hb[face], buf, nullptr, 0);
        unsigned n = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
        // Font units to text units: at size 16 with 1000 units per em, an advance of 600 becomes
        // 9.6.
        const float k = size / impl_->upem[face];
        for (unsigned g = 0; g < n; ++g) {
            ShapedGlyph sg;
            sg.glyph = info[g].codepoint;
            sg.face = uint8_t(face);
            sg.cluster = info[g].cluster;
            sg.x = pen + float(pos[g].x_offset) * k;
            // HarfBuzz offsets grow upwards while y here grows downwards.
            sg.y = -float(pos[g].y_offset) * k;
            sg.pen = pen;
            sg.advance = float(pos[g].x_advance) * k;
            pen += sg.advance;
            run.glyphs.push_back(sg);
        }
    }
    run.width = pen;
    impl_->cached_glyphs += run.glyphs.size();
    return impl_->cache.emplace(std::move(key), std::move(run)).first->second;
}

// Handles one paragraph per pass. Ranges leave out the '\n' itself, and empty text or a trailing
// '\n' still yields an empty line, so the result has at least one entry.
std::vector<TextLine> TextEngine::lines(std::string_view text, Font font, float size, float max_width,
                                        Wrapping w) {
    std::vector<TextLine> out;
    size_t para = 0;
    while (true) {
        size_t nl = text.find('\n', para);
        const size_t para_end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view p = text.substr(para, para_end - para);
        if (w == Wrapping::None || measure(p, font, size) <= max_width) {
            out.push_back({para, para_end, measure(p, font, size)});
        } else {
            // Greedy: take words while the line fits; a word wider than the box stands alone.
            // Candidate widths come from the paragraph's one shaped run (pen differences), so
            // that a long paragraph costs time linear in its length; each line taken is then
            // measured on its own, as it is drawn.
            std::vector<float> pen_at(p.size() + 1, 0.0f);
            for (const auto& [byte, x] : carets(p, font, size))
                pen_at[byte] = x;
            auto width = [&](size_t a, size_t b) { return pen_at[b] - pen_at[a]; };
            size_t line_start = 0;
            // With characters 10 wide and max_width 50, "aa bb cc" tries ends 2 (20), 5 (50) and 8
            // (80). The third is too wide, so the line is bytes 0 to 5, and the next starts at 6
            // after the space.
            while (line_start < p.size()) {
                size_t best_end = std::string_view::npos;
                size_t pos = line_start;
                while (true) {
                    size_t sp = p.find(' ', pos);
                    size_t cand = sp == std::string_view::npos ? p.size() : sp;
                    // The first candidate is accepted at any width, so best_end is set whenever
                    // this loop ends.
                    if (width(line_start, cand) <= max_width || best_end == std::string_view::npos) {
                        best_end = cand;
                        if (width(line_start, cand) > max_width) break;
                    } else {
                        break;
                    }
                    if (sp == std::string_view::npos) break;
                    pos = sp + 1;
                }
                std::string_view l = p.substr(line_start, best_end - line_start);
                out.push_back({para + line_start, para + best_end, measure(l, font, size)});
                line_start = best_end;
                // Spaces at a break belong to no line. Skipping them also guarantees progress when
                // the line taken was empty because it began with a space.
                while (line_start < p.size() && p[line_start] == ' ')
                    ++line_start;
            }
        }
        if (nl == std::string_view::npos) break;
        para = nl + 1;
    }
    return out;
}

Size TextEngine::measure_block(std::string_view text, Font font, float size, float line_height,
                               float max_width, Wrapping w) {
    auto ls = lines(text, font, size, max_width, w);
    float width = 0.0f;
    for (const auto& l : ls)
        width = std::fmax(width, l.width);
    // line_height is a multiple of the text size, so three lines at size 10 and line height 1.5
    // are 45 high.
    return {width, float(ls.size()) * line_height * size};
}

// Centres ascent plus descent in the line box. With a box of 15, ascent 9 and descent 3, the spare
// 3 is halved and the baseline lies at 1.5 + 9 = 10.5.
float TextEngine::baseline(Font font, float size, float line_height) const {
    const int f = face_index(font);
    const float k = size / impl_->upem[f];
    const float asc = impl_->ascender[f] * k, desc = impl_->descender[f] * k;
    return (line_height * size - (asc + desc)) * 0.5f + asc;
}

// Folds glyphs into clusters, orders these by byte, then spreads each over its characters. Empty
// text gives the single entry (0, 0).
std::vector<std::pair<size_t, float>> TextEngine::carets(std::string_view text, Font font, float size) {
    const ShapedRun& run = shape(text, font, size);
    // Each cluster's pen span: from its leftmost glyph start to its rightmost glyph end.
    struct Span {
        size_t byte;
        float from, to;
    };
    std::vector<Span> spans;
    spans.reserve(run.glyphs.size());
    for (const ShapedGlyph& g : run.glyphs) {
        // Several glyphs can share one cluster, such as a letter and its mark; they merge into one
        // span.
        if (!spans.empty() && spans.back().byte == g.cluster) {
            spans.back().from = std::fmin(spans.back().from, g.pen);
            spans.back().to = std::fmax(spans.back().to, g.pen + g.advance);
        } else {
            spans.push_back({g.cluster, g.pen, g.pen + g.advance});
        }
    }
    // Left-to-right text is in byte order already and skips the sort; right-to-left stretches are
    // not.
    if (!std::is_sorted(spans.begin(), spans.end(),
                        [](const Span& a, const Span& b) { return a.byte < b.byte; }))
        std::stable_sort(spans.begin(), spans.end(),
                         [](const Span& a, const Span& b) { return a.byte < b.byte; });
    std::vector<std::pair<size_t, float>> out;
    out.reserve(spans.size() + 1);
    for (size_t s = 0; s < spans.size(); ++s) {
        const size_t end = s + 1 < spans.size() ? spans[s + 1].byte : text.size();
        // A cluster of several characters (a ligature) shares its width evenly among them.
        const size_t n = std::max<size_t>(1, utf8_length(text.substr(spans[s].byte, end - spans[s].byte)));
        size_t b = spans[s].byte;
        // A two-character ligature at byte 3 that spans 20 to 32 gives (3, 20) and (4, 26).
        for (size_t k = 0; k < n && b < end; ++k, b = utf8_next(text, b))
            out.emplace_back(b, spans[s].from + (spans[s].to - spans[s].from) * float(k) / float(n));
    }
    out.emplace_back(text.size(), run.width);
    return out;
}

float TextEngine::offset_of(std::string_view text, Font font, float size, size_t byte) {
    if (byte >= text.size()) return measure(text, font, size);
    const auto cs = carets(text, font, size);
    // The last boundary at or before the byte.
    auto it =
        std::upper_bound(cs.begin(), cs.end(), byte, [](size_t b, const auto& c) { return b < c.first; });
    return it == cs.begin() ? 0.0f : std::prev(it)->second;
}

// Starts from byte 0 at offset 0. The strict comparison keeps the earlier boundary on a tie, and
// an x beyond either end of left-to-right text lands on that end.
size_t TextEngine::hit(std::string_view text, Font font, float size, float x) {
    size_t best = 0;
    float best_d = std::fabs(x);
    for (const auto& [byte, cx] : carets(text, font, size)) {
        const float d = std::fabs(cx - x);
        if (d < best_d) {
            best_d = d;
            best = byte;
        }
    }
    return best;
}

std::string TextEngine::elided(std::string_view text, Font font, float size, float max_width) {
    static constexpr std::string_view ellipsis = "\u2026";
    if (!(measure(text, font, size) > max_width)) return std::string(text);
    // Can be negative when the box is narrower than the ellipsis; then the first caret at 0
    // already fails and the result is the ellipsis alone.
    const float room = max_width - measure(ellipsis, font, size);
    // The longest head that fits, read off the line's one shaped run (no prefix is shaped).
    size_t end = 0;
    for (const auto& [byte, x] : carets(text, font, size)) {
        if (x > room) break;
        end = byte;
    }
    // Spaces before the ellipsis are trimmed, so the cut follows a visible word.
    while (end > 0 && text[end - 1] == ' ')
        --end;
    return std::string(text.substr(0, end)) + std::string(ellipsis);
}

TextEngine::Stats TextEngine::stats() const {
    return {impl_->runs_shaped, impl_->cache.size(), impl_->cached_glyphs};
}

bool TextEngine::has_glyph(Font font, char32_t c) const {
    return impl_->face_has(face_index(font), c);
}

// When every fallback fails, pick() returns the primary face, which lacks the character, so the
// second lookup gives false.
bool TextEngine::can_draw(Font font, char32_t c) const {
    auto [f, cp] = impl_->pick(face_index(font), c);
    return impl_->face_has(f, cp);
}

cairo_font_face_t* TextEngine::cairo_face(int face) const {
    return impl_->cairo[face];
}

// The lead byte gives the length, and each continuation byte adds six bits: E2 80 A6 goes 0x2,
// 0x80, 0x2026. The index must be below the size on entry.
char32_t decode_utf8(std::string_view s, size_t& i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        // A bad lead or a cut-off sequence consumes one byte, so that decoding resumes at the very
        // next one and a valid character after it is not swallowed.
        ++i;
        return 0xFFFD;
    }
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    i += len;
    return cp;
}

// Each byte that fails to decode counts as one character, in step with decode_utf8.
size_t utf8_length(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++n)
        decode_utf8(s, i);
    return n;
}

size_t utf8_prev(std::string_view s, size_t i) {
    if (i == 0) return 0;
    --i;
    // Continuation bytes have the form 10xxxxxx; stepping back over them reaches the lead byte.
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
        --i;
    return i;
}

size_t utf8_next(std::string_view s, size_t i) {
    if (i >= s.size()) return s.size();
    decode_utf8(s, i);
    return i;
}

} // namespace tk
