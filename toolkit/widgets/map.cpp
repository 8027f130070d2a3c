/*
 * Passes layout, drawing and events through to one content element and rewrites the messages that
 * come back. Both update paths, the widget's own and the overlay wrapper's, note how many messages
 * are queued, let the inner object run, and then put only the entries added since then through the
 * function. Overlays collected from the content are wrapped, so a choice made in a menu comes out
 * mapped too.
 */
#include "toolkit/widgets/map.h"

#include "toolkit/widgets/layout.h"

namespace tk {

Node Map::layout(Tree& tree, const Limits& limits) {
    Node child = content_[0]->layout(tree.children[0], limits);
    const Size s = child.size();
    return Node(s, {std::move(child)});
}

void Map::draw(const Tree& tree, Canvas& c, const DrawStyle& s, const Node& l, Point cursor,
               const Rect& viewport) const {
    draw_children(content_, tree, c, s, l, cursor, viewport);
}

namespace {

// An overlay opened inside a map: its messages are mapped as those of the widget it belongs to.
// The function is the map's, which outlives the overlays collected from its view.
class MappedOverlay final : public Overlay {
  public:
    MappedOverlay(std::unique_ptr<Overlay> inner, const std::function<Message(Message)>& f)
        : inner_(std::move(inner)), f_(f) {}
    Node layout(Size viewport) override { return inner_->layout(viewport); }
    void draw(Canvas& c, const DrawStyle& s, const Node& l, Point cursor) override {
        inner_->draw(c, s, l, cursor);
    }
    void update(const Event& e, const Node& l, Point cursor, EventContext& ctx) override {
        // Messages queued earlier are not this overlay's and stay as they are: with 2 before and 3
        // after, only index 2 is mapped.
        const size_t before = ctx.messages.size();
        inner_->update(e, l, cursor, ctx);
        for (size_t i = before; i < ctx.messages.size(); ++i)
            ctx.messages[i] = f_(std::move(ctx.messages[i]));
    }
    Cursor mouse_interaction(const Node& l, Point cursor) const override {
        return inner_->mouse_interaction(l, cursor);
    }
    bool is_over(const Node& l, Point cursor) const override { return inner_->is_over(l, cursor); }
    bool shows_with_view_hover() const override { return inner_->shows_with_view_hover(); }

  private:
    std::unique_ptr<Overlay> inner_;
    // A reference into the Map, which must therefore not be moved either while this overlay lives.
    const std::function<Message(Message)>& f_;
};

} // namespace

void Map::overlays(Tree& tree, const Node& layout, std::vector<std::unique_ptr<Overlay>>& out) {
    // Overlays already in out are left unwrapped. With nested maps the inner one wraps first, so
    // its function also runs first.
    const size_t before = out.size();
    Widget::overlays(tree, layout, out);
    for (size_t i = before; i < out.size(); ++i)
        out[i] = std::make_unique<MappedOverlay>(std::move(out[i]), f_);
}

void Map::update(Tree& tree, const Event& e, const Node& l, Point cursor, EventContext& ctx, const Rect& vp) {
    const size_t before = ctx.messages.size();
    Widget::update(tree, e, l, cursor, ctx, vp);
    for (size_t i = before; i < ctx.messages.size(); ++i)
        ctx.messages[i] = f_(std::move(ctx.messages[i]));
}

} // namespace tk
