// The envelope, LFO and play panels: what they lay out and the "Sync" toggle's one message.
#include <gtest/gtest.h>

#include <string>

#include "quillview/src/panels/mod_panels.h"
#include "tests/quillview/widget_harness.h"

using namespace orvel;
using namespace widget_test;

namespace {

// Offers the element anything from zero up to the given size, so the returned bounds show the size
// it settles on. Child bounds are relative to their parent.
tk::Node lay_out(tk::Element& e, float width, float height = 1000.0f) {
    tk::Tree tree = tk::Tree::make(*e);
    return e->layout(tree, tk::Limits{{0, 0}, {width, height}});
}

TEST(ModPanels, EnvelopeKnobsSpreadEdgeToEdgeOrPackAt36) {
    EnvParams env("Env 1", 0.01f, 0.2f, 0.7f, 0.4f);
    tk::Element spread =
        modulation::env_panel(env, tk::Color::hex(0x4FC3F7), modulation::EnvLayout::Spread, 60, 36);
    const tk::Node s = lay_out(spread, 280.0f);
    ASSERT_EQ(s.children.size(), 2u);
    EXPECT_EQ(s.children[0].bounds.height, 60.0f);
    // Knobs sit at the even indexes and the flexible spaces at the odd ones, which is why the
    // checks below step by two.
    const auto& sk = s.children[1].children;
    ASSERT_EQ(sk.size(), 7u) << "four knobs, three spaces";
    EXPECT_EQ(sk[0].bounds.x, 0.0f);
    EXPECT_EQ(sk[6].bounds.x + sk[6].bounds.width, 280.0f);
    EXPECT_NEAR(sk[2].bounds.x - (sk[0].bounds.x + sk[0].bounds.width),
                sk[6].bounds.x - (sk[4].bounds.x + sk[4].bounds.width), 1.0f)
        << "equal gaps";

    tk::Element compact =
        modulation::env_panel(env, tk::Color::hex(0x4FC3F7), modulation::EnvLayout::Compact, 44, 20);
    const tk::Node c = lay_out(compact, 280.0f);
    const auto& ck = c.children[1].children;
    ASSERT_EQ(ck.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The spread row was built with a diameter of 36 and this one with 20, so equal widths
        // show that the compact layout ignores the argument. Index 2 * i skips the spaces of the
        // spread row.
        EXPECT_EQ(ck[i].bounds.width, sk[2 * i].bounds.width) << "36 whatever diameter is passed";
        if (i > 0) {
            EXPECT_EQ(ck[i].bounds.x, ck[i - 1].bounds.x + ck[i - 1].bounds.width) << "no gaps";
        }
    }
    EXPECT_EQ(ck[0].bounds.x, 0.0f);
}

TEST(ModPanels, LfoRateFollowsTheSyncDivisionAtTheEditorsTempo) {
    // The free rate of 3 Hz matches none of the synced rates below, so a result of 3 can come only
    // from the knob's own value. Division 5 is the quarter note, and 2 Hz for it means two beats a
    // second, 120 BPM.
    LfoParams lfo = LfoParams("LFO 1", 0, 3.0f).with_sync().with_delay();
    struct Case {
        int sync;
        float hz;
    };
    for (const Case c : {Case{5, 2.0f}, Case{10, 8.0f}, Case{1, 0.125f}, Case{0, 3.0f}}) {
        SCOPED_TRACE(c.sync);
        lfo.sync->set_normalized(lfo.sync->plain_to_normalized(c.sync));
        EXPECT_FLOAT_EQ(modulation::display_rate(lfo), c.hz);
    }
    LfoParams plain("LFO 2", 0, 3.0f); // no sync feature: its hidden sync is never read
    // Division 5 would read as 2 Hz if it were consulted, so getting 3 Hz shows that the missing
    // feature wins over the stored value.
    plain.sync->set_normalized(plain.sync->plain_to_normalized(5));
    EXPECT_FLOAT_EQ(modulation::display_rate(plain), 3.0f);
    EXPECT_FALSE(modulation::is_synced(13));
    EXPECT_FALSE(modulation::is_synced(-1));

    tk::Element panel = modulation::lfo_panel(lfo, theme::palette::accent);
    const tk::Node n = lay_out(panel, 280.0f);
    ASSERT_EQ(n.children.size(), 3u);
    EXPECT_EQ(n.children[0].bounds.height, 44.0f) << "the view asks for 64, its area holds 44";
    EXPECT_EQ(n.children[2].children.size(), 7u) << "four slots and three spaces";
}

TEST(ModPanels, PlayRowIs180WideWithVelocityAnd60Without) {
    fw::IntParam bend{"Bend", 2, fw::IntRange{0, 24}};
    VelocityParams vel(0.5f);
    tk::Element with = modulation::play_row(bend, &vel);
    tk::Element without = modulation::play_row(bend, nullptr);
    // 900 is far more than the row needs, so the result is the row's own width and not the width
    // it was offered.
    EXPECT_EQ(lay_out(with, 900.0f).bounds.width, 180.0f);
    EXPECT_EQ(lay_out(without, 900.0f).bounds.width, 60.0f);
}

// One complete gesture per press: off from any note length, on always at a quarter note.
TEST(ModPanels, SyncPressSendsOffOrAQuarterNote) {
    LfoParams lfo = LfoParams("LFO 1", 0, 3.0f).with_sync();
    fw::EnumParam& sync = *lfo.sync;
    Harness h([&] { return modulation::sync_row(sync); });
    // The starts cover both directions: off goes to 5, while 10 and 5 both go to off. The last 0
    // turns sync on again after an off, and the earlier length of 10 is not brought back.
    for (const int start : {0, 10, 5, 0}) {
        SCOPED_TRACE(start);
        sync.set_normalized(sync.plain_to_normalized(start));
        // The parameter was changed directly, so the view is rebuilt before the click, and the log
        // is cleared so that the edits below belong to this press alone.
        h.rebuild();
        h.app.clear();
        h.rt.click({10.0f, 8.0f});
        const auto edits = h.app.edits();
        ASSERT_EQ(kinds(edits), "X");
        EXPECT_EQ(edits[0].param.param, &sync);
        EXPECT_EQ(sync.value(), start == 0 ? 5 : 0);
    }
}

// "Rate" is the free-rate knob until sync is on, then the note-length knob.
TEST(ModPanels, RateKnobDrivesTheNoteLengthWhileSynced) {
    LfoParams lfo = LfoParams("LFO 1", 0, 3.0f).with_sync().with_delay();
    Harness h([&] { return modulation::lfo_panel(lfo, theme::palette::accent); }, {300, 300});
    for (const int sync : {0, 5}) {
        SCOPED_TRACE(sync);
        lfo.sync->set_normalized(lfo.sync->plain_to_normalized(sync));
        h.rebuild();
        h.app.clear();
        // A second copy of the panel is laid out under the same 300 by 300 limits as the harness,
        // purely to find where the knob lies. If the two sizes differ, the pointer may miss it.
        tk::Element panel = modulation::lfo_panel(lfo, theme::palette::accent);
        const tk::Node n = lay_out(panel, 300.0f, 300.0f);
        const tk::Node& row = n.children[2];
        const tk::Node& slot = row.children[0];
        const tk::Rect k = slot.children[0].bounds;
        // Bounds are parent-relative, so the offsets of row, slot and knob are added up to get a
        // window position.
        const tk::Point centre{row.bounds.x + slot.bounds.x + k.x + k.width / 2,
                               row.bounds.y + slot.bounds.y + k.y + 18};
        h.rt.move_to(centre);
        h.rt.press();
        h.rt.move_to({centre.x, centre.y - 60.0f});
        h.rt.release();
        const auto edits = h.app.edits();
        ASSERT_FALSE(edits.empty());
        EXPECT_TRUE(check_gestures(edits).empty());
        const fw::Param* want = sync ? static_cast<fw::Param*>(lfo.sync.get()) : lfo.rate.get();
        // Begin, set and end must all name the same parameter; a gesture that began on one and
        // ended on the other would fail here.
        for (const auto& e : edits)
            EXPECT_EQ(e.param.param, want);
    }
}

} // namespace
