// A pressable box around one child that pushes a message when clicked.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "toolkit/widgets/setters.h"
#include "toolkit/widgets/style.h"

namespace tk {

// The message is optional and doubles as the enabled switch: until on_press is called, the button
// draws as Disabled and takes no presses.
class Button final : public BoxSetters<Button, SetAll> {
  public:
    explicit Button(Element content) : BoxSetters(Length::shrink(), Length::shrink(), {5.0f, 10.0f}) {
        // The single child sits in a vector so that children() can hand it out as a span; layout
        // reads element 0 and relies on it being there.
        content_.push_back(std::move(content));
    }
    Button& on_press(Message m) {
        on_press_ = std::move(m);
        return *this;
    }
    Button& style(std::function<ButtonStyle(ButtonStatus)> s) {
        style_ = std::move(s);
        return *this;
    }
    Tag tag() const override;
    std::unique_ptr<StateBase> state() const override;
    std::span<const Element> children() const override { return content_; }
    Node layout(Tree& tree, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override;
    void update(Tree&, const Event&, const Node&, Point, EventContext&, const Rect&) override;
    Cursor mouse_interaction(const Tree&, const Node&, Point, const Rect&) const override;
    // Kept in the tree rather than in the button, so update can change it and the const draw can
    // read it.
    struct State {
        bool pressed = false;
    };

  private:
    std::vector<Element> content_;
    std::optional<Message> on_press_;
    // Called on each draw with the current status; when empty, a default ButtonStyle is used.
    std::function<ButtonStyle(ButtonStatus)> style_;
};
inline Button button(Element e) {
    return Button(std::move(e));
}

} // namespace tk
