// The rotary control for one float, integer or note-length parameter: a 270 degree dial changed by
// vertical drags and the wheel, reset by a double click or Ctrl-click, with the modulation
// features the panels switch on (a ring of the routes' range, a live dot, a ring drag of a route
// amount, the route gesture of an armed source, highlight and drop outlines).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/params.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/widgets/param_edit.h"
#include "toolkit/widget.h"

namespace ui {

// The edits of an armed modulation source: the drag creates the route at amount 0 and then drags
// its amount; a click creates it at 0.5 or removes it.
struct RouteGesture {
    std::vector<fw::ParamChange> drag_changes;
    std::vector<fw::ParamChange> click_changes;
    fw::FloatParam* amount = nullptr;
};

// What the cached layers of the dial show; a different key redraws them.
struct KnobDialKey {
    bool highlighted = false;
    bool dragging = false;
    bool on_raised = false;
    friend bool operator==(const KnobDialKey&, const KnobDialKey&) = default;
};

// Gesture state of a knob, kept in the toolkit's tree.
struct KnobState {
    // A drag of a normalised value; it keeps the parameter it began on, so its End goes there
    // even when a rebuilt view binds the knob to another parameter meanwhile.
    struct Drag {
        tk::Point last;
        float value = 0.0f;
        fw::ParamRef param;
    };
    struct PendingRoute {
        tk::Point last;
        float distance = 0.0f;
    };
    std::optional<Drag> ring_drag;
    std::optional<Drag> value_drag;
    std::optional<PendingRoute> pending_route;
    std::optional<tk::Click> last_click;
    tk::Modifiers modifiers;
    float wheel_accumulator = 0.0f;
    bool ring_hovered = false;
    bool hovered = false;
    // The static dial layers, redrawn only when the key changes (drawing may fill it).
    mutable tk::GeometryCache dial;
    mutable std::optional<KnobDialKey> dial_key;
};

// ---- The arithmetic, apart from events ----------------------------------------------------------

namespace knob {

constexpr float drag_pixels = 300.0f; // vertical travel over the whole range
constexpr float fine_factor = 0.2f;   // Shift
constexpr float route_threshold = 3.0f;
constexpr float ring_inset = 6.0f;
constexpr float ring_tolerance = 1.5f;

// The angle of a normalised position, clockwise from straight up: 1.25 pi (lower left) at 0 over
// the top to 2.75 pi (lower right) at 1.
float angle(float u);
// A drag moved by dy pixels (downwards positive): up increases, clamped to 0..1.
float drag(float value, float dy, bool fine);
// The normalised change of one wheel event of d lines or pixels (positive up) for a parameter.
float wheel_step(const fw::ParamRef& param, float d, bool pixels, bool fine);
// The accumulator after a wheel step, kept so that current + accumulator stays within 0..1.
float accumulate(float accumulator, float step, float current);
// Whether a point lies on the modulation ring of a dial centred at c with radius R.
bool on_ring(tk::Point c, float radius, tk::Point p);
// Whether a normalised position gives the bound parameter another value than its current one.
bool differs(const fw::ParamRef& param, float v);
// Set of the bound parameter from a normalised position, when its value changes.
void set(widget::Messages& out, const fw::ParamRef& param, float v);
// Begin, Set of the default when it differs, End.
void reset(widget::Messages& out, const fw::ParamRef& param);

} // namespace knob

class Knob final : public tk::Widget {
  public:
    explicit Knob(fw::ParamRef param) : param_(param) {}
    const fw::ParamRef& param() const { return param_; }
    const std::optional<std::string>& caption_text() const { return caption_; }

