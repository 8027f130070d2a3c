/*
 * Draws the choices of one parameter as equal segments and turns a press into an edit of that
 * parameter. Drawing and hit testing both build their Geometry from the same bounds, so the
 * segment that reacts is the one painted under the pointer. A press runs from update through hit
 * to segmented::select, which queues messages and does not write the parameter itself; drawing
 * reads the value back through current_index. The tree state holds only the hovered segment, while
 * the selection is derived from the parameter or the override.
 */
#include "quillview/src/widgets/segmented.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "framework/numeric.h"
#include "quillview/src/draw/color.h"
#include "quillview/src/draw/paths.h"
#include "quillview/src/draw/quads.h"
#include "quillview/src/draw/text.h"
#include "quillview/src/theme/metrics.h"
#include "quillview/src/theme/recipes.h"
#include "quillview/src/theme/switch_colors.h"

namespace ui {

namespace col = theme::segmented_colors;

namespace {

constexpr float disabled_alpha = 0.35f;
constexpr float radius_row = 6.0f;
constexpr float radius_grid = 8.0f;
constexpr int icon_pieces = 48;

// Scales the alpha that the colour already has, so a translucent colour keeps its proportion when
// the switch is dimmed: 0.5 at a factor of 0.35 becomes 0.175.
tk::Color faded(tk::Color c, float alpha) {
    return c.with_alpha(c.a * alpha);
}

// Rounding down rather than towards zero makes negative phases wrap upwards too: -0.25 gives 0.75.
float frac(float t) {
    return t - std::floor(t);
}

void quad(tk::Canvas& c, const tk::Rect& r, tk::Background bg, float radius, tk::Color border = {},
          float border_width = 0.0f) {
    c.fill_quad({r, {border, border_width, tk::Radius(radius)}, {}, std::move(bg)});
}

tk::Gradient two_stops(tk::Color top, tk::Color bottom, float alpha) {
    return draw::gradient_stops({{0.0f, faded(top, alpha)}, {1.0f, faded(bottom, alpha)}});
}

} // namespace

ShapeFn chorus_shape_icon(uint8_t shape) {
    if (shape == 1)
        return [](float t) {
            const float a = frac(t);
            // Three straight pieces that meet at the quarter points: 0 at phase 0, 1 at 0.25, back
            // through 0 at 0.5, -1 at 0.75, then up to 0 again.
            return a < 0.25f ? 4.0f * a : a < 0.75f ? 2.0f - 4.0f * a : 4.0f * a - 4.0f;
        };
    return [](float t) { return std::sin(2.0f * std::numbers::pi_v<float> * t); };
}

ShapeFn lfo_shape_icon(uint8_t shape) {
    switch (shape) {
    case 1:
        // The distance from the middle of the cycle makes the triangle, and the shift by a quarter
        // starts it at 0 and rising: phase 0 gives 0, 0.25 gives 1 and 0.75 gives -1.
        return [](float t) { return 1.0f - 4.0f * std::fabs(frac(t + 0.25f) - 0.5f); };
    case 2:
        return [](float t) { return 2.0f * t - 1.0f; };
    case 3:
        return [](float t) { return 1.0f - 2.0f * t; };
    case 4:
        return [](float t) { return t < 0.5f ? 1.0f : -1.0f; };
    case 5:
        return [](float t) {
            constexpr float steps[4] = {0.6f, -0.4f, 0.9f, -0.8f};
            // Each quarter of the phase picks one level, so 0.6 gives floor(2.4) = 2 and the level
            // 0.9. The cap at 3 keeps a phase of 1 inside the table.
            return steps[std::min(num::saturate_cast<uint32_t>(std::floor(4.0f * t)), 3u)];
        };
    default:
        return [](float t) { return std::sin(2.0f * std::numbers::pi_v<float> * t); };
    }
}

namespace segmented {

// The result is at least 1 because chosen_value divides by it; an enumeration with a single entry
// would otherwise give 0. Kinds other than Enum and Int count as two-way switches.
uint32_t largest_index(const fw::ParamRef& param) {
    switch (param.kind) {
    case fw::ParamKind::Enum:
        return uint32_t(std::max(param.as_enum()->count() - 1, 1));
    case fw::ParamKind::Int: {
        const fw::IntRange& r = param.as_int()->range();
        return std::max(r.step_count(), 1u);
    }
    default:
        return 1;
    }
}

uint32_t current_index(const fw::ParamRef& param) {
    if (!param.param) return 0;
    const float v = param->normalized();
    if (param.kind == fw::ParamKind::Bool) return num::round_to<int32_t>(v) != 0 ? 1 : 0;
    const uint32_t c = largest_index(param);
    // Rounds to the nearest index, so a normalised 0.667 with a largest index of 3 gives 2.001 and
    // thus segment 2. The cap covers a value above 1.
    return std::min(num::round_to<uint32_t>(v * float(c)), c);
}

float height(SegmentedLayout layout, size_t segments, std::optional<float> height_override) {
    if (!layout.grid) return height_override.value_or(row_height);
    const size_t c = std::max<uint32_t>(layout.columns, 1);
    // Division rounded up, with an empty list counted as one segment: 7 segments in 3 columns need
    // (7 + 2) / 3 = 3 rows. At the default sizes that is 3 * 40 + 2 * 6 = 132 high. The gaps
    // chosen here must match those in geometry(), or the last row would not end at the widget's
    // edge.
    const size_t rows = (std::max<size_t>(segments, 1) + c - 1) / c;
    const float h = height_override.value_or(cell_height), g = height_override ? 4.0f : 6.0f;
    return float(rows) * h + float(rows - 1) * g;
}

// Clamps columns and count to at least 1, which the divisions here and in segment() depend on.
// Cell sizes can still come out zero or negative in very narrow bounds; draw skips such segments.
Geometry geometry(const tk::Rect& b, SegmentedLayout layout, size_t segments,
                  std::optional<float> height_override) {
    Geometry g;
    g.bounds = b;
    g.layout = layout;
    g.layout.columns = std::max<uint32_t>(layout.columns, 1);
    g.count = std::max<size_t>(segments, 1);
    if (layout.grid) {
        const float c = float(g.layout.columns);
        g.gap = height_override ? 4.0f : 6.0f;
        g.cell_h = height_override.value_or(cell_height);
        g.cell_w = (b.width - g.gap * (c - 1.0f)) / c;
    } else {
        const float n = float(g.count);
        // Takes off a margin of 2 at both ends and a gap of 2 between neighbours: a width of 200
        // with 4 segments leaves (200 - 4 - 6) / 4 = 47.5 for each. The same numbers appear in
        // segment() and at(), so they have to change together.
        g.cell_w = (b.width - 4.0f - 2.0f * (n - 1.0f)) / n;
        g.cell_h = b.height - 4.0f;
    }
    return g;
}

tk::Rect Geometry::segment(size_t i) const {
    if (!layout.grid) return {bounds.x + 2.0f + float(i) * (cell_w + 2.0f), bounds.y + 2.0f, cell_w, cell_h};
    // Fills row by row: with 3 columns, index 4 is column 1 of row 1.
    const size_t col = i % layout.columns, row = i / layout.columns;
    return {bounds.x + float(col) * (cell_w + gap), bounds.y + float(row) * (cell_h + gap), cell_w, cell_h};
}

std::optional<size_t> Geometry::at(tk::Point p) const {
    // In a row the height test is the same for all segments, so it is done once, and the loop then
    // compares only x. The upper edges are exclusive, and a point in a gap or in the margin
    // matches nothing.
    if (!layout.grid && !(p.y >= bounds.y + 2.0f && p.y < bounds.y + bounds.height - 2.0f))
        return std::nullopt;
    for (size_t i = 0; i < count; ++i) {
        const tk::Rect r = segment(i);
        if (layout.grid ? r.contains(p) : (p.x >= r.x && p.x < r.x + r.width)) return i;
    }
    return std::nullopt;
}

// Turns the segment index into k / C, lets the range map that to a real value and normalises the
// value again, so what is sent comes from an actual step of the parameter. An index above C is
// treated as C, and a null parameter gives none.
std::optional<float> chosen_value(const fw::ParamRef& param, size_t k) {
    if (!param.param) return std::nullopt;
    const uint32_t c = largest_index(param);
    const float x = float(std::min<size_t>(k, c)) / float(c);
    switch (param.kind) {
    case fw::ParamKind::Bool: {
        const bool on = k != 0;
        if (on == param.as_bool()->value()) return std::nullopt;
        return on ? 1.0f : 0.0f;
    }
    case fw::ParamKind::Enum: {
        const fw::EnumParam& p = *param.as_enum();
        int32_t variant = p.range().unnormalize(x);
        // A result outside the list falls back to the first variant before it is compared or
        // normalised.
        if (variant < 0 || variant >= p.count()) variant = 0;
        if (variant == p.value()) return std::nullopt;
        return p.range().normalize(variant);
    }
    case fw::ParamKind::Int: {
        const fw::IntParam& p = *param.as_int();
        const int32_t v = p.range().unnormalize(x);
        if (v == p.value()) return std::nullopt;
        return p.range().normalize(v);
    }
    default:
        return std::nullopt;
    }
}

// Begin and End go out even when chosen_value returns none, so the gesture stays balanced. They
// carry 0 as a value; only Set has a meaningful one.
void select(widget::Messages& out, const fw::ParamRef& param, size_t k) {
    out.emplace_back(ParamEditMessage{ParamEditKind::Begin, 0.0f, param});
    if (const auto v = chosen_value(param, k))
        out.emplace_back(ParamEditMessage{ParamEditKind::Set, *v, param});
    out.emplace_back(ParamEditMessage{ParamEditKind::End, 0.0f, param});
}

} // namespace segmented

std::optional<size_t> SegmentedSwitch::hit(const tk::Rect& bounds, tk::Point p) const {
    if (disabled_) return std::nullopt;
    const auto i = geometry_of(bounds).at(p);
    // The size check is needed beside at(), because the geometry counts at least one segment even
    // when the list is empty, and index 0 would then point at nothing.
    if (!i || *i >= segments_.size() || masked(*i)) return std::nullopt;
    return i;
}

// The grid look is decided first, so dot_style has no effect on backgrounds in a grid. An idle
// segment of the plain row paints nothing and lets the track show through.
void SegmentedSwitch::draw_background(tk::Canvas& canvas, const tk::Rect& r, bool selected, bool hovered,
                                      float alpha) const {
    if (layout_.grid) {
        if (selected)
            quad(canvas, r, faded(theme::palette::white.with_alpha(col::grid_selected_alpha), alpha),
                 radius_grid, faded(accent_, alpha), 1.0f);
        else if (hovered)
            quad(canvas, r, faded(col::grid_hover_fill, alpha), radius_grid, faded(theme::rim, alpha), 1.0f);
        else
            quad(canvas, r, std::monostate{}, radius_grid, faded(col::grid_idle_border, alpha), 1.0f);
        return;
    }
    if (dot_style_) {
        if (selected) {
            // A pressed body with its rim: the rounded gradient with an inner shadow, then the border.
            draw::gradient_rounded(canvas, r, col::raised_top, col::raised_bottom, radius_row, alpha);
            quad(canvas, r, std::monostate{}, radius_row, faded(theme::rim, alpha), 1.0f);
        } else if (hovered) {
            quad(canvas, r,
                 two_stops(theme::lighten(col::raised_top, col::dot_hover_lift),
                           theme::lighten(col::raised_bottom, col::dot_hover_lift), alpha),
                 radius_row);
        } else {
            quad(canvas, r, two_stops(col::raised_top, col::raised_bottom, alpha), radius_row);
        }
        return;
    }
    if (selected)
        quad(canvas, r, two_stops(col::raised_top, col::raised_bottom, alpha), radius_row);
    else if (hovered)
        draw::fill_rect(canvas, r, faded(theme::palette::white.with_alpha(col::row_hover_alpha), alpha),
                        radius_row);
}

// Paints a curve icon or a text with an optional second line. The masked colour wins over the
// selected and hovered ones. Curves take their dimming from alpha, while texts apply
// disabled_alpha on their own.
void SegmentedSwitch::draw_content(tk::Canvas& canvas, const tk::Rect& r, size_t i, bool selected,
                                   bool hovered, float alpha, const tk::Rect& clip) const {
    const SegmentLabel& label = segments_[i];
    const bool off = masked(i);
    float cx = r.x + r.width * 0.5f;
    const float cy = r.y + r.height * 0.5f;
    if (label.is_curve()) {
        const tk::Color c = faded(off ? col::masked : selected ? accent_ : col::label, alpha);
        const float limit = layout_.grid ? 32.0f : 22.0f;
        const float w = num::fmax(num::fmin(r.width - 6.0f, limit), 1.0f), h = layout_.grid ? 16.0f : 12.0f;
        auto point = [&](int k) {
            // The last point stops just short of 1 because shapes are defined on [0, 1) only.
            const float t = std::min(float(k) / float(icon_pieces), 0.9999f);
            const float v = num::clamp(num::nan_to(label.curve(t), 0.0f), -1.0f, 1.0f);
            // Canvas y grows downwards, so the value is subtracted to put positive values on top.
            return tk::Point{cx - w * 0.5f + t * w, cy - v * h * 0.5f};
        };
        // The pieces are separate lines, so a step (square, sample and hold) stays a step.
        tk::Path path;
        tk::Point prev = point(0);
        for (int k = 1; k <= icon_pieces; ++k) {
            const tk::Point next = point(k);
            path.move_to(prev).line_to(next);
            prev = next;
        }
        draw::stroke_path(canvas, path, {cx - w * 0.5f, cy - h * 0.5f}, {cx + w * 0.5f, cy + h * 0.5f}, c,
                          1.5f);
        return;
    }
    tk::Color c = off ? col::masked : (selected || hovered) ? col::label_lit : col::label;
    if (disabled_) c = c.with_alpha(disabled_alpha);
    const bool has_sub = i < sublabels_.size();
    // With a second line the two texts share the height: the label moves up by 7 and the sublabel
    // sits 8 below the centre.
    float label_cy = has_sub ? cy - 7.0f : cy;
    if (dot_style_) {
        const float width = draw::mono_text_width(label.text, text_size_).width;
        // Centres dot and text as one group: 4 for the dot, 5 of space, then the text. A text 31
        // wide makes a group of 40, which starts 20 left of the centre and puts the text's own
        // centre 4.5 to the right of it.
        const float left = cx - (width + 9.0f) * 0.5f;
        const tk::Color dot = selected && !off ? accent_ : theme::rim;
        draw::fill_circle(canvas, faded(dot, disabled_ ? disabled_alpha : 1.0f), {left + 2.0f, cy}, 2.0f);
        cx = left + 9.0f + width * 0.5f;
    }
    tk::Text t;
    t.content = label.text;
    t.font = selected ? tk::Font::geist(tk::Weight::Medium) : label_font_;
    t.size = text_size_;
    t.line_height = theme::line_height;
    t.color = c;
    t.align_x = tk::AlignX::Center;
    t.align_y = tk::AlignY::Center;
    t.wrapping = tk::Wrapping::None;
    t.bounds = {cx - r.width * 0.5f, label_cy - r.height * 0.5f, r.width, r.height};
    if (!t.content.empty()) canvas.draw_text(t);
    if (has_sub) {
        tk::Color s = off ? col::masked : (selected && dot_style_) ? col::label : col::sublabel;
        if (disabled_) s = s.with_alpha(disabled_alpha);
        // Uses the segment's centre again and not cx, which the dot may have shifted.
        draw::text(canvas, sublabels_[i], theme::mono(), tk::AlignX::Center, 10.0f,
                   {r.x + r.width * 0.5f, cy + 8.0f}, clip, s);
    }
}

void SegmentedSwitch::draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle&,
                           const tk::Node& layout, tk::Point, const tk::Rect& viewport) const {
    const auto& state = tree.state_as<SegmentedState>();
    const tk::Rect& b = layout.bounds;
    const float alpha = disabled_ ? disabled_alpha : 1.0f;
    if (!layout_.grid) draw::track_well(canvas, b, radius_grid, alpha);
    const segmented::Geometry g = geometry_of(b);
    const uint32_t c = segmented::largest_index(param_), current = segmented::current_index(param_);
    // The override changes only what is shown as selected. It is capped at the largest index, so
    // an override that is too high shows the last one.
    const uint32_t displayed = std::min(selected_override_.value_or(current), c);
    // No segment has this index.
    const size_t hovered = !disabled_ && state.hovered ? *state.hovered : SIZE_MAX;
    const tk::Rect clip = b.intersection(viewport);
    for (size_t i = 0; i < segments_.size(); ++i) {
        const tk::Rect r = g.segment(i);
        // A switch squeezed below its margins has no room for segments.
        if (!(r.width > 0.0f) || !(r.height > 0.0f)) continue;
        const bool selected = i == displayed, hover = !selected && hovered == i && !masked(i);
        draw_background(canvas, r, selected, hover, alpha);
        // When an override hides the real value, the parameter's own segment gets a thin outline.
        // It is drawn after the background and before the content, so the label stays on top.
        if (displayed != current && i == current)
            quad(canvas, r, std::monostate{}, radius_row, faded(theme::rim, alpha), 1.0f);
        draw_content(canvas, r, i, selected, hover, alpha, clip);
    }
}

