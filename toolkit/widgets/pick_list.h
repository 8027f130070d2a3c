// A drop-down choice of one option from a list, with its menu drawn as an overlay; a menu
// taller than its room scrolls (wheel, scroller).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/widgets/setters.h"
#include "toolkit/widgets/style.h"

namespace tk {

class PickList final : public BoxSetters<PickList, SetWidth | SetPadding> {
  public:
    PickList(std::vector<std::string> options, std::optional<size_t> selected,
             std::function<Message(size_t)> on_select)
        : BoxSetters(Length::shrink(), Length::shrink(), {5.0f, 10.0f}), options_(std::move(options)),
          selected_(selected), on_select_(std::move(on_select)) {}
    PickList& font(Font f) {
        font_ = f;
        return *this;
    }
    PickList& text_size(float s) {
        size_ = s;
        return *this;
    }
    // Line height as a multiple of the text size (the field's and each menu row's text line).
    PickList& line_height(float m) {
        line_height_ = m;
        return *this;
    }
    // The closed list's arrow: its size, and the room it takes at the right (the text size unless set).
    PickList& handle_size(float px) {
        handle_ = px;
        return *this;
    }
    PickList& style(std::function<PickListStyle(PickListStatus)> s) {
        style_ = std::move(s);
        return *this;
    }
    PickList& menu_style(MenuStyle s) {
        menu_style_ = std::move(s);
        return *this;
    }
    // The menu's greatest height (border included); longer lists scroll inside it. The menu is
    // never taller than the room the window leaves below or above the field.
    PickList& menu_height(float max) {
        menu_max_h_ = max;
        return *this;
    }
    Tag tag() const override;
    std::unique_ptr<StateBase> state() const override;
    Node layout(Tree& tree, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override;
    void update(Tree&, const Event&, const Node&, Point, EventContext&, const Rect&) override;
    Cursor mouse_interaction(const Tree&, const Node&, Point, const Rect&) const override;
    void overlays(Tree& tree, const Node& layout, std::vector<std::unique_ptr<Overlay>>& out) override;
    struct State {
        bool open = false;
        std::optional<size_t> hovered_option;
        // The menu's scrolling: the offset of its rows, whether it still has to bring the
        // selection into view (at its first layout), and a scroller drag.
        float menu_offset = 0.0f;
        bool menu_fresh = false;
        bool menu_dragging = false;
        float grab_y = 0.0f, grab_offset = 0.0f;
    };

  private:
    friend class MenuOverlay;
    float row_height() const { return size_ * line_height_ + padding_.vertical(); }
    float handle() const { return handle_ ? *handle_ : size_; }
    std::vector<std::string> options_;
    std::optional<size_t> selected_;
    std::function<Message(size_t)> on_select_;
    Font font_ = default_font;
    float size_ = default_text_size;
    float line_height_ = 1.3f;
    std::optional<float> handle_;
    std::function<PickListStyle(PickListStatus)> style_;
    MenuStyle menu_style_;
    float menu_max_h_ = infinity;
};
inline PickList pick_list(std::vector<std::string> options, std::optional<size_t> selected,
                          std::function<Message(size_t)> on_select) {
    return PickList(std::move(options), selected, std::move(on_select));
}

} // namespace tk
