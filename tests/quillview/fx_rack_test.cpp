// The effects rack: the drop's rules as a table on the pure update, and a grip dragged through
// the headless runtime reaching the host as one gesture per slot parameter.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/editor.h"
#include "quillkit/src/params/fx/fx_defaults.h"
#include "quillview/src/fx_rack/fx_rack_panel.h"
#include "toolkit/runtime.h"

using namespace orvel;
using R = FxRackMessage::Kind;

namespace {

using E = EffectKind;

// Covers moves as well as refusals. A drop moves the dragged effect to the hovered slot and shifts
// the ones between, rather than exchanging two effects: from Filter, Distortion, Chorus, Flanger,
// dragging 0 onto 3 gives Distortion, Chorus, Flanger, Filter. Only for neighbours is that the
// same as a swap.
TEST(FxRack, DropTable) {
    struct Case {
        std::string what;
        std::optional<uint8_t> grab;  // effect grabbed first, none for no drag
        std::optional<uint8_t> hover; // slot hovered at the release
        std::optional<EffectOrder> expect;
    };
    // The first three cases expect no order at all, which stands for a drop that must change
    // nothing. The others spell out all eight slots, so an effect lost or doubled by the shift
    // shows up too.
    const Case cases[] = {
        {"no drag", std::nullopt, 3, std::nullopt},
        {"no row hovered", 0, std::nullopt, std::nullopt},
        {"own slot", 2, 2, std::nullopt},
        {"first onto the fourth", 0, 3,
         EffectOrder{E::Distortion, E::Chorus, E::Flanger, E::Filter, E::Delay, E::Reverb, E::Eq, E::Rotary}},
        {"last onto the first", 7, 0,
         EffectOrder{E::Rotary, E::Filter, E::Distortion, E::Chorus, E::Flanger, E::Delay, E::Reverb, E::Eq}},
        {"neighbours swap", 4, 5,
         EffectOrder{E::Filter, E::Distortion, E::Chorus, E::Flanger, E::Reverb, E::Delay, E::Eq, E::Rotary}},
    };
    // Parameters and rack are built anew for each case, because an applied drop rewrites the slot
    // parameters and the next case counts on the default order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FxParams fx{FxDefaults{}};
        FxRackPanel rack;
        // Hover goes in before the grab and stays in the rack's state, so the drop has to find its
        // target there. With no hover in the table the target stays empty.
        if (c.hover) rack.update(FxRackMessage::of(R::HoverSlot, *c.hover), fx);
        if (c.grab) {
            rack.update(FxRackMessage::of(R::Grab, *c.grab), fx);
            EXPECT_EQ(rack.selected, *c.grab) << "a grab selects at once";
        }
        // The drop message names no slot: source and target both come from what the earlier
        // messages left in the rack.
        const FxRackAction a = rack.update(FxRackMessage::of(R::Drop), fx);
        EXPECT_EQ(rack.dragged, FxRackPanel::kNone) << "every drop ends the drag";
        // Dropping on the own slot must give Nothing, not an Apply that writes the same order
        // again, which would reach the host as eight needless gestures.
        if (!c.expect) {
            EXPECT_EQ(a.kind, FxRackAction::Kind::Nothing);
            continue;
        }
        ASSERT_EQ(a.kind, FxRackAction::Kind::Apply);
        ASSERT_EQ(a.changes.size(), 8u) << "every slot parameter, even those that keep their effect";
        // The action only lists parameters with their new normalized values. The test writes them
        // itself in place of a host, then reads the order back from the parameters.
        for (const fw::ParamChange& ch : a.changes)
            ch.param.param->set_normalized(ch.normalized);
        EXPECT_EQ(fx.chain_order(), *c.expect);
    }
}

// Entering a new row can be reported before leaving the old one. The leave therefore carries its
// slot and clears the hover only if that slot is still the hovered one; otherwise moving from 3 to
// 4 would end with no target and the drop would be lost.
TEST(FxRack, UnhoverOfAnotherSlotKeepsTheHoveredOne) {
    FxParams fx{FxDefaults{}};
    FxRackPanel rack;
    rack.update(FxRackMessage::of(R::HoverSlot, 4), fx);
    rack.update(FxRackMessage::of(R::UnhoverSlot, 3), fx); // the old row's leave arrives late
    EXPECT_EQ(rack.hovered_slot, 4);
    rack.update(FxRackMessage::of(R::UnhoverSlot, 4), fx);
    EXPECT_FALSE(rack.hovered_slot);
}

