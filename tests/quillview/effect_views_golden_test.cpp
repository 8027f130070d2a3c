// Golden images of the reverb, delay, chorus and flanger displays at the UI scales 1 and 1.75.
#include <gtest/gtest.h>

#include <functional>

#include "quillkit/src/params/fx/fx_params.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/widgets/chorus_view.h"
#include "quillview/src/widgets/delay_taps.h"
#include "quillview/src/widgets/flanger_view.h"
#include "quillview/src/widgets/reverb_echo.h"
#include "tests/quillview/widget_harness.h"
#include "tests/support/golden.h"
#include "toolkit/cairo_canvas.h"

using namespace widget_test;
namespace pal = theme::palette;

namespace {

const tk::Color purple = tk::Color::hex(0xB48CFF);
const tk::Color green = tk::Color::hex(0x7BD88F);
// A fixed frame time keeps the moving displays at the same moment on each run. The states below
// that set started to 0 are drawn 1.3 s into their motion.
constexpr tk::Instant frame_at = std::chrono::milliseconds(1300);

// Runs paint once per scale on a new canvas, so paint must draw the same thing both times. The
// background and the frame time are set first, because the displays are drawn over the one and
// read the other.
void golden(tk::Size size, const std::string& name, const std::function<void(tk::Canvas&)>& paint) {
    for (const float scale : {1.0f, 1.75f}) {
        tk::ImageCanvas img(int(size.width), int(size.height), scale);
        img.canvas().fill_quad({{0, 0, size.width, size.height}, {}, {}, pal::menu_fill});
        img.canvas().set_frame_time(frame_at);
        paint(img.canvas());
        test_support::expect_golden(img, ORVEL_GOLDEN_DIR, scale == 1.0f ? name : name + "_scale175");
    }
}

// A hall with its pre-delay handle hovered, a narrow plate without a handle; a delay with its
// loop filter and the echo point dragged, a synced one without either section's handles; a
// chorus of three voices with drift and the tone inset; a flanger with feedback and damping.
TEST(EffectViewsGolden, Displays) {
    static orvel::FxReverbParams reverb{orvel::kFxDefaults};
    static orvel::FxDelayParams delay{orvel::kFxDefaults};
    static ui::ReverbEnvelopes envelopes;
    const ui::ReverbSettings hall{0.6f, 0.4f, 1.0f, 0.03f, 1}, plate{0.4f, 0.7f, 0.0f, 0.2f, 2};
    // get() asks for an envelope and wait_idle() waits until the work is done. Both envelopes are
    // requested before painting, so that the image does not depend on how fast they are computed.
    envelopes.get(hall);
    envelopes.wait_idle();
    envelopes.get(plate);
    envelopes.wait_idle();
    // Matches the hall's pre-delay of 0.03 s, so the handle and the drawn envelope agree.
    reverb.pre->set_plain(0.03f);
    delay.lcut->set_plain(150.0f);
    delay.hcut->set_plain(4000.0f);
    // Two columns of 310 px start at x = 12 and 338, which leaves 16 px between them and 12 px at
    // each side. The rows start at 12, 174, 406 and 604; the last one ends at 784, 12 px above the
    // bottom. A change of one display's size moves the rows after it.
    golden({660, 796}, "effect_displays", [&](tk::Canvas& c) {
        // The hover is written straight into the widget's state, so no pointer events are needed;
        // nullptr in place of the function leaves the state as it starts out.
        draw_with_state<ui::ReverbEchoState>(
            c, ui::ReverbEchoView(envelopes, 310.0f, 150.0f).settings(hall).pre_delay_param(*reverb.pre),
            {12, 12}, [](ui::ReverbEchoState& s) { s.hovered = 0; });
        draw_with_state<ui::ReverbEchoState>(
            c, ui::ReverbEchoView(envelopes, 310.0f, 150.0f).settings(plate).colors(purple, pal::accent),
            {338, 12}, nullptr);

        draw_with_state<ui::DelayTapsState>(c,
                                            ui::DelayTapsEditor(310.0f, 220.0f)
                                                .values(0.3f, 0.55f)
                                                .echo_params(*delay.time, *delay.fb)
                                                .loop_params(*delay.lcut, *delay.hcut),
                                            {12, 174}, [](ui::DelayTapsState& s) { s.dragging = 0; });
        draw_with_state<ui::DelayTapsState>(
            c, ui::DelayTapsEditor(310.0f, 220.0f).values(0.75f, 0.7f).color(green), {338, 174}, nullptr);

        ui::ChorusSettings chorus{0.8f, 4.0f, 14.0f, 1.0f, 0.25f, 4000.0f, 0.6f, 3, false};
        draw_with_state<ui::ChorusViewState>(
            c, ui::ChorusView(636.0f, 190.0f).settings(chorus).colors(purple, pal::accent), {12, 406},
            [](ui::ChorusViewState& s) { s.started = tk::Instant{0}; });
        ui::FlangerSettings flanger{0.4f, 1.0f, 1.5f, 0.7f, 0.5f, 0.25f, 6000.0f, false};
        draw_with_state<ui::FlangerViewState>(c, ui::FlangerView(636.0f, 180.0f).settings(flanger), {12, 604},
                                              [](ui::FlangerViewState& s) { s.started = tk::Instant{0}; });
    });
}

} // namespace
