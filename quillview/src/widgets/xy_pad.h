// Two of an effect's parameters on one pad: the horizontal position sets one, the vertical the
// other (normalised, y upwards). A press jumps the point to the cursor, Shift makes the drag a
// tenth as fast and relative, a double click resets both, the wheel changes the effect's mix.
// The point shows where modulation moves the two values.
#pragma once

#include <optional>
#include <string>

#include "framework/params.h"
#include "quillview/src/widgets/fx_plot.h"
#include "quillview/src/widgets/leaf_widget.h"
#include "quillview/src/widgets/param_edit.h"

namespace ui {

struct FxXyPadState {
    std::optional<tk::Click> last_click;
    tk::Modifiers modifiers;
    // A drag keeps the parameters it began on.
    struct Drag {
        fw::FloatParam* x = nullptr;
        fw::FloatParam* y = nullptr;
        tk::Point last_position;
        float current_x = 0.0f, current_y = 0.0f; // the normalised pair the drag has reached
    };
    std::optional<Drag> drag;
    bool hovered = false;
    mutable tk::GeometryCache panel; // panel and grid, bounds only
};

// ---- The arithmetic, apart from events ----------------------------------------------------------

namespace xy_pad {

constexpr float inset = 16.0f;
constexpr float fine_factor = 0.1f;
constexpr float wheel_step = 0.03f; // normalised per line
constexpr float pixels_per_line = 40.0f;

// The pad area: the bounds inset by 16 (at least 1 x 1).
fx_plot::Plot pad(const tk::Rect& bounds);
// The screen position of a normalised pair, and the pair at a screen position (clamped; NaN 0).
tk::Point position_of(const fx_plot::Plot& pad, float nx, float ny);
struct Pair {
    float x, y;
};
Pair pair_at(const fx_plot::Plot& pad, tk::Point p);
// A fine drag's pair after the pointer moved from `from` to `to`.
Pair fine_step(const fx_plot::Plot& pad, Pair current, tk::Point from, tk::Point to);
// Lines the wheel moved (pixels count 40 to a line).
float wheel_lines(const tk::Event& e);

// Where the readout box of size (w, h) goes for a point at p in the bounds.
tk::Point readout_origin(const tk::Rect& bounds, tk::Point p, float w);

} // namespace xy_pad

class FxXyPad final : public LeafWidget {
  public:
    FxXyPad(fw::FloatParam& x_param, fw::FloatParam& y_param, std::string x_label, std::string y_label,
            tk::Color color, tk::Length width = tk::Length::fill(), tk::Length height = tk::Length::fill())
        : LeafWidget(width, height), x_param_(&x_param), y_param_(&y_param), x_label_(std::move(x_label)),
          y_label_(std::move(y_label)), color_(color) {}
    // The normalised values to show while modulation moves the parameters.
    FxXyPad& modulated(std::optional<float> x, std::optional<float> y) {
        x_modulated_ = x;
        y_modulated_ = y;
        return *this;
    }
    // The parameter the wheel changes (the effect's mix).
    FxXyPad& wheel_param(fw::FloatParam& p) {
        wheel_param_ = &p;
        return *this;
    }

    void draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle& style, const tk::Node& layout,
              tk::Point cursor, const tk::Rect& viewport) const override;
    tk::Tag tag() const override { return tk::Tag::of<FxXyPadState>(); }
    std::unique_ptr<tk::StateBase> state() const override { return tk::make_state<FxXyPadState>(); }
    void diff(tk::Tree& tree) override { tree.children.clear(); }
    void update(tk::Tree& tree, const tk::Event& event, const tk::Node& layout, tk::Point cursor,
                tk::EventContext& ctx, const tk::Rect& viewport) override;
    tk::Cursor mouse_interaction(const tk::Tree& tree, const tk::Node& layout, tk::Point cursor,
                                 const tk::Rect& viewport) const override;

  private:
    void press(FxXyPadState& s, const fx_plot::Plot& pad, tk::Point cursor, tk::EventContext& ctx);
    void move(FxXyPadState& s, const fx_plot::Plot& pad, tk::Point cursor, tk::EventContext& ctx);
    static void end_drag(FxXyPadState& s, tk::EventContext& ctx);

    std::optional<float> x_modulated_, y_modulated_;
    fw::FloatParam* x_param_;
    fw::FloatParam* y_param_;
    std::string x_label_, y_label_;
    fw::FloatParam* wheel_param_ = nullptr;
    tk::Color color_;
};

} // namespace ui
