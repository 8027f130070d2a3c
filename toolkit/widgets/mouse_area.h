// Pointer messages (press, enter, exit, move) for one child.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "toolkit/widget.h"

namespace tk {

// Holds its child in a one-element vector so that children() can hand it out as a span. Each
// message is optional: an unset one is not sent, but hover is tracked all the same.
class MouseArea final : public Widget {
  public:
    explicit MouseArea(Element content) { content_.push_back(std::move(content)); }
    MouseArea& on_press(Message m) {
        on_press_ = std::move(m);
        return *this;
    }
    MouseArea& on_enter(Message m) {
        on_enter_ = std::move(m);
        return *this;
    }
    MouseArea& on_exit(Message m) {
        on_exit_ = std::move(m);
        return *this;
    }
    // Position relative to the area's top-left corner.
    MouseArea& on_move(std::function<Message(Point)> f) {
        on_move_ = std::move(f);
        return *this;
    }
    MouseArea& interaction(Cursor c) {
        cursor_ = c;
        return *this;
    }
    // The child's own length wishes are passed on, so wrapping a widget does not change how its
    // parent sizes it.
    Length width() const override { return content_[0]->width(); }
    Length height() const override { return content_[0]->height(); }
    Tag tag() const override;
    std::unique_ptr<StateBase> state() const override;
    std::span<const Element> children() const override { return content_; }
    Node layout(Tree& tree, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override;
    void update(Tree&, const Event&, const Node&, Point, EventContext&, const Rect&) override;
    Cursor mouse_interaction(const Tree&, const Node&, Point, const Rect&) const override;
    struct State {
        // The last known hover, compared with each cursor event so that one crossing gives one
        // message.
        bool hovered = false;
    };

  private:
    std::vector<Element> content_;
    std::optional<Message> on_press_, on_enter_, on_exit_;
    // A function, unlike the fixed messages above, because its message depends on the position.
    std::function<Message(Point)> on_move_;
    // While empty, the child's cursor shape is the final answer.
    std::optional<Cursor> cursor_;
};
inline MouseArea mouse_area(Element e) {
    return MouseArea(std::move(e));
}

} // namespace tk
