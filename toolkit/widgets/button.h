// A pressable box around one child that pushes a message when clicked.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "toolkit/widgets/style.h"

namespace tk {

class Button final : public Widget {
  public:
    explicit Button(Element content) { content_.push_back(std::move(content)); }
    Button& on_press(Message m) {
        on_press_ = std::move(m);
        return *this;
    }
    Button& padding(Padding p) {
        padding_ = p;
        return *this;
    }
    Button& width(Length l) {
        w_ = l;
        return *this;
    }
    Button& height(Length l) {
        h_ = l;
        return *this;
    }
    Button& style(std::function<ButtonStyle(ButtonStatus)> s) {
        style_ = std::move(s);
        return *this;
    }
    Button& clip(bool c) {
        clip_ = c;
        return *this;
    }
    Length width() const override { return w_; }
    Length height() const override { return h_; }
    Tag tag() const override;
    std::unique_ptr<StateBase> state() const override;
    std::span<Element> children() override { return content_; }
    Node layout(Tree& tree, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override;
    void update(Tree&, const Event&, const Node&, Point, EventContext&, const Rect&) override;
    Cursor mouse_interaction(const Tree&, const Node&, Point, const Rect&) const override;
    struct State {
        bool pressed = false;
    };

  private:
    std::vector<Element> content_;
    std::optional<Message> on_press_;
    Padding padding_{5.0f, 10.0f};
    Length w_ = Length::shrink(), h_ = Length::shrink();
    std::function<ButtonStyle(ButtonStatus)> style_;
    bool clip_ = false;
};
inline Button button(Element e) {
    return Button(std::move(e));
}

} // namespace tk