    Knob& diameter(float d) {
        diameter_ = d;
        return *this;
    }
    Knob& color(tk::Color c) {
        color_ = c;
        return *this;
    }
    Knob& caption(std::string text) {
        caption_ = std::move(text);
        return *this;
    }
    Knob& caption_font(tk::Font f) {
        caption_font_ = f;
        return *this;
    }
    Knob& text_size(float s) {
        text_size_ = s;
        return *this;
    }
    Knob& show_value(bool on) {
        show_value_ = on;
        return *this;
    }
    Knob& bipolar(bool on) {
        bipolar_ = on;
        return *this;
    }
    Knob& disabled(bool on) {
        disabled_ = on;
        return *this;
    }
    // Drawn on a raised surface (the selected effect-chain row), whose shade is the track's: the
    // track and a disabled value arc then take lighter colours of their own.
    Knob& on_raised(bool on) {
        on_raised_ = on;
        return *this;
    }
    Knob& highlighted(bool on) {
        highlighted_ = on;
        return *this;
    }
    // The colours of the modulating sources and the normalised range their routes sweep.
    Knob& ring(std::vector<tk::Color> colors, float a, float b) {
        ring_colors_ = std::move(colors);
        ring_a_ = a;
        ring_b_ = b;
        return *this;
    }
    Knob& ring_param(fw::FloatParam& amount) {
        ring_param_ = &amount;
        return *this;
    }
    Knob& route_gesture(RouteGesture g) {
        route_ = std::move(g);
        return *this;
    }
    Knob& live_value(float v) {
        live_ = v;
        return *this;
    }
    Knob& drop_color(tk::Color c) {
        drop_ = c;
        return *this;
    }

    // diameter x diameter, or 12 wider and 18 taller with a text line.
    tk::Size size() const;
    tk::Length width() const override { return size().width; }
    tk::Length height() const override { return size().height; }
    tk::Node layout(tk::Tree&, const tk::Limits&) override { return tk::Node(size()); }
    void draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle& style, const tk::Node& layout,
              tk::Point cursor, const tk::Rect& viewport) const override;
    tk::Tag tag() const override { return tk::Tag::of<KnobState>(); }
    std::unique_ptr<tk::StateBase> state() const override { return tk::make_state<KnobState>(); }
    void diff(tk::Tree& tree) override { tree.children.clear(); }
    void update(tk::Tree& tree, const tk::Event& event, const tk::Node& layout, tk::Point cursor,
                tk::EventContext& ctx, const tk::Rect& viewport) override;
    tk::Cursor mouse_interaction(const tk::Tree& tree, const tk::Node& layout, tk::Point cursor,
                                 const tk::Rect& viewport) const override;

  private:
    tk::Point center(const tk::Rect& bounds) const;
    bool ring_hit(const tk::Rect& bounds, tk::Point cursor) const;
    void press(KnobState& s, const tk::Rect& bounds, tk::Point cursor, tk::EventContext& ctx, bool touch);
    void move(KnobState& s, const tk::Rect& bounds, tk::Point cursor, tk::EventContext& ctx);
    void release(KnobState& s, const tk::Rect& bounds, tk::Point cursor, tk::EventContext& ctx, bool touch);
    void wheel(KnobState& s, const tk::Event& event, const tk::Rect& bounds, tk::Point cursor,
               tk::EventContext& ctx);
    void end_drags(KnobState& s, tk::EventContext& ctx);
    void draw_dial(const KnobState& s, tk::Canvas& canvas, const tk::Rect& bounds) const;
    void draw_overlay(const KnobState& s, tk::Canvas& canvas, const tk::Rect& bounds) const;
    void draw_text_line(const KnobState& s, tk::Canvas& canvas, const tk::Rect& bounds,
                        const tk::Rect& viewport) const;

    fw::ParamRef param_;
    float diameter_ = 36.0f;
    tk::Color color_ = theme::palette::accent;
    std::optional<std::string> caption_;
    tk::Font caption_font_ = tk::Font::geist();
    float text_size_ = 11.0f;
    bool show_value_ = false;
    bool bipolar_ = false;
    bool disabled_ = false;
    bool on_raised_ = false;
    bool highlighted_ = false;
    std::optional<std::vector<tk::Color>> ring_colors_;
    float ring_a_ = 0.0f, ring_b_ = 0.0f;
    fw::FloatParam* ring_param_ = nullptr;
    std::optional<RouteGesture> route_;
    std::optional<float> live_;
    std::optional<tk::Color> drop_;
};

} // namespace ui
