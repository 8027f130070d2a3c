/*
 * Reduces a window of samples to one bar per pixel column and paints the bars over a panel and a
 * zero line. ScopeView::draw takes a snapshot of the ring and hands it to scope_columns, which
 * only computes. Both derive the inner area from the same inset, so the trace and the zero line
 * share one centre. Without a ring, just the panel and the line appear.
 */
#include "quillview/src/widgets/scope.h"

#include <cmath>

#include "framework/numeric.h"
#include "quillview/src/draw/quads.h"
#include "quillview/src/theme/widget_colors.h"

namespace ui {

namespace {
constexpr float inset = 8.0f;
constexpr float min_column = 1.5f;
} // namespace

std::vector<ScopeColumn> scope_columns(const tk::Rect& b, std::span<const float> samples) {
    const float w = std::fmax(b.width - 2.0f * inset, 1.0f), h = std::fmax(b.height - 2.0f * inset, 1.0f);
    const float yc = b.y + inset + h * 0.5f, amp = 0.45f * h;
    const size_t n = num::saturate_cast<uint32_t>(w), count = samples.size();
    std::vector<ScopeColumn> out;
    out.reserve(n);
    float prev_top = 0.0f, prev_bottom = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        // Integer bounds make neighbouring slices meet without gaps or overlap: 1000 samples over
        // 96 columns give 0 to 10, then 10 to 20. An empty slice keeps lo and hi at 0.
        const size_t first = i * count / n, end = std::min((i + 1) * count / n, count);
        float lo = 0.0f, hi = 0.0f;
        for (size_t k = first; k < end; ++k) {
            const float s = num::clamp(num::nan_to(samples[k], 0.0f), -1.0f, 1.0f);
            lo = k == first ? s : std::fmin(lo, s);
            hi = k == first ? s : std::fmax(hi, s);
        }
        const float top = yc - hi * amp, bottom = yc - lo * amp;
        if (i == 0) prev_top = top, prev_bottom = bottom;
        // Reaches to the near edge of the previous range: after 14 to 16, a range of 10 to 12 is
        // drawn from 10 to 14.
        float y0 = std::fmin(top, prev_bottom);
        const float span = std::fmax(bottom, prev_top) - y0;
        // A flat stretch stays visible as a line centred on its level (silence on the zero line).
        if (span < min_column) y0 += (span - min_column) * 0.5f;
        out.push_back({b.x + inset + float(i), y0, std::fmax(span, min_column)});
        prev_top = top;
        prev_bottom = bottom;
    }
    return out;
}

void ScopeView::draw(const tk::Tree&, tk::Canvas& canvas, const tk::DrawStyle&, const tk::Node& layout,
                     tk::Point, const tk::Rect&) const {
    const tk::Rect& b = layout.bounds;
    draw::panel_background(canvas, b);
    const float w = std::fmax(b.width - 2.0f * inset, 1.0f), h = std::fmax(b.height - 2.0f * inset, 1.0f);
    draw::fill_quad(canvas, {b.x + inset, b.y + inset + h * 0.5f - 0.5f, w, 1.0f},
                    theme::scope_colors::zero_line);
    if (!ring_) return;
    const auto samples = ring_->snapshot();
    for (const ScopeColumn& c : scope_columns(b, samples))
        draw::fill_quad(canvas, {c.x, c.y, 1.0f, c.height}, color_);
}

} // namespace ui
