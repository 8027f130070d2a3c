// The voice page as the editor builds it: which controls stand where, which parameter each
// one edits, the sizes of its sections at scale 1, and golden images at 1 and 1.75.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quillview/src/theme/palette.h"
#include "quillview/src/theme/scale.h"
#include "quillview/src/widgets/knob.h"
#include "quillview/src/widgets/segmented.h"
#include "src/editor/orvel_gui.h"
#include "src/editor/voice_displays.h"
#include "src/editor/voice_panel.h"
#include "src/params/synth_params.h"
#include "src/vowel_pad/vowel_pad.h"
#include "tests/support/golden.h"
#include "toolkit/cairo_canvas.h"
#include "toolkit/runtime.h"

using namespace orvel;

namespace {

constexpr tk::Size kBody{880.0f, 480.0f}; // the page body under the editor's top bar

// Shows the voice page at a scale and records the editor messages it pushes.
class PageApp final : public tk::Application {
  public:
    PageApp(std::function<tk::Element()> view, float scale) : view_(std::move(view)), scale_(scale) {}
    std::vector<Message> received;
    tk::Task update(const tk::Message& m) override {
        if (const auto* e = m.get<Message>()) received.push_back(*e);
        return tk::Task::none();
    }
    tk::Element view() override {
        ui::ScaleScope scope(scale_);
        return view_();
    }
    tk::Color background() const override { return tk::Color::hex(0x08090A); }

