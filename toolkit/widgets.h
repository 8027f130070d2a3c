// The standard widgets: space, text, container, row, column, stack with pinned children, responsive
// root, button, mouse area, tooltip, pick list with its menu, text input, and message mapping.
// Builders are values configured by chained setters and consumed when turned into an Element.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/widget.h"

namespace tk {

enum class Align : uint8_t { Start, Center, End };

// Settings shared by every text element without its own: the editor's default font and size.
inline constexpr Font default_font = Font::geist();
inline constexpr float default_text_size = 16.0f;

// ---- Styles --------------------------------------------------------------------------------------

struct ContainerStyle {
    std::optional<Color> text_color;
    Background background;
    Border border;
    Shadow shadow;
};

enum class ButtonStatus : uint8_t { Active, Hovered, Pressed, Disabled };
struct ButtonStyle {
    Background background;
    Color text_color = Color::hex(0xE9EBEE);
    Border border;
    Shadow shadow;
};

enum class PickListStatus : uint8_t { Active, Hovered, Opened };
struct PickListStyle {
    Color text_color = Color::hex(0xE9EBEE);
    Color placeholder_color = Color::hex(0x7E848C);
    Color handle_color = Color::hex(0x7E848C);
    Background background;
    Border border;
};
struct MenuStyle {
    Background background = Color::hex(0x15171A);
    Border border;
    Color text_color = Color::hex(0x9AA0A8);
    Color selected_text_color = Color::hex(0xE9EBEE);
    Background selected_background = Color::hex(0x24282D);
    Shadow shadow;
};

enum class TextInputStatus : uint8_t { Active, Hovered, Focused, Disabled };
struct TextInputStyle {
    Background background;
    Border border;
    Color icon = Color::hex(0x7E848C);
    Color placeholder = Color::hex(0x7E848C);
    Color value = Color::hex(0xE9EBEE);
    Color selection = Color::hex(0xFF8A3D, 0.35f);
};

// Draws a container look (shadow, background, border) over bounds.
void draw_box(Canvas& canvas, const Rect& bounds, const Background& bg, const Border& border,
              const Shadow& shadow);

// ---- Leaves --------------------------------------------------------------------------------------

class Space final : public Widget {
  public:
    Space(Length w = Length::shrink(), Length h = Length::shrink()) : w_(w), h_(h) {}
    Length width() const override { return w_; }
    Length height() const override { return h_; }
    Node layout(Tree&, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override {}

  private:
    Length w_, h_;
};
inline Space space(Length w, Length h) {
    return Space(w, h);
}
inline Space horizontal_space() {
    return Space(Length::fill(), Length::shrink());
}
inline Space vertical_space() {
    return Space(Length::shrink(), Length::fill());
}

class TextWidget final : public Widget {
  public:
    explicit TextWidget(std::string content) : content_(std::move(content)) {}
    TextWidget& font(Font f) {
        font_ = f;
        return *this;
    }
    TextWidget& size(float s) {
        size_ = s;
        return *this;
    }
    TextWidget& line_height(float m) {
        line_height_ = m;
        return *this;
    }
    TextWidget& color(Color c) {
        color_ = c;
        return *this;
    }
    TextWidget& width(Length l) {
        w_ = l;
        return *this;
    }
    TextWidget& height(Length l) {
        h_ = l;
        return *this;
    }
    TextWidget& align_x(AlignX a) {
        ax_ = a;
        return *this;
    }
    TextWidget& align_y(AlignY a) {
        ay_ = a;
        return *this;
    }
    TextWidget& center() {
        ax_ = AlignX::Center;
        return *this;
    }
    TextWidget& wrapping(Wrapping w) {
        wrap_ = w;
        return *this;
    }
    Length width() const override { return w_; }
    Length height() const override { return h_; }
    Node layout(Tree&, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override;
    const std::string& content() const { return content_; }

  private:
    std::string content_;
    Font font_ = default_font;
    float size_ = default_text_size;
    float line_height_ = 1.3f;
    std::optional<Color> color_;
    Length w_ = Length::shrink(), h_ = Length::shrink();
    AlignX ax_ = AlignX::Left;
    AlignY ay_ = AlignY::Top;
    Wrapping wrap_ = Wrapping::Word;
};
inline TextWidget text(std::string s) {
    return TextWidget(std::move(s));
}

// ---- Containers ----------------------------------------------------------------------------------

class Container final : public Widget {
  public:
    explicit Container(Element content) { content_.push_back(std::move(content)); }
    Container& padding(Padding p) {
        padding_ = p;
        return *this;
    }
    Container& width(Length l) {
        w_ = l;
        return *this;
    }
    Container& height(Length l) {
        h_ = l;
        return *this;
    }
    Container& max_width(float v) {
        max_w_ = v;
        return *this;
    }
    Container& max_height(float v) {
        max_h_ = v;
        return *this;
    }
    Container& align_x(Align a) {
        ax_ = a;
        return *this;
    }
    Container& align_y(Align a) {
        ay_ = a;
        return *this;
    }
    Container& center_x() {
        ax_ = Align::Center;
        return *this;
    }
    Container& center_y() {
        ay_ = Align::Center;
        return *this;
    }
    Container& style(ContainerStyle s) {
        style_ = std::move(s);
        return *this;
    }
    Container& clip(bool c) {
        clip_ = c;
        return *this;
    }
    Length width() const override { return w_; }
    Length height() const override { return h_; }
    std::span<Element> children() override { return content_; }
    Node layout(Tree& tree, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override;

  private:
    std::vector<Element> content_;
    Padding padding_;
    Length w_ = Length::shrink(), h_ = Length::shrink();
    float max_w_ = infinity, max_h_ = infinity;
    Align ax_ = Align::Start, ay_ = Align::Start;
    ContainerStyle style_;
    bool clip_ = false;
};
inline Container container(Element e) {
    return Container(std::move(e));
}

// Row (horizontal) and column (vertical) share one flex layout.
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

// Layers drawn in order; the first sets the size; events go to the top layer first.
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

// Builds its content for the size it is given (fills its parent).
class Responsive final : public Widget {
  public:
    explicit Responsive(std::function<Element(Size)> view) : view_(std::move(view)) {}
    Length width() const override { return Length::fill(); }
    Length height() const override { return Length::fill(); }
    std::span<Element> children() override { return content_; }
    void diff(Tree&) override {} // the content exists only after layout
    Node layout(Tree& tree, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override;

  private:
    std::function<Element(Size)> view_;
    std::vector<Element> content_;
};
inline Responsive responsive(std::function<Element(Size)> view) {
    return Responsive(std::move(view));
}

// Turns the messages its content pushes into other messages.
class Map final : public Widget {
  public:
    Map(Element e, std::function<Message(Message)> f) : f_(std::move(f)) { content_.push_back(std::move(e)); }
    Length width() const override { return content_[0]->width(); }
    Length height() const override { return content_[0]->height(); }
    std::span<Element> children() override { return content_; }
    Node layout(Tree& tree, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override;
    void update(Tree&, const Event&, const Node&, Point, EventContext&, const Rect&) override;

  private:
    std::vector<Element> content_;
    std::function<Message(Message)> f_;
};
inline Map map(Element e, std::function<Message(Message)> f) {
    return Map(std::move(e), std::move(f));
}

// ---- Interactive ---------------------------------------------------------------------------------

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

class MouseArea final : public Widget {
  public:
    explicit MouseArea(Element content) { content_.push_back(std::move(content)); }
    MouseArea& on_press(Message m) {
        on_press_ = std::move(m);
        return *this;
    }
    MouseArea& on_release(Message m) {
        on_release_ = std::move(m);
        return *this;
    }
    MouseArea& on_right_press(Message m) {
        on_right_press_ = std::move(m);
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
    Length width() const override { return content_[0]->width(); }
    Length height() const override { return content_[0]->height(); }
    Tag tag() const override;
    std::unique_ptr<StateBase> state() const override;
    std::span<Element> children() override { return content_; }
    Node layout(Tree& tree, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override;
    void update(Tree&, const Event&, const Node&, Point, EventContext&, const Rect&) override;
    Cursor mouse_interaction(const Tree&, const Node&, Point, const Rect&) const override;
    struct State {
        bool hovered = false;
    };

  private:
    std::vector<Element> content_;
    std::optional<Message> on_press_, on_release_, on_right_press_, on_enter_, on_exit_;
    std::function<Message(Point)> on_move_;
    std::optional<Cursor> cursor_;
};
inline MouseArea mouse_area(Element e) {
    return MouseArea(std::move(e));
}

class Tooltip final : public Widget {
  public:
    enum class Position : uint8_t { Top, Bottom, Left, Right, FollowCursor };
    Tooltip(Element content, Element tip, Position p) : position_(p) {
        children_.push_back(std::move(content));
        children_.push_back(std::move(tip));
    }
    Tooltip& gap(float g) {
        gap_ = g;
        return *this;
    }
    Length width() const override { return children_[0]->width(); }
    Length height() const override { return children_[0]->height(); }
    std::span<Element> children() override { return children_; }
    Node layout(Tree& tree, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override;
    void overlays(Tree& tree, const Node& layout, std::vector<std::unique_ptr<Overlay>>& out) override;

  private:
    friend class TooltipOverlay;
    std::vector<Element> children_;
    Position position_;
    float gap_ = 0.0f;
};
inline Tooltip tooltip(Element content, Element tip, Tooltip::Position p) {
    return Tooltip(std::move(content), std::move(tip), p);
}

class PickList final : public Widget {
  public:
    PickList(std::vector<std::string> options, std::optional<size_t> selected,
             std::function<Message(size_t)> on_select)
        : options_(std::move(options)), selected_(selected), on_select_(std::move(on_select)) {}
    PickList& placeholder(std::string p) {
        placeholder_ = std::move(p);
        return *this;
    }
    PickList& font(Font f) {
        font_ = f;
        return *this;
    }
    PickList& text_size(float s) {
        size_ = s;
        return *this;
    }
    PickList& padding(Padding p) {
        padding_ = p;
        return *this;
    }
    PickList& width(Length l) {
        w_ = l;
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
    Length width() const override { return w_; }
    Length height() const override { return Length::shrink(); }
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
    };

  private:
    friend class MenuOverlay;
    float row_height() const { return size_ * 1.3f + padding_.vertical(); }
    std::vector<std::string> options_;
    std::optional<size_t> selected_;
    std::function<Message(size_t)> on_select_;
    std::string placeholder_;
    Font font_ = default_font;
    float size_ = default_text_size;
    Padding padding_{5.0f, 10.0f};
    Length w_ = Length::shrink();
    std::function<PickListStyle(PickListStatus)> style_;
    MenuStyle menu_style_;
};
inline PickList pick_list(std::vector<std::string> options, std::optional<size_t> selected,
                          std::function<Message(size_t)> on_select) {
    return PickList(std::move(options), selected, std::move(on_select));
}

class TextInput final : public Widget {
  public:
    TextInput(std::string placeholder, std::string value)
        : placeholder_(std::move(placeholder)), value_(std::move(value)) {}
    TextInput& id(Id i) {
        id_ = std::move(i);
        return *this;
    }
    // Without on_input the field is disabled.
    TextInput& on_input(std::function<Message(std::string)> f) {
        on_input_ = std::move(f);
        return *this;
    }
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
    TextInput& padding(Padding p) {
        padding_ = p;
        return *this;
    }
    TextInput& width(Length l) {
        w_ = l;
        return *this;
    }
    // A glyph drawn at the left inside the field (e.g. an icon of the icon font).
    TextInput& icon(std::string glyph, Font f, float size, float spacing) {
        icon_ = glyph;
        icon_font_ = f;
        icon_size_ = size;
        icon_spacing_ = spacing;
        return *this;
    }
    TextInput& style(std::function<TextInputStyle(TextInputStatus)> s) {
        style_ = std::move(s);
        return *this;
    }
    Length width() const override { return w_; }
    Length height() const override { return Length::shrink(); }
    Tag tag() const override;
    std::unique_ptr<StateBase> state() const override;
    Node layout(Tree& tree, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override;
    void update(Tree&, const Event&, const Node&, Point, EventContext&, const Rect&) override;
    void operate(Tree&, const Node&, Operation&) override;
    Cursor mouse_interaction(const Tree&, const Node&, Point, const Rect&) const override;
    struct State {
        bool focused = false;
        size_t cursor = 0; // byte positions into the value
        size_t anchor = 0; // selection is [min(anchor, cursor), max(...))
        bool dragging = false;
        std::optional<Click> last_click;
    };

  private:
    Rect text_bounds(const Rect& b) const;
    void edit(State& s, std::string value, size_t cursor, EventContext& ctx);
    std::string placeholder_, value_;
    std::optional<Id> id_;
    std::function<Message(std::string)> on_input_;
    std::optional<Message> on_submit_;
    Font font_ = default_font;
    float size_ = default_text_size;
    Padding padding_{5.0f};
    Length w_ = Length::fill();
    std::string icon_;
    Font icon_font_ = Font::icons();
    float icon_size_ = 0.0f, icon_spacing_ = 0.0f;
    std::function<TextInputStyle(TextInputStatus)> style_;
};
inline TextInput text_input(std::string placeholder, std::string value) {
    return TextInput(std::move(placeholder), std::move(value));
}

} // namespace tk
