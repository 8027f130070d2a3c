/*
 * Implements the built-in widgets in passes: layout turns limits into nodes placed relative to
 * their parent, draw paints from those nodes once their bounds are absolute, and update turns
 * events into messages on the event context. Children are matched by index across the element
 * list, the tree and the nodes, so layout has to run before the other passes. What must outlast a
 * rebuild of the view, such as a press, an open menu or a text cursor, lives in State in the tree.
 * Tooltips and menus are overlay objects that refer back to their widget and its tree data.
 */
#include "toolkit/widgets.h"

#include <algorithm>
#include <cmath>

#include "toolkit/text.h"

namespace tk {

namespace {

// Turns the free space on one axis into an offset: with 80 pixels free, Start gives 0, Center 40
// and End 80. Negative space is not clamped, so a child larger than its slot is shifted back past
// the start unless it is aligned to Start.
float align_offset(Align a, float space) {
    switch (a) {
    case Align::Start:
        return 0.0f;
    case Align::Center:
        return space * 0.5f;
    case Align::End:
        return space;
    }
    return 0.0f;
}

const Point no_cursor{-1e9f, -1e9f};

// Shared by the containers' draw methods. Those are const while the span wants mutable elements,
// hence the const_cast at the call sites; only the const draw of each child is called through it.
void draw_children(std::span<Element> ch, const Tree& tree, Canvas& c, const DrawStyle& s, const Node& l,
                   Point cursor, const Rect& viewport) {
    // Elements, tree nodes and layout nodes are paired by index. Taking the shortest list keeps
    // the loop in range when one of them has fewer entries than the others.
    const size_t n = std::min({ch.size(), tree.children.size(), l.children.size()});
    for (size_t i = 0; i < n; ++i) {
        // Children wholly outside the viewport are skipped. A node of zero width is still drawn,
        // since its empty bounds say nothing about whether it would be visible.
        if (!l.children[i].bounds.intersects(viewport) && l.children[i].bounds.width > 0) continue;
        ch[i]->draw(tree.children[i], c, s, l.children[i], cursor, viewport);
    }
}

// Lays out padded content as a container does: content gets the limits shrunk by the padding.
// A container gives its content loose limits (it may be smaller and is aligned); a button does not.
Node padded(Tree& tree, Element& content, const Limits& limits, Length w, Length h, const Padding& p,
            Align ax, Align ay, bool loose) {
    // The limits take the widget's own lengths first and the padding second, so the content is
    // offered only the inner area, while the outer size below is resolved against limits that
    // still include the padding.
    const Limits l = limits.width(w).height(h);
    Node child = content->layout(tree.children[0], loose ? l.shrink(p).loose() : l.shrink(p));
    const Size cs = child.size();
    const Size size = l.resolve(w, h, {cs.width + p.horizontal(), cs.height + p.vertical()});
    const float free_w = size.width - p.horizontal() - cs.width;
    const float free_h = size.height - p.vertical() - cs.height;
    // The child sits at the padding edge plus its share of the free space. With width 200, padding
    // 10 on both sides and content 100 wide, free_w is 80, so centred content starts at 10 + 40 =
    // 50.
    child.move_to({p.left + align_offset(ax, free_w), p.top + align_offset(ay, free_h)});
    return Node(size, {std::move(child)});
}

} // namespace

// Paints background, border and shadow as one quad, and issues no draw call when none of them
// would show. A border counts only with both a positive width and a non-zero alpha.
void draw_box(Canvas& canvas, const Rect& bounds, const Background& bg, const Border& border,
              const Shadow& shadow) {
    const bool has_bg = !std::holds_alternative<std::monostate>(bg);
    const bool has_border = border.width > 0.0f && border.color.a > 0.0f;
    const bool has_shadow = shadow.color.a > 0.0f;
    if (!has_bg && !has_border && !has_shadow) return;
    canvas.fill_quad({bounds, border, shadow, bg});
}

// ---- Space, text ---------------------------------------------------------------------------------

Node Space::layout(Tree&, const Limits& limits) {
    // The intrinsic size is zero, so only the two lengths and the limits give a space its extent.
    return Node(limits.width(w_).height(h_).resolve(w_, h_, {0, 0}));
}

Node TextWidget::layout(Tree&, const Limits& limits) {
    const Limits l = limits.width(w_).height(h_);
    // The block is measured against the largest width allowed, because wrapping decides the
    // height. The measured size is then only the intrinsic size: resolve may still replace it for
    // fixed or filling lengths.
    const Size s =
        TextEngine::current().measure_block(content_, font_, size_, line_height_, l.max.width, wrap_);
    return Node(l.resolve(w_, h_, s));
}

void TextWidget::draw(const Tree&, Canvas& c, const DrawStyle& style, const Node& l, Point,
                      const Rect&) const {
    Text t;
    t.content = content_;
    t.bounds = l.bounds;
    t.font = font_;
    t.size = size_;
    t.line_height = line_height_;
    // A colour set on the text itself wins; otherwise it takes the one handed down by the nearest
    // container or button that sets one.
    t.color = color_.value_or(style.text_color);
    t.align_x = ax_;
    t.align_y = ay_;
    t.wrapping = wrap_;
    c.draw_text(t);
}

// ---- Container -----------------------------------------------------------------------------------

Node Container::layout(Tree& tree, const Limits& limits) {
    // The maximum sizes go in before the container's own lengths are applied in padded, so they
    // cap a filling container too.
    return padded(tree, content_[0], limits.max_width(max_w_).max_height(max_h_), w_, h_, padding_, ax_, ay_,
                  true);
}

void Container::draw(const Tree& tree, Canvas& c, const DrawStyle& style, const Node& l, Point cursor,
                     const Rect& viewport) const {
    draw_box(c, l.bounds, style_.background, style_.border, style_.shadow);
    // The container's text colour, when set, replaces the inherited one for the whole subtree;
    // otherwise the inherited one is passed on.
    DrawStyle inner{style_.text_color.value_or(style.text_color)};
    if (clip_) c.push_clip(l.bounds);
    // When clipping, the viewport is narrowed along with the canvas clip, so draw_children can
    // skip children that lie outside the container altogether. The push and the pop must stay
    // paired.
    const Rect vp = clip_ ? viewport.intersection(l.bounds) : viewport;
    draw_children(const_cast<Container*>(this)->content_, tree, c, inner, l, cursor, vp);
    if (clip_) c.pop_clip();
}

// ---- Flex ----------------------------------------------------------------------------------------

Node Flex::layout(Tree& tree, const Limits& outer) {
    const bool horizontal = axis_ == Axis::Horizontal;
    // These helpers translate between width and height and main and cross, so one algorithm serves
    // rows and columns. pack reverses main_of and cross_of: in a column, pack(30, 80) is a Size 80
    // wide and 30 high.
    auto main_of = [&](Size s) { return horizontal ? s.width : s.height; };
    auto cross_of = [&](Size s) { return horizontal ? s.height : s.width; };
    auto pack = [&](float main, float cross) { return horizontal ? Size{main, cross} : Size{cross, main}; };
    auto main_len = [&](const Widget& w) { return horizontal ? w.width() : w.height(); };
    auto cross_len = [&](const Widget& w) { return horizontal ? w.height() : w.width(); };

    // Everything below measures children inside the padding; the padding is added back when the
    // final size is resolved.
    const Limits limits = outer.max_width(max_w_).width(w_).height(h_).shrink(padding_);
    const bool compress_main = horizontal ? limits.compress_width : limits.compress_height;
    const size_t n = children_.size();
    // The check for n > 0 matters because n is unsigned: n - 1 for an empty flex would wrap round
    // to a huge count.
    const float total_spacing = spacing_ * float(n > 0 ? n - 1 : 0);
    const float max_cross = cross_of(limits.max);
    // With a content-sized cross axis, children that fill it first measure as shrink there and
    // then take the final cross size.
    const bool cross_from_content = (horizontal ? h_ : w_).kind == Length::Kind::Shrink;
    const bool outer_compress_cross = horizontal ? limits.compress_height : limits.compress_width;
    // Tells whether a child must measure its cross axis as shrink: either the parent asked for it,
    // or this flex takes its cross size from its content, and a filling child would otherwise
    // stretch it to the maximum.
    auto compress_cross = [&](const Widget& w) {
        return outer_compress_cross || (cross_from_content && cross_len(w).is_fill());
    };
    // May be infinite when the main axis is unbounded, or negative when the spacing alone exceeds
    // the room; the uses below clamp the negative case to zero.
    float available = main_of(limits.max) - total_spacing;
    float cross = 0.0f;
    float fill_sum = 0.0f;
    std::vector<Node> nodes(n);

    // Children that do not fill the main axis take what they need first.
    for (size_t i = 0; i < n; ++i) {
        // On a compressed main axis the factor is forced to 0, so filling children are measured
        // here as shrink. The second pass repeats the same test, so each child gets its first
        // layout in exactly one of the two passes.
        const float factor = compress_main ? 0.0f : main_len(*children_[i]).fill_factor();
        if (factor > 0.0f) {
            fill_sum += factor;
            continue;
        }
        // Each child is offered only what the earlier ones left over. Without spacing, in a width
        // of 100, a first child of 70 leaves 30 for the second, so order matters once the row is
        // full.
        Limits cl{{0, 0}, pack(std::fmax(available, 0.0f), max_cross)};
        (horizontal ? cl.compress_width : cl.compress_height) = true;
        (horizontal ? cl.compress_height : cl.compress_width) = compress_cross(*children_[i]);
        nodes[i] = children_[i]->layout(tree.children[i], cl);
        available -= main_of(nodes[i].size());
        cross = std::fmax(cross, cross_of(nodes[i].size()));
    }
    // The rest is shared among the filling children by their portions.
    const float remaining = std::fmax(available, 0.0f);
    for (size_t i = 0; i < n && fill_sum > 0.0f; ++i) {
        const float factor = compress_main ? 0.0f : main_len(*children_[i]).fill_factor();
        if (factor <= 0.0f) continue;
        // Example: a row 300 wide with spacing 10 holds a fixed 80, a fill and a portion of 3. 300
        // - 20 - 80 leaves 200 and fill_sum is 4, so the last two get 50 and 150. A finite share
        // is both minimum and maximum, which makes it exact. With unbounded space there is nothing
        // to divide, so the child may choose from zero up.
        const float max_main = std::isfinite(remaining) ? remaining * factor / fill_sum : infinity;
        const float min_main = std::isfinite(max_main) ? max_main : 0.0f;
        Limits cl{pack(min_main, 0), pack(max_main, max_cross)};
        (horizontal ? cl.compress_height : cl.compress_width) = compress_cross(*children_[i]);
        nodes[i] = children_[i]->layout(tree.children[i], cl);
        cross = std::fmax(cross, cross_of(nodes[i].size()));
    }
    float main_total = total_spacing;
    for (auto& nd : nodes)
        main_total += main_of(nd.size());

    // Resolved from the outer limits without the padding shrink, because the intrinsic size passed
    // in already includes the padding.
    const Size size = outer.max_width(max_w_).width(w_).height(h_).resolve(
        w_, h_,
        {pack(main_total, cross).width + padding_.horizontal(),
         pack(main_total, cross).height + padding_.vertical()});
    const float content_cross = cross_of(size) - (horizontal ? padding_.vertical() : padding_.horizontal());

    // Children that fill the cross axis take the row's final cross size.
    for (size_t i = 0; i < n; ++i) {
        // This can only run once the size is resolved, as the cross size may come from the tallest
        // or widest child. Children already at that size are skipped to save a second layout.
        if (!cross_len(*children_[i]).is_fill() || cross_of(nodes[i].size()) == content_cross) continue;
        const float m = main_of(nodes[i].size());
        // Both axes are exact: the main size found earlier is kept and only the cross size
        // changes. A child's layout can therefore run twice in one pass on the same tree node and
        // must cope with that.
        nodes[i] =
            children_[i]->layout(tree.children[i], Limits{pack(m, content_cross), pack(m, content_cross)});
    }
    float pos = horizontal ? padding_.left : padding_.top;
    for (auto& nd : nodes) {
        // Alignment works per child on the cross axis. Along the main axis children are packed
        // from the start, one spacing apart, with no distribution of leftover space.
        const float off = align_offset(align_, content_cross - cross_of(nd.size()));
        if (horizontal)
            nd.move_to({pos, padding_.top + off});
        else
            nd.move_to({padding_.left + off, pos});
        pos += main_of(nd.size()) + spacing_;
    }
    return Node(size, std::move(nodes));
}

void Flex::draw(const Tree& tree, Canvas& c, const DrawStyle& s, const Node& l, Point cursor,
                const Rect& viewport) const {
    if (clip_) c.push_clip(l.bounds);
    // As in Container, a clipping flex narrows the viewport too, so children scrolled or pushed
    // outside its bounds are not drawn.
    draw_children(const_cast<Flex*>(this)->children_, tree, c, s, l, cursor,
                  clip_ ? viewport.intersection(l.bounds) : viewport);
    if (clip_) c.pop_clip();
}

// ---- Stack, pin, responsive, map -----------------------------------------------------------------

Node Stack::layout(Tree& tree, const Limits& limits) {
    const Limits l = limits.width(w_).height(h_);
    if (children_.empty()) return Node(l.resolve(w_, h_, {0, 0}));
    std::vector<Node> nodes;
    // The first child is the base layer and alone decides the intrinsic size. Later layers may be
    // anything up to the resolved size, but cannot enlarge the stack.
    nodes.push_back(children_[0]->layout(tree.children[0], l));
    const Size size = l.resolve(w_, h_, nodes[0].size());
    const Limits layer{{0, 0}, size};
    for (size_t i = 1; i < children_.size(); ++i)
        nodes.push_back(children_[i]->layout(tree.children[i], layer));
    return Node(size, std::move(nodes));
}

void Stack::draw(const Tree& tree, Canvas& c, const DrawStyle& s, const Node& l, Point cursor,
                 const Rect& viewport) const {
    draw_children(const_cast<Stack*>(this)->children_, tree, c, s, l, cursor, viewport);
}

void Stack::update(Tree& tree, const Event& e, const Node& l, Point cursor, EventContext& ctx,
                   const Rect& vp) {
    const size_t n = std::min({children_.size(), tree.children.size(), l.children.size()});
    // Runs backwards because the last layer is drawn on top and should be offered the event first.
    // The lower layers still receive it afterwards and have to test the captured flag themselves.
    for (size_t i = n; i-- > 0;)
        children_[i]->update(tree.children[i], e, l.children[i], cursor, ctx, vp);
}

Cursor Stack::mouse_interaction(const Tree& tree, const Node& l, Point cursor, const Rect& vp) const {
    const size_t n = std::min({children_.size(), tree.children.size(), l.children.size()});
    for (size_t i = n; i-- > 0;) {
        const Cursor c = children_[i]->mouse_interaction(tree.children[i], l.children[i], cursor, vp);
        // The topmost layer that wants a pointer shape decides; layers answering Idle let the ones
        // beneath be asked.
        if (c != Cursor::Idle) return c;
    }
    return Cursor::Idle;
}

Node Pin::layout(Tree& tree, const Limits& limits) {
    const Limits l = limits.width(w_).height(h_);
    const Size avail = l.max;
    // The child may use what remains right of and below the pinned point: with 300 available and x
    // at 40 it is offered 260. A point beyond the limits leaves zero rather than a negative size.
    Node child = content_[0]->layout(
        tree.children[0],
        Limits{{0, 0}, {std::fmax(avail.width - pos_.x, 0.0f), std::fmax(avail.height - pos_.y, 0.0f)}});
    child.move_to(pos_);
    // The intrinsic size reaches from the origin to the far edge of the child, so a shrinking pin
    // covers the offset as well: x 40 with a child 100 wide gives 140.
    const Size size = l.resolve(w_, h_, {pos_.x + child.size().width, pos_.y + child.size().height});
    return Node(size, {std::move(child)});
}

void Pin::draw(const Tree& tree, Canvas& c, const DrawStyle& s, const Node& l, Point cursor,
               const Rect& viewport) const {
    draw_children(const_cast<Pin*>(this)->content_, tree, c, s, l, cursor, viewport);
}

Node Responsive::layout(Tree& tree, const Limits& limits) {
    // The size has to be known before the content exists, so it comes from the limits alone and
    // the content never affects it.
    const Size size = limits.resolve(Length::fill(), Length::fill(), {0, 0});
    content_.clear();
    // The view function runs on every layout, replacing the previous content. The old widgets are
    // destroyed here, so overlays that refer to them must not be used after this call.
    content_.push_back(view_(size));
    // On first use there is no child node to reconcile, so one is made. After that diff carries
    // the state over to the new content, so a focused input inside keeps its focus when the tags
    // match.
    if (tree.children.size() != 1) {
        tree.children.clear();
        tree.children.push_back(Tree::make(*content_[0]));
    } else {
        tree.children[0].diff(*content_[0]);
    }
    // The tree node must have been made or reconciled before this call, as the content's layout
    // may read its state.
    Node child = content_[0]->layout(tree.children[0], Limits{{0, 0}, size});
    return Node(size, {std::move(child)});
}

void Responsive::draw(const Tree& tree, Canvas& c, const DrawStyle& s, const Node& l, Point cursor,
                      const Rect& viewport) const {
    draw_children(const_cast<Responsive*>(this)->content_, tree, c, s, l, cursor, viewport);
}

Node Map::layout(Tree& tree, const Limits& limits) {
    Node child = content_[0]->layout(tree.children[0], limits);
    const Size s = child.size();
    return Node(s, {std::move(child)});
}

void Map::draw(const Tree& tree, Canvas& c, const DrawStyle& s, const Node& l, Point cursor,
               const Rect& viewport) const {
    draw_children(const_cast<Map*>(this)->content_, tree, c, s, l, cursor, viewport);
}

void Map::update(Tree& tree, const Event& e, const Node& l, Point cursor, EventContext& ctx, const Rect& vp) {
    // Remembers where the list stood, so that only messages pushed by this subtree are mapped and
    // earlier ones from siblings stay as they are. With nested maps the inner function runs first
    // and the outer one receives its result.
    const size_t before = ctx.messages.size();
    Widget::update(tree, e, l, cursor, ctx, vp);
    for (size_t i = before; i < ctx.messages.size(); ++i)
        ctx.messages[i] = f_(std::move(ctx.messages[i]));
}

// ---- Button --------------------------------------------------------------------------------------

Tag Button::tag() const {
    // The tag and the boxed state must name the same type: Tree::state_as stops the program when
    // they differ or when the state is null.
    return Tag::of<State>();
}
std::unique_ptr<StateBase> Button::state() const {
    return make_state<State>();
}

Node Button::layout(Tree& tree, const Limits& limits) {
    // The content keeps the minimum size from the limits instead of loose ones, and starts at the
    // top left of the padding.
    return padded(tree, content_[0], limits, w_, h_, padding_, Align::Start, Align::Start, false);
}

void Button::draw(const Tree& tree, Canvas& c, const DrawStyle& style, const Node& l, Point cursor,
                  const Rect& viewport) const {
    const auto& st = tree.state_as<State>();
    // The order sets the priority. A button without a message is disabled whatever the pointer
    // does, and a held one stays pressed even while the pointer is dragged off it.
    const ButtonStatus status = !on_press_                  ? ButtonStatus::Disabled
                                : st.pressed                ? ButtonStatus::Pressed
                                : l.bounds.contains(cursor) ? ButtonStatus::Hovered
                                                            : ButtonStatus::Active;
    const ButtonStyle bs = style_ ? style_(status) : ButtonStyle{};
    draw_box(c, l.bounds, bs.background, bs.border, bs.shadow);
    // The text colour always comes from the button's style, so the inherited one stops here.
    DrawStyle inner{bs.text_color};
    (void)style;
    if (clip_) c.push_clip(l.bounds);
    draw_children(const_cast<Button*>(this)->content_, tree, c, inner, l, cursor, viewport);
    if (clip_) c.pop_clip();
}

void Button::update(Tree& tree, const Event& e, const Node& l, Point cursor, EventContext& ctx,
                    const Rect& vp) {
    // Children go first, so a nested button can capture the event before this one looks at it.
    Widget::update(tree, e, l, cursor, ctx, vp);
    auto& st = tree.state_as<State>();
    // Only a button that took the press reacts to the release; for the others pressed is false.
    if (e.type == Event::Type::ButtonReleased && e.button == MouseButton::Left && st.pressed) {
        // The press always ends here, even when someone else took the release.
        st.pressed = false;
        ctx.request_redraw();
        if (ctx.is_captured()) return;
        // The message goes out only when the pointer is still over the button, so dragging off
        // before letting go cancels the click. The release is captured in either case, as it
        // belongs to this press.
        if (on_press_ && l.bounds.contains(cursor)) ctx.push(*on_press_);
        ctx.capture();
        return;
    }
    if (ctx.is_captured()) return;
    if (e.type == Event::Type::ButtonPressed && e.button == MouseButton::Left && on_press_ &&
        l.bounds.contains(cursor)) {
        // Nothing is sent yet: the press is only recorded in the tree, where it survives a rebuild
        // of the view until the release arrives.
        st.pressed = true;
        ctx.capture();
        ctx.request_redraw();
    } else if (e.type == Event::Type::CursorLeft) {
        // Forgets the press, so a later release sends no message.
        st.pressed = false;
    }
}

Cursor Button::mouse_interaction(const Tree& tree, const Node& l, Point cursor, const Rect& vp) const {
    const Cursor c = Widget::mouse_interaction(tree, l, cursor, vp);
    // A shape wanted by the content wins over the button's own.
    if (c != Cursor::Idle) return c;
    return on_press_ && l.bounds.contains(cursor) ? Cursor::Pointer : Cursor::Idle;
}

// ---- Mouse area ----------------------------------------------------------------------------------

Tag MouseArea::tag() const {
    return Tag::of<State>();
}
std::unique_ptr<StateBase> MouseArea::state() const {
    return make_state<State>();
}

Node MouseArea::layout(Tree& tree, const Limits& limits) {
    Node child = content_[0]->layout(tree.children[0], limits);
    const Size s = child.size();
    return Node(s, {std::move(child)});
}

void MouseArea::draw(const Tree& tree, Canvas& c, const DrawStyle& s, const Node& l, Point cursor,
                     const Rect& viewport) const {
    draw_children(const_cast<MouseArea*>(this)->content_, tree, c, s, l, cursor, viewport);
}

void MouseArea::update(Tree& tree, const Event& e, const Node& l, Point cursor, EventContext& ctx,
                       const Rect& vp) {
    Widget::update(tree, e, l, cursor, ctx, vp);
    auto& st = tree.state_as<State>();
    const bool over = l.bounds.contains(cursor);
    // Hover is tracked before the captured test, so enter and exit stay in pairs even when a child
    // took the event. They are sent only on a change, whereas the move message follows every move
    // inside. CursorLeft counts as outside whatever position comes with it.
    if (e.type == Event::Type::CursorMoved || e.type == Event::Type::CursorLeft) {
        const bool now = e.type == Event::Type::CursorMoved && over;
        if (now != st.hovered) {
            st.hovered = now;
            if (now && on_enter_) ctx.push(*on_enter_);
            if (!now && on_exit_) ctx.push(*on_exit_);
        }
        // The position is relative to the top left of the area: a pointer at (130, 45) over an
        // area at (100, 40) reports (30, 5). On entry this follows the enter message.
        if (now && on_move_) ctx.push(on_move_(cursor - l.bounds.position()));
        return;
    }
    // From here on only buttons matter. An event is captured only if a handler for it is set, so
    // an area with just a press handler lets right clicks through.
    if (ctx.is_captured() || !over) return;
    if (e.type == Event::Type::ButtonPressed && e.button == MouseButton::Left && on_press_) {
        ctx.push(*on_press_);
        ctx.capture();
    } else if (e.type == Event::Type::ButtonReleased && e.button == MouseButton::Left && on_release_) {
        ctx.push(*on_release_);
        ctx.capture();
    } else if (e.type == Event::Type::ButtonPressed && e.button == MouseButton::Right && on_right_press_) {
        ctx.push(*on_right_press_);
        ctx.capture();
    }
}

Cursor MouseArea::mouse_interaction(const Tree& tree, const Node& l, Point cursor, const Rect& vp) const {
    const Cursor c = Widget::mouse_interaction(tree, l, cursor, vp);
    if (c != Cursor::Idle) return c;
    return cursor_ && l.bounds.contains(cursor) ? *cursor_ : Cursor::Idle;
}

// ---- Tooltip -------------------------------------------------------------------------------------

Node Tooltip::layout(Tree& tree, const Limits& limits) {
    // Only the first child, the content, is laid out here and becomes a node. The second, the tip,
    // is laid out by TooltipOverlay against the whole window.
    Node child = children_[0]->layout(tree.children[0], limits);
    const Size s = child.size();
    return Node(s, {std::move(child)});
}

void Tooltip::draw(const Tree& tree, Canvas& c, const DrawStyle& s, const Node& l, Point cursor,
                   const Rect& viewport) const {
    if (!l.children.empty()) children_[0]->draw(tree.children[0], c, s, l.children[0], cursor, viewport);
}

// Draws the second child of a Tooltip above the view. It keeps references to the widget and its
// tree node, so both must outlive it, and anchor is the area that triggers the tip.
class TooltipOverlay final : public Overlay {
  public:
    TooltipOverlay(Tooltip& t, Tree& tree, Rect anchor) : t_(t), tree_(tree), anchor_(anchor) {}
    Node layout(Size viewport) override {
        // Kept for draw, which needs the window size to position the tip; layout therefore has to
        // run first.
        viewport_ = viewport;
        Node n = t_.children_[1]->layout(tree_.children[1], Limits{{0, 0}, viewport});
        return n;
    }
    void draw(Canvas& c, const DrawStyle& s, const Node& layout, Point cursor) override {
        // The overlay is in the list whether or not the pointer is near, and this test alone
        // decides if it shows. The place is also chosen here rather than in layout, because
        // FollowCursor depends on the pointer.
        if (!anchor_.contains(cursor)) return;
        const Size sz = layout.size();
        Point p;
        const float g = t_.gap_;
        switch (t_.position_) {
        case Tooltip::Position::Top:
            p = {anchor_.center().x - sz.width / 2, anchor_.y - sz.height - g};
            break;
        case Tooltip::Position::Bottom:
            p = {anchor_.center().x - sz.width / 2, anchor_.bottom() + g};
            break;
        case Tooltip::Position::Left:
            p = {anchor_.x - sz.width - g, anchor_.center().y - sz.height / 2};
            break;
        case Tooltip::Position::Right:
            p = {anchor_.right() + g, anchor_.center().y - sz.height / 2};
            break;
        case Tooltip::Position::FollowCursor:
            // The bottom left corner of the tip goes to the pointer; the gap applies only to the
            // four fixed sides.
            p = {cursor.x, cursor.y - sz.height};
            break;
        }
        // Kept inside the window.
        p.x = std::fmax(0.0f, std::fmin(p.x, viewport_.width - sz.width));
        // The limit to zero is applied last, so the top left corner wins when the tip does not
        // fit. In a window 600 high, a tip 100 high wanted at 560 moves to 500, while one 700 high
        // starts at 0.
        p.y = std::fmax(0.0f, std::fmin(p.y, viewport_.height - sz.height));
        Node placed = layout;
        placed.bounds.x = 0;
        placed.bounds.y = 0;
        placed.make_absolute(p);
        t_.children_[1]->draw(tree_.children[1], c, s, placed, cursor,
                              {0, 0, viewport_.width, viewport_.height});
    }
    // The tip never claims the pointer. Otherwise the view beneath would see no cursor wherever
    // the tip covers it.
    bool is_over(const Node&, Point) const override { return false; }

