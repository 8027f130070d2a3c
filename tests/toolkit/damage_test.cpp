// Damage repainting: a frame drawn over the previous one, only where its primitives differ, gives
// the pixels of a whole repaint; an unchanged frame draws nothing; overlays opening and closing
// damage where they are; the diff keeps the drawing order.
#include <gtest/gtest.h>
#include <numbers>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/toolkit/test_support.h"
#include "toolkit/cairo_canvas.h"
#include "toolkit/damage.h"

using namespace tk;
using tktest::FnApp;

namespace {

// A dial as heavy as the editor's: a shadowed gradient card, static layers from a geometry
// cache in its tree state, a live value arc and a value text that leaves its bounds.
class Dial final : public Widget {
  public:
    struct State {
        mutable GeometryCache dial; // filled while drawing
    };
    explicit Dial(float value) : value_(value) {}
    Length width() const override { return 96.0f; }
    Length height() const override { return 100.0f; }
    Tag tag() const override { return Tag::of<State>(); }
    std::unique_ptr<StateBase> state() const override { return make_state<State>(); }
    Node layout(Tree&, const Limits& l) override { return Node(l.resolve(96.0f, 100.0f, {})); }
    void draw(const Tree& tree, Canvas& c, const DrawStyle&, const Node& n, Point,
              const Rect&) const override {
        const Rect b = n.bounds;
        Quad card;
        card.bounds = b.shrunk(4, 4, 4, 4);
        Gradient g = Gradient::vertical();
        g.add(0, Color::hex(0x1B1E22)).add(0.4f, Color::hex(0x15171A));
        card.background = g;
        card.border = {Color::hex(0x050506), 1, Radius(3)};
        card.shadow = {Color::black(0.45f), {0, 1}, 2};
        c.fill_quad(card);
        const Point cen{b.x + 48.3f, b.y + 40.7f};
        const auto& st = tree.state_as<State>();
        c.draw_geometry(st.dial.draw({cen.x - 20, cen.y - 20, 40, 40}, [&](Frame& f) {
            Path track;
            track.arc(cen, 17, 1.25f * std::numbers::pi_v<float>, 2.75f * std::numbers::pi_v<float>);
            Stroke s;
            s.paint = Color::hex(0x24282D);
            s.width = 3;
            s.cap = LineCap::Round;
            f.stroke_path(track, s);
            Path cap;
            cap.circle(cen, 11);
            Gradient cg = Gradient::between({cen.x, cen.y - 11}, {cen.x, cen.y + 11});
            cg.add(0, Color::hex(0x262A30)).add(1, Color::hex(0x1B1E22));
            f.fill_path(cap, {cg});
        }));
        Path arc;
        arc.arc(cen, 17, 1.25f * std::numbers::pi_v<float>,
                1.25f * std::numbers::pi_v<float> + 1.5f * std::numbers::pi_v<float> * value_);
        Stroke s;
        s.paint = Color::hex(0xFF8A3D);
        s.width = 3;
        s.cap = LineCap::Round;
        c.stroke_path(arc, s);
        Text t;
        t.content = "value " + std::to_string(int(value_ * 1000)) + " ms";
        t.font = Font::mono();
        t.size = 11;
        t.bounds = {b.x + 28, b.y + 70, 40, 16}; // narrower than the text: it overflows both sides
        t.align_x = AlignX::Center;
        t.color = Color::hex(0x9AA0A8);
        c.draw_text(t);
    }

