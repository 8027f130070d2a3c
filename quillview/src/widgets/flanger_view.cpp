/*
 * Draws the response of a flanger's comb for both channels as the LFO moves it. draw first holds
 * the settings to finite ranges and measures the time since its first frame, then sweep turns both
 * into four delays in samples. The two extreme delays do not depend on time, so their curves share
 * a cached layer with the grid; the left and right curves are computed at each draw.
 * response_points samples the comb across the plot, and Geometry turns each level into a height.
 */
#include "quillview/src/widgets/flanger_view.h"

#include <cmath>

#include "framework/numeric.h"
#include "quillkit/src/effects/chorus/chorus.h"
#include "quillkit/src/effects/flanger/flanger.h"
#include "quillview/src/draw/paths.h"
#include "quillview/src/draw/quads.h"
#include "quillview/src/draw/text.h"
#include "quillview/src/theme/display_colors.h"
#include "quillview/src/theme/metrics.h"

namespace ui {

namespace flanger_view {

namespace {
// Infinities take the quiet value too, not the nearer limit: an infinite mix becomes 0, not 1.
float held(float v, float lo, float hi, float quiet) {
    return std::isfinite(v) ? num::clamp(v, lo, hi) : quiet;
}
float lfo(float q, bool triangle) {
    return orvel::lfo_blend(q, triangle ? 1.0f : 0.0f);
}
// This is 48, so a delay of 3 ms is 144 samples.
constexpr float samples_per_ms = display_rate / 1000.0f;
} // namespace

// 0 dB falls at 18 / 54, a third of the way down. Levels off the axis are held on its edge.
float Geometry::y_of(float db) const {
    return top + height * num::clamp((18.0f - db) / 54.0f, 0.0f, 1.0f);
}

// Bounds of 300 x 150 give a plot of 250 x 104, with 38 pixels free on the left and 24 below for
// the labels. The minimum size of 1 keeps the division by the width in response_points valid.
Geometry geometry(const tk::Rect& b) {
    return {b.x + 38.0f, b.y + 22.0f, num::fmax(num::fmax(b.width - 16.0f, 1.0f) - 34.0f, 1.0f),
            num::fmax(num::fmax(b.height - 16.0f, 1.0f) - 30.0f, 1.0f)};
}

FlangerSettings sanitized(const FlangerSettings& s) {
    FlangerSettings o = s;
    o.rate = held(s.rate, 0.0f, 20.0f, 0.0f);
    o.depth = held(s.depth, 0.0f, 7.0f, 0.0f);
    o.delay = held(s.delay, 1.0f, 15.0f, 1.0f);
    o.feedback = held(s.feedback, -0.95f, 0.95f, 0.0f);
    o.mix = held(s.mix, 0.0f, 1.0f, 0.0f);
    o.phase = held(s.phase, 0.0f, 0.5f, 0.0f);
    // Here the quiet value is the upper end of the range, unlike the other settings.
    o.damp = held(s.damp, 10.0f, 20000.0f, 20000.0f);
    return o;
}

float comb_magnitude(const FlangerSettings& s, float f, float n) {
    return orvel::flanger_comb_db(n, s.feedback, s.mix, s.damp, f, display_rate);
}

std::vector<tk::Point> response_points(const Geometry& g, const FlangerSettings& s, float n) {
    // The last column is included: a width of 250 gives x = 0, 2 .. 250, which is 126 points, as
    // reserved.
    const size_t last = num::saturate_cast<size_t>(g.width);
    std::vector<tk::Point> pts;
    pts.reserve(last / 2 + 1);
    for (size_t x = 0; x <= last; x += 2) {
        const float c = comb_magnitude(s, float(x) * top_hz / g.width, n);
        pts.push_back({g.left + float(x), g.y_of(c)});
    }
    return pts;
}

Sweep sweep(const FlangerSettings& s, float t) {
    const float db = s.delay * samples_per_ms, dd = s.depth * samples_per_ms;
    // Rate times seconds is a count of cycles, so the phase, also in cycles, can be added to it
    // directly.
    const float p = t * s.rate;
    // A delay of 3 ms with a depth of 2 ms gives 144 - 96 = 48 and 144 + 96 = 240 samples, hence
    // 49 and 241. When the depth exceeds the delay the difference is negative; it is held at 1 and
    // gives 2.
    const auto comb = [](float d) { return num::fmax(d, 1.0f) + 1.0f; };
    return {comb(db - dd), comb(db + dd), comb(db + dd * lfo(p, s.triangle)),
            comb(db + dd * lfo(p + s.phase, s.triangle))};
}

std::string notch_caption(const FlangerSettings& s, float left_samples) {
    // Written as a negation so that a NaN mix also counts as dry.
    if (!(s.mix > 0.001f)) return "mix 0: dry, no comb";
    // The spacing is the inverse of the delay: 96 samples give 48000 / 96 = 500 Hz. sweep returns
    // at least 2, so its delays never divide by zero.
    return "notches every " + num::shortest(display_rate / left_samples) + " Hz";
}

} // namespace flanger_view

void FlangerView::draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle&, const tk::Node& layout,
                       tk::Point, const tk::Rect& viewport) const {
    namespace dc = theme::display_colors;
    namespace fv = flanger_view;
    const auto& st = tree.state_as<FlangerViewState>();
    const tk::Rect& b = layout.bounds;

    // Status: the settings, the time since the first frame and the sweep at that time.
    const FlangerSettings s = fv::sanitized(settings_);
    const fv::Geometry g = fv::geometry(b);
    if (!st.started) st.started = canvas.frame_time();
    const auto elapsed = canvas.frame_time() - *st.started;
    // Whole seconds and the remainder are converted separately; the factor 1e-9 takes the
    // remainder's count as nanoseconds.
    const float t = float(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()) +
                    float((elapsed % std::chrono::seconds(1)).count()) * 1e-9f;
    const fv::Sweep sw = fv::sweep(s, t);

    const FlangerLayerKey key{s};
    // The time is not part of the key, so the layer survives the LFO's movement and is rebuilt
    // only for new settings.
    if (st.layer_key != key) {
        st.layer.clear();
        st.layer_key = key;
    }
    canvas.draw_geometry(st.layer.draw(b, [&](tk::Frame& f) {
        draw::panel_background(f, b);
        static constexpr const char* khz[] = {"0", "2k", "4k", "6k", "8k", "10k"};
        for (int i = 0; i <= 5; ++i) {
            const float gx = g.left + g.width * float(2 * i) / 10.0f;
            draw::vline(f, dc::grid, gx, g.top, g.height);
            draw::text(f, khz[i], theme::mono(), tk::AlignX::Center, dc::label_size, {gx, g.bottom() + 10.0f},
                       b, dc::axis_label);
        }
        static constexpr const char* db[] = {"18", "0", "-18", "-36"};
        // The lines are 54 / 3 = 18 dB apart, so i == 1 is 0 dB. The labels and this spacing must
        // match the range in y_of.
        for (int i = 0; i < 4; ++i) {
            draw::labelled_hline(f, db[i], g.left, g.top + g.height * float(i) / 3.0f, g.width,
                                 i == 1 ? dc::strong_grid : dc::grid, theme::mono(), dc::label_size,
                                 dc::axis_label, b);
        }
        draw::stroke_polyline(f, fv::response_points(g, s, sw.shortest), dc::reference, 1.0f);
        draw::stroke_polyline(f, fv::response_points(g, s, sw.longest), dc::reference, 1.0f);
    }));

    const tk::Rect clip = b.intersection(viewport);
    // Drawn first, so the left channel's fill and line lie over it.
    draw::stroke_polyline(canvas, fv::response_points(g, s, sw.right), right_color_.with_alpha(0.85f), 1.2f);
    std::vector<tk::Point> left = fv::response_points(g, s, sw.left);
    const tk::Color area = left_color_.with_alpha(dc::area_alpha);
    // The 2 pixel bars match the step in response_points; a different step would leave gaps or
    // overlaps.
    for (const tk::Point& p : left)
        if (g.bottom() - p.y > 0.5f) draw::fill_quad(canvas, {p.x, p.y, 2.0f, g.bottom() - p.y}, area);
    draw::stroke_polyline(canvas, std::move(left), left_color_, 1.8f);
    // The captions last, over the curves.
    draw::text(canvas, "left orange, right cyan", theme::mono(), tk::AlignX::Left, dc::label_size,
               {g.left + 8.0f, g.top + 8.0f}, clip, dc::caption);
    draw::text(canvas, fv::notch_caption(s, sw.left), theme::mono(), tk::AlignX::Right, dc::label_size,
               {g.left + g.width - 4.0f, g.top + 8.0f}, clip, dc::caption);
}

} // namespace ui
