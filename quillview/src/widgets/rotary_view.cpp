/*
 * Shows a rotary speaker from above and edits microphone distance and spread by dragging.
 * `geometry` fits the scene into the bounds, `mics` maps the two settings to screen points, and
 * `drag` maps a point back. Hit testing and drawing both take their fit from `geometry_of`, so
 * they agree during a drag as well, when the fit from the press stays frozen. Once the drag ends,
 * the picture is fitted to the new values.
 */
#include "quillview/src/widgets/rotary_view.h"

#include <cmath>
#include <numbers>

#include "framework/numeric.h"
#include "quillview/src/draw/paths.h"
#include "quillview/src/draw/quads.h"
#include "quillview/src/theme/fx_display_styles.h"

namespace ui {

namespace rotary_view {

namespace {
float shown_distance(float d) {
    return num::clamp(d, 0.4f, 2.0f);
}
// Half the spread in radians: 90 degrees gives 45 degrees, or 0.785.
float half_angle(float spread) {
    return num::clamp(spread, 0.0f, 180.0f) * std::numbers::pi_v<float> / 180.0f * 0.5f;
}
} // namespace

RotaryGeometry geometry(const tk::Rect& b, float distance, float spread) {
    const float left = b.x + inset, top = b.y + inset;
    const float w = num::fmax(b.width - 2.0f * inset, 1.0f), h = num::fmax(b.height - 2.0f * inset, 1.0f);
    const float d = shown_distance(distance), a = half_angle(spread);
    // Reach in metres to the right of the rotor, and below to each side of it, with a margin of
    // 0.12. The horizontal reach uses the full distance whatever the spread, so opening the
    // microphones does not shift it.
    const float ex = num::fmax(d, horn_radius) + 0.12f;
    const float ey = num::fmax(d * std::sin(a), horn_radius) + 0.12f;
    // The smaller scale wins so that both directions fit. For 1 m, 90 degrees and a 300 x 200 area
    // inside the inset: 300 / (0.38 + 1.12) = 200 across, 200 / (2 * 0.827) = 121 down, so the
    // scale is 121.
    const float sx = w / (behind + ex), sy = h / (2.0f * ey);
    const float scale = std::isnan(sy) ? sx : num::fmin(sx, sy);
    // The content reaches unequally far to the left and right, so the rotor is moved off the
    // middle by half the difference, which centres the content as a whole.
    return {left + w * 0.5f - scale * (ex - behind) * 0.5f, top + h * 0.5f, scale, ey};
}

// Screen y grows downwards, so adding `dy` puts microphone 0 below the rotor. The half angle is at
// most 90 degrees, so neither goes left of it.
std::array<tk::Point, 2> mics(const RotaryGeometry& g, float distance, float spread) {
    const float d = shown_distance(distance), a = half_angle(spread);
    const float x = g.centre_x + g.scale * d * std::cos(a), dy = g.scale * d * std::sin(a);
    return {tk::Point{x, g.centre_y + dy}, tk::Point{x, g.centre_y - dy}};
}

std::pair<float, float> drag(const RotaryGeometry& g, tk::Point p) {
    const float dx = (p.x - g.centre_x) / g.scale, dy = (p.y - g.centre_y) / g.scale;
    // The absolute value makes both microphones behave alike. At scale 100, a point 60 right and
    // 80 above gives a distance of 1 m and an angle of 53.1, so a spread of 106.3 degrees. Left of
    // the rotor the angle exceeds 90 and the spread stays at 180.
    const float angle = std::atan2(std::fabs(dy), dx) * 57.29578f;
    return {std::sqrt(dx * dx + dy * dy), num::clamp(2.0f * angle, 0.0f, 180.0f)};
}

} // namespace rotary_view

namespace {

namespace fx = theme::fx_display_colors;
constexpr float ring_radius = 9.0f;

} // namespace

RotaryGeometry RotaryView::geometry_of(const RotaryViewState& s, const tk::Rect& b) const {
    return s.frozen ? *s.frozen : rotary_view::geometry(b, distance_, spread_);
}

void RotaryView::update(tk::Tree& tree, const tk::Event& e, const tk::Node& layout, tk::Point cursor,
                        tk::EventContext& ctx, const tk::Rect&) {
    auto& s = tree.state_as<RotaryViewState>();
    if (!distance_param_ && !s.drag) return;
    // Only presses are turned away when captured elsewhere; moves and releases must still reach an
    // open drag.
    if (e.type == tk::Event::Type::ButtonPressed && ctx.is_captured()) return;
    const RotaryGeometry g = geometry_of(s, layout.bounds);
    const auto pts = rotary_view::mics(g, distance_, spread_);
    // Without parameters there is nothing to grab, but a drag already open can still finish.
    const std::span<const tk::Point> handles =
        distance_param_ ? std::span<const tk::Point>(pts) : std::span<const tk::Point>();
    const auto r = point_hit(s.points, e, cursor, layout.bounds, handles, ctx.now, ring_radius);
    if (!r || !apply_point_event(*r, {distance_param_, spread_param_}, s.drag, ctx)) return;
    if (r->kind == PointEvent::Kind::Pressed) {
        // A fresh fit: a drag the press closed may have left its frozen one.
        s.frozen = rotary_view::geometry(layout.bounds, distance_, spread_);
    } else if (r->kind == PointEvent::Kind::Dragged && s.drag && s.frozen) {
        // Converts with the frozen fit. A fit taken from the changing values would move the scale
        // under the cursor and feed back into the next value.
        const auto [d, a] = rotary_view::drag(*s.frozen, r->position);
        widget::set_float(ctx.messages, *s.drag->first, s.drag->first->preview_normalized(d));
        widget::set_float(ctx.messages, *s.drag->second, s.drag->second->preview_normalized(a));
    }
    // Runs after each applied event, so the frozen fit never outlasts the drag, including a press
    // that leaves none open.
    if (!s.drag) s.frozen.reset();
    ctx.request_redraw();
    ctx.capture();
}

tk::Cursor RotaryView::mouse_interaction(const tk::Tree& tree, const tk::Node&, tk::Point,
                                         const tk::Rect&) const {
    const auto& s = tree.state_as<RotaryViewState>();
    if (s.points.dragging) return tk::Cursor::Grabbing;
    // `params` sets both pointers together, so testing the distance alone is enough.
    return s.points.hovered && distance_param_ ? tk::Cursor::Grab : tk::Cursor::Idle;
}

void RotaryView::draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle&, const tk::Node& layout,
                      tk::Point, const tk::Rect&) const {
    const auto& s = tree.state_as<RotaryViewState>();
    const tk::Rect& b = layout.bounds;
    const RotaryGeometry g = geometry_of(s, b);
    const tk::Point rotor{g.centre_x, g.centre_y};
    const auto m = rotary_view::mics(g, distance_, spread_);
    // The dragged microphone keeps the ring even when the cursor is over the other one.
    const std::optional<uint8_t> lit = s.points.dragging ? s.points.dragging : s.points.hovered;

    // Just the background is cached, as it depends on the bounds alone; the rest is drawn anew to
    // follow the settings and rotor angles.
    canvas.draw_geometry(s.panel.draw(b.expanded(1.0f), [&](tk::Frame& f) { draw::panel_background(f, b); }));
    // 0.26 m left of the rotor, within the 0.38 m that the fit reserves on that side.
    draw::vline(canvas, fx::inactive, g.centre_x - 0.26f * g.scale, g.centre_y - g.half_height * g.scale,
                2.0f * g.half_height * g.scale);
    for (uint8_t i = 0; i < 2; ++i) {
        draw::stroke_line(canvas, color_.with_alpha(0.25f), rotor, m[i], 1.0f);
        // A view without parameters gets smaller neutral dots and no ring.
        if (!distance_param_) {
            draw::fill_circle(canvas, fx::neutral, m[i], 4.0f);
            continue;
        }
        if (lit == i)
            draw::stroke_arc(canvas, color_.with_alpha(0.6f), m[i], ring_radius, 0.0f,
                             2.0f * std::numbers::pi_v<float>, 1.5f);
        draw::fill_circle(canvas, color_, m[i], 5.0f);
    }
    for (const auto& [radius, alpha] :
         {std::pair{rotary_view::horn_radius, 0.8f}, {rotary_view::drum_radius, 0.5f}})
        draw::stroke_arc(canvas, color_.with_alpha(alpha), rotor, radius * g.scale, 0.0f,
                         2.0f * std::numbers::pi_v<float>, 1.5f);
    if (rotor_phases_) {
        const auto pointer = [&](float turns, float radius, float width, float alpha) {
            // Keeps just the fraction of a turn: 2.25 becomes 0.25, a quarter turn, which points
            // down on screen, so rising phases turn clockwise. -0.25 becomes 0.75.
            const float a = 2.0f * std::numbers::pi_v<float> * (turns - std::floor(turns));
            // An infinite or NaN phase comes out as NaN above, and its pointer is left out.
            if (!std::isfinite(a)) return;
            const tk::Point end{g.centre_x + radius * g.scale * std::cos(a),
                                g.centre_y + radius * g.scale * std::sin(a)};
            draw::stroke_line(canvas, color_.with_alpha(alpha), rotor, end, width);
            draw::fill_circle(canvas, color_.with_alpha(alpha), end, 3.0f);
        };
        pointer(rotor_phases_->first, rotary_view::horn_radius, 2.5f, 1.0f);
        pointer(rotor_phases_->second, rotary_view::drum_radius, 2.0f, 0.7f);
    }
    // Drawn last, so it covers the point where the lines meet.
    draw::fill_circle(canvas, color_, rotor, 2.0f);
}

} // namespace ui