  private:
    float value_;
};

struct SetValue {
    int index;
    float value;
};

// Twelve dials in three rows; SetValue changes one.
std::unique_ptr<FnApp> dial_page(std::vector<float>& values) {
    auto a = std::make_unique<FnApp>();
    a->view_fn = [&values](FnApp&) {
        Flex rows = column();
        for (int r = 0; r < 3; ++r) {
            Flex dials = row();
            for (int k = 0; k < 4; ++k)
                dials.push(Dial(values[size_t(r * 4 + k)]));
            rows.push(std::move(dials.spacing(3.5f)));
        }
        return Element(std::move(rows.padding(7.25f)));
    };
    a->update_fn = [&values](FnApp&, const Message& m) {
        if (const SetValue* s = m.get<SetValue>()) values[size_t(s->index)] = s->value;
        return Task::none();
    };
    return a;
}

// Whole device pixels at both scales, so that no edge pixel is partly covered (drawn again,
// it would add up).
constexpr Size window{420, 332};

// Device pixels that differ between two images.
int differing(ImageCanvas& a, ImageCanvas& b) {
    int n = 0;
    for (int y = 0; y < a.pixel_height(); ++y)
        for (int x = 0; x < a.pixel_width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++n;
    return n;
}

std::unique_ptr<ImageCanvas> image(float scale) {
    return std::make_unique<ImageCanvas>(int(window.width), int(window.height), scale);
}

// The runtime's frame drawn whole on a fresh image.
std::unique_ptr<ImageCanvas> whole_frame(HeadlessRuntime& rt, float scale) {
    auto img = image(scale);
    rt.draw(img->canvas());
    return img;
}

} // namespace

namespace tk {
void PrintTo(const PixelRect& r, std::ostream* os) {
    *os << "[" << r.x0 << "," << r.y0 << " - " << r.x1 << "," << r.y1 << ")";
}
} // namespace tk

TEST(Damage, OneChangedWidgetRepaintsItsPixelsAsAWholeFrameWould) {
    for (float scale : {1.0f, 1.75f}) {
        SCOPED_TRACE(scale);
        std::vector<float> values(12, 0.3f);
        HeadlessRuntime rt(dial_page(values), window);
        auto kept = image(scale);
        rt.draw(kept->canvas());
        rt.draw(kept->canvas()); // the dials' rasters exist from their second use on
        rt.runtime().perform(SetValue{5, 0.8f});
        const Damage& d = rt.draw_damage(kept->canvas());
        ASSERT_FALSE(d.empty());
        EXPECT_FALSE(d.whole());
        // Only around the sixth dial (second row, second column).
        const PixelRect b = d.bounds();
        const Rect dial = rt.runtime().layout().children[1].children[1].bounds;
        EXPECT_TRUE(PixelRect::covering(dial, scale, 2, {}).contains(b)) << ::testing::PrintToString(b);
        EXPECT_LT(d.area(), kept->pixel_width() * kept->pixel_height() / 20);
        auto fresh = image(scale);
        rt.draw(fresh->canvas());
        EXPECT_EQ(differing(*kept, *fresh), 0);
    }
}

TEST(Damage, UnchangedFrameDrawsNothing) {
    std::vector<float> values(12, 0.5f);
    HeadlessRuntime rt(dial_page(values), window);
    auto img = image(1.0f);
    EXPECT_TRUE(rt.draw_damage(img->canvas()).whole()); // the first frame
    // The next repaints the dials' cached layers, which turn to their rasters.
    rt.runtime().perform(SetValue{3, 0.5f});
    EXPECT_FALSE(rt.draw_damage(img->canvas()).empty());
    const uint64_t painted = rt.runtime().frames_painted();
    RecordingCanvas rc;
    // A rebuild with the same values, a value set to what it was, the pointer moving over
    // widgets that do not hover: nothing to draw.
    rt.runtime().perform(SetValue{3, 0.5f});
    rt.move_to({100, 100});
    EXPECT_TRUE(rt.runtime().needs_redraw());
    EXPECT_TRUE(rt.draw_damage(rc).empty());
    EXPECT_TRUE(rc.ops.empty());
    EXPECT_EQ(rt.runtime().frames_painted(), painted);
    // A frame after invalidate is whole again.
    rt.runtime().invalidate();
    EXPECT_TRUE(rt.draw_damage(rc).whole());
}

TEST(Damage, WholeFrameOnResizeAndScaleChange) {
    std::vector<float> values(12, 0.5f);
    HeadlessRuntime rt(dial_page(values), window);
    auto img = image(1.0f);
    rt.draw_damage(img->canvas());
    auto scaled = image(2.0f);
    EXPECT_TRUE(rt.draw_damage(scaled->canvas()).whole());
    rt.resize({400, 300});
    EXPECT_TRUE(rt.draw_damage(scaled->canvas()).whole());
    EXPECT_TRUE(rt.draw_damage(scaled->canvas()).empty());
}

// Overlays: opening damages where the overlay appears, closing where it was; either way the
// kept image equals a whole frame.
TEST(Damage, OverlaysOpeningAndClosingDamageTheirArea) {
    struct Case {
        const char* name;
        std::function<Element()> view;
        std::function<void(HeadlessRuntime&)> open, close;
    };
    const float row_h = 12 * 1.3f + 8;
    const std::vector<Case> cases = {
        {"tooltip",
         [] {
             return Element(column(space(300, 40), tooltip(space(40, 20), text("Copy preset").size(12),
                                                           Tooltip::Position::Bottom)));
         },
         [](HeadlessRuntime& rt) {
             rt.move_to({20, 50});
         },
         [](HeadlessRuntime& rt) {
             rt.move_to({300, 300});
         }},
        {"menu",
         [] {
             return Element(column(space(300, 40), pick_list({"One", "Two", "Three"}, std::nullopt,
                                                             [](size_t i) { return Message(i); })
                                                       .width(120)
                                                       .text_size(12)
                                                       .padding(Padding(4, 8))));
         },
         [=](HeadlessRuntime& rt) {
             rt.click({60, 40 + row_h / 2});
         },
         [](HeadlessRuntime& rt) {
             rt.click({380, 300});
         }},
    };
    for (const Case& c : cases) {
        for (float scale : {1.0f, 1.75f}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale));
            auto a = std::make_unique<FnApp>();
            a->view_fn = [&](FnApp&) { return c.view(); };
            HeadlessRuntime rt(std::move(a), window);
            rt.move_to({300, 300});
            auto kept = image(scale);
            rt.draw_damage(kept->canvas());
            auto step = [&](const std::function<void(HeadlessRuntime&)>& act) {
                act(rt);
                const Damage d = rt.draw_damage(kept->canvas());
                EXPECT_FALSE(d.empty());
                EXPECT_FALSE(d.whole());
                auto fresh = whole_frame(rt, scale);
                EXPECT_EQ(differing(*kept, *fresh), 0);
                return d;
            };
            const Damage opened = step(c.open);
            ASSERT_EQ(rt.runtime().layout().children.size(), 2u);
            // Below the anchor, which sits at y 40: the overlay, nothing of the space above it.
            EXPECT_GE(opened.bounds().y0, int(std::floor(40 * scale)) - 2);
            const Damage closed = step(c.close);
            EXPECT_TRUE(closed.bounds().contains(opened.bounds()) ||
                        opened.bounds().contains(closed.bounds()));
        }
    }
}

