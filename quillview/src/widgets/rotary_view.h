// The rotary speaker from above: the rotor with its horn and drum circles, the two microphones
// at the set distance and at plus and minus half the spread, and the rotors' current angles.
// Dragging either microphone sets distance and spread from its position; a double click resets.
#pragma once

#include <array>
#include <optional>
#include <utility>

#include "framework/params.h"
#include "quillview/src/widgets/leaf_widget.h"
#include "quillview/src/widgets/param_edit.h"
#include "quillview/src/widgets/point_drag.h"

namespace ui {

// Metres to the screen.
struct RotaryGeometry {
    float centre_x = 0.0f, centre_y = 0.0f;
    float scale = 1.0f;       // layout units per metre
    float half_height = 0.0f; // metres
    friend bool operator==(const RotaryGeometry&, const RotaryGeometry&) = default;
};

struct RotaryViewState {
    PointDragState points;
    std::optional<HandleParams> drag; // distance, spread
    // While a drag is open the picture keeps the press's fit, so it does not rescale under the
    // cursor.
    std::optional<RotaryGeometry> frozen;
    mutable tk::GeometryCache panel; // bounds only
};

// ---- The arithmetic, apart from events ----------------------------------------------------------

namespace rotary_view {

constexpr float inset = 8.0f;
constexpr float horn_radius = 0.15f, drum_radius = 0.05f; // metres
constexpr float behind = 0.38f;                           // the content's reach left of the rotor

// The fit of distance and spread (drawn clamped to 0.4..2 m and 0..180 degrees) into bounds.
RotaryGeometry geometry(const tk::Rect& bounds, float distance, float spread);
// Microphone 0 (below the rotor) and 1 (above).
std::array<tk::Point, 2> mics(const RotaryGeometry& g, float distance, float spread);
// Distance (m) and spread (degrees, 0..180) of a microphone dragged to p; either one alike.
std::pair<float, float> drag(const RotaryGeometry& g, tk::Point p);

} // namespace rotary_view

class RotaryView final : public LeafWidget {
  public:
    RotaryView(tk::Color color, tk::Length width, tk::Length height, float distance, float spread,
               std::optional<std::pair<float, float>> rotor_phases)
        : LeafWidget(width, height), color_(color), distance_(distance), spread_(spread),
          rotor_phases_(rotor_phases) {}
    // The parameters the microphones edit; without them the view only draws.
    RotaryView& params(fw::FloatParam& distance, fw::FloatParam& spread) {
        distance_param_ = &distance;
        spread_param_ = &spread;
        return *this;
    }

    void draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle& style, const tk::Node& layout,
              tk::Point cursor, const tk::Rect& viewport) const override;
    tk::Tag tag() const override { return tk::Tag::of<RotaryViewState>(); }
    std::unique_ptr<tk::StateBase> state() const override { return tk::make_state<RotaryViewState>(); }
    void diff(tk::Tree& tree) override { tree.children.clear(); }
    void update(tk::Tree& tree, const tk::Event& event, const tk::Node& layout, tk::Point cursor,
                tk::EventContext& ctx, const tk::Rect& viewport) override;
    tk::Cursor mouse_interaction(const tk::Tree& tree, const tk::Node& layout, tk::Point cursor,
                                 const tk::Rect& viewport) const override;

  private:
    RotaryGeometry geometry_of(const RotaryViewState& s, const tk::Rect& bounds) const;

    fw::FloatParam* distance_param_ = nullptr;
    fw::FloatParam* spread_param_ = nullptr;
    tk::Color color_;
    float distance_;
    float spread_;
    std::optional<std::pair<float, float>> rotor_phases_;
};

} // namespace ui
