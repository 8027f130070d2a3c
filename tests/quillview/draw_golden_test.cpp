/*
 * Paints one fixed scene with the drawing helpers onto an image canvas at scale 1 and again at
 * scale 1.75, and hands each picture to the golden-image comparison. The scene uses the same
 * coordinates at both scales and leaves the scaling to the canvas, and each scale has its own
 * image name. The scene is built from constants alone, so its input is the same on each run.
 */
#include <gtest/gtest.h>
#include <numbers>

#include <cmath>
#include <vector>

#include "quillview/src/draw/paths.h"
#include "quillview/src/draw/quads.h"
#include "quillview/src/draw/text.h"
#include "quillview/src/theme/metrics.h"
#include "quillview/src/theme/palette.h"
#include "tests/support/golden.h"

namespace pal = theme::palette;

namespace {

// Every helper once, as the widgets combine them: a display panel with a curve, its fill and a
// dashed zero line; a well, a bevelled and a pressed body; a knob's ring and value arc; texts.
void scene(tk::Canvas& c) {
    draw::fill_quad(c, {0, 0, 300, 120}, pal::menu_fill);
    const tk::Rect panel{10, 10, 130, 70};
    draw::panel_background(c, panel);
    std::vector<tk::Point> curve;
    for (int i = 0; i <= 60; ++i) {
        // Sixty steps of 2 px run from x = 14 to 134, inside the panel's 10 to 140.
        const float x = panel.x + 4 + i * 2.0f;
        // A cycle takes 40 steps, so 60 steps give one and a half; y stays between 21 and 69,
        // within the panel's 10 to 80.
        curve.push_back({x, panel.y + 35 - 24 * std::sin(i * std::numbers::pi_v<float> / 20)});
    }
    draw::fill_under_polyline(c, curve, panel.y + 35, pal::accent.with_alpha(0.2f), panel);
    draw::stroke_pattern(c, {{panel.x, panel.y + 35}, {panel.right(), panel.y + 35}}, pal::text_muted, panel,
                         3, 3, 1);
    draw::stroke_polyline(c, curve, pal::accent, 1.5f);
    draw::hline(c, pal::outline, 10, 95, 130);
    draw::vline(c, pal::outline, 150, 10, 100);

    draw::track_well(c, {160, 10, 60, 20}, 3, 1);
    draw::gradient_rect(c, {160, 40, 60, 24}, pal::raised_top, pal::raised_bottom, 5, 1);
    draw::gradient_rounded(c, {160, 74, 60, 24}, pal::raised_bottom, pal::raised_top, 5, 1);

    const tk::Point k{260, 40};
    draw::fill_circle(c, pal::raised_top, k, 18);
    draw::stroke_arc(c, pal::well, k, 24, 1.25f * std::numbers::pi_v<float>,
                     2.75f * std::numbers::pi_v<float>, 3);
    // The larger angle comes first here, so the scene also covers swapped angles. The arc takes
    // 0.75 pi of the ring's 1.5 pi, a knob at half its travel.
    draw::stroke_arc(c, pal::accent, k, 24, 2.0f * std::numbers::pi_v<float>,
                     1.25f * std::numbers::pi_v<float>, 3);
    draw::stroke_line(c, pal::text_primary, k, {k.x, k.y - 14}, 2);

    const tk::Rect clip{0, 0, 300, 120};
    draw::text(c, "Drive", theme::mono(tk::Weight::Medium), tk::AlignX::Center, 10.5f, {260, 80}, clip,
               pal::text_primary);
    draw::text(c, "Cutoff 1.2 kHz", theme::sans(), tk::AlignX::Left, 11, {10, 108}, clip,
               pal::text_secondary);
    draw::text(c, "-6 dB", theme::mono(), tk::AlignX::Right, 10.5f, {290, 108}, clip, pal::text_muted);
}

TEST(DrawGolden, HelpersAtScalesOneAndOneSeventyFive) {
    for (const float scale : {1.0f, 1.75f}) {
        tk::ImageCanvas img(300, 120, scale);
        img.clear(pal::black);
        scene(img.canvas());
        test_support::expect_golden(img, ORVEL_GOLDEN_DIR,
                                    scale == 1.0f ? "draw_helpers" : "draw_helpers_scale175");
    }
}

} // namespace