// The diff keeps the order: the same primitives drawn in another order are damage where they
// overlap, and one inserted primitive damages only itself.
// Under a rectangle of the damage that an opaque quad covers whole, nothing drawn before that
// quad is drawn again; a translucent quad, a rounded corner or a rectangle the quad only partly
// covers hides nothing. What shows in only some of the rectangles it touches is drawn clipped
// to those.
TEST(Damage, WhatAnOpaqueQuadCoversIsNotDrawnAgain) {
    const auto quad = [](Rect b, Color c, float radius) {
        Quad q;
        q.bounds = b;
        q.background = c;
        q.border.radius = Radius(radius);
        return q;
    };
    const Quad quads[] = {
        quad({0, 0, 200, 100}, Color::hex(0x08090A), 0),       // 0: the window
        quad({10, 10, 80, 60}, Color::hex(0x9AA0A8, 0.5f), 0), // 1: under the card
        quad({5.5f, 5.5f, 120, 80}, Color::hex(0x15171A), 6),  // 2: the opaque card
        quad({20, 20, 30, 30}, Color::hex(0xFF8A3D, 0.5f), 0), // 3: translucent, on the card
        quad({150, 20, 30, 30}, Color::hex(0x2A6FDB), 0),      // 4: opaque, beside the card
    };
    DrawRecording recording;
    DamageRecorder recorder(1.0f, {200, 100}, nullptr, &recording);
    for (const Quad& q : quads)
        recorder.fill_quad(q);
    const auto drawn = [&](std::initializer_list<PixelRect> rects) {
        Damage d;
        for (const PixelRect& r : rects)
            d.add(r);
        RecordingCanvas out;
        recording.replay(out, recorder.marks(), &d);
        std::vector<int> which;
        for (const auto* op : out.of(RecordingCanvas::Op::Kind::Quad))
            for (int i = 0; i < 5; ++i)
                if (op->quad == quads[i]) which.push_back(i);
        return which;
    };
    // Inside the card and inside the quad beside it.
    EXPECT_EQ(drawn({{25, 25, 40, 40}, {160, 30, 170, 40}}), (std::vector<int>{2, 3, 4}));
    // At the card's rounded corner, and across its edge.
    EXPECT_EQ(drawn({{6, 6, 9, 9}}), (std::vector<int>{0, 2}));
    EXPECT_EQ(drawn({{100, 30, 140, 40}}), (std::vector<int>{0, 2}));
    // Beneath the translucent quad on the card: the card still hides the window and quad 1.
    EXPECT_EQ(drawn({{30, 30, 35, 35}}), (std::vector<int>{2, 3}));
    // One rectangle on the card, one beside it: the window shows only in the second, and is
    // drawn clipped to it alone.
    Damage d;
    d.add({30, 30, 35, 35});
    d.add({130, 60, 140, 70});
    RecordingCanvas out;
    recording.replay(out, recorder.marks(), &d);
    ASSERT_GE(out.ops.size(), 3u);
    EXPECT_EQ(out.ops[0].kind, RecordingCanvas::Op::Kind::PushClip);
    EXPECT_EQ(out.ops[0].clip, (Rect{130, 60, 10, 10}));
    EXPECT_EQ(out.ops[1].quad, quads[0]);
    EXPECT_EQ(out.ops[2].kind, RecordingCanvas::Op::Kind::PopClip);
}

