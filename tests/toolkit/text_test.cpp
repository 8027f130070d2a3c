#include <gtest/gtest.h>

#include <cairo.h>
#include <cmath>
#include <thread>

#include "toolkit/cairo_canvas.h"
#include "toolkit/text.h"

using namespace tk;

TEST(Text, CoverageOfEveryCharacterInUse) {
    auto& te = TextEngine::current();
    // Characters the views show; Geist and Geist Mono carry all but the braille grip.
    const char32_t own[] = {U'›', U'‹', U'↓', U'↑', U'·', U'±', U'×', U'—', U'–', U'→', U'²', U'…'};
    for (Font f : {Font::geist(), Font::geist(Weight::Medium), Font::geist(Weight::SemiBold), Font::mono(),
                   Font::mono(Weight::Medium)}) {
        for (char32_t c : own)
            EXPECT_TRUE(te.has_glyph(f, c)) << int(c);
        // U+283F comes from the icon font's six-dot grip instead.
        EXPECT_FALSE(te.has_glyph(f, U'⠿'));
        EXPECT_TRUE(te.can_draw(f, U'⠿'));
    }
    EXPECT_TRUE(te.has_glyph(Font::icons(), 0xE1CA)); // copy
    EXPECT_TRUE(te.has_glyph(Font::icons(), 0xE198)); // paste
    const ShapedRun& grip = te.shape("\xE2\xA0\xBF", Font::geist(), 12);
    ASSERT_EQ(grip.glyphs.size(), 1u);
    EXPECT_EQ(grip.glyphs[0].face, 5);
    EXPECT_GT(grip.width, 0.0f);
}

TEST(Text, FamiliesAndWeights) {
    EXPECT_EQ(TextEngine::face_index(Font::geist()), 0);
    EXPECT_EQ(TextEngine::face_index(Font::geist(Weight::Medium)), 1);
    EXPECT_EQ(TextEngine::face_index(Font::geist(Weight::SemiBold)), 2);
    EXPECT_EQ(TextEngine::face_index(Font::mono()), 3);
    EXPECT_EQ(TextEngine::face_index(Font::mono(Weight::SemiBold)), 4); // nearest available
    EXPECT_EQ(TextEngine::face_index(Font::named("Phosphor")), 5);
    EXPECT_EQ(Font::named("Geist Mono", Weight::Medium), Font::mono(Weight::Medium));
    auto& te = TextEngine::current();
    EXPECT_NE(te.measure("Voice", Font::geist(), 12), te.measure("Voice", Font::geist(Weight::SemiBold), 12));
}

TEST(Text, FractionalSizesScaleLinearly) {
    auto& te = TextEngine::current();
    const float w10 = te.measure("Chorus Rate Hz", Font::geist(), 10.0f);
    const float w105 = te.measure("Chorus Rate Hz", Font::geist(), 10.5f);
    EXPECT_NEAR(w105, w10 * 1.05f, 1e-3f);
    // Geist Mono's advance is 0.6 em.
    EXPECT_NEAR(te.measure("Drive", Font::mono(), 10.0f), 30.0f, 1e-3f);
}

