#include "toolkit/widget.h"

#include <cmath>

namespace tk {

namespace {
float clampf(float v, float lo, float hi) {
    return std::fmin(std::fmax(v, lo), hi);
}
} // namespace

Limits Limits::width(Length l) const {
    Limits r = *this;
    if (l.kind == Length::Kind::Fixed) {
        const float w = clampf(l.value, min.width, max.width);
        r.min.width = r.max.width = w;
    }
    return r;
}
Limits Limits::height(Length l) const {
    Limits r = *this;
    if (l.kind == Length::Kind::Fixed) {
        const float h = clampf(l.value, min.height, max.height);
        r.min.height = r.max.height = h;
    }
    return r;
}
Limits Limits::min_width(float w) const {
    Limits r = *this;
    r.min.width = clampf(std::fmax(r.min.width, w), 0.0f, r.max.width);
    return r;
}
Limits Limits::max_width(float w) const {
    Limits r = *this;
    r.max.width = std::fmax(std::fmin(r.max.width, w), r.min.width);
    return r;
}
Limits Limits::min_height(float h) const {
    Limits r = *this;
    r.min.height = clampf(std::fmax(r.min.height, h), 0.0f, r.max.height);
    return r;
}
Limits Limits::max_height(float h) const {
    Limits r = *this;
    r.max.height = std::fmax(std::fmin(r.max.height, h), r.min.height);
    return r;
}
Limits Limits::shrink(const Padding& p) const {
    Limits r = *this;
    r.min.width = std::fmax(r.min.width - p.horizontal(), 0.0f);
    r.min.height = std::fmax(r.min.height - p.vertical(), 0.0f);
    r.max.width = std::fmax(r.max.width - p.horizontal(), 0.0f);
    r.max.height = std::fmax(r.max.height - p.vertical(), 0.0f);
    return r;
}

Size Limits::resolve(Length w, Length h, Size intrinsic) const {
    auto axis = [](Length l, float lo, float hi, bool compress, float content) {
        switch (l.kind) {
        case Length::Kind::Fixed:
            return clampf(l.value, lo, hi);
        case Length::Kind::Fill:
        case Length::Kind::FillPortion:
            if (!compress && std::isfinite(hi)) return hi;
            return clampf(content, lo, hi);
        case Length::Kind::Shrink:
            return clampf(content, lo, hi);
        }
        return lo;
    };
    return {axis(w, min.width, max.width, compress_width, intrinsic.width),
            axis(h, min.height, max.height, compress_height, intrinsic.height)};
}

void Node::make_absolute(Point origin) {
    bounds.x += origin.x;
    bounds.y += origin.y;
    for (auto& c : children)
        c.make_absolute(bounds.position());
}

Tree Tree::make(Widget& w) {
    Tree t;
    t.tag = w.tag();
    t.state = w.state();
    for (auto& c : w.children())
        t.children.push_back(make(*c));
    return t;
}

void Tree::diff(Widget& w) {
    if (tag == w.tag())
        w.diff(*this);
    else
        *this = make(w);
}

void Tree::diff_children(std::span<Element> elements) {
    if (children.size() > elements.size()) children.resize(elements.size());
    for (size_t i = 0; i < children.size(); ++i)
        children[i].diff(*elements[i]);
    for (size_t i = children.size(); i < elements.size(); ++i)
        children.push_back(make(*elements[i]));
}

void Widget::update(Tree& tree, const Event& event, const Node& layout, Point cursor, EventContext& ctx,
                    const Rect& viewport) {
    auto ch = children();
    const size_t n = std::min({ch.size(), tree.children.size(), layout.children.size()});
    for (size_t i = 0; i < n; ++i)
        ch[i]->update(tree.children[i], event, layout.children[i], cursor, ctx, viewport);
}

void Widget::operate(Tree& tree, const Node& layout, Operation& op) {
    auto ch = children();
    const size_t n = std::min({ch.size(), tree.children.size(), layout.children.size()});
    for (size_t i = 0; i < n; ++i)
        ch[i]->operate(tree.children[i], layout.children[i], op);
}

Cursor Widget::mouse_interaction(const Tree& tree, const Node& layout, Point cursor,
                                 const Rect& viewport) const {
    auto ch = const_cast<Widget*>(this)->children();
    const size_t n = std::min({ch.size(), tree.children.size(), layout.children.size()});
    for (size_t i = 0; i < n; ++i) {
        const Cursor c = ch[i]->mouse_interaction(tree.children[i], layout.children[i], cursor, viewport);
        if (c != Cursor::Idle) return c;
    }
    return Cursor::Idle;
}

void Widget::overlays(Tree& tree, const Node& layout, std::vector<std::unique_ptr<Overlay>>& out) {
    auto ch = children();
    const size_t n = std::min({ch.size(), tree.children.size(), layout.children.size()});
    for (size_t i = 0; i < n; ++i)
        ch[i]->overlays(tree.children[i], layout.children[i], out);
}

Code code_from_evdev(uint32_t k) {
    switch (k) {
    case 1:
        return Code::Escape;
    case 2:
        return Code::Digit1;
    case 3:
        return Code::Digit2;
    case 4:
        return Code::Digit3;
    case 5:
        return Code::Digit4;
    case 6:
        return Code::Digit5;
    case 7:
        return Code::Digit6;
    case 8:
        return Code::Digit7;
    case 9:
        return Code::Digit8;
    case 10:
        return Code::Digit9;
    case 11:
        return Code::Digit0;
    case 12:
        return Code::Minus;
    case 13:
        return Code::Equal;
    case 14:
        return Code::Backspace;
    case 15:
        return Code::Tab;
    case 16:
        return Code::KeyQ;
    case 17:
        return Code::KeyW;
    case 18:
        return Code::KeyE;
    case 19:
        return Code::KeyR;
    case 20:
        return Code::KeyT;
    case 21:
        return Code::KeyY;
    case 22:
        return Code::KeyU;
    case 23:
        return Code::KeyI;
    case 24:
        return Code::KeyO;
    case 25:
        return Code::KeyP;
    case 26:
        return Code::BracketLeft;
    case 27:
        return Code::BracketRight;
    case 28:
        return Code::Enter;
    case 29:
        return Code::ControlLeft;
    case 30:
        return Code::KeyA;
    case 31:
        return Code::KeyS;
    case 32:
        return Code::KeyD;
    case 33:
        return Code::KeyF;
    case 34:
        return Code::KeyG;
    case 35:
        return Code::KeyH;
    case 36:
        return Code::KeyJ;
    case 37:
        return Code::KeyK;
    case 38:
        return Code::KeyL;
    case 39:
        return Code::Semicolon;
    case 40:
        return Code::Quote;
    case 41:
        return Code::Backquote;
    case 42:
        return Code::ShiftLeft;
    case 43:
        return Code::Backslash;
    case 44:
        return Code::KeyZ;
    case 45:
        return Code::KeyX;
    case 46:
        return Code::KeyC;
    case 47:
        return Code::KeyV;
    case 48:
        return Code::KeyB;
    case 49:
        return Code::KeyN;
    case 50:
        return Code::KeyM;
    case 51:
        return Code::Comma;
    case 52:
        return Code::Period;
    case 53:
        return Code::Slash;
    case 54:
        return Code::ShiftRight;
    case 56:
        return Code::AltLeft;
    case 57:
        return Code::Space;
    case 58:
        return Code::CapsLock;
    case 59:
        return Code::F1;
    case 60:
        return Code::F2;
    case 61:
        return Code::F3;
    case 62:
        return Code::F4;
    case 63:
        return Code::F5;
    case 64:
        return Code::F6;
    case 65:
        return Code::F7;
    case 66:
        return Code::F8;
    case 67:
        return Code::F9;
    case 68:
        return Code::F10;
    case 87:
        return Code::F11;
    case 88:
        return Code::F12;
    case 97:
        return Code::ControlRight;
    case 100:
        return Code::AltRight;
    case 102:
        return Code::Home;
    case 103:
        return Code::ArrowUp;
    case 104:
        return Code::PageUp;
    case 105:
        return Code::ArrowLeft;
    case 106:
        return Code::ArrowRight;
    case 107:
        return Code::End;
    case 108:
        return Code::ArrowDown;
    case 109:
        return Code::PageDown;
    case 110:
        return Code::Insert;
    case 111:
        return Code::Delete;
    case 125:
        return Code::SuperLeft;
    case 126:
        return Code::SuperRight;
    default:
        return Code::Unidentified;
    }
}

} // namespace tk
