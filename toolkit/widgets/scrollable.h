// A vertically scrolling area: its content is laid out at its natural height, clipped to the
// area and moved by the wheel and by dragging the scroller on a rail at the right edge (drawn
// only while the content overflows, when the content also gives up the rail's width).
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "toolkit/widgets/scrollbar.h"
#include "toolkit/widgets/setters.h"
#include "toolkit/widgets/style.h"

namespace tk {

class Scrollable final : public BoxSetters<Scrollable, SetSize> {
  public:
    explicit Scrollable(Element content) : BoxSetters(Length::fill(), Length::fill()) {
        content_.push_back(std::move(content));
    }
    // Pixels one wheel line scrolls.
    Scrollable& line_height(float px) {
        line_ = px;
        return *this;
    }
    // Content of rows `px` high: while it overflows, the area shows only as many whole rows as
    // fit (the rest of its height stays empty below them), and a wheel line is one row.
    Scrollable& rows_of(float px) {
        row_ = px;
        line_ = px;
        return *this;
    }
    // Keeps the content's child `index` (a row of a column) in view: the area scrolls to it
    // whenever the index differs from the one it kept last, so the wheel and the scroller still
    // move the content freely in between.
    Scrollable& keep_in_view(std::optional<size_t> index) {
        keep_ = index;
        return *this;
    }
    Scrollable& style(std::function<ScrollableStyle(ScrollableStatus)> s) {
        style_ = std::move(s);
        return *this;
    }
    Tag tag() const override;
    std::unique_ptr<StateBase> state() const override;
    std::span<const Element> children() const override { return content_; }
    Node layout(Tree& tree, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override;
    void update(Tree&, const Event&, const Node&, Point, EventContext&, const Rect&) override;
    Cursor mouse_interaction(const Tree&, const Node&, Point, const Rect&) const override;

    struct State {
        float offset = 0.0f; // content pixels scrolled out above the area
        ScrollMetrics metrics;
        bool dragging = false;
        float grab_y = 0.0f;        // cursor y where the scroller was grabbed
        float grab_offset = 0.0f;   // offset at the grab
        float shown = 0.0f;         // the height the content shows in (the area's, or its whole rows)
        std::optional<size_t> kept; // the child last scrolled into view
    };
    static constexpr float min_scroller = 16.0f;

  private:
    Rect rail(const Rect& bounds) const;
    std::vector<Element> content_;
    float bar_width_ = 6.0f, bar_margin_ = 2.0f;
    float line_ = 40.0f;
    float row_ = 0.0f;
    std::optional<size_t> keep_;
    std::function<ScrollableStyle(ScrollableStatus)> style_;
};
inline Scrollable scrollable(Element content) {
    return Scrollable(std::move(content));
}

} // namespace tk