void SegmentedSwitch::update(tk::Tree& tree, const tk::Event& event, const tk::Node& layout, tk::Point cursor,
                             tk::EventContext& ctx, const tk::Rect&) {
    auto& s = tree.state_as<SegmentedState>();
    if (disabled_) {
        // Disabling while the pointer is over a segment has to drop the hover and repaint once;
        // later events find nothing to clear.
        if (s.hovered) ctx.request_redraw();
        s.hovered.reset();
        return;
    }
    using T = tk::Event::Type;
    switch (event.type) {
    case T::CursorMoved:
    case T::FingerMoved: {
        const auto h = hit(layout.bounds, event.is_finger() ? event.position : cursor);
        if (h != s.hovered) ctx.request_redraw();
        s.hovered = h;
        return;
    }
    case T::ButtonPressed:
    case T::FingerPressed: {
        // A press that another widget has already captured is left alone, and so is a mouse button
        // other than the left.
        if ((event.type == T::ButtonPressed && event.button != tk::MouseButton::Left) || ctx.is_captured())
            return;
        const auto k = hit(layout.bounds, event.is_finger() ? event.position : cursor);
        if (!k) return;
        // Compares with the parameter and not with the override, so pressing the segment that an
        // override displays still sets the parameter if its value differs. Pressing the current
        // segment sends no messages but is captured all the same.
        if (*k != segmented::current_index(param_)) segmented::select(ctx.messages, param_, *k);
        ctx.capture();
        return;
    }
    default:
        return;
    }
}

tk::Cursor SegmentedSwitch::mouse_interaction(const tk::Tree&, const tk::Node& layout, tk::Point cursor,
                                              const tk::Rect&) const {
    // Goes through hit, so masked segments, gaps and a disabled switch do not show the pointer
    // cursor.
    return hit(layout.bounds, cursor) ? tk::Cursor::Pointer : tk::Cursor::Idle;
}

} // namespace ui
