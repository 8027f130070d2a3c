// The modulation vocabulary and its pure computations (snapshot mapping, routed names, route
// ranges, display offsets, amount texts, amount bars), routing-list edits as pointer scripts,
// and golden images of the routing list, the palette and a source card.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "quillview/src/modulation/routing_list.h"
#include "quillview/src/modulation/source_palette.h"
#include "quillview/src/theme/container_styles.h"
#include "quillview/src/theme/palette.h"
#include "tests/support/golden.h"
#include "toolkit/cairo_canvas.h"
#include "toolkit/runtime.h"

namespace orvel {
namespace {

using namespace modulation;
using K = ModulationMessage::Kind;

// The slot count is a compile-time constant, so the pack expansion constructs the whole array at
// once. The slots start without a target and with an amount of 0, which the snapshot code treats
// as inactive.
template <size_t... I> RoutingSlots make_slots(std::index_sequence<I...>) {
    return {MatrixSlotParams(int(I) + 1, ModSource::Env1, ModDest::None, 0.0f)...};
}
RoutingSlots make_slots() {
    return make_slots(std::make_index_sequence<kRoutingSlots>{});
}
// Leaves flip and bypass as they are; tests that need them set them on the slot. The via value is
// one higher than the source it names, with 0 for none.
void route(MatrixSlotParams& p, int32_t src, int32_t dst, float amt, int32_t via = 0) {
    p.src->set_plain(src);
    p.dst->set_plain(dst);
    p.amt->set_plain(amt);
    p.via->set_plain(via);
}

TEST(ModulationVocabulary, SourcesAndTargets) {
    EXPECT_STREQ(source_code(12), "PL");
    EXPECT_STREQ(source_name(7), "Pitch bend");
    EXPECT_EQ(source_color(1), tk::Color::hex(0x22C9DC));
    // 13 is the first index past the sources and 255 the mark for none. Both must fall back to the
    // same colour and count as unipolar instead of reading past a table.
    for (uint8_t s : {uint8_t(13), uint8_t(255)}) {
        EXPECT_EQ(source_color(s), tk::Color::hex(0xFF8A3D));
        EXPECT_FALSE(is_bipolar(s));
    }
    uint16_t mask = 0;
    for (uint8_t s = 0; s < kSourceCount; ++s)
        mask |= uint16_t(is_bipolar(s) << s);
    // Bit s is set when source s is bipolar: 0x2AC has bits 2, 3, 5, 7 and 9. Reordering the
    // sources or adding a bipolar one changes this number.
    EXPECT_EQ(mask, 0x2AC);
    EXPECT_STREQ(target_label(0), "Off");
    EXPECT_STREQ(target_label(14), "F2 Shift");
    EXPECT_STREQ(target_label(26), "FX Flanger Feedback");
    EXPECT_STREQ(target_label(27), "FX Flanger Mix");
    EXPECT_STREQ(target_label(37), "FX EQ High Gain");
    // Target 37 is the last one, so 38 must read as "Off" like 0 does.
    EXPECT_STREQ(target_label(38), "Off");
    std::vector<uint8_t> offered{9, 0, 4};
    // The offered sources come back sorted and moved up by one, behind a leading 0 for no via: 9,
    // 0, 4 become 1, 5, 10.
    EXPECT_EQ(via_options(offered), (std::vector<uint8_t>{0, 1, 5, 10}));
    EXPECT_EQ(target_options().size(), 37u);
}

// The displays read the amount with host modulation; the sound text's snapshot keeps the saved one.
TEST(RouteSnapshotView, MapsValuesAndShowsTheModulatedAmount) {
    RoutingSlots slots = make_slots();
    route(slots[0], 4, 3, 0.5f, 13);
    slots[0].amt->set_modulation_offset(0.1f); // normalised over -1..1: +0.2 plain
    slots[0].flip->set_plain(true);
    const RouteSnapshot shown = route_snapshot(slots);
    EXPECT_NEAR(shown.slots[0].amount, 0.7f, 1e-5f);
    // Building the snapshot directly from the slots reads the saved amount, so the offset of 0.2
    // that route_snapshot shows must be absent here.
    EXPECT_EQ(RouteSnapshot(slots).slots[0].amount, 0.5f);
    EXPECT_EQ(shown.slots[0].source, 4);
    EXPECT_EQ(shown.slots[0].destination, 3);
    // The parameter holds 13 because its 0 means none; the snapshot stores the source index
    // itself, 12. An unset via becomes kNoVia, as slot 1 shows, since 0 would name the first
    // source.
    EXPECT_EQ(shown.slots[0].via, 12);
    EXPECT_TRUE(shown.slots[0].flip);
    EXPECT_EQ(shown.slots[1].via, kNoVia);
    EXPECT_EQ(active_slots(shown), (std::vector<uint8_t>{0}));
    route(slots[5], 2, 1, 0.1f);
    // The result holds slot indexes and not row numbers, so the gap between 0 and 5 is kept.
    EXPECT_EQ(active_slots(route_snapshot(slots)), (std::vector<uint8_t>{0, 5}));
}

TEST(RouteSnapshotView, JoinNamesKeepsLiveNonZeroRoutesOnce) {
    RoutingSlots slots = make_slots();
    EXPECT_EQ(join_names(route_snapshot(slots), 0), "");
    route(slots[0], 0, 3, 0.0f); // zero amount: skipped
    EXPECT_EQ(join_names(route_snapshot(slots), 0), "");
    route(slots[0], 0, 3, 0.4f);
    // A negative amount counts as a live route; it is the exact zero above that is skipped.
    route(slots[1], 0, 1, -0.2f);
    route(slots[2], 0, 3, 0.9f); // Amp again
    route(slots[3], 1, 2, 0.3f);
    route(slots[4], 1, 2, 0.6f);
    route(slots[5], 0, 7, 0.6f);
    slots[5].byp->set_plain(true);
    // Names come in slot order. Slot 2 repeats Amp and adds nothing, and slot 5 is left out
    // because it is bypassed, although its amount is not zero.
    EXPECT_EQ(join_names(route_snapshot(slots), 0), "\u2192 Amp, Pitch");
    EXPECT_EQ(join_names(route_snapshot(slots), 1), "\u2192 Pan");
}

// Takes the target before the source, the reverse of route(). The via here is a plain source index
// with kNoVia for none, not the parameter value that is one higher.
RouteSlot slot(float a, uint8_t t, uint8_t s, uint8_t via = kNoVia, bool flip = false, bool byp = false) {
    RouteSlot r;
    r.amount = a;
    r.destination = t;
    r.source = s;
    r.via = via;
    r.flip = flip;
    r.bypassed = byp;
    return r;
}

TEST(RouteRange, SumsThePerRouteIntervals) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<RouteSlot> slots;
        uint8_t target;
        std::optional<std::pair<float, float>> range;
    };
    // The sum case: 0.3 from a unipolar source spans 0 to 0.3, 0.2 from a bipolar one spans -0.2
    // to 0.2, and the 0.9 goes to target 8 and is ignored, which leaves -0.2 to 0.5. A bypassed
    // route still yields a range, an empty one at 0, whereas no route yields none. The lower end
    // comes first even for negative amounts.
    const Case cases[] = {
        {"no route", {slot(0.5f, 3, 0)}, 7, std::nullopt},
        {"target 0 is never routed", {slot(0.5f, 0, 0)}, 0, std::nullopt},
        {"unipolar", {slot(0.5f, 7, 0)}, 7, std::pair{0.0f, 0.5f}},
        {"unipolar negative", {slot(-0.5f, 7, 0)}, 7, std::pair{-0.5f, 0.0f}},
        {"bipolar negative", {slot(-0.5f, 7, 2)}, 7, std::pair{-0.5f, 0.5f}},
        {"flip turns unipolar bipolar", {slot(0.5f, 7, 4, kNoVia, true)}, 7, std::pair{-0.5f, 0.5f}},
        {"flip turns bipolar unipolar", {slot(0.5f, 7, 9, kNoVia, true)}, 7, std::pair{0.0f, 0.5f}},
        {"bipolar via over unipolar", {slot(0.5f, 7, 0, 2)}, 7, std::pair{-0.5f, 0.5f}},
        {"unipolar via", {slot(0.5f, 7, 0, 6)}, 7, std::pair{0.0f, 0.5f}},
        {"bypassed adds nothing", {slot(0.5f, 7, 0, kNoVia, false, true)}, 7, std::pair{0.0f, 0.0f}},
        {"sum over matching slots only",
         {slot(0.3f, 7, 0), slot(0.9f, 8, 0), slot(0.2f, 7, 2)},
         7,
         std::pair{-0.2f, 0.5f}},
        {"NaN amount", {slot(nan, 7, 0)}, 7, std::pair{nan, nan}},
    };
    for (const Case& c : cases) {
        const auto r = route_range(c.slots, c.target);
        ASSERT_EQ(r.has_value(), c.range.has_value()) << c.what;
        if (!r) continue;
        // NaN equals nothing, itself included, so the comparisons below would fail for it; both
        // ends are tested for being NaN instead.
        if (std::isnan(c.range->first)) {
            EXPECT_TRUE(std::isnan(r->first) && std::isnan(r->second)) << c.what;
            continue;
        }
        EXPECT_NEAR(r->first, c.range->first, 1e-6f) << c.what;
        EXPECT_NEAR(r->second, c.range->second, 1e-6f) << c.what;
    }
}

