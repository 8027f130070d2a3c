/*
 * Draws a headless window of toolkit widgets in the theme's styles and compares the picture with a
 * stored one. The view is built from constants and its handler drops messages, so the pointer
 * events sent before the drawing are what bring out the open menu. The order counts: click, move,
 * then draw.
 */
#include <gtest/gtest.h>

#include <memory>

#include "quillview/src/theme/button_styles.h"
#include "quillview/src/theme/input_styles.h"
#include "quillview/src/theme/palette.h"
#include "tests/support/golden.h"
#include "toolkit/runtime.h"

namespace pal = theme::palette;

namespace {

// The toolkit's standard widgets in the theme's looks: a raised and a flat pick list, a search
// field, an outline, a toggle and a chip button.
class StandardWidgets final : public tk::Application {
  public:
    // Picks, typed text and presses change nothing, so a view built after them has the same
    // contents.
    tk::Task update(const tk::Message&) override { return tk::Task::none(); }
    tk::Color background() const override { return pal::menu_fill; }
    tk::Element view() override {
        tk::PickList raised({"Lowpass", "Highpass", "Bandpass"}, 1, [](size_t i) { return tk::Message(i); });
        raised.text_size(11.0f)
            .width(120.0f)
            .style([](tk::PickListStatus s) { return theme::pick_list_style(pal::accent, s); })
            .menu_style(theme::menu_style());
        tk::PickList flat({"Bass", "Tenor"}, 0, [](size_t i) { return tk::Message(i); });
        flat.text_size(11.0f).width(90.0f).style(theme::flat_pick_list_style).menu_style(theme::menu_style());
        tk::TextInput search("Search presets", "");
        search.size(11.0f).width(150.0f).style(theme::text_input_style).on_input([](std::string s) {
            return tk::Message(s);
        });
        tk::Flex buttons = tk::row();
        buttons.spacing(6.0f);
        // The toggle's flag is fixed at true and the chip's at false, so the picture holds one
        // state of each.
        for (int i = 0; i < 3; ++i) {
            tk::TextWidget label = tk::text(i == 0 ? "Outline" : i == 1 ? "Toggle" : "Chip");
            label.size(11.0f);
            tk::Button b(std::move(label));
            if (i == 0) b.style(theme::outline_button);
            if (i == 1) b.style([](tk::ButtonStatus s) { return theme::toggle_button(true, s); });
            if (i == 2) b.style([](tk::ButtonStatus s) { return theme::chip_button(false, s); });
            b.on_press(tk::Message(i));
            buttons.push(std::move(b));
        }
        tk::Flex top = tk::row(std::move(raised), std::move(flat), std::move(search));
        top.spacing(10.0f);
        // The buttons come first, so the row named top lies beneath them. With padding 10 the
        // raised list, 120 wide, spans x from 10 to 130, which is why a click at x = 60 hits it.
        tk::Flex col = tk::column(std::move(buttons), std::move(top));
        col.spacing(12.0f).padding(10.0f);
        return col;
    }
};

TEST(ThemeGolden, StandardWidgetsWithAnOpenMenu) {
    tk::HeadlessRuntime rt(std::make_unique<StandardWidgets>(), {420.0f, 160.0f});
    rt.click({60.0f, 60.0f});    // open the raised pick list's menu
    rt.move_to({60.0f, 118.0f}); // over its last row
    // The canvas has the window's size at scale 1, so both sizes must change together.
    tk::ImageCanvas img(420, 160, 1.0f);
    rt.draw(img.canvas());
    test_support::expect_golden(img, ORVEL_GOLDEN_DIR, "standard_widgets");
}

} // namespace
