// Golden images of the envelope, LFO and play panels and of the effects rack, at the UI scales
// 1 and 1.75, each built and laid out as the editor's view builds them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "quillkit/src/params/fx/fx_defaults.h"
#include "quillview/src/fx_rack/fx_rack_panel.h"
#include "quillview/src/panels/mod_panels.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/theme/scale.h"
#include "tests/quillview/widget_harness.h"
#include "tests/support/golden.h"
#include "toolkit/cairo_canvas.h"
#include "toolkit/runtime.h"

using namespace orvel;
using widget_test::ViewApp;

namespace {

void golden(tk::Size size, const std::string& name, const std::function<tk::Element()>& view) {
    for (const float scale : {1.0f, 1.75f}) {
        tk::HeadlessRuntime rt(std::make_unique<ViewApp>(view, scale), size);
        tk::ImageCanvas img(int(size.width), int(size.height), scale);
        rt.draw(img.canvas());
        test_support::expect_golden(img, ORVEL_GOLDEN_DIR, scale == 1.0f ? name : name + "_scale175");
    }
}

const tk::Color blue = tk::Color::hex(0x4FC3F7);

// A panel at a card's width; stacked in a column, so its filling parts get that width (a row
// measures its fixed-width children by content).
tk::Element at_width(tk::Element panel, float width) {
    tk::Container c(std::move(panel));
    c.width(width);
    return c;
}

// The cards' spread panel in a card's colour, the voice page's 60/30 one, and the compact layout.
TEST(PanelsGolden, Envelope) {
    static EnvParams env("Env 1", 0.05f, 0.3f, 0.6f, 0.8f);
    golden({300, 470}, "env_panel", [] {
        tk::Flex col = tk::column();
        col.spacing(16.0f);
        col.push(at_width(modulation::env_card_body(env, blue), 280.0f));
        col.push(at_width(
            modulation::env_panel(env, theme::palette::accent, modulation::EnvLayout::Spread, 60.0f, 30.0f),
            280.0f));
        col.push(at_width(
            modulation::env_panel(env, theme::palette::accent, modulation::EnvLayout::Compact, 44.0f, 20.0f),
            280.0f));
        return col;
    });
}

// A free LFO and one synced to a quarter note (its "Rate" the note length, "Sync" lit).
TEST(PanelsGolden, LfoAndPlay) {
    static LfoParams free_lfo = LfoParams("LFO 1", 0, 1.5f).with_sync().with_delay();
    static LfoParams synced = LfoParams("LFO 2", 4, 3.0f).with_sync().with_delay();
    static fw::IntParam bend{"Bend", 2, fw::IntRange{0, 24}};
    static VelocityParams vel(0.5f);
    synced.sync->set_normalized(synced.sync->plain_to_normalized(5.0));
    golden({300, 500}, "lfo_play_panels", [] {
        tk::Flex col = tk::column();
        col.spacing(16.0f);
        col.push(at_width(modulation::lfo_panel(free_lfo, theme::palette::accent), 280.0f));
        col.push(at_width(modulation::lfo_panel(synced, blue), 280.0f));
        tk::Flex plays = tk::row();
        plays.spacing(24.0f);
        plays.push(modulation::play_row(bend, &vel));
        plays.push(modulation::play_row(bend, nullptr));
        col.push(std::move(plays));
        return col;
    });
}

// The rack at the editor's size: at rest with Reverb off, and mid-drag of Filter over slot 3.
TEST(PanelsGolden, EffectsRack) {
    static FxParams fx{FxDefaults{}};
    fx.reverb.on->set_normalized(0.0f);
    fx.delay.on->set_normalized(1.0f);
    for (const bool dragging : {false, true}) {
        golden({880, 420}, dragging ? "fx_rack_dragging" : "fx_rack", [dragging] {
            FxRackPanel rack;
            if (dragging) {
                rack.dragged = 0;
                rack.selected = 0;
                rack.hovered_slot = 3;
                rack.cursor_y = 112.0f;
            }
            return rack.view(
                fx, [](FxRackMessage m) { return tk::Message(m); },
                [](ui::ParamEditMessage p) { return tk::Message(p); });
        });
    }
}

// Each effect's panel as the rack shows it when the effect is selected. The reverb's envelope
// is computed first, so its picture is the finished one.
TEST(PanelsGolden, EffectPanels) {
    static FxParams fx{FxDefaults{}};
    static ui::ReverbEnvelopes envelopes;
    const char* const names[] = {"filter", "distortion", "chorus", "flanger",
                                 "delay",  "reverb",     "eq",     "rotary"};
    for (uint8_t e = 0; e < kEffectCount; ++e) {
        const auto view = [e] {
            FxRackPanel rack;
            rack.selected = e;
            return rack.view(
                fx, [](FxRackMessage m) { return tk::Message(m); },
                [](ui::ParamEditMessage p) { return tk::Message(p); }, &envelopes);
        };
        if (e == uint8_t(EffectKind::Reverb)) {
            tk::HeadlessRuntime warm(std::make_unique<ViewApp>(view, 1.0f), {880, 480});
            tk::ImageCanvas img(880, 480, 1.0f);
            warm.draw(img.canvas());
            envelopes.wait_idle();
        }
        golden({880, 480}, std::string("fx_panel_") + names[e], view);
    }
}

} // namespace
