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

} // namespace ui
