// The delay's display and editor: the dry bar and one bar per echo on a time axis, each lower by
// the feedback, with a decay line through their tops; below it the response of the feedback
// loop's low and high cut after one and after three passes. The echo point (the first echo's
// top) drags the time and the feedback together; the two loop points drag the cut frequencies.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "framework/params.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/widgets/leaf_widget.h"
#include "quillview/src/widgets/point_drag.h"

namespace ui {

enum class DelayHandle : uint8_t { Echo, LowCut, HighCut };

// A handle and the parameters it edits: time and feedback for the echo point, one cut for a loop
// point.
struct DelayHandleParams {
    DelayHandle handle = DelayHandle::Echo;
    HandleParams params;
};

// What the cached layer shows; a different key draws it again.
struct DelayLayerKey {
    float time = 0, feedback = 0, low_cut = 0, high_cut = 0, time_max = 0;
    bool echo = false, loop = false;
    tk::Color color;
    friend bool operator==(const DelayLayerKey&, const DelayLayerKey&) = default;
};

struct DelayTapsState : PointDragState {
    // The handle and parameters the open drag began on: a rebuilt view that renumbers the
    // handles (a sync change drops the echo point) still sends the drag's Sets and End there.
    std::optional<HandleParams> drag;
    DelayHandle drag_handle = DelayHandle::Echo;
    mutable tk::GeometryCache layer;
    mutable std::optional<DelayLayerKey> layer_key;
};

namespace delay_taps {

inline constexpr float display_rate = 48000.0f;
inline constexpr float range_db = 48.0f;
inline constexpr size_t max_echoes = 63;

struct Geometry {
    float left = 0, top = 0, width = 1, height = 1;
    float echo_height = 1, echo_bottom = 1; // eh, EB
    bool loop = false;
    float loop_top = 0, loop_height = 1; // LT, LH
    float x_of_hz(float hz) const;
    float y_of_db(float db) const;
};
Geometry geometry(const tk::Rect& bounds, bool loop);

// The values shown, held to what the display can draw (non-finite ones take the quiet end).
struct Shown {
    float time = 0.001f;   // s
    float feedback = 0.0f; // 0..0.99
    float low_cut = 20.0f, high_cut = 20000.0f;
    float time_max = 0.6f; // the time axis when the echo point is shown: max(tmax, 0.6)
};
Shown shown(float time, float feedback, float low_cut, float high_cut, float time_max);

// The time axis in seconds.
float span(const Shown& v, bool echo);
// A level's share of the section's height: 1 at 0 dB, 0 at -48 dB and below.
float level(float amplitude);

struct Echo {
    tk::Point top;
    float height = 0;
    float level = 0;
    uint32_t k = 0;
};
std::vector<Echo> echoes(const Geometry& g, const Shown& v, float span);
// The grid times (0.25 s apart, below the span), each with whether it is a whole second.
std::vector<std::pair<float, bool>> grid(float span);
// The later echoes' tint toward blue for the loop's width.
float filter_tint(const Shown& v, bool loop);
tk::Color echo_color(tk::Color c, uint32_t k, float tint, float level);

std::optional<tk::Point> echo_point(const Geometry& g, const Shown& v);
std::array<tk::Point, 2> loop_points(const Geometry& g, const Shown& v);
// One point per pixel column after `passes` passes.
std::vector<tk::Point> loop_filter_curve(const Geometry& g, const Shown& v, int passes);

// A drag of the echo point to p: (time s, feedback), not yet clamped to the ranges.
std::pair<float, float> echo_drag(const Geometry& g, const Shown& v, tk::Point p);
// A drag of a loop point to x: the frequency in Hz.
float loop_drag(const Geometry& g, float x);

} // namespace delay_taps

class DelayTapsEditor final : public LeafWidget {
  public:
    DelayTapsEditor(tk::Length width = tk::Length::fill(), tk::Length height = tk::Length::fill())
        : LeafWidget(width, height) {}

    // Absent while the delay is synced: there is no echo point then.
    DelayTapsEditor& echo_params(fw::FloatParam& time, fw::FloatParam& feedback) {
        time_ = &time;
        feedback_ = &feedback;
        return *this;
    }
    // Absent: no loop section, the echoes take the whole height.
    DelayTapsEditor& loop_params(fw::FloatParam& low_cut, fw::FloatParam& high_cut) {
        low_cut_ = &low_cut;
        high_cut_ = &high_cut;
        return *this;
    }
    DelayTapsEditor& color(tk::Color c) {
        color_ = c;
        return *this;
    }
    // The time and feedback shown (the synced time, the modulated feedback).
    DelayTapsEditor& values(float delay_time, float feedback) {
        delay_time_ = delay_time;
        feedback_value_ = feedback;
        return *this;
    }

    // The handles in index order: the echo point when present, then the two loop points.
    std::vector<DelayHandle> handles() const;
    // What handle i edits; none for an index past the handles.
    std::optional<DelayHandleParams> handle_params(uint8_t index) const;
    std::vector<tk::Point> handle_points(const tk::Rect& bounds) const;

    void draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle& style, const tk::Node& layout,
              tk::Point cursor, const tk::Rect& viewport) const override;
    tk::Tag tag() const override { return tk::Tag::of<DelayTapsState>(); }
    std::unique_ptr<tk::StateBase> state() const override { return tk::make_state<DelayTapsState>(); }
    void diff(tk::Tree& tree) override { tree.children.clear(); }
    void update(tk::Tree& tree, const tk::Event& event, const tk::Node& layout, tk::Point cursor,
                tk::EventContext& ctx, const tk::Rect& viewport) override;
    tk::Cursor mouse_interaction(const tk::Tree& tree, const tk::Node& layout, tk::Point cursor,
                                 const tk::Rect& viewport) const override;

  private:
    delay_taps::Shown shown() const;
    void drag_to(DelayHandle handle, const HandleParams& d, const delay_taps::Geometry& g, tk::Point p,
                 tk::EventContext& ctx) const;
    void draw_layer(tk::Canvas& f, const tk::Rect& b, const delay_taps::Shown& v) const;

    fw::FloatParam* time_ = nullptr;
    fw::FloatParam* feedback_ = nullptr;
    fw::FloatParam* low_cut_ = nullptr;
    fw::FloatParam* high_cut_ = nullptr;
    tk::Color color_ = theme::palette::accent;
    float delay_time_ = 0.3f;
    float feedback_value_ = 0.4f;
};

} // namespace ui