  private:
    Tooltip& t_;
    Tree& tree_;
    Rect anchor_;
    Size viewport_;
};

void Tooltip::overlays(Tree& tree, const Node& layout, std::vector<std::unique_ptr<Overlay>>& out) {
    if (!layout.children.empty()) children_[0]->overlays(tree.children[0], layout.children[0], out);
    // The content's own overlays are added before this one. The layout bounds are absolute by now
    // and serve as the anchor.
    if (tree.children.size() > 1) out.push_back(std::make_unique<TooltipOverlay>(*this, tree, layout.bounds));
}

// ---- Pick list -----------------------------------------------------------------------------------

Tag PickList::tag() const {
    return Tag::of<State>();
}
std::unique_ptr<StateBase> PickList::state() const {
    return make_state<State>();
}

Node PickList::layout(Tree&, const Limits& limits) {
    auto& te = TextEngine::current();
    // The width covers the placeholder and the longest option, not just the selected one, so the
    // control does not change size with the selection. A widest text of 90 at size 16 with 20 of
    // horizontal padding gives 126.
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
    // Half extents of the chevron: size 20 gives 5 and 2.8, so it is 10 wide and 5.6 high around
    // the center.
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
    // An open menu outranks hovering, so the control keeps its opened look while the pointer is in
    // the list.
    const PickListStatus status = st.open                     ? PickListStatus::Opened
                                  : l.bounds.contains(cursor) ? PickListStatus::Hovered
                                                              : PickListStatus::Active;
    const PickListStyle ps = style_ ? style_(status) : PickListStyle{};
    draw_box(c, l.bounds, ps.background, ps.border, {});
    const Rect inner = l.bounds.shrunk(padding_.top, padding_.right, padding_.bottom, padding_.left);
    Text t;
    // The index is checked against the options, which may have become fewer since it was chosen;
    // one out of range shows the placeholder.
    const bool has = selected_ && *selected_ < options_.size();
    t.content = has ? options_[*selected_] : placeholder_;
    t.color = has ? ps.text_color : ps.placeholder_color;
    // Leaves a strip of width size_ at the right, the same room layout reserved; the arrow is
    // centred in it.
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
            // The highlight starts at the current selection each time, not at the row last
            // hovered.
            st.hovered_option = selected_;
            ctx.capture();
            ctx.request_redraw();
        } else if (st.open) {
            // A click elsewhere closes the menu but is not captured, so the widget that was
            // clicked can still act on it.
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

// The open list of a PickList. It works on the pick list's own State by reference, so closing the
// menu here is seen by the widget, and both must outlive the overlay.
class MenuOverlay final : public Overlay {
  public:
    MenuOverlay(PickList& p, PickList::State& s, Rect anchor) : p_(p), s_(s), anchor_(anchor) {}
    Node layout(Size viewport) override {
        const float h = p_.row_height() * float(p_.options_.size()) + 2 * p_.menu_style_.border.width;
        float y = anchor_.bottom();
        // Opens upwards only if the list fits there completely. Five rows of 24 with a border of 1
        // need 122: below an anchor from 500 to 530 in a window 600 high that ends at 652, so the
        // list moves to 378. When neither side fits it stays below.
        if (y + h > viewport.height && anchor_.y - h >= 0) y = anchor_.y - h; // open upwards when no room
        Node n({anchor_.width, h});
        n.bounds.x = anchor_.x;
        n.bounds.y = y;
        return n;
    }
    std::optional<size_t> row_at(const Node& l, Point c) const {
        if (!l.bounds.contains(c)) return std::nullopt;
        const float b = p_.menu_style_.border.width;
        // With a border of 1 and rows of 24, a point 50 below the top gives 49 / 24, so row 2. The
        // clamp assigns the top border to the first row, while the bottom border yields an index
        // past the end and so no row.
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
            // The highlight follows the pointer or, before it moves, the selection; no separate
            // mark shows the selected row.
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
            // Leaving the rows yields no row and keeps the last highlight. A redraw is requested
            // only when the row really changes.
            if (auto r = row_at(l, cursor); r && r != s_.hovered_option) {
                s_.hovered_option = r;
                ctx.request_redraw();
            }
        } else if (e.type == Event::Type::ButtonPressed && e.button == MouseButton::Left) {
            if (auto r = row_at(l, cursor)) {
                // The message carries the index of the option. Closing and capturing go together:
                // an uncaptured press would still reach PickList::update, which would treat it as
                // a click of its own.
                ctx.push(p_.on_select_(*r));
                s_.open = false;
                ctx.capture();
                ctx.request_redraw();
            } else if (l.bounds.contains(cursor)) {
                // A click on the border picks nothing and leaves the menu open, but must not reach
                // the view underneath. Clicks outside the menu are not taken here;
                // PickList::update closes it for those.
                ctx.capture();
            }
        } else if (e.type == Event::Type::WheelScrolled && l.bounds.contains(cursor)) {
            // Keeps the view under the menu from scrolling away while the pointer is over the
            // list.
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
    // The state is boxed in the tree, so the reference handed over stays good as long as that node
    // keeps its state. Without options no menu appears, even if open is set.
    if (st.open && !options_.empty()) out.push_back(std::make_unique<MenuOverlay>(*this, st, layout.bounds));
}

// ---- Text input ----------------------------------------------------------------------------------

Tag TextInput::tag() const {
    return Tag::of<State>();
}
std::unique_ptr<StateBase> TextInput::state() const {
    return make_state<State>();
}

Node TextInput::layout(Tree&, const Limits& limits) {
    const Limits l = limits.width(w_);
    // Height follows the larger of text and icon so that neither is cut. The intrinsic width is
    // zero: the content never widens the field, it scrolls instead.
    const float h = std::fmax(size_, icon_size_) * 1.3f + padding_.vertical();
    return Node(l.resolve(w_, Length::shrink(), {0, h}));
}

// The area left for the text after padding and an optional icon with its spacing. draw and update
// both use it, so clicks land on the characters that are shown.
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
    // Without an input handler the field cannot be edited and shows as disabled, even if its state
    // still says focused.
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
    // The value belongs to the application and may be shorter than at the last event, so the
    // stored offsets are clamped. They are byte offsets, and the tree is const here, so only
    // copies are adjusted.
    const size_t cur = std::min(st.cursor, value_.size()), anc = std::min(st.anchor, value_.size());
    const float cursor_x = te.offset_of(value_, font_, size_, cur);
    // Scrolled so that the cursor stays visible.
    const float scroll = std::fmax(0.0f, cursor_x - tb.width + 1.0f);
    c.push_clip(tb);
    // Drawn before the text so that the letters stay on top of the highlight. The cursor may lie
    // on either side of the anchor, hence min and max.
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
    // The unbounded width keeps a long value on one line; the clip cuts off what reaches past the
    // field.
    t.bounds = {tb.x - scroll, tb.y, infinity, tb.height};
    t.align_y = AlignY::Center;
    c.draw_text(t);
    if (st.focused && cur == anc)
        c.fill_quad({{std::round(tb.x + cursor_x - scroll), tb.y, 1.0f, tb.height}, {}, {}, ts.value});
    c.pop_clip();
}

// Leaves value_ alone: the new text only travels in a message, and the application has to return
// it through the next view. The cursor is set at once for the new text, and the selection is
// dropped.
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
    // Must stay the same formula as in draw, or hit would map the pointer to a different character
    // from the one under it.
    const float scroll = std::fmax(0.0f, te.offset_of(v, font_, size_, st.cursor) - tb.width + 1.0f);
    auto hit = [&](Point p) { return te.hit(v, font_, size_, p.x - tb.x + scroll); };
    const size_t lo = std::min(st.cursor, st.anchor), hi = std::max(st.cursor, st.anchor);

    // Pointer events are finished inside this switch; only KeyPressed breaks out to the code
    // below.
    switch (e.type) {
    case Event::Type::ButtonPressed:
        if (e.button != MouseButton::Left) return;
        if (!ctx.is_captured() && on_input_ && l.bounds.contains(cursor)) {
            st.focused = true;
            // The previous click is kept in the state, so that a single, double or further click
            // can be told apart by comparing with it.
            const Click click = Click::next(cursor, e.button, ctx.now, st.last_click);
            st.last_click = click;
            const size_t at = hit(cursor);
            if (click.kind == Click::Kind::Single) {
                st.cursor = st.anchor = at;
                st.dragging = true;
            } else if (click.kind == Click::Kind::Double) {
                // Widens to the spaces on both sides: in "foo bar baz" a hit at 5 selects 4 to 7,
                // "bar". Comparing single bytes with a space works in UTF-8, because bytes of
                // longer characters are never ASCII.
                size_t a = at, b = at;
                while (a > 0 && v[a - 1] != ' ')
                    a = utf8_prev(v, a);
                while (b < v.size() && v[b] != ' ')
                    b = utf8_next(v, b);
                st.anchor = a;
                st.cursor = b;
            } else {
                // Any further click selects the whole value.
                st.anchor = 0;
                st.cursor = v.size();
            }
            ctx.capture();
            ctx.request_redraw();
        } else if (st.focused) {
            // A press outside, or one that another widget captured, takes the focus away. It is
            // not captured here, so it still serves whatever was clicked.
            st.focused = false;
            st.dragging = false;
            ctx.request_redraw();
        }
        return;
    case Event::Type::CursorMoved:
        if (st.dragging) {
            // Only the cursor follows the pointer; the anchor stays where the press set it, and
            // the span between them is the selection.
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
    // Works on a copy of the value that is still unchanged, as lo and hi were taken from the
    // current one. It returns the offset where new text belongs; with no selection nothing is
    // erased and that is the cursor.
    const auto erase_selection = [&](std::string& s) {
        s.erase(lo, hi - lo);
        return lo;
    };
    // A focused field takes every key press, including those it does nothing with, so that no
    // other widget reacts to typing.
    ctx.capture();
    if (m.ctrl && !m.alt) {
        const std::string& ch = e.key.character;
        if (ch == "a" || ch == "A") {
            st.anchor = 0;
            st.cursor = v.size();
            ctx.request_redraw();
        } else if ((ch == "c" || ch == "C" || ch == "x" || ch == "X") && hi > lo) {
            // Shared by copy and cut. With nothing selected this is not reached, so the clipboard
            // keeps its content.
            if (ctx.clipboard) ctx.clipboard->write(v.substr(lo, hi - lo));
            if (ch == "x" || ch == "X") {
                std::string s = v;
                edit(st, s, erase_selection(s), ctx);
            }
        } else if ((ch == "v" || ch == "V") && ctx.clipboard) {
            if (auto text = ctx.clipboard->read()) {
                std::string clean;
                // The field has a single line, so line breaks and tabs are dropped, not replaced
                // by spaces: "a", a tab and "b" become "ab".
                for (char c : *text)
                    if (c != '\n' && c != '\r' && c != '\t') clean += c;
                std::string s = v;
                size_t at = erase_selection(s);
                // Pasting "you" over bytes 6 to 11 of "hello world" leaves "hello " after the
                // erase, gives "hello you" here and puts the cursor at 6 + 3 = 9.
                s.insert(at, clean);
                edit(st, s, at + clean.size(), ctx);
            }
        }
        // Other combinations with ctrl end here too, so they neither type text nor move the
        // cursor.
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
            // Steps over a whole character: in "aé", 3 bytes long with the cursor at the end, this
            // gives 1 and both bytes of "é" go.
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
            // Removes the character after the cursor, again as a whole, so the cursor offset
            // itself does not change.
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
        // An arrow without shift collapses a selection to its edge instead of moving one
        // character: with 2 to 5 selected, left goes to 2 and right to 5.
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
        // With shift the anchor stays behind, so the movement extends or shrinks the selection.
        if (!m.shift) st.anchor = c;
        ctx.request_redraw();
        return;
    }
    case NamedKey::Tab:
        return;
    default:
        break;
    }
    // Control characters and DEL are not text. The cast matters where char is signed: the first
    // byte of "é", 0xC3, would be negative there and fail the comparison.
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
    // The operation may change the flag through the reference; a field without an id passes null.
    op.focusable(id_ ? &*id_ : nullptr, st.focused);
    // Only newly gained focus moves the cursor to the end. A field that was already focused keeps
    // its cursor and selection.
    if (st.focused && !was) st.cursor = st.anchor = value_.size();
}

Cursor TextInput::mouse_interaction(const Tree&, const Node& l, Point cursor, const Rect&) const {
    return on_input_ && l.bounds.contains(cursor) ? Cursor::Text : Cursor::Idle;
}

} // namespace tk
