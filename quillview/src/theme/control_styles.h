// Looks of the parameter slider, the power toggle, the LFO shape view and the envelope editor:
// each widget works out its status, asks for its style here and draws it with the draw helpers.
#pragma once

#include <optional>

#include "quillview/src/theme/palette.h"
#include "toolkit/canvas.h"

namespace theme {

namespace control_colors {
inline constexpr tk::Color dim = tk::Color::hex(0x3A3F46); // off dots, disabled fills
inline constexpr tk::Color thumb_top = tk::Color::hex(0xA4AAB1);
inline constexpr tk::Color thumb_bottom = tk::Color::hex(0x80868E);
inline constexpr tk::Color zero_line = palette::hover_fill;    // LFO view, envelope top guide
inline constexpr tk::Color floor_line = palette::outline;      // envelope bottom guide
inline constexpr tk::Color handle_rim = palette::panel_fill;   // envelope handles
inline constexpr tk::Color value_box = palette::hover_fill;    // envelope value boxes
inline constexpr tk::Color value_name = palette::text_muted;   // "Attack" ... in the boxes
inline constexpr tk::Color value_text = palette::text_primary; // the values in the boxes
inline constexpr float area_alpha = 0.12f;                     // fills under traces and curves
inline constexpr float disabled_opacity = 0.4f;
inline constexpr float hover_lift = 0.08f; // toward white on hovered bodies
// A lit body on a raised surface: as far below its shade as a lit body on an idle row is above.
inline constexpr tk::Color sunk_top = palette::well;
inline constexpr tk::Color sunk_bottom = palette::menu_fill;
} // namespace control_colors

struct SliderStatus {
    bool disabled = false;
    bool hovered = false;
    bool dragging = false;
};
struct SliderStyle {
    float opacity = 1.0f;
    tk::Color fill;
    tk::Color value_text;
    tk::Color label;
    tk::Color thumb_top, thumb_bottom;
    std::optional<tk::Color> halo; // the thumb's outline while hovered or dragged
};
// `color` is the slider's own: its fill bar, halo and value text while dragging.
SliderStyle slider_style(tk::Color color, SliderStatus s);

struct ToggleStatus {
    bool on = false;      // the parameter's shown value
    bool pressed = false; // held down
    bool hovered = false;
    bool disabled = false;
    friend bool operator==(const ToggleStatus&, const ToggleStatus&) = default;
};
struct ToggleStyle {
    float opacity = 1.0f;
    float drop = 0.0f;   // the box sinks by this while lit (normal size only)
    bool sunken = false; // the pressed body (inner shadow) instead of the bevelled one
    tk::Color box_top, box_bottom;
    tk::Color dot; // status dot before a label
    tk::Color label;
    tk::Color symbol; // power symbol without a label
    std::optional<tk::Color> halo;
};
// `on_raised`: the toggle stands on a raised surface (the selected effect-chain row) whose shade
// is the lit body's own, so a lit body sinks darker there.
ToggleStyle toggle_style(tk::Color color, bool compact, ToggleStatus s, bool on_raised = false);

} // namespace theme
