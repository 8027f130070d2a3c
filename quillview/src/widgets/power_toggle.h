// A small push button bound to one boolean parameter: each press flips it. Without a label it
// shows a power symbol, with one a status dot and the label. The effects rack's chain rows use
// the same widget under the name `ChainPill`.
#pragma once

#include <optional>
#include <string>

#include "framework/params.h"
#include "quillview/src/theme/control_styles.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/widgets/param_edit.h"
#include "toolkit/widget.h"

namespace ui {

// What the cached face shows; a different key draws it again.
struct ToggleFaceKey {
    theme::ToggleStatus status;
    tk::Color color;
    std::optional<std::string> label;
    bool compact = false;
    bool on_raised = false;
    friend bool operator==(const ToggleFaceKey&, const ToggleFaceKey&) = default;
};

// Gesture state of a toggle, kept in the toolkit's tree.
struct ToggleState {
    bool hovered = false;
    bool pressed = false;
    // The whole button, redrawn only when what it shows changes (drawing may fill it).
    mutable tk::GeometryCache face;
    mutable std::optional<ToggleFaceKey> face_key;
};

// ---- The arithmetic, apart from events ----------------------------------------------------------

namespace toggle {

// The fixed size: 22 x 23 (compact 18 x 18) without a label; with one, ceil(0.6 x 11 x n + 29)
// (compact ceil(0.6 x 10.5 x n + 23)) wide for n characters.
tk::Size size(const std::optional<std::string>& label, bool compact);
// The box's height, and the power symbol's radius in it.
float box_height(bool compact);
float symbol_radius(bool compact);
// Whether the parameter shows on (host modulation included).
bool shows_on(const fw::BoolParam& param);
// Begin; Set of the opposite of what the button shows when that differs from the unmodulated
// value; End.
void flip(widget::Messages& out, fw::BoolParam& param);

} // namespace toggle

class PowerToggle final : public tk::Widget {
  public:
    explicit PowerToggle(fw::BoolParam& param) : param_(&param) {}

    PowerToggle& label(std::string text) {
        label_ = std::move(text);
        return *this;
    }
    PowerToggle& color(tk::Color c) {
        color_ = c;
        return *this;
    }
    PowerToggle& disabled(bool on) {
        disabled_ = on;
        return *this;
    }
    PowerToggle& compact(bool on) {
        compact_ = on;
        return *this;
    }
    // Stands on a raised surface (the selected chain row): lit, its body sinks darker there.
    PowerToggle& on_raised(bool on) {
        on_raised_ = on;
        return *this;
    }

    tk::Length width() const override { return toggle::size(label_, compact_).width; }
    tk::Length height() const override { return toggle::size(label_, compact_).height; }
    // Exactly its size, whatever the limits.
    tk::Node layout(tk::Tree&, const tk::Limits&) override {
        return tk::Node(toggle::size(label_, compact_));
    }
    void draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle& style, const tk::Node& layout,
              tk::Point cursor, const tk::Rect& viewport) const override;
    tk::Tag tag() const override { return tk::Tag::of<ToggleState>(); }
    std::unique_ptr<tk::StateBase> state() const override { return tk::make_state<ToggleState>(); }
    void diff(tk::Tree& tree) override { tree.children.clear(); }
    void update(tk::Tree& tree, const tk::Event& event, const tk::Node& layout, tk::Point cursor,
                tk::EventContext& ctx, const tk::Rect& viewport) override;
    tk::Cursor mouse_interaction(const tk::Tree& tree, const tk::Node& layout, tk::Point cursor,
                                 const tk::Rect& viewport) const override;

  private:
    void draw_face(tk::Canvas& f, const tk::Rect& bounds, const theme::ToggleStyle& st) const;

    fw::BoolParam* param_;
    std::optional<std::string> label_;
    tk::Color color_ = theme::palette::accent;
    bool disabled_ = false;
    bool compact_ = false;
    bool on_raised_ = false;
};

// The chain rows' toggle: the same fields, state, size, drawing and events.
using ChainPill = PowerToggle;

} // namespace ui
