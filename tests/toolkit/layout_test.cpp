/*
 * Lays out small element trees in boxes of known size and compares the resulting rectangles with
 * ones worked out by hand. Each test builds a state tree from the element, runs layout with a
 * minimum and maximum size, and, where positions matter, turns the nodes' bounds into absolute
 * ones before reading them. A table covers rows, columns, containers and stacks; separate tests
 * take on pins, limits, responsive content and text. The elided text is also drawn, since its
 * final string is read from the recorded drawing.
 */
#include <gtest/gtest.h>

#include <functional>

#include "toolkit/text.h"
#include "toolkit/widgets.h"

using namespace tk;

namespace {

// Lays an element out in a box and returns the absolute bounds of the root's children
// (or of the root's only child's children when `depth` is 2).
std::vector<Rect> lay_out(Element e, Size box, int depth = 1) {
    Tree tree = Tree::make(*e);
    Node n = e->layout(tree, Limits{{0, 0}, box});
    // Bounds are made absolute before any are read, so a nested node compares against coordinates
    // of the whole box and not of its parent.
    n.make_absolute();
    const Node* at = &n;
    for (int d = 1; d < depth; ++d)
        at = &at->children[0];
    std::vector<Rect> out;
    out.push_back(at->bounds);
    for (const auto& c : at->children)
        out.push_back(c.bounds);
    return out;
}

struct Case {
    const char* name;
    // A factory rather than an element, so each case builds a fresh tree when its turn comes.
    std::function<Element()> make;
    Size box;
    std::vector<Rect> expected; // root first, then its children
    int depth = 1;
};

} // namespace

TEST(Layout, RowsColumnsPortionsAndLimits) {
    const std::vector<Case> cases = {
        {"row fixed fill fixed",
         [] {
             // The fill child gets what the fixed ones leave: 400 - 100 - 50 = 250.
             return Element(
                 row(space(100, 10), space(Length::fill(), 10), space(50, 10)).width(Length::fill()));
         },
         {400, 100},
         {{0, 0, 400, 10}, {0, 0, 100, 10}, {100, 0, 250, 10}, {350, 0, 50, 10}}},
        {"row spacing shares the rest equally",
         [] {
             // The two gaps come off before the rest is shared: 400 - 100 - 20 = 280, or 140 for
             // each fill child.
             return Element(row(space(100, 10), space(Length::fill(), 10), space(Length::fill(), 10))
                                .spacing(10)
                                .width(Length::fill()));
         },
         {400, 100},
         {{0, 0, 400, 10}, {0, 0, 100, 10}, {110, 0, 140, 10}, {260, 0, 140, 10}}},
        {"row portions 1:3",
         [] {
             // Portions divide the width by weight, so 1 and 3 out of 4 give 100 and 300.
             return Element(
                 row(space(Length::portion(1), 10), space(Length::portion(3), 10)).width(Length::fill()));
         },
         {400, 100},
         {{0, 0, 400, 10}, {0, 0, 100, 10}, {100, 0, 300, 10}}},
        {"column fixed fill fixed",
         [] {
             // The same sharing down the other axis, 200 - 20 - 30 = 150. The column's width isn't
             // set, so it shrinks to its widest child, 10.
             return Element(
                 column(space(10, 20), space(10, Length::fill()), space(10, 30)).height(Length::fill()));
         },
         {100, 200},
         {{0, 0, 10, 200}, {0, 0, 10, 20}, {0, 20, 10, 150}, {0, 170, 10, 30}}},
        {"shrink row is the sum of its children and spacing",
         [] { return Element(row(space(30, 10), space(20, 40)).spacing(5)); },
         {400, 100},
         {{0, 0, 55, 40}, {0, 0, 30, 10}, {35, 0, 20, 40}}},
        {"row with padding",
         [] {
             // Padding is given as top, right, bottom, left. The child starts at (4, 1) and is 200
             // - 4 - 2 = 194 wide, and the row's height grows to 1 + 10 + 3 = 14.
             return Element(row(space(Length::fill(), 10)).padding({1, 2, 3, 4}).width(200));
         },
         {400, 100},
         {{0, 0, 200, 14}, {4, 1, 194, 10}}},
        {"align items centre in a fixed height",
         [] { return Element(row(space(10, 10), space(10, 30)).height(50).align_items(Align::Center)); },
         {400, 100},
         {{0, 0, 20, 50}, {0, 20, 10, 10}, {10, 10, 10, 30}}},
        {"cross fill takes the row's height",
         [] { return Element(row(space(10, 30), space(10, Length::fill()))); },
         {400, 100},
         {{0, 0, 20, 30}, {0, 0, 10, 30}, {10, 0, 10, 30}}},
        {"fixed clamped to the limits",
         [] { return Element(container(space(1000, 10)).width(Length::fill())); },
         {400, 100},
         {{0, 0, 400, 10}, {0, 0, 400, 10}}},
        {"container max width limits a fill",
         [] { return Element(container(space(Length::fill(), 10)).max_width(300).width(Length::fill())); },
         {900, 100},
         {{0, 0, 300, 10}, {0, 0, 300, 10}}},
        {"container padding and centring",
         [] {
             // Centring happens inside the padding: the inner box is 94 x 46, so the child is
             // inset by (94 - 20) / 2 = 37 and (46 - 10) / 2 = 18 on top of the padding.
             return Element(
                 container(space(20, 10)).padding({1, 2, 3, 4}).width(100).height(50).center_x().center_y());
         },
         {400, 100},
         {{0, 0, 100, 50}, {4 + 37, 1 + 18, 20, 10}}},
        {"overfull row leaves fill children nothing",
         [] {
             // Space is handed out in order: the first child takes 300, the second is cut from 200
             // to the remaining 100, and the fill child ends up with width 0 at x = 400.
             return Element(
                 row(space(300, 10), space(200, 10), space(Length::fill(), 10)).width(Length::fill()));
         },
         {400, 100},
         {{0, 0, 400, 10}, {0, 0, 300, 10}, {300, 0, 100, 10}, {400, 0, 0, 10}}},
        {"fill inside a shrink row behaves as shrink",
         [] { return Element(row(row(space(Length::fill(), 10), space(40, 10)))); },
         {400, 100},
         {{0, 0, 40, 10}, {0, 0, 0, 10}, {0, 0, 40, 10}},
         2},
        {"stack: first layer sets the size, a pin places its child",
         [] { return Element(stack(space(200, 100), pin(space(20, 20)).x(30).y(40))); },
         {400, 400},
         {{0, 0, 200, 100}, {0, 0, 200, 100}, {0, 0, 200, 100}}},
    };
    for (const auto& c : cases) {
        auto got = lay_out(c.make(), c.box, c.depth);
        // A missing node stops the test here, before the loop could index past the expected list.
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i], c.expected[i]) << c.name << " node " << i << ": got " << got[i].x << ","
                                             << got[i].y << " " << got[i].width << "x" << got[i].height;
        }
    }
}

