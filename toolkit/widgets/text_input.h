// A one-line editable text field.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "toolkit/widgets/setters.h"
#include "toolkit/widgets/style.h"
#include "toolkit/widgets/text_editing.h"

namespace tk {

// Holds the text and the callbacks, while what changes between events is in State. The value is
// taken at construction and no method here alters it: edits go out through on_input, and the owner
// shows them by building a field with the new text.
class TextInput final : public BoxSetters<TextInput, SetWidth | SetPadding> {
  public:
    // Fills the width and shrinks to one line in height, with a padding of 5 unless the padding
    // setter changes it.
    TextInput(std::string placeholder, std::string value)
        : BoxSetters(Length::fill(), Length::shrink(), 5.0f), placeholder_(std::move(placeholder)),
          value_(std::move(value)) {}
    // The id is handed to operations that look for a focusable widget; without one they receive a
    // null pointer.
    TextInput& id(Id i) {
        id_ = std::move(i);
        return *this;
    }
    // Without on_input the field is disabled.
    TextInput& on_input(std::function<Message(std::string)> f) {
        on_input_ = std::move(f);
        return *this;
    }
    // Pushed on Enter while the field is focused and enabled; if unset, Enter has no effect beyond
    // capturing the key.
    TextInput& on_submit(Message m) {
        on_submit_ = std::move(m);
        return *this;
    }
    TextInput& font(Font f) {
        font_ = f;
        return *this;
    }
    TextInput& size(float s) {
        size_ = s;
        return *this;
    }
    // The most characters the field takes; typed and pasted text is cut to fit.
    TextInput& max_length(size_t chars) {
        max_chars_ = chars;
        return *this;
    }
    // Counted in characters, so the value's UTF-8 bytes may be more.
    static constexpr size_t default_max_length = 256;
    // Called at each draw with the current status; without it a default TextInputStyle is used.
    TextInput& style(std::function<TextInputStyle(TextInputStatus)> s) {
        style_ = std::move(s);
        return *this;
    }
    Tag tag() const override;
    std::unique_ptr<StateBase> state() const override;
    Node layout(Tree& tree, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override;
    void update(Tree&, const Event&, const Node&, Point, EventContext&, const Rect&) override;
    void operate(Tree&, const Node&, Operation&) override;
    Cursor mouse_interaction(const Tree&, const Node&, Point, const Rect&) const override;
    struct State {
        bool focused = false;
        // Byte positions that may outlast the value they were made for, hence the clamping before
        // use.
        TextSelection selection;
        // True from a single click in the field until the button is released or a press elsewhere
        // removes the focus.
        bool dragging = false;
        std::optional<Click> last_click;
    };

  private:
    Rect text_bounds(const Rect& b) const;
    // Moves the cursor and tells the owner of the new value.
    void edit(State& s, TextEdit e, EventContext& ctx);
    std::string placeholder_, value_;
    std::optional<Id> id_;
    std::function<Message(std::string)> on_input_;
    std::optional<Message> on_submit_;
    Font font_ = default_font;
    float size_ = default_text_size;
    size_t max_chars_ = default_max_length;
    std::function<TextInputStyle(TextInputStatus)> style_;
};
inline TextInput text_input(std::string placeholder, std::string value) {
    return TextInput(std::move(placeholder), std::move(value));
}

} // namespace tk
