/*
 * Checks what the editor starts from: the page number read from the environment, the fonts and
 * text defaults, and the window state that creating an editor leaves behind. The page tests change
 * the environment of the whole test process, so they unset the variable when done. The other tests
 * build their own settings or window and share nothing.
 */
#include "src/editor/start_up.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "src/editor/editor.h"
#include "toolkit/text.h"

namespace orvel {
namespace {

TEST(StartUp, StartPageFromQuillPage) {
    struct Case {
        const char* value;
        uint64_t page;
    };
    // One leading sign "+" and leading zeros are accepted; any other stray character, a space
    // included, gives page 0. The last two rows straddle the 64-bit limit: one past UINT64_MAX
    // gives 0 and does not wrap or clamp.
    const Case cases[] = {
        {"", 0},
        {"+", 0},
        {"-", 0},
        {"-1", 0},
        {"2x", 0},
        {" 1", 0},
        {"1 ", 0},
        {"1", 1},
        {"+1", 1},
        {"2", 2},
        {"7", 7},
        {"++1", 0},
        {"\xff", 0},
        {"007", 7},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_start_page(c.value), c.page) << "'" << c.value << "'";

    // Cleared first, so that a value inherited from the shell cannot decide the result.
    unsetenv("QUILL_PAGE");
    EXPECT_EQ(read_start_page(), 0u);
    setenv("QUILL_PAGE", "+1", 1);
    EXPECT_EQ(read_start_page(), 1u);
    unsetenv("QUILL_PAGE");
}

TEST(StartUp, SettingsLoadTheSixFontsInOrder) {
    const EditorSettings s = editor_settings();
    const char* families[] = {"Geist", "Geist", "Geist", "Geist Mono", "Geist Mono", "Phosphor"};
    const tk::Weight weights[] = {tk::Weight::Regular, tk::Weight::Medium, tk::Weight::SemiBold,
                                  tk::Weight::Regular, tk::Weight::Medium, tk::Weight::Regular};
    for (size_t i = 0; i < s.fonts.size(); ++i) {
        EXPECT_EQ(s.fonts[i].family, families[i]) << i;
        EXPECT_EQ(s.fonts[i].weight, weights[i]) << i;
        // A TrueType file: version 1.0 or "true", and not a stub.
        ASSERT_GT(s.fonts[i].data.size(), 50000u) << i;
        // The size check above stops the test on a short file, so these four bytes exist.
        const auto* d = s.fonts[i].data.data();
        EXPECT_TRUE((d[0] == 0 && d[1] == 1 && d[2] == 0 && d[3] == 0) || (d[0] == 't' && d[1] == 'r')) << i;
    }
    EXPECT_EQ(s.default_font, tk::Font::geist(tk::Weight::Regular));
    EXPECT_EQ(s.default_text_size, 16.0f);
    EXPECT_TRUE(s.antialiasing);
}

TEST(StartUp, CreateEditorSetsScaleOneAndTheLogicalSize) {
    // Held here as well as in the handles, which are moved away, so the state can still be read
    // afterwards.
    auto window = EditorWindowState::create(900.0f, 580.0f);
    EditorHandles handles;
    handles.window = window;
    auto editor = create_editor(std::move(handles));
    ASSERT_TRUE(editor);
    EXPECT_EQ(window->scale_factor.load(), 1.0);
    EXPECT_EQ(window->logical_width, 900.0);
    EXPECT_EQ(window->logical_height, 580.0);
}

} // namespace
} // namespace orvel
