// The modulation panel's drag, arm, click and add rules and its blink and toast deadlines.
#include <gtest/gtest.h>

#include "quillview/src/fx_rack/fx_rack_panel.h"
#include "src/editor/panels/modulation_panel.h"
#include "src/params/synth_params.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using K = ModulationMessage::Kind;

// Feeds messages to a bare panel, with no editor or window around it. The panel answers with an
// action listing its slot changes, and a test that needs them in p.mod passes it to apply().
class ModulationPanelTest : public ::testing::Test {
  protected:
    std::optional<ModulationAction> send(ModulationMessage m) { return panel.update(m, p.mod, now); }
    std::optional<ModulationAction> send(K k, uint8_t i = 0) { return send(ModulationMessage::of(k, i)); }
    // A failed ASSERT leaves only this helper: the calling test carries on, with the changes
    // unwritten.
    void apply(const std::optional<ModulationAction>& a) {
        ASSERT_TRUE(a);
        ASSERT_EQ(a->kind, ModulationAction::Kind::Apply);
        for (const fw::ParamChange& c : a->changes)
            c.param->set_normalized(c.normalized);
    }
    // A press on source chip s at (x0, 10) released at (x1, 10).
    std::optional<ModulationAction> chip_drag(uint8_t s, float x0, float x1) {
        // The cursor goes first because DragSource carries no position: the panel measures the
        // drag from where the cursor last was.
        send(ModulationMessage::cursor_moved(x0, 10));
        send(K::DragSource, s);
        send(ModulationMessage::cursor_moved(x1, 10));
        return send(K::Released);
    }
    void route(size_t slot, uint8_t source, uint8_t target) {
        p.mod[slot].src->set_plain(source);
        p.mod[slot].dst->set_plain(target);
    }

    // Leaves slot 0 taken and slot 1 the lowest free one, whatever the default sound routes; the
    // slot numbers in the tests rest on this.
    ModulationPanelTest() {
        route(0, 0, 3); // Env 1 -> Amp, the others empty
        for (size_t i = 1; i < kRoutingSlots; ++i)
            route(i, 0, 0);
    }

    SynthParams p;
    ModulationPanel panel{nullptr, nullptr};
    // Stands still: deadlines are tested by asking about now plus an offset, so no test waits.
    tk::Instant now{10s};
};

TEST_F(ModulationPanelTest, ChipClickArmsWithin4PxAndEscapeCancelsThenDisarms) {
    EXPECT_FALSE(chip_drag(2, 10, 14));
    EXPECT_EQ(panel.armed_source, 2);
    EXPECT_EQ(panel.dragged_source, ModulationPanel::kNone);
    chip_drag(2, 10, 14);
    EXPECT_EQ(panel.armed_source, ModulationPanel::kNone) << "the same click again disarms";
    chip_drag(2, 10, 14.5f);
    EXPECT_EQ(panel.armed_source, ModulationPanel::kNone) << "4.5 px is a drag, not a click";
    chip_drag(5, 10, 10);
    send(K::DragSource, 1);
    send(K::Escape);
    EXPECT_EQ(panel.dragged_source, ModulationPanel::kNone);
    EXPECT_EQ(panel.armed_source, 5) << "the first Escape only cancels the drag";
    send(K::Escape);
    EXPECT_EQ(panel.armed_source, ModulationPanel::kNone);
}

TEST_F(ModulationPanelTest, DropAddsInTheLowestFreeSlotBlinksOnARepeatAndToastsWhenFull) {
    // Released names no target: the drop lands on the last hovered one. The hover also outlasts
    // the drag, so the repeat below needs no new one.
    send(K::HoverTarget, 4);
    auto a = chip_drag(1, 0, 50);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->changes.size(), 3u);
    EXPECT_EQ(a->changes[0].param.param, p.mod[1].src.get());
    EXPECT_EQ(a->changes[2].param.kind, fw::ParamKind::Float);
    EXPECT_FLOAT_EQ(a->changes[2].normalized, 0.75f); // amount 0.5 over -1..1
    apply(a);

    // Source 1 to target 4 is in slot 1 by now, so no action comes back and the target blinks, up
    // to but not including 3 s.
    EXPECT_FALSE(chip_drag(1, 0, 50));
    EXPECT_TRUE(panel.is_target_highlighted(4, p.mod, now + 2999ms));
    EXPECT_FALSE(panel.is_target_highlighted(4, p.mod, now + 3s));

    // Slots 2 to 7 get targets 2 to 7, so none is free and slot 7 holds target 7, which the last
    // check expects untouched.
    for (size_t i = 2; i < kRoutingSlots; ++i)
        route(i, 3, static_cast<uint8_t>(i));
    // Source 6 to target 20 is routed nowhere, so the refusal comes from the full slots and not
    // from a repeat.
    send(K::HoverTarget, 20);
    EXPECT_FALSE(chip_drag(6, 0, 50));
    EXPECT_EQ(panel.toast_text, "All 8 slots are in use: clear one first");
    EXPECT_TRUE(panel.toast_offers_mod_page);
    EXPECT_TRUE(panel.toast_visible(now + 3999ms));
    EXPECT_FALSE(panel.toast_visible(now + 4s));
    EXPECT_EQ(p.mod[7].dst->value(), 7) << "nothing written";
}