TEST(ApplyOffset, MapsByTargetKind) {
    struct Case {
        uint8_t kind;
        float base, offset, expected;
    };
    // Kinds 4 and 13 add the offset as it is. Kinds 7, 8 and 9 multiply: 0.5 doubles kind 7, -0.5
    // halves kind 9, and 1 raises kind 8 by three octaves, 10 to 80. Kind 10 moves by 3 for an
    // offset of 1 and kind 11 by 25 for 0.25. Kinds 1, 6 and 20 return the base unchanged.
    const Case cases[] = {
        {4, 0.3f, 0.2f, 0.5f},   {13, 0.3f, -0.5f, -0.2f}, {6, 2.0f, 0.7f, 2.0f},    {7, 10.0f, 0.5f, 20.0f},
        {9, 10.0f, -0.5f, 5.0f}, {8, 10.0f, 1.0f, 80.0f},  {10, 1.0f, -1.0f, -2.0f}, {11, 5.0f, 0.25f, 30.0f},
        {1, 3.0f, 1.0f, 3.0f},   {20, 3.0f, 1.0f, 3.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(apply_offset(c.kind, c.base, c.offset), c.expected) << int(c.kind);
}

// Cents and semitones are for the pitch target only.
TEST(FormatAmount, PitchTargetOnly) {
    // A full amount is 12 semitones on the pitch target: 0.05 * 12 is 0.6 semitones, shown as 60
    // cents, and -0.25 * 12 is -3. The unit changes at one whole semitone, which the 1/12 case
    // sits on, and zero carries a plus sign.
    EXPECT_EQ(format_amount(0.05f, true), "+60 ct");
    EXPECT_EQ(format_amount(-0.25f, true), "-3.0 st");
    EXPECT_EQ(format_amount(0.0f, true), "+0 ct");
    EXPECT_EQ(format_amount(1.0f / 12.0f, true), "+1.0 st");
    EXPECT_EQ(format_amount(0.5f, false), "+0.50");
    EXPECT_EQ(format_amount(0.05f, false), "+0.05");
    EXPECT_EQ(format_amount(-1.0f, false), "-1.00");
}

TEST(AmountBar, FillsByMagnitude) {
    // The fill is in thousandths of the bar. The sign is dropped, amounts beyond 1 are held at
    // 1000, and a missing amount gives a full bar, unlike an amount of 0, which gives an empty
    // one.
    EXPECT_EQ(amount_bar_fill(0.25f), 250);
    EXPECT_EQ(amount_bar_fill(-0.6f), 600);
    EXPECT_EQ(amount_bar_fill(-1.5f), 1000);
    EXPECT_EQ(amount_bar_fill(std::nullopt), 1000);
    EXPECT_EQ(amount_bar_fill(0.0f), 0);
}

TEST(PickOption, BeginSetEndOfThePlainOption) {
    RoutingSlots slots = make_slots();
    const ui::ParamEditMessage m = pick_option_message(*slots[2].dst, 37);
    EXPECT_EQ(m.kind, ui::ParamEditKind::BeginSetEnd);
    EXPECT_EQ(m.param.param, slots[2].dst.get());
    // The message carries a normalised value. Applying it must lead back to exactly 37, the last
    // target, where a rounding slip would choose its neighbour.
    slots[2].dst->set_normalized(m.value);
    EXPECT_EQ(slots[2].dst->value(), 37);
}

// ---- Pointer scripts over the routing list ------------------------------------------------------

// Shows the routing list; applies the edits the rows send, records every message.
class ListApp final : public tk::Application {
  public:
    ModulationPanel panel{nullptr, nullptr};
    RoutingSlots slots = make_slots();
    std::vector<ModulationMessage> received;
    // Each modulation message is recorded before anything is applied. Begin and End are skipped
    // because it is the other kinds that carry a value to set. Add and remove requests are
    // recorded but not carried out, so the list keeps its rows.
    tk::Task update(const tk::Message& m) override {
        if (const auto* e = m.get<ModulationMessage>()) {
            received.push_back(*e);
            if (e->kind == K::Param && e->param.kind != ui::ParamEditKind::Begin &&
                e->param.kind != ui::ParamEditKind::End)
                e->param.param->set_normalized(e->param.value);
            if (e->kind == K::HoverRoute) panel.hovered_route = e->index;
        }
        return tk::Task::none();
    }
    tk::Element view() override { return routing_list(panel, slots); }
};

class RoutingListScript : public ::testing::Test {
  protected:
    // Must be declared before app, which is a reference into the application that this runtime
    // owns; members are initialised in declaration order.
    tk::HeadlessRuntime rt{std::make_unique<ListApp>(), {900.0f, 400.0f}};
    ListApp& app = rt.app<ListApp>();
    RoutingListScript() {
        route(app.slots[0], 0, 3, 0.5f); // the gate route
        // Slot 1 stays free and gets no row, so slot 2 is shown in the second row. The tests tell
        // the row position and the slot index apart by this.
        route(app.slots[2], 2, 1, 0.25f);
        rt.runtime().perform(tk::Message());
    }
    // Hands over the log and leaves it empty, so the next call returns only what arrived in
    // between.
    std::vector<ModulationMessage> take() { return std::exchange(app.received, {}); }
    // Vertical centres of the first two rows: rows are 24 high with a gap of 4, so the second
    // centre is at 24 + 4 + 12 = 40.
    static constexpr float row0 = 12.0f, row1 = 24.0f + 4.0f + 12.0f;
};

TEST_F(RoutingListScript, LampTogglesBypassAndHoverNamesTheRow) {
    rt.click({12.0f, row0});
    auto got = take();
    ASSERT_FALSE(got.empty());
    // The pointer arrives over the row before it presses, so the hover message comes first and the
    // edit last.
    EXPECT_EQ(got.front().kind, K::HoverRoute);
    EXPECT_EQ(got.front().index, 0);
    ASSERT_EQ(got.back().kind, K::Param);
    EXPECT_EQ(got.back().param.kind, ui::ParamEditKind::BeginSetEnd);
    EXPECT_EQ(got.back().param.param.param, app.slots[0].byp.get());
    EXPECT_TRUE(app.slots[0].byp->value());
    rt.click({12.0f, row0}); // bypassed: the lamp turns it back on
    EXPECT_FALSE(app.slots[0].byp->value());
}

TEST_F(RoutingListScript, SourceListChoosesThroughItsMenu) {
    rt.click({60.0f, row1}); // open slot 2's source list; its menu lists the 13 sources below it
    take();
    // An option is 11 * 1.3 + 8 = 22.3 high. The menu starts at 40 + 11.15 + 1 = 52.15, so 3.5
    // options further down, at about 130.2, is the middle of the fourth one, index 3.
    const float option_h = 11.0f * 1.3f + 8.0f, menu_top = row1 + option_h / 2.0f + 1.0f;
    rt.click({60.0f, menu_top + option_h * 3.5f}); // the fourth option: LFO 2
    std::vector<ModulationMessage> edits;
    // Moving over the row and the menu also sends hover messages, so the edits are picked out
    // before they are counted.
    for (const auto& m : take())
        if (m.kind == K::Param) edits.push_back(m);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].param.kind, ui::ParamEditKind::BeginSetEnd);
    EXPECT_EQ(edits[0].param.param.param, app.slots[2].src.get());
    EXPECT_EQ(app.slots[2].src->value(), 3);
}

