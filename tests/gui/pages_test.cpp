// The editor's pages and effect panels as the host shows them, reached by real clicks on the
// page selector and the effects rack, against their goldens at 900 x 580 and at the host's scale
// 1.5: one opening per standard and scale, the same pictures through either standard.
#include <gtest/gtest.h>

#include "tests/gui/gui_fixture.h"

namespace {

using namespace gui_test;

using Pages = ApiTest;

// The rack's rows in the chain's default order, by the names of their goldens.
constexpr const char* kEffects[] = {"filter", "distortion", "chorus", "flanger",
                                    "delay",  "reverb",     "eq",     "rotary"};

// The chorus view's voices move with the clock from the frame that first shows them: how far
// they have gone depends on when the picture is taken.
constexpr tk::Rect kChorusTraces{292, 130, 342, 278};

// The chorus traces are drawn: bright pixels of the voices' colours in their box.
size_t bright_pixels(const EditorView& view, const std::vector<uint32_t>& shot, const tk::Rect& box) {
    size_t n = 0;
    const double s = view.scale();
    for (long y = std::lround(box.y * s); y < std::lround((box.y + box.height) * s); ++y)
        for (long x = std::lround(box.x * s); x < std::lround((box.x + box.width) * s); ++x) {
            const uint32_t p = shot[size_t(y) * view.size.width + size_t(x)];
            if (std::max({p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF}) > 0xB0) ++n;
        }
    return n;
}

TEST_P(Pages, LookAsTheirGoldensReachedByClicks) {
    NEED_X();
    HostWindow parent(2000, 1400);
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        const std::string suffix = scale == 1.0 ? "" : "_15";
        const auto view = open_editor(*inst_, parent, scale);
        ASSERT_TRUE(view);
        auto golden = [&](const std::string& name, std::optional<tk::Rect> live = std::nullopt) {
            SCOPED_TRACE(name);
            const std::vector<uint32_t> shot = view->expect_golden(name + suffix, live);
            if (live && !shot.empty()) {
                EXPECT_GT(bright_pixels(*view, shot, *live), 400 * scale * scale) << "no live traces";
            }
        };
        // The pointer leaves the window before each picture, so nothing shows a hover.
        auto click_away = [&](double x, double y) {
            ASSERT_EQ(view->click(x, y), 0);
            ASSERT_EQ(xdotool("mousemove 1990 1390"), 0);
        };
        click_away(684, 22); // Mod
        golden("page_mod");
        click_away(736, 22); // FX, its selected effect first
        golden("fx_distortion");
        for (size_t i = 0; i < std::size(kEffects); ++i) {
            if (i == 1) continue;
            click_away(90, 91 + 33 * double(i));
            golden(std::string("fx_") + kEffects[i], i == 2 ? std::optional(kChorusTraces) : std::nullopt);
        }
        click_away(631, 22); // Main: the voice page the editor opened with
        golden("editor_window");
        inst_->gui_close();
        EXPECT_TRUE(wait_until([&] { return parent.children().empty(); }));
    }
}

INSTANTIATE_TEST_SUITE_P(Apis, Pages, ::testing::Values(Api::Clap, Api::Vst3), api_name);

} // namespace
