// Routes made on the editor's pages through the headless runtime: a palette chip dropped onto a
// voice-page knob, an effect-panel knob and a rack mix knob, and an armed source clicked onto a
// knob; every change reaches the host as one balanced gesture per parameter.
#include <gtest/gtest.h>

#include "quillview/src/modulation/sources.h"
#include "tests/editor/editor_fixture.h"

namespace orvel {
namespace {

using test::EditorTest;
using K = ModulationMessage::Kind;

// Where the view puts things at 900 x 580.
constexpr tk::Point kEnv1Chip{62.0f, 511.0f};
constexpr tk::Point kLfo2Chip{171.0f, 511.0f};
constexpr tk::Point kRiseKnob{45.0f, 230.0f};
constexpr tk::Point kJitterKnob{515.0f, 376.0f};
constexpr tk::Point kDriveKnob{287.0f, 449.0f}; // the distortion panel, shown first
constexpr tk::Point kFilterMix{173.0f, 91.0f};  // the first chain row's mix knob

class PageRoutesTest : public EditorTest {
  protected:
    // The first slot without a target, where a new route goes.
    size_t free_slot() const {
        const modulation::RouteSnapshot s = modulation::route_snapshot(params->mod);
        for (size_t i = 0; i < s.slots.size(); ++i)
            if (s.slots[i].destination == 0) return i;
        ADD_FAILURE() << "no free slot";
        return 0;
    }
    void drag_chip(tk::Point chip, tk::Point onto) {
        rt->move_to(chip);
        rt->press();
        rt->move_to({(chip.x + onto.x) / 2.0f, (chip.y + onto.y) / 2.0f});
        rt->move_to(onto);
        rt->release();
    }
    // The new route in `slot`: source, target and amount, each one Begin, Set, End, in that
    // order, and nothing else reaches the host.
    void expect_route_gestures(size_t slot, uint8_t source, uint8_t target, float amount) {
        const MatrixSlotParams& s = params->mod[slot];
        std::string kinds;
        std::vector<const fw::Param*> order;
        for (const auto& c : context.calls) {
            kinds += c.kind;
            order.push_back(c.param);
        }
        EXPECT_EQ(kinds, "bsebsebse");
        const std::vector<const fw::Param*> want{s.src.get(), s.src.get(), s.src.get(),
                                                 s.dst.get(), s.dst.get(), s.dst.get(),
                                                 s.amt.get(), s.amt.get(), s.amt.get()};
        EXPECT_EQ(order, want);
        EXPECT_EQ(s.src->value(), source);
        EXPECT_EQ(s.dst->value(), target);
        EXPECT_FLOAT_EQ(s.amt->value(), amount);
        EXPECT_TRUE(context.balanced());
    }
};

TEST_F(PageRoutesTest, ChipDroppedOntoPageKnobsMakesTheRoute) {
    struct Case {
        const char* name;
        size_t page;
        tk::Point knob;
        uint8_t target;
    } cases[] = {
        {"voice page Rise", 0, kRiseKnob, 8},
        {"distortion Drive", 2, kDriveKnob, 18},
        {"filter mix in the chain", 2, kFilterMix, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        params = SynthParams::default_params(); // the slots as the Init sound has them
        open();
        send(Message(SelectPage{c.page}));
        context.calls.clear();
        const size_t slot = free_slot();
        drag_chip(kEnv1Chip, c.knob);
        expect_route_gestures(slot, 0, c.target, 0.5f);
        EXPECT_EQ(gui().modulation.dragged_source, ModulationPanel::kNone);
    }
}

// A routed knob shows its route: the voice page's knob takes the ring drag of the route's
// amount, and a second drop of the same pair only blinks the existing route.
TEST_F(PageRoutesTest, DuplicateDropOntoARoutedKnobAddsNothing) {
    const size_t slot = free_slot();
    drag_chip(kEnv1Chip, kRiseKnob);
    context.calls.clear();
    drag_chip(kEnv1Chip, kRiseKnob);
    EXPECT_TRUE(context.calls.empty());
    EXPECT_TRUE(gui().modulation.blinking(gui().now()));
    EXPECT_EQ(params->mod[slot].dst->value(), 8);
}

// A chip clicked arms its source; a click on a knob then adds the route at 0.5, and a second
// click on the same knob clears it again.
TEST_F(PageRoutesTest, ArmedSourceClickedOntoAKnob) {
    rt->click(kLfo2Chip);
    ASSERT_EQ(gui().modulation.armed_source, 3);
    context.calls.clear();
    const size_t slot = free_slot();
    rt->click(kJitterKnob);
    expect_route_gestures(slot, 3, 12, 0.5f);

    context.calls.clear();
    rt->click(kJitterKnob);
    EXPECT_EQ(params->mod[slot].dst->value(), 0);
    EXPECT_TRUE(context.balanced());
    EXPECT_EQ(context.count('s', params->mod[slot].dst.get()), 1u);

    send(Message(ModulationMessage::of(K::Escape)));
    EXPECT_EQ(gui().modulation.armed_source, ModulationPanel::kNone);
}

} // namespace
} // namespace orvel