// A menu that fits the window does not scroll: the last of the 13 sources and of the 14 via
// entries is in view right under the list and a click takes it.
TEST_F(RoutingListScript, MenusThatFitShowEveryOption) {
    struct Case {
        const char* name;
        float x;
        size_t options;
        fw::EnumParam* param;
        int32_t last;
    };
    // Adds up the columns and gaps to the left of the via list, then goes 25 into it, which gives
    // 244.
    const float via_x = 24.0f + 4.0f + 87.0f + 4.0f + 96.0f + 4.0f + 25.0f;
    for (const Case& c : {Case{"source", 60.0f, 13, app.slots[2].src.get(), 12},
                          Case{"via", via_x, 14, app.slots[2].via.get(), 13}}) {
        rt.click({c.x, row1});
        take();
        const float option_h = 11.0f * 1.3f + 8.0f, menu_top = row1 + option_h / 2.0f + 1.0f;
        // Half an option less than the full count is the middle of the last one. For via that is
        // 52.15 + 13.5 * 22.3, about 353, and the menu ends near 364, inside the window of 400.
        rt.click({c.x, menu_top + option_h * (float(c.options) - 0.5f)});
        EXPECT_EQ(c.param->value(), c.last) << c.name;
    }
}

TEST_F(RoutingListScript, RemoveButtonExceptOnTheGateRoute) {
    // Far right of the left column: the remove button of slot 2, the "gate" text of slot 0.
    const float x = (900.0f - 12.0f - 1.0f) / 2.0f - 4.0f - 8.0f;
    rt.click({x, row1});
    auto got = take();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().kind, K::RemoveRoute);
    // The message names the slot, 2, and not the row, 1. ListApp does not act on it, so both rows
    // are still in place for the next click.
    EXPECT_EQ(got.back().index, 2);
    rt.click({x, row0});
    for (const auto& m : take())
        EXPECT_NE(m.kind, K::RemoveRoute);
}

