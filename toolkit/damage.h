// Damage regions: which device pixels of a frame can differ from the frame before, found by
// comparing fingerprints of every primitive the view and its overlays draw.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "toolkit/canvas.h"

namespace tk {

// A rectangle of whole device pixels, [x0, x1) x [y0, y1).
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    int64_t area() const { return empty() ? 0 : int64_t(x1 - x0) * int64_t(y1 - y0); }
    bool intersects(const PixelRect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    bool contains(const PixelRect& o) const { return x0 <= o.x0 && y0 <= o.y0 && o.x1 <= x1 && o.y1 <= y1; }
    PixelRect united(const PixelRect& o) const;
    PixelRect intersected(const PixelRect& o) const;
    // The device pixels a logical rectangle touches at `scale`, grown by `margin` pixels; a
    // rectangle that is not a number on some edge gives `otherwise`.
    static PixelRect covering(const Rect& r, float scale, int margin, const PixelRect& otherwise);
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The pixels a frame repaints: rectangles that may overlap. Nearby rectangles are merged when
// their box wastes little, so that a region stays a few dozen rectangles.
class Damage {
  public:
    void add(PixelRect r);
    bool empty() const { return rects_.empty(); }
    const std::vector<PixelRect>& rects() const { return rects_; }
    PixelRect bounds() const;
    int64_t area() const; // overlaps counted once per rectangle
    bool touches(const PixelRect& r) const;
    // The rectangles in logical pixels at `scale` (on whole device pixels).
    std::vector<Rect> logical(float scale) const;
    // Whether the whole viewport is repainted.
    bool whole() const { return whole_; }
    static Damage everything(const PixelRect& viewport);

  private:
    std::vector<PixelRect> rects_;
    bool whole_ = false;
    mutable size_t last_hit_ = 0;
};

// One primitive of a frame as the diff sees it: a fingerprint of everything that shapes its
// pixels (kind, values, the clip it is drawn under) and the device pixels it may touch; of an
// opaque quad also the device pixels it surely covers whole, whatever lies beneath (`solid`).
struct DrawMark {
    uint64_t key = 0;
    PixelRect box;
    PixelRect solid;
    friend bool operator==(const DrawMark&, const DrawMark&) = default;
};

// A frame's primitives and clips in drawing order, kept to be drawn again without running the
// view's drawing code a second time. The storage is reused from frame to frame: copying a
// primitive into a slot that held one before keeps the slot's memory.
class DrawRecording {
  public:
    enum class Kind : uint8_t { Quad, Fill, Stroke, Text, Geometry, PushClip, PopClip };
    void clear();
    void quad(const Quad& q) { push(Kind::Quad, quads_, q); }
    void fill(const Path& p, const Fill& f) { push(Kind::Fill, fills_, std::pair{p, f}); }
    void stroke(const Path& p, const Stroke& s) { push(Kind::Stroke, strokes_, std::pair{p, s}); }
    void text(const Text& t) { push(Kind::Text, texts_, t); }
    // A shared geometry (a GeometryCache's) is held, so that its backend cache is the one kept;
    // any other is copied.
    void geometry(const Geometry& g);
    void push_clip(const Rect& r) { push(Kind::PushClip, clips_, r); }
    void pop_clip() { ops_.push_back({Kind::PopClip, 0}); }
    // Draws on `target` every clip and, of the primitives (the i-th matching marks[i]), those
    // whose marks touch a rectangle of the damage that no later opaque quad covers whole (a card
    // over the window's background: what lies beneath it there is painted over anyway), or all
    // of them without a damage.
    void replay(Canvas& target, std::span<const DrawMark> marks, const Damage* damage) const;

  private:
    template <typename T> struct Pool {
        std::vector<T> items;
        size_t used = 0;
    };
    template <typename T, typename V> void push(Kind k, Pool<T>& pool, V&& v) {
        if (pool.used < pool.items.size())
            pool.items[pool.used] = std::forward<V>(v);
        else
            pool.items.push_back(std::forward<V>(v));
        ops_.push_back({k, uint32_t(pool.used++)});
    }
    struct Op {
        Kind kind;
        uint32_t index;
    };
    std::vector<Op> ops_;
    Pool<Quad> quads_;
    Pool<std::pair<Path, Fill>> fills_;
    Pool<std::pair<Path, Stroke>> strokes_;
    Pool<Text> texts_;
    Pool<std::shared_ptr<const Geometry>> geometries_;
    Pool<Rect> clips_;
};

// A canvas that notes a mark per primitive (fill_quad, fill_path, stroke_path, draw_text,
// draw_geometry) and, given a target, also draws it there (a full repaint that records), or,
// given a recording, keeps what was drawn in it.
class DamageRecorder final : public Canvas {
  public:
    DamageRecorder(float device_scale, Size viewport, Canvas* target = nullptr,
                   DrawRecording* recording = nullptr);
    void fill_quad(const Quad& q) override;
    void fill_path(const Path& p, const Fill& f) override;
    void stroke_path(const Path& p, const Stroke& s) override;
    void draw_text(const Text& t) override;
    void push_clip(const Rect& r) override;
    void pop_clip() override;
    void draw_geometry(const Geometry& g) override;
    float device_scale() const override { return scale_; }
    std::vector<DrawMark>& marks() { return marks_; }
    const PixelRect& viewport() const { return viewport_; }

  private:
    struct Clip {
        Rect logical;
        PixelRect pixels;
    };
    void mark(uint64_t key, const Rect& ink, int margin, PixelRect solid = {});
    PixelRect solid_pixels(const Quad& q) const;
    uint64_t clipped(uint64_t key) const;
    float scale_;
    PixelRect viewport_;
    Canvas* target_;
    DrawRecording* recording_;
    std::vector<Clip> clips_;
    std::vector<DrawMark> marks_;
};

// The damage between two frames' marks: every primitive of either frame that is not matched,
// in drawing order, by an equal one of the other. Pixels outside it are covered by the same
// primitives in the same order in both frames, so they are equal. `whole()` when the damage
// would cover most of the viewport anyway.
Damage diff_marks(std::span<const DrawMark> before, std::span<const DrawMark> after,
                  const PixelRect& viewport);

} // namespace tk
