// A horizontal slider for one float parameter: a dark track, a fill bar from the start (or the
// middle, when bipolar) to a round thumb, and an optional label row with the value text. Clicks
// and drags set the value along the track, Shift makes the drag ten times finer, a double click
// or Ctrl-click resets to the default.
#pragma once

#include <optional>
#include <string>

#include "framework/params.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/widgets/param_edit.h"
#include "toolkit/widget.h"

namespace ui {

// Gesture state of a slider, kept in the toolkit's tree.
struct SliderState {
    // Shift held: the value moves by a tenth of the horizontal travel from where it was.
    struct Fine {
        tk::Point last;
        float value = 0.0f;
    };
    // A drag keeps the parameter it began on, so its Sets and End go there even when a rebuilt
    // view binds the slider to another parameter meanwhile.
    struct Drag {
        fw::FloatParam* param = nullptr;
        float offset = 0.0f; // added to the pointer's position value
        std::optional<Fine> fine;
    };
    std::optional<Drag> drag;
    std::optional<tk::Click> last_click;
    tk::Modifiers modifiers;
    bool hovered = false;
    // The track well, redrawn only when its bounds or opacity change (drawing may fill it).
    mutable tk::GeometryCache track;
    mutable std::optional<bool> track_disabled;
};

// ---- The arithmetic, apart from events ----------------------------------------------------------

namespace slider {

constexpr float inset = 6.0f; // from either end to the ends of the track
constexpr float fine_factor = 0.1f;
constexpr float bare_height = 12.0f;  // the height of a length other than fixed
constexpr float label_height = 31.0f; // the same with a label row

// L: the track's length for a width (at least 1).
float track_length(float width);
// The track's centre line for bounds.
float center_y(const tk::Rect& bounds);
// The x position of a normalised value.
float position_of(const tk::Rect& bounds, float u);
// The position value of a pointer x (0..1).
float value_at(const tk::Rect& bounds, float px);
// A fine drag's value after the pointer moved dx pixels.
float fine_step(float value, float dx, float track_length);

// Where the parts lie for bounds and a shown value v (0..1).
struct Geometry {
    tk::Rect track; // the well
    tk::Rect fill;  // the bar, at least a 4 x 4 dot
    tk::Rect thumb; // 12 x 12
};
Geometry geometry(const tk::Rect& bounds, float v, bool bipolar);

} // namespace slider

class ParamSlider final : public tk::Widget {
  public:
    ParamSlider(fw::FloatParam& param, tk::Length width = tk::Length::fill(),
                tk::Length height = tk::Length::shrink())
        : param_(&param), width_(width), height_(height) {}

    ParamSlider& width(tk::Length w) {
        width_ = w;
        return *this;
    }
    ParamSlider& height(tk::Length h) {
        height_ = h;
        return *this;
    }
    ParamSlider& color(tk::Color c) {
        color_ = c;
        return *this;
    }
    // A caption on the left of a label row above the track; the value text stands on its right.
    ParamSlider& label(std::string text) {
        label_ = std::move(text);
        return *this;
    }
    ParamSlider& label_font(tk::Font f) {
        label_font_ = f;
        return *this;
    }
    ParamSlider& text_size(float s) {
        text_size_ = s;
        return *this;
    }
    ParamSlider& bipolar(bool on) {
        bipolar_ = on;
        return *this;
    }
    ParamSlider& disabled(bool on) {
        disabled_ = on;
        return *this;
    }

    tk::Length width() const override { return width_; }
    tk::Length height() const override { return height_; }
    // Only a fixed height is honoured (capped by the maximum); otherwise 12, or 31 with a label.
    tk::Node layout(tk::Tree& tree, const tk::Limits& limits) override;
    void draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle& style, const tk::Node& layout,
              tk::Point cursor, const tk::Rect& viewport) const override;
    tk::Tag tag() const override { return tk::Tag::of<SliderState>(); }
    std::unique_ptr<tk::StateBase> state() const override { return tk::make_state<SliderState>(); }
    void diff(tk::Tree& tree) override { tree.children.clear(); }
    void update(tk::Tree& tree, const tk::Event& event, const tk::Node& layout, tk::Point cursor,
                tk::EventContext& ctx, const tk::Rect& viewport) override;
    tk::Cursor mouse_interaction(const tk::Tree& tree, const tk::Node& layout, tk::Point cursor,
                                 const tk::Rect& viewport) const override;

  private:
    void press(SliderState& s, const tk::Rect& bounds, tk::Point cursor, float t, tk::EventContext& ctx);
    void move(SliderState& s, const tk::Rect& bounds, tk::Point cursor, float t, tk::EventContext& ctx);
    void end_drag(SliderState& s, tk::EventContext& ctx);

    fw::FloatParam* param_;
    tk::Length width_;
    tk::Length height_;
    tk::Color color_ = theme::palette::accent;
    std::optional<std::string> label_;
    tk::Font label_font_ = tk::Font::geist();
    float text_size_ = 11.0f;
    bool bipolar_ = false;
    bool disabled_ = false;
};

} // namespace ui
