// Golden images of the effect displays in their main states, at the UI scales 1 and 1.75.
#include <gtest/gtest.h>

#include <functional>

#include "quillkit/src/params/fx/fx_defaults.h"
#include "quillkit/src/params/fx/fx_params.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/widgets/distortion_view.h"
#include "quillview/src/widgets/eq_curve.h"
#include "quillview/src/widgets/filter_view.h"
#include "quillview/src/widgets/rotary_view.h"
#include "quillview/src/widgets/xy_pad.h"
#include "tests/quillview/widget_harness.h"
#include "tests/support/golden.h"
#include "toolkit/cairo_canvas.h"

using namespace widget_test;
namespace pal = theme::palette;

namespace {

// The accents are baked into the stored images: changing one alters every golden drawn with it, at
// both scales.
const tk::Color teal = tk::Color::hex(0x4DD0B5);
const tk::Color amber = tk::Color::hex(0xF2A65A);
const tk::Color violet = tk::Color::hex(0xA98BF5);
const tk::Color red = tk::Color::hex(0xEF6B73);
const tk::Color blue = tk::Color::hex(0x4FC3F7);

// Runs `paint` once per scale, on a fresh canvas of the same logical size. The closures work on
// static parameters, so a closure has to set each value it changes before drawing: the second pass
// starts with what the first left behind. Each call needs two stored images, `name` and
// `name_scale175`.
void golden(tk::Size size, const std::string& name, const std::function<void(tk::Canvas&)>& paint) {
    for (const float scale : {1.0f, 1.75f}) {
        tk::ImageCanvas img(int(size.width), int(size.height), scale);
        // Has to come before `paint`, since a fill drawn later would cover the display.
        img.canvas().fill_quad({{0, 0, size.width, size.height}, {}, {}, pal::menu_fill});
        paint(img.canvas());
        test_support::expect_golden(img, ORVEL_GOLDEN_DIR, scale == 1.0f ? name : name + "_scale175");
    }
}

// A shaped EQ with the mid band hovered, and a flat one with its low shelf dragged.
TEST(FxDisplaysGolden, EqCurve) {
    // Static, so that the captureless closure can name them; `d` comes first because `p` is built
    // from it.
    static orvel::FxDefaults d;
    static orvel::FxEqParams p{d};
    golden({680, 200}, "eq_curve", [](tk::Canvas& c) {
        p.lcut->set_plain(60.0f);
        p.lgain->set_plain(-6.0f);
        p.mfreq->set_plain(1200.0f);
        p.mgain->set_plain(9.0f);
        p.mq->set_plain(1.4f);
        p.hgain->set_plain(4.0f);
        p.hcut->set_plain(12000.0f);
        draw_with_state<ui::EqCurveState>(c, ui::EqCurveEditor(420.0f, 180.0f, p, teal), {10, 10},
                                          [](ui::EqCurveState& s) { s.points.hovered = 2; });
        // Both editors share `p`, so the reset must sit between the two draws: earlier it would
        // flatten the first curve, and without it the second would be shaped too. A parameter
        // newly set above has to join this list.
        for (auto* q : {p.lcut.get(), p.lgain.get(), p.mfreq.get(), p.mgain.get(), p.mq.get(), p.hgain.get(),
                        p.hcut.get()})
            q->set_plain(q->default_value());
        // The state is planted directly, with no events. Handles count from the low end: 0 low
        // cut, 1 low shelf, 2 mid, 3 high shelf, 4 high cut.
        draw_with_state<ui::EqCurveState>(c, ui::EqCurveEditor(220.0f, 120.0f, p, teal), {450, 10},
                                          [](ui::EqCurveState& s) { s.points.dragging = 1; });
    });
}

// The four modes; the resonant low-pass's handle lies above its plot, the notch's below it.
TEST(FxDisplaysGolden, FilterResponse) {
    static orvel::FxDefaults d;
    static orvel::FxFilterParams p{d};
    golden({480, 300}, "filter_response", [](tk::Canvas& c) {
        struct Cell {
            uint8_t mode;
            float cutoff, resonance;
            bool params, lit;
        } cells[] = {{0, 1200.0f, 0.6f, true, true},
                     {1, 300.0f, 0.2f, true, false},
                     {2, 2500.0f, 0.8f, true, false},
                     {3, 900.0f, 0.3f, false, false}};
        // Two columns 240 apart and two rows 140 apart: cell 3 starts at (250, 170) and ends at
        // (470, 290), inside the 480 x 300 image.
        for (size_t i = 0; i < 4; ++i) {
            const Cell& k = cells[i];
            ui::FilterResponseView v(220.0f, 120.0f, amber, k.cutoff, k.resonance, k.mode);
            // The response is given by the cell's own numbers, and the parameters are never set
            // here. Binding them is what makes a view editable, so the fourth cell shows the
            // read-only form.
            if (k.params) v.params(*p.cutoff, *p.res);
            draw_with_state<ui::FilterResponseState>(
                c, v, {10.0f + float(i % 2) * 240.0f, 30.0f + float(i / 2) * 140.0f},
                [&](ui::FilterResponseState& s) {
                    // 0 is the index of the view's one handle, not a "none" value.
                    if (k.lit) s.points.hovered = 0;
                });
        }
    });
}

// With parameters, rotor pointers and the upper microphone hovered; without parameters.
TEST(FxDisplaysGolden, Rotary) {
    // Bound to make the microphones editable, but never set: the distance of 1.1 and the spread of
    // 100 degrees come from the constructor.
    static orvel::FxDefaults d;
    static orvel::FxRotaryParams p{d};
    golden({560, 200}, "rotary_view", [](tk::Canvas& c) {
        draw_with_state<ui::RotaryViewState>(
            c,
            ui::RotaryView(violet, 300.0f, 180.0f, 1.1f, 100.0f, std::pair{0.1f, 0.6f})
                .params(*p.dist, *p.spread),
            {10, 10}, [](ui::RotaryViewState& s) { s.points.hovered = 1; });
        draw_with_state<ui::RotaryViewState>(
            c, ui::RotaryView(violet, 220.0f, 180.0f, 0.6f, 40.0f, std::nullopt), {330, 10}, nullptr);
    });
}

// A biased soft clip with clean lows; a folding shaper without bias or clean lows.
TEST(FxDisplaysGolden, Distortion) {
    golden({580, 560}, "distortion_view", [](tk::Canvas& c) {
        // The values are positional, so reordering the struct's fields would silently change both
        // pictures. The last one is the shape: 0 is the soft clip, 2 the folding shaper.
        draw_with_state<ui::DistortionViewState>(
            c, ui::DistortionView(560.0f, 260.0f, {4.0f, 0.6f, 0.5f, 80.0f, 3.0f, 200.0f, 0.5f, 0}, red),
            {10, 10}, nullptr);
        draw_with_state<ui::DistortionViewState>(
            c, ui::DistortionView(560.0f, 260.0f, {14.0f, 0.3f, 0.0f, 20.0f, -4.0f, 150.0f, 0.0f, 2}, red),
            {10, 290}, nullptr);
    });
}

// Hovered with a modulated point, its readout and the offset line; dragging near the right edge
// (the readout flips); at rest.
TEST(FxDisplaysGolden, XyPad) {
    static fw::FloatParam x{"Rate", 1.0f, fw::FloatRange::linear(0.0f, 5.0f)};
    static fw::FloatParam y{"Depth", 0.5f, fw::FloatRange::linear(0.0f, 1.0f)};
    x.with_unit(" Hz");
    golden({700, 220}, "xy_pad", [](tk::Canvas& c) {
        // The three pads share `x` and `y`, so each draw is preceded by its own values. Here x is
        // 2 of 5, or 0.4 normalized, and the modulated point at (0.55, 0.6) stands apart from the
        // base point at (0.4, 0.4).
        x.set_plain(2.0f);
        y.set_plain(0.4f);
        draw_with_state<ui::FxXyPadState>(
            c, ui::FxXyPad(x, y, "Rate", "Depth", blue, 220.0f, 200.0f).modulated(0.55f, 0.6f), {10, 10},
            [](ui::FxXyPadState& s) { s.hovered = true; });
        x.set_plain(4.8f);
        y.set_plain(0.9f);
        draw_with_state<ui::FxXyPadState>(c, ui::FxXyPad(x, y, "Rate", "Depth", blue, 220.0f, 200.0f),
                                          {240, 10}, [](ui::FxXyPadState& s) {
                                              // The drag holds pointers to its parameters and a
                                              // normalized position, which has to agree with the
                                              // values set above: 4.8 / 5 = 0.96, and 0.9 on a
                                              // range of 0 to 1.
                                              s.drag = ui::FxXyPadState::Drag{&x, &y, {}, 0.96f, 0.9f};
                                          });
        x.set_plain(1.0f);
        y.set_plain(0.5f);
        draw_with_state<ui::FxXyPadState>(c, ui::FxXyPad(x, y, "Rate", "Depth", blue, 220.0f, 200.0f),
                                          {470, 10}, nullptr);
    });
}

} // namespace
