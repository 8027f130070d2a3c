/*
 * Reads the lengths of finished content and hands fill outward, so a parent has to be completely
 * filled before it is passed in.
 */
#include "quillview/src/builders/layout.h"

namespace ui {

namespace {
// A fixed length turns into shrink: around a 22 px child the container shrinks.
tk::Length follow(tk::Length l) {
    return l.is_fill() ? tk::Length::fill() : tk::Length::shrink();
}
} // namespace

tk::Container wrap(tk::Element content) {
    // Read before content is moved from.
    const tk::Length w = follow(content->width()), h = follow(content->height());
    tk::Container c(std::move(content));
    c.width(w).height(h);
    return c;
}

tk::Flex follow_children(tk::Flex flex) {
    bool fill_w = false, fill_h = false;
    for (const tk::Element& e : flex.children()) {
        fill_w = fill_w || e->width().is_fill();
        fill_h = fill_h || e->height().is_fill();
    }
    if (fill_w) flex.width(tk::Length::fill());
    if (fill_h) flex.height(tk::Length::fill());
    return flex;
}

} // namespace ui
