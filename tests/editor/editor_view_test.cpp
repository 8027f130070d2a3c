// The editor's view in a headless window: what it draws at both densities, the preset bar and
// browser driven by pointer and keys, and the on-screen keyboard across the browser's opening.
#include <gtest/gtest.h>

#include <cairo.h>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "quillkit/src/presets/factory.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/golden.h"
#include "toolkit/cairo_canvas.h"
#include "toolkit/text.h"

namespace orvel {
namespace {

using test::EditorTest;
using PB = presets::PresetBrowserMessage;

// Where the view puts things at 900 x 580: the preset bar's name button, a white key.
constexpr tk::Point kPresetBar{250.0f, 22.0f};
constexpr tk::Point kKey{452.0f, 570.0f};

class EditorViewTest : public EditorTest {
  protected:
    void key(tk::NamedKey k) { rt->key_press(tk::Key{k, {}, tk::Code::Unidentified}); }
    void type(const std::string& s) {
        for (char c : s)
            rt->key_press(tk::Key{tk::NamedKey::None, std::string(1, c), tk::Code::Unidentified},
                          std::string(1, c));
    }
    uint8_t preset() const { return static_cast<uint8_t>(params->preset->value()); }
};

TEST_F(EditorViewTest, GoldenPagesAndBrowserAtBothDensities) {
    for (const float scale : {1.0f, 1.5f}) {
        tk::ImageCanvas img(900, 580, scale);
        rt->draw(img.canvas());
        test_support::expect_golden(img, ORVEL_GOLDEN_DIR,
                                    scale == 1.0f ? "editor_voice" : "editor_voice_15");
    }
    for (const size_t page : {1, 2}) {
        send(Message(SelectPage{page}));
        tk::ImageCanvas img(900, 580, 1.0f);
        rt->draw(img.canvas());
        test_support::expect_golden(img, ORVEL_GOLDEN_DIR, page == 1 ? "editor_mod" : "editor_fx");
    }
    send(Message(SelectPage{0}));
    rt->click(kPresetBar);
    ASSERT_TRUE(gui().shell.browser.open);
    tk::ImageCanvas img(900, 580, 1.0f);
    rt->draw(img.canvas());
    test_support::expect_golden(img, ORVEL_GOLDEN_DIR, "editor_browser");
}

// The longest failure a paste can show stays on the one line above the keyboard, cut with "…",
// at both densities.
TEST_F(EditorViewTest, ALongStatusFitsItsLine) {
    clipboard.read_error = "clipboard read failed: The image or the text that was about the be transferred "
                           "to/from the clipboard could not be converted to the appropriate format.";
    send(PastePreset{});
    const std::string toast = *gui().modulation.toast_text;
    for (const float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        rt->resize({900.0f * scale, 580.0f * scale});
        tk::RecordingCanvas rc;
        rt->draw(rc);
        const tk::RecordingCanvas::Op* shown = nullptr;
        for (const auto* op : rc.of(tk::RecordingCanvas::Op::Kind::Text))
            if (op->text.content.rfind("Paste failed: clipboard read failed", 0) == 0) shown = op;
        ASSERT_TRUE(shown);
        const std::string& s = shown->text.content;
        ASSERT_LT(s.size(), toast.size());
        EXPECT_EQ(s.substr(s.size() - 3), "\xe2\x80\xa6");
        EXPECT_EQ(toast.rfind(s.substr(0, s.size() - 3), 0), 0u);
        auto& te = tk::TextEngine::current();
        const tk::Text& t = shown->text;
        EXPECT_LE(te.measure(s, t.font, t.size), t.bounds.width + 0.5f);
        EXPECT_LE(t.bounds.height, t.size * t.line_height + 0.5f); // one line
        EXPECT_LE(t.bounds.x + t.bounds.width, 900.0f * scale);
        if (std::getenv("ORVEL_SHOW_STATUS")) {
            tk::ImageCanvas img(int(900 * scale), int(580 * scale), 1.0f);
            rt->draw(img.canvas());
            cairo_surface_write_to_png(
                img.surface(),
                (std::string("/tmp/status_") + (scale == 1.0f ? "10" : "15") + ".png").c_str());
        }
    }
}

// Two seconds of the window's loop at 60 Hz on the injected clock while nothing changes: with
// the host idle (no frame ticks) or processing silence (ticks arrive) the view is neither
// rebuilt nor drawn. On every page.
TEST_F(EditorViewTest, NothingChangingDrawsNothing) {
    for (const size_t page : {0, 1, 2}) {
        send(Message(SelectPage{page}));
        tk::ImageCanvas img(900, 580, 1.0f);
        const auto run = [&](bool ticks, int frames) {
            for (int i = 0; i < frames; ++i) {
                if (ticks) redraw->store(true);
                rt->advance(std::chrono::microseconds(16667));
                rt->frame();
                if (rt->runtime().needs_redraw()) rt->draw_damage(img.canvas());
            }
        };
        rt->draw(img.canvas());
        run(true, 3); // cached layers turn to rasters at their second use
        const uint64_t painted = rt->runtime().frames_painted(), views = rt->runtime().views_built();
        run(false, 120);
        EXPECT_EQ(rt->runtime().frames_painted(), painted) << "page " << page;
        EXPECT_EQ(rt->runtime().views_built(), views) << "page " << page;
        run(true, 120);
        EXPECT_EQ(rt->runtime().frames_painted(), painted) << "page " << page;
        EXPECT_EQ(rt->runtime().views_built(), views) << "page " << page;
    }
}

// The largest difference of one byte between two pictures of the same size.
int byte_difference(tk::ImageCanvas& a, tk::ImageCanvas& b) {
    cairo_surface_flush(a.surface());
    cairo_surface_flush(b.surface());
    const size_t n = size_t(cairo_image_surface_get_stride(a.surface())) * size_t(a.pixel_height());
    const uint8_t* pa = cairo_image_surface_get_data(a.surface());
    const uint8_t* pb = cairo_image_surface_get_data(b.surface());
    int most = 0;
    for (size_t i = 0; i < n; ++i)
        most = std::max(most, std::abs(int(pa[i]) - int(pb[i])));
    return most;
}

// A tick after each thing the window shows moved: what the view is built from rebuilds it; what
// it reads while drawing (the scope, the source meters, the voice's displays and pad) only draws
// it again, and that frame, drawn over the last one, is the picture of a view built afresh; once
// nothing new comes (a sounding voice's trail full of its position), a tick neither builds nor
// draws.
TEST_F(EditorViewTest, TickRebuildsOnlyForWhatMoved) {
    struct Case {
        const char* what;
        std::function<void()> move;
        bool rebuilds;
    };
    OscBuffer& scope = *gui().init.scope;
    const Case cases[] = {
        {"a parameter set by the host", [&] { params->vib_r->set_normalized(0.7f); }, true},
        {"host modulation", [&] { params->vib_r->set_modulation_offset(0.1f); }, true},
        {"a destination sum", [&] { dests->write(std::vector<float>(64, 0.25f)); }, true},
        {"a held note", [&] { queue->held_notes().set(60); }, true},
        {"a source value", [&] { sources->write(std::vector<float>(13, 0.5f)); }, false},
        {"the silent voice's pitch", [&] { publish_voice(false, 0.3f, 0.6f); }, false},
        {"a sounding voice", [&] { publish_voice(true, 0.3f, 0.6f); }, false},
        {"the sounding voice moving", [&] { publish_voice(true, 0.7f, 0.2f); }, false},
        {"the scope",
         [&] {
             for (int i = 0; i < 3000; ++i)
                 scope.push(0.5f * std::sin(0.05f * float(i)));
         },
         false},
    };
    tk::ImageCanvas img(900, 580, 1.0f);
    rt->draw(img.canvas());
    for (const Case& c : cases) {
        c.move();
        const uint64_t views = rt->runtime().views_built();
        tick();
        EXPECT_EQ(rt->runtime().views_built(), views + (c.rebuilds ? 1 : 0)) << c.what;
        EXPECT_TRUE(rt->runtime().needs_redraw()) << c.what;
        rt->draw_damage(img.canvas());
        for (size_t i = 0; i < OrvelGui::kTrailLength; ++i) {
            tick();
            if (rt->runtime().needs_redraw()) rt->draw_damage(img.canvas());
        }
        tick();
        EXPECT_EQ(rt->runtime().views_built(), views + (c.rebuilds ? 1 : 0)) << c.what << ", again";
        EXPECT_FALSE(rt->runtime().needs_redraw()) << c.what << ", again";
        if (c.rebuilds) continue;
        send(Message(SelectPage{0})); // the same page, built afresh
        tk::ImageCanvas fresh(900, 580, 1.0f);
        rt->draw(fresh.canvas());
        // A kept layer drawn from its raster, or a stroke drawn again under the damage's clip (Cairo
        // cuts its outline to the clip's boxes), is a shade apart at most from one drawn directly.
        EXPECT_LE(byte_difference(img, fresh), 2) << c.what;
    }
}

// The reverb's panel draws its impulse envelope, computed by the editor's own worker.
TEST_F(EditorViewTest, ReverbPanelShowsItsEnvelope) {
    send(Message(SelectPage{2}));
    send(Message(FxRackMessage::of(FxRackMessage::Kind::Select, static_cast<uint8_t>(EffectKind::Reverb))));
    tk::ImageCanvas first(900, 580, 1.0f);
    rt->draw(first.canvas());
    gui().reverb_envelopes->wait_idle();
    EXPECT_GE(gui().reverb_envelopes->runs(), 1u);
    tk::ImageCanvas img(900, 580, 1.0f);
    rt->draw(img.canvas());
    test_support::expect_golden(img, ORVEL_GOLDEN_DIR, "editor_fx_reverb");
}

// While a source is dragged its chip rides 12 right of and 8 below the pointer.
TEST_F(EditorViewTest, DraggedSourceChipFollowsThePointer) {
    gui().modulation.dragged_source = 2;
    gui().modulation.cursor = {300.0f, 200.0f};
    send(Message(SelectPage{1}));
    tk::ImageCanvas img(900, 580, 1.0f);
    rt->draw(img.canvas());
    test_support::expect_golden(img, ORVEL_GOLDEN_DIR, "editor_drag_ghost");
}

// A host size of 1170 x 754 gives scale 1.3: the scaled spacings grow, the fixed heights stay.
TEST_F(EditorViewTest, FollowsTheHostSizeThroughTheFitScale) {
    rt->resize({1170.0f, 754.0f});
    tk::ImageCanvas img(1170, 754, 1.0f);
    rt->draw(img.canvas());
    test_support::expect_golden(img, ORVEL_GOLDEN_DIR, "editor_1170x754");
    // The top bar's spacing is 16 and its side padding 13: the page selector's "Mod" moves to
    // where 900 x 580 has nothing but the flexible space.
    rt->click({1170.0f - 3.0f - 13.0f - 112.0f - 16.0f - 80.0f, 22.0f});
    EXPECT_EQ(gui().page, 1u);
}

TEST_F(EditorViewTest, BrowserOpenedSearchedStepsAndConfirmsByKeys) {
    rt->click(kPresetBar);
    ASSERT_TRUE(gui().shell.browser.open);
    // Opening focuses the search field: typing filters.
    type("bell");
    EXPECT_EQ(gui().shell.browser.search, "bell");
    const std::vector<uint8_t> shown = gui().shell.browser.filtered();
    ASSERT_GE(shown.size(), 2u);
    key(tk::NamedKey::ArrowDown);
    EXPECT_EQ(preset(), shown[0]);
    key(tk::NamedKey::ArrowDown);
    EXPECT_EQ(preset(), shown[1]);
    key(tk::NamedKey::ArrowUp);
    EXPECT_EQ(preset(), shown[0]);
    // Enter in the field is the field's: it confirms once, and the browser closes on that preset.
    key(tk::NamedKey::Enter);
    EXPECT_FALSE(gui().shell.browser.open);
    EXPECT_EQ(preset(), shown[0]);
    EXPECT_TRUE(context.balanced());
}

// The results list as drawn: each preset name the list draws, with the list's clip around it.
struct DrawnRow {
    std::string name;
    tk::Rect text, clip;
};
std::vector<DrawnRow> drawn_rows(tk::HeadlessRuntime& rt) {
    std::vector<std::string> names;
    for (uint8_t id : presets::browse_order())
        names.emplace_back(presets::FactoryPreset{id}.name());
    tk::RecordingCanvas rc;
    rt.draw(rc);
    std::vector<DrawnRow> out;
    std::vector<tk::Rect> clips;
    for (const tk::RecordingCanvas::Op& op : rc.ops) {
        if (op.kind == tk::RecordingCanvas::Op::Kind::PushClip) clips.push_back(op.clip);
        if (op.kind == tk::RecordingCanvas::Op::Kind::PopClip && !clips.empty()) clips.pop_back();
        // The list's names are the texts of size 12 inside a clip below the search field.
        if (op.kind != tk::RecordingCanvas::Op::Kind::Text || clips.empty() || op.text.size != 12.0f ||
            clips.back().y < 200.0f || std::find(names.begin(), names.end(), op.text.content) == names.end())
            continue;
        out.push_back({op.text.content, op.text.bounds, clips.back()});
    }
    return out;
}
bool inside(const tk::Rect& r, const tk::Rect& clip) {
    return r.y >= clip.y && r.bottom() <= clip.bottom();
}
bool outside(const tk::Rect& r, const tk::Rect& clip) {
    return r.bottom() <= clip.y || r.y >= clip.bottom();
}

// Auditioning with the arrows through the whole list, both ways and across the wrap at either
// end: the sound heard is always a row in view, and no row shows cut at the list's edges. The
// wheel still moves the list away from it, by whole rows.
TEST_F(EditorViewTest, TheBrowsersListKeepsTheSoundHeardInView) {
    rt->click(kPresetBar);
    ASSERT_TRUE(gui().shell.browser.open);
    const std::vector<uint8_t> order = presets::browse_order();
    auto check = [&](const std::string& step) {
        SCOPED_TRACE(step);
        rt->frame();
        const std::vector<DrawnRow> rows = drawn_rows(*rt);
        ASSERT_FALSE(rows.empty());
        const std::string heard(presets::FactoryPreset{preset()}.name());
        size_t in_view = 0;
        for (const DrawnRow& r : rows) {
            EXPECT_TRUE(inside(r.text, r.clip) || outside(r.text, r.clip)) << r.name << " is cut";
            in_view += r.name == heard && inside(r.text, r.clip);
        }
        EXPECT_EQ(in_view, 1u) << heard << " is out of view";
    };
    check("opened");
    key(tk::NamedKey::ArrowUp); // from the top to the end
    check("wrapped up");
    for (size_t i = 0; i < order.size(); ++i) {
        key(tk::NamedKey::ArrowDown);
        check("down " + std::to_string(i + 1));
    }
    for (size_t i = 0; i < 30; ++i) {
        key(tk::NamedKey::ArrowUp);
        check("up " + std::to_string(i + 1));
    }

    // Ten rows down by the wheel: the sound heard may leave the view, which stays where the wheel
    // put it, rows whole.
    const std::vector<DrawnRow> before = drawn_rows(*rt);
    rt->move_to({300.0f, 300.0f});
    rt->wheel(-10.0f);
    rt->frame();
    rt->frame();
    const std::vector<DrawnRow> after = drawn_rows(*rt);
    ASSERT_FALSE(after.empty());
    for (const DrawnRow& r : after)
        EXPECT_TRUE(inside(r.text, r.clip) || outside(r.text, r.clip)) << r.name << " is cut";
    auto first_in_view = [](const std::vector<DrawnRow>& rows) {
        for (const DrawnRow& r : rows)
            if (inside(r.text, r.clip)) return r.name;
        return std::string();
    };
    EXPECT_NE(first_in_view(after), first_in_view(before));
    EXPECT_EQ(first_in_view(drawn_rows(*rt)), first_in_view(after));
}

TEST_F(EditorViewTest, EscapeGoesBackToTheSoundOfTheOpening) {
    const uint8_t before = preset();
    rt->click(kPresetBar);
    key(tk::NamedKey::ArrowDown);
    key(tk::NamedKey::ArrowDown);
    EXPECT_NE(preset(), before);
    key(tk::NamedKey::Escape);
    EXPECT_FALSE(gui().shell.browser.open);
    EXPECT_EQ(preset(), before);
}

TEST_F(EditorViewTest, PresetBarArrowsStepTheSound) {
    const uint8_t before = preset();
    rt->click({152.0f, 22.0f}); // ‹
    const uint8_t previous = preset();
    EXPECT_NE(previous, before);
    rt->click({377.0f, 22.0f}); // ›
    EXPECT_EQ(preset(), before);
    EXPECT_FALSE(gui().shell.browser.open);
    EXPECT_TRUE(context.balanced());
}

// An edited sound stepped away from with › stays reachable: opening the browser and pressing
// Escape brings it back, values and modified mark; once the stepped sound is edited, Escape
// keeps that one. No tick runs between the edit and the step (a host that is not processing).
TEST_F(EditorViewTest, EscapeAfterStepsBringsBackTheEditedSound) {
    for (const bool edit_after_step : {false, true}) {
        open();
        fw::FloatParam& vx = *params->vx;
        vx.set_plain(0.5f);
        edit(ui::ParamEditKind::BeginSetEnd, fw::ParamRef(vx), vx.plain_to_normalized(0.123));
        rt->click({377.0f, 22.0f}); // ›
        rt->click({377.0f, 22.0f});
        const uint8_t stepped = preset();
        ASSERT_NE(stepped, 0);
        tick();
        EXPECT_FALSE(gui().modified);
        if (edit_after_step)
            edit(ui::ParamEditKind::BeginSetEnd, fw::ParamRef(vx), vx.plain_to_normalized(0.7));
        rt->click(kPresetBar);
        ASSERT_TRUE(gui().shell.browser.open);
        key(tk::NamedKey::Escape);
        tick();
        EXPECT_FALSE(gui().shell.browser.open);
        EXPECT_EQ(preset(), edit_after_step ? stepped : 0);
        EXPECT_NEAR(vx.unmodulated_value(), edit_after_step ? 0.7f : 0.123f, 1e-6f);
        EXPECT_TRUE(gui().modified);
        EXPECT_TRUE(context.balanced());
    }
}

// A key held while the browser opens and Escape or Enter closes it still ends its note: the
// keyboard keeps its place among the column's children, and so its pressed state.
TEST_F(EditorViewTest, AKeyHeldAcrossTheBrowserStillGetsItsNoteOff) {
    for (const tk::NamedKey closing : {tk::NamedKey::Escape, tk::NamedKey::Enter}) {
        rt->move_to(kKey);
        rt->press();
        const std::vector<GuiNoteEvent> on = drain();
        ASSERT_EQ(on.size(), 1u);
        EXPECT_EQ(on[0].kind, GuiNoteEvent::kNoteOn);
        browse(PB::toggle(gui().current_preset()));
        ASSERT_TRUE(gui().shell.browser.open);
        browse(PB::step(true));
        key(closing);
        EXPECT_FALSE(gui().shell.browser.open);
        rt->release();
        const std::vector<GuiNoteEvent> off = drain();
        ASSERT_EQ(off.size(), 1u) << "closing with key " << int(closing);
        EXPECT_EQ(off[0], GuiNoteEvent::note_off(on[0].note));
    }
}

TEST_F(EditorViewTest, PagesShowTheirBodiesAndTheSelectorFollows) {
    rt->click({684.0f, 22.0f}); // "Mod"
    EXPECT_EQ(gui().page, 1u);
    rt->click({737.0f, 22.0f}); // "FX"
    EXPECT_EQ(gui().page, 2u);
    rt->click({630.0f, 22.0f}); // "Main"
    EXPECT_EQ(gui().page, 0u);
}

} // namespace
} // namespace orvel