TEST_F(RoutingListScript, PolarityToggleFlipsTheRoute) {
    // Left of the remove button: the polarity toggle of slot 2 (LFO 1 swings both ways).
    const float x = (900.0f - 12.0f - 1.0f) / 2.0f - 4.0f - 19.0f - 4.0f - 8.0f;
    // The left column ends at 443.5. Going back past the remove button, 19 wide, and a gap of 4 on
    // both sides of it, then 8 into the toggle, gives 408.5.
    rt.click({x, row1});
    const auto got = take();
    ASSERT_FALSE(got.empty());
    ASSERT_EQ(got.back().kind, K::Param);
    EXPECT_EQ(got.back().param.param.param, app.slots[2].flip.get());
    EXPECT_TRUE(app.slots[2].flip->value());
}

// Shows any element over the panel and slots; records the modulation messages.
class CardApp final : public tk::Application {
  public:
    ModulationPanel panel{nullptr, nullptr};
    RoutingSlots slots = make_slots();
    std::vector<ModulationMessage> received;
    // Receives the application itself, so that each view is built from the panel and slots as they
    // stand, including changes a test makes directly.
    std::function<tk::Element(CardApp&)> fn;
    explicit CardApp(std::function<tk::Element(CardApp&)> f) : fn(std::move(f)) {}
    tk::Task update(const tk::Message& m) override {
        if (const auto* e = m.get<ModulationMessage>()) received.push_back(*e);
        return tk::Task::none();
    }
    tk::Element view() override { return fn(*this); }
    // Searches the whole log, because hover messages may come before or after the one of interest.
    // Kinds without an index are looked up with the default of 0.
    bool got(K k, uint8_t i = 0) const {
        return std::any_of(received.begin(), received.end(),
                           [&](const ModulationMessage& m) { return m.kind == k && m.index == i; });
    }
};

