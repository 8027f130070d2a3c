// A row (or grid) of equal segments that shows the values of one enumeration, boolean or
// integer parameter and sets it when a segment is pressed. Each segment carries a short text or
// a small curve icon; the selected one matches the parameter's current value.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/params.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/widgets/leaf_widget.h"
#include "quillview/src/widgets/param_edit.h"

namespace ui {

// A shape over one phase t in [0, 1); drawn clamped to [-1, 1].
using ShapeFn = std::function<float(float)>;

// One segment's content: a text, or a curve icon when `curve` is set.
struct SegmentLabel {
    std::string text;
    ShapeFn curve;
    static SegmentLabel of_text(std::string t) { return {std::move(t), {}}; }
    static SegmentLabel of_curve(ShapeFn f) { return {{}, std::move(f)}; }
    bool is_curve() const { return static_cast<bool>(curve); }
};

// Sine for every byte but 1, which is a triangle.
ShapeFn chorus_shape_icon(uint8_t shape);
// The LFO shapes in their order: sine, triangle, saw, reverse saw, square, sample and hold
// (a byte of 6 or more is a sine).
ShapeFn lfo_shape_icon(uint8_t shape);

// One line of segments inside a dark track, or cells in rows of `columns`.
struct SegmentedLayout {
    bool grid = false;
    uint32_t columns = 1;
    static SegmentedLayout row() { return {}; }
    static SegmentedLayout grid_of(uint32_t columns) { return {true, columns}; }
};

// Tree state: the segment under the pointer.
struct SegmentedState {
    std::optional<size_t> hovered;
};

// ---- The arithmetic, apart from events ----------------------------------------------------------

namespace segmented {

constexpr float row_height = 28.0f;
constexpr float cell_height = 40.0f;

// C, the largest index the parameter's values reach (at least 1).
uint32_t largest_index(const fw::ParamRef& param);
// The segment of the parameter's current value.
uint32_t current_index(const fw::ParamRef& param);
// The widget's fixed height for a segment count.
float height(SegmentedLayout layout, size_t segments, std::optional<float> height_override);

// Where the segments lie in the widget's bounds.
struct Geometry {
    tk::Rect bounds;
    SegmentedLayout layout;
    size_t count = 1; // at least 1
    float gap = 6.0f; // grid
    float cell_w = 0.0f, cell_h = 0.0f;
    tk::Rect segment(size_t i) const;
    // The lowest segment whose rectangle holds the point (unmasked or not).
    std::optional<size_t> at(tk::Point p) const;
};
Geometry geometry(const tk::Rect& bounds, SegmentedLayout layout, size_t segments,
                  std::optional<float> height_override);

// The normalised value that choosing segment k sets, or none when it is the current value.
std::optional<float> chosen_value(const fw::ParamRef& param, size_t k);
// The selection as one gesture: Begin, Set when the value changes, End.
void select(widget::Messages& out, const fw::ParamRef& param, size_t k);

} // namespace segmented

class SegmentedSwitch final : public LeafWidget {
  public:
    SegmentedSwitch(fw::ParamRef param, std::vector<SegmentLabel> segments,
                    tk::Length width = tk::Length::fill())
        : LeafWidget(width, segmented::row_height), param_(param), segments_(std::move(segments)) {}
    const fw::ParamRef& param() const { return param_; }

    SegmentedSwitch& layout(SegmentedLayout l) {
        layout_ = l;
        return *this;
    }
    SegmentedSwitch& selected_override(std::optional<uint32_t> index) {
        selected_override_ = index;
        return *this;
    }
    SegmentedSwitch& label_font(tk::Font f) {
        label_font_ = f;
        return *this;
    }
    // Row layout: the widget's height; grid layout: the cell height (and a gap of 4).
    SegmentedSwitch& height_override(float h) {
        height_override_ = h;
        return *this;
    }
    SegmentedSwitch& width(tk::Length w) {
        width_ = w;
        return *this;
    }
    SegmentedSwitch& accent(tk::Color c) {
        accent_ = c;
        return *this;
    }
    SegmentedSwitch& sublabels(std::vector<std::string> s) {
        sublabels_ = std::move(s);
        return *this;
    }
    // Bit i dims segment i and makes it inert (segments 64 and above are never masked).
    SegmentedSwitch& disabled_mask(uint64_t mask) {
        disabled_mask_ = mask;
        return *this;
    }
    SegmentedSwitch& text_size(float s) {
        text_size_ = s;
        return *this;
    }
    SegmentedSwitch& disabled(bool on) {
        disabled_ = on;
        return *this;
    }
    SegmentedSwitch& dot_style(bool on) {
        dot_style_ = on;
        return *this;
    }

    tk::Length width() const override { return width_; }
    tk::Length height() const override {
        return segmented::height(layout_, segments_.size(), height_override_);
    }
    tk::Node layout(tk::Tree&, const tk::Limits& limits) override {
        return tk::Node(limits.resolve(width_, height(), {}));
    }
    void draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle& style, const tk::Node& layout,
              tk::Point cursor, const tk::Rect& viewport) const override;
    tk::Tag tag() const override { return tk::Tag::of<SegmentedState>(); }
    std::unique_ptr<tk::StateBase> state() const override { return tk::make_state<SegmentedState>(); }
    void diff(tk::Tree& tree) override { tree.children.clear(); }
    void update(tk::Tree& tree, const tk::Event& event, const tk::Node& layout, tk::Point cursor,
                tk::EventContext& ctx, const tk::Rect& viewport) override;
    tk::Cursor mouse_interaction(const tk::Tree& tree, const tk::Node& layout, tk::Point cursor,
                                 const tk::Rect& viewport) const override;

    // The segment a point chooses: none while disabled, on a masked segment or in the track's
    // margin.
    std::optional<size_t> hit(const tk::Rect& bounds, tk::Point p) const;

  private:
    segmented::Geometry geometry_of(const tk::Rect& bounds) const {
        return segmented::geometry(bounds, layout_, segments_.size(), height_override_);
    }
    bool masked(size_t i) const { return i < 64 && (disabled_mask_ >> i) & 1u; }
    void draw_background(tk::Canvas& canvas, const tk::Rect& r, bool selected, bool hovered,
                         float alpha) const;
    void draw_content(tk::Canvas& canvas, const tk::Rect& r, size_t i, bool selected, bool hovered,
                      float alpha, const tk::Rect& clip) const;

    fw::ParamRef param_;
    std::vector<SegmentLabel> segments_;
    SegmentedLayout layout_;
    std::optional<uint32_t> selected_override_;
    tk::Font label_font_ = tk::Font::geist();
    std::optional<float> height_override_;
    tk::Color accent_ = theme::palette::accent;
    std::vector<std::string> sublabels_; // a second line under segment i where it has an entry i
    uint64_t disabled_mask_ = 0;
    float text_size_ = 11.0f;
    bool disabled_ = false;
    bool dot_style_ = false;
};

} // namespace ui
