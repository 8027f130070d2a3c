// Empty room of a given size.
#pragma once

#include "toolkit/widget.h"

namespace tk {

// Holds two lengths and draws nothing; its whole effect is the size that layout gives it.
class Space final : public Widget {
  public:
    Space(Length w = Length::shrink(), Length h = Length::shrink()) : w_(w), h_(h) {}
    Length width() const override { return w_; }
    Length height() const override { return h_; }
    Node layout(Tree&, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override {}

  private:
    Length w_, h_;
};
inline Space space(Length w, Length h) {
    return Space(w, h);
}
// Takes up the free width while asking for no height of its own.
inline Space horizontal_space() {
    return Space(Length::fill(), Length::shrink());
}
// The same along the height, asking for no width.
inline Space vertical_space() {
    return Space(Length::shrink(), Length::fill());
}

} // namespace tk
