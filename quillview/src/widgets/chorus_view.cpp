/*
 * Plots the delay time of each chorus voice as a moving trace on a millisecond grid. The free
 * functions turn bounds and settings into geometry, points and colours, and draw() passes them
 * settings that sanitized() has already held to range, which the depth, drift and trace arithmetic
 * relies on. Painting runs in three steps: a cached layer underneath, traces computed afresh from
 * the clock, then cached labels on top. Both caches sit in the view's tree state and are cleared
 * together when their shared key changes.
 */
#include "quillview/src/widgets/chorus_view.h"

#include <cmath>

#include "framework/numeric.h"
#include "quillkit/src/effects/chorus/chorus.h"
#include "quillkit/src/effects/delay/delay_line.h"
#include "quillview/src/draw/paths.h"
#include "quillview/src/draw/quads.h"
#include "quillview/src/draw/text.h"
#include "quillview/src/theme/display_colors.h"
#include "quillview/src/theme/metrics.h"

namespace ui {

namespace chorus_view {

namespace {
// A value held to [lo, hi]; a non-finite one takes `quiet`.
float held(float v, float lo, float hi, float quiet) {
    // An infinity takes the quiet value too, not the nearer bound: a rate of +inf becomes 0, not
    // 20.
    return std::isfinite(v) ? num::clamp(v, lo, hi) : quiet;
}
} // namespace

Geometry geometry(const tk::Rect& b) {
    // The floors of 1 keep the later divisions by width away from zero. A 300 x 150 widget gets a
    // plot 300 - 16 - 34 = 250 wide and 150 - 16 - 22 = 112 high.
    return {b.x + 38.0f, b.y + 22.0f, num::fmax(num::fmax(b.width - 16.0f, 1.0f) - 34.0f, 1.0f),
            num::fmax(num::fmax(b.height - 16.0f, 1.0f) - 22.0f, 1.0f)};
}

ChorusSettings sanitized(const ChorusSettings& s) {
    ChorusSettings o = s;
    o.rate = held(s.rate, 0.0f, 20.0f, 0.0f);
    o.depth = held(s.depth, 0.0f, 15.0f, 0.0f);
    // The minimum of 1 ms is the floor that effective_depth() and drift_span() subtract. At the
    // maxima, 25 ms plus a depth of 15 ms just reaches the 40 ms axis top.
    o.delay = held(s.delay, 1.0f, 25.0f, 1.0f);
    o.spread = held(s.spread, 0.0f, 1.0f, 0.0f);
    o.phase = held(s.phase, 0.0f, 0.5f, 0.0f);
    // The quiet end here is the top of the range, where tone_box() gives no inset.
    o.tone = held(s.tone, 1000.0f, 20000.0f, 20000.0f);
    o.drift = held(s.drift, 0.0f, 1.0f, 0.0f);
    return o;
}

uint8_t voice_count(uint8_t voices) {
    return voices == 0 ? 1 : (voices > 4 ? 4 : voices);
}

std::string voice_label(uint8_t n) {
    return std::to_string(n) + (n == 1 ? " voice" : " voices");
}

float effective_depth(const ChorusSettings& s) {
    // With a delay of 5 ms and a depth of 8 ms this gives 4 ms, so a swing of ±1 covers 1..9 ms.
    return num::fmin(s.depth, num::fmax(s.delay - 1.0f, 0.0f));
}

float drift_span(const ChorusSettings& s) {
    if (!(s.drift > 0.0f)) return 0.0f;
    // Drift gets what the depth leaves above 1 ms: delay 5, depth 3.5 and full drift leave 0.5 ms
    // rather than 1.6.
    return num::fmin(1.6f * s.drift, num::fmax(s.delay - 1.0f - effective_depth(s), 0.0f));
}

tk::Color voice_color(uint8_t n, uint8_t k, float spread, tk::Color a, tk::Color b) {
    const float o = orvel::voice_spread_offset(n, k, spread);
    // Offset -1 gives colour a, 0 the midpoint and 1 colour b.
    const float m = num::clamp((o + 1.0f) * 0.5f, 0.0f, 1.0f);
    return {a.r + m * (b.r - a.r), a.g + m * (b.g - a.g), a.b + m * (b.b - a.b), a.a + m * (b.a - a.a)};
}

std::vector<tk::Point> trace_points(const Geometry& g, const ChorusSettings& s, uint8_t k, float t) {
    const float de = effective_depth(s);
    // A width of 250 gives last = 83, so 84 points ending at x = 249. There is at least one point
    // even at the minimum width, which draw() needs for pts.back().
    const size_t last = num::saturate_cast<size_t>(g.width / 3.0f);
    std::vector<tk::Point> pts;
    pts.reserve(last + 1);
    for (size_t i = 0; i <= last; ++i) {
        const float x = 3.0f * float(i);
        // The left edge stands for t - 3 s and the right edge for t. At 0.5 Hz and t = 0 voice 0
        // starts at phase -1.5, so lfo_blend must accept negative phases.
        const float p = s.rate * (t - history_s * (1.0f - x / g.width)) + float(k) * s.phase;
        const float lfo = orvel::lfo_blend(p, s.triangle ? 1.0f : 0.0f);
        pts.push_back({g.left + x, g.y_of(s.delay + de * lfo)});
    }
    return pts;
}

std::optional<tk::Rect> tone_box(const Geometry& g, float tone) {
    if (!(tone < 20000.0f)) return std::nullopt;
    return tk::Rect{g.left + g.width - 138.0f, g.top + 6.0f, 130.0f, 50.0f};
}

std::vector<tk::Point> tone_curve(const tk::Rect& box, float tone) {
    std::vector<tk::Point> pts;
    pts.reserve(118);
    for (int i = 0; i < 118; ++i) {
        // Equal pixel steps are equal frequency ratios: i = 0 is 100 Hz and i = 59 about 1414 Hz.
        const float f = 100.0f * std::pow(200.0f, float(i) / 118.0f);
        const float m = orvel::one_pole_lowpass_response(tone, f, display_rate);
        // A response of 0.5 is about 6 dB down, a quarter of the 24 dB range, so it lies 7 px
        // below the top. The 1e-6 floor keeps the logarithm finite.
        const float depth = num::clamp(-20.0f * std::log10(num::fmax(m, 1e-6f)) / 24.0f, 0.0f, 1.0f);
        pts.push_back({box.x + 6.0f + float(i), box.y + 8.0f + depth * 28.0f});
    }
    return pts;
}

} // namespace chorus_view

void ChorusView::draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle&, const tk::Node& layout,
                      tk::Point, const tk::Rect& viewport) const {
    namespace dc = theme::display_colors;
    namespace cv = chorus_view;
    const auto& st = tree.state_as<ChorusViewState>();
    const tk::Rect& b = layout.bounds;

    // Status: the settings shown, the voices and the time since the first frame.
    const ChorusSettings s = cv::sanitized(settings_);
    const cv::Geometry g = cv::geometry(b);
    const uint8_t n = cv::voice_count(s.voices);
    if (!st.started) st.started = canvas.frame_time();
    const auto elapsed = canvas.frame_time() - *st.started;
    const float t = float(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()) +
                    float((elapsed % std::chrono::seconds(1)).count()) * 1e-9f;

    // The key takes the sanitized settings: a NaN in it would never equal itself and would clear
    // the caches on every draw. The spread colour is left out because only the traces use it.
    const ChorusLayerKey key{s, color_};
    if (st.layer_key != key) {
        st.layer.clear();
        st.labels.clear();
        st.layer_key = key;
    }
    canvas.draw_geometry(st.layer.draw(b, [&](tk::Frame& f) {
        draw::panel_background(f, b);
        static constexpr const char* labels[] = {"0", "10", "20", "30", "40"};
        for (int i = 0; i < 5; ++i) {
            draw::labelled_hline(f, labels[i], g.left, g.y_of(10.0f * float(i)), g.width, dc::grid,
                                 theme::mono(), dc::label_size, dc::axis_label, b);
        }
        draw::text(f, "delay (ms)", theme::mono(), tk::AlignX::Left, dc::label_size,
                   {b.x + 8.0f, b.y + 12.0f}, b, dc::title);
        draw::text(f, "now", theme::mono(), tk::AlignX::Right, dc::label_size,
                   {g.left + g.width, b.y + 12.0f}, b, dc::title);
        if (const float dr = cv::drift_span(s); dr > 0.0f) {
            // y grows downwards, so the longer delay gives the band's upper edge and y1 - y0 is
            // positive.
            const float y0 = g.y_of(s.delay + dr), y1 = g.y_of(s.delay - dr);
            draw::fill_quad(f, {g.left, y0, g.width, y1 - y0}, dc::caption.with_alpha(0.1f));
        }
        draw::hline(f, dc::reference, g.left, g.y_of(s.delay), g.width);
    }));

    // The live traces, clipped to the widget: a trace at the axis top keeps its stroke inside.
    canvas.push_clip(b.intersection(viewport));
    for (uint8_t k = 0; k < n; ++k) {
        const tk::Color c = cv::voice_color(n, k, s.spread, color_, spread_color_);
        std::vector<tk::Point> pts = cv::trace_points(g, s, k, t);
        // The head must be copied before the points are moved into the stroke call.
        const tk::Point head = pts.back();
        draw::stroke_polyline(canvas, std::move(pts), c, 1.8f);
        draw::fill_rect(canvas, {head.x - 3.5f, head.y - 3.5f, 7.0f, 7.0f}, c, 3.5f);
    }
    canvas.pop_clip();

    canvas.draw_geometry(st.labels.draw(b, [&](tk::Frame& f) {
        draw::text(f, cv::voice_label(n), theme::mono(), tk::AlignX::Left, dc::label_size,
                   {g.left + 8.0f, g.top + 8.0f}, b, dc::caption);
        if (const auto box = cv::tone_box(g, s.tone)) {
            draw::fill_rect(f, *box, dc::inset_fill, 4.0f);
            draw::stroke_polyline(f, cv::tone_curve(*box, s.tone), color_, 1.5f);
            draw::text(f, "wet tone", theme::mono(), tk::AlignX::Left, dc::label_size,
                       {box->x + 6.0f, box->y + 42.0f}, b, dc::title);
        }
    }));
}

} // namespace ui