// "+ Add" sends AddRoute only while a slot is free.
TEST(RoutingCardScript, AddOnlyWhileASlotIsFree) {
    tk::HeadlessRuntime rt(std::make_unique<CardApp>([](CardApp& a) {
                               tk::Flex c = tk::column(routing_card(a.panel, a.slots, tk::text("")));
                               c.width(400.0f);
                               return tk::Element(std::move(c));
                           }),
                           {400.0f, 200.0f});
    CardApp& app = rt.app<CardApp>();
    const tk::Point add{400.0f - 8.0f - 20.0f, 10.0f};
    rt.click(add);
    EXPECT_TRUE(app.got(K::AddRoute));
    for (auto& s : app.slots)
        route(s, 1, 2, 0.2f);
    // The slots were filled directly, so the view has to be rebuilt for the button to see that
    // none is free. Clearing the log afterwards removes the AddRoute of the first click, which
    // would otherwise hide a failure.
    rt.runtime().perform(tk::Message());
    app.received.clear();
    rt.click(add);
    EXPECT_FALSE(app.got(K::AddRoute));
}

// A chip press starts a drag of its source; armed, "Done" sends Escape.
TEST(PaletteScript, ChipPressDragsAndDoneEscapes) {
    tk::HeadlessRuntime rt(
        std::make_unique<CardApp>([](CardApp& a) { return source_palette(a.panel, tk::Instant{0}); }),
        {900.0f, 22.0f});
    CardApp& app = rt.app<CardApp>();
    // "Voice" then the E1 chip, then E2: press the second chip.
    rt.move_to({100.0f, 11.0f});
    rt.press();
    rt.release();
    ASSERT_FALSE(app.received.empty());
    bool dragged = false;
    for (const auto& m : app.received)
        dragged |= m.kind == K::DragSource && m.index == 1;
    EXPECT_TRUE(dragged);
    EXPECT_TRUE(app.got(K::HoverSource, 1));
    // CardApp records messages without passing them to the panel, so the press above armed
    // nothing; the armed state that brings up "Done" is set by hand.
    app.panel.armed_source = 2;
    rt.runtime().perform(tk::Message());
    app.received.clear();
    rt.click({900.0f - 20.0f, 11.0f});
    EXPECT_TRUE(app.got(K::Escape));
}