TEST(Text, MeasurementEqualsRenderedAdvance) {
    auto& te = TextEngine::current();
    // Cairo's own advances for the glyphs it draws equal ours.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
    cairo_t* cr = cairo_create(s);
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, fo);
    cairo_font_options_destroy(fo);
    for (float size : {9.5f, 11.0f, 16.0f}) {
        for (Font f : {Font::geist(), Font::mono(Weight::Medium)}) {
            // Each glyph's advance as cairo draws it equals HarfBuzz's; pairs then differ only by
            // the font's kerning, which the shaped pen positions (drawn as they are) include.
            for (const char* ch : {"D", "e", "l", "a", "y", "0", ".", "2", "5", " ", "s", "W"}) {
                const ShapedRun& run = te.shape(ch, f, size);
                ASSERT_EQ(run.glyphs.size(), 1u);
                cairo_set_font_face(cr, te.cairo_face(TextEngine::face_index(f)));
                cairo_set_font_size(cr, size);
                cairo_glyph_t cg{run.glyphs[0].glyph, 0, 0};
                cairo_text_extents_t ext;
                cairo_glyph_extents(cr, &cg, 1, &ext);
                EXPECT_NEAR(ext.x_advance, run.width, 1e-3) << ch << " at " << size;
            }
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);

    // Pixels: "0011" drawn at once equals "00" and then "11" drawn at the measured offset.
    ImageCanvas whole(80, 20, 1.0f), parts(80, 20, 1.0f);
    whole.clear(Color::black());
    parts.clear(Color::black());
    auto draw = [](Canvas& c, const char* str, float x) {
        Text t;
        t.content = str;
        t.font = Font::mono();
        t.size = 10.0f; // 6 px advances: whole pixels, so the two drawings rasterise the same
        t.bounds = {x, 2, 100, 13};
        t.color = Color::white();
        c.draw_text(t);
    };
    draw(whole.canvas(), "0011", 4);
    draw(parts.canvas(), "00", 4);
    draw(parts.canvas(), "11", 4 + te.measure("00", Font::mono(), 10.0f));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_NEAR(whole.pixel(x, y).r, parts.pixel(x, y).r, 1.0 / 255) << x << "," << y;
}

TEST(Text, LinesWrapAtSpacesAndNewlines) {
    auto& te = TextEngine::current();
    const Font f = Font::geist();
    const float w = te.measure("Hello world", f, 12);
    auto ls = te.lines("Hello world again", f, 12, w + 0.5f, Wrapping::Word);
    ASSERT_EQ(ls.size(), 2u);
    EXPECT_EQ(ls[0].begin, 0u);
    EXPECT_EQ(ls[0].end, 11u);
    EXPECT_EQ(ls[1].begin, 12u);
    EXPECT_EQ(te.lines("a\nb", f, 12, 1000, Wrapping::None).size(), 2u);
    // A word wider than the box stands alone on its line.
    EXPECT_EQ(te.lines("Supercalifragilistic x", f, 12, 10, Wrapping::Word).size(), 2u);
    const Size block = te.measure_block("Hello world again", f, 12, 1.3f, w + 0.5f, Wrapping::Word);
    EXPECT_NEAR(block.height, 2 * 12 * 1.3f, 1e-4);
}

TEST(Text, Utf8Helpers) {
    EXPECT_EQ(utf8_length("F2 \xE2\x80\xBA"), 4u);
    const std::string s = "a\xC3\x97"
                          "b";
    EXPECT_EQ(utf8_next(s, 1), 3u);
    EXPECT_EQ(utf8_prev(s, 3), 1u);
    size_t i = 0;
    EXPECT_EQ(decode_utf8("\xFF", i), 0xFFFDu);
    EXPECT_EQ(i, 1u);
    auto& te = TextEngine::current();
    EXPECT_EQ(te.hit("0011", Font::mono(), 10, 13.1f), 2u);
    EXPECT_NEAR(te.offset_of("0011", Font::mono(), 10, 3), 18.0f, 1e-3);
}

// A line too long for its box keeps the longest head that fits before "…"; one that fits is
// left alone, and a multi-byte character is never split.
TEST(Text, ElidedFitsItsWidth) {
    auto& te = TextEngine::current();
    const Font mono = Font::mono();
    const float ch = te.measure("0", mono, 10); // every mono glyph has this advance
    const float dots = te.measure("\u2026", mono, 10);
    struct Case {
        const char* text;
        float width;
        const char* want;
    };
    for (const Case& c : {
             Case{"Filter", 6 * ch, "Filter"},   // exactly fits
             Case{"Filter", 100 * ch, "Filter"}, // room to spare
             Case{"Filter Cutoff", 5 * ch + dots, "Filte\u2026"},
             Case{"FX Filter", 3 * ch + dots, "FX\u2026"}, // no blank before the dots
             Case{"a\u00D7b\u00D7c", 2 * ch + dots, "a\u00D7\u2026"},
             Case{"Resonance", 0.5f * ch, "\u2026"}, // nothing fits: the dots alone
             Case{"", 0.0f, ""},
         }) {
        const std::string got = te.elided(c.text, mono, 10, c.width);
        EXPECT_EQ(got, c.want) << c.text << " in " << c.width;
        if (got != "\u2026") {
            EXPECT_LE(te.measure(got, mono, 10), c.width + 1e-3f) << c.text;
        }
    }
}

