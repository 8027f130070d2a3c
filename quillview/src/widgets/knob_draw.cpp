// How the knob paints itself: the static dial layers (track, well, shadow, cap, rim) from the
// geometry cache, the live layers over them uncached (value arc, pointer, modulation ring, live
// dot, outlines), and the text line under the dial.
#include <cmath>

#include "framework/numeric.h"
#include "quillview/src/draw/color.h"
#include "quillview/src/draw/paths.h"
#include "quillview/src/draw/quads.h"
#include "quillview/src/theme/metrics.h"
#include "quillview/src/theme/widget_colors.h"
#include "quillview/src/widgets/knob.h"

namespace ui {

namespace {

namespace pal = theme::palette;
namespace kc = theme::knob_colors;

tk::Point at_angle(tk::Point c, float r, float a) {
    return {c.x + r * std::sin(a), c.y - r * std::cos(a)};
}

tk::Path disc(tk::Point c, float r) {
    tk::Path p;
    p.circle(c, r);
    return p;
}

// A vertical gradient across a disc of radius r around c.
tk::Gradient across(tk::Point c, float r) {
    return tk::Gradient::between({c.x, c.y - r}, {c.x, c.y + r});
}

// The live layers change every frame: stroked straight onto the canvas, without the clipped frame
// of the drawing helpers (each lies well inside the dial's rectangle anyway).
tk::Stroke round_stroke(tk::Color color, float width) {
    tk::Stroke s;
    s.paint = color;
    s.width = width;
    s.cap = tk::LineCap::Round;
    s.join = tk::LineJoin::Round;
    return s;
}
void live_arc(tk::Canvas& c, tk::Color color, tk::Point center, float radius, float a0, float a1,
              float width) {
    c.stroke_path(draw::arc_path(center, radius, a0, a1), round_stroke(color, width));
}
void live_line(tk::Canvas& c, tk::Color color, tk::Point p0, tk::Point p1, float width) {
    tk::Path p;
    p.move_to(p0).line_to(p1);
    c.stroke_path(p, round_stroke(color, width));
}

// What the dial shows, decided once per draw from the knob and its state.
struct DialStatus {
    float value = 0.0f;
    bool dragging = false;
    bool highlighted = false;
};

// The layers that change only with hover and drag: the track under the value arc, the well, the
// cap's shadow, the cap and its rim.
void draw_static_dial(tk::Canvas& f, tk::Point c, float R, const KnobDialKey& key) {
    draw::stroke_arc(f, key.on_raised ? kc::raised_track : kc::track, c, R - 3.0f, knob::angle(0.0f),
                     knob::angle(1.0f), 3.0f);
    const float well = R - 7.0f, cap = R - 8.5f;
    f.fill_path(disc(c, well), {pal::well});
    f.fill_path(disc(c, well), {across(c, well).add(0.0f, pal::inner_shadow).add(0.3f, pal::transparent)});
    if (!key.dragging) draw::fill_circle(f, pal::drop_shadow, {c.x, c.y + 1.0f}, cap);
    const float t = key.highlighted ? 0.08f : 0.0f;
    f.fill_path(disc(c, cap), {across(c, cap)
                                   .add(0.0f, draw::mix_color(pal::raised_top, pal::white, t))
                                   .add(1.0f, draw::mix_color(pal::raised_bottom, pal::white, t))});
    tk::Stroke rim;
    rim.paint =
        across(c, cap).add(0.0f, pal::top_highlight).add(0.5f, pal::transparent).add(1.0f, kc::rim_shade);
    rim.width = 1.0f;
    f.stroke_path(disc(c, R - 9.0f), rim);
}

} // namespace

void Knob::draw_dial(const KnobState& s, tk::Canvas& canvas, const tk::Rect& b) const {
    const float R = diameter_ * 0.5f;
    const tk::Point c = center(b);
    DialStatus st;
    st.value = num::clamp(param_->modulated_normalized(), 0.0f, 1.0f);
    st.dragging = s.value_drag && !disabled_;
    st.highlighted = !disabled_ && (s.hovered || s.value_drag);

    const KnobDialKey key{st.highlighted, st.dragging, on_raised_};
    if (s.dial_key != key) {
        s.dial.clear();
        s.dial_key = key;
    }
    canvas.draw_geometry(s.dial.draw({c.x - R, b.y, diameter_, diameter_},
                                     [&](tk::Frame& f) { draw_static_dial(f, c, R, key); }));

    // The value arc lies outside the well and the pointer on top of the cap, so drawing them
    // after the cached layers paints the same picture as drawing the dial in one go.
    const float base = bipolar_ ? 0.5f : 0.0f;
    if (std::fabs(st.value - base) > 0.001f)
        live_arc(canvas,
                 !disabled_   ? color_
                 : on_raised_ ? kc::raised_disabled_arc
                              : kc::disabled_arc,
                 c, R - 3.0f, knob::angle(base), knob::angle(st.value), 3.0f);
    const tk::Color pointer = disabled_ ? kc::disabled_text : st.dragging ? color_ : kc::pointer;
    live_line(canvas, pointer, c, at_angle(c, 0.7f * (R - 8.5f), knob::angle(st.value)), 2.0f);
}

void Knob::draw_overlay(const KnobState& s, tk::Canvas& canvas, const tk::Rect& b) const {
    if (disabled_ || !(ring_colors_ || highlighted_ || drop_)) return;
    const float R = diameter_ * 0.5f, ring_r = R - knob::ring_inset;
    const tk::Point c = center(b);
    if (ring_colors_) {
        const bool emphasis = s.ring_drag || s.ring_hovered || (route_ && s.hovered);
        const tk::Color color = ring_colors_->size() == 1 ? ring_colors_->front() : kc::mixed_ring;
        const float lo = num::clamp(std::fmin(ring_a_, ring_b_), 0.0f, 1.0f);
        const float hi = num::clamp(std::fmax(ring_a_, ring_b_), 0.0f, 1.0f);
        const float width = emphasis && (ring_param_ || route_) ? 3.0f : 2.0f;
        if (std::fmax(ring_a_, ring_b_) - std::fmin(ring_a_, ring_b_) > 0.001f)
            live_arc(canvas, color, c, ring_r, knob::angle(lo), knob::angle(hi), width);
        else
            draw::fill_circle(canvas, color, at_angle(c, ring_r, knob::angle(lo)), 2.0f);
        if (live_)
            draw::fill_circle(canvas, kc::live_dot,
                              at_angle(c, ring_r, knob::angle(num::clamp(*live_, 0.0f, 1.0f))), 2.5f);
    }
    if (highlighted_ || drop_) {
        tk::Stroke outline;
        outline.paint = highlighted_ ? color_ : *drop_;
        outline.width = 1.0f;
        outline.cap = tk::LineCap::Round;
        if (!highlighted_) outline.dash = {3.0f, 2.5f};
        canvas.stroke_path(disc(c, R - 0.5f), outline);
    }
}

void Knob::draw_text_line(const KnobState& s, tk::Canvas& canvas, const tk::Rect& b,
                          const tk::Rect& viewport) const {
    if (!caption_ && !show_value_) return;
    const bool dragging = s.value_drag && !disabled_;
    tk::Text t;
    t.font = theme::mono();
    t.color = disabled_ ? kc::disabled_text : dragging ? color_ : pal::text_primary;
    if (caption_ && (disabled_ || !(s.hovered || dragging))) {
        t.content = *caption_;
        t.font = caption_font_;
        t.color = disabled_ ? kc::disabled_text : kc::caption;
    } else {
        t.content = param_->text();
    }
    const tk::Point c = center(b);
    t.size = text_size_;
    t.line_height = theme::line_height;
    t.bounds = {c.x - b.width, b.y + diameter_ + 3.0f, 2.0f * b.width, 15.0f};
    t.align_x = tk::AlignX::Center;
    t.align_y = tk::AlignY::Center;
    canvas.push_clip(viewport);
    canvas.draw_text(t);
    canvas.pop_clip();
}

void Knob::draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle&, const tk::Node& layout,
                tk::Point, const tk::Rect& viewport) const {
    const auto& s = tree.state_as<KnobState>();
    draw_dial(s, canvas, layout.bounds);
    draw_overlay(s, canvas, layout.bounds);
    draw_text_line(s, canvas, layout.bounds, viewport);
}

} // namespace ui
