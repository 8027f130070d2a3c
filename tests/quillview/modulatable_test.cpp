// The modulatable controls: ring ranges and colours per route, the armed source's route gestures
// (and that a knob and a chip clear the same slots), drops as panel updates, a chip dragged onto
// a knob through the headless runtime, and a golden image of knobs with rings.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "quillview/src/modulation/modulatable.h"
#include "quillview/src/modulation/source_palette.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/widgets/param_edit.h"
#include "tests/support/golden.h"
#include "toolkit/cairo_canvas.h"
#include "toolkit/runtime.h"

namespace orvel {
namespace {

using namespace modulation;
using K = ModulationMessage::Kind;

// Expands one constructor call per index, so the array is built in place with as many slots as the
// sequence has entries. Slot numbers start at 1 while array indexes start at 0. A target of None
// is what marks a slot as free for the tests below.
template <size_t... I> RoutingSlots make_slots(std::index_sequence<I...>) {
    return {MatrixSlotParams(int(I) + 1, ModSource::Env1, ModDest::None, 0.0f)...};
}
RoutingSlots make_slots() {
    return make_slots(std::make_index_sequence<kRoutingSlots>{});
}
// Writes all five values, with flip and bypass falling back to false, so a slot that is routed
// again keeps nothing of its previous route.
void route(MatrixSlotParams& p, int32_t src, int32_t dst, float amt, bool flip = false, bool byp = false) {
    p.src->set_plain(src);
    p.dst->set_plain(dst);
    p.amt->set_plain(amt);
    p.flip->set_plain(flip);
    p.byp->set_plain(byp);
}
struct Route {
    int32_t src, dst;
    float amt;
    bool flip = false, byp = false;
};

// Target index of Grain Rise. It serves both as the destination stored in a slot and as the kind
// handed to apply_offset, so the two must stay equal.
constexpr uint8_t kRise = 8;
// For this target an offset of 1 is three octaves: the base is multiplied by 2 to the power 3 * o.
// From a base of 2, an offset of 0.5 gives 2 * 2^1.5, about 5.66.
OffsetMap rise_map() {
    return [](float base, float o) { return apply_offset(kRise, base, o); };
}

// Grain Rise at 2 over 0..16 (linear, so the expected ends are easy to write).
TEST(ModulatableRing, RangeAndColoursPerRoute) {
    fw::FloatParam rise{"Rise", 2.0f, fw::FloatRange::linear(0.0f, 16.0f)};
    // The ring's ends are normalised, while the table is written in plain values; dividing by 16
    // is enough because the range is linear and starts at 0.
    const auto n = [](float plain) { return plain / 16.0f; };
    const tk::Color e1 = source_color(0), l1 = source_color(2);
    struct Case {
        const char* name;
        std::vector<Route> routes;
        // 255 stands for no armed source, here and in dragged_source.
        uint8_t armed;
        std::optional<std::pair<float, float>> ends; // plain values
        std::vector<tk::Color> colors;
    };
    // Worked example for E1 with L1: E1 at 0.5 is unipolar and spans 0 to 0.5, L1 at 0.25 is
    // bipolar and spans -0.25 to 0.25, so the sum is -0.25 to 0.75. Times three octaves that is
    // -0.75 to 2.25, and the ends are about 1.19 and 9.51. Arming L1 narrows the sum to its own
    // -0.25 to 0.25. Colours follow slot order, with a repeated source listed once.
    const Case cases[] = {
        {"no route", {}, 255, std::nullopt, {}},
        {"other target only", {{0, 7, 0.5f}}, 255, std::nullopt, {}},
        {"E1 unipolar + L1 bipolar",
         {{0, kRise, 0.5f}, {2, kRise, 0.25f}},
         255,
         std::pair{2.0f * std::exp2(-0.75f), 2.0f * std::exp2(2.25f)},
         {e1, l1}},
        {"armed L1 shows only L1",
         {{0, kRise, 0.5f}, {2, kRise, 0.25f}},
         2,
         std::pair{2.0f * std::exp2(-0.75f), 2.0f * std::exp2(0.75f)},
         {l1}},
        {"bypassed colours but adds nothing",
         {{0, kRise, 0.5f}, {2, kRise, 0.25f, false, true}},
         255,
         std::pair{2.0f, 2.0f * std::exp2(1.5f)},
         {e1, l1}},
        {"flip on unipolar swings both ways",
         {{1, kRise, 0.5f, true}},
         255,
         std::pair{2.0f * std::exp2(-1.5f), 2.0f * std::exp2(1.5f)},
         {source_color(1)}},
        {"same source twice, one colour",
         {{0, kRise, 0.25f}, {0, kRise, 0.25f}},
         255,
         std::pair{2.0f, 2.0f * std::exp2(1.5f)},
         {e1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoutingSlots slots = make_slots();
        for (size_t i = 0; i < c.routes.size(); ++i) {
            const Route& r = c.routes[i];
            // Routes start at the second slot, so the ring has to be found even when the first
            // slot is empty.
            route(slots[i + 1], r.src, r.dst, r.amt, r.flip, r.byp);
        }
        ModulationPanel panel{nullptr, nullptr};
        panel.armed_source = c.armed;
        const auto ring = ring_of(panel, route_snapshot(slots), kRise, fw::ParamRef(rise), rise_map());
        // Presence is asserted first: a target without a matching route must give no ring at all,
        // not a ring of zero length. The early continue then keeps the empty optional from being
        // read.
        ASSERT_EQ(ring.has_value(), c.ends.has_value());
        if (!ring) continue;
        EXPECT_NEAR(ring->a, n(c.ends->first), 1e-5f);
        EXPECT_NEAR(ring->b, n(c.ends->second), 1e-5f);
        EXPECT_EQ(ring->colors, c.colors);
    }
}

// Reduces the changes to parameter address and normalised value, which compare with ==. The order
// is kept, so a test also fails when the right changes come in the wrong order.
std::vector<std::pair<const fw::Param*, float>> flat(const std::vector<fw::ParamChange>& c) {
    std::vector<std::pair<const fw::Param*, float>> out;
    for (const auto& x : c)
        out.emplace_back(x.param.param, x.normalized);
    return out;
}

// With a source armed: the click and drag changes of a knob, and the same slots cleared as a
// click on a target chip clears.
TEST(ModulatableGesture, ArmedClickAndDrag) {
    struct Case {
        const char* name;
        // Pairs each route with its slot index, so that a case can leave gaps between occupied
        // slots.
        std::vector<std::pair<size_t, Route>> routes;
        uint8_t armed, target;
        bool gesture;
        std::vector<size_t> cleared; // slots whose target a click sets to none
        int free_slot;               // slot a click adds the route in, -1 when none
    };
    // Source 1 to target 2 in every slot leaves none free, and it also makes that one pair routed
    // everywhere. The two full-matrix cases use this: source 0 finds no room, while source 1 finds
    // its own routes to clear.
    std::vector<std::pair<size_t, Route>> full;
    for (size_t i = 0; i < kRoutingSlots; ++i)
        full.push_back({i, {1, 2, 0.1f}});
    // In the two-slot case slot 3 reaches the same target from another source and must stay, while
    // slot 5 is cleared although it is bypassed. The gate case still yields a gesture but an empty
    // click, and the same pair in slot 4 stays too. The last case lists slots 0 to 7 by hand, so
    // it depends on kRoutingSlots being 8.
    const Case cases[] = {
        {"nothing armed", {{0, {0, kRise, 0.5f}}}, 255, kRise, false, {}, -1},
        {"new route in the first free slot", {{0, {0, 3, 1.0f}}, {2, {1, 1, 0.2f}}}, 2, kRise, true, {}, 1},
        {"existing pair in two slots: both cleared",
         {{1, {2, kRise, 0.3f}}, {3, {0, kRise, 0.2f}}, {5, {2, kRise, 0.1f, false, true}}},
         2,
         kRise,
         true,
         {1, 5},
         -1},
        {"gate route stays", {{0, {0, 3, 1.0f}}, {4, {0, 3, 0.5f}}}, 0, 3, true, {}, -1},
        {"full matrix", full, 0, kRise, false, {}, -1},
        {"full matrix but routed: clears", full, 1, 2, true, {0, 1, 2, 3, 4, 5, 6, 7}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoutingSlots slots = make_slots();
        for (const auto& [i, r] : c.routes)
            route(slots[i], r.src, r.dst, r.amt, r.flip, r.byp);
        ModulationPanel panel{nullptr, nullptr};
        panel.armed_source = c.armed;
        const auto g = route_gesture(panel, slots, c.target);
        ASSERT_EQ(g.has_value(), c.gesture);
        // The drop outline follows the gesture: a colour is due exactly when the armed source can
        // do something with this control.
        EXPECT_EQ(drop_color(panel, c.gesture).has_value(), c.gesture);
        if (!g) continue;
        if (c.free_slot >= 0) {
            const MatrixSlotParams& s = slots[size_t(c.free_slot)];
            EXPECT_EQ(g->amount, s.amt.get());
            // A click adds the route at an amount of 0.5, but a drag adds it at 0 so that the
            // movement itself builds up the amount. Both go to the same free slot, whose amount
            // parameter the gesture hands out.
            EXPECT_EQ(flat(g->click_changes), flat(route_changes(s, c.armed, c.target, 0.5f)));
            EXPECT_EQ(flat(g->drag_changes), flat(route_changes(s, c.armed, c.target, 0.0f)));
            continue;
        }
        // The route already exists, so a drag needs no set-up changes before it moves the amount.
        EXPECT_TRUE(g->drag_changes.empty());
        std::vector<std::pair<const fw::Param*, float>> want;
        // Clearing a slot writes its target alone: normalised 0 is None. Source and amount are not
        // among the changes.
        for (size_t i : c.cleared)
            want.emplace_back(slots[i].dst.get(), 0.0f);
        EXPECT_EQ(flat(g->click_changes), want);
        // A chip's click clears the very same slots.
        const auto a = panel.update(ModulationMessage::of(K::ClickTarget, c.target), slots, tk::Instant{0});
        // With nothing to clear the panel returns no action, rather than an action holding an
        // empty list. The gate case and the cases without a gesture both end up here.
        if (want.empty()) {
            EXPECT_FALSE(a.has_value());
        } else {
            ASSERT_TRUE(a.has_value());
            EXPECT_EQ(flat(a->changes), want);
        }
    }
}

// A drag released over a hovered control adds the route, a duplicate blinks, a full matrix
// toasts, a release elsewhere near the press arms the source.
TEST(ModulatableDrop, ReleaseOverATarget) {
    struct Case {
        const char* name;
        std::vector<std::pair<size_t, Route>> routes;
        bool hover;
        bool applies, blinks, toast, arms;
    };
    std::vector<std::pair<size_t, Route>> full;
    for (size_t i = 0; i < kRoutingSlots; ++i)
        full.push_back({i, {1, 2, 0.1f}});
    // The first case has slot 0 taken, so the new route must land in slot 1. The duplicate sits in
    // slot 4 with a different amount, which shows that a match is made on source and target and
    // not on amount.
    const Case cases[] = {
        {"new route", {{0, {0, 3, 1.0f}}}, true, true, false, false, false},
        {"duplicate", {{4, {0, kRise, 0.1f}}}, true, false, true, false, false},
        {"full", full, true, false, false, true, false},
        {"no target: a click arms", {}, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoutingSlots slots = make_slots();
        for (const auto& [i, r] : c.routes)
            route(slots[i], r.src, r.dst, r.amt);
        ModulationPanel panel{nullptr, nullptr};
        // One fixed instant is used for the updates and the queries, so a blink or toast started
        // by the release is still running when it is asked about.
        const tk::Instant now{0};
        // The order matters: the drag must be under way before the hover, and the hover must be
        // known before the release, which decides by the target it finds. No cursor movement is
        // sent, so a release without a target counts as a click on the chip.
        panel.update(ModulationMessage::of(K::DragSource, 0), slots, now);
        if (c.hover) panel.update(ModulationMessage::of(K::HoverTarget, kRise), slots, now);
        const auto a = panel.update(ModulationMessage::of(K::Released), slots, now);
        EXPECT_EQ(a.has_value(), c.applies);
        if (a) {
            EXPECT_EQ(flat(a->changes), flat(route_changes(slots[1], 0, kRise, 0.5f)));
        }
        EXPECT_EQ(panel.blinking(now), c.blinks);
        EXPECT_EQ(panel.toast_visible(now), c.toast);
        EXPECT_EQ(panel.armed_source, c.arms ? 0 : 255);
        EXPECT_EQ(panel.dragged_source, 255);
    }
}

// ---- Through the headless runtime ---------------------------------------------------------------

struct RecordingHost final : fw::HostContext {
    std::string calls; // b, s, e per call
    // Grows in step with calls, so params[i] is the parameter that the letter calls[i] was about.
    std::vector<const fw::Param*> params;
    fw::PluginApi plugin_api() const override { return fw::PluginApi::Clap; }
    void begin_set_parameter(fw::Param& p) override { log('b', p); }
    // Stores the value as well as logging it, because the tests read the parameters afterwards.
    void set_parameter_normalized(fw::Param& p, float n) override {
        log('s', p);
        p.set_normalized(n);
    }
    void end_set_parameter(fw::Param& p) override { log('e', p); }
    void log(char c, fw::Param& p) {
        calls += c;
        params.push_back(&p);
    }
};

// The palette over a Grain Rise knob, run as the editor runs the panel: cursor and left
// releases from the window's events, Apply through the host.
class DropApp final : public tk::Application {
  public:
    ModulationPanel panel{nullptr, nullptr};
    RoutingSlots slots = make_slots();
    fw::FloatParam rise{"Rise", 2.0f, fw::FloatRange::linear(0.0f, 16.0f)};
    RecordingHost host;
    // The panel decides and this method carries out. Apply brings a batch of changes, Forward a
    // single knob edit; both end in the recording host, so one log shows the gestures of either
    // path.
    tk::Task update(const tk::Message& m) override {
        if (const auto* e = m.get<ModulationMessage>()) {
            auto a = panel.update(*e, slots, tk::Instant{0});
            if (a && a->kind == ModulationAction::Kind::Apply)
                ui::apply_param_changes(host, std::move(a->changes));
            if (a && a->kind == ModulationAction::Kind::Forward) edit(a->param);
        }
        return tk::Task::none();
    }
    tk::Element view() override {
        const ControlContext ctx{panel, slots, tk::Instant{0}};
        ui::Knob k{fw::ParamRef(rise)};
        k.diameter(36.0f);
        tk::Flex col =
            tk::column(source_palette(panel, tk::Instant{0}), modulatable_knob(ctx, k, kRise, kRise));
        col.spacing(20.0f);
        return drag_ghost(panel, std::move(col), [](ModulationMessage m) { return tk::Message(m); });
    }
    // The tests run in this order so that BeginSetEnd passes through all three and becomes a full
    // begin, set, end. The separate kinds each match one line.
    void edit(const ui::ParamEditMessage& p) {
        using E = ui::ParamEditKind;
        if (p.kind == E::Begin || p.kind == E::BeginSetEnd) host.begin_set_parameter(*p.param.param);
        if (p.kind == E::Set || p.kind == E::BeginSetEnd)
            host.set_parameter_normalized(*p.param.param, p.value);
        if (p.kind == E::End || p.kind == E::BeginSetEnd) host.end_set_parameter(*p.param.param);
    }
    std::vector<tk::Subscription> subscription() override {
        std::vector<tk::Subscription> subs;
        // Movement and release are taken from the window, so a drag that started on a chip goes on
        // after the cursor has left it. Other events give no message.
        subs.push_back(tk::Subscription::events([](const tk::Event& e, bool) -> std::optional<tk::Message> {
            if (e.type == tk::Event::Type::CursorMoved)
                return tk::Message(ModulationMessage::cursor_moved(e.position.x, e.position.y));
            if (e.type == tk::Event::Type::ButtonReleased && e.button == tk::MouseButton::Left)
                return tk::Message(ModulationMessage::of(K::Released));
            return std::nullopt;
        }));
        return subs;
    }
};

TEST(ModulatableScript, DragEnv1ChipOntoTheKnob) {
    tk::HeadlessRuntime rt(std::make_unique<DropApp>(), {900.0f, 120.0f});
    DropApp& app = rt.app<DropApp>();
    rt.move_to({50.0f, 11.0f}); // the E1 chip, after "Voice"
    rt.press();
    ASSERT_EQ(app.panel.dragged_source, 0);
    // An intermediate stop between chip and knob, so the drag passes through empty space before it
    // reaches a target.
    rt.move_to({40.0f, 40.0f});
    rt.move_to({18.0f, 60.0f}); // over the knob
    EXPECT_EQ(app.panel.hovered_target, kRise);
    rt.release();
    // Three complete gestures, one each for source, target and amount. Each parameter is ended
    // before the next begins, and the list of parameters below has to match letter by letter.
    EXPECT_EQ(app.host.calls, "bsebsebse");
    const MatrixSlotParams& s = app.slots[0];
    const std::vector<const fw::Param*> want{s.src.get(), s.src.get(), s.src.get(), s.dst.get(), s.dst.get(),
                                             s.dst.get(), s.amt.get(), s.amt.get(), s.amt.get()};
    EXPECT_EQ(app.host.params, want);
    EXPECT_EQ(s.src->value(), 0);
    EXPECT_EQ(s.dst->value(), kRise);
    EXPECT_FLOAT_EQ(s.amt->value(), 0.5f);
    EXPECT_EQ(app.panel.dragged_source, 255);
}

// Armed LFO 1 over a knob it reaches from two slots: a click clears both, a press and drag edits
// the first one's amount.
TEST(ModulatableScript, ArmedClickAndDragOnTheKnob) {
    tk::HeadlessRuntime rt(std::make_unique<DropApp>(), {900.0f, 120.0f});
    DropApp& app = rt.app<DropApp>();
    route(app.slots[1], 2, kRise, 0.25f);
    route(app.slots[4], 2, kRise, 0.5f);
    app.panel.armed_source = 2;
    // The slots and the armed source were set directly, without a message. Performing an empty one
    // changes no state but lets the view catch up before the pointer acts on it.
    rt.runtime().perform(tk::Message());
    const tk::Point knob{18.0f, 60.0f};
    rt.move_to(knob);
    rt.press();
    rt.move_to({knob.x, knob.y - 5.0f});  // past the click distance: the drag takes the amount
    rt.move_to({knob.x, knob.y - 35.0f}); // then up a tenth of the travel
    rt.release();
    EXPECT_EQ(app.host.calls.front(), 'b');
    EXPECT_EQ(app.host.calls.back(), 'e');
    // The first 5 pixels are spent on telling a drag from a click and do not count. The remaining
    // 30 are a tenth of the travel, and a tenth of a range 2 wide is 0.2, so 0.25 becomes 0.45.
    EXPECT_NEAR(app.slots[1].amt->value(), 0.25f + 0.2f, 1e-5f); // a tenth of -1..1 more
    EXPECT_EQ(app.slots[1].dst->value(), kRise);
    EXPECT_EQ(app.slots[4].amt->value(), 0.5f);

    // Empties the log of the drag, so the string below describes the click alone: two slots, one
    // target parameter each, hence two groups of b, s, e.
    app.host = {};
    rt.click(knob);
    EXPECT_EQ(app.host.calls, "bsebse");
    EXPECT_EQ(app.slots[1].dst->value(), 0);
    EXPECT_EQ(app.slots[4].dst->value(), 0);
}

// ---- Golden -------------------------------------------------------------------------------------

class SceneApp final : public tk::Application {
  public:
    explicit SceneApp(std::function<tk::Element()> f) : fn(std::move(f)) {}
    // Called again for every view, so it must be able to build the same scene repeatedly, and
    // whatever it refers to must outlive the runtime.
    std::function<tk::Element()> fn;
    tk::Task update(const tk::Message&) override { return tk::Task::none(); }
    tk::Element view() override { return fn(); }
    tk::Color background() const override { return theme::palette::panel_fill; }
};

// Grain Rise with two routes (ring in both colours, live dot), the same knob with LFO 1 armed,
// and a knob under a dragged source's drop outline with its ghost chip.
TEST(ModulatableGolden, KnobsWithRings) {
    // The scene lambda below captures nothing, so all that it draws from has static storage.
    static auto dests = std::make_shared<PublishedValues>(64);
    float d[64] = {};
    d[kRise] = 0.4f;
    dests->write(d, 64);
    static RoutingSlots slots = make_slots();
    // The same two routes as the E1 with L1 case of the ring table, so the ring should run from
    // about 1.19 to 9.51 on the 0 to 16 scale.
    route(slots[0], 0, kRise, 0.5f);
    route(slots[1], 2, kRise, 0.25f);
    static fw::FloatParam rise{"Rise", 2.0f, fw::FloatRange::linear(0.0f, 16.0f)};
    static fw::FloatParam decay{"Decay", 0.5f, fw::FloatRange::linear(0.0f, 1.0f)};
    static ModulationPanel rest{nullptr, dests}, armed{nullptr, dests}, dragging{nullptr, dests};
    armed.armed_source = 2;
    // The drag is written straight into the panel because SceneApp ignores messages. The cursor
    // position is where the ghost chip gets drawn.
    dragging.dragged_source = 1;
    dragging.cursor = {200.0f, 20.0f};
    const tk::Size size{320.0f, 90.0f};
    tk::HeadlessRuntime rt(std::make_unique<SceneApp>([] {
                               const auto knob = [](fw::FloatParam& p) {
                                   ui::Knob k{fw::ParamRef(p)};
                                   k.diameter(48.0f).caption(p.name()).show_value(true);
                                   return k;
                               };
                               const ControlContext a{rest, slots, tk::Instant{0}},
                                   b{armed, slots, tk::Instant{0}}, c{dragging, slots, tk::Instant{0}};
                               // The first two knobs share one parameter and differ in their panel
                               // alone, so any difference between them comes from the armed
                               // source. The third uses target 7, which no slot reaches, so it
                               // shows the outline without a ring.
                               tk::Flex row = tk::row(modulatable_knob(a, knob(rise), kRise, kRise),
                                                      modulatable_knob(b, knob(rise), kRise, kRise),
                                                      modulatable_knob(c, knob(decay), 7, 7));
                               row.spacing(24.0f).padding(8.0f);
                               return drag_ghost(dragging, std::move(row),
                                                 [](ModulationMessage m) { return tk::Message(m); });
                           }),
                           size);
    // Both scales are drawn from one runtime, so the images show the same state, and each has its
    // own golden file. The fractional scale covers edges that do not fall on whole pixels.
    for (const float scale : {1.0f, 1.75f}) {
        tk::ImageCanvas img(int(size.width), int(size.height), scale);
        rt.draw(img.canvas());
        test_support::expect_golden(img, ORVEL_GOLDEN_DIR,
                                    scale == 1.0f ? "modulatable_knobs" : "modulatable_knobs_scale175");
    }
}

} // namespace
} // namespace orvel
