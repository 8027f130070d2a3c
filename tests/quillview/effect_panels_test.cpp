// The effect panels: which controls each effect's row shows and which parameter each drives, the
// flanked square's side, the axis pickers' options, and the synced rate knob.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "quillkit/src/params/fx/fx_defaults.h"
#include "quillview/src/panels/effect_panels.h"
#include "quillview/src/widgets/knob.h"
#include "quillview/src/widgets/segmented.h"

using namespace orvel;

namespace {

// One knob or switch found in a panel. The parameter is borrowed from the FxParams the panel was
// built from, which must outlive this.
struct Control {
    std::string caption; // "" for a switch
    const fw::Param* param;
    friend bool operator==(const Control&, const Control&) = default;
};

// Walks the widget tree depth first in child order, so the list follows the order of the row.
// Other widgets are not listed but searched for controls inside them.
void collect(const tk::Widget& w, std::vector<Control>& out) {
    if (const auto* k = dynamic_cast<const ui::Knob*>(&w)) {
        // A knob without a caption is listed with "", just like a switch. The return keeps the
        // search out of the control's own children.
        out.push_back({k->caption_text().value_or(""), k->param().param});
        return;
    }
    if (const auto* s = dynamic_cast<const ui::SegmentedSwitch*>(&w)) {
        out.push_back({"", s->param().param});
        return;
    }
    for (const tk::Element& c : w.children())
        collect(*c, out);
}

// Builds a fresh panel on each call, so the list reflects the parameters' current values. The
// panel dies on return; the captions are copied and the parameter pointers belong to fx, so the
// result stays valid.
std::vector<Control> controls(uint8_t effect, const FxParams& fx) {
    tk::Element panel = panels::effect_panel(effect, fx, tk::Color::hex(0xFF8A3D),
                                             [](ui::ParamEditMessage m) { return tk::Message(m); });
    std::vector<Control> out;
    collect(*panel, out);
    return out;
}

std::string describe(const std::vector<Control>& cs) {
    std::string s;
    for (const Control& c : cs)
        s += (c.caption.empty() ? "switch" : c.caption) + "=" + c.param->name() + "; ";
    return s;
}

} // namespace

TEST(EffectPanels, EachEffectsRowShowsItsControlsOnTheirParameters) {
    const FxParams fx{FxDefaults{}};
    const auto& f = fx.filter;
    const auto& d = fx.dist;
    const auto& c = fx.chorus;
    const auto& l = fx.flanger;
    const auto& y = fx.delay;
    const auto& r = fx.reverb;
    const auto& q = fx.eq;
    const auto& o = fx.rotary;
    // Indexed by effect number, so the rows must keep the order of the effects, and a new effect
    // needs a row here because the loop below runs up to kEffectCount.
    const std::vector<std::vector<Control>> expected = {
        {{"", f.mode.get()}, {"Cutoff", f.cutoff.get()}, {"Resonance", f.res.get()}},
        {{"Drive", d.drive.get()},
         {"Tone", d.tone.get()},
         {"", d.shape.get()},
         {"Bias", d.bias.get()},
         {"Low cut", d.lcut.get()},
         {"Presence", d.pres.get()},
         {"Crossover", d.xover.get()},
         {"Low keep", d.keep.get()}},
        {{"Rate", c.rate.get()},
         {"Depth", c.depth.get()},
         {"Time", c.delay.get()},
         {"", c.voices.get()},
         {"Spread", c.spread.get()},
         {"", c.shape.get()},
         {"Phase", c.phase.get()},
         {"Tone", c.tone.get()},
         {"Drift", c.drift.get()}},
        {{"Rate", l.rate.get()},
         {"Depth", l.depth.get()},
         {"Time", l.delay.get()},
         {"Feedback", l.fb.get()},
         {"", l.shape.get()},
         {"Phase", l.phase.get()},
         {"Damp", l.damp.get()}},
        {{"Time", y.time.get()},
         {"Feedback", y.fb.get()},
         {"Low Cut", y.lcut.get()},
         {"High Cut", y.hcut.get()}},
        {{"Size", r.size.get()},
         {"Damping", r.damp.get()},
         {"Width", r.width.get()},
         {"Pre-delay", r.pre.get()}},
        {{"Low cut", q.lcut.get()},
         {"Low", q.lfreq.get()},
         {"Low gain", q.lgain.get()},
         {"Mid", q.mfreq.get()},
         {"Mid gain", q.mgain.get()},
         {"Q", q.mq.get()},
         {"High", q.hfreq.get()},
         {"High gain", q.hgain.get()},
         {"High cut", q.hcut.get()}},
        {{"", o.speed.get()},
         {"", o.brake.get()},
         {"Distance", o.dist.get()},
         {"Spread", o.spread.get()},
         {"Balance", o.bal.get()}},
    };
    for (uint8_t e = 0; e < kEffectCount; ++e)
        EXPECT_EQ(describe(controls(e, fx)), describe(expected[e])) << "effect " << int(e);
    // A number just past the last effect gives a panel without controls.
    EXPECT_TRUE(controls(kEffectCount, fx).empty());
}

