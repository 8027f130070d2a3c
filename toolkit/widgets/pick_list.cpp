#include "toolkit/widgets/pick_list.h"

#include <algorithm>
#include <cmath>

#include "toolkit/text.h"

namespace tk {

Tag PickList::tag() const {
    return Tag::of<State>();
}
std::unique_ptr<StateBase> PickList::state() const {
    return make_state<State>();
}

Node PickList::layout(Tree&, const Limits& limits) {
    auto& te = TextEngine::current();
    float widest = te.measure(placeholder_, font_, size_);
    for (const auto& o : options_)
        widest = std::fmax(widest, te.measure(o, font_, size_));
    const float handle = size_; // room for the arrow
    const Limits l = limits.width(w_);
    return Node(l.resolve(w_, Length::shrink(),
                          {widest + handle + padding_.horizontal(), size_ * 1.3f + padding_.vertical()}));
}

namespace {
// The toolkit's own drop-down arrow: a small chevron pointing down.
void draw_arrow(Canvas& c, Point center, float size, Color color) {
    const float w = size * 0.25f, h = size * 0.14f;
    Path p;
    p.move_to({center.x - w, center.y - h})
        .line_to({center.x, center.y + h})
        .line_to({center.x + w, center.y - h});
    Stroke s;
    s.paint = color;
    s.width = std::fmax(1.0f, size * 0.09f);
    s.cap = LineCap::Round;
    s.join = LineJoin::Round;
    c.stroke_path(p, s);
}
} // namespace

void PickList::draw(const Tree& tree, Canvas& c, const DrawStyle&, const Node& l, Point cursor,
                    const Rect&) const {
    const auto& st = tree.state_as<State>();
    const PickListStatus status = st.open                     ? PickListStatus::Opened
                                  : l.bounds.contains(cursor) ? PickListStatus::Hovered
                                                              : PickListStatus::Active;
    const PickListStyle ps = style_ ? style_(status) : PickListStyle{};
    draw_box(c, l.bounds, ps.background, ps.border, {});
    const Rect inner = l.bounds.shrunk(padding_.top, padding_.right, padding_.bottom, padding_.left);
    Text t;
    const bool has = selected_ && *selected_ < options_.size();
    t.content = has ? options_[*selected_] : placeholder_;
    t.color = has ? ps.text_color : ps.placeholder_color;
    t.bounds = {inner.x, inner.y, std::fmax(inner.width - size_, 0.0f), inner.height};
    t.font = font_;
    t.size = size_;
    t.align_y = AlignY::Center;
    c.draw_text(t);
    draw_arrow(c, {inner.right() - size_ * 0.5f, inner.center().y}, size_, ps.handle_color);
}

void PickList::update(Tree& tree, const Event& e, const Node& l, Point cursor, EventContext& ctx,
                      const Rect&) {
    auto& st = tree.state_as<State>();
    if (e.type == Event::Type::ButtonPressed && e.button == MouseButton::Left) {
        if (ctx.is_captured()) return; // the menu took the click
        if (l.bounds.contains(cursor)) {
            st.open = !st.open;
            st.hovered_option = selected_;
            ctx.capture();
            ctx.request_redraw();
        } else if (st.open) {
            st.open = false;
            ctx.request_redraw();
        }
    } else if (e.type == Event::Type::KeyPressed && st.open && e.key.named == NamedKey::Escape) {
        st.open = false;
        ctx.capture();
        ctx.request_redraw();
    }
}

Cursor PickList::mouse_interaction(const Tree&, const Node& l, Point cursor, const Rect&) const {
    return l.bounds.contains(cursor) ? Cursor::Pointer : Cursor::Idle;
}

class MenuOverlay final : public Overlay {
  public:
    MenuOverlay(PickList& p, PickList::State& s, Rect anchor) : p_(p), s_(s), anchor_(anchor) {}
    Node layout(Size viewport) override {
        const float h = p_.row_height() * float(p_.options_.size()) + 2 * p_.menu_style_.border.width;
        float y = anchor_.bottom();
        if (y + h > viewport.height && anchor_.y - h >= 0) y = anchor_.y - h; // open upwards when no room
        Node n({anchor_.width, h});
        n.bounds.x = anchor_.x;
        n.bounds.y = y;
        return n;
    }
    std::optional<size_t> row_at(const Node& l, Point c) const {
        if (!l.bounds.contains(c)) return std::nullopt;
        const float b = p_.menu_style_.border.width;
        const auto i = size_t(std::max(0.0f, (c.y - l.bounds.y - b) / p_.row_height()));
        return i < p_.options_.size() ? std::optional<size_t>(i) : std::nullopt;
    }
    void draw(Canvas& c, const DrawStyle&, const Node& l, Point) override {
        const MenuStyle& ms = p_.menu_style_;
        draw_box(c, l.bounds, ms.background, ms.border, ms.shadow);
        const float b = ms.border.width;
        for (size_t i = 0; i < p_.options_.size(); ++i) {
            const Rect row{l.bounds.x + b, l.bounds.y + b + p_.row_height() * float(i),
                           l.bounds.width - 2 * b, p_.row_height()};
            const bool sel = s_.hovered_option == i;
            if (sel) draw_box(c, row, ms.selected_background, {}, {});
            Text t;
            t.content = p_.options_[i];
            t.bounds = row.shrunk(p_.padding_.top, p_.padding_.right, p_.padding_.bottom, p_.padding_.left);
            t.font = p_.font_;
            t.size = p_.size_;
            t.color = sel ? ms.selected_text_color : ms.text_color;
            t.align_y = AlignY::Center;
            c.draw_text(t);
        }
    }
    void update(const Event& e, const Node& l, Point cursor, EventContext& ctx) override {
        if (e.type == Event::Type::CursorMoved) {
            if (auto r = row_at(l, cursor); r && r != s_.hovered_option) {
                s_.hovered_option = r;
                ctx.request_redraw();
            }
        } else if (e.type == Event::Type::ButtonPressed && e.button == MouseButton::Left) {
            if (auto r = row_at(l, cursor)) {
                ctx.push(p_.on_select_(*r));
                s_.open = false;
                ctx.capture();
                ctx.request_redraw();
            } else if (l.bounds.contains(cursor)) {
                ctx.capture();
            }
        } else if (e.type == Event::Type::WheelScrolled && l.bounds.contains(cursor)) {
            ctx.capture();
        }
    }
    Cursor mouse_interaction(const Node& l, Point c) const override {
        return row_at(l, c) ? Cursor::Pointer : Cursor::Idle;
    }

  private:
    PickList& p_;
    PickList::State& s_;
    Rect anchor_;
};

void PickList::overlays(Tree& tree, const Node& layout, std::vector<std::unique_ptr<Overlay>>& out) {
    auto& st = tree.state_as<State>();
    if (st.open && !options_.empty()) out.push_back(std::make_unique<MenuOverlay>(*this, st, layout.bounds));
}

} // namespace tk
