// The widget interface: lengths and limits, layout nodes, per-widget tree state, messages, the event
// context, overlays and operations.
#pragma once

#include <any>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "toolkit/canvas.h"
#include "toolkit/event.h"

namespace tk {

inline constexpr float infinity = std::numeric_limits<float>::infinity();

struct Length {
    enum class Kind : uint8_t { Fill, FillPortion, Shrink, Fixed };
    Kind kind = Kind::Shrink;
    float value = 0.0f; // pixels for Fixed, the portion for FillPortion
    static constexpr Length fill() { return {Kind::Fill, 1.0f}; }
    static constexpr Length portion(uint16_t n) { return {Kind::FillPortion, float(n)}; }
    static constexpr Length shrink() { return {Kind::Shrink, 0.0f}; }
    static constexpr Length fixed(float px) { return {Kind::Fixed, px}; }
    constexpr Length() = default;
    constexpr Length(Kind k, float v) : kind(k), value(v) {}
    constexpr Length(float px) : kind(Kind::Fixed), value(px) {} // a plain number is a fixed length
    // The share of free space this length claims (0 for Shrink and Fixed).
    float fill_factor() const { return kind == Kind::Fill ? 1.0f : kind == Kind::FillPortion ? value : 0.0f; }
    bool is_fill() const { return fill_factor() > 0.0f; }
    friend bool operator==(const Length&, const Length&) = default;
};

// The sizes a node may take. A compressed axis makes fill lengths behave as shrink there
// (a row measures its non-filling children so).
struct Limits {
    Size min;
    Size max{infinity, infinity};
    bool compress_width = false;
    bool compress_height = false;

    static Limits none() { return {}; }
    static Limits exact(Size s) { return {s, s}; }
    Limits loose() const { return {{0, 0}, max, compress_width, compress_height}; }
    Limits width(Length l) const;
    Limits height(Length l) const;
    Limits max_width(float w) const;
    Limits max_height(float h) const;
    Limits shrink(const Padding& p) const;
    // The final size: fixed clamped into the limits, fill the maximum (unless compressed or
    // unbounded), shrink the intrinsic size clamped into the limits.
    Size resolve(Length w, Length h, Size intrinsic) const;
};

// A laid-out node. After layout the runtime makes every bounds absolute (window space).
struct Node {
    Rect bounds;
    std::vector<Node> children;
    Node() = default;
    explicit Node(Size s) : bounds{0, 0, s.width, s.height} {}
    Node(Size s, std::vector<Node> c) : bounds{0, 0, s.width, s.height}, children(std::move(c)) {}
    Size size() const { return bounds.size(); }
    Node& move_to(Point p) {
        bounds.x = p.x;
        bounds.y = p.y;
        return *this;
    }
    // Child positions are relative to their parent until this turns them absolute.
    void make_absolute(Point origin = {});
};

// A message of any type: widgets push them, views map them, the application's update reads them.
class Message {
  public:
    Message() = default;
    template <typename T, typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Message>>>
    Message(T&& value) : value_(std::forward<T>(value)) {}
    template <typename T> const T* get() const { return std::any_cast<T>(&value_); }
    template <typename T> bool is() const { return get<T>() != nullptr; }
    bool empty() const { return !value_.has_value(); }

  private:
    std::any value_;
};

// Identity of a tree state type.
struct Tag {
    const void* id = nullptr;
    static Tag stateless() { return {}; }
    template <typename T> static Tag of() {
        static const char unique = 0;
        return {&unique};
    }
    friend bool operator==(const Tag&, const Tag&) = default;
};

struct StateBase {
    virtual ~StateBase() = default;
};
template <typename T> struct StateBox final : StateBase {
    template <typename... A> explicit StateBox(A&&... a) : value(std::forward<A>(a)...) {}
    T value;
};
template <typename T, typename... A> std::unique_ptr<StateBase> make_state(A&&... a) {
    return std::make_unique<StateBox<T>>(std::forward<A>(a)...);
}

class Widget;
class Element;

// Per-widget state that survives view rebuilds at the same position with the same tag.
struct Tree {
    Tag tag;
    std::unique_ptr<StateBase> state;
    std::vector<Tree> children;

    static Tree make(Widget& w);
    // Reconciles this node with the widget now at its position: same tag keeps the state; so does
    // a widget wrapped or unwrapped there (found along first children, a few levels deep).
    void diff(Widget& w);
    // Reconciles the children position by position; extra nodes are dropped, new ones made.
    void diff_children(std::span<const Element> elements);

    // The state as its type; asking for another type than the node holds stops the program.
    template <typename T> T& state_as() {
        require<T>();
        return static_cast<StateBox<T>*>(state.get())->value;
    }
    template <typename T> const T& state_as() const {
        require<T>();
        return static_cast<const StateBox<T>*>(state.get())->value;
    }