// A synced rate steps through note lengths; "Hz" gives back the free rate knob.
TEST(EffectPanels, SyncedChorusRateKnobDrivesTheSyncParameter) {
    FxParams fx{FxDefaults{}};
    // A sync value other than zero selects a note length. The rate knob is the first control of
    // the chorus, effect 2, hence front().
    fx.chorus.sync->set_normalized(fx.chorus.sync->plain_to_normalized(5.0));
    EXPECT_EQ(controls(2, fx).front().param, fx.chorus.sync.get());
    fx.chorus.sync->set_normalized(0.0f);
    EXPECT_EQ(controls(2, fx).front().param, fx.chorus.rate.get());
}

TEST(EffectPanels, FlankedSquareSide) {
    EXPECT_FLOAT_EQ(panels::flanked_side(200, 400, 24, 24, 6, 240), 200.0f);
    // The height loses both 24 px flanks and two gaps of 6: 200 - 24 - 24 - 12 = 140, which is
    // less than the width. In the case before, the width of 200 is the smaller limit.
    EXPECT_FLOAT_EQ(panels::flanked_side(400, 200, 24, 24, 6, 240), 140.0f);
    // 600 wide and 840 high would fit, so the cap of 240 decides.
    EXPECT_FLOAT_EQ(panels::flanked_side(600, 900, 24, 24, 6, 240), 240.0f);
    // 40 - 60 is negative and becomes 0.
    EXPECT_FLOAT_EQ(panels::flanked_side(100, 40, 24, 24, 6, 240), 0.0f);
    // With no finite limit the side falls back to 240 and does not grow to the cap of 1000.
    EXPECT_FLOAT_EQ(panels::flanked_side(tk::infinity, tk::infinity, 24, 24, 6, 1000), 240.0f);
    // Only the height limits here: 300 - 60 = 240.
    EXPECT_FLOAT_EQ(panels::flanked_side(tk::infinity, 300, 24, 24, 6, 1000), 240.0f);
}

// Each picker leaves out the other axis's knob, so the two never drive one parameter.
TEST(EffectPanels, AxisPickerOffersEveryKnobButTheOtherAxis) {
    const FxParams fx{FxDefaults{}};
    const auto knobs = fx.knobs(EffectKind::Filter);
    const auto opts = panels::skip_selected(knobs, 0);
    ASSERT_EQ(opts.size(), 2u);
    // The second value is the knob's index in the full list, not its place among the options, so
    // leaving out knob 0 does not shift the others.
    EXPECT_EQ(opts[0], (std::pair<std::string, size_t>{"Resonance", 1}));
    EXPECT_EQ(opts[1], (std::pair<std::string, size_t>{"Mix", 2}));
    EXPECT_EQ(panels::skip_selected(fx.knobs(EffectKind::Eq), 9).size(), 9u);
}

// A routed knob shows the value the route gives it, on the parameter's steps.
TEST(EffectPanels, DisplayValueFollowsALiveRoute) {
    const FxParams fx{FxDefaults{}};
    const fw::FloatParam& cutoff = *fx.filter.cutoff;
    // Stands in for a route on knob 0 that holds it at normalized 1, the top of its range; other
    // knobs get no value.
    const panels::LiveValue live = [](uint8_t k) {
        return k == 0 ? std::optional<float>(1.0f) : std::nullopt;
    };
    EXPECT_FLOAT_EQ(panels::display_value(cutoff, 0, live), float(cutoff.normalized_to_plain(1.0f)));
    // Without a live value for this knob, or with an empty LiveValue as in the next check, the
    // parameter's own value is shown.
    EXPECT_FLOAT_EQ(panels::display_value(cutoff, 1, live), cutoff.value());
    EXPECT_FLOAT_EQ(panels::display_value(cutoff, 0, {}), cutoff.value());
}
