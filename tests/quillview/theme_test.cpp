/*
 * Checks the theme's style functions as plain values, without building a widget or a runtime. The
 * calls pass flags, colours or a status, and the returned fill, border, shadow or text colour is
 * compared with the palette or another theme helper. Retuning a palette colour therefore leaves
 * most expectations standing, while a changed rule breaks them.
 */
#include <gtest/gtest.h>

#include "quillview/src/theme/button_styles.h"
#include "quillview/src/theme/container_styles.h"
#include "quillview/src/theme/input_styles.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/theme/recipes.h"

namespace pal = theme::palette;
using tk::ButtonStatus;

namespace {

// std::get throws when the background holds another alternative, so a style that lost its gradient
// fails the test at this call.
tk::Gradient gradient(const tk::Background& b) {
    return std::get<tk::Gradient>(b);
}

TEST(Theme, TabAndToggleButtonsByStatus) {
    // Pressed sinks even the selected tab; selected and hovered stays raised.
    EXPECT_EQ(gradient(theme::tab_button(true, ButtonStatus::Pressed).background), theme::sunken_gradient());
    const tk::ButtonStyle hovered_selected = theme::tab_button(true, ButtonStatus::Hovered);
    EXPECT_EQ(gradient(hovered_selected.background), theme::raised_gradient());
    EXPECT_EQ(hovered_selected.shadow, theme::drop_shadow());
    EXPECT_EQ(theme::tab_button(false, ButtonStatus::Active).text_color, pal::text_secondary);
    // The whole variant is compared here, since the expected default value need not hold a
    // gradient.
    EXPECT_EQ(theme::tab_button(false, ButtonStatus::Disabled).background, tk::Background{});

    // Selected and hovered lightens both ends by 0.08, in the sunken order.
    const tk::Gradient g = gradient(theme::toggle_button(true, ButtonStatus::Hovered).background);
    EXPECT_EQ(g.stops[0].color, theme::lighten(pal::raised_bottom, 0.08f));
    EXPECT_EQ(g.stops[1].color, theme::lighten(pal::raised_top, 0.08f));
    // Both calls pass Pressed, so the flag alone decides the text colour.
    EXPECT_EQ(theme::toggle_button(true, ButtonStatus::Pressed).text_color, pal::text_primary);
    EXPECT_EQ(theme::toggle_button(false, ButtonStatus::Pressed).text_color, pal::text_secondary);
    // An unselected toggle has its shadow at rest and loses it while pressed.
    EXPECT_EQ(theme::toggle_button(false, ButtonStatus::Active).shadow, theme::drop_shadow());
    EXPECT_EQ(theme::toggle_button(false, ButtonStatus::Pressed).shadow, tk::Shadow{});
}

TEST(Theme, OutlinesFollowTheirFlags) {
    const tk::Color c1 = pal::accent, c2 = pal::text_primary;
    // A true flag picks the second colour, with or without a first one. With a false flag the
    // first colour is used, and lacking that the border has width 0.
    EXPECT_EQ(theme::outlined_well(std::nullopt, c2, true).border.color, c2);
    EXPECT_EQ(theme::outlined_well(c1, c2, true).border.color, c2);
    EXPECT_EQ(theme::outlined_well(c1, c2, false).border.color, c1);
    EXPECT_EQ(theme::outlined_well(std::nullopt, c2, false).border.width, 0.0f);

    // An open pick list keeps the caller's outline whether hovered or not; at rest it is a shade.
    for (const auto s : {tk::PickListStatus::Opened, tk::PickListStatus::Hovered})
        EXPECT_EQ(theme::pick_list_style(c1, s).border.color, c1.with_alpha(0.6f));
    EXPECT_EQ(theme::pick_list_style(c1, tk::PickListStatus::Active).border.color, pal::drop_shadow);
    const tk::Gradient open = gradient(theme::pick_list_style(c1, tk::PickListStatus::Opened).background);
    // The stops are read by index below, so a wrong count must end the test here.
    ASSERT_EQ(open.count, 3);
    EXPECT_EQ(open.stops[1].color, pal::raised_bottom);
    EXPECT_EQ(open.stops[0].color, theme::lighten(pal::raised_bottom, 0.07f));

    EXPECT_EQ(theme::text_input_style(tk::TextInputStatus::Focused).border.color,
              pal::accent.with_alpha(0.5f));
    EXPECT_EQ(theme::text_input_style(tk::TextInputStatus::Hovered).border.color, pal::panel_outline);

    const tk::ContainerStyle stripe = theme::left_stripe(c1);
    EXPECT_EQ(stripe.border.radius, tk::Radius(6.0f, 0.0f, 0.0f, 6.0f));
    EXPECT_EQ(theme::source_halo(c1, false).shadow, theme::halo(c1));
    // With the flag true the halo gives way to a default shadow.
    EXPECT_EQ(theme::source_halo(c1, true).shadow, tk::Shadow{});
}

} // namespace
