/*
 * Draws an equaliser's response with five draggable handles and turns drags into parameter
 * changes. Values are read from the parameters on each call, and the same nine-value order serves
 * the curve, the handle positions and the active test. Events go from the hit test to the
 * parameters of the handle, then out as messages; nothing here stores a band value. Drawing layers
 * a cached panel, a cached curve keyed by values and colour, and uncached handles.
 */
#include "quillview/src/widgets/eq_curve.h"

#include <cmath>

#include "framework/numeric.h"
#include "quillkit/src/effects/eq/equaliser.h"
#include "quillview/src/draw/paths.h"
#include "quillview/src/draw/quads.h"
#include "quillview/src/draw/text.h"
#include "quillview/src/theme/fx_display_styles.h"
#include "quillview/src/theme/metrics.h"

namespace ui {

namespace eq_curve {

// +24 dB gives 0, +12 gives 0.25, 0 gives 0.5 and -24 gives 1; gains beyond the range stay on the
// edge. NaN is caught first because clamping can't be relied on to remove it.
float gain_fraction(float db) {
    if (std::isnan(db)) return 0.5f;
    return num::clamp(0.5f - db / (2.0f * range_db), 0.0f, 1.0f);
}

// Doesn't clamp: 0.25 gives +12 dB, but a fraction outside 0..1 gives a gain beyond the range, so
// update clamps the pointer's fraction first.
float fraction_gain(float v) {
    return (0.5f - v) * 2.0f * range_db;
}

// The index of a point here is the handle number used by params_of, handle_active and draw. v[5],
// the mid Q, has no handle.
std::array<tk::Point, 5> handles(const fx_plot::Plot& p, const Values& v) {
    const auto at = [&](float f, float g) {
        return tk::Point{p.left + fx_plot::freq_fraction(f) * p.width, p.top + gain_fraction(g) * p.height};
    };
    return {at(v[0], 0.0f), at(v[1], v[2]), at(v[3], v[4]), at(v[6], v[7]), at(v[8], 0.0f)};
}

std::vector<tk::Point> curve(const fx_plot::Plot& p, const Values& v) {
    const orvel::EqSettings s{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
    // A plot narrower than one pixel yields no points, and the division by the width below is then
    // never reached.
    const size_t n = size_t(num::fmax(std::floor(p.width), 0.0f));
    std::vector<tk::Point> pts;
    pts.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const float f = fx_plot::fraction_freq(num::fmin(float(i) / p.width, 1.0f));
        const float d = orvel::eq_response_db(s, f, sample_rate);
        pts.push_back({p.left + float(i), p.top + gain_fraction(d) * p.height});
    }
    return pts;
}

// Indices 1 to 3 look only at their gain and ignore cut_normalized; the cuts, 0 and 4, take the
// default branch and look only at that.
bool handle_active(size_t index, const Values& v, float cut_normalized) {
    switch (index) {
    case 1:
        return std::fabs(v[2]) > 0.01f;
    case 2:
        return std::fabs(v[4]) > 0.01f;
    case 3:
        return std::fabs(v[7]) > 0.01f;
    default:
        return cut_normalized > 0.001f && cut_normalized < 0.999f;
    }
}

} // namespace eq_curve

namespace {

namespace fx = theme::fx_display_colors;

} // namespace

// The order must match the fields filled in curve and the indices used in handles and
// handle_active.
eq_curve::Values EqCurveEditor::values() const {
    const orvel::FxEqParams& p = *params_;
    return {p.lcut->value(), p.lfreq->value(), p.lgain->value(), p.mfreq->value(), p.mgain->value(),
            p.mq->value(),   p.hfreq->value(), p.hgain->value(), p.hcut->value()};
}

// The first parameter follows the horizontal axis and the second the vertical one. The cuts have
// no second, and update tests for that null.
HandleParams EqCurveEditor::params_of(uint8_t h) const {
    const orvel::FxEqParams& p = *params_;
    switch (h) {
    case 0:
        return {p.lcut.get(), nullptr};
    case 1:
        return {p.lfreq.get(), p.lgain.get()};
    case 2:
        return {p.mfreq.get(), p.mgain.get()};
    case 3:
        return {p.hfreq.get(), p.hgain.get()};
    default:
        return {p.hcut.get(), nullptr};
    }
}

void EqCurveEditor::update(tk::Tree& tree, const tk::Event& e, const tk::Node& layout, tk::Point cursor,
                           tk::EventContext& ctx, const tk::Rect&) {
    auto& s = tree.state_as<EqCurveState>();
    const fx_plot::Plot plot = fx_plot::plot_of(layout.bounds, eq_curve::inset);
    // Only a press already taken elsewhere is dropped. Moves and releases still pass, so an open
    // drag can go on and end.
    if (e.type == tk::Event::Type::ButtonPressed && ctx.is_captured()) return;
    const auto pts = eq_curve::handles(plot, values());
    const auto r = point_hit(s.points, e, cursor, layout.bounds, pts, ctx.now, 6.0f);
    if (!r || !apply_point_event(*r, params_of(r->index), s.drag, ctx)) return;
    if (r->kind == PointEvent::Kind::Dragged && s.drag) {
        // No redraw: the parameter change rebuilds the view.
        const float t = num::clamp((r->position.x - plot.left) / plot.width, 0.0f, 1.0f);
        // The target comes from the stored drag and not from the index of this event, so the drag
        // stays with the parameters it holds.
        fw::FloatParam& x = *s.drag->first;
        widget::set_float(ctx.messages, x, x.preview_normalized(fx_plot::fraction_freq(t)));
        if (fw::FloatParam* y = s.drag->second) {
            const float v = num::clamp((r->position.y - plot.top) / plot.height, 0.0f, 1.0f);
            widget::set_float(ctx.messages, *y, y->preview_normalized(eq_curve::fraction_gain(v)));
        }
    } else {
        ctx.request_redraw();
    }
    ctx.capture();
}

tk::Cursor EqCurveEditor::mouse_interaction(const tk::Tree& tree, const tk::Node&, tk::Point,
                                            const tk::Rect&) const {
    const auto& s = tree.state_as<EqCurveState>();
    // Tested before hovering, so the grabbing cursor stays while the pointer runs ahead of its
    // handle.
    if (s.points.dragging) return tk::Cursor::Grabbing;
    return s.points.hovered ? tk::Cursor::Grab : tk::Cursor::Idle;
}

void EqCurveEditor::draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle&,
                         const tk::Node& layout, tk::Point, const tk::Rect&) const {
    const auto& s = tree.state_as<EqCurveState>();
    const tk::Rect& b = layout.bounds;
    const fx_plot::Plot p = fx_plot::plot_of(b, eq_curve::inset);

    // Status: the values shown and the handle that is active.
    const eq_curve::Values v = values();
    // The dragged handle wins over a hovered one, so passing over a neighbour doesn't light it.
    const std::optional<uint8_t> lit = s.points.dragging ? s.points.dragging : s.points.hovered;

    // This layer has no key, so only things that follow from the bounds belong in it; anything
    // depending on values or colour would go stale.
    canvas.draw_geometry(s.panel.draw(b.expanded(1.0f), [&](tk::Frame& f) {
        draw::panel_background(f, b);
        for (const fx_plot::GridLine& g : fx_plot::freq_grid) {
            const float x = p.left + g.t * p.width;
            draw::vline(f, fx::grid, x, p.top, p.height);
            draw::text(f, g.label, theme::mono(), tk::AlignX::Center, 9.0f, {x, p.bottom() - 8.0f}, b,
                       fx::label);
        }
        // The fractions are gain_fraction of +12 and -12 for a range of 24 dB, written out by
        // hand; a different range_db needs new ones.
        for (const auto& [frac, label] : {std::pair{0.25f, "+12"}, std::pair{0.75f, "-12"}}) {
            const float y = p.top + frac * p.height;
            draw::hline(f, fx::grid, p.left, y, p.width);
            draw::text(f, label, theme::mono(), tk::AlignX::Left, 9.0f, {p.left + 4.0f, y - 7.0f}, b,
                       fx::label);
        }
        draw::hline(f, fx::grid_strong, p.left, p.mid(), p.width);
    }));

    const EqCurveKey key{v, color_};
    if (s.curve_key != key) {
        s.curve.clear();
        s.curve_key = key;
    }
    canvas.draw_geometry(s.curve.draw(b, [&](tk::Frame& f) {
        std::vector<tk::Point> pts = eq_curve::curve(p, v);
        const tk::Color area = color_.with_alpha(fx::area_alpha);
        // The points are one pixel apart, so quads one pixel wide fill the area between curve and
        // middle line without overlapping, which keeps the translucent tint even. Columns within
        // half a pixel of the line are skipped.
        for (const tk::Point& q : pts)
            if (std::fabs(q.y - p.mid()) > 0.5f)
                draw::fill_quad(f, {q.x, num::fmin(q.y, p.mid()), 1.0f, std::fabs(q.y - p.mid())}, area);
        draw::stroke_polyline(f, std::move(pts), color_, 1.75f);
    }));

    const auto hs = eq_curve::handles(p, v);
    // Only the two cuts need a normalised value; the zeros fill the slots handle_active ignores.
    const float cuts[5] = {params_->lcut->normalized(), 0, 0, 0, params_->hcut->normalized()};
    for (uint8_t i = 0; i < 5; ++i) {
        // An empty lit equals no index, so every handle then keeps the small radius.
        const float r = lit == i ? 6.0f : 4.5f;
        draw::fill_circle(canvas, eq_curve::handle_active(i, v, cuts[i]) ? color_ : fx::inactive, hs[i], r);
    }
}

} // namespace ui
