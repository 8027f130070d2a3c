// The voice page's vowel pad: one drag moves the two vowel parameters together (F2 across, F1
// down) over a grid that shows where the five vowels of the chosen table lie, the current position
// with its guide lines and halo, the sounding voice's recent path and its position after
// modulation. Its only output is parameter edits on the two vowel parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "framework/params.h"
#include "quillview/src/widgets/leaf_widget.h"
#include "quillview/src/widgets/param_edit.h"
#include "src/editor/editor_display.h"

namespace orvel {

// Tree state: the last press (for double clicks), the held modifiers and the open drag.
struct VowelPadState {
    std::optional<tk::Click> previous_click;
    tk::Modifiers modifiers;
    bool dragging = false;
};

class VowelPad final : public ui::LeafWidget {
  public:
    // The trail is in pad values 0..1, oldest first; while `voice` sounds, its pad position is
    // shown as the live one. The pad reads both while it draws, so that a frame in which only the
    // voice moved needs no new view: they must outlive the pad (the editor's own do).
    VowelPad(tk::Length width, tk::Length height, fw::FloatParam& x, fw::FloatParam& y,
             const std::vector<tk::Point>& trail, const EditorDisplay& voice, uint8_t table)
        : LeafWidget(width, height), x_(&x), y_(&y), trail_(&trail), voice_(&voice), table_(table) {}
    VowelPad(tk::Length, tk::Length, fw::FloatParam&, fw::FloatParam&, std::vector<tk::Point>&&,
             const EditorDisplay&, uint8_t) = delete;
    VowelPad(tk::Length, tk::Length, fw::FloatParam&, fw::FloatParam&, const std::vector<tk::Point>&,
             const EditorDisplay&&, uint8_t) = delete;

    // The plot area: margins of 0.0875 w left and right, 0.1125 h above and below.
    static tk::Rect plot_area(const tk::Rect& bounds);
    // Pad values (0..1 across and down) of a pointer position, clamped to the plot area's edges;
    // none on an axis the plot area has no extent on.
    static std::optional<float> axis_value(float p, float start, float extent);
    // The Sets that bring the parameters to the pointer's position, x first, each only when it
    // changes.
    void position_to_values(widget::Messages& out, const tk::Rect& bounds, tk::Point p) const;

    void draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle& style, const tk::Node& layout,
              tk::Point cursor, const tk::Rect& viewport) const override;
    tk::Tag tag() const override { return tk::Tag::of<VowelPadState>(); }
    std::unique_ptr<tk::StateBase> state() const override { return tk::make_state<VowelPadState>(); }
    void diff(tk::Tree& tree) override { tree.children.clear(); }
    void update(tk::Tree& tree, const tk::Event& event, const tk::Node& layout, tk::Point cursor,
                tk::EventContext& ctx, const tk::Rect& viewport) override;
    tk::Cursor mouse_interaction(const tk::Tree& tree, const tk::Node& layout, tk::Point cursor,
                                 const tk::Rect& viewport) const override;

  private:
    fw::FloatParam* x_;
    fw::FloatParam* y_;
    const std::vector<tk::Point>* trail_;
    const EditorDisplay* voice_;
    uint8_t table_;
};

} // namespace orvel
