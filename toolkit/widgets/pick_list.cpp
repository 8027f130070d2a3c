/*
 * Draws the closed field and, while it is open, contributes a menu overlay that lists the options.
 * The two share the State in the tree: the field's update opens and closes the menu and resets its
 * scrolling, and the overlay reads and changes the same offset, hovered row and drag fields. The
 * overlay must be laid out before it is drawn or given events, because its layout fills the
 * metrics the other methods rely on. Choosing a row pushes the message from on_select_ and closes
 * the menu; selected_ itself is not changed here.
 */
#include "toolkit/widgets/pick_list.h"

#include <algorithm>
#include <cmath>

#include "toolkit/text.h"
#include "toolkit/widgets/scrollbar.h"

namespace tk {

Tag PickList::tag() const {
    return Tag::of<State>();
}
std::unique_ptr<StateBase> PickList::state() const {
    return make_state<State>();
}

// Measures every option, not just the selected one, so a field of shrinking width stays as wide
// when the selection changes.
Node PickList::layout(Tree&, const Limits& limits) {
    auto& te = TextEngine::current();
    float widest = 0.0f;
    for (const auto& o : options_)
        widest = std::fmax(widest, te.measure(o, font_, size_));
    const Limits l = limits.width(w_);
    return Node(l.resolve(w_, Length::shrink(), {widest + handle() + padding_.horizontal(), row_height()}));
}

namespace {
// The toolkit's own drop-down arrow: a small chevron pointing down.
void draw_arrow(Canvas& c, Point center, float size, Color color) {
    // Half the chevron's extents: at size 16 they are 4 and 2.24, so its line spans 8 by 4.48.
    const float w = size * 0.25f, h = size * 0.14f;
    Path p;
    p.move_to({center.x - w, center.y - h})
        .line_to({center.x, center.y + h})
        .line_to({center.x + w, center.y - h});
    Stroke s;
    s.paint = color;
    // Below a size of about 11 the factor gives less than 1, so the stroke is held at 1.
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
    // An index past the end of the options counts as no selection, and the field shows no text.
    const bool has = selected_ && *selected_ < options_.size();
    t.color = ps.text_color;
    t.bounds = {inner.x, inner.y, std::fmax(inner.width - handle(), 0.0f), inner.height};
    t.content = has ? TextEngine::current().elided(options_[*selected_], font_, size_, t.bounds.width)
                    : std::string();
    t.font = font_;
    t.size = size_;
    t.line_height = line_height_;
    t.align_y = AlignY::Center;
    c.push_clip(t.bounds); // a glyph's ink may reach past its advance
    c.draw_text(t);
    c.pop_clip();
    draw_arrow(c, {inner.right() - handle() * 0.5f, inner.center().y}, handle(), ps.handle_color);
}

void PickList::update(Tree& tree, const Event& e, const Node& l, Point cursor, EventContext& ctx,
                      const Rect&) {
    auto& st = tree.state_as<State>();
    if (e.type == Event::Type::ButtonPressed && e.button == MouseButton::Left) {
        if (ctx.is_captured()) return; // the menu took the click
        if (l.bounds.contains(cursor)) {
            st.open = !st.open;
            // Every toggle drops what the last opening left behind. menu_fresh is set only on
            // opening; it makes the menu's next layout centre the selected row.
            st.hovered_option = selected_;
            st.menu_offset = 0.0f;
            st.menu_fresh = st.open;
            st.menu_dragging = false;
            ctx.capture();
            ctx.request_redraw();
        } else if (st.open) {
            // A press elsewhere closes the menu but is not captured, so the widget under it can
            // still react.
            st.open = false;
            ctx.request_redraw();
        }
    } else if (e.type == Event::Type::KeyPressed && st.open && e.key.named == NamedKey::Escape) {
        // Escape is captured only here, with the menu open; a closed field lets it pass to others.
        st.open = false;
        ctx.capture();
        ctx.request_redraw();
    }
}

Cursor PickList::mouse_interaction(const Tree&, const Node& l, Point cursor, const Rect&) const {
    return l.bounds.contains(cursor) ? Cursor::Pointer : Cursor::Idle;
}

// The open menu. It holds references to the list and its state, so both must outlive it. What has
// to last beyond one overlay object, such as the offset and a drag, is kept in the state, while
// metrics_ is worked out in layout.
class MenuOverlay final : public Overlay {
  public:
    static constexpr float bar_width = 4.0f, bar_margin = 2.0f, text_margin = 4.0f;

