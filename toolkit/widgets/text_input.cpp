/*
 * Runs a one-line field whose text belongs to its owner: an edit moves the selection in State and
 * pushes a message carrying the new string, while value_ itself stays as it was. Focus, selection
 * and dragging are kept in the tree's State. Update and draw work out the horizontal scroll from
 * the cursor by the same formula, so a click finds the character drawn under it. Both clamp the
 * selection first, since the owner may have supplied a shorter value.
 */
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
    // One line of 1.3 times the text size plus the padding: size 16 with 5 above and below gives
    // 20.8 + 10 = 30.8.
    const float h = size_ * 1.3f + padding_.vertical();
    return Node(l.resolve(w_, Length::shrink(), {0, h}));
}

Rect TextInput::text_bounds(const Rect& b) const {
    return b.shrunk(padding_.top, padding_.right, padding_.bottom, padding_.left);
}

void TextInput::draw(const Tree& tree, Canvas& c, const DrawStyle&, const Node& l, Point cursor,
                     const Rect&) const {
    const auto& st = tree.state_as<State>();
    // The order ranks the states: a field without on_input_ is Disabled even if State says
    // focused, and focus outranks hovering.
    const TextInputStatus status = !on_input_                  ? TextInputStatus::Disabled
                                   : st.focused                ? TextInputStatus::Focused
                                   : l.bounds.contains(cursor) ? TextInputStatus::Hovered
                                                               : TextInputStatus::Active;
    const TextInputStyle ts = style_ ? style_(status) : TextInputStyle{};
    draw_box(c, l.bounds, ts.background, ts.border, {});
    auto& te = TextEngine::current();
    const Rect tb = text_bounds(l.bounds);
    const TextSelection sel = st.selection.clamped(value_.size());
    const float cursor_x = te.offset_of(value_, font_, size_, sel.cursor);
    // Scrolled so that the cursor stays visible.
    const float scroll = std::fmax(0.0f, cursor_x - tb.width + 1.0f);
    // The text below is given an infinite width and shifted left by scroll, so this clip is what
    // keeps it out of the padding. It has to be paired with the pop_clip at the end.
    c.push_clip(tb);
    if (st.focused && !sel.empty()) {
        const float a = te.offset_of(value_, font_, size_, sel.lo());
        const float b = te.offset_of(value_, font_, size_, sel.hi());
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
    // The bar gives way to the highlight while something is selected. Rounding places the
    // one-pixel bar on a whole coordinate.
    if (st.focused && sel.empty())
        c.fill_quad({{std::round(tb.x + cursor_x - scroll), tb.y, 1.0f, tb.height}, {}, {}, ts.value});
    c.pop_clip();
}

// Shared end of typing, pasting, cutting and erasing. The cursor is set for the new string at
// once, so it can lie past the end of value_ until the owner supplies that string.
void TextInput::edit(State& s, TextEdit e, EventContext& ctx) {
    s.selection = TextSelection::at(e.cursor);
    if (on_input_) ctx.push(on_input_(std::move(e.value)));
    ctx.request_redraw();
}

void TextInput::update(Tree& tree, const Event& e, const Node& l, Point cursor, EventContext& ctx,
                       const Rect&) {
    auto& st = tree.state_as<State>();
    auto& te = TextEngine::current();
    const std::string& v = value_;
    TextSelection& sel = st.selection;
    // The clamped selection is written back to State, because sel is a reference that the branches
    // below read and change.
    sel = sel.clamped(v.size());
    const Rect tb = text_bounds(l.bounds);
    const float scroll = std::fmax(0.0f, te.offset_of(v, font_, size_, sel.cursor) - tb.width + 1.0f);
    // Undoes the shift used in drawing: subtracting the text's left edge and adding the scroll
    // gives the x within the text. The scroll comes from the cursor as it was before this event.
    auto hit = [&](Point p) { return te.hit(v, font_, size_, p.x - tb.x + scroll); };

    switch (e.type) {
    case Event::Type::ButtonPressed:
        if (e.button != MouseButton::Left) return;
        // A press outside the field, or one another widget has already captured, falls to the else
        // branch and takes the focus away.
        if (!ctx.is_captured() && on_input_ && l.bounds.contains(cursor)) {
            st.focused = true;
            const Click click = Click::next(cursor, e.button, ctx.now, st.last_click);
            // The next press is compared with this one to tell single, double and further clicks
            // apart.
            st.last_click = click;
            const size_t at = hit(cursor);
            if (click.kind == Click::Kind::Single) {
                sel = TextSelection::at(at);
                // Only a single click starts a drag, so moving the mouse after a double click
                // leaves the selected word as it is.
                st.dragging = true;
            } else if (click.kind == Click::Kind::Double) {
                sel = word_at(v, at);
            } else {
                sel = select_all(v);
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
            // The anchor stays where the press put it, so the selection stretches from there in
            // either direction.
            sel.cursor = hit(cursor);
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
    // A focused, enabled field claims the key before looking at what it is, even if it then does
    // nothing with it, so widgets that check for a capture do not act on typing.
    ctx.capture();
    if (m.ctrl && !m.alt) {
        const std::string& ch = e.key.character;
        if (ch == "a" || ch == "A") {
            sel = select_all(v);
            // The value is unchanged, so a redraw is enough and no message is pushed.
            ctx.request_redraw();
        } else if ((ch == "c" || ch == "C" || ch == "x" || ch == "X") && !sel.empty()) {
            if (ctx.clipboard) ctx.clipboard->write(std::string(selected_text(v, sel)));
            if (ch == "x" || ch == "X") edit(st, replace_selection(v, sel, {}), ctx);
        } else if ((ch == "v" || ch == "V") && ctx.clipboard) {
            // Line breaks and tabs are dropped before the length limit is applied, so they use up
            // none of the room.
            if (auto text = ctx.clipboard->read())
                edit(st, replace_selection(v, sel, clean_paste(*text), max_chars_), ctx);
        }
        return;
    }
    switch (e.key.named) {
    case NamedKey::Enter:
        // Submitting leaves the focus and the selection as they are.
        if (on_submit_) ctx.push(*on_submit_);
        return;
    case NamedKey::Escape:
        st.focused = false;
        ctx.request_redraw();
        return;
    case NamedKey::Backspace:
        // At the start of the text with nothing selected there is no edit, and so no message to
        // the owner.
        if (auto ed = erase_backward(v, sel)) edit(st, std::move(*ed), ctx);
        return;
    case NamedKey::Delete:
        if (auto ed = erase_forward(v, sel)) edit(st, std::move(*ed), ctx);
        return;
    case NamedKey::ArrowLeft:
    case NamedKey::ArrowRight:
    case NamedKey::Home:
    case NamedKey::End: {
        const CursorMove move = e.key.named == NamedKey::ArrowLeft    ? CursorMove::Left
                                : e.key.named == NamedKey::ArrowRight ? CursorMove::Right
                                : e.key.named == NamedKey::Home       ? CursorMove::Home
                                                                      : CursorMove::End;
        // Shift keeps the anchor in place and extends the selection; without it the selection
        // collapses.
        sel = move_cursor(v, sel, move, m.shift);
        ctx.request_redraw();
        return;
    }
    case NamedKey::Tab:
        return;
    default:
        break;
    }
    if (!m.alt && is_insertable(e.text)) {
        TextEdit ed = replace_selection(v, sel, e.text, max_chars_);
        if (ed.value != v) edit(st, std::move(ed), ctx); // a full field takes no more
    }
}

void TextInput::operate(Tree& tree, const Node&, Operation& op) {
    auto& st = tree.state_as<State>();
    // The operation can change the focus flag. Focus gained this way puts the cursor at the end of
    // the text, while a field that was already focused keeps its selection.
    const bool was = st.focused;
    op.focusable(id_ ? &*id_ : nullptr, st.focused);
    if (st.focused && !was) st.selection = TextSelection::at(value_.size());
}

Cursor TextInput::mouse_interaction(const Tree&, const Node& l, Point cursor, const Rect&) const {
    // A disabled field does not show the text cursor.
    return on_input_ && l.bounds.contains(cursor) ? Cursor::Text : Cursor::Idle;
}

} // namespace tk