// A repaint sets a clip only around what it draws inside it: a clipped part of the view that the
// damage misses costs no clip, a nested clip around a drawn primitive is set whole (outer first)
// and every clip set is taken off again, in order.
TEST(Damage, ARepaintSetsOnlyTheClipsOfWhatItDraws) {
    const auto quad = [](Rect b) {
        Quad q;
        q.bounds = b;
        q.background = Color::hex(0x9AA0A8, 0.5f);
        return q;
    };
    DrawRecording recording;
    DamageRecorder recorder(1.0f, {200, 100}, nullptr, &recording);
    recorder.push_clip({0, 0, 50, 50}); // missed by the damage
    recorder.fill_quad(quad({10, 10, 20, 20}));
    recorder.pop_clip();
    recorder.push_clip({100, 0, 100, 100}); // outer: holds a missed and a drawn part
    recorder.fill_quad(quad({180, 80, 10, 10}));
    recorder.push_clip({100, 0, 50, 50});
    recorder.fill_quad(quad({110, 10, 20, 20}));
    recorder.pop_clip();
    recorder.pop_clip();
    recorder.fill_quad(quad({60, 60, 10, 10})); // unclipped, drawn
    Damage d;
    d.add({112, 12, 118, 18});
    d.add({62, 62, 66, 66});
    RecordingCanvas out;
    recording.replay(out, recorder.marks(), &d);
    using K = RecordingCanvas::Op::Kind;
    std::vector<K> kinds;
    for (const auto& op : out.ops)
        kinds.push_back(op.kind);
    EXPECT_EQ(kinds, (std::vector<K>{K::PushClip, K::PushClip, K::Quad, K::PopClip, K::PopClip, K::Quad}));
    const auto clips = out.of(K::PushClip);
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0]->clip, (Rect{100, 0, 100, 100}));
    EXPECT_EQ(clips[1]->clip, (Rect{100, 0, 50, 50}));
    EXPECT_EQ(out.of(K::Quad)[0]->quad, quad({110, 10, 20, 20}));
}

TEST(Damage, DiffMatchesInDrawingOrder) {
    const PixelRect view{0, 0, 1000, 1000};
    const DrawMark a{1, {0, 0, 10, 10}, {}}, b{2, {5, 5, 15, 15}, {}}, c{3, {100, 100, 110, 110}, {}},
        d{4, {500, 500, 520, 520}, {}};
    struct Case {
        const char* name;
        std::vector<DrawMark> before, after;
        PixelRect damage; // its bounds
    };
    const std::vector<Case> cases = {
        {"same", {a, b, c}, {a, b, c}, {}},
        {"swapped", {a, b, c}, {b, a, c}, b.box}, // where b overlaps a
        {"inserted", {a, b, c}, {a, d, b, c}, d.box},
        {"removed", {a, d, b, c}, {a, b, c}, d.box},
        {"changed", {a, b, c}, {a, DrawMark{9, b.box, {}}, c}, b.box},
        {"moved", {a, b, c}, {a, b, DrawMark{3, {200, 200, 210, 210}, {}}}, {100, 100, 210, 210}},
    };
    for (const auto& k : cases) {
        const Damage dmg = diff_marks(k.before, k.after, view);
        EXPECT_EQ(dmg.bounds(), k.damage) << k.name;
        EXPECT_FALSE(dmg.whole()) << k.name;
    }
    // Damage over most of the viewport is the whole viewport.
    EXPECT_TRUE(
        diff_marks(std::vector<DrawMark>{a}, std::vector<DrawMark>{{7, {0, 0, 900, 900}, {}}}, view).whole());
}