  private:
    std::function<tk::Element()> view_;
    float scale_;
};

struct Page {
    SynthParams params;
    EditorDisplay display;
    std::vector<tk::Point> trail{{0.3f, 0.4f}, {0.35f, 0.45f}, {0.4f, 0.5f}};
    std::optional<uint8_t> edited, hovered;
    Page() {
        display = EditorDisplay{};
        display.pitch = 146.83f;
        display.rise = 0.003f;
        display.length = 0.02f;
        const float f[5][3] = {
            {650, 80, 0}, {1080, 90, -6}, {2650, 120, -7}, {2900, 130, -8}, {3250, 140, -22}};
        for (size_t k = 0; k < 5; ++k)
            display.formants[k] = {f[k][0], f[k][1], f[k][2]};
        display.pad_x = 0.4f;
        display.pad_y = 0.5f;
        display.sounding = true;
    }
    tk::Element build() { return voice_panel(VoicePanelInput{params, display, trail, edited, hovered}); }
};

// Every widget of a built element at its absolute place in the runtime's layout of the same view.
struct Placed {
    const tk::Widget* widget;
    tk::Rect bounds;
};
void collect(const tk::Widget& w, const tk::Node& n, std::vector<Placed>& out) {
    out.push_back({&w, n.bounds});
    const auto children = w.children();
    ASSERT_EQ(children.size(), n.children.size());
    for (size_t i = 0; i < children.size(); ++i)
        collect(*children[i], n.children[i], out);
}

struct Laid {
    tk::HeadlessRuntime rt;
    tk::Element element; // a second build of the same view, to walk beside the layout
    std::vector<Placed> widgets;
    Laid(Page& page, float scale)
        : rt(std::make_unique<PageApp>([&page] { return page.build(); }, scale), kBody) {
        ui::ScaleScope scope(scale);
        element = page.build();
        collect(*element, rt.runtime().layout(), widgets);
    }
    template <typename W> std::vector<tk::Rect> rects_of() const {
        std::vector<tk::Rect> out;
        for (const auto& p : widgets)
            if (dynamic_cast<const W*>(p.widget)) out.push_back(p.bounds);
        return out;
    }
    PageApp& app() { return rt.app<PageApp>(); }
};

tk::Point centre(const tk::Rect& r) {
    return {r.x + r.width / 2, r.y + r.height / 2};
}

// The parameter the control under the point edits, found by a wheel step there (down as well,
// for a value at its top).
const fw::Param* edited_by(Laid& l, tk::Point p) {
    l.app().received.clear();
    l.rt.move_to(p);
    l.rt.wheel(1.0f);
    l.rt.wheel(-1.0f);
    for (const auto& m : l.app().received)
        if (const auto* e = std::get_if<ui::ParamEditMessage>(&m)) return e->param.param;
    return nullptr;
}

TEST(VoicePanel, SectionsAndControlsAtScaleOne) {
    Page page;
    Laid l(page, 1.0f);
    // The two rows and the seven cards.
    const tk::Node& col = l.rt.runtime().layout().children[0];
    ASSERT_EQ(col.children.size(), 2u);
    const tk::Node& upper = col.children[0];
    const tk::Node& lower = col.children[1];
    EXPECT_FLOAT_EQ(upper.bounds.height, 230.0f);
    EXPECT_FLOAT_EQ(lower.bounds.y, 233.0f);
    EXPECT_FLOAT_EQ(lower.bounds.height, kBody.height - 233.0f);
    ASSERT_EQ(upper.children.size(), 3u);
    EXPECT_FLOAT_EQ(upper.children[0].bounds.width, 250.0f);
    EXPECT_FLOAT_EQ(upper.children[1].bounds.width, kBody.width - 250.0f - 170.0f - 6.0f);
    EXPECT_FLOAT_EQ(upper.children[2].bounds.width, 170.0f);
    ASSERT_EQ(lower.children.size(), 4u);
    const float rest = kBody.width - 84.0f - 9.0f;
    EXPECT_NEAR(lower.children[0].bounds.width, rest * 135.0f / 335.0f, 1.0f);
    EXPECT_NEAR(lower.children[1].bounds.width, rest * 100.0f / 335.0f, 1.0f);
    EXPECT_NEAR(lower.children[2].bounds.width, rest * 100.0f / 335.0f, 1.0f);
    EXPECT_FLOAT_EQ(lower.children[3].bounds.width, 84.0f);
    for (const auto& n : upper.children)
        EXPECT_FLOAT_EQ(n.bounds.height, 230.0f);

    // The displays and the pad at their sizes.
    const auto grain = l.rects_of<GrainShapeDisplay>();
    ASSERT_EQ(grain.size(), 1u);
    EXPECT_FLOAT_EQ(grain[0].height, 60.0f);
    const auto pad = l.rects_of<VowelPad>();
    ASSERT_EQ(pad.size(), 1u);
    EXPECT_FLOAT_EQ(pad[0].height, 138.0f);
    EXPECT_EQ(l.rects_of<FormantSpectrumDisplay>().size(), 1u);
    const auto regions = l.rects_of<FormantRegionDisplay>();
    ASSERT_EQ(regions.size(), 5u);
    for (const auto& r : regions)
        EXPECT_FLOAT_EQ(r.height, 26.0f);
    const auto wave = l.rects_of<WaveformPreviewDisplay>();
    ASSERT_EQ(wave.size(), 1u);
    EXPECT_FLOAT_EQ(wave[0].height, 36.0f);
    ASSERT_EQ(l.rects_of<ui::SegmentedSwitch>().size(), 1u);
    ASSERT_EQ(l.rects_of<tk::PickList>().size(), 1u);

    // Every knob inside the window, none overlapping another, each on its parameter, in page order
    // (the formant rows' cells, then by section top to bottom).
    const auto knobs = l.rects_of<ui::Knob>();
    SynthParams& p = page.params;
    std::vector<const fw::Param*> expected = {p.rise.get(), p.g_dec.get(), p.len.get(), p.oct.get()};
    for (const auto& f : p.formants) {
        expected.push_back(f.hz.get());
        expected.push_back(f.db.get());
    }
    for (const fw::Param* q :
         {static_cast<fw::Param*>(p.vib_r.get()), static_cast<fw::Param*>(p.vib_d.get()),
          static_cast<fw::Param*>(p.jitter.get()), static_cast<fw::Param*>(p.breath.get()),
          static_cast<fw::Param*>(p.glide.get()), static_cast<fw::Param*>(p.spread.get()),
          static_cast<fw::Param*>(p.env1.atk.get()), static_cast<fw::Param*>(p.env1.dec.get()),
          static_cast<fw::Param*>(p.env1.sus.get()), static_cast<fw::Param*>(p.env1.rel.get()),
          static_cast<fw::Param*>(p.width.get()), static_cast<fw::Param*>(p.gain.get())})
        expected.push_back(q);
    ASSERT_EQ(knobs.size(), expected.size());
    for (size_t i = 0; i < knobs.size(); ++i) {
        const tk::Rect& r = knobs[i];
        EXPECT_GE(r.x, 0.0f);
        EXPECT_GE(r.y, 0.0f);
        EXPECT_LE(r.x + r.width, kBody.width);
        EXPECT_LE(r.y + r.height, kBody.height);
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(r.intersects(knobs[j])) << i << " overlaps " << j;
        EXPECT_EQ(edited_by(l, {centre(r).x, r.y + std::min(r.width, r.height) / 2.0f}), expected[i])
            << "knob " << i;
    }
    // The knob sizes: grain 30, formant cells 22, voice 36, envelope 30, width 30 and gain 36
    // (a captioned knob is 12 wider than its dial).
    EXPECT_FLOAT_EQ(knobs[0].width, 42.0f);
    EXPECT_FLOAT_EQ(knobs[4].width, 22.0f);
    EXPECT_FLOAT_EQ(knobs[14].width, 48.0f);
    EXPECT_FLOAT_EQ(knobs[20].width, 42.0f);
    EXPECT_FLOAT_EQ(knobs[24].width, 42.0f);
    EXPECT_FLOAT_EQ(knobs[25].width, 48.0f);
}

// At every scale each control stays inside its row: the upper row's 230 less the card's padding,
// and the window.
TEST(VoicePanel, NothingLeavesItsRow) {
    for (const float scale : {1.0f, 1.25f, 1.5f, 1.75f}) {
        Page page;
        Laid l(page, scale);
        std::vector<tk::Rect> all = l.rects_of<ui::Knob>();
        for (const auto& more : {l.rects_of<GrainShapeDisplay>(), l.rects_of<VowelPad>(),
                                 l.rects_of<tk::PickList>(), l.rects_of<ui::SegmentedSwitch>(),
                                 l.rects_of<FormantRegionDisplay>(), l.rects_of<WaveformPreviewDisplay>()})
            all.insert(all.end(), more.begin(), more.end());
        for (const auto& r : all) {
            const float bottom =
                r.y < 230.0f ? 230.0f - std::round(8.0f * scale) : kBody.height; // padding px8
            EXPECT_LE(r.y + r.height, bottom) << scale << " at " << r.x << "," << r.y;
            EXPECT_LE(r.x + r.width, kBody.width) << scale;
        }
    }
}

// The HZ and DB cells are scaled 6 + 22 + 52 wide.
TEST(VoicePanel, FormantCellsFollowTheScale) {
    for (const auto& [scale, width] : {std::pair{1.0f, 80.0f}, std::pair{1.5f, 83.0f}}) {
        Page page;
        Laid l(page, scale);
        size_t cells = 0;
        for (const auto& w : l.widgets) {
            const auto* flex = dynamic_cast<const tk::Flex*>(w.widget);
            if (!flex || flex->children().size() != 2 ||
                !dynamic_cast<const ui::Knob*>(&*flex->children()[0]))
                continue;
            EXPECT_FLOAT_EQ(w.bounds.width, width) << scale;
            ++cells;
        }
        EXPECT_EQ(cells, 10u) << scale;
    }
}

TEST(VoicePanel, FocusedFormant) {
    EXPECT_EQ(focused_formant(std::nullopt, std::nullopt), 0);
    EXPECT_EQ(focused_formant(std::nullopt, 4), 4);
    EXPECT_EQ(focused_formant(2, 4), 2); // a drag on F3 keeps it over F5's row
    EXPECT_EQ(focused_formant(7, std::nullopt), 0);
}

// Pointer entry and exit of a formant row, and a table chosen in the drop-down.
TEST(VoicePanel, RowHoverAndTableMessages) {
    Page page;
    Laid l(page, 1.0f);
    const auto regions = l.rects_of<FormantRegionDisplay>();
    l.rt.move_to(centre(regions[2]));
    l.rt.move_to(centre(regions[3]));
    std::vector<std::pair<size_t, bool>> rows;
    for (const auto& m : l.app().received) {
        if (const auto* h = std::get_if<FormantRowHovered>(&m)) rows.push_back({h->row, true});
        if (const auto* u = std::get_if<FormantRowUnhovered>(&m)) rows.push_back({u->row, false});
    }
    const std::vector<std::pair<size_t, bool>> want = {{2, true}, {2, false}, {3, true}};
    EXPECT_EQ(rows, want);

    l.app().received.clear();
    const auto list = l.rects_of<tk::PickList>();
    l.rt.click(centre(list[0]));
    l.rt.frame();
    // The menu opens below the field: the fourth entry is three rows further down.
    const tk::Rect& f = list[0];
    l.rt.click({f.x + f.width / 2, f.y + f.height + 3.5f * f.height});
    std::optional<uint8_t> table;
    for (const auto& m : l.app().received)
        if (const auto* t = std::get_if<SetVowelTable>(&m)) table = t->table;
    EXPECT_EQ(table, std::optional<uint8_t>(3));
}

void golden(Page& page, const std::string& name) {
    for (const float scale : {1.0f, 1.75f}) {
        tk::HeadlessRuntime rt(std::make_unique<PageApp>([&page] { return page.build(); }, scale), kBody);
        tk::ImageCanvas img(int(kBody.width), int(kBody.height), scale);
        rt.draw(img.canvas());
        test_support::expect_golden(img, ORVEL_GOLDEN_DIR, scale == 1.0f ? name : name + "_scale175");
    }
}

TEST(VoicePanelGolden, Fof) {
    Page page;
    page.hovered = 1;
    golden(page, "voice_panel");
}

// VOSIM renames the first and third grain knobs and changes the hint; nothing sounds.
TEST(VoicePanelGolden, VosimAtRest) {
    Page page;
    page.params.model->set_normalized(1.0f);
    page.display.vosim = true;
    page.display.sounding = false;
    golden(page, "voice_panel_vosim");
}

} // namespace
