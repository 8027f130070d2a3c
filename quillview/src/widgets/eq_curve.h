// The EQ as a picture: the summed response of its five bands over 20 Hz .. 20 kHz and
// +24 .. -24 dB, with one handle per band. Dragging a handle moves the band's frequency (and the
// gain of the shelves and the mid band); a double click resets the band.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "quillkit/src/params/fx/fx_params.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/widgets/fx_plot.h"
#include "quillview/src/widgets/leaf_widget.h"
#include "quillview/src/widgets/param_edit.h"
#include "quillview/src/widgets/point_drag.h"

namespace ui {

// What the cached curve shows; a different key draws it again.
struct EqCurveKey {
    std::array<float, 9> values{};
    tk::Color color;
    friend bool operator==(const EqCurveKey&, const EqCurveKey&) = default;
};

struct EqCurveState {
    PointDragState points;
    std::optional<HandleParams> drag; // frequency, then gain (none for the cuts)
    // The panel with its grid (bounds only), and the filled curve (values and colour).
    mutable tk::GeometryCache panel;
    mutable tk::GeometryCache curve;
    mutable std::optional<EqCurveKey> curve_key;
};

// ---- The arithmetic, apart from events ----------------------------------------------------------

namespace eq_curve {

constexpr float inset = 8.0f;
constexpr float range_db = 24.0f;
constexpr float sample_rate = 48000.0f; // the response's rate, whatever the host's

// The vertical fraction of a gain (+24 dB at the top; NaN on the middle line) and back.
float gain_fraction(float db);
float fraction_gain(float v);

// The nine values in the response's order: low cut, low shelf frequency and gain, mid
// frequency, gain and Q, high shelf frequency and gain, high cut.
using Values = std::array<float, 9>;

// The five handles: low cut, low shelf, mid, high shelf, high cut (the cuts on the middle line).
std::array<tk::Point, 5> handles(const fx_plot::Plot& plot, const Values& v);
// One point per whole column of the plot.
std::vector<tk::Point> curve(const fx_plot::Plot& plot, const Values& v);
// The band a handle edits shows as active: a gain beyond 0.01 dB, or a cut inside its range
// (normalised strictly between 0.001 and 0.999).
bool handle_active(size_t index, const Values& v, float cut_normalized);

} // namespace eq_curve

class EqCurveEditor final : public LeafWidget {
  public:
    EqCurveEditor(tk::Length width, tk::Length height, const orvel::FxEqParams& params, tk::Color color)
        : LeafWidget(width, height), params_(&params), color_(color) {}

    void draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle& style, const tk::Node& layout,
              tk::Point cursor, const tk::Rect& viewport) const override;
    tk::Tag tag() const override { return tk::Tag::of<EqCurveState>(); }
    std::unique_ptr<tk::StateBase> state() const override { return tk::make_state<EqCurveState>(); }
    void diff(tk::Tree& tree) override { tree.children.clear(); }
    void update(tk::Tree& tree, const tk::Event& event, const tk::Node& layout, tk::Point cursor,
                tk::EventContext& ctx, const tk::Rect& viewport) override;
    tk::Cursor mouse_interaction(const tk::Tree& tree, const tk::Node& layout, tk::Point cursor,
                                 const tk::Rect& viewport) const override;

  private:
    eq_curve::Values values() const;
    HandleParams params_of(uint8_t handle) const;

    const orvel::FxEqParams* params_;
    tk::Color color_;
};

} // namespace ui
