/*
 * Draws a delay's echoes as bars along a time axis and, when both cut parameters are bound, the
 * feedback filter's response below them, with handles that edit the bound parameters. The free
 * functions map values to pixels and, for drags, pixels back to values. shown() supplies the
 * range-held values behind both the cached layer and the handle points, which keeps the two
 * aligned. update() finds the handle an event concerns, lets apply_point_event() deal with the
 * event and the drag's parameters, then writes dragged values itself. Handles are known by their
 * index, so handles() and handle_points() must list them in the same order.
 */
#include "quillview/src/widgets/delay_taps.h"

#include <cmath>
#include <numbers>

#include "framework/numeric.h"
#include "quillkit/src/effects/delay/delay_line.h"
#include "quillview/src/draw/paths.h"
#include "quillview/src/draw/quads.h"
#include "quillview/src/draw/text.h"
#include "quillview/src/theme/display_colors.h"
#include "quillview/src/theme/metrics.h"
#include "quillview/src/widgets/fx_plot.h"
#include "quillview/src/widgets/param_edit.h"

namespace ui {

namespace delay_taps {

namespace {
// The log of 20000 / 20, the widest ratio the held cuts can have; filter_tint() divides by it.
const float ln1000 = std::log(1000.0f);
float held(float v, float lo, float hi, float quiet) {
    return std::isfinite(v) ? num::clamp(v, lo, hi) : quiet;
}
float db_of(float m) {
    // The floor limits the result to -120 dB, so a response of zero stays finite.
    return 20.0f * std::log10(num::fmax(m, 1e-6f));
}
} // namespace

float Geometry::x_of_hz(float hz) const {
    return left + fx_plot::freq_fraction(hz) * width;
}
float Geometry::y_of_db(float db) const {
    // The axis runs from +6 dB at the top to -36 dB at the bottom. 0 dB falls 6/42, a seventh, of
    // the way down, and curves beyond the range run along the edge.
    return loop_top + num::clamp((6.0f - db) / 42.0f, 0.0f, 1.0f) * loop_height;
}

Geometry geometry(const tk::Rect& b, bool loop) {
    Geometry g;
    g.left = b.x + 8.0f;
    g.top = b.y + 8.0f;
    g.width = num::fmax(b.width - 16.0f, 1.0f);
    g.height = num::fmax(b.height - 16.0f, 1.0f);
    g.loop = loop;
    // At a bounds height of 200 and y = 0 the inner height is 184: the echo part takes 107 and
    // ends at 115, the filter plot starts at 147 and is 41 high. The 32 px gap holds the filter's
    // titles.
    g.echo_height = loop ? num::round_to<int32_t>(g.height * 0.58f) : g.height;
    g.echo_bottom = g.top + g.echo_height;
    if (loop) {
        g.loop_top = g.echo_bottom + 32.0f;
        g.loop_height = num::fmax(g.top + g.height - g.loop_top - 4.0f, 1.0f);
    }
    return g;
}

Shown shown(float time, float feedback, float low_cut, float high_cut, float time_max) {
    Shown v;
    // The lower bounds matter to the arithmetic: a time above 0 moves successive echoes to the
    // right, a feedback below 1 makes them fade, and a time_max of at least 0.6 is a safe divisor.
    v.time = held(time, 0.001f, 8.0f, 0.001f);
    v.feedback = held(feedback, 0.0f, 0.99f, 0.0f);
    v.low_cut = held(low_cut, 20.0f, 20000.0f, 20.0f);
    v.high_cut = held(high_cut, 20.0f, 20000.0f, 20000.0f);
    v.time_max = held(time_max, 0.6f, 8.0f, 0.6f);
    return v;
}

float span(const Shown& v, bool echo) {
    // With an echo handle the axis is fixed at time_max, the scale echo_point() and echo_drag()
    // use, so it stays still while the time is dragged. Otherwise it fits 6.5 delays: 0.5 s gives
    // 3.25 s, and 0.05 s is raised to 0.6 s.
    return echo ? v.time_max : num::fmin(num::fmax(6.5f * v.time, 0.6f), 8.0f);
}

float level(float a) {
    // Zero, negative and NaN amplitudes stop here, before the logarithm.
    if (!(a > 0.0f)) return 0.0f;
    return num::clamp(1.0f + 20.0f * std::log10(a) / range_db, 0.0f, 1.0f);
}

std::vector<Echo> echoes(const Geometry& g, const Shown& v, float s) {
    std::vector<Echo> out;
    float a = 1.0f;
    for (uint32_t k = 1; k <= max_echoes; ++k) {
        // The first echo already carries one factor of feedback: 0.5 gives 0.5, 0.25, 0.125. The
        // undelayed bar at full level is drawn by draw_layer().
        a *= v.feedback;
        const float x = g.left + float(k) * v.time / s * g.width;
        const float l = level(a);
        // Later echoes lie further right and are no louder, so the first that falls off the plot
        // or below the range ends the loop. Zero feedback yields no echoes at all.
        if (!(a > 0.0f) || x > g.left + g.width || !(l > 0.0f)) break;
        const float h = num::fmax(l * g.echo_height * 0.9f, 1.0f);
        out.push_back({{x, g.echo_bottom - h}, h, l, k});
    }
    return out;
}

std::vector<std::pair<float, bool>> grid(float s) {
    std::vector<std::pair<float, bool>> out;
    // Lines stop short of the span itself: 0.6 s gives 0.25 and 0.5. The flag marks whole seconds,
    // which are drawn stronger.
    for (int i = 1; 0.25f * float(i) < s; ++i) {
        const float t = 0.25f * float(i);
        out.push_back({t, std::fabs(t - std::round(t)) < 0.001f});
    }
    return out;
}

float filter_tint(const Shown& v, bool loop) {
    if (!loop) return 0.12f;
    // A narrower pass band tints more: 20 Hz to 20 kHz gives 0.12, equal cuts give 0.62. Crossed
    // cuts make the logarithm negative, and the clamp holds them at 0.62 as well.
    return 0.12f +
           0.5f * num::clamp(1.0f - std::log(v.high_cut / num::fmax(v.low_cut, 20.0f)) / ln1000, 0.0f, 1.0f);
}

tk::Color echo_color(tk::Color c, uint32_t k, float tint, float level) {
    namespace dc = theme::display_colors;
    // The tint builds up with the echo number: at 0.62 the first echo is mixed by about 0.25 and
    // the fifth fully.
    const float m = num::clamp(0.4f * float(k) * tint, 0.0f, 1.0f);
    const tk::Color b = dc::passes;
    return {c.r + m * (b.r - c.r), c.g + m * (b.g - c.g), c.b + m * (b.b - c.b), 0.35f + 0.65f * level};
}

std::optional<tk::Point> echo_point(const Geometry& g, const Shown& v) {
    // This is the top of echo 1 on the time_max axis. At zero feedback, where echoes() is empty,
    // the 1 px minimum still gives the handle a place. A point is returned in all cases, so
    // handle_points() dereferences it unchecked.
    return tk::Point{g.left + v.time / v.time_max * g.width,
                     g.echo_bottom - num::fmax(level(v.feedback) * g.echo_height * 0.9f, 1.0f)};
}

std::array<tk::Point, 2> loop_points(const Geometry& g, const Shown& v) {
    const orvel::CutCoefficients c = orvel::one_pole_cut_coefficients(v.low_cut, v.high_cut, display_rate);
    std::array<tk::Point, 2> out;
    const float f[2] = {v.low_cut, v.high_cut};
    for (int i = 0; i < 2; ++i)
        out[size_t(i)] = {g.x_of_hz(f[i]),
                          g.y_of_db(db_of(orvel::feedback_filter_response(c, f[i], display_rate)))};
    return out;
}

std::vector<tk::Point> loop_filter_curve(const Geometry& g, const Shown& v, int passes) {
    const orvel::CutCoefficients c = orvel::one_pole_cut_coefficients(v.low_cut, v.high_cut, display_rate);
    const size_t n = num::saturate_cast<size_t>(g.width);
    std::vector<tk::Point> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const float t = num::clamp(float(i) / g.width, 0.0f, 1.0f);
        const float m = orvel::feedback_filter_response(c, fx_plot::fraction_freq(t), display_rate);
        // Passing the filter again multiplies the gain, which adds in decibels: -3 dB once becomes
        // -9 dB after three passes.
        out.push_back({g.left + float(i), g.y_of_db(float(passes) * db_of(m))});
    }
    return out;
}

std::pair<float, float> echo_drag(const Geometry& g, const Shown& v, tk::Point p) {
    const float time = num::fmax(0.0f, (p.x - g.left) / g.width * v.time_max);
    const float r = num::clamp((g.echo_bottom - p.y) / (0.9f * g.echo_height), 0.0f, 1.0f);
    // The inverse of level(): the top of the range gives a feedback of 1, and the bottom gives the
    // amplitude range_db down, not zero.
    return {time, std::pow(10.0f, (r - 1.0f) * range_db / 20.0f)};
}

float loop_drag(const Geometry& g, float x) {
    return fx_plot::fraction_freq(num::clamp((x - g.left) / g.width, 0.0f, 1.0f));
}

} // namespace delay_taps

