// Every page of the editor drawn by the OpenGL renderer at both densities, pixel by pixel
// against the Cairo renderer's drawing of the same state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/editor/editor_fixture.h"
#include "tests/support/gpu_target.h"
#include "tests/support/xvfb.h"

namespace orvel {
namespace {

using test::EditorTest;

std::string skip_reason;
test_support::PrivateXvfb* xvfb = nullptr;
const auto* env =
    ::testing::AddGlobalTestEnvironment(new test_support::XvfbEnvironment("640x480x24", xvfb, skip_reason));

// The tolerance: anti-aliased edges may differ (the renderers sample coverage their own ways),
// by at most 32 levels on a channel on at most 0.3% of the pixels, and everything else within
// 8 levels; a missing or misplaced element fails either bound.
constexpr int kEdgeThreshold = 8;
constexpr double kEdgeShare = 0.003;
constexpr int kMaxDifference = 32;

class GpuRenderTest : public EditorTest {
  protected:
    void SetUp() override {
        if (!xvfb) GTEST_SKIP() << skip_reason;
        target = std::make_unique<test_support::GpuTarget>(xvfb->display());
        if (!target->ok()) GTEST_SKIP() << "no OpenGL: " << target->error();
    }

    // Draws the editor's current state with both renderers and compares; draws twice on the
    // GPU so that the second frame comes from the cached geometry.
    void expect_same(const std::string& name) {
        for (const float scale : {1.0f, 1.5f}) {
            SCOPED_TRACE(name + " at " + std::to_string(scale));
            tk::ImageCanvas img(900, 580, scale);
            rt->draw(img.canvas());
            cairo_surface_flush(img.surface());
            const auto* ref = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(img.surface()));
            const size_t stride = size_t(cairo_image_surface_get_stride(img.surface())) / 4;
            for (int pass = 0; pass < 2; ++pass) {
                ASSERT_TRUE(target->draw(img.pixel_width(), img.pixel_height(), scale,
                                         [&](tk::Canvas& c) { rt->draw(c); }));
                std::vector<uint32_t> px;
                int w = 0, h = 0;
                ASSERT_TRUE(target->pixels(px, w, h));
                ASSERT_EQ(w, img.pixel_width());
                ASSERT_EQ(h, img.pixel_height());
                const auto d = test_support::diff_images(ref, px.data(), w, h, stride, kEdgeThreshold);
                const bool ok =
                    d.max <= kMaxDifference && double(d.over) <= kEdgeShare * double(w) * double(h);
                EXPECT_TRUE(ok) << "pass " << pass << ": max " << d.max << ", " << d.over << " pixels over "
                                << kEdgeThreshold << ", mean " << d.mean;
                if (!ok || std::getenv("ORVEL_KEEP_GPU_SHOTS")) {
                    const std::string base =
                        std::string(ORVEL_GPU_SHOT_DIR) + "/" + name + "_" + (scale == 1.0f ? "10" : "15");
                    std::filesystem::create_directories(ORVEL_GPU_SHOT_DIR);
                    test_support::write_argb_png(base + "_gl.png", px, w, h);
                    img.write_png(base + "_cairo.png");
                }
            }
        }
    }
    std::unique_ptr<test_support::GpuTarget> target;
};

TEST_F(GpuRenderTest, VoicePageAndBrowser) {
    expect_same("voice");
    rt->click({250.0f, 22.0f}); // the preset bar's name
    ASSERT_TRUE(gui().shell.browser.open);
    expect_same("browser");
}

TEST_F(GpuRenderTest, ModulationPage) {
    send(Message(SelectPage{1}));
    expect_same("modulation");
}

TEST_F(GpuRenderTest, EffectsPageWithEachPanel) {
    send(Message(SelectPage{2}));
    for (uint8_t k = 0; k < kEffectCount; ++k) {
        send(Message(FxRackMessage::of(FxRackMessage::Kind::Select, k)));
        if (k == uint8_t(EffectKind::Reverb)) {
            // Its display comes from the editor's worker.
            tk::ImageCanvas first(900, 580, 1.0f);
            rt->draw(first.canvas());
            gui().reverb_envelopes->wait_idle();
        }
        expect_same(std::string("fx_") + kEffectKindNames[k]);
    }
}

} // namespace
} // namespace orvel
