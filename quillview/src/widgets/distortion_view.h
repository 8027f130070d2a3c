// What the distortion does, from the displayed values: the shaper's transfer curve, a two-cycle
// sine before and after it, the first fifteen harmonics of a 440 Hz sine after the tone filters,
// and the responses of its filters. A pure display: it ignores events.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "quillview/src/widgets/leaf_widget.h"

namespace ui {

// Everything the picture shows; the cached picture is drawn again when it changes.
struct DistortionValues {
    float drive = 1.0f, tone = 0.5f, bias = 0.0f, low_cut = 20.0f, presence = 0.0f, crossover = 150.0f,
          keep = 0.0f;
    uint8_t shape = 0;
    friend bool operator==(const DistortionValues&, const DistortionValues&) = default;
};

struct DistortionViewState {
    mutable tk::GeometryCache picture;
    mutable std::optional<DistortionValues> key;
    mutable tk::Color key_color;
};

// ---- The arithmetic, apart from drawing ---------------------------------------------------------

namespace distortion_view {

constexpr float inset = 8.0f;
constexpr float sample_rate = 48000.0f;
constexpr float text_size = 9.0f; // every text of the view

struct Layout {
    float s, sq, st;  // the transfer square: side, left, top
    float rx, rw;     // the right column
    float y0, th;     // the traces strip
    float yh, bh, yb; // the harmonics: title line, bar height, baseline
    float ft, fh;     // the filters strip
};
Layout layout(const tk::Rect& bounds);

// The shaper's curve at x for the values (non-finite drive and bias count as 1 and 0).
float shaped(const DistortionValues& v, float x);
// The 121 points of the transfer curve over the square, clipped to it.
std::vector<tk::Point> transfer(const Layout& l, const DistortionValues& v);
// The amplitudes of harmonics 1..15 of a 440 Hz sine through the shaper and the tone filters.
std::array<float, 15> harmonics(const DistortionValues& v);
// The three curves: low cut, tone with presence, clean lows (empty when keep is 0 or less).
std::array<std::vector<tk::Point>, 3> filters(const Layout& l, const DistortionValues& v);
// The even harmonics are marked when the bias makes the curve asymmetric.
bool marks_even(const DistortionValues& v);
// Which of the numbers 1..15 are written under bars `slot` wide: every one that keeps a space
// from its neighbour, taken from 15 down, so that where two-digit numbers would run together
// every other one is written and the last harmonic keeps its number.
std::array<bool, 15> numbered_harmonics(float slot);

} // namespace distortion_view

class DistortionView final : public LeafWidget {
  public:
    DistortionView(tk::Length width, tk::Length height, DistortionValues values, tk::Color color)
        : LeafWidget(width, height), values_(values), color_(color) {}

    void draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle& style, const tk::Node& layout,
              tk::Point cursor, const tk::Rect& viewport) const override;
    tk::Tag tag() const override { return tk::Tag::of<DistortionViewState>(); }
    std::unique_ptr<tk::StateBase> state() const override { return tk::make_state<DistortionViewState>(); }
    void diff(tk::Tree& tree) override { tree.children.clear(); }

  private:
    void paint(tk::Canvas& c, const tk::Rect& bounds) const;

    DistortionValues values_;
    tk::Color color_;
};

} // namespace ui