std::vector<DelayHandle> DelayTapsEditor::handles() const {
    std::vector<DelayHandle> out;
    // Each pair needs both its parameters; one alone gives no handle.
    if (time_ && feedback_) out.push_back(DelayHandle::Echo);
    if (low_cut_ && high_cut_) {
        out.push_back(DelayHandle::LowCut);
        out.push_back(DelayHandle::HighCut);
    }
    return out;
}

std::optional<DelayHandleParams> DelayTapsEditor::handle_params(uint8_t index) const {
    // The index has to go through the list, because its meaning depends on what is bound: with
    // only the cuts, index 0 is the low cut, not the echo.
    const std::vector<DelayHandle> h = handles();
    if (index >= h.size()) return std::nullopt;
    switch (h[index]) {
    case DelayHandle::Echo:
        return DelayHandleParams{DelayHandle::Echo, {time_, feedback_}};
    case DelayHandle::LowCut:
        return DelayHandleParams{DelayHandle::LowCut, {low_cut_, nullptr}};
    case DelayHandle::HighCut:
        return DelayHandleParams{DelayHandle::HighCut, {high_cut_, nullptr}};
    }
    return std::nullopt;
}

delay_taps::Shown DelayTapsEditor::shown() const {
    const bool loop = low_cut_ && high_cut_;
    // Without both cuts the filter counts as fully open. The axis end is the time parameter's
    // plain value at normalised 1.
    return delay_taps::shown(delay_time_, feedback_value_, loop ? low_cut_->value() : 20.0f,
                             loop ? high_cut_->value() : 20000.0f, time_ ? time_->preview_plain(1.0f) : 0.6f);
}

