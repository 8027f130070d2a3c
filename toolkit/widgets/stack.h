// Layers drawn over each other, and a child pinned at a position inside one.
#pragma once

#include <utility>
#include <vector>

#include "toolkit/widgets/setters.h"

namespace tk {

class Stack final : public BoxSetters<Stack, SetSize> {
  public:
    Stack& push(Element e) {
        children_.push_back(std::move(e));
        return *this;
    }
    std::span<const Element> children() const override { return children_; }
    Node layout(Tree& tree, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override;
    void update(Tree&, const Event&, const Node&, Point, EventContext&, const Rect&) override;
    Cursor mouse_interaction(const Tree&, const Node&, Point, const Rect&) const override;

  private:
    std::vector<Element> children_;
};
template <typename... E> Stack stack(E&&... e) {
    Stack s;
    (s.push(Element(std::forward<E>(e))), ...);
    return s;
}

// A child placed at (x, y) inside the space its parent gives (a stack layer, usually).
class Pin final : public BoxSetters<Pin, SetSize> {
  public:
    explicit Pin(Element e) : BoxSetters(Length::fill(), Length::fill()) { content_.push_back(std::move(e)); }
    Pin& x(float v) {
        pos_.x = v;
        return *this;
    }
    Pin& y(float v) {
        pos_.y = v;
        return *this;
    }
    Pin& position(Point p) {
        pos_ = p;
        return *this;
    }
    std::span<const Element> children() const override { return content_; }
    Node layout(Tree& tree, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override;

  private:
    std::vector<Element> content_;
    Point pos_;
};
inline Pin pin(Element e) {
    return Pin(std::move(e));
}

} // namespace tk
