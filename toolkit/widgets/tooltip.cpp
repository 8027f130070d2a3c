/*
 * Lays out and draws the content as if it were unwrapped, and shows the tip through a separate
 * overlay. The overlays() method hands that overlay the content's bounds as its anchor. The
 * overlay's layout() must run before its draw(), because it stores the viewport size that draw()
 * uses to keep the tip in view.
 */
#include "toolkit/widgets/tooltip.h"

#include <cmath>

namespace tk {

Node Tooltip::layout(Tree& tree, const Limits& limits) {
    Node child = children_[0]->layout(tree.children[0], limits);
    // Read before the next line moves child away.
    const Size s = child.size();
    return Node(s, {std::move(child)});
}

void Tooltip::draw(const Tree& tree, Canvas& c, const DrawStyle& s, const Node& l, Point cursor,
                   const Rect& viewport) const {
    if (!l.children.empty()) children_[0]->draw(tree.children[0], c, s, l.children[0], cursor, viewport);
}

class TooltipOverlay final : public Overlay {
  public:
    TooltipOverlay(Tooltip& t, Tree& tree, Rect anchor) : t_(t), tree_(tree), anchor_(anchor) {}
    Node layout(Size viewport) override {
        viewport_ = viewport;
        Node n = t_.children_[1]->layout(tree_.children[1], Limits{{0, 0}, viewport});
        return n;
    }
    void draw(Canvas& c, const DrawStyle& s, const Node& layout, Point cursor) override {
        // Hover is tested at draw time, so the overlay exists even while nothing shows.
        if (!anchor_.contains(cursor)) return;
        const Size sz = layout.size();
        Point p;
        const float g = t_.gap_;
        switch (t_.position_) {
        case Tooltip::Position::Top:
            // With an anchor at (100, 50) 40 wide, a 60x20 tip and a gap of 4, p is (90, 26).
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
            // The tip's bottom-left corner sits at the cursor; the gap is not applied.
            p = {cursor.x, cursor.y - sz.height};
            break;
        }
        // Kept inside the window.
        p.x = std::fmax(0.0f, std::fmin(p.x, viewport_.width - sz.width));
        // The outer fmax wins, so a tip taller than the viewport starts at 0 and overflows at the
        // bottom.
        p.y = std::fmax(0.0f, std::fmin(p.y, viewport_.height - sz.height));
        Node placed = layout;
        placed.bounds.x = 0;
        placed.bounds.y = 0;
        placed.make_absolute(p);
        t_.children_[1]->draw(tree_.children[1], c, s, placed, cursor,
                              {0, 0, viewport_.width, viewport_.height});
    }
    bool is_over(const Node&, Point) const override { return false; }
    bool shows_with_view_hover() const override { return true; }

  private:
    // Held by reference, so the widget and its tree must outlive the overlay.
    Tooltip& t_;
    Tree& tree_;
    Rect anchor_;
    Size viewport_;
};

void Tooltip::overlays(Tree& tree, const Node& layout, std::vector<std::unique_ptr<Overlay>>& out) {
    if (!layout.children.empty()) children_[0]->overlays(tree.children[0], layout.children[0], out);
    // Without a second child tree there is no state to lay the tip out with, so no overlay is
    // added.
    if (tree.children.size() > 1) out.push_back(std::make_unique<TooltipOverlay>(*this, tree, layout.bounds));
}

} // namespace tk