// Begin, set and end as the host sees them.
struct RecordingHost final : fw::HostContext {
    // One entry per host call, with 'b', 's' or 'e' for begin, set and end. The parameter is kept
    // as an address and compared by identity, so the parameters must outlive the list.
    struct Call {
        char kind;
        const fw::Param* param;
    };
    // A single list for all parameters keeps the order between them, so gestures that overlap
    // would be visible.
    std::vector<Call> calls;
    fw::PluginApi plugin_api() const override { return fw::PluginApi::Clap; }
    void begin_set_parameter(fw::Param& p) override { calls.push_back({'b', &p}); }
    // Also writes the value into the parameter, as the tests read the chain order and the pill's
    // state back from there. The value itself is not recorded.
    void set_parameter_normalized(fw::Param& p, float n) override {
        calls.push_back({'s', &p});
        p.set_normalized(n);
    }
    void end_set_parameter(fw::Param& p) override { calls.push_back({'e', &p}); }
};

// The rack as the editor runs it: its update, its Apply through the host, and the drop on any
// left-button release.
class RackApp final : public tk::Application {
  public:
    FxParams fx{FxDefaults{}};
    FxRackPanel rack;
    RecordingHost host;
    // Rack messages in order of arrival, kept so that the tests can find rows and pills by what
    // they report instead of by fixed positions.
    std::vector<FxRackMessage> received;
    std::vector<ui::ParamEditMessage> header_edits; // through the to-parameter builder

    // What the editor does with a parameter edit: the host's gesture calls.
    void edit(const ui::ParamEditMessage& p) {
        fw::Param& param = *p.param.param;
        using K = ui::ParamEditKind;
        // The order of these three checks matters: a BeginSetEnd edit passes all of them and must
        // come out as begin, set, end.
        if (p.kind == K::Begin || p.kind == K::BeginSetEnd) host.begin_set_parameter(param);
        if (p.kind == K::Set || p.kind == K::BeginSetEnd) host.set_parameter_normalized(param, p.value);
        if (p.kind == K::End || p.kind == K::BeginSetEnd) host.end_set_parameter(param);
    }

    // Rack messages go through the rack's own update, and the action it returns decides what
    // reaches the host: a list of changes for a drop, a single edit for a row's control. Edits
    // from the second builder skip the rack and go straight to the host.
    tk::Task update(const tk::Message& m) override {
        if (const auto* r = m.get<FxRackMessage>()) {
            received.push_back(*r);
            FxRackAction a = rack.update(*r, fx);
            if (a.kind == FxRackAction::Kind::Apply) ui::apply_param_changes(host, std::move(a.changes));
            if (a.kind == FxRackAction::Kind::Forward) edit(a.param);
        } else if (const auto* p = m.get<ui::ParamEditMessage>()) {
            header_edits.push_back(*p);
            edit(*p);
        }
        return tk::Task::none();
    }
    tk::Element view() override {
        return rack.view(
            fx, [](FxRackMessage m) { return tk::Message(m); },
            [](ui::ParamEditMessage p) { return tk::Message(p); });
    }
    std::vector<tk::Subscription> subscription() override {
        std::vector<tk::Subscription> subs;
        // Listens to events directly rather than through a row, so a drag ends wherever the button
        // comes up. Plain clicks send a Drop as well, which gives Nothing when no drag is running.
        subs.push_back(tk::Subscription::events([](const tk::Event& e, bool) -> std::optional<tk::Message> {
            if (e.type != tk::Event::Type::ButtonReleased || e.button != tk::MouseButton::Left)
                return std::nullopt;
            return tk::Message(FxRackMessage::of(R::Drop));
        }));
        return subs;
    }
    size_t count(R kind) const {
        size_t n = 0;
        for (const auto& m : received)
            n += m.kind == kind;
        return n;
    }
    // Searches everything received so far, so once true it stays true; the scans below rely on the
    // first position at which it turns true.
    bool got(R kind, uint8_t index) const {
        for (const auto& m : received)
            if (m.kind == kind && m.index == index) return true;
        return false;
    }
};

