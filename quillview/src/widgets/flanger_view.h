// The flanger's display: the magnitude of its feedback comb from 0 to 10 kHz on a +18..-36 dB
// axis; grey curves for the two ends of the sweep, the left channel's current response filled
// beneath in the accent colour and the right channel's in the second colour, both moving with
// the LFO from a clock in the view's state. Captions name the colours and the notch spacing.
// No interaction.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quillview/src/theme/display_colors.h"
#include "quillview/src/widgets/leaf_widget.h"
#include "toolkit/instant.h"

namespace ui {

// What the flanger view draws, each value held to its parameter's range (a non-finite one takes
// the range's quiet end).
struct FlangerSettings {
    float rate = 0.3f;  // Hz
    float depth = 2.0f; // ms
    float delay = 3.0f; // ms
    float feedback = 0.5f;
    float mix = 0.5f;
    float phase = 0.0f;    // cycles: the right LFO's lead
    float damp = 20000.0f; // Hz
    bool triangle = false;
    friend bool operator==(const FlangerSettings&, const FlangerSettings&) = default;
};

struct FlangerLayerKey {
    FlangerSettings settings; // the rate and phase do not move the layer but are cheap to compare
    friend bool operator==(const FlangerLayerKey&, const FlangerLayerKey&) = default;
};

struct FlangerViewState {
    mutable std::optional<tk::Instant> started; // the first frame's clock reading
    // The grids, labels and the sweep's two limit curves.
    mutable tk::GeometryCache layer;
    mutable std::optional<FlangerLayerKey> layer_key;
};

namespace flanger_view {

inline constexpr float display_rate = 48000.0f;
inline constexpr float top_hz = 10000.0f;

struct Geometry {
    float left = 0, top = 0, width = 1, height = 1;
    float bottom() const { return top + height; }
    float x_of(float hz) const { return left + width * hz / top_hz; }
    float y_of(float db) const;
};
Geometry geometry(const tk::Rect& bounds);

FlangerSettings sanitized(const FlangerSettings& s);
// The comb's level in dB at f for a delay of n samples.
float comb_magnitude(const FlangerSettings& s, float f, float n);
// One point per 2 px of the plot, from its left edge.
std::vector<tk::Point> response_points(const Geometry& g, const FlangerSettings& s, float n);

// The comb delays in samples (the one sample every read carries included) at time t.
struct Sweep {
    float shortest = 1, longest = 1, left = 1, right = 1;
};
Sweep sweep(const FlangerSettings& s, float t);
// "notches every {} Hz", or "mix 0: dry, no comb" without wet signal.
std::string notch_caption(const FlangerSettings& s, float left_samples);

} // namespace flanger_view

class FlangerView final : public LeafWidget {
  public:
    FlangerView(tk::Length width = tk::Length::fill(), tk::Length height = tk::Length::fill())
        : LeafWidget(width, height) {}

    FlangerView& settings(const FlangerSettings& s) {
        settings_ = s;
        return *this;
    }
    FlangerView& colors(tk::Color left, tk::Color right) {
        left_color_ = left;
        right_color_ = right;
        return *this;
    }

    void draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle& style, const tk::Node& layout,
              tk::Point cursor, const tk::Rect& viewport) const override;
    tk::Tag tag() const override { return tk::Tag::of<FlangerViewState>(); }
    std::unique_ptr<tk::StateBase> state() const override { return tk::make_state<FlangerViewState>(); }
    void diff(tk::Tree& tree) override { tree.children.clear(); }

  private:
    FlangerSettings settings_;
    tk::Color left_color_ = theme::palette::accent;
    tk::Color right_color_ = theme::display_colors::second_channel;
};

} // namespace ui
