// A tip drawn above the view while the pointer is over its content.
#pragma once

#include <vector>

#include "toolkit/widget.h"

namespace tk {

// Sizes itself from the content alone, so the tip never affects the surrounding layout.
class Tooltip final : public Widget {
  public:
    enum class Position : uint8_t { Top, Bottom, Left, Right, FollowCursor };
    Tooltip(Element content, Element tip, Position p) : position_(p) {
        children_.push_back(std::move(content));
        children_.push_back(std::move(tip));
    }
    // Distance between the content's edge and the tip for the four side positions. Returns the
    // same object so calls can be chained.
    Tooltip& gap(float g) {
        gap_ = g;
        return *this;
    }
    Length width() const override { return children_[0]->width(); }
    Length height() const override { return children_[0]->height(); }
    std::span<const Element> children() const override { return children_; }
    Node layout(Tree& tree, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override;
    void overlays(Tree& tree, const Node& layout, std::vector<std::unique_ptr<Overlay>>& out) override;

  private:
    friend class TooltipOverlay;
    // Index 0 is the content and index 1 the tip. The child trees are indexed in the same order,
    // so the constructor's push order must not change.
    std::vector<Element> children_;
    Position position_;
    float gap_ = 0.0f;
};
inline Tooltip tooltip(Element content, Element tip, Tooltip::Position p) {
    return Tooltip(std::move(content), std::move(tip), p);
}

} // namespace tk