TEST(FxRack, GripDraggedFromTheFirstRowOntoTheFourthReordersThroughOneGesturePerSlot) {
    tk::HeadlessRuntime rt(std::make_unique<RackApp>(), {900.0f, 580.0f});
    RackApp& app = rt.app<RackApp>();
    // Find the first row's middle and its grip from what the rows report.
    float top = -1.0f;
    // Moves down one pixel at a time until slot 0 reports a hover. The negative start value means
    // not found and also ends the loop on the first hit.
    for (float y = 0.0f; y < 120.0f && top < 0.0f; y += 1.0f) {
        rt.move_to({120.0f, y});
        if (app.got(R::HoverSlot, 0)) top = y;
    }
    ASSERT_GE(top, 0.0f) << "no chain row reported the pointer";
    const float row0 = top + 15.0f;
    float grip = -1.0f;
    // Presses at each x along the row until one starts a drag. A miss is released so the next
    // press starts fresh, while the hit keeps the button down because the rest of the test
    // continues that drag.
    for (float x = 0.0f; x < 40.0f && grip < 0.0f; x += 1.0f) {
        rt.move_to({x, row0});
        rt.press();
        if (app.rack.dragged == 0)
            grip = x;
        else
            rt.release();
    }
    ASSERT_GE(grip, 0.0f) << "no grip took a press";
    EXPECT_EQ(app.rack.selected, 0) << "the grab selects Filter";
    EXPECT_TRUE(app.host.calls.empty());

    // Rows are 33 px apart, so the fourth row's middle lies 99 px below the first's. Steps of 11
    // px make the pointer cross the rows between, with a hover and a leave on the way.
    const float row3 = row0 + 3 * 33.0f;
    for (float y = row0; y <= row3; y += 11.0f)
        rt.move_to({120.0f, y});
    rt.move_to({120.0f, row3});
    EXPECT_EQ(app.rack.hovered_slot, 3);
    EXPECT_GT(app.rack.cursor_y, 0.0f) << "the ghost follows the pointer";
    rt.press(tk::MouseButton::Right);
    rt.release(tk::MouseButton::Right);
    EXPECT_EQ(app.rack.dragged, 0) << "a right release does not drop";
    EXPECT_TRUE(app.host.calls.empty());
    // Ends the press left open by the grip search: the release becomes a Drop, the rack answers
    // with Apply, and the changes go out through the recording host.
    rt.release();

    EXPECT_EQ(app.rack.dragged, FxRackPanel::kNone);
    const EffectOrder expect{E::Distortion, E::Chorus, E::Flanger, E::Filter,
                             E::Delay,      E::Reverb, E::Eq,      E::Rotary};
    EXPECT_EQ(app.fx.chain_order(), expect);
    // Eight slots with three calls each. Slot k owns the calls 3k to 3k + 2, for example 6, 7 and
    // 8 for slot 2, so each gesture must close before the next one begins.
    ASSERT_EQ(app.host.calls.size(), 24u);
    for (size_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        const fw::Param* slot = app.fx.slots[k].kind.get();
        EXPECT_EQ(app.host.calls[3 * k].kind, 'b');
        EXPECT_EQ(app.host.calls[3 * k + 1].kind, 's');
        EXPECT_EQ(app.host.calls[3 * k + 2].kind, 'e');
        for (size_t j = 0; j < 3; ++j)
            EXPECT_EQ(app.host.calls[3 * k + j].param, slot);
    }
}

// A row's own pill takes its press: the effect switches through one gesture and the row is not
// selected; the header toggle's edits leave through the parameter builder.
TEST(FxRack, RowPillSwitchesThroughTheHostWithoutSelectingTheRow) {
    tk::HeadlessRuntime rt(std::make_unique<RackApp>(), {900.0f, 580.0f});
    RackApp& app = rt.app<RackApp>();
    ASSERT_FALSE(app.fx.filter.on->value());
    float top = -1.0f;
    for (float y = 0.0f; y < 120.0f && top < 0.0f; y += 1.0f) {
        rt.move_to({120.0f, y});
        if (app.got(R::HoverSlot, 0)) top = y;
    }
    ASSERT_GE(top, 0.0f);
    bool switched = false;
    // Clicks along the row until one yields a parameter message. Clicks that miss may select the
    // row, so the count is taken before each click and compared only for the one that hit.
    for (float x = 20.0f; x < 120.0f && !switched; x += 2.0f) {
        const size_t selects = app.count(R::Select);
        rt.click({x, top + 15.0f});
        if (app.count(R::Param) > 0) {
            switched = true;
            EXPECT_EQ(app.count(R::Select), selects) << "the pill's press does not select the row";
        }
    }
    ASSERT_TRUE(switched) << "no pill took a press";
    EXPECT_TRUE(app.fx.filter.on->value());
    ASSERT_EQ(app.host.calls.size(), 3u);
    // The empty string in front makes the characters join as text; without it they would be added
    // as integers.
    EXPECT_EQ(std::string() + app.host.calls[0].kind + app.host.calls[1].kind + app.host.calls[2].kind,
              "bse");
    EXPECT_EQ(app.host.calls[0].param, app.fx.filter.on.get());
    // The row's edit travelled inside a rack message and came back as a Forward action, so the
    // other builder must have seen nothing.
    EXPECT_TRUE(app.header_edits.empty());
}

} // namespace
