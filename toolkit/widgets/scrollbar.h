// The arithmetic of one vertical scrollbar, shared by the scrollable area and the drop-down menu:
// the offset's range, the scroller on its rail, dragging the scroller and turning wheel amounts
// into pixels. Offsets are pixels of content scrolled out above the viewport.
#pragma once

#include "toolkit/event.h"

namespace tk {

struct ScrollMetrics {
    float viewport = 0.0f; // visible height
    float content = 0.0f;  // height of everything that scrolls

    float max_offset() const;
    bool overflows() const { return max_offset() > 0.0f; }
    // Into 0..max_offset (a NaN gives 0).
    float clamp(float offset) const;
    // The offset after a wheel event: a line is `line` pixels; up (positive) scrolls towards the top.
    float wheel(float offset, const Event& e, float line) const;
    // The offset that shows [top, top + height) of the content, moving as little as possible.
    float reveal(float offset, float top, float height) const;
};

// The scroller on a rail `rail` long: its start from the rail's top and its length, never
// shorter than `min_length` (nor longer than the rail).
struct Scroller {
    float start = 0.0f;
    float length = 0.0f;
    bool contains(float y) const { return y >= start && y < start + length; }
};
Scroller scroller_on(const ScrollMetrics& m, float offset, float rail, float min_length);

// The offset after a press `y` pixels down the rail: on the scroller nothing moves (it is grabbed
// there); beside it, the scroller's middle comes to the press.
float scroller_press(const ScrollMetrics& m, float offset, float rail, float min_length, float y);

// The offset when the scroller, grabbed at `start_offset`, has moved `delta` pixels along the rail.
float scroller_drag(const ScrollMetrics& m, float rail, float min_length, float start_offset, float delta);

} // namespace tk
