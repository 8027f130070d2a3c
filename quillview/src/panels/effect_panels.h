// The per-effect panels the effects rack shows for its selected effect: the effect's display
// beside its XY pad (with the two axis pickers), above a row of controls. Built anew at every
// view; nothing here keeps state but the toolkit's own widgets.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillkit/src/params/fx/fx_params.h"
#include "quillview/src/widgets/knob.h"
#include "quillview/src/widgets/param_edit.h"
#include "quillview/src/widgets/reverb_envelope.h"
#include "toolkit/widget.h"

namespace panels {

using ToParam = std::function<tk::Message(ui::ParamEditMessage)>;
// Effect knob index -> the normalised value a route gives it, none when no route reaches it.
using LiveValue = std::function<std::optional<float>(uint8_t)>;
// Effect knob index and its filled knob -> the control a route can reach (its messages the
// builder's own); without a builder such knobs stay plain.
using KnobBuilder = std::function<tk::Element(uint8_t, ui::Knob)>;

// Stacks a square between two elements: the square's side is the room left by the other two,
// never wider than the width and never more than `cap`.
class FlankedSquare final : public tk::Widget {
  public:
    FlankedSquare(tk::Element top, tk::Element centre, tk::Element bottom, float spacing, float cap);
    tk::Length width() const override { return tk::Length::shrink(); }
    tk::Length height() const override { return tk::Length::fill(); }
    std::span<const tk::Element> children() const override { return children_; }
    tk::Node layout(tk::Tree& tree, const tk::Limits& limits) override;
    void draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle& style, const tk::Node& layout,
              tk::Point cursor, const tk::Rect& viewport) const override;
    tk::Cursor mouse_interaction(const tk::Tree& tree, const tk::Node& layout, tk::Point cursor,
                                 const tk::Rect& viewport) const override;

  private:
    std::vector<tk::Element> children_;
    float spacing_, cap_;
};

// The side of a FlankedSquare's square for its limits and its flanks' heights.
float flanked_side(float max_width, float max_height, float top_h, float bottom_h, float spacing, float cap);

// Every entry of the knob list but the one at `other`, with its index, in list order.
std::vector<std::pair<std::string, size_t>> skip_selected(const std::vector<orvel::FxKnob>& knobs,
                                                          size_t other);

// What the panel shows of a float parameter: the routed value when a route reaches its effect
// knob, else its current plain value.
float display_value(const fw::FloatParam& p, uint8_t knob_index, const LiveValue& live);

// A tempo-synced rate or time: while synced, the note-length knob, else the rate's knob (effect
// knob index `k`); beside it the "Sync" toggle.
tk::Element sync_row(fw::FloatParam& rate, fw::EnumParam& sync, const char* caption, uint8_t k,
                     const KnobBuilder& mk = {});
// The chorus's and flanger's two-shape switch (sine, triangle).
tk::Element option_switch(fw::EnumParam& shape);
// The letter, a drop-down of every knob but the other axis's, and the chosen knob's value.
tk::Element pad_axis_picker(const std::vector<orvel::FxKnob>& knobs, const LiveValue& live, tk::Color accent,
                            fw::IntParam& axis, size_t chosen, size_t other, const char* letter);

// The whole panel of an effect byte (0 .. 7; anything else shows an empty body). Its messages
// are `to_param`'s. The reverb's display reads its envelopes from `envelopes` (no display
// without them); `rotor_phases` (horn, drum, in turns) turn the rotary's picture. `knob`
// builds the knobs a route can reach.
tk::Element effect_panel(uint8_t effect, const orvel::FxParams& fx, tk::Color accent, const ToParam& to_param,
                         const LiveValue& live = {},
                         std::optional<std::pair<float, float>> rotor_phases = std::nullopt,
                         ui::ReverbEnvelopes* envelopes = nullptr, const KnobBuilder& knob = {});

} // namespace panels