std::vector<tk::Point> DelayTapsEditor::handle_points(const tk::Rect& b) const {
    const bool loop = low_cut_ && high_cut_;
    const delay_taps::Geometry g = delay_taps::geometry(b, loop);
    const delay_taps::Shown v = shown();
    std::vector<tk::Point> out;
    if (time_ && feedback_) out.push_back(*delay_taps::echo_point(g, v));
    if (loop)
        for (const tk::Point& p : delay_taps::loop_points(g, v))
            out.push_back(p);
    return out;
}

void DelayTapsEditor::drag_to(DelayHandle handle, const HandleParams& d, const delay_taps::Geometry& g,
                              tk::Point p, tk::EventContext& ctx) const {
    if (!d.first) return;
    fw::FloatParam& first = *d.first;
    if (handle == DelayHandle::Echo) {
        if (!d.second) return;
        // The time axis of the drag's own time parameter, whatever the view shows now.
        delay_taps::Shown v = shown();
        v.time_max = num::fmax(first.preview_plain(1.0f), 0.6f);
        const auto [time, feedback] = delay_taps::echo_drag(g, v, p);
        widget::set_float(ctx.messages, first, first.preview_normalized(time));
        widget::set_float(ctx.messages, *d.second, d.second->preview_normalized(feedback));
    } else {
        // Only the horizontal position counts, since the handle's height follows from the filter
        // response.
        widget::set_float(ctx.messages, first, first.preview_normalized(delay_taps::loop_drag(g, p.x)));
    }
}

