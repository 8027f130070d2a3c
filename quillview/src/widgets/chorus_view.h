// The chorus's display: each voice's delay time over the last three seconds on a 0..40 ms axis,
// "now" at the right edge, animated from a clock in the view's state; the drift range as a faint
// band and, while the wet tone is below 20 kHz, the wet low-pass response in an inset. No
// interaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillview/src/theme/display_colors.h"
#include "quillview/src/widgets/leaf_widget.h"
#include "toolkit/instant.h"

namespace ui {

// What the chorus view draws, each value held to its parameter's range (a non-finite one takes
// the range's quiet end), so that no setting gives a curve off the plot or NaN geometry.
struct ChorusSettings {
    float rate = 0.5f;   // Hz
    float depth = 3.0f;  // ms
    float delay = 10.0f; // ms
    float spread = 0.0f;
    float phase = 0.0f;    // cycles
    float tone = 20000.0f; // Hz
    float drift = 0.0f;
    uint8_t voices = 2;
    bool triangle = false;
    friend bool operator==(const ChorusSettings&, const ChorusSettings&) = default;
};

// What the static layer shows; a different key draws it again.
struct ChorusLayerKey {
    ChorusSettings settings;
    tk::Color color;
    friend bool operator==(const ChorusLayerKey&, const ChorusLayerKey&) = default;
};

struct ChorusViewState {
    // The clock reading of the first frame drawn: the traces' time counts from it.
    mutable std::optional<tk::Instant> started;
    // Under the traces: the grid, titles, drift band and base line.
    mutable tk::GeometryCache layer;
    // Over the traces, so that no trace runs across them: the voice count and tone inset.
    mutable tk::GeometryCache labels;
    mutable std::optional<ChorusLayerKey> layer_key;
};

// ---- The arithmetic, apart from drawing --------------------------------------------------------

namespace chorus_view {

inline constexpr float axis_ms = 40.0f;
inline constexpr float history_s = 3.0f;
inline constexpr float display_rate = 48000.0f;

struct Geometry {
    float left = 0, top = 0, width = 1, height = 1;
    float y_of(float ms) const { return top + height * (1.0f - ms / axis_ms); }
};
Geometry geometry(const tk::Rect& bounds);

ChorusSettings sanitized(const ChorusSettings& s);
// 0 draws as one voice; more than four as four.
uint8_t voice_count(uint8_t voices);
std::string voice_label(uint8_t n);
// The depth that keeps the modulated delay at 1 ms or more.
float effective_depth(const ChorusSettings& s);
// Half the drift band in ms (0 without drift).
float drift_span(const ChorusSettings& s);
tk::Color voice_color(uint8_t n, uint8_t k, float spread, tk::Color color, tk::Color spread_color);
// Voice k's delay over the last three seconds at time t: one point per 3 px, oldest first.
std::vector<tk::Point> trace_points(const Geometry& g, const ChorusSettings& s, uint8_t k, float t);
// The wet low-pass over 100 Hz .. 20 kHz in a box, 24 dB deep.
std::vector<tk::Point> tone_curve(const tk::Rect& box, float tone);
// The inset's box, or none while the tone is open.
std::optional<tk::Rect> tone_box(const Geometry& g, float tone);

} // namespace chorus_view

class ChorusView final : public LeafWidget {
  public:
    ChorusView(tk::Length width = tk::Length::fill(), tk::Length height = tk::Length::fill())
        : LeafWidget(width, height) {}

    ChorusView& settings(const ChorusSettings& s) {
        settings_ = s;
        return *this;
    }
    // One end of the voice colours and the tone curve; the other end of the voice colours.
    ChorusView& colors(tk::Color color, tk::Color spread_color) {
        color_ = color;
        spread_color_ = spread_color;
        return *this;
    }

    void draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle& style, const tk::Node& layout,
              tk::Point cursor, const tk::Rect& viewport) const override;
    tk::Tag tag() const override { return tk::Tag::of<ChorusViewState>(); }
    std::unique_ptr<tk::StateBase> state() const override { return tk::make_state<ChorusViewState>(); }
    void diff(tk::Tree& tree) override { tree.children.clear(); }

  private:
    ChorusSettings settings_;
    tk::Color color_ = theme::palette::accent;
    tk::Color spread_color_ = theme::display_colors::second_channel;
};

} // namespace ui
