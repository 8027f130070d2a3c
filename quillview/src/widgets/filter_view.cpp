/*
 * Draws the magnitude curve of a state-variable filter and lets a handle on it be dragged to edit
 * cutoff and resonance. The free functions convert between levels, frequencies and plot positions;
 * both update and draw use them with the same inset, so the handle that is hit lies where it is
 * drawn. update stores the press in the tree state, measures later drag events against it and
 * sends the results as messages, leaving its own cutoff_ and resonance_ untouched. draw reads that
 * state for the highlight and keeps the panel and the curve in separate geometry caches.
 */
#include "quillview/src/widgets/filter_view.h"

#include <cmath>
#include <numbers>

#include "framework/numeric.h"
#include "quillkit/src/effects/filter/state_variable_filter.h"
#include "quillview/src/draw/paths.h"
#include "quillview/src/draw/quads.h"
#include "quillview/src/theme/fx_display_styles.h"

namespace ui {

namespace filter_view {

// Not clamped: +18 dB gives -0.1 and -180 dB gives 3.2, so handle and curve clamp the y they build
// from it.
float level_fraction(float db) {
    return (12.0f - db) / 60.0f;
}

float level_db(uint8_t mode, float cutoff, float resonance, float f) {
    const float m = orvel::svf_response(mode > 3 ? 0 : mode, cutoff, resonance, f, sample_rate);
    // The floor of 1e-9 keeps the logarithm finite when the magnitude is zero.
    return 20.0f * std::log10(num::fmax(m, 1e-9f));
}

tk::Point handle(const fx_plot::Plot& p, float cutoff, float resonance, uint8_t mode) {
    // The level at the frequency the filter really runs at, so a cutoff below 20 Hz (or NaN)
    // sits at the left edge on the curve. A resonant peak above the plot, or the notch's floor
    // far below it, is held at the plot's edge: the handle stays where it can be seen and
    // grabbed, and the curve meets it there.
    const float fc = orvel::svf_cutoff(cutoff, sample_rate);
    const float y = p.top + level_fraction(level_db(mode, fc, resonance, fc)) * p.height;
    return {p.left + fx_plot::freq_fraction(fc) * p.width, num::clamp(y, p.top, p.bottom())};
}

std::vector<tk::Point> curve(const fx_plot::Plot& p, float cutoff, float resonance, uint8_t mode) {
    // A partial last column is dropped: a width of 300.7 gives 300 points, at offsets 0 to 299.
    const size_t n = size_t(num::fmax(std::floor(p.width), 0.0f));
    std::vector<tk::Point> pts;
    pts.reserve(n);
    for (size_t j = 0; j < n; ++j) {
        // Columns are evenly spaced on the logarithmic axis, so the middle of the plot is 20 *
        // sqrt(1000), about 632 Hz.
        const float f = fx_plot::fraction_freq(num::fmin(float(j) / p.width, 1.0f));
        const float y = p.top + level_fraction(level_db(mode, cutoff, resonance, f)) * p.height;
        pts.push_back({p.left + float(j), num::clamp(y, p.top, p.bottom())});
    }
    return pts;
}

// The cutoff follows the pointer's absolute x, while the resonance is an offset from the press.
// Since y grows downwards, moving up 40 pixels from a resonance of 0.5 adds 40 / 160 and gives
// 0.75.
DragValues drag(const fx_plot::Plot& p, float start_y, float start_resonance, tk::Point at) {
    const float tx = num::clamp((at.x - p.left) / p.width, 0.0f, 1.0f);
    return {fx_plot::fraction_freq(tx),
            num::clamp((start_y - at.y) / resonance_travel + start_resonance, 0.0f, 1.0f)};
}

} // namespace filter_view

namespace {

namespace fx = theme::fx_display_colors;
constexpr float grab_radius = 6.5f; // the handle's radius while lit

} // namespace

void FilterResponseView::update(tk::Tree& tree, const tk::Event& e, const tk::Node& layout, tk::Point cursor,
                                tk::EventContext& ctx, const tk::Rect&) {
    auto& s = tree.state_as<FilterResponseState>();
    // Parameters gone mid-drag: the drag still ends with its own parameters at the release.
    if (!cutoff_param_ && !s.drag) return;
    // Only presses are turned away when already captured; moves and releases pass, so an open drag
    // can finish.
    if (e.type == tk::Event::Type::ButtonPressed && ctx.is_captured()) return;
    const fx_plot::Plot p = fx_plot::plot_of(layout.bounds, filter_view::inset);
    const tk::Point pts[1] = {filter_view::handle(p, cutoff_, resonance_, mode_)};
    const std::span<const tk::Point> handles =
        cutoff_param_ ? std::span<const tk::Point>(pts) : std::span<const tk::Point>();
    const auto r = point_hit(s.points, e, cursor, layout.bounds, handles, ctx.now, grab_radius);
    // This runs before the branches below because it is handed s.drag, which the Dragged branch
    // then reads.
    if (!r || !apply_point_event(*r, {cutoff_param_, resonance_param_}, s.drag, ctx)) return;
    if (r->kind == PointEvent::Kind::Pressed) {
        // Each drag event is measured from these two values, not from the previous event, so
        // clamping does not accumulate and returning to the press height restores the resonance.
        s.drag_start_y = known_or_origin(cursor).y;
        s.drag_start_resonance = resonance_param_->normalized();
    } else if (r->kind == PointEvent::Kind::Dragged && s.drag) {
        const auto v = filter_view::drag(p, s.drag_start_y, s.drag_start_resonance, r->position);
        // The cutoff is in Hz and needs the parameter's own conversion; the resonance is already
        // normalised. Both go through s.drag, as the member pointers may be null by now.
        widget::set_float(ctx.messages, *s.drag->first, s.drag->first->preview_normalized(v.cutoff_hz));
        widget::set_float(ctx.messages, *s.drag->second, v.resonance);
    }
    ctx.request_redraw();
    ctx.capture();
}

tk::Cursor FilterResponseView::mouse_interaction(const tk::Tree& tree, const tk::Node&, tk::Point,
                                                 const tk::Rect&) const {
    const auto& s = tree.state_as<FilterResponseState>();
    if (s.points.dragging) return tk::Cursor::Grabbing;
    return s.points.hovered && cutoff_param_ ? tk::Cursor::Grab : tk::Cursor::Idle;
}

void FilterResponseView::draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle&,
                              const tk::Node& layout, tk::Point, const tk::Rect& viewport) const {
    const auto& s = tree.state_as<FilterResponseState>();
    const tk::Rect& b = layout.bounds;
    const fx_plot::Plot p = fx_plot::plot_of(b, filter_view::inset);
    const bool lit = s.points.dragging == 0 || s.points.hovered == 0;

    canvas.draw_geometry(s.panel.draw(b.expanded(1.0f), [&](tk::Frame& f) {
        draw::panel_background(f, b);
        // 0 dB lies at 12 / 60 = 0.2 of the height, so this factor must follow any change to
        // level_fraction.
        draw::hline(f, fx::grid, p.left, p.top + 0.2f * p.height, p.width);
    }));
    const tk::Point h = filter_view::handle(p, cutoff_, resonance_, mode_);
    draw::vline(canvas, fx::grid_strong, h.x, p.top, p.height);

    const FilterCurveKey key{cutoff_, resonance_, mode_, color_};
    // The cache cannot see what the closure reads, so it is cleared by hand when one of these
    // values changes. A NaN never compares equal and so rebuilds the curve at each draw.
    if (!(s.curve_key == key)) {
        s.curve.clear();
        s.curve_key = key;
    }
    canvas.draw_geometry(s.curve.draw(b, [&](tk::Frame& f) {
        std::vector<tk::Point> pts = filter_view::curve(p, cutoff_, resonance_, mode_);
        const tk::Color area = color_.with_alpha(fx::area_alpha);
        // Each point fills its own column down to the bottom edge. This loop must come before the
        // stroke, which moves pts away.
        for (const tk::Point& q : pts)
            if (p.bottom() - q.y > 0.5f) draw::fill_quad(f, {q.x, q.y, 1.0f, p.bottom() - q.y}, area);
        draw::stroke_polyline(f, std::move(pts), color_, 1.75f);
    }));

    if (!cutoff_param_) return;
    // A handle on the plot's edge keeps its ring inside the widget.
    canvas.push_clip(b.intersection(viewport));
    if (lit)
        draw::stroke_arc(canvas, color_.with_alpha(0.55f), h, 11.0f, 0.0f, 2.0f * std::numbers::pi_v<float>,
                         1.5f);
    draw::fill_circle(canvas, color_, h, lit ? grab_radius : 5.0f);
    canvas.pop_clip();
}

} // namespace ui