void DelayTapsEditor::update(tk::Tree& tree, const tk::Event& e, const tk::Node& layout, tk::Point cursor,
                             tk::EventContext& ctx, const tk::Rect&) {
    auto& s = tree.state_as<DelayTapsState>();
    const std::vector<tk::Point> points = handle_points(layout.bounds);
    // Without handles only an open drag (its handles gone in a rebuild) is still served.
    if (points.empty() && !s.dragging) return;
    const auto hit = point_hit(s, e, cursor, layout.bounds, points, ctx.now, 6.5f);
    if (!hit) return;
    // The handle's parameters at the press; an index that maps to none (a stale one) edits nothing.
    const std::optional<DelayHandleParams> at =
        hit->kind == PointEvent::Kind::Pressed || hit->kind == PointEvent::Kind::DoubleClicked
            ? handle_params(hit->index)
            : std::nullopt;
    // Only presses and double clicks carry parameters. A drag event passes an empty set and works
    // on those kept in s.drag.
    if (!apply_point_event(*hit, at ? at->params : HandleParams{}, s.drag, ctx)) return;
    // The kind of handle is stored at the press, so that a rebuild that shifts the indices cannot
    // turn a running drag into one of another kind.
    if (hit->kind == PointEvent::Kind::Pressed && at) s.drag_handle = at->handle;
    if (hit->kind == PointEvent::Kind::Dragged && s.drag)
        drag_to(s.drag_handle, *s.drag, delay_taps::geometry(layout.bounds, low_cut_ && high_cut_),
                hit->position, ctx);
    ctx.request_redraw();
    ctx.capture();
}

tk::Cursor DelayTapsEditor::mouse_interaction(const tk::Tree& tree, const tk::Node&, tk::Point,
                                              const tk::Rect&) const {
    const auto& s = tree.state_as<DelayTapsState>();
    if (s.dragging) return tk::Cursor::Grabbing;
    if (s.hovered) return tk::Cursor::Grab;
    return tk::Cursor::Idle;
}

