#include "toolkit/widgets/text_input.h"

#include <algorithm>
#include <cmath>

#include "toolkit/text.h"

namespace tk {

Tag TextInput::tag() const {
    return Tag::of<State>();
}
std::unique_ptr<StateBase> TextInput::state() const {
    return make_state<State>();
}

Node TextInput::layout(Tree&, const Limits& limits) {
    const Limits l = limits.width(w_);
    const float h = std::fmax(size_, icon_size_) * 1.3f + padding_.vertical();
    return Node(l.resolve(w_, Length::shrink(), {0, h}));
}

Rect TextInput::text_bounds(const Rect& b) const {
    Rect r = b.shrunk(padding_.top, padding_.right, padding_.bottom, padding_.left);
    if (!icon_.empty()) {
        const float w = TextEngine::current().measure(icon_, icon_font_, icon_size_) + icon_spacing_;
        r.x += w;
        r.width = std::fmax(r.width - w, 0.0f);
    }
    return r;
}

void TextInput::draw(const Tree& tree, Canvas& c, const DrawStyle&, const Node& l, Point cursor,
                     const Rect&) const {
    const auto& st = tree.state_as<State>();
    const TextInputStatus status = !on_input_                  ? TextInputStatus::Disabled
                                   : st.focused                ? TextInputStatus::Focused
                                   : l.bounds.contains(cursor) ? TextInputStatus::Hovered
                                                               : TextInputStatus::Active;
    const TextInputStyle ts = style_ ? style_(status) : TextInputStyle{};
    draw_box(c, l.bounds, ts.background, ts.border, {});
    auto& te = TextEngine::current();
    if (!icon_.empty()) {
        Text it;
        it.content = icon_;
        it.font = icon_font_;
        it.size = icon_size_;
        it.color = ts.icon;
        it.bounds = l.bounds.shrunk(padding_.top, padding_.right, padding_.bottom, padding_.left);
        it.align_y = AlignY::Center;
        c.draw_text(it);
    }
    const Rect tb = text_bounds(l.bounds);
    const size_t cur = std::min(st.cursor, value_.size()), anc = std::min(st.anchor, value_.size());
    const float cursor_x = te.offset_of(value_, font_, size_, cur);
    // Scrolled so that the cursor stays visible.
    const float scroll = std::fmax(0.0f, cursor_x - tb.width + 1.0f);
    c.push_clip(tb);
    if (st.focused && cur != anc) {
        const float a = te.offset_of(value_, font_, size_, std::min(cur, anc));
        const float b = te.offset_of(value_, font_, size_, std::max(cur, anc));
        c.fill_quad({{tb.x + a - scroll, tb.y, b - a, tb.height}, {}, {}, ts.selection});
    }
    Text t;
    t.content = value_.empty() ? placeholder_ : value_;
    t.color = value_.empty() ? ts.placeholder : ts.value;
    t.font = font_;
    t.size = size_;
    t.bounds = {tb.x - scroll, tb.y, infinity, tb.height};
    t.align_y = AlignY::Center;
    c.draw_text(t);
    if (st.focused && cur == anc)
        c.fill_quad({{std::round(tb.x + cursor_x - scroll), tb.y, 1.0f, tb.height}, {}, {}, ts.value});
    c.pop_clip();
}

void TextInput::edit(State& s, std::string value, size_t cursor, EventContext& ctx) {
    s.cursor = s.anchor = cursor;
    if (on_input_) ctx.push(on_input_(std::move(value)));
    ctx.request_redraw();
}

void TextInput::update(Tree& tree, const Event& e, const Node& l, Point cursor, EventContext& ctx,
                       const Rect&) {
    auto& st = tree.state_as<State>();
    auto& te = TextEngine::current();
    const std::string& v = value_;
    st.cursor = std::min(st.cursor, v.size());
    st.anchor = std::min(st.anchor, v.size());
    const Rect tb = text_bounds(l.bounds);
    const float scroll = std::fmax(0.0f, te.offset_of(v, font_, size_, st.cursor) - tb.width + 1.0f);
    auto hit = [&](Point p) { return te.hit(v, font_, size_, p.x - tb.x + scroll); };
    const size_t lo = std::min(st.cursor, st.anchor), hi = std::max(st.cursor, st.anchor);

    switch (e.type) {
    case Event::Type::ButtonPressed:
        if (e.button != MouseButton::Left) return;
        if (!ctx.is_captured() && on_input_ && l.bounds.contains(cursor)) {
            st.focused = true;
            const Click click = Click::next(cursor, e.button, ctx.now, st.last_click);
            st.last_click = click;
            const size_t at = hit(cursor);
            if (click.kind == Click::Kind::Single) {
                st.cursor = st.anchor = at;
                st.dragging = true;
            } else if (click.kind == Click::Kind::Double) {
                size_t a = at, b = at;
                while (a > 0 && v[a - 1] != ' ')
                    a = utf8_prev(v, a);
                while (b < v.size() && v[b] != ' ')
                    b = utf8_next(v, b);
                st.anchor = a;
                st.cursor = b;
            } else {
                st.anchor = 0;
                st.cursor = v.size();
            }
            ctx.capture();
            ctx.request_redraw();
        } else if (st.focused) {
            st.focused = false;
            st.dragging = false;
            ctx.request_redraw();
        }
        return;
    case Event::Type::CursorMoved:
        if (st.dragging) {
            st.cursor = hit(cursor);
            ctx.request_redraw();
        }
        return;
    case Event::Type::ButtonReleased:
        st.dragging = false;
        return;
    case Event::Type::KeyPressed:
        break;
    default:
        return;
    }
    if (!st.focused || !on_input_ || ctx.is_captured()) return;
    const Modifiers& m = e.modifiers;
    const auto erase_selection = [&](std::string& s) {
        s.erase(lo, hi - lo);
        return lo;
    };
    ctx.capture();
    if (m.ctrl && !m.alt) {
        const std::string& ch = e.key.character;
        if (ch == "a" || ch == "A") {
            st.anchor = 0;
            st.cursor = v.size();
            ctx.request_redraw();
        } else if ((ch == "c" || ch == "C" || ch == "x" || ch == "X") && hi > lo) {
            if (ctx.clipboard) ctx.clipboard->write(v.substr(lo, hi - lo));
            if (ch == "x" || ch == "X") {
                std::string s = v;
                edit(st, s, erase_selection(s), ctx);
            }
        } else if ((ch == "v" || ch == "V") && ctx.clipboard) {
            if (auto text = ctx.clipboard->read()) {
                std::string clean;
                for (char c : *text)
                    if (c != '\n' && c != '\r' && c != '\t') clean += c;
                std::string s = v;
                size_t at = erase_selection(s);
                s.insert(at, clean);
                edit(st, s, at + clean.size(), ctx);
            }
        }
        return;
    }
    switch (e.key.named) {
    case NamedKey::Enter:
        if (on_submit_) ctx.push(*on_submit_);
        return;
    case NamedKey::Escape:
        st.focused = false;
        ctx.request_redraw();
        return;
    case NamedKey::Backspace: {
        std::string s = v;
        if (hi > lo)
            edit(st, s, erase_selection(s), ctx);
        else if (st.cursor > 0) {
            const size_t p = utf8_prev(s, st.cursor);
            s.erase(p, st.cursor - p);
            edit(st, s, p, ctx);
        }
        return;
    }
    case NamedKey::Delete: {
        std::string s = v;
        if (hi > lo)
            edit(st, s, erase_selection(s), ctx);
        else if (st.cursor < s.size()) {
            const size_t n = utf8_next(s, st.cursor);
            s.erase(st.cursor, n - st.cursor);
            edit(st, s, st.cursor, ctx);
        }
        return;
    }
    case NamedKey::ArrowLeft:
    case NamedKey::ArrowRight:
    case NamedKey::Home:
    case NamedKey::End: {
        size_t c = st.cursor;
        if (e.key.named == NamedKey::Home)
            c = 0;
        else if (e.key.named == NamedKey::End)
            c = v.size();
        else if (!m.shift && hi > lo)
            c = e.key.named == NamedKey::ArrowLeft ? lo : hi;
        else
            c = e.key.named == NamedKey::ArrowLeft ? utf8_prev(v, c) : utf8_next(v, c);
        st.cursor = c;
        if (!m.shift) st.anchor = c;
        ctx.request_redraw();
        return;
    }
    case NamedKey::Tab:
        return;
    default:
        break;
    }
    if (!e.text.empty() && !m.alt && static_cast<unsigned char>(e.text[0]) >= 0x20 && e.text[0] != 0x7F) {
        std::string s = v;
        const size_t at = erase_selection(s);
        s.insert(at, e.text);
        edit(st, s, at + e.text.size(), ctx);
    }
}

void TextInput::operate(Tree& tree, const Node&, Operation& op) {
    auto& st = tree.state_as<State>();
    const bool was = st.focused;
    op.focusable(id_ ? &*id_ : nullptr, st.focused);
    if (st.focused && !was) st.cursor = st.anchor = value_.size();
}

Cursor TextInput::mouse_interaction(const Tree&, const Node& l, Point cursor, const Rect&) const {
    return on_input_ && l.bounds.contains(cursor) ? Cursor::Text : Cursor::Idle;
}

} // namespace tk