// ---- Golden images ------------------------------------------------------------------------------

class SceneApp final : public tk::Application {
  public:
    explicit SceneApp(std::function<tk::Element()> f) : fn(std::move(f)) {}
    std::function<tk::Element()> fn;
    tk::Task update(const tk::Message&) override { return tk::Task::none(); }
    tk::Element view() override { return fn(); }
};

void golden(tk::Size size, const std::string& name, std::function<tk::Element()> fn,
            std::function<void(tk::HeadlessRuntime&)> script = nullptr) {
    tk::HeadlessRuntime rt(std::make_unique<SceneApp>(std::move(fn)), size);
    // Runs once, before either image is drawn, so a menu opened by the script appears in both
    // scales.
    if (script) script(rt);
    for (const float scale : {1.0f, 1.75f}) {
        tk::ImageCanvas img(int(size.width), int(size.height), scale);
        rt.draw(img.canvas());
        test_support::expect_golden(img, ORVEL_GOLDEN_DIR, scale == 1.0f ? name : name + "_scale175");
    }
}

// Five routes: the gate route, a pitch route in cents, a bypassed one, a via and a flip; the
// fifth stands alone in the right column, the second row is hovered.
TEST(ModulationGolden, RoutingList) {
    static RoutingSlots slots = make_slots();
    route(slots[0], 0, 3, 1.0f);
    route(slots[1], 2, 1, 0.05f);
    // A via of 3 means source 2, as 0 is reserved for none.
    route(slots[3], 6, 15, -0.4f, 3);
    slots[3].byp->set_plain(true);
    route(slots[5], 4, 11, 0.75f);
    slots[5].flip->set_plain(true);
    route(slots[7], 9, 33, -1.0f);
    static ModulationPanel panel{nullptr, nullptr};
    // hovered_route holds a slot index. It is set here because SceneApp drops the hover messages
    // that would normally change it.
    panel.hovered_route = 1;
    golden({900.0f, 130.0f}, "routing_list", [] {
        tk::Flex col = tk::column(routing_list(panel, slots));
        col.padding(8.0f).width(tk::Length::fill());
        return tk::Element(tk::container(std::move(col))
                               .width(tk::Length::fill())
                               .height(tk::Length::fill())
                               .style(theme::card_body()));
    });
}

