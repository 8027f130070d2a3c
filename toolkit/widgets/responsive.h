// Content built for the size its parent gives.
#pragma once

#include <functional>
#include <vector>

#include "toolkit/widget.h"

namespace tk {

// The content is rebuilt at every layout, so children() is empty before the first one and spans
// taken earlier must not be kept across a layout.
class Responsive final : public Widget {
  public:
    explicit Responsive(std::function<Element(Size)> view) : view_(std::move(view)) {}
    Length width() const override { return Length::fill(); }
    Length height() const override { return Length::fill(); }
    std::span<const Element> children() const override { return content_; }
    void diff(Tree&) override {} // the content exists only after layout
    Node layout(Tree& tree, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override;

  private:
    // Called once per layout with the resolved size. It must return a real element, because layout
    // dereferences it at once.
    std::function<Element(Size)> view_;
    std::vector<Element> content_;
};
inline Responsive responsive(std::function<Element(Size)> view) {
    return Responsive(std::move(view));
}

} // namespace tk