// Every pixel a primitive inks lies inside its mark's box (so its damage covers it), at a
// fractional scale; and the box of a quarter arc is not its whole circle.
TEST(Damage, MarksCoverTheirInk) {
    struct Case {
        const char* name;
        std::function<void(Canvas&)> draw;
    };
    auto stroke = [](float width, LineCap cap, LineJoin join) {
        Stroke s;
        s.paint = Color::hex(0xFFFFFF);
        s.width = width;
        s.cap = cap;
        s.join = join;
        return s;
    };
    const std::vector<Case> cases = {
        {"shadowed quad",
         [](Canvas& c) {
             Quad q;
             q.bounds = {40.3f, 30.6f, 50, 20};
             q.background = Color::hex(0x808080);
             q.shadow = {Color::black(0.8f), {3, 4}, 6};
             c.fill_quad(q);
         }},
        {"quarter arc, round caps",
         [&](Canvas& c) {
             Path p;
             p.arc({60.2f, 60.7f}, 30, 0.3f, 0.3f + std::numbers::pi_v<float> / 2);
             c.stroke_path(p, stroke(5, LineCap::Round, LineJoin::Round));
         }},
        {"sharp miter, square caps",
         [&](Canvas& c) {
             Path p;
             p.move_to({20, 100}).line_to({60, 20}).line_to({100, 100});
             c.stroke_path(p, stroke(4, LineCap::Square, LineJoin::Miter));
         }},
        {"filled arc wedge",
         [](Canvas& c) {
             Path p;
             p.move_to({70, 70})
                 .arc({70, 70}, 40, std::numbers::pi_v<float> * 0.75f, std::numbers::pi_v<float> * 1.6f)
                 .close();
             c.fill_path(p, {Color::hex(0xFFFFFF)});
         }},
        {"text wider than its box",
         [](Canvas& c) {
             Text t;
             t.content = "Quite a long label: jQ";
             t.bounds = {60, 50, 20, 12};
             t.size = 14;
             t.align_x = AlignX::Center;
             t.align_y = AlignY::Center;
             t.color = Color::hex(0xFFFFFF);
             c.draw_text(t);
         }},
        {"wrapped text, tight lines",
         [](Canvas& c) {
             Text t;
             t.content = "gypsy jigs by quay";
             t.bounds = {30, 30, 60, 40};
             t.size = 16;
             t.line_height = 0.8f;
             t.wrapping = Wrapping::Word;
             t.align_x = AlignX::Right;
             t.color = Color::hex(0xFFFFFF);
             c.draw_text(t);
         }},
        {"clipped geometry",
         [](Canvas& c) {
             Frame f({50.5f, 40.25f, 30, 30});
             Path p;
             p.circle({65, 55}, 25);
             f.fill_path(p, {Color::hex(0xFFFFFF)});
             c.push_clip({0, 0, 70, 200});
             c.draw_geometry(f.into_geometry());
             c.pop_clip();
         }},
    };
    const float scale = 1.75f;
    for (const auto& k : cases) {
        ImageCanvas img(160, 140, scale);
        img.clear(Color::transparent());
        k.draw(img.canvas());
        DamageRecorder rec(scale, {160, 140});
        k.draw(rec);
        ASSERT_EQ(rec.marks().size(), 1u) << k.name;
        const PixelRect box = rec.marks()[0].box;
        int inked = 0, outside = 0;
        for (int y = 0; y < img.pixel_height(); ++y)
            for (int x = 0; x < img.pixel_width(); ++x)
                if (img.pixel(x, y).a > 0.0f) {
                    ++inked;
                    if (!box.contains({x, y, x + 1, y + 1})) ++outside;
                }
        EXPECT_GT(inked, 0) << k.name;
        EXPECT_EQ(outside, 0) << k.name << " " << ::testing::PrintToString(box);
    }
    DamageRecorder rec(1.0f, {200, 200});
    Path quarter;
    quarter.arc({100, 100}, 50, 0, std::numbers::pi_v<float> / 2); // from straight up to the right
    rec.stroke_path(quarter, stroke(2, LineCap::Butt, LineJoin::Round));
    const PixelRect box = rec.marks()[0].box;
    EXPECT_GE(box.x0, 97);
    EXPECT_LE(box.y1, 103);
}

