// The effect filter's magnitude response for its mode, cutoff and resonance over 20 Hz .. 20 kHz,
// with a handle at the cutoff: sideways sets the cutoff, up and down the resonance relative to
// the press, a double click resets both.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "framework/params.h"
#include "quillview/src/widgets/fx_plot.h"
#include "quillview/src/widgets/leaf_widget.h"
#include "quillview/src/widgets/param_edit.h"
#include "quillview/src/widgets/point_drag.h"

namespace ui {

struct FilterCurveKey {
    float cutoff = 0.0f, resonance = 0.0f;
    uint8_t mode = 0;
    tk::Color color;
    friend bool operator==(const FilterCurveKey&, const FilterCurveKey&) = default;
};

struct FilterResponseState {
    PointDragState points;
    float drag_start_y = 0.0f;
    float drag_start_resonance = 0.0f; // normalised
    std::optional<HandleParams> drag;  // cutoff, resonance
    // The panel with its 0 dB line (bounds only), and the filled curve.
    mutable tk::GeometryCache panel;
    mutable tk::GeometryCache curve;
    mutable std::optional<FilterCurveKey> curve_key;
};

// ---- The arithmetic, apart from events ----------------------------------------------------------

namespace filter_view {

constexpr float inset = 8.0f;
constexpr float sample_rate = 48000.0f;
constexpr float resonance_travel = 160.0f; // pixels upwards for the whole resonance range

// The vertical fraction of a level: +12 dB at the top, 0 dB at 0.2, -48 dB at the bottom.
float level_fraction(float db);
// The filter's level in dB at f (floored at -180 dB); modes above 3 show the low-pass.
float level_db(uint8_t mode, float cutoff, float resonance, float f);
// The handle at the cutoff, at its level held inside the plot (a resonant peak above it sits on
// its top edge, the notch's floor on its bottom edge).
tk::Point handle(const fx_plot::Plot& plot, float cutoff, float resonance, uint8_t mode);
// One point per whole column, clamped to the plot.
std::vector<tk::Point> curve(const fx_plot::Plot& plot, float cutoff, float resonance, uint8_t mode);

// Where a drag at p puts the cutoff (Hz) and the resonance (normalised), from the press.
struct DragValues {
    float cutoff_hz, resonance;
};
DragValues drag(const fx_plot::Plot& plot, float start_y, float start_resonance, tk::Point p);

} // namespace filter_view

class FilterResponseView final : public LeafWidget {
  public:
    FilterResponseView(tk::Length width, tk::Length height, tk::Color color, float cutoff, float resonance,
                       uint8_t mode)
        : LeafWidget(width, height), color_(color), cutoff_(cutoff), resonance_(resonance),
          mode_(mode > 3 ? 0 : mode) {}
    // The cutoff and resonance parameters the handle edits; without them the view only draws.
    FilterResponseView& params(fw::FloatParam& cutoff, fw::FloatParam& resonance) {
        cutoff_param_ = &cutoff;
        resonance_param_ = &resonance;
        return *this;
    }

    void draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle& style, const tk::Node& layout,
              tk::Point cursor, const tk::Rect& viewport) const override;
    tk::Tag tag() const override { return tk::Tag::of<FilterResponseState>(); }
    std::unique_ptr<tk::StateBase> state() const override { return tk::make_state<FilterResponseState>(); }
    void diff(tk::Tree& tree) override { tree.children.clear(); }
    void update(tk::Tree& tree, const tk::Event& event, const tk::Node& layout, tk::Point cursor,
                tk::EventContext& ctx, const tk::Rect& viewport) override;
    tk::Cursor mouse_interaction(const tk::Tree& tree, const tk::Node& layout, tk::Point cursor,
                                 const tk::Rect& viewport) const override;

  private:
    fw::FloatParam* cutoff_param_ = nullptr;
    fw::FloatParam* resonance_param_ = nullptr;
    tk::Color color_;
    float cutoff_;
    float resonance_;
    uint8_t mode_;
};

} // namespace ui
