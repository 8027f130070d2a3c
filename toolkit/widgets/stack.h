// Layers drawn over each other, and a child pinned at a position inside one.
#pragma once

#include <utility>
#include <vector>

#include "toolkit/widget.h"

namespace tk {

class Stack final : public Widget {
  public:
    Stack& push(Element e) {
        children_.push_back(std::move(e));
        return *this;
    }
    Stack& width(Length l) {
        w_ = l;
        return *this;
    }
    Stack& height(Length l) {
        h_ = l;
        return *this;
    }
    Length width() const override { return w_; }
    Length height() const override { return h_; }
    std::span<Element> children() override { return children_; }
    Node layout(Tree& tree, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override;
    void update(Tree&, const Event&, const Node&, Point, EventContext&, const Rect&) override;
    Cursor mouse_interaction(const Tree&, const Node&, Point, const Rect&) const override;

  private:
    std::vector<Element> children_;
    Length w_ = Length::shrink(), h_ = Length::shrink();
};
template <typename... E> Stack stack(E&&... e) {
    Stack s;
    (s.push(Element(std::forward<E>(e))), ...);
    return s;
}

// A child placed at (x, y) inside the space its parent gives (a stack layer, usually).
class Pin final : public Widget {
  public:
    explicit Pin(Element e) { content_.push_back(std::move(e)); }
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
    Pin& width(Length l) {
        w_ = l;
        return *this;
    }
    Pin& height(Length l) {
        h_ = l;
        return *this;
    }
    Length width() const override { return w_; }
    Length height() const override { return h_; }
    std::span<Element> children() override { return content_; }
    Node layout(Tree& tree, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override;

  private:
    std::vector<Element> content_;
    Point pos_;
    Length w_ = Length::fill(), h_ = Length::fill();
};
inline Pin pin(Element e) {
    return Pin(std::move(e));
}

} // namespace tk