namespace {
// Layers from a geometry cache at a fractional place, one translucent and clipped by the
// frame, and a marker over part of them with a geometry of its own that lives only while the
// view draws.
class Layers final : public Widget {
  public:
    struct State {
        mutable GeometryCache layers;
    };
    static inline const Geometry* drawn_layers = nullptr; // the cache's, as last drawn
    explicit Layers(float marker_x) : marker_x_(marker_x) {}
    Length width() const override { return Length::fill(); }
    Length height() const override { return Length::fill(); }
    Tag tag() const override { return Tag::of<State>(); }
    std::unique_ptr<StateBase> state() const override { return make_state<State>(); }
    Node layout(Tree&, const Limits& l) override { return Node(l.resolve(width(), height(), {})); }
    void draw(const Tree& tree, Canvas& c, const DrawStyle&, const Node& n, Point,
              const Rect&) const override {
        c.fill_quad({n.bounds, {}, {}, Color::hex(0x15171A)});
        const Rect frame{12.3f, 12.7f, 36, 36};
        const Geometry& layers = tree.state_as<State>().layers.draw(frame, [&](Frame& f) {
            Path arc;
            arc.arc({30.3f, 30.7f}, 15, 1.25f * std::numbers::pi_v<float>, 2.75f * std::numbers::pi_v<float>);
            Stroke s;
            s.paint = Color::hex(0xFF8A3D);
            s.width = 3;
            s.cap = LineCap::Round;
            f.stroke_path(arc, s);
            Path veil;
            veil.circle({30.3f, 30.7f}, 20); // beyond the frame: its clipped edge shows
            f.fill_path(veil, {Color::white(0.3f)});
        });
        drawn_layers = &layers;
        c.draw_geometry(layers);
        Quad marker;
        marker.bounds = {marker_x_, 28.5f, 4, 4};
        marker.background = Color::hex(0xFF8A3D);
        c.fill_quad(marker);
        Frame dot({marker_x_ - 2.0f, 34.0f, 8, 8});
        Path p;
        p.circle({marker_x_ + 2.0f, 38.0f}, 3);
        dot.fill_path(p, {Color::hex(0x4FC3F7)});
        c.draw_geometry(dot.into_geometry());
    }

  private:
    float marker_x_;
};
} // namespace

// Cached geometry drawn directly at its first use and from its raster afterwards: when it turns
// to its raster it is repainted whole, so no pixel of the direct drawing stays beside raster ones.
TEST(Damage, CachedGeometryTurnsToItsRasterWhole) {
    for (float scale : {1.0f, 1.5f, 1.75f}) {
        SCOPED_TRACE(scale);
        float marker = 20;
        auto a = std::make_unique<FnApp>();
        a->view_fn = [&](FnApp&) { return Element(Layers(marker)); };
        a->update_fn = [&](FnApp&, const Message& m) {
            if (const float* x = m.get<float>()) marker = *x;
            return Task::none();
        };
        HeadlessRuntime rt(std::move(a), {60, 60});
        ImageCanvas kept(60, 60, scale);
        rt.draw_damage(kept.canvas()); // first use: drawn directly
        for (float x : {24.0f, 28.0f}) {
            rt.runtime().perform(x);
            rt.draw_damage(kept.canvas());
        }
        ImageCanvas fresh(60, 60, scale);
        rt.draw(fresh.canvas());
        EXPECT_EQ(differing(kept, fresh), 0);
    }
}

// A frame over the last one is drawn from what the view drew into the recording: the cache's own
// geometry, so that its raster is made once and kept, and a copy of the geometry that lived
// only while the view drew.
TEST(Damage, RecordingDrawsTheCachesGeometryAndCopiesOfPassingOnes) {
    for (float scale : {1.0f, 1.75f}) {
        SCOPED_TRACE(scale);
        float marker = 20;
        auto a = std::make_unique<FnApp>();
        a->view_fn = [&](FnApp&) { return Element(Layers(marker)); };
        a->update_fn = [&](FnApp&, const Message& m) {
            if (const float* x = m.get<float>()) marker = *x;
            return Task::none();
        };
        HeadlessRuntime rt(std::move(a), {60, 60});
        ImageCanvas kept(60, 60, scale);
        rt.draw_damage(kept.canvas());
        rt.runtime().perform(24.0f);
        EXPECT_FALSE(rt.draw_damage(kept.canvas()).whole());
        ASSERT_TRUE(Layers::drawn_layers->backend_cache) << "the cache's geometry has its raster";
        const void* raster = Layers::drawn_layers->backend_cache.get();
        rt.runtime().perform(28.0f);
        EXPECT_FALSE(rt.draw_damage(kept.canvas()).empty());
        EXPECT_EQ(Layers::drawn_layers->backend_cache.get(), raster);
        ImageCanvas fresh(60, 60, scale);
        rt.draw(fresh.canvas());
        EXPECT_EQ(differing(kept, fresh), 0);
    }
}
