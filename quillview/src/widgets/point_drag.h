// The handle logic the editable effect displays share: the nearest-handle search, and the press,
// drag and release rules over a list of handle positions. The caller turns the result into
// parameter messages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "framework/params.h"
#include "toolkit/event.h"
#include "toolkit/geometry.h"
#include "toolkit/widget.h"

namespace ui {

// A handle takes presses and hover this far from its centre.
inline constexpr float point_reach = 10.0f;

// Gesture state of a display with handles, kept in the toolkit's tree.
struct PointDragState {
    std::optional<uint8_t> dragging;
    std::optional<uint8_t> hovered;
    std::optional<tk::Click> last_click; // updated only by presses that hit a handle
};

struct PointEvent {
    enum class Kind : uint8_t { Pressed, DoubleClicked, Dragged, Released, HoverChanged };
    Kind kind = Kind::HoverChanged;
    uint8_t index = 0;
    tk::Point position; // Dragged: the cursor
    // A press that found a drag still open (its release went elsewhere) closed that drag first:
    // the caller ends its gesture before it acts on this press.
    std::optional<uint8_t> closed;
};

// The nearest handle within reach of p; on a tie the lower index.
std::optional<uint8_t> nearest_point(std::span<const tk::Point> points, tk::Point p);

// One event through the handle rules. A press counts only inside the bounds grown by the handle
// radius, so a handle drawn beyond the widget never takes a press meant for a neighbour; a
// release closes the drag whatever became of the pointer.
std::optional<PointEvent> point_hit(PointDragState& state, const tk::Event& event, tk::Point cursor,
                                    const tk::Rect& bounds, std::span<const tk::Point> points,
                                    tk::Instant now, float handle_radius);

// The one or two parameters a handle edits; a drag keeps those of its press, so its Sets and
// Ends go there even when a rebuilt view binds the display to others meanwhile.
struct HandleParams {
    fw::FloatParam* first = nullptr;
    fw::FloatParam* second = nullptr;
};

// The messages every handle display sends for a point event: the Ends of a drag the press found
// open, Begins at a press (`drag` takes `pressed`), resets at a double click, Ends at the release.
// A hover change only asks for a redraw. The caller handles Dragged itself (with `drag`). Returns
// whether the event is consumed (all but a hover change): the caller then captures it.
bool apply_point_event(const PointEvent& event, HandleParams pressed, std::optional<HandleParams>& drag,
                       tk::EventContext& ctx);

} // namespace ui
