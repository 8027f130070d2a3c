// Row (horizontal) and column (vertical): children laid out along one axis.
#pragma once

#include <utility>
#include <vector>

#include "toolkit/widgets/setters.h"
#include "toolkit/widgets/style.h"

namespace tk {

// One class serves both directions; the axis is fixed at construction and layout swaps width and
// height to suit.
class Flex : public BoxSetters<Flex, SetAll> {
  public:
    enum class Axis : uint8_t { Horizontal, Vertical };
    explicit Flex(Axis a) : axis_(a) {}
    Flex& push(Element e) {
        // Push order is layout order, and earlier non-filling children get first claim on the
        // space.
        children_.push_back(std::move(e));
        return *this;
    }
    Flex& spacing(float s) {
        spacing_ = s;
        return *this;
    }
    Flex& max_width(float v) {
        max_w_ = v;
        return *this;
    }
    Flex& align_items(Align a) {
        align_ = a;
        return *this;
    }
    std::span<const Element> children() const override { return children_; }
    Node layout(Tree& tree, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override;

  private:
    Axis axis_;
    std::vector<Element> children_;
    // Added between neighbours only, not before the first or after the last.
    float spacing_ = 0.0f;
    // Caps the width on either axis: the main size of a row, the cross size of a column.
    float max_w_ = infinity;
    Align align_ = Align::Start;
};
// The fold pushes the arguments left to right, converting each one to an Element.
template <typename... E> Flex row(E&&... e) {
    Flex f(Flex::Axis::Horizontal);
    (f.push(Element(std::forward<E>(e))), ...);
    return f;
}
template <typename... E> Flex column(E&&... e) {
    Flex f(Flex::Axis::Vertical);
    (f.push(Element(std::forward<E>(e))), ...);
    return f;
}

} // namespace tk