void DelayTapsEditor::draw_layer(tk::Canvas& f, const tk::Rect& b, const delay_taps::Shown& v) const {
    namespace dc = theme::display_colors;
    namespace dt = delay_taps;
    const bool echo = time_ && feedback_, loop = low_cut_ && high_cut_;
    const dt::Geometry g = dt::geometry(b, loop);
    // Grid lines and echoes must share this span, or the bars would no longer line up with the
    // time grid.
    const float S = dt::span(v, echo);
    draw::panel_background(f, b);
    for (const auto& [t, whole] : dt::grid(S))
        draw::vline(f, whole ? dc::strong_grid : dc::grid, g.left + t / S * g.width, g.top, g.echo_height);
    draw::fill_quad(f, {g.left, g.echo_bottom - 1.0f, g.width, 1.0f}, dc::strong_grid);

    // The undelayed signal at time 0, drawn at the height that echoes() gives to level 1, so the
    // echo bars can be read against it.
    const float h0 = num::fmax(0.9f * g.echo_height, 1.0f);
    draw::fill_rect(f, {g.left - 1.5f, g.echo_bottom - h0, 3.0f, h0}, dc::caption, 1.5f);
    draw::fill_rect(f, {g.left - 3.0f, g.echo_bottom - h0 - 3.0f, 6.0f, 6.0f}, dc::caption, 3.0f);
    const float tint = dt::filter_tint(v, loop);
    std::vector<tk::Point> tops;
    for (const dt::Echo& e : dt::echoes(g, v, S)) {
        const tk::Color c = dt::echo_color(color_, e.k, tint, e.level);
        draw::fill_rect(f, {e.top.x - 1.5f, e.top.y, 3.0f, e.height}, c, 1.5f);
        draw::fill_rect(f, {e.top.x - 3.0f, e.top.y - 3.0f, 6.0f, 6.0f}, c, 3.0f);
        tops.push_back(e.top);
    }
    if (tops.size() >= 2) draw::stroke_polyline(f, std::move(tops), color_.with_alpha(0.5f), 1.0f);
    // geometry() sets the loop area only when both cuts are bound, so nothing below may run
    // without them.
    if (!loop) return;

    const float ty = g.loop_top - 14.0f;
    draw::text(f, "Feedback loop filter", theme::mono(), tk::AlignX::Left, dc::label_size, {g.left, ty}, b,
               dc::title);
    draw::text(f, "three passes", theme::mono(), tk::AlignX::Right, dc::label_size, {g.left + g.width, ty}, b,
               dc::passes);
    // Its right end is 12 * 9 * 0.6 + 12 = 76.8 px in from the edge, to the left of the other
    // legend.
    draw::text(f, "one pass", theme::mono(), tk::AlignX::Right, dc::label_size,
               {g.left + g.width - 12.0f * 9.0f * 0.6f - 12.0f, ty}, b, color_);
    static constexpr std::pair<float, const char*> marks[] = {
        {100.0f, "100"}, {1000.0f, "1k"}, {10000.0f, "10k"}};
    for (const auto& [hz, label] : marks) {
        const float x = g.x_of_hz(hz);
        draw::vline(f, dc::grid, x, g.loop_top, g.loop_height);
        draw::text(f, label, theme::mono(), tk::AlignX::Center, dc::label_size,
                   {x, g.loop_top + g.loop_height + 8.0f}, b, dc::axis_label);
    }
    // The 0 dB line, at the seventh where y_of_db(0) falls.
    draw::hline(f, dc::strong_grid, g.left, g.loop_top + g.loop_height / 7.0f, g.width);
    // The triple pass goes first, so the single-pass curve that carries the handles lies on top.
    draw::stroke_polyline(f, dt::loop_filter_curve(g, v, 3), dc::passes.with_alpha(0.9f), 1.5f);
    draw::stroke_polyline(f, dt::loop_filter_curve(g, v, 1), color_, 1.75f);
}

void DelayTapsEditor::draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle&,
                           const tk::Node& layout, tk::Point, const tk::Rect& viewport) const {
    namespace dc = theme::display_colors;
    const auto& s = tree.state_as<DelayTapsState>();
    const tk::Rect& b = layout.bounds;

    // Status: the values shown and the handle that is dragged or hovered.
    const delay_taps::Shown v = shown();
    // The key must hold whatever draw_layer() reads, or a change would leave the old picture
    // standing. Hover and drag are left out because the handles are painted outside the cache.
    const DelayLayerKey key{
        v.time, v.feedback, v.low_cut, v.high_cut, v.time_max, time_ && feedback_, low_cut_ && high_cut_,
        color_};
    if (s.layer_key != key) {
        s.layer.clear();
        s.layer_key = key;
    }
    canvas.draw_geometry(s.layer.draw(b, [&](tk::Frame& f) { draw_layer(f, b, v); }));

    const std::vector<tk::Point> points = handle_points(b);
    // A handle on the plot's edge keeps its ring inside the widget.
    canvas.push_clip(b.intersection(viewport));
    for (size_t i = 0; i < points.size(); ++i) {
        // An empty optional equals no index, so without a hover or drag all handles are drawn
        // small.
        const bool active = s.dragging == i || s.hovered == i;
        const tk::Point p = points[i];
        if (active)
            draw::stroke_arc(canvas, color_.with_alpha(dc::ring_alpha), p, 11.0f, 0.0f,
                             2.0f * std::numbers::pi_v<float>, 1.5f);
        const float r = active ? 6.5f : 5.0f;
        // A corner radius of half the side turns the square into a disc.
        draw::fill_rect(canvas, {p.x - r, p.y - r, 2.0f * r, 2.0f * r}, color_, r);
    }
    canvas.pop_clip();
}

} // namespace ui