// A thread's engine made from given files uses them, in the embedded faces' order; once made it
// stays.
TEST(Text, AThreadsEngineLoadsTheFontsItIsGiven) {
    std::thread([] {
        FontFiles files = embedded_fonts();
        std::swap(files[0], files[3]); // Geist Mono where Geist Regular belongs
        EXPECT_TRUE(TextEngine::load_current(files));
        EXPECT_FALSE(TextEngine::load_current(embedded_fonts()));
        TextEngine plain;
        EXPECT_FLOAT_EQ(TextEngine::current().measure("iiii", Font::geist(), 10),
                        plain.measure("iiii", Font::mono(), 10));
        EXPECT_NE(plain.measure("iiii", Font::geist(), 10), plain.measure("iiii", Font::mono(), 10));
    }).join();
}

TEST(Text, CaretsAgreeWithTheMeasuredPrefixes) {
    auto& te = TextEngine::current();
    // Geist with kerning pairs, a two-byte character, and a ligature-prone "fi".
    const std::string s = "AVAfi W\xC3\xA9ll, To";
    const Font f = Font::geist();
    const auto cs = te.carets(s, f, 13.0f);
    ASSERT_EQ(cs.size(), utf8_length(s) + 1);
    EXPECT_EQ(cs.front(), (std::pair<size_t, float>{0, 0.0f}));
    EXPECT_EQ(cs.back().first, s.size());
    for (size_t i = 0; i < cs.size(); ++i) {
        // A prefix shaped alone differs only by the kerning with the next character.
        EXPECT_NEAR(cs[i].second, te.measure(std::string_view(s).substr(0, cs[i].first), f, 13.0f), 1.5f)
            << cs[i].first;
        if (i) {
            EXPECT_GT(cs[i].first, cs[i - 1].first);
        }
        EXPECT_EQ(te.hit(s, f, 13.0f, cs[i].second + 0.1f), cs[i].first);
        EXPECT_FLOAT_EQ(te.offset_of(s, f, 13.0f, cs[i].first), cs[i].second);
    }
    // Inside a character: its start.
    EXPECT_FLOAT_EQ(te.offset_of(s, f, 13.0f, 8), te.offset_of(s, f, 13.0f, 7));
    EXPECT_EQ(te.hit(s, f, 13.0f, -50.0f), 0u);
    EXPECT_EQ(te.hit(s, f, 13.0f, 1e6f), s.size());
}

// A long line is shaped once, whatever is asked of it: no prefix becomes a run of its own.
TEST(Text, ALongLineIsShapedOnceForMeasuringHitsAndWrapping) {
    auto& te = TextEngine::current();
    std::string line;
    while (line.size() < 60000)
        line += "Formant vowel AVA ";
    const Font f = Font::geist();
    te.measure(line, f, 12.0f);
    const TextEngine::Stats before = te.stats();
    for (float x : {0.0f, 333.3f, 20000.0f, 1e9f})
        te.hit(line, f, 12.0f, x);
    te.offset_of(line, f, 12.0f, 30001);
    const TextEngine::Stats after = te.stats();
    EXPECT_EQ(after.runs_shaped, before.runs_shaped);
    EXPECT_EQ(after.cached_runs, before.cached_runs);
    EXPECT_NEAR(te.offset_of(line, f, 12.0f, line.size()), te.measure(line, f, 12.0f), 1e-3);

    // Wrapped: the paragraph once, then each line taken once.
    const auto ls = te.lines(line, f, 12.0f, 300.0f, Wrapping::Word);
    ASSERT_GT(ls.size(), 100u);
    EXPECT_LE(te.stats().runs_shaped - after.runs_shaped, ls.size() + 1);
    for (const TextLine& l : ls) {
        EXPECT_LE(l.width, 300.0f + 0.5f);
        EXPECT_NE(line[l.begin], ' ');
    }
    // The cache holds a bounded number of glyphs, however long the texts shaped.
    for (int i = 0; i < 12; ++i)
        te.measure(line + char('a' + i), f, 12.0f);
    EXPECT_LE(te.stats().cached_glyphs, size_t(1) << 18);
}
