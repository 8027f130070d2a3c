// One child, padded, aligned and optionally clipped, over a styled box.
#pragma once

#include <vector>

#include "toolkit/widgets/setters.h"
#include "toolkit/widgets/style.h"

namespace tk {

// Setters only record values; layout applies the size caps and alignment, and draw applies the
// style. Each setter returns the container itself, so calls can be chained.
class Container final : public BoxSetters<Container, SetAll> {
  public:
    // Exactly one child is stored, which layout reads as element 0.
    explicit Container(Element content) { content_.push_back(std::move(content)); }
    Container& max_width(float v) {
        max_w_ = v;
        return *this;
    }
    Container& max_height(float v) {
        max_h_ = v;
        return *this;
    }
    Container& align_x(Align a) {
        ax_ = a;
        return *this;
    }
    Container& align_y(Align a) {
        ay_ = a;
        return *this;
    }
    Container& center_x() {
        // Same effect as align_x(Align::Center); both write one field, so the last call wins.
        ax_ = Align::Center;
        return *this;
    }
    Container& center_y() {
        ay_ = Align::Center;
        return *this;
    }
    Container& style(ContainerStyle s) {
        style_ = std::move(s);
        return *this;
    }
    std::span<const Element> children() const override { return content_; }
    Node layout(Tree& tree, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override;

  private:
    std::vector<Element> content_;
    // Infinity means no cap. Finite values tighten the incoming limits before the container's own
    // width and height are handed to layout.
    float max_w_ = infinity, max_h_ = infinity;
    Align ax_ = Align::Start, ay_ = Align::Start;
    // Its text colour is optional, and when unset the child keeps the inherited colour.
    ContainerStyle style_;
};
inline Container container(Element e) {
    return Container(std::move(e));
}

} // namespace tk
