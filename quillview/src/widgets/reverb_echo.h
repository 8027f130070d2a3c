// The reverb's display: the envelope of its impulse response over two seconds, the left channel
// rising from a centre line and the right hanging below it, in dB under the loudest point over a
// 54 dB range; a marker at the pre-delay with a handle on the centre line that drags it. The
// envelope comes from the editor's worker (a private reverb run offline); until the asked one is
// done the view shows the last finished one.
#pragma once

#include <memory>
#include <optional>

#include "framework/params.h"
#include "quillview/src/theme/display_colors.h"
#include "quillview/src/widgets/leaf_widget.h"
#include "quillview/src/widgets/point_drag.h"
#include "quillview/src/widgets/reverb_envelope.h"

namespace ui {

// What the cached layer (grid, centre line, bars, channel labels) shows.
struct ReverbLayerKey {
    const ReverbEnvelope* envelope = nullptr;
    tk::Color left, right;
    friend bool operator==(const ReverbLayerKey&, const ReverbLayerKey&) = default;
};

struct ReverbEchoState : PointDragState {
    // The pre-delay parameter the open drag began on: its Sets and End go there.
    std::optional<HandleParams> drag;
    // The envelope drawn last, kept alive while its layer is cached.
    mutable std::shared_ptr<const ReverbEnvelope> shown;
    mutable tk::GeometryCache layer;
    mutable std::optional<ReverbLayerKey> layer_key;
};

namespace reverb_echo {

inline constexpr float span_s = 2.0f;
inline constexpr float range_db = 54.0f;
inline constexpr float handle_radius = 6.5f; // hovered; 5 at rest

struct Geometry {
    float left = 0, top = 0, width = 1, height = 1;
    float bottom() const { return top + height; }
    float center() const { return top + height * 0.5f; }
    float x_of(float seconds) const { return left + width * seconds / span_s; }
};
Geometry geometry(const tk::Rect& bounds);

// The pre-delay shown: 0..0.25 s, a non-finite value giving 0.
float shown_pre_delay(float seconds);
// The loudest value of either channel (NaN passed over).
float peak(const ReverbEnvelope& e);
// A bar's share of its half height: 1 at the peak, 0 at 54 dB under it and below.
float level(float v, float peak);
// The point index column c of n shows.
size_t column_point(size_t c, size_t n);
// The pre-delay in seconds a drag to x sets (not yet clamped to the parameter's range).
float drag_seconds(const Geometry& g, float x);

} // namespace reverb_echo

class ReverbEchoView final : public LeafWidget {
  public:
    ReverbEchoView(ReverbEnvelopes& envelopes, tk::Length width = tk::Length::fill(),
                   tk::Length height = tk::Length::fill())
        : LeafWidget(width, height), envelopes_(&envelopes) {}

    ReverbEchoView& settings(const ReverbSettings& s) {
        settings_ = s;
        return *this;
    }
    // Without it the view shows no handle and ignores the mouse.
    ReverbEchoView& pre_delay_param(fw::FloatParam& p) {
        pre_delay_param_ = &p;
        return *this;
    }
    ReverbEchoView& colors(tk::Color left, tk::Color right) {
        left_color_ = left;
        right_color_ = right;
        return *this;
    }

    void draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle& style, const tk::Node& layout,
              tk::Point cursor, const tk::Rect& viewport) const override;
    tk::Tag tag() const override { return tk::Tag::of<ReverbEchoState>(); }
    std::unique_ptr<tk::StateBase> state() const override { return tk::make_state<ReverbEchoState>(); }
    void diff(tk::Tree& tree) override { tree.children.clear(); }
    void update(tk::Tree& tree, const tk::Event& event, const tk::Node& layout, tk::Point cursor,
                tk::EventContext& ctx, const tk::Rect& viewport) override;
    tk::Cursor mouse_interaction(const tk::Tree& tree, const tk::Node& layout, tk::Point cursor,
                                 const tk::Rect& viewport) const override;

  private:
    void draw_layer(tk::Canvas& c, const tk::Rect& b, const ReverbEnvelope* e) const;

    ReverbEnvelopes* envelopes_;
    ReverbSettings settings_;
    fw::FloatParam* pre_delay_param_ = nullptr;
    tk::Color left_color_ = theme::palette::accent;
    tk::Color right_color_ = theme::display_colors::second_channel;
};

} // namespace ui
