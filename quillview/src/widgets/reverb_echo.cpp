/*
 * Draws a reverb's impulse envelope as two mirrored rows of bars and lets the pre-delay be dragged
 * along the time axis. `update` and `draw` derive the same plot from the layout bounds, so the
 * handle is hit where it is painted. `draw` asks the worker's cache for the current settings,
 * rebuilds the cached layer when the envelope or a colour changes, then paints the marker and
 * handle over it. `update` turns a drag into parameter messages; the handle itself is placed from
 * `settings_`, not from the cursor.
 */
#include "quillview/src/widgets/reverb_echo.h"

#include <cmath>
#include <numbers>

#include "framework/numeric.h"
#include "quillview/src/draw/paths.h"
#include "quillview/src/draw/quads.h"
#include "quillview/src/draw/text.h"
#include "quillview/src/theme/display_colors.h"
#include "quillview/src/theme/metrics.h"
#include "quillview/src/widgets/fx_plot.h"
#include "quillview/src/widgets/param_edit.h"

namespace ui {

namespace reverb_echo {

Geometry geometry(const tk::Rect& b) {
    const fx_plot::Plot p = fx_plot::plot_of(b, 8.0f);
    return {p.left, p.top, p.width, p.height};
}

// At most 0.25 s of the 2 s span, so the marker stays within the first eighth of the plot.
float shown_pre_delay(float seconds) {
    return num::clamp(seconds, 0.0f, 0.25f);
}

// Starts from 0, so a silent envelope yields 0, which `level` turns into no bars at all.
float peak(const ReverbEnvelope& e) {
    float p = 0.0f;
    for (const EnvelopePoint& pt : e.envelope)
        p = num::fmax(p, num::fmax(pt.left, pt.right));
    return p;
}

float level(float v, float peak) {
    // Written as negated comparisons so that NaN fails them too; past this point neither the
    // division nor the logarithm meets a zero.
    if (!(peak > 0.0f) || !(v > 0.0f)) return 0.0f;
    // A tenth of the peak is -20 dB: -20 / 54 + 1 = 0.63. A thousandth is -60 dB, which would be
    // negative and clamps to 0.
    return num::clamp(20.0f * std::log10(v / peak) / range_db + 1.0f, 0.0f, 1.0f);
}

size_t column_point(size_t c, size_t n) {
    // Multiplies before dividing to keep the fraction: of 960 columns, column 959 shows point 959
    // * 480 / 960 = 479, and each point fills two columns. With 240 columns every second point is
    // skipped. `n` must not be zero.
    const size_t i = c * ReverbEnvelope::points / n;
    return i < ReverbEnvelope::points - 1 ? i : ReverbEnvelope::points - 1;
}

// The inverse of `Geometry::x_of`: with left 10 and width 400, x = 50 gives 2 * 40 / 400 = 0.2 s.
// Positions left of the plot give 0.
float drag_seconds(const Geometry& g, float x) {
    return num::fmax(0.0f, span_s * (x - g.left) / g.width);
}

} // namespace reverb_echo

void ReverbEchoView::update(tk::Tree& tree, const tk::Event& e, const tk::Node& layout, tk::Point cursor,
                            tk::EventContext& ctx, const tk::Rect&) {
    auto& s = tree.state_as<ReverbEchoState>();
    // A drag open when the parameter went away still ends, on the parameter it began on.
    if (!pre_delay_param_ && !s.dragging) return;
    const reverb_echo::Geometry g = reverb_echo::geometry(layout.bounds);
    // Stays empty without a parameter, so an old drag can still be followed to its end while no
    // handle is there to be hit.
    std::vector<tk::Point> points;
    if (pre_delay_param_)
        points.push_back({g.x_of(reverb_echo::shown_pre_delay(settings_.pre_delay)), g.center()});
    const auto hit = point_hit(s, e, cursor, layout.bounds, points, ctx.now, reverb_echo::handle_radius);
    // When nothing was applied, the event is neither captured nor answered with a redraw.
    if (!hit || !apply_point_event(*hit, {pre_delay_param_, nullptr}, s.drag, ctx)) return;
    if (hit->kind == PointEvent::Kind::Dragged && s.drag && s.drag->first) {
        // Writes to the parameter held by the open drag, since `pre_delay_param_` may have been
        // replaced or dropped after the press.
        fw::FloatParam& p = *s.drag->first;
        widget::set_float(ctx.messages, p,
                          p.preview_normalized(reverb_echo::drag_seconds(g, hit->position.x)));
    }
    ctx.request_redraw();
    ctx.capture();
}

tk::Cursor ReverbEchoView::mouse_interaction(const tk::Tree& tree, const tk::Node&, tk::Point,
                                             const tk::Rect&) const {
    const auto& s = tree.state_as<ReverbEchoState>();
    // Tested before hover, so the cursor stays a closed hand when a drag leaves the handle.
    if (s.dragging) return tk::Cursor::Grabbing;
    if (s.hovered && pre_delay_param_) return tk::Cursor::Grab;
    return tk::Cursor::Idle;
}

// What is drawn here may depend only on the bounds and the fields of `ReverbLayerKey`; anything
// else would go stale while the layer is reused.
void ReverbEchoView::draw_layer(tk::Canvas& f, const tk::Rect& b, const ReverbEnvelope* e) const {
    namespace dc = theme::display_colors;
    namespace re = reverb_echo;
    const re::Geometry g = re::geometry(b);
    draw::panel_background(f, b);
    static constexpr const char* labels[] = {"0.5 s", "1.0 s", "1.5 s"};
    for (int i = 0; i < 3; ++i) {
        // Quarters of the 2 s span, hence the labels at 0.5, 1.0 and 1.5 s.
        const float gx = g.left + g.width * 0.25f * float(i + 1);
        draw::vline(f, dc::grid, gx, g.top, g.height);
        draw::text(f, labels[i], theme::mono(), tk::AlignX::Center, dc::label_size, {gx, g.bottom() - 8.0f},
                   b, dc::axis_label);
    }
    draw::hline(f, dc::strong_grid, g.left, g.center(), g.width);
    if (e) {
        const float p = re::peak(*e);
        const size_t n = num::saturate_cast<size_t>(g.width);
        // Keeps 6 units free above and below the loudest bar.
        const float half = g.height * 0.5f - 6.0f;
        const tk::Color lc = left_color_.with_alpha(dc::bar_alpha),
                        rc = right_color_.with_alpha(dc::bar_alpha);
        // One bar per unit of width, dropped when half a unit high or less. An `n` of zero skips
        // the loop, so `column_point` never divides by it.
        for (size_t c = 0; c < n; ++c) {
            const EnvelopePoint& pt = e->envelope[re::column_point(c, n)];
            const float x = g.left + float(c);
            if (const float l = re::level(pt.left, p) * half; l > 0.5f)
                draw::fill_quad(f, {x, g.center() - l, 1.0f, l}, lc);
            if (const float r = re::level(pt.right, p) * half; r > 0.5f)
                draw::fill_quad(f, {x, g.center(), 1.0f, r}, rc);
        }
    }
    draw::text(f, "L", theme::mono(), tk::AlignX::Right, dc::label_size,
               {g.left + g.width - 4.0f, g.top + 8.0f}, b, left_color_);
    draw::text(f, "R", theme::mono(), tk::AlignX::Right, dc::label_size,
               {g.left + g.width - 4.0f, g.bottom() - 22.0f}, b, right_color_);
}

void ReverbEchoView::draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle&,
                          const tk::Node& layout, tk::Point, const tk::Rect&) const {
    namespace dc = theme::display_colors;
    namespace re = reverb_echo;
    const auto& s = tree.state_as<ReverbEchoState>();
    const tk::Rect& b = layout.bounds;

    // Status: the envelope to show (the asked one when finished, else the last finished one),
    // the pre-delay and the handle's activity.
    if (auto e = envelopes_->get(settings_)) s.shown = std::move(e);
    const re::Geometry g = re::geometry(b);
    const float pre = re::shown_pre_delay(settings_.pre_delay);
    // Index 0 is the pre-delay handle, the one point `update` offers; an empty optional compares
    // unequal to it.
    const bool active = s.dragging == 0 || s.hovered == 0;

    // The envelope is compared by address. That works because `s.shown` owns it for as long as the
    // key names it, so a new envelope cannot turn up at the same address.
    const ReverbLayerKey key{s.shown.get(), left_color_, right_color_};
    if (s.layer_key != key) {
        s.layer.clear();
        s.layer_key = key;
    }
    canvas.draw_geometry(s.layer.draw(b, [&](tk::Frame& f) { draw_layer(f, b, s.shown.get()); }));

    // Painted outside the cached layer, so the marker follows the pre-delay at once while the bars
    // wait for the worker.
    const float px = g.x_of(pre);
    draw::vline(canvas, dc::marker, px, g.top, g.height);
    if (!pre_delay_param_) return;
    if (active)
        draw::stroke_arc(canvas, left_color_.with_alpha(dc::ring_alpha), {px, g.center()}, 11.0f, 0.0f,
                         2.0f * std::numbers::pi_v<float>, 1.5f);
    const float r = active ? re::handle_radius : 5.0f;
    draw::fill_rect(canvas, {px - r, g.center() - r, 2.0f * r, 2.0f * r}, left_color_, r);
}

} // namespace ui
