// A few cycles of one LFO's waveform (more the faster it runs) that doubles as its rate control:
// a horizontal drag or the wheel changes the rate, or the tempo-sync division while the LFO is
// synced, and a double click resets the rate.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "framework/params.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/widgets/leaf_widget.h"
#include "quillview/src/widgets/param_edit.h"

namespace ui {

// What the cached picture shows; a different key draws it again.
struct LfoTraceKey {
    float cycles = 0.0f;
    float depth = 0.0f;
    bool inverted = false;
    uint8_t shape = 0;
    tk::Color color;
    friend bool operator==(const LfoTraceKey&, const LfoTraceKey&) = default;
};

// Gesture state of the view, kept in the toolkit's tree.
struct LfoViewState {
    // Whether the drag sets the division or the rate is decided at the press and kept to the
    // release, whatever the sync parameter does meanwhile, so a free drag always gets its End.
    struct Drag {
        bool synced = false;
        fw::ParamRef param;       // the rate (free) or the sync division (synced)
        float accumulator = 0.0f; // the normalised rate, or the division as a real number
        tk::Point last;
    };
    std::optional<Drag> drag;
    std::optional<tk::Click> last_click;
    tk::Modifiers modifiers;
    // The whole picture, redrawn only when what it shows changes (drawing may fill it).
    mutable tk::GeometryCache picture;
    mutable std::optional<LfoTraceKey> picture_key;
};

// ---- The arithmetic, apart from events ----------------------------------------------------------

namespace lfo_view {

constexpr float inset = 8.0f;
constexpr float free_drag_pixels = 300.0f; // the whole normalised range
constexpr float sync_step_pixels = 24.0f;  // one division
constexpr float fine_factor = 0.2f;        // Shift
constexpr float wheel_step = 0.02f;        // normalised rate per line
constexpr float pixels_per_line = 20.0f;

// Cycles shown for a rate in Hz: 2 up to 0.5 Hz, one more per octave, at most 8.
float cycles(float rate);
// The sample-and-hold level of cycle k (-1..1): a hash of k alone, so every redraw agrees.
float hold_value(uint32_t k);
// The waveform (0 sine, 1 triangle, 2 saw, 3 reverse saw, 4 square, 5 sample and hold; others
// are a sine) at a phase counted in cycles.
float shape_value(uint8_t shape, float phase);

struct Trace {
    float center_y = 0.0f;
    float amplitude = 0.0f;
    tk::Rect zero_line;
    std::vector<tk::Point> points; // one per whole pixel of inner width
};
Trace trace(const tk::Rect& bounds, float rate, float depth, float polarity, uint8_t shape);

// A pointer step of dx pixels as the drag counts it.
float drag_dx(float dx, bool fine);
// The normalised rate after a step: right lowers, left raises, 300 px for the range.
float free_drag(float accumulator, float dx);
// The division accumulator after a step: 24 px per division, unclamped.
float sync_drag(float accumulator, float dx);
// A wheel event's vertical amount in lines.
float wheel_lines(const tk::Event& e);

} // namespace lfo_view

class LfoShapeView final : public LeafWidget {
  public:
    // The LFO panel's view fills the width at a height of 64.
    explicit LfoShapeView(tk::Length width = tk::Length::fill(), tk::Length height = 64.0f)
        : LeafWidget(width, height) {}

    LfoShapeView& color(tk::Color c) {
        color_ = c;
        return *this;
    }
    // Without a rate parameter the view only draws.
    LfoShapeView& rate_param(fw::FloatParam& p) {
        rate_param_ = &p;
        return *this;
    }
    LfoShapeView& sync_param(fw::EnumParam& p) {
        sync_param_ = &p;
        return *this;
    }
    // The rate in Hz to draw: the free rate, or the synced one while synced.
    LfoShapeView& rate(float hz) {
        rate_ = hz;
        return *this;
    }
    LfoShapeView& depth(float d) {
        depth_ = d;
        return *this;
    }
    // Negative draws the waveform upside down.
    LfoShapeView& polarity(float p) {
        polarity_ = p;
        return *this;
    }
    LfoShapeView& shape(uint8_t s) {
        shape_ = s;
        return *this;
    }

    // Synced: a sync parameter is present and holds a division 1..12.
    bool synced() const;

    void draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle& style, const tk::Node& layout,
              tk::Point cursor, const tk::Rect& viewport) const override;
    tk::Tag tag() const override { return tk::Tag::of<LfoViewState>(); }
    std::unique_ptr<tk::StateBase> state() const override { return tk::make_state<LfoViewState>(); }
    void diff(tk::Tree& tree) override { tree.children.clear(); }
    void update(tk::Tree& tree, const tk::Event& event, const tk::Node& layout, tk::Point cursor,
                tk::EventContext& ctx, const tk::Rect& viewport) override;
    tk::Cursor mouse_interaction(const tk::Tree& tree, const tk::Node& layout, tk::Point cursor,
                                 const tk::Rect& viewport) const override;

  private:
    void press(LfoViewState& s, tk::Point cursor, tk::EventContext& ctx);
    void move(LfoViewState& s, tk::Point cursor, tk::EventContext& ctx);
    void wheel(const tk::Event& e, tk::EventContext& ctx);
    static void end_drag(LfoViewState& s, tk::EventContext& ctx);

    tk::Color color_ = theme::palette::accent;
    fw::FloatParam* rate_param_ = nullptr;
    fw::EnumParam* sync_param_ = nullptr;
    float rate_ = 1.0f;
    float depth_ = 1.0f;
    float polarity_ = 0.0f;
    uint8_t shape_ = 0;
};

} // namespace ui
