// The common shape of the kit's custom leaf widgets (no child widgets): the builder's stored
// width and height, a leaf layout resolved against the limits, and no children, so the toolkit's
// diff empties the node's children while its state record stays.
#pragma once

#include "toolkit/widget.h"

namespace ui {

class LeafWidget : public tk::Widget {
  public:
    tk::Length width() const override { return width_; }
    tk::Length height() const override { return height_; }
    // Fixed lengths clamp to the limits, fill takes the maximum (shrink on a compressed axis),
    // shrink the minimum.
    tk::Node layout(tk::Tree&, const tk::Limits& limits) override {
        return tk::Node(limits.resolve(width_, height_, {}));
    }

  protected:
    LeafWidget(tk::Length width, tk::Length height) : width_(width), height_(height) {}
    tk::Length width_;
    tk::Length height_;
};

// Keeps a widget's held modifiers current: the toolkit reports every change (also one learnt
// from a pointer event, as an embedded window often has no keyboard focus) as ModifiersChanged.
inline void track_modifiers(const tk::Event& event, tk::Modifiers& held) {
    if (event.type == tk::Event::Type::ModifiersChanged) held = event.modifiers;
}

// The toolkit hands a view a pointer far outside every widget when it knows none (the pointer
// left the window, or it is over an overlay such as a tooltip): that is no position at all.
inline bool pointer_known(tk::Point p) {
    return p.x > -1e8f && p.y > -1e8f;
}
inline tk::Point known_or_origin(tk::Point p) {
    return pointer_known(p) ? p : tk::Point{};
}

} // namespace ui
