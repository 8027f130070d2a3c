// Row (horizontal) and column (vertical): children laid out along one axis.
#pragma once

#include <utility>
#include <vector>

#include "toolkit/widgets/style.h"

namespace tk {

class Flex : public Widget {
  public:
    enum class Axis : uint8_t { Horizontal, Vertical };
    explicit Flex(Axis a) : axis_(a) {}
    Flex& push(Element e) {
        children_.push_back(std::move(e));
        return *this;
    }
    Flex& spacing(float s) {
        spacing_ = s;
        return *this;
    }
    Flex& padding(Padding p) {
        padding_ = p;
        return *this;
    }
    Flex& width(Length l) {
        w_ = l;
        return *this;
    }
    Flex& height(Length l) {
        h_ = l;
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
    Flex& clip(bool c) {
        clip_ = c;
        return *this;
    }
    Length width() const override { return w_; }
    Length height() const override { return h_; }
    std::span<Element> children() override { return children_; }
    Node layout(Tree& tree, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override;

  private:
    Axis axis_;
    std::vector<Element> children_;
    float spacing_ = 0.0f;
    Padding padding_;
    Length w_ = Length::shrink(), h_ = Length::shrink();
    float max_w_ = infinity;
    Align align_ = Align::Start;
    bool clip_ = false;
};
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