// The target list's menu of 37 entries does not fit the window: it scrolls in the room below the
// list, its selection in view.
TEST(ModulationGolden, TargetMenuScrolls) {
    static RoutingSlots slots = make_slots();
    route(slots[0], 3, 30, 0.3f);
    static ModulationPanel panel{nullptr, nullptr};
    golden(
        {900.0f, 340.0f}, "routing_target_menu", [] { return routing_list(panel, slots); },
        [](tk::HeadlessRuntime& rt) {
            // Steps over the lamp and source columns and 40 into the target list of the first row,
            // which opens its menu before the images are drawn.
            rt.click({24.0f + 4.0f + 87.0f + 4.0f + 40.0f, 12.0f});
        });
}

// The palette at rest with live meters, armed, and with the slots-full toast; a source card and
// the routing card with an empty list.
TEST(ModulationGolden, PaletteAndCards) {
    static auto values = std::make_shared<PublishedValues>(13);
    // One value per source, in source order. The negative ones belong to sources 2, 5 and 9, which
    // are bipolar, so the meters are shown on both sides of zero.
    const float v[13] = {0.9f, 0.3f, -0.6f, 0.1f, 1.0f, -0.2f, 0.5f, 0.0f, 0.7f, -1.0f, 0.4f, 0.2f, 0.0f};
    values->write(v, 13);
    static ModulationPanel rest{values, nullptr}, armed{values, nullptr}, toast{nullptr, nullptr};
    armed.armed_source = 2;
    const tk::Instant now = std::chrono::seconds(1);
    // The toast starts at the same instant at which the palette is drawn, so it is visible and the
    // image does not depend on the clock.
    toast.show_toast("All 8 slots are in use: clear one first", 1, now);
    toast.toast_offers_mod_page = true;
    static RoutingSlots slots = make_slots();
    route(slots[0], 0, 3, 0.8f);
    route(slots[1], 0, 1, -0.3f);
    static RoutingSlots empty = make_slots();
    golden({900.0f, 300.0f}, "palette_cards", [now] {
        // The two cards show both states of the routed names: source 0 has routes to Amp and
        // Pitch, while source 3 has none.
        tk::Flex cards = tk::row(source_card(route_snapshot(slots), "Env 1", 0, tk::text("body")),
                                 source_card(route_snapshot(slots), "LFO 2", 3, tk::text("body")));
        cards.spacing(3.0f).width(tk::Length::fill());
        tk::Flex col =
            tk::column(source_palette(rest, now), source_palette(armed, now), source_palette(toast, now),
                       std::move(cards), routing_card(rest, empty, tk::text("side")));
        col.spacing(8.0f).padding(8.0f).width(tk::Length::fill());
        return tk::Element(tk::container(std::move(col))
                               .width(tk::Length::fill())
                               .height(tk::Length::fill())
                               .style(theme::card_body()));
    });
}

} // namespace
} // namespace orvel