    MenuOverlay(PickList& p, PickList::State& s, Rect anchor) : p_(p), s_(s), anchor_(anchor) {}
    Node layout(Size viewport) override {
        const float b = p_.menu_style_.border.width;
        // Ten rows of 30 with a border of 1 come to 302.
        const float full = p_.row_height() * float(p_.options_.size()) + 2 * b;
        const float below = std::fmax(viewport.height - anchor_.bottom(), 0.0f);
        const float above = std::fmax(anchor_.y, 0.0f);
        // A maximum smaller than one row with its borders is raised to that, so it alone cannot
        // hide every row.
        float h = std::fmin(full, std::fmax(p_.menu_max_h_, p_.row_height() + 2 * b));
        float y = anchor_.bottom();
        // With h 200, 120 below and 300 above, the menu opens upwards at its full 200. With 120
        // below and 80 above it stays below and is cut to 120.
        if (h > below) {
            // Upwards when it fits there, else on the roomier side, as tall as the room.
            if (h <= above || above > below) {
                h = std::fmin(h, above);
                y = anchor_.y - h;
            } else {
                h = below;
            }
        }
        // Viewport and content height, both without the border, since the rows scroll inside it.
        metrics_ = {std::fmax(h - 2 * b, 0.0f), full - 2 * b};
        if (s_.menu_fresh && p_.selected_ && *p_.selected_ < p_.options_.size()) {
            // Opened: the selected row sits in the middle where the list allows.
            const float top = p_.row_height() * float(*p_.selected_);
            // Rows of 30, a viewport of 150 and row 6 selected give 180 - 60 = 120. Near either
            // end of the list the clamp below corrects the result.
            s_.menu_offset = top - (metrics_.viewport - p_.row_height()) / 2;
        }
        // Cleared even when nothing is selected, so later layouts keep the place the user scrolled
        // to.
        s_.menu_fresh = false;
        s_.menu_offset = metrics_.clamp(s_.menu_offset);
        // As wide as the field, or wider where an option needs it (so that options alike in
        // their first words stay apart), within the window; a wider menu keeps its left edge
        // under the field's unless the window's right edge pushes it back.
        auto& te = TextEngine::current();
        float widest = 0.0f;
        for (const auto& o : p_.options_)
            widest = std::fmax(widest, te.measure(o, p_.font_, p_.size_));
        const float rail = metrics_.overflows() ? bar_width + 2 * bar_margin : 0.0f;
        // A field wider than the window still gets a menu of its own width.
        const float room = std::fmax(viewport.width, anchor_.width);
        const float w =
            std::fmin(std::fmax(anchor_.width, widest + p_.padding_.horizontal() + 2 * b + rail), room);
        Node n({w, h});
        // A field at x 500 with a menu 200 wide in a window of 640 gives 440. The second bound
        // stops the menu from being pushed past the left edge, unless the field itself starts
        // there; then it keeps the field's negative x.
        n.bounds.x = std::fmax(std::fmin(anchor_.x, viewport.width - w), std::fmin(anchor_.x, 0.0f));
        n.bounds.y = y;
        return n;
    }
    // Where the rows show: inside the border, left of the rail when the list scrolls.
    Rect rows_area(const Node& l) const {
        const float b = p_.menu_style_.border.width;
        Rect r = l.bounds.shrunk(b, b, b, b);
        // The rail takes 4 + 2 * 2 = 8 pixels, the same amount layout counts into the menu's
        // width.
        if (metrics_.overflows()) r.width = std::fmax(r.width - bar_width - 2 * bar_margin, 0.0f);
        return r;
    }
    Rect rail(const Node& l) const {
        const float b = p_.menu_style_.border.width;
        return {l.bounds.right() - b - bar_margin - bar_width, l.bounds.y + b + bar_margin, bar_width,
                std::fmax(l.bounds.height - 2 * b - 2 * bar_margin, 0.0f)};
    }
    bool on_rail(const Node& l, Point c) const {
        // The whole strip right of the rows counts, margins and border included, so the thin bar
        // is easier to hit.
        return metrics_.overflows() && l.bounds.contains(c) && c.x >= rows_area(l).right();
    }
    std::optional<size_t> row_at(const Node& l, Point c) const {
        const Rect area = rows_area(l);
        if (!area.contains(c)) return std::nullopt;
        // A point 100 below the area's top with an offset of 45 and rows of 30 gives 145 / 30, so
        // row 4. The value is held at 0 or more because casting a negative float to size_t is
        // undefined.
        const auto i = size_t(std::max(0.0f, (c.y - area.y + s_.menu_offset) / p_.row_height()));
        return i < p_.options_.size() ? std::optional<size_t>(i) : std::nullopt;
    }
    void draw(Canvas& c, const DrawStyle&, const Node& l, Point) override {
        const MenuStyle& ms = p_.menu_style_;
        draw_box(c, l.bounds, ms.background, ms.border, ms.shadow);
        const Rect area = rows_area(l);
        const float rh = p_.row_height();
        c.push_clip(area);
        for (size_t i = 0; i < p_.options_.size(); ++i) {
            const Rect row{area.x, area.y + rh * float(i) - s_.menu_offset, area.width, rh};
            // Rows wholly out of sight are skipped, which also saves eliding their text; rows
            // partly in sight are cut by the clip.
            if (row.bottom() <= area.y || row.y >= area.bottom()) continue;
            // The highlight starts on the selection and then follows the cursor. An empty
            // hovered_option matches no row.
            const bool sel = s_.hovered_option == i;
            if (sel) draw_box(c, row, ms.selected_background, {}, {});
            Text t;
            t.bounds = row.shrunk(p_.padding_.top, p_.padding_.right, p_.padding_.bottom, p_.padding_.left);
            // A row's text may use its right padding but not cross the menu's edge or rail.
            const float room = std::fmax(area.right() - text_margin - t.bounds.x, 0.0f);
            t.content = TextEngine::current().elided(p_.options_[i], p_.font_, p_.size_, room);
            t.font = p_.font_;
            t.size = p_.size_;
            t.line_height = p_.line_height_;
            t.color = sel ? ms.selected_text_color : ms.text_color;
            t.align_y = AlignY::Center;
            c.draw_text(t);
        }
        c.pop_clip();
        if (!metrics_.overflows()) return;
        const Rect r = rail(l);
        const Scroller s = scroller_on(metrics_, s_.menu_offset, r.height, min_scroller);
        c.fill_quad({{r.x, r.y + s.start, r.width, s.length}, {{}, 0, Radius(r.width / 2)}, {}, ms.scroller});
    }
    void update(const Event& e, const Node& l, Point cursor, EventContext& ctx) override {
        const Rect r = rail(l);
        auto scroll_to = [&](float offset) {
            offset = metrics_.clamp(offset);
            if (offset == s_.menu_offset) return;
            s_.menu_offset = offset;
            ctx.request_redraw();
        };
        const bool left = e.button == MouseButton::Left;
        // A running drag comes before everything else: moves scroll even when the cursor has left
        // the menu, a left release ends it, and other events are dropped.
        if (s_.menu_dragging) {
            if (e.type == Event::Type::CursorMoved) {
                scroll_to(
                    scroller_drag(metrics_, r.height, min_scroller, s_.grab_offset, cursor.y - s_.grab_y));
                ctx.capture();
            } else if (e.type == Event::Type::ButtonReleased && left) {
                s_.menu_dragging = false;
                ctx.capture();
            }
            return;
        }
        if (e.type == Event::Type::CursorMoved) {
            // Off the rows the last highlight stays; a redraw is requested only when the row
            // changes.
            if (auto row = row_at(l, cursor); row && row != s_.hovered_option) {
                s_.hovered_option = row;
                ctx.request_redraw();
            }
        } else if (e.type == Event::Type::ButtonPressed && left) {
            if (on_rail(l, cursor)) {
                // The scroller is grabbed; a press beside it first brings its middle there.
                scroll_to(scroller_press(metrics_, s_.menu_offset, r.height, min_scroller, cursor.y - r.y));
                s_.menu_dragging = true;
                s_.grab_y = cursor.y;
                // Read after scroll_to, so the drag goes on from the place the press jumped to.
                s_.grab_offset = s_.menu_offset;
                ctx.capture();
            } else if (auto row = row_at(l, cursor)) {
                // The index is handed over rather than the text, so options with equal texts stay
                // distinct.
                ctx.push(p_.on_select_(*row));
                s_.open = false;
                ctx.capture();
                ctx.request_redraw();
            } else if (l.bounds.contains(cursor)) {
                // A press on the border chooses nothing, but it is captured so that the field does
                // not take it for a press outside and close the menu.
                ctx.capture();
            }
        } else if (e.type == Event::Type::WheelScrolled && l.bounds.contains(cursor)) {
            // One line is one row.
            scroll_to(metrics_.wheel(s_.menu_offset, e, p_.row_height()));
            // The rows have moved under a resting cursor, so the highlight is looked up again with
            // the new offset.
            if (auto row = row_at(l, cursor)) s_.hovered_option = row;
            ctx.capture();
        }
    }
    Cursor mouse_interaction(const Node& l, Point c) const override {
        return row_at(l, c) ? Cursor::Pointer : Cursor::Idle;
    }

  private:
    static constexpr float min_scroller = 16.0f;
    PickList& p_;
    PickList::State& s_;
    Rect anchor_;
    ScrollMetrics metrics_;
};

void PickList::overlays(Tree& tree, const Node& layout, std::vector<std::unique_ptr<Overlay>>& out) {
    auto& st = tree.state_as<State>();
    // Without options no menu appears, even while open is set.
    if (st.open && !options_.empty()) out.push_back(std::make_unique<MenuOverlay>(*this, st, layout.bounds));
}

} // namespace tk
