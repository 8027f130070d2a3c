// Golden images of the slider, the power toggle, the LFO shape view and the envelope editor in
// their main states, at the UI scales 1 and 1.75.
#include <gtest/gtest.h>

#include <functional>

#include "quillkit/src/params/env/env_params.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/widgets/adsr.h"
#include "quillview/src/widgets/lfo_view.h"
#include "quillview/src/widgets/power_toggle.h"
#include "quillview/src/widgets/slider.h"
#include "tests/quillview/widget_harness.h"
#include "tests/support/golden.h"
#include "toolkit/cairo_canvas.h"

using namespace widget_test;
namespace pal = theme::palette;

namespace {

const tk::Color blue = tk::Color::hex(0x4FC3F7);
const tk::Color green = tk::Color::hex(0x7BD88F);
const tk::Color bypassed = tk::Color::hex(0x5A6068);
// A cursor position far outside every widget, for drawing without hover.
constexpr tk::Point nowhere{-1e9f, -1e9f};

// Paints the same scene twice and compares each image with its own golden file, the second under
// the name with _scale175 added. Here the scale belongs to the canvas, so the coordinates in paint
// stay the same at both sizes. Since paint runs more than once, it has to set every value it
// depends on and not rely on what the previous run left behind.
void golden(tk::Size size, const std::string& name, const std::function<void(tk::Canvas&)>& paint) {
    for (const float scale : {1.0f, 1.75f}) {
        tk::ImageCanvas img(int(size.width), int(size.height), scale);
        // Lays down the menu colour first, so that the widgets blend with a known background
        // wherever they do not cover it.
        img.canvas().fill_quad({{0, 0, size.width, size.height}, {}, {}, pal::menu_fill});
        paint(img.canvas());
        test_support::expect_golden(img, ORVEL_GOLDEN_DIR, scale == 1.0f ? name : name + "_scale175");
    }
}

// Labelled sliders at rest, hovered, dragged and disabled; bare routing-row sliders unipolar,
// bipolar either side of the middle, at the middle, bypassed and full.
TEST(ControlsGolden, Slider) {
    // Static, so that the lambda passed to golden() can use it without a capture and the drag
    // state can keep its address.
    static fw::FloatParam amount{"Amount", 0.0f, fw::FloatRange::linear(-1.0f, 1.0f)};
    amount.with_unit(" %").with_value_to_string(
        [](float v) { return std::to_string(int(std::lround(v * 100))); });
    golden({400, 150}, "slider_states", [](tk::Canvas& c) {
        using ui::ParamSlider;
        using ui::SliderState;
        // Puts the slider into its dragged look by filling in the state directly; no pointer
        // events are sent in these images.
        const auto drag = [](SliderState& s) { s.drag = SliderState::Drag{&amount, 0.0f, std::nullopt}; };
        // One slider to draw: the value to set first, the options to add, a change to the widget's
        // state or null for none, and whether the cursor lies over it.
        struct Cell {
            float plain;
            std::function<ParamSlider(ParamSlider)> configure;
            std::function<void(SliderState&)> state;
            bool hover;
        };
        const Cell labelled[] = {
            {0.4f, [](ParamSlider s) { return s.label("Rest"); }, nullptr, false},
            {0.4f, [](ParamSlider s) { return s.label("Hover"); }, nullptr, true},
            {-0.5f, [](ParamSlider s) { return s.label("Drag").bipolar(true); }, drag, true},
            {0.7f, [](ParamSlider s) { return s.label("Off").disabled(true); }, nullptr, false},
        };
        for (size_t i = 0; i < std::size(labelled); ++i) {
            // All cells share one parameter, so its value is set right before each draw. Setting
            // the values in advance would show the last one everywhere.
            amount.set_plain(labelled[i].plain);
            // Two columns 196 apart and rows 40 apart: cell 3 lands at (208, 50). The hover point,
            // 40 to the right and 25 down, is meant to fall on the slider.
            const tk::Point at{12.0f + float(i % 2) * 196.0f, 10.0f + float(i / 2) * 40.0f};
            const tk::Point cursor = labelled[i].hover ? tk::Point{at.x + 40, at.y + 25} : nowhere;
            draw_with_state<SliderState>(c, labelled[i].configure(ParamSlider(amount, 180.0f).color(blue)),
                                         at, labelled[i].state, cursor);
        }
        // The values are plain ones in the range -1 to 1, so the first cell, at -0.4, stands at
        // 0.3 of the way along, while 0 is the middle of the bipolar sliders.
        const Cell bare[] = {
            {-0.4f, [](ParamSlider s) { return s; }, nullptr, false},
            {-0.5f, [](ParamSlider s) { return s.bipolar(true).color(pal::accent); }, nullptr, false},
            {0.8f, [](ParamSlider s) { return s.bipolar(true).color(green); }, drag, false},
            {0.0f, [](ParamSlider s) { return s.bipolar(true); }, nullptr, false},
            {0.5f, [](ParamSlider s) { return s.bipolar(true).color(bypassed).disabled(true); }, nullptr,
             false},
            {1.0f, [](ParamSlider s) { return s.color(green); }, nullptr, false},
        };
        for (size_t i = 0; i < std::size(bare); ++i) {
            amount.set_plain(bare[i].plain);
            // Three columns 128 apart, starting below the labelled sliders: cell 4 lands at (140,
            // 124). The hover field is not read in this loop.
            const tk::Point at{12.0f + float(i % 3) * 128.0f, 100.0f + float(i / 3) * 24.0f};
            // Blue is set before configure runs, so a cell that names its own colour replaces it
            // and the others stay blue.
            draw_with_state<SliderState>(c, bare[i].configure(ParamSlider(amount, 116.0f, 12.0f).color(blue)),
                                         at, bare[i].state);
        }
    });
}

// Power symbols off, on, hovered, held down and disabled, normal and compact; labelled toggles.
TEST(ControlsGolden, PowerToggle) {
    // Two parameters with fixed values are enough for all cells, because each cell points to the
    // one it needs and nothing is changed while drawing.
    static fw::BoolParam on{"On", true};
    static fw::BoolParam off{"Off", false};
    golden({330, 80}, "toggle_states", [](tk::Canvas& c) {
        using ui::PowerToggle;
        using ui::ToggleState;
        // Hover and press are given as flags and written into the widget's state, unlike the
        // slider cells, which place a cursor.
        struct Cell {
            fw::BoolParam* param;
            std::function<PowerToggle(PowerToggle)> configure;
            bool hovered, pressed;
        };
        const auto same = [](PowerToggle t) { return t; };
        const auto compact = [](PowerToggle t) { return t.compact(true); };
        const Cell cells[] = {
            {&off, same, false, false},
            {&on, same, false, false},
            {&off, same, true, false},
            {&off, same, false, true},
            {&on, [](PowerToggle t) { return t.disabled(true); }, false, false},
            {&off, compact, false, false},
            {&on, compact, false, false},
            {&on, [](PowerToggle t) { return t.color(pal::accent); }, true, false},
            {&off, [](PowerToggle t) { return t.label("Reverb"); }, false, false},
            {&on, [](PowerToggle t) { return t.label("Reverb"); }, true, false},
            {&on, [](PowerToggle t) { return t.label("Chorus").compact(true); }, false, false},
            {&off, [](PowerToggle t) { return t.label("Echo").disabled(true); }, false, false},
        };
        for (size_t i = 0; i < std::size(cells); ++i) {
            // The first eight cells are the bare symbols, 38 apart. The labelled ones follow in a
            // second row, 78 apart to make room for the text, so cell 9 lands at (90, 46). A
            // symbol added to the first group moves the limit of 8 as well.
            const tk::Point at = i < 8 ? tk::Point{12.0f + float(i) * 38.0f, 12.0f}
                                       : tk::Point{12.0f + float(i - 8) * 78.0f, 46.0f};
            // Green goes on first and gives way to the accent colour in the one cell that asks for
            // it.
            draw_with_state<ToggleState>(c, cells[i].configure(PowerToggle(*cells[i].param).color(green)), at,
                                         [&](ToggleState& s) {
                                             s.hovered = cells[i].hovered;
                                             s.pressed = cells[i].pressed;
                                         });
        }
    });
}

// The six shapes at several rates, one upside down and one at half depth.
TEST(ControlsGolden, LfoShapeView) {
    golden({580, 236}, "lfo_view_states", [](tk::Canvas& c) {
        using ui::LfoShapeView;
        // The first six cells go through the shapes 0 to 5 at full depth. The last three repeat
        // shapes with one setting changed: depth 0.5, polarity -1, and depth 0.
        struct Cell {
            uint8_t shape;
            float rate, depth, polarity;
            tk::Color color;
        } cells[] = {
            {0, 0.3f, 1, 0, pal::accent}, {1, 2, 1, 0, blue},         {2, 20, 1, 0, green},
            {3, 1, 1, 0, pal::accent},    {4, 2, 1, 0, blue},         {5, 4, 1, 0, green},
            {0, 2, 0.5f, 0, blue},        {2, 2, 1, -1, pal::accent}, {4, 1, 0, 0, green},
        };
        for (size_t i = 0; i < std::size(cells); ++i) {
            const auto& k = cells[i];
            // The steps of 190 and 74 leave 10 px between views of 180 x 64. The ninth cell starts
            // at (392, 160) and ends at (572, 224), just inside the image of 580 x 236.
            const tk::Point at{12.0f + float(i % 3) * 190.0f, 12.0f + float(i / 3) * 74.0f};
            draw_with_state<ui::LfoViewState>(c,
                                              LfoShapeView(180.0f, 64.0f)
                                                  .color(k.color)
                                                  .rate(k.rate)
                                                  .depth(k.depth)
                                                  .polarity(k.polarity)
                                                  .shape(k.shape),
                                              at, nullptr);
        }
    });
}

// A typical envelope hovered on its decay handle, one dragged by its release, one at zero times
// (stacked handles), one at full values, and one with its value boxes.
TEST(ControlsGolden, EnvelopeEditor) {
    // Static for the same reason as the slider's parameter: the lambda below has no captures. The
    // four numbers are attack, decay, sustain and release.
    static orvel::EnvParams env("Env 1", 0.01f, 0.3f, 0.6f, 0.4f);
    static orvel::EnvParams zero("Env 2", 0.0001f, 0.001f, 1.0f, 0.001f);
    static orvel::EnvParams full("Env 3", 5.0f, 8.0f, 1.0f, 8.0f);
    golden({500, 350}, "adsr_states", [](tk::Canvas& c) {
        using ui::AdsrEditor;
        using ui::AdsrState;
        auto editor = [](orvel::EnvParams& e, float w, float h) {
            // The order has to be attack, decay, sustain, release, the one the editor's
            // constructor takes; the four arguments are all parameters, so a swap could pass
            // unnoticed until the images differ.
            return AdsrEditor(*e.atk, *e.dec, *e.sus, *e.rel, w, h);
        };
        // Finds the decay handle of the first editor to use as its cursor position. The rectangle
        // must match the place and size that editor is drawn with below, or the cursor misses the
        // handle. The geometry works on fractions from 0 to 1, hence the normalized values instead
        // of the plain ones.
        const auto g = ui::adsr::geometry(
            {12, 12, 230, 100}, false,
            {env.atk->normalized(), env.dec->normalized(), env.sus->normalized(), env.rel->normalized()});
        draw_with_state<AdsrState>(c, editor(env, 230, 100).color(pal::accent), {12, 12}, nullptr,
                                   g.handles[1]);
        draw_with_state<AdsrState>(c, editor(env, 230, 100).color(blue), {256, 12}, [](AdsrState& s) {
            // An otherwise empty drag is enough to draw the active look. Handle 2 is the release.
            s.drag = AdsrState::Drag{};
            s.drag->handle = 2;
        });
        // The lower editors are 90 high and start at y = 124, 12 px below the upper ones; the wide
        // one with the value boxes follows at 226, again 12 px below.
        draw_with_state<AdsrState>(c, editor(zero, 230, 90).color(green), {12, 124}, nullptr);
        draw_with_state<AdsrState>(c, editor(full, 230, 90).color(pal::accent), {256, 124}, nullptr);
        draw_with_state<AdsrState>(c, editor(env, 474, 80).color(blue).show_values(true), {12, 226}, nullptr);
    });
}

} // namespace
