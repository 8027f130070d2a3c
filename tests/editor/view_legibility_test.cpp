// What the editor's pages draw where a musician reads them, as the editor builds and draws its
// view: the focused formant's marker in front of a neighbour, the grain display's labels apart,
// the distortion's harmonic numbers apart, and the selected chain row's knob track and lit pill
// as plain as on the other rows.
#include <gtest/gtest.h>
#include <numbers>

#include <cmath>
#include <string>
#include <vector>

#include "quillview/src/theme/palette.h"
#include "tests/editor/editor_fixture.h"
#include "toolkit/cairo_canvas.h"
#include "toolkit/text.h"

namespace orvel {
namespace {

using test::EditorTest;
using Op = tk::RecordingCanvas::Op;
using PB = presets::PresetBrowserMessage;

// A text as drawn: its content, its ink's left and right ends, its line and the clip around it.
struct DrawnText {
    std::string content;
    float left = 0.0f, right = 0.0f, y = 0.0f;
    tk::Rect clip;
};
std::vector<DrawnText> drawn_texts(tk::HeadlessRuntime& rt) {
    tk::RecordingCanvas rc;
    rt.draw(rc);
    std::vector<DrawnText> out;
    std::vector<tk::Rect> clips;
    for (const Op& op : rc.ops) {
        if (op.kind == Op::Kind::PushClip) clips.push_back(op.clip);
        if (op.kind == Op::Kind::PopClip && !clips.empty()) clips.pop_back();
        if (op.kind != Op::Kind::Text) continue;
        const tk::Text& t = op.text;
        const float w = tk::TextEngine::current().measure(t.content, t.font, t.size);
        const float left = t.align_x == tk::AlignX::Left    ? t.bounds.x
                           : t.align_x == tk::AlignX::Right ? t.bounds.right() - w
                                                            : t.bounds.x + 0.5f * (t.bounds.width - w);
        out.push_back({t.content, left, left + w, t.bounds.y + 0.5f * t.bounds.height,
                       clips.empty() ? tk::Rect{} : clips.back()});
    }
    return out;
}

class ViewLegibility : public EditorTest {
  protected:
    // As a knob or switch sets it: one gesture through the editor.
    void set(fw::ParamRef p, float normalized) {
        edit(ui::ParamEditKind::BeginSetEnd, p, normalized);
        tick();
    }
};

// 67 Formant Bass with F1 raised to 1.03 kHz, next to F2 at 1.10 kHz: the markers overlap, and
// the focused one (F1, being edited) is drawn over F2's, its number after F2's.
TEST_F(ViewLegibility, TheFocusedFormantsMarkerIsInFront) {
    browse(PB::toggle(gui().current_preset()));
    browse(PB::select(67));
    browse(PB::confirm());
    ASSERT_EQ(gui().current_preset(), 67);
    set(*params->formants[0].hz, 0.8f);
    const auto& f = gui().display.formants;
    ASSERT_NEAR(f[0].freq, 1030.0f, 20.0f);
    ASSERT_NEAR(f[1].freq, 1100.0f, 20.0f);

    tk::RecordingCanvas rc;
    rt->draw(rc);
    std::vector<const Op*> rims;
    for (const Op* op : rc.of(Op::Kind::Quad))
        if (op->quad.bounds.width == 2 * 8.6f) rims.push_back(op);
    ASSERT_EQ(rims.size(), 5u);
    EXPECT_EQ(std::get<tk::Color>(rims.back()->quad.background), theme::palette::accent);
    EXPECT_LT(std::fabs(rims.back()->quad.bounds.x - rims[0]->quad.bounds.x), 2 * 8.6f) << "F1's is not last";
    // The markers' numbers: F1's is the last drawn.
    std::vector<std::string> numbers;
    for (const DrawnText& t : drawn_texts(*rt))
        if (t.content.size() == 1 && t.content[0] >= '1' && t.content[0] <= '5' && t.clip.width > 300.0f &&
            t.y < t.clip.y + 80.0f)
            numbers.push_back(t.content);
    ASSERT_EQ(numbers.size(), 5u);
    EXPECT_EQ(numbers.back(), "1");
}

// The VOSIM grain display's caption ("width") and pulse text stay apart on their line, inside
// the display, for one pulse and more, at every pulse width, at the window's sizes for scales 1
// and 1.5.
TEST_F(ViewLegibility, TheGrainLabelsNeverOverlap) {
    set(*params->model, 1.0f); // VOSIM
    for (const float scale : {1.0f, 1.5f}) {
        rt->resize({900.0f * scale, 580.0f * scale});
        for (const float length : {0.0f, 0.05f, 0.43f})
            for (const float rise : {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f}) {
                SCOPED_TRACE(std::to_string(scale) + " length " + std::to_string(length) + " rise " +
                             std::to_string(rise));
                set(*params->len, length);
                set(*params->rise, rise);
                const DrawnText *caption = nullptr, *pulses = nullptr;
                const std::vector<DrawnText> texts = drawn_texts(*rt);
                for (const DrawnText& t : texts) {
                    if (t.content == "width") caption = &t;
                    if (t.content.find(" pulses \xc2\xb7 b ") != std::string::npos) pulses = &t;
                }
                ASSERT_TRUE(caption && pulses);
                EXPECT_TRUE(caption->right <= pulses->left || pulses->right <= caption->left)
                    << "\"width\" at " << caption->left << ".." << caption->right << ", \"" << pulses->content
                    << "\" at " << pulses->left << ".." << pulses->right;
                for (const DrawnText* t : {caption, pulses}) {
                    EXPECT_GE(t->left, t->clip.x);
                    EXPECT_LE(t->right, t->clip.right());
                }
                if (length == 0.0f) {
                    EXPECT_EQ(pulses->content.rfind("1 pulses", 0), 0u);
                }
            }
    }
}

// The distortion panel's harmonic numbers keep a space between each other at the window's sizes
// for scales 1, 1.5 and 1.75; the fundamental's and the last harmonic's are always written.
TEST_F(ViewLegibility, TheHarmonicNumbersStayApart) {
    send(Message(SelectPage{2})); // the distortion is the rack's selected effect
    for (const float scale : {1.0f, 1.5f, 1.75f}) {
        SCOPED_TRACE(scale);
        rt->resize({900.0f * scale, 580.0f * scale});
        tick();
        // The numbers share one line, under the bars.
        std::vector<DrawnText> numbers;
        const std::vector<DrawnText> texts = drawn_texts(*rt);
        for (const DrawnText& t : texts) {
            if (t.content == "15") numbers.push_back(t);
        }
        ASSERT_EQ(numbers.size(), 1u);
        const float line = numbers[0].y;
        numbers.clear();
        for (const DrawnText& t : texts)
            if (t.y == line && !t.content.empty() &&
                t.content.find_first_not_of("0123456789") == std::string::npos)
                numbers.push_back(t);
        ASSERT_GE(numbers.size(), 8u);
        EXPECT_EQ(numbers.front().content, "1");
        EXPECT_EQ(numbers.back().content, "15");
        for (size_t i = 1; i < numbers.size(); ++i) {
            EXPECT_GT(std::stoi(numbers[i].content), std::stoi(numbers[i - 1].content));
            EXPECT_GE(numbers[i].left - numbers[i - 1].right, 2.0f)
                << numbers[i - 1].content << " runs into " << numbers[i].content;
        }
    }
}

// On the FX page the selected row (Distortion, switched on) is raised: its mix knob's unfilled
// track and its lit pill stand out from the row's shade about as much as on an idle row (Chorus,
// on; Filter, off), at densities 1 and 1.5.
TEST_F(ViewLegibility, TheSelectedChainRowKeepsItsContrast) {
    set(*params->fx.dist.on, 1.0f);
    set(*params->fx.chorus.on, 1.0f);
    send(Message(SelectPage{2}));
    tick();
    // The rack's mix knobs are the page's 24 px ones: their pointers run 2.45 px from the centre.
    tk::RecordingCanvas rc;
    rt->draw(rc);
    std::vector<tk::Point> knobs;
    for (const Op* op : rc.of(Op::Kind::Stroke)) {
        const auto& cmds = op->path.commands();
        if (op->stroke.width != 2.0f || cmds.size() != 2) continue;
        if (std::fabs(std::hypot(cmds[1].p.x - cmds[0].p.x, cmds[1].p.y - cmds[0].p.y) - 2.45f) < 0.01f)
            knobs.push_back(cmds[0].p);
    }
    ASSERT_EQ(knobs.size(), 8u);
    // The pills, 22 x 23, each drawn from its cached face over its bounds and 4 px around them.
    std::vector<tk::Rect> pills;
    for (const Op* op : rc.of(Op::Kind::Geometry))
        if (op->clip.width == 30.0f && op->clip.height == 31.0f) pills.push_back(op->clip.expanded(-4.0f));
    ASSERT_EQ(pills.size(), 8u);

    for (const float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        tk::ImageCanvas img(900, 580, scale);
        rt->draw(img.canvas());
        const auto luma = [&](float x, float y) {
            const tk::Color c = img.pixel(int(std::lround(x * scale)), int(std::lround(y * scale)));
            return 255.0f * (0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b);
        };
        // The track (radius 9, width 3) against the row just outside it (radius 12.5), over its
        // upper part, which a mix of 0 leaves unfilled.
        const auto track = [&](size_t row) {
            float sum = 0.0f;
            for (const float deg : {-60.0f, -30.0f, 0.0f, 30.0f, 60.0f}) {
                const float a = deg * std::numbers::pi_v<float> / 180.0f, sx = std::sin(a), cy = -std::cos(a);
                const tk::Point c = knobs[row];
                sum += std::fabs(luma(c.x + 9.0f * sx, c.y + 9.0f * cy) -
                                 luma(c.x + 12.5f * sx, c.y + 12.5f * cy));
            }
            return sum / 5.0f;
        };
        // The box's body beside the power symbol against the row just right of the box.
        const auto pill = [&](size_t row) {
            const tk::Rect& b = pills[row];
            const float y = b.y + 0.5f * b.height;
            return std::fabs(luma(b.x + 3.0f, y) - luma(b.right() + 3.0f, y));
        };
        const float idle_track = std::fmin(track(0), track(2));
        EXPECT_GT(idle_track, 8.0f);
        EXPECT_GE(track(1), 0.75f * idle_track) << "the selected row's track fades into its shade";
        EXPECT_GT(pill(2), 6.0f);
        EXPECT_GE(pill(1), 0.75f * pill(2)) << "the selected row's lit pill fades into its shade";
    }
}

} // namespace
} // namespace orvel
