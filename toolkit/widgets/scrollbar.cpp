/*
 * Converts between a content offset and the scroller's place on its rail, in both directions.
 * Offsets returned by the wheel, reveal, press and drag functions all end in the clamp to
 * 0..max_offset. Press and drag rebuild the scroller from the metrics, so they need the same rail
 * and min_length as the drawn one.
 */
#include "toolkit/widgets/scrollbar.h"

#include "framework/numeric.h"

namespace tk {

float ScrollMetrics::max_offset() const {
    return num::fmax(num::nan_to(content - viewport, 0.0f), 0.0f);
}

float ScrollMetrics::clamp(float offset) const {
    return num::clamp(offset, 0.0f, max_offset());
}

float ScrollMetrics::wheel(float offset, const Event& e, float line) const {
    const float dy = e.scroll_unit == Event::ScrollUnit::Lines ? e.scroll.y * line : e.scroll.y;
    return clamp(offset - num::finite_or(dy, 0.0f));
}

float ScrollMetrics::reveal(float offset, float top, float height) const {
    if (top < offset) return clamp(top);
    if (top + height > offset + viewport) return clamp(top + height - viewport);
    return clamp(offset);
}

Scroller scroller_on(const ScrollMetrics& m, float offset, float rail, float min_length) {
    rail = num::fmax(rail, 0.0f);
    if (!(m.content > 0.0f) || !m.overflows()) return {0.0f, rail};
    // With viewport 100, content 400 and rail 100 the length is 25 and the travel 75, so offset
    // 150 of 300 starts the scroller at 37.5. Capping min_length at the rail keeps the clamp's
    // bounds in order on a very short rail.
    const float length = num::clamp(rail * m.viewport / m.content, num::fmin(min_length, rail), rail);
    const float travel = rail - length;
    return {travel * m.clamp(offset) / m.max_offset(), length};
}

float scroller_press(const ScrollMetrics& m, float offset, float rail, float min_length, float y) {
    const Scroller s = scroller_on(m, offset, rail, min_length);
    if (s.contains(y)) return m.clamp(offset);
    return scroller_drag(m, rail, min_length, offset, y - (s.start + s.length / 2));
}

float scroller_drag(const ScrollMetrics& m, float rail, float min_length, float start_offset, float delta) {
    const Scroller s = scroller_on(m, start_offset, rail, min_length);
    const float travel = rail - s.length;
    // A scroller that fills its rail cannot move, and dividing by its zero travel is avoided here.
    if (!(travel > 0.0f)) return m.clamp(start_offset);
    return m.clamp(start_offset + delta * m.max_offset() / travel);
}

} // namespace tk
