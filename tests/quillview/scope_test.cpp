#include <gtest/gtest.h>
#include <numbers>

#include <cmath>
#include <vector>

#include "quillview/src/theme/palette.h"
#include "quillview/src/widgets/scope.h"
#include "tests/quillview/widget_harness.h"
#include "tests/support/golden.h"
#include "toolkit/cairo_canvas.h"

using namespace widget_test;
using Op = tk::RecordingCanvas::Op;

namespace {

// The editor's 112 x 32 scope at (10, 20): inner area 96 x 16, zero line at y 36, amplitude 7.2.
const tk::Rect bounds{10, 20, 112, 32};
constexpr float yc = 36.0f, amp = 7.2f;

TEST(Scope, SilenceIsALineCentredOnTheZeroLine) {
    const std::vector<float> silence(1024, 0.0f);
    const auto cols = ui::scope_columns(bounds, silence);
    ASSERT_EQ(cols.size(), 96u);
    for (const auto& c : cols) {
        EXPECT_FLOAT_EQ(c.y + c.height * 0.5f, yc);
        EXPECT_FLOAT_EQ(c.height, 1.5f);
    }
    EXPECT_FLOAT_EQ(cols.front().x, 18.0f);
    EXPECT_FLOAT_EQ(cols.back().x, 113.0f);

    // Drawn: the panel, the zero line 1 px high on yc, then one quad per column.
    auto ring = std::make_shared<OscBuffer>();
    tk::RecordingCanvas c;
    draw_with_state<int>(c, ui::ScopeView(ring), {10, 20}, nullptr);
    std::vector<const Op*> zero;
    for (const Op* op : c.of(Op::Kind::Quad))
        if (op->quad.background == tk::Background(theme::palette::hover_fill)) zero.push_back(op);
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_EQ(zero[0]->quad.bounds, (tk::Rect{18, 35.5f, 96, 1}));
    size_t trace = 0;
    for (const Op* op : c.of(Op::Kind::Quad))
        trace += op->quad.background == tk::Background(theme::palette::accent);
    EXPECT_EQ(trace, 96u);
}

TEST(Scope, ColumnsSpanTheirSamplesAndJoinTheirNeighbours) {
    // A full-scale square wave of 64-sample halves; samples beyond +-1 are drawn at +-1.
    std::vector<float> square(1024);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 64) % 2 ? -1.5f : 1.0f;
    const auto cols = ui::scope_columns(bounds, square);
    ASSERT_EQ(cols.size(), 96u);
    float top = 1e9f, bottom = -1e9f;
    for (const auto& c : cols) {
        top = std::fmin(top, c.y);
        bottom = std::fmax(bottom, c.y + c.height);
    }
    // The flat stretches are lines centred on yc - A and yc + A.
    EXPECT_FLOAT_EQ(top, yc - amp - 0.75f);
    EXPECT_FLOAT_EQ(bottom, yc + amp + 0.75f);
    // The column holding the first sample after each change of sign spans the whole height.
    for (size_t k = 64; k < 1024; k += 64) {
        size_t i = 0;
        while ((i + 1) * 1024 / 96 <= k)
            ++i;
        EXPECT_FLOAT_EQ(cols[i].y, yc - amp) << "sample " << k;
        EXPECT_FLOAT_EQ(cols[i].height, 2 * amp) << "sample " << k;
    }

    // 96 columns of 10 or 11 samples: column 1 holds samples 10..20. A column joins the previous
    // one where their ranges do not meet.
    std::vector<float> pulse(1024, 0.0f);
    for (size_t i = 10; i <= 20; ++i)
        pulse[i] = 1.0f;
    const auto s = ui::scope_columns(bounds, pulse);
    EXPECT_FLOAT_EQ(s[0].y, yc - 0.75f);
    for (const size_t i : {1, 2}) {
        EXPECT_FLOAT_EQ(s[i].y, yc - amp) << i;
        EXPECT_FLOAT_EQ(s[i].height, amp) << i;
    }
    EXPECT_FLOAT_EQ(s[3].y, yc - 0.75f);

    // A zero-sized widget still has its one-pixel inner area.
    EXPECT_EQ(ui::scope_columns({0, 0, 0, 0}, pulse).size(), 1u);
}

void scopes(tk::Canvas& c) {
    c.fill_quad({{0, 0, 260, 100}, {}, {}, theme::palette::menu_fill});
    auto sine = std::make_shared<OscBuffer>(), square = std::make_shared<OscBuffer>();
    for (int i = 0; i < 4096; ++i) {
        sine->push(0.8f * std::sin(float(i) * 2 * std::numbers::pi_v<float> / 256));
        square->push((i / 150) % 2 ? -1.2f : 0.6f);
    }
    draw_with_state<int>(c, ui::ScopeView(std::make_shared<OscBuffer>()), {8, 8}, nullptr);
    draw_with_state<int>(c, ui::ScopeView(sine), {132, 8}, nullptr);
    draw_with_state<int>(c, ui::ScopeView(square, 240, 40).color(tk::Color::hex(0x4FC3F7)), {8, 52}, nullptr);
}

TEST(Scope, GoldenAtScalesOneAndOneSeventyFive) {
    for (const float scale : {1.0f, 1.75f}) {
        tk::ImageCanvas img(260, 100, scale);
        scopes(img.canvas());
        test_support::expect_golden(img, ORVEL_GOLDEN_DIR, scale == 1.0f ? "scope" : "scope_scale175");
    }
}

} // namespace
