/*
 * Shows an envelope with three draggable handles for four parameters: the peak sets attack, the
 * bend sets decay and sustain together, and the end sets release. adsr::geometry turns bounds and
 * values into the points that handle_at and draw work from, and adsr::drag turns a pointer offset
 * back into values. A press sends Begin and keeps the drag in the tree's AdsrState, moves send
 * values, and the release sends End, so the two must stay paired. last_released outlives the drag
 * so that overlapping handles can take turns.
 */
#include "quillview/src/widgets/adsr.h"

#include <cmath>

#include "framework/numeric.h"
#include "quillview/src/draw/paths.h"
#include "quillview/src/draw/quads.h"
#include "quillview/src/draw/text.h"
#include "quillview/src/theme/control_styles.h"
#include "quillview/src/theme/metrics.h"

namespace ui {

namespace adsr {

// Values come in the order attack, decay, sustain, release. Sizes are floored at 0, so bounds
// smaller than the insets give an empty graph, on which drag() changes nothing.
Geometry geometry(const tk::Rect& b, bool show_values, const std::array<float, 4>& values) {
    Geometry g;
    g.graph_height = show_values ? num::fmax(b.height - values_height, 0.0f) : b.height;
    g.graph = {b.x + inset, b.y + inset, num::fmax(b.width - 2.0f * inset, 0.0f),
               num::fmax(g.graph_height - 2.0f * inset, 0.0f)};
    const float a = num::clamp(values[0], 0.0f, 1.0f), d = num::clamp(values[1], 0.0f, 1.0f);
    const float s = num::clamp(values[2], 0.0f, 1.0f), r = num::clamp(values[3], 0.0f, 1.0f);
    const float gx = g.graph.x, gy = g.graph.y, gw = g.graph.width, gh = g.graph.height;
    // Each x builds on the one before, so a longer attack shifts everything to its right. Screen y
    // grows downward: a sustain of 0.75 on a graph 100 high puts the bend 25 below the top.
    g.handles[0] = {gx + a * segment * gw, gy};
    g.handles[1] = {g.handles[0].x + d * segment * gw, gy + (1.0f - s) * gh};
    // The sustain stretch has no time of its own, so it takes a fixed share of the width.
    g.plateau_end = g.handles[1].x + plateau * gw;
    g.handles[2] = {g.plateau_end + r * segment * gw, gy + gh};
    g.curve = {tk::Point{gx, gy + gh}, g.handles[0], g.handles[1], tk::Point{g.plateau_end, g.handles[1].y},
               g.handles[2]};
    return g;
}

namespace {
float distance2(tk::Point a, tk::Point b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}
} // namespace

bool within_reach(tk::Point handle, tk::Point p) {
    return distance2(handle, p) <= reach * reach;
}

// Picks the nearest handle within reach, except that a near tie goes against the one released
// last. Without that, a handle lying under another could not be picked up.
std::optional<uint8_t> handle_at(const std::array<tk::Point, 3>& handles, tk::Point p,
                                 std::optional<uint8_t> last_released) {
    // The nearest and the runner-up among the handles within reach; strict comparisons keep the
    // earlier handle on an exact tie.
    std::optional<uint8_t> best, second;
    for (uint8_t i = 0; i < 3; ++i) {
        if (!within_reach(handles[i], p)) continue;
        const float d = distance2(handles[i], p);
        if (!best || d < distance2(handles[*best], p)) {
            // The former best is still a candidate, so it moves down to runner-up instead of being
            // dropped.
            second = best;
            best = i;
        } else if (!second || d < distance2(handles[*second], p)) {
            second = i;
        }
    }
    // The 4 is a difference of squared distances: with 9 for the handle released last and 12 for
    // the other, the gap of 3 hands the press to the other.
    if (best && second && best == last_released &&
        std::fabs(distance2(handles[*second], p) - distance2(handles[*best], p)) < 4.0f)
        return second;
    return best;
}

// Works from the values at the press and the whole offset since then, so clamping loses nothing:
// from 0.9, an offset worth 0.3 stops at 1, and coming back to 0.05 gives 0.95.
std::optional<std::array<float, 4>> drag(uint8_t handle, const std::array<float, 4>& start, float dx,
                                         float dy, const tk::Rect& graph) {
    const float w26 = segment * graph.width, gh = graph.height;
    // Written as negated comparisons so that a NaN size is turned away along with zero, before the
    // divisions below.
    if (!(w26 > 0.0f) || !(gh > 0.0f)) return std::nullopt;
    std::array<float, 4> v = start;
    switch (handle) {
    case 0:
        v[0] = num::clamp(start[0] + dx / w26, 0.0f, 1.0f);
        break;
    case 1:
        v[1] = num::clamp(start[1] + dx / w26, 0.0f, 1.0f);
        // Moving down lowers sustain: 10 pixels on a graph 100 high take off 0.1.
        v[2] = num::clamp(start[2] - dy / gh, 0.0f, 1.0f);
        break;
    default:
        v[3] = num::clamp(start[3] + dx / w26, 0.0f, 1.0f);
        break;
    }
    return v;
}

// Maps a handle to its places in the four-value arrays. Only the first `count` indices are valid;
// the second 0 in the single-parameter cases is filler.
HandleParams params_of(uint8_t handle) {
    switch (handle) {
    case 0:
        return {{0, 0}, 1};
    case 1:
        return {{1, 2}, 2};
    default:
        return {{3, 0}, 1};
    }
}

} // namespace adsr

namespace {

using Kind = ParamEditKind;

void push(tk::EventContext& ctx, Kind kind, fw::FloatParam& param) {
    ctx.push(ParamEditMessage{kind, 0.0f, fw::ParamRef(param)});
}

constexpr const char* value_names[4] = {"Attack", "Decay", "Sustain", "Release"};

} // namespace

// Adds the value strip to a fixed height so that the reported height agrees with layout(). Other
// kinds carry no pixel height to add to.
tk::Length AdsrEditor::height() const {
    if (show_values_ && height_.kind == tk::Length::Kind::Fixed)
        return tk::Length::fixed(height_.value + adsr::values_height);
    return height_;
}

tk::Node AdsrEditor::layout(tk::Tree&, const tk::Limits& limits) {
    // Resolves height_ and not height(), which would count the value strip twice.
    tk::Size size = limits.resolve(width_, height_, {});
    if (show_values_) size.height += adsr::values_height;
    return tk::Node(size);
}

std::array<float, 4> AdsrEditor::shown_values() const {
    std::array<float, 4> v;
    for (size_t i = 0; i < 4; ++i)
        v[i] = num::clamp(params_[i]->modulated_normalized(), 0.0f, 1.0f);
    return v;
}

// Sends End to the parameters stored in the drag, the same ones that got Begin, even if params_
// differs by now. Does nothing without an open drag, so callers need not check first.
void AdsrEditor::end_drag(AdsrState& s, tk::EventContext& ctx) {
    if (!s.drag) return;
    const adsr::HandleParams hp = adsr::params_of(s.drag->handle);
    for (uint8_t k = 0; k < hp.count; ++k)
        push(ctx, Kind::End, *s.drag->params[hp.index[k]]);
    s.last_released = s.drag->handle;
    s.drag.reset();
}

// The handle is looked up before any open drag is closed, because end_drag changes last_released
// and with it the outcome of a near tie. A press that hits no handle leaves the event uncaptured.
void AdsrEditor::press(AdsrState& s, const tk::Rect& b, tk::Point cursor, tk::EventContext& ctx) {
    const adsr::Geometry g = geometry_of(b);
    const std::optional<uint8_t> handle = adsr::handle_at(g.handles, cursor, s.last_released);
    if (!handle) return;
    // A press while a drag is still open (its release went elsewhere) closes that gesture first.
    end_drag(s, ctx);
    // The release keeps the click record, so a press-release-press is a double click.
    s.last_click = tk::Click::next(cursor, tk::MouseButton::Left, ctx.now, s.last_click);
    // A double click resets the handle this press looks up: of two stacked handles, the one the
    // first press did not take, as every press takes them in turn.
    const bool double_click = s.last_click->kind == tk::Click::Kind::Double;
    const adsr::HandleParams hp = adsr::params_of(*handle);
    for (uint8_t k = 0; k < hp.count; ++k)
        push(ctx, Kind::Begin, *params_[hp.index[k]]);
    // A reset is a complete edit within the press: Begin, the defaults, End. No drag is stored, so
    // the release that follows sends no second End.
    if (double_click || s.modifiers.ctrl) {
        for (uint8_t k = 0; k < hp.count; ++k) {
            fw::FloatParam& p = *params_[hp.index[k]];
            widget::set_float(ctx.messages, p, p.default_normalized());
        }
        for (uint8_t k = 0; k < hp.count; ++k)
            push(ctx, Kind::End, *params_[hp.index[k]]);
    } else {
        AdsrState::Drag d;
        d.handle = *handle;
        d.start = cursor;
        d.params = params_;
        // Takes the parameter's own value, while the handles are drawn from the modulated one;
        // otherwise a drag would write the modulation into the parameter.
        for (size_t i = 0; i < 4; ++i)
            d.start_values[i] = params_[i]->normalized();
        s.drag = d;
    }
    ctx.request_redraw();
    ctx.capture();
}

void AdsrEditor::move(AdsrState& s, const tk::Rect& b, tk::Point cursor, tk::EventContext& ctx) {
    if (!s.drag) {
        const auto h = adsr::handle_at(geometry_of(b).handles, known_or_origin(cursor), s.last_released);
        // The highlight changes only with the handle under the pointer, so other moves need no
        // redraw.
        if (h != s.hovered) ctx.request_redraw();
        s.hovered = h;
        return;
    }
    // Captured before the checks below, so that moves during a drag stay with this widget even
    // when they change no value.
    ctx.capture();
    // A pointer hidden by an overlay (a tooltip under the drag) is no movement.
    if (!pointer_known(cursor)) return;
    const AdsrState::Drag& d = *s.drag;
    const auto v = adsr::drag(d.handle, d.start_values, cursor.x - d.start.x, cursor.y - d.start.y,
                              geometry_of(b).graph);
    if (!v) return;
    const adsr::HandleParams hp = adsr::params_of(d.handle);
    for (uint8_t k = 0; k < hp.count; ++k)
        widget::set_float(ctx.messages, *d.params[hp.index[k]], (*v)[hp.index[k]]);
    ctx.request_redraw();
}

void AdsrEditor::update(tk::Tree& tree, const tk::Event& e, const tk::Node& layout, tk::Point cursor,
                        tk::EventContext& ctx, const tk::Rect&) {
    auto& s = tree.state_as<AdsrState>();
    const tk::Rect& b = layout.bounds;
    // Runs for every event and ahead of the switch, so that press() sees the current ctrl state.
    track_modifiers(e, s.modifiers);
    using T = tk::Event::Type;
    switch (e.type) {
    case T::ButtonPressed:
        if (e.button == tk::MouseButton::Left && !ctx.is_captured())
            press(s, b, known_or_origin(cursor), ctx);
        break;
    case T::FingerPressed:
        if (!ctx.is_captured()) press(s, b, cursor, ctx);
        break;
    case T::CursorMoved:
    case T::FingerMoved:
        move(s, b, cursor, ctx);
        break;
    case T::ButtonReleased:
    case T::FingerLifted:
    case T::FingerLost:
        // Releasing another button leaves the drag open. A lost finger ends it like a lifted one,
        // so End is still sent.
        if (!s.drag || (e.type == T::ButtonReleased && e.button != tk::MouseButton::Left)) break;
        end_drag(s, ctx);
        ctx.request_redraw();
        ctx.capture();
        break;
    default:
        break;
    }
}

tk::Cursor AdsrEditor::mouse_interaction(const tk::Tree& tree, const tk::Node& layout, tk::Point cursor,
                                         const tk::Rect&) const {
    const auto& s = tree.state_as<AdsrState>();
    if (s.drag) return tk::Cursor::Grabbing;
    const auto h =
        adsr::handle_at(geometry_of(layout.bounds).handles, known_or_origin(cursor), s.last_released);
    if (!h) return tk::Cursor::Idle;
    // The bend moves along both axes, the other two handles only sideways.
    return *h == 1 ? tk::Cursor::Crosshair : tk::Cursor::ResizeHorizontal;
}

namespace {

// The area under one straight piece of the curve, in columns of at most one pixel.
void fill_under(tk::Canvas& c, tk::Point p0, tk::Point p1, float bottom, tk::Color color) {
    // Skips upright pieces, such as the rise at zero attack, and keeps the division by the width
    // below away from zero.
    if (!(p1.x - p0.x >= 0.5f)) return;
    for (float x0 = p0.x; x0 < p1.x; x0 += 1.0f) {
        const float x1 = num::fmin(x0 + 1.0f, p1.x);
        // The height is taken at the column's middle: from (0, 10) to (4, 30), the first column
        // starts at 12.5.
        const float y = p0.y + (p1.y - p0.y) * ((x0 + x1) * 0.5f - p0.x) / (p1.x - p0.x);
        if (y < bottom) draw::fill_quad(c, {x0, y, x1 - x0, bottom - y}, color);
    }
}

} // namespace

void AdsrEditor::draw_values(tk::Canvas& canvas, const tk::Rect& b, float graph_height,
                             const tk::Rect& viewport) const {
    namespace cc = theme::control_colors;
    // Four boxes and three gaps of 4 fill the width: 212 gives boxes of 50.
    const float w = num::fmax(b.width - 12.0f, 0.0f) * 0.25f, y = b.y + graph_height + 10.0f;
    for (size_t i = 0; i < 4; ++i) {
        const tk::Rect box{b.x + float(i) * (w + 4.0f), y, w, 26.0f};
        draw::fill_rect(canvas, box, cc::value_box, theme::radius::large);
        const tk::Rect clip = box.shrunk(0.0f, 8.0f, 0.0f, 8.0f).intersection(viewport);
        const float mid = box.y + 13.0f;
        draw::text(canvas, value_names[i], theme::sans(), tk::AlignX::Left, 11.0f, {box.x + 8.0f, mid}, clip,
                   cc::value_name);
        draw::text(canvas, params_[i]->text(), theme::mono(), tk::AlignX::Right, 11.0f,
                   {box.right() - 8.0f, mid}, clip, cc::value_text);
    }
}

void AdsrEditor::draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle&, const tk::Node& layout,
                      tk::Point cursor, const tk::Rect& viewport) const {
    namespace cc = theme::control_colors;
    const auto& s = tree.state_as<AdsrState>();
    const tk::Rect& b = layout.bounds;

    // Status: the values shown and the handle that is active.
    const std::array<float, 4> values = shown_values();
    const adsr::Geometry g = adsr::geometry(b, show_values_, values);
    // The dragged handle stays active even when the pointer has left its reach.
    const std::optional<uint8_t> active =
        s.drag ? std::optional<uint8_t>(s.drag->handle) : adsr::handle_at(g.handles, cursor, s.last_released);

    const tk::Rect panel{b.x, b.y, b.width, g.graph_height};
    canvas.draw_geometry(
        s.panel.draw({b.x - 1.0f, b.y - 1.0f, b.width + 2.0f, g.graph_height + 3.0f}, [&](tk::Frame& f) {
            draw::panel_background(f, panel);
            draw::hline(f, cc::zero_line, g.graph.x, g.graph.y, g.graph.width);
            draw::hline(f, cc::floor_line, g.graph.x, g.graph.bottom(), g.graph.width);
        }));

    const AdsrCurveKey key{values, color_};
    // The curve depends on the shown values and the colour, so a change in either clears the
    // stored drawing. The panel above uses neither.
    if (s.curve_key != key) {
        s.curve.clear();
        s.curve_key = key;
    }
    canvas.draw_geometry(s.curve.draw(panel, [&](tk::Frame& f) {
        const tk::Color area = color_.with_alpha(cc::area_alpha);
        for (size_t i = 0; i + 1 < g.curve.size(); ++i)
            fill_under(f, g.curve[i], g.curve[i + 1], g.graph.bottom(), area);
        draw::stroke_polyline(f, std::vector<tk::Point>(g.curve.begin(), g.curve.end()), color_, 2.0f);
    }));

    for (uint8_t i = 0; i < 3; ++i) {
        // An empty `active` equals no index, so all three handles then keep the small radius.
        const float r = active == i ? 6.0f : 4.5f;
        tk::Quad q;
        q.bounds = {g.handles[i].x - r, g.handles[i].y - r, 2.0f * r, 2.0f * r};
        q.border = {cc::handle_rim, 2.0f, tk::Radius(r)};
        q.background = color_;
        canvas.fill_quad(q);
    }
    if (show_values_) draw_values(canvas, b, g.graph_height, viewport);
}

} // namespace ui