  private:
    template <typename T> void require() const {
        if (tag != Tag::of<T>() || !state) {
            std::fprintf(stderr, "tk::Tree: state of the wrong type requested\n");
            std::abort();
        }
    }
};

// Host services a widget's update may use.
class Clipboard {
  public:
    virtual ~Clipboard() = default;
    virtual void write(const std::string& text) = 0;
    virtual std::optional<std::string> read() = 0;
};

// What an update hands to a widget: the message list, the captured flag, the redraw request.
class EventContext {
  public:
    std::vector<Message>& messages;
    Instant now{0};
    Modifiers modifiers; // the modifiers in effect (also learnt from pointer events)
    Clipboard* clipboard = nullptr;

    explicit EventContext(std::vector<Message>& m) : messages(m) {}
    void push(Message m) { messages.push_back(std::move(m)); }
    void capture() { captured_ = true; }
    bool is_captured() const { return captured_; }
    void request_redraw() { redraw_ = true; }
    bool redraw_requested() const { return redraw_; }
    // The widget's layout depends on tree state it changed (a scrolled offset): the runtime lays
    // the view out again after this event, without rebuilding it.
    void request_relayout() { relayout_ = true; }
    bool relayout_requested() const { return relayout_; }

  private:
    bool captured_ = false;
    bool redraw_ = false;
    bool relayout_ = false;
};

// What a container hands down when drawing: the inherited text colour.
struct DrawStyle {
    Color text_color = Color::hex(0xE9EBEE);
};

// Something drawn above the whole view (a drop-down menu, a tooltip); it sees events first.
class Overlay {
  public:
    virtual ~Overlay() = default;
    // Lays itself out in window space for the whole viewport.
    virtual Node layout(Size viewport) = 0;
    virtual void draw(Canvas& canvas, const DrawStyle& style, const Node& layout, Point cursor) = 0;
    virtual void update(const Event&, const Node&, Point, EventContext&) {}
    virtual Cursor mouse_interaction(const Node&, Point) const { return Cursor::Idle; }
    // Whether the pointer is over the overlay (the view and the overlays below then see no cursor).
    virtual bool is_over(const Node& layout, Point cursor) const { return layout.bounds.contains(cursor); }
    // Whether it shows while the widget it belongs to is hovered (a tooltip): it then sees the
    // pointer as the view does, none while the pointer is over any other overlay.
    virtual bool shows_with_view_hover() const { return false; }
};

// Widget identifiers for tasks (focus).
struct Id {
    std::string name;
    friend bool operator==(const Id&, const Id&) = default;
};

// A walk over the tree that widgets take part in (focus by id).
class Operation {
  public:
    virtual ~Operation() = default;
    virtual void focusable(const Id* id, bool& focused) = 0;
};

class Widget {
  public:
    virtual ~Widget() = default;
    virtual Length width() const { return Length::shrink(); }
    virtual Length height() const { return Length::shrink(); }
    virtual Node layout(Tree& tree, const Limits& limits) = 0;
    virtual void draw(const Tree& tree, Canvas& canvas, const DrawStyle& style, const Node& layout,
                      Point cursor, const Rect& viewport) const = 0;
    virtual Tag tag() const { return Tag::stateless(); }
    virtual std::unique_ptr<StateBase> state() const { return nullptr; }
    virtual std::span<const Element> children() const { return {}; }
    virtual void diff(Tree& tree) { tree.diff_children(children()); }
    // Default: every child sees the event, in order.
    virtual void update(Tree& tree, const Event& event, const Node& layout, Point cursor, EventContext& ctx,
                        const Rect& viewport);
    virtual void operate(Tree& tree, const Node& layout, Operation& op);
    // Default: the first child that asks for a shape.
    virtual Cursor mouse_interaction(const Tree& tree, const Node& layout, Point cursor,
                                     const Rect& viewport) const;
    // Default: the overlays of the children.
    virtual void overlays(Tree& tree, const Node& layout, std::vector<std::unique_ptr<Overlay>>& out);
};

// An owned widget: what views return and containers hold.
class Element {
  public:
    Element() = default;
    Element(std::unique_ptr<Widget> w) : widget_(std::move(w)) {}
    // Any widget value converts (and is moved from).
    template <typename W, typename = std::enable_if_t<std::is_base_of_v<Widget, std::decay_t<W>>>>
    Element(W&& w) : widget_(std::make_unique<std::decay_t<W>>(std::move(w))) {}
    Widget& operator*() const { return *widget_; }
    Widget* operator->() const { return widget_.get(); }
    Widget* get() const { return widget_.get(); }
    explicit operator bool() const { return widget_ != nullptr; }

  private:
    std::unique_ptr<Widget> widget_;
};

} // namespace tk
