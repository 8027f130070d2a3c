// The editor's drop-down lists through the whole view as the editor builds it (its maps around
// the pages included), with pointer input in the headless runtime: each list's choice reaches the
// host as one complete gesture on its parameter, the list then shows it, and the sound is marked
// modified. Nothing under an open menu is hovered: no tooltip shows through it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/editor/editor_fixture.h"
#include "toolkit/canvas.h"

namespace orvel {
namespace {

using test::EditorTest;
using Op = tk::RecordingCanvas::Op;

// Where the view puts the effect rack's rows at 900 x 580.
constexpr tk::Point kDelayRow{100.0f, 223.0f};
constexpr tk::Point kReverbRow{100.0f, 256.0f};

class PickListsTest : public EditorTest {
  protected:
    // The bounds of every text drawn with this content, in drawing order (the overlays last).
    std::vector<tk::Rect> texts(const std::string& content) {
        tk::RecordingCanvas rc;
        rt->draw(rc);
        std::vector<tk::Rect> out;
        for (const Op* op : rc.of(Op::Kind::Text))
            if (op->text.content == content) out.push_back(op->text.bounds);
        return out;
    }
    std::optional<tk::Point> centre_of(const std::string& content, size_t nth) {
        const std::vector<tk::Rect> found = texts(content);
        if (found.size() <= nth) return std::nullopt;
        return found[nth].center();
    }
};

TEST_F(PickListsTest, EveryListSendsTheChoiceAsOneGesture) {
    struct Case {
        const char* name;
        size_t page;
        std::optional<tk::Point> rack_row;
        const char* shown; // the list's text before
        size_t nth;        // which of the view's texts of that content is the list's
        const char* option;
        fw::Param* (*param)(SynthParams&);
        int32_t plain;
        bool sound = true; // part of the sound, so that it marks the sound modified
    } cases[] = {
        {"routing source",
         1,
         {},
         "Env 1",
         1,
         "LFO 1",
         [](SynthParams& p) -> fw::Param* { return p.mod[0].src.get(); },
         2},
        {"routing target",
         1,
         {},
         "Amp",
         0,
         "Pitch",
         [](SynthParams& p) -> fw::Param* { return p.mod[0].dst.get(); },
         1},
        {"routing via",
         1,
         {},
         "\u2014",
         0,
         "E2",
         [](SynthParams& p) -> fw::Param* { return p.mod[0].via.get(); },
         2},
        {"delay model", 2, kDelayRow, "Digital", 0, "Tape",
         [](SynthParams& p) -> fw::Param* { return p.fx.delay.type.get(); }, 2},
        {"reverb model", 2, kReverbRow, "Room", 0, "Plate",
         [](SynthParams& p) -> fw::Param* { return p.fx.reverb.type.get(); }, 2},
        {"delay pad X axis", 2, kDelayRow, "Time", 0, "Mix",
         [](SynthParams& p) -> fw::Param* { return p.fx.pads[4].x.get(); }, 4, false},
        {"vowel table",
         0,
         {},
         "Tenor",
         0,
         "Soprano",
         [](SynthParams& p) -> fw::Param* { return p.table.get(); },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        params = SynthParams::default_params();
        open();
        send(Message(SelectPage{c.page}));
        if (c.rack_row) rt->click(*c.rack_row);
        const auto field = centre_of(c.shown, c.nth);
        ASSERT_TRUE(field) << "no list showing " << c.shown;
        rt->click(*field);
        // The menu is drawn over the view: its row is the last text of that content.
        const std::vector<tk::Rect> rows = texts(c.option);
        ASSERT_FALSE(rows.empty()) << "the menu shows no " << c.option;
        context.calls.clear();
        EXPECT_FALSE(gui().modified);
        rt->click(rows.back().center());

        fw::Param* p = c.param(*params);
        std::string kinds;
        for (const auto& call : context.calls) {
            EXPECT_EQ(call.param, p);
            kinds += call.kind;
        }
        EXPECT_EQ(kinds, "bse");
        EXPECT_FLOAT_EQ(p->normalized(), p->plain_to_normalized(c.plain));
        EXPECT_EQ(gui().modified, c.sound);
        // The list shows the choice, where it showed the old one.
        bool shown = false;
        for (const tk::Rect& r : texts(c.option))
            shown = shown || r.contains(*field);
        EXPECT_TRUE(shown) << "the list does not show " << c.option;
    }
}

// The Mod page's first via list opens upwards over the envelope cards; its "E2" row lies over
// the Env 2 card's source dot, whose tip must not show through the menu. Closed, it does.
TEST_F(PickListsTest, NoTooltipShowsThroughAnOpenMenu) {
    const std::string tip = "Drag onto a control, or click to arm";
    send(Message(SelectPage{1}));
    const auto via = centre_of("\u2014", 0);
    ASSERT_TRUE(via);
    rt->click(*via);
    const std::vector<tk::Rect> rows = texts("E2");
    ASSERT_FALSE(rows.empty());
    const tk::Point e2 = rows.back().center();
    rt->move_to(e2);
    EXPECT_TRUE(texts(tip).empty());
    rt->key_press(tk::Key{tk::NamedKey::Escape, {}, tk::Code::Unidentified});
    ASSERT_EQ(texts("E2").size(), rows.size() - 1) << "the menu stays open";
    rt->move_to({e2.x + 1.0f, e2.y});
    rt->move_to(e2);
    EXPECT_EQ(texts(tip).size(), 1u);
}

} // namespace
} // namespace orvel