TEST_F(ModulationPanelTest, ClickOnARoutedControlTogglesItOffExceptTheGateRoute) {
    chip_drag(0, 0, 0); // arm Env 1
    EXPECT_FALSE(send(K::ClickTarget, 3)) << "Env 1 -> Amp is the gate";
    chip_drag(0, 0, 0); // disarm
    chip_drag(4, 0, 0); // arm Velocity
    // The same pair twice, once bypassed: one click has to clear both slots, by a write to each
    // target alone.
    route(2, 4, 3);
    route(5, 4, 3);
    p.mod[5].byp->set_plain(true);
    auto a = send(K::ClickTarget, 3);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->changes.size(), 2u);
    EXPECT_EQ(a->changes[0].param.param, p.mod[2].dst.get());
    EXPECT_EQ(a->changes[1].param.param, p.mod[5].dst.get());
    EXPECT_EQ(a->changes[0].normalized, 0.0f);
    EXPECT_EQ(panel.armed_source, 4);
    apply(a);
    // Works without arming again since clearing left source 4 armed. Slot 1 is the lowest free
    // slot, so the route lands there and not back in slot 2.
    apply(send(K::ClickTarget, 3)); // now unrouted: the click adds it back
    EXPECT_EQ(p.mod[1].dst->value(), 3);
}

TEST_F(ModulationPanelTest, AddTakesTheFirstFreePairAtAmountZeroKeepingViaFlipAndBypass) {
    // Frees slot 0 but leaves a via in it, to show that the add writes only source, target and
    // amount.
    p.mod[0].dst->set_plain(0);
    p.mod[0].via->set_plain(3);
    auto a = send(K::AddRoute);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->changes.size(), 3u);
    for (const fw::ParamChange& c : a->changes)
        EXPECT_NE(c.param.param, p.mod[0].via.get());
    apply(a);
    EXPECT_EQ(p.mod[0].src->value(), 0);
    EXPECT_EQ(p.mod[0].dst->value(), 1); // Env 1 -> Pitch
    EXPECT_FLOAT_EQ(p.mod[0].amt->unmodulated_value(), 0.0f);
    EXPECT_EQ(p.mod[0].via->value(), 3);
    apply(send(K::AddRoute));
    EXPECT_EQ(p.mod[1].dst->value(), 2); // then Env 1 -> Pan
    panel.show_toast("x", 1, now);
    EXPECT_EQ(send(K::OpenModPage)->kind, ModulationAction::Kind::OpenModPage);
    EXPECT_FALSE(panel.toast_text);
}

TEST(FxRackPanel, DropMovesTheGrabbedEffectOnlyOntoAnotherHoveredRow) {
    SynthParams p;
    FxRackPanel rack;
    using R = FxRackMessage::Kind;
    const auto drop = [&] { return rack.update(FxRackMessage::of(R::Drop), p.fx); };
    rack.update(FxRackMessage::of(R::Grab, 7), p.fx); // Rotary
    EXPECT_EQ(drop().kind, FxRackAction::Kind::Nothing) << "released between rows";
    EXPECT_EQ(rack.dragged, FxRackPanel::kNone);
    rack.update(FxRackMessage::of(R::HoverSlot, 7), p.fx);
    rack.update(FxRackMessage::of(R::Grab, 7), p.fx);
    EXPECT_EQ(drop().kind, FxRackAction::Kind::Nothing) << "onto its own slot";
    // The new row's hover arrives before the old row's unhover, so an unhover may clear the hover
    // only if it names the hovered slot.
    rack.update(FxRackMessage::of(R::HoverSlot, 0), p.fx);
    rack.update(FxRackMessage::of(R::UnhoverSlot, 7), p.fx);
    ASSERT_EQ(rack.hovered_slot, 0u);
    rack.update(FxRackMessage::of(R::Grab, 7), p.fx);
    const FxRackAction a = drop();
    ASSERT_EQ(a.kind, FxRackAction::Kind::Apply);
    ASSERT_EQ(a.changes.size(), 8u);
    for (const fw::ParamChange& c : a.changes)
        c.param->set_normalized(c.normalized);
    const EffectOrder expect = {EffectKind::Rotary, EffectKind::Filter,  EffectKind::Distortion,
                                EffectKind::Chorus, EffectKind::Flanger, EffectKind::Delay,
                                EffectKind::Reverb, EffectKind::Eq};
    EXPECT_EQ(p.fx.chain_order(), expect);
    // Still 7 although Rotary now stands in place 0: the selection follows the effect, not the
    // row.
    EXPECT_EQ(rack.selected, 7);
}

} // namespace
} // namespace orvel
