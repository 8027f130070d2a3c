// Turns the messages its content pushes into other messages, those of the overlays its content
// opens (a drop-down's menu) as well.
#pragma once

#include <functional>
#include <vector>

#include "toolkit/widget.h"

namespace tk {

class Map final : public Widget {
  public:
    Map(Element e, std::function<Message(Message)> f) : f_(std::move(f)) { content_.push_back(std::move(e)); }
    Length width() const override { return content_[0]->width(); }
    Length height() const override { return content_[0]->height(); }
    std::span<const Element> children() const override { return content_; }
    Node layout(Tree& tree, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override;
    void update(Tree&, const Event&, const Node&, Point, EventContext&, const Rect&) override;
    void overlays(Tree& tree, const Node& layout, std::vector<std::unique_ptr<Overlay>>& out) override;

  private:
    std::vector<Element> content_;
    std::function<Message(Message)> f_;
};
inline Map map(Element e, std::function<Message(Message)> f) {
    return Map(std::move(e), std::move(f));
}

} // namespace tk