TEST(Layout, PinnedChildSitsAtItsOffset) {
    Element e = stack(space(200, 100), pin(space(20, 20)).x(30).y(40));
    Tree tree = Tree::make(*e);
    Node n = e->layout(tree, Limits{{0, 0}, {400, 400}});
    n.make_absolute({5, 5});
    // The pin itself takes the stack's full size, so the offset shows only on its child: the
    // origin (5, 5) plus (30, 40) gives (35, 45).
    EXPECT_EQ(n.children[1].children[0].bounds, (Rect{35, 45, 20, 20}));
}

TEST(Layout, LimitsResolve) {
    const Limits l{{10, 10}, {100, 50}};
    // Fill takes the maximum width of 100, and the shrinking height of 60 is cut to the maximum of
    // 50. In the next check a fixed 5 is raised to the minimum of 10, while 20 already fits and
    // stays.
    EXPECT_EQ(l.resolve(Length::fill(), Length::shrink(), {5, 60}), (Size{100, 50}));
    EXPECT_EQ(l.resolve(Length::fixed(5), Length::fixed(20), {}), (Size{10, 20}));
    Limits c = l;
    // Compressing one axis makes a fill there take the content's size, 30, while the height still
    // fills to 50.
    c.compress_width = true;
    EXPECT_EQ(c.resolve(Length::fill(), Length::fill(), {30, 30}), (Size{30, 50}));
    // Unbounded fill falls back to the content size.
    EXPECT_EQ(Limits{}.resolve(Length::fill(), Length::fill(), {7, 8}), (Size{7, 8}));
}

TEST(Layout, ResponsiveSeesTheAvailableSize) {
    Size seen;
    Element e = responsive([&](Size s) {
        // Layout is what calls the builder, so the size is known only after it has run; the
        // captured variable lets the test see what was passed in.
        seen = s;
        return Element(space(Length::fill(), Length::fill()));
    });
    Tree tree = Tree::make(*e);
    Node n = e->layout(tree, Limits{{0, 0}, {1170, 754}});
    EXPECT_EQ(seen, (Size{1170, 754}));
    EXPECT_EQ(n.children[0].bounds.size(), (Size{1170, 754}));
}

// An elided text keeps one line: in a box narrower than it, it ends in "…" inside the box.
TEST(Layout, ElidedTextStaysOneLineInsideItsBox) {
    auto& te = TextEngine::current();
    // The wide box leaves the text whole, and the narrow one forces it to be cut.
    for (const float room : {1000.0f, 60.0f}) {
        Element e = text("Hello world again").size(12).elide();
        Tree tree = Tree::make(*e);
        Node n = e->layout(tree, Limits{{0, 0}, {room, 100}});
        EXPECT_NEAR(n.size().height, 12 * 1.3f, 1e-4) << room;
        // What is checked is the string actually drawn, so the element is drawn into a canvas that
        // records its operations.
        RecordingCanvas rc;
        e->draw(tree, rc, DrawStyle{}, n, {}, {0, 0, 2000, 2000});
        const auto texts = rc.of(RecordingCanvas::Op::Kind::Text);
        ASSERT_EQ(texts.size(), 1u);
        const std::string& shown = texts[0]->text.content;
        EXPECT_LE(te.measure(shown, default_font, 12), n.size().width + 1e-3f) << room;
        // Compares two conditions, so it fails both when the text is cut without need and when it
        // is left whole in the narrow box.
        EXPECT_EQ(shown == "Hello world again", room == 1000.0f) << shown;
        if (room < 1000.0f) {
            EXPECT_TRUE(shown.ends_with("\u2026")) << shown;
        }
    }
}

TEST(Layout, TextShrinksToItsMeasureAndWraps) {
    Element e = text("Hello world again").size(12);
    Tree tree = Tree::make(*e);
    const Node one = e->layout(tree, Limits{{0, 0}, {1000, 100}});
    EXPECT_NEAR(one.size().height, 12 * 1.3f, 1e-4);
    // Three quarters of the one-line width can't hold the text on one line but is enough for two,
    // so the height doubles from 15.6 to 31.2.
    const Node wrapped = e->layout(tree, Limits{{0, 0}, {one.size().width * 0.75f, 100}});
    EXPECT_NEAR(wrapped.size().height, 2 * 12 * 1.3f, 1e-4);
    // A wrapped text reports the width of its longest line, which is less than the box it was
    // offered.
    EXPECT_LT(wrapped.size().width, one.size().width * 0.75f);
}
