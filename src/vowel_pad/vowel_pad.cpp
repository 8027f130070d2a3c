/*
 * Turns pointer events on the pad into edits of two parameters and draws the pad from their
 * values. Both directions share plot_area(): axis_value() maps a pointer into 0..1 over it, and
 * draw() maps 0..1 back to points. update() keeps its drag in the tree state, and a drag is
 * bracketed by one Begin and one End per parameter, with the position edits between them. draw()
 * changes no state and paints back to front, so the order of its calls decides what covers what.
 */
#include "src/vowel_pad/vowel_pad.h"

#include <cmath>
#include <numbers>
#include <string>

#include "framework/numeric.h"
#include "quillview/src/draw/paths.h"
#include "quillview/src/draw/quads.h"
#include "quillview/src/draw/text.h"
#include "quillview/src/theme/metrics.h"
#include "quillview/src/theme/switch_colors.h"
#include "src/dsp/vowel_position.h"

namespace orvel {

namespace col = theme::vowel_pad_colors;

namespace {

const tk::Color accent = theme::palette::accent;
// Indexed by the same k as dsp::vowel_pad_position() in draw(), so the order here must match the
// vowel order there.
constexpr const char* letters[5] = {"i", "e", "a", "o", "u"};

// The value is a constant 0 because these messages only open or close an edit; the position
// travels in the messages from position_to_values().
void begin_or_end(widget::Messages& out, ui::ParamEditKind kind, fw::FloatParam& p) {
    out.emplace_back(ui::ParamEditMessage{kind, 0.0f, fw::ParamRef(p)});
}

// The toolkit reports a pointer it does not know (hidden by an overlay) far outside every widget.
bool known(tk::Point p) {
    // Both coordinates must pass, and a NaN fails the comparison, so it counts as unknown too.
    return p.x > -1e8f && p.y > -1e8f;
}

// A pad value as drawn: finite and on the pad.
float on_pad(float v) {
    // The finite check comes before the clamp, so an infinite value lands on 0 and not on the
    // nearest edge.
    return num::clamp(num::finite_or(v, 0.0f), 0.0f, 1.0f);
}

} // namespace

tk::Rect VowelPad::plot_area(const tk::Rect& b) {
    // The shares add up to one on each axis (2 x 0.0875 + 0.825 and 2 x 0.1125 + 0.775). Bounds of
    // 400 by 400 at the origin give a plot at 35, 45 of 330 by 310.
    return {b.x + 0.0875f * b.width, b.y + 0.1125f * b.height, 0.825f * b.width, 0.775f * b.height};
}

// With start 35 and extent 330, a pointer at 200 gives 0.5, and one at 10 gives 0 after the clamp.
// The negated comparison also turns away a NaN extent.
std::optional<float> VowelPad::axis_value(float p, float start, float extent) {
    // A pad laid out without room on an axis has no position along it.
    if (!(extent > 0.0f) || !std::isfinite(extent)) return std::nullopt;
    return num::clamp((p - start) / extent, 0.0f, 1.0f);
}

// The axes are handled apart, so a pad with no height can still move x. The 0..1 position is taken
// as the parameter's plain value, then normalized through its range for the edit.
void VowelPad::position_to_values(widget::Messages& out, const tk::Rect& bounds, tk::Point p) const {
    const tk::Rect a = plot_area(bounds);
    if (const auto u = axis_value(p.x, a.x, a.width)) widget::set_float(out, *x_, x_->range().normalize(*u));
    if (const auto v = axis_value(p.y, a.y, a.height)) widget::set_float(out, *y_, y_->range().normalize(*v));
}

void VowelPad::update(tk::Tree& tree, const tk::Event& event, const tk::Node& layout, tk::Point cursor,
                      tk::EventContext& ctx, const tk::Rect&) {
    auto& s = tree.state_as<VowelPadState>();
    ui::track_modifiers(event, s.modifiers);
    const tk::Rect& b = layout.bounds;
    using T = tk::Event::Type;
    using K = ui::ParamEditKind;
    switch (event.type) {
    case T::ButtonPressed: {
        // A press that another widget has already captured is left alone, and it does not count
        // towards a double click either.
        if (event.button != tk::MouseButton::Left || !b.contains(cursor) || ctx.is_captured()) return;
        const tk::Click click = tk::Click::next(cursor, tk::MouseButton::Left, ctx.now, s.previous_click);
        s.previous_click = click;
        // A press while a drag is still open (its release went elsewhere) closes that one first.
        if (s.dragging) {
            s.dragging = false;
            begin_or_end(ctx.messages, K::End, *x_);
            begin_or_end(ctx.messages, K::End, *y_);
        }
        // A reset opens no drag: dragging stays false, so the release that follows returns early
        // and sends no End.
        if (s.modifiers.ctrl || click.kind == tk::Click::Kind::Double) {
            widget::reset_float(ctx.messages, *x_);
            widget::reset_float(ctx.messages, *y_);
        } else {
            // Begin goes out before the first position, so the jump to the pressed point belongs
            // to the same edit as the drag.
            begin_or_end(ctx.messages, K::Begin, *x_);
            begin_or_end(ctx.messages, K::Begin, *y_);
            position_to_values(ctx.messages, b, cursor);
            s.dragging = true;
        }
        ctx.capture();
        return;
    }
    case T::CursorMoved:
        // There is no bounds check: a drag goes on outside the pad, with the values held at its
        // edges by axis_value().
        if (!s.dragging) return;
        // A tooltip popping up under the drag hides the pointer: no movement, not a jump to a corner.
        if (known(cursor)) position_to_values(ctx.messages, b, cursor);
        ctx.capture();
        return;
    case T::ButtonReleased:
        // A release anywhere ends the drag; testing the bounds here would leave the edit open when
        // the button is let go outside the pad.
        if (event.button != tk::MouseButton::Left || !s.dragging) return;
        s.dragging = false;
        begin_or_end(ctx.messages, K::End, *x_);
        begin_or_end(ctx.messages, K::End, *y_);
        ctx.capture();
        return;
    default:
        return;
    }
}

tk::Cursor VowelPad::mouse_interaction(const tk::Tree&, const tk::Node& layout, tk::Point cursor,
                                       const tk::Rect&) const {
    return layout.bounds.contains(cursor) ? tk::Cursor::Crosshair : tk::Cursor::Idle;
}

void VowelPad::draw(const tk::Tree& tree, tk::Canvas& c, const tk::DrawStyle&, const tk::Node& layout,
                    tk::Point cursor, const tk::Rect&) const {
    const auto& s = tree.state_as<VowelPadState>();
    const tk::Rect& b = layout.bounds;
    draw::panel_background(c, b);
    if (!(b.width > 0.0f) || !(b.height > 0.0f)) return;
    const tk::Rect p = plot_area(b);
    // The inverse of axis_value(): in the 400 by 400 example, 0.5 and 0.5 land on 200, 200.
    const auto place = [&](float u, float v) { return tk::Point{p.x + u * p.width, p.y + v * p.height}; };

    for (const float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        const tk::Color line = t == 0.5f ? col::centre_line : col::grid;
        draw::vline(c, line, p.x + t * p.width, p.y, p.height);
        draw::hline(c, line, p.x, p.y + t * p.height, p.width);
    }

    // The handle sits at the unmodulated values, so it stays where the user put it while
    // modulation moves the live dot further down.
    const tk::Point at = place(on_pad(x_->unmodulated_value()), on_pad(y_->unmodulated_value()));
    const bool dragging = s.dragging, hover = dragging || b.contains(cursor);

    // The halo's radius reaches 39, so near an edge it would spill over the margins; the clip is
    // lifted again before the guides and the handle.
    c.push_clip(p);
    draw::fill_circle(c, accent.with_alpha(0.05f), at, dragging ? 39.0f : 30.0f);
    draw::fill_circle(c, accent.with_alpha(0.08f), at, dragging ? 26.0f : 20.0f);
    c.pop_clip();

    const tk::Color guide = accent.with_alpha(0.45f);
    draw::hline(c, guide, p.x, at.y, at.x - p.x);
    draw::vline(c, guide, at.x, at.y, p.y + p.height - at.y);

    std::vector<tk::Point> vowels;
    // The points are kept because the letters are placed on them later, above the trail.
    for (size_t k = 0; k < 5; ++k) {
        const dsp::PadPosition v = dsp::vowel_pad_position(table_, k);
        vowels.push_back(place(v.u, v.v));
    }
    draw::stroke_pattern(c, vowels, theme::rim, b, 3.0f, 3.0f, 1.0f);

    if (trail_->size() >= 2) {
        std::vector<tk::Point> path;
        path.reserve(trail_->size());
        for (const tk::Point& q : *trail_)
            path.push_back(place(on_pad(q.x), on_pad(q.y)));
        draw::stroke_polyline(c, std::move(path), accent.with_alpha(0.45f), 1.5f);
    }

    for (size_t k = 0; k < 5; ++k)
        draw::text(c, letters[k], theme::mono(), tk::AlignX::Center, 13.0f, vowels[k], b, col::letter);

    if (voice_->sounding) {
        const tk::Point l = place(on_pad(voice_->pad_x), on_pad(voice_->pad_y));
        // The live dot is left out within 2 units of the handle: on a plot 330 wide, an offset of
        // 0.005 across (1.65) hides it and 0.01 (3.3) shows it. The smaller circle inside leaves a
        // ring 1.5 wide.
        if (l.distance(at) > 2.0f) {
            draw::fill_circle(c, accent, l, 4.5f);
            draw::fill_circle(c, col::live_hole, l, 3.0f);
        }
    }

    if (hover)
        draw::stroke_arc(c, accent.with_alpha(dragging ? 0.85f : 0.5f), at, 13.5f, 0.0f,
                         2.0f * std::numbers::pi_v<float>, 1.5f);
    draw::fill_circle(c, accent, at, dragging ? 7.5f : 6.0f);

    const float ly = b.y + b.height - 6.0f;
    draw::text(c, "F2 ›", theme::mono(), tk::AlignX::Right, 9.5f, {b.x + b.width - 8.0f, ly}, b,
               col::axis_label);
    draw::text(c, "F1 ↓", theme::mono(), tk::AlignX::Left, 9.5f, {b.x + 6.0f, ly}, b, col::axis_label);
}

} // namespace orvel
