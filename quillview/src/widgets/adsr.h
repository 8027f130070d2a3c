// One envelope (attack, decay, sustain, release) drawn as a filled curve with three handles that
// edit its four parameters: the attack peak moves the attack, the decay's end moves decay and
// sustain, the release's end moves the release. A double click or Ctrl-click on a handle resets
// its parameters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "framework/params.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/widgets/leaf_widget.h"
#include "quillview/src/widgets/param_edit.h"

namespace ui {

// What the cached curve shows; a different key draws it again.
struct AdsrCurveKey {
    std::array<float, 4> values{};
    tk::Color color;
    friend bool operator==(const AdsrCurveKey&, const AdsrCurveKey&) = default;
};

// Gesture state of the editor, kept in the toolkit's tree.
struct AdsrState {
    // A drag keeps the parameters it began on, so its Sets and Ends go there even when a rebuilt
    // view binds the editor to another envelope meanwhile.
    struct Drag {
        uint8_t handle = 0;
        tk::Point start;
        std::array<float, 4> start_values{}; // attack, decay, sustain, release (normalised)
        std::array<fw::FloatParam*, 4> params{};
    };
    std::optional<Drag> drag;
    std::optional<tk::Click> last_click;
    tk::Modifiers modifiers;
    std::optional<uint8_t> last_released;
    std::optional<uint8_t> hovered;
    // The panel and its guides (bounds only), and the filled curve (values and colour).
    mutable tk::GeometryCache panel;
    mutable tk::GeometryCache curve;
    mutable std::optional<AdsrCurveKey> curve_key;
};

// ---- The arithmetic, apart from events ----------------------------------------------------------

namespace adsr {

constexpr float values_height = 36.0f; // the row of value boxes
constexpr float inset = 12.0f;
constexpr float segment = 0.26f; // of the graph width, for each of attack, decay and release
constexpr float plateau = 0.22f; // the sustain's fixed share
constexpr float reach = 11.0f;   // a handle takes presses this far from its centre

struct Geometry {
    float graph_height = 0.0f; // h': the height above the value boxes
    tk::Rect graph;            // the area the curve spans
    std::array<tk::Point, 3> handles;
    float plateau_end = 0.0f;         // x where the sustain ends
    std::array<tk::Point, 5> curve{}; // start, the three handles with the plateau's end between
};
// For bounds and the four normalised values (each clamped to 0..1).
Geometry geometry(const tk::Rect& bounds, bool show_values, const std::array<float, 4>& values);

// The handle a press at p takes: the nearest within reach (the earlier on an exact tie); when
// another lies almost as near (squared distances less than 4 apart) and the nearest is the one
// released last, the other, so that stacked handles are picked in turn.
std::optional<uint8_t> handle_at(const std::array<tk::Point, 3>& handles, tk::Point p,
                                 std::optional<uint8_t> last_released);
bool within_reach(tk::Point handle, tk::Point p);

// The four values after a drag of the handle by (dx, dy) from the start values, over a graph
// of that size; none for a graph with no width or height (the drag changes nothing).
std::optional<std::array<float, 4>> drag(uint8_t handle, const std::array<float, 4>& start, float dx,
                                         float dy, const tk::Rect& graph);

// The parameter indices (0 attack ... 3 release) a handle edits: 1 or 2 of them.
struct HandleParams {
    std::array<uint8_t, 2> index{};
    uint8_t count = 1;
};
HandleParams params_of(uint8_t handle);

} // namespace adsr

class AdsrEditor final : public LeafWidget {
  public:
    AdsrEditor(fw::FloatParam& attack, fw::FloatParam& decay, fw::FloatParam& sustain,
               fw::FloatParam& release, tk::Length width, tk::Length height)
        : LeafWidget(width, height), params_{&attack, &decay, &sustain, &release} {}

    AdsrEditor& color(tk::Color c) {
        color_ = c;
        return *this;
    }
    // A row of four value boxes under the curve, 36 high.
    AdsrEditor& show_values(bool on) {
        show_values_ = on;
        return *this;
    }

    tk::Length height() const override;
    tk::Node layout(tk::Tree& tree, const tk::Limits& limits) override;
    void draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle& style, const tk::Node& layout,
              tk::Point cursor, const tk::Rect& viewport) const override;
    tk::Tag tag() const override { return tk::Tag::of<AdsrState>(); }
    std::unique_ptr<tk::StateBase> state() const override { return tk::make_state<AdsrState>(); }
    void diff(tk::Tree& tree) override { tree.children.clear(); }
    void update(tk::Tree& tree, const tk::Event& event, const tk::Node& layout, tk::Point cursor,
                tk::EventContext& ctx, const tk::Rect& viewport) override;
    tk::Cursor mouse_interaction(const tk::Tree& tree, const tk::Node& layout, tk::Point cursor,
                                 const tk::Rect& viewport) const override;

  private:
    // The shown values (host modulation included), clamped to 0..1.
    std::array<float, 4> shown_values() const;
    adsr::Geometry geometry_of(const tk::Rect& bounds) const {
        return adsr::geometry(bounds, show_values_, shown_values());
    }
    void press(AdsrState& s, const tk::Rect& bounds, tk::Point cursor, tk::EventContext& ctx);
    void move(AdsrState& s, const tk::Rect& bounds, tk::Point cursor, tk::EventContext& ctx);
    static void end_drag(AdsrState& s, tk::EventContext& ctx);
    void draw_values(tk::Canvas& canvas, const tk::Rect& bounds, float graph_height,
                     const tk::Rect& viewport) const;

    std::array<fw::FloatParam*, 4> params_;
    tk::Color color_ = theme::palette::accent;
    bool show_values_ = false;
};

} // namespace ui
