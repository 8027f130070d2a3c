// The drawing interface every widget paints through, and the recording implementation for tests.
#pragma once

#include <array>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "toolkit/font.h"
#include "toolkit/geometry.h"
#include "toolkit/instant.h"

namespace tk {

struct GradientStop {
    float offset = 0.0f;
    Color color;
    friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

// A linear gradient of at most eight stops. For a quad its direction is an angle measured clockwise
// from straight up (pi: top to bottom, pi/2: left to right) across the quad's bounds; for paths it
// runs between two absolute points.
struct Gradient {
    static constexpr int max_stops = 8;
    float angle = std::numbers::pi_v<float>;
    bool absolute = false;
    Point start, end;
    std::array<GradientStop, max_stops> stops{};
    uint8_t count = 0;

    // Adds a stop; the offset is clamped to 0..1 (NaN -> 0); a ninth stop is dropped.
    Gradient& add(float offset, Color c);
    static Gradient vertical() { return {}; }
    static Gradient horizontal() {
        Gradient g;
        g.angle = std::numbers::pi_v<float> * 0.5f;
        return g;
    }
    static Gradient between(Point a, Point b) {
        Gradient g;
        g.absolute = true;
        g.start = a;
        g.end = b;
        return g;
    }
    // The start and end points over a quad's bounds (absolute gradients return their own points).
    std::pair<Point, Point> endpoints(const Rect& bounds) const;
    friend bool operator==(const Gradient& a, const Gradient& b);
};

// A colour or a gradient.
using Paint = std::variant<Color, Gradient>;
// No background, a colour or a gradient.
using Background = std::variant<std::monostate, Color, Gradient>;

struct Border {
    Color color = Color::transparent();
    float width = 0.0f;
    Radius radius;
    friend bool operator==(const Border&, const Border&) = default;
};

struct Shadow {
    Color color = Color::transparent();
    Point offset;
    float blur = 0.0f;
    friend bool operator==(const Shadow&, const Shadow&) = default;
};

// A rectangle with per-corner radius, an inner border and a blurred shadow below it.
struct Quad {
    Rect bounds;
    Border border;
    Shadow shadow;
    Background background;
    friend bool operator==(const Quad&, const Quad&) = default;
};

// A vector path. Arc angles are radians clockwise from straight up: the point at angle a is
// (cx + r sin a, cy - r cos a); an arc runs clockwise from min(a0, a1) to max(a0, a1).
class Path {
  public:
    enum class Verb : uint8_t { Move, Line, Arc, Close };
    struct Command {
        Verb verb;
        Point p;          // Move/Line target, Arc centre
        float radius = 0; // Arc
        float a0 = 0, a1 = 0;
        friend bool operator==(const Command&, const Command&) = default;
    };
    Path& move_to(Point p);
    Path& line_to(Point p);
    Path& arc(Point center, float radius, float a0, float a1);
    Path& close();
    Path& circle(Point center, float radius);
    const std::vector<Command>& commands() const { return commands_; }
    bool empty() const { return commands_.empty(); }
    friend bool operator==(const Path&, const Path&) = default;

  private:
    std::vector<Command> commands_;
};

enum class LineCap : uint8_t { Butt, Round, Square };
enum class LineJoin : uint8_t { Miter, Round, Bevel };
enum class FillRule : uint8_t { NonZero, EvenOdd };

struct Stroke {
    Paint paint = Color::black();
    float width = 1.0f;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    std::vector<float> dash; // on, off, on, off...; empty = solid
    float dash_offset = 0.0f;
    friend bool operator==(const Stroke&, const Stroke&) = default;
};

struct Fill {
    Paint paint = Color::black();
    FillRule rule = FillRule::NonZero;
    friend bool operator==(const Fill&, const Fill&) = default;
};

// Text in a box: one line, or wrapped at word boundaries to the box width. The line box is
// line_height x size high; glyphs sit on the baseline with the spare height split above and below.
struct Text {
    std::string content;
    Rect bounds;
    Font font;
    float size = 16.0f;
    float line_height = 1.3f; // multiple of size
    Color color = Color::black();
    AlignX align_x = AlignX::Left;
    AlignY align_y = AlignY::Top;
    Wrapping wrapping = Wrapping::None;
    friend bool operator==(const Text&, const Text&) = default;
};

class Geometry;

class Canvas {
  public:
    virtual ~Canvas() = default;
    virtual void fill_quad(const Quad& q) = 0;
    virtual void fill_path(const Path& p, const Fill& f) = 0;
    virtual void stroke_path(const Path& p, const Stroke& s) = 0;
    virtual void draw_text(const Text& t) = 0;
    // Clip layers nest; everything between push and pop is clipped to the intersection.
    virtual void push_clip(const Rect& r) = 0;
    virtual void pop_clip() = 0;
    // A clip layer of the union of rectangles (a damage region), popped by pop_clip. By default
    // clipped to their bounding box: right only where every primitive inside it is drawn again
    // (a damage pass skips those beside the rectangles, which a canvas that draws pixels would
    // then paint over), so the drawing canvases clip to the exact union.
    virtual void push_clip_region(std::span<const Rect> rects);
    // Replays recorded geometry (a frame's output), clipped to the frame's bounds.
    virtual void draw_geometry(const Geometry& g);
    // Draws recorded geometry's items through this canvas, unclipped.
    void draw_items(const Geometry& g);
    // Device pixels per logical pixel of what this canvas draws on.
    virtual float device_scale() const { return 1.0f; }
    // The clock's reading for the frame being drawn (the runtime's clock, injected in tests), so
    // that animations drawn in one frame agree and tests can fix them. What reads it is an
    // animation: the runtime draws it again at every frame tick.
    Instant frame_time() const {
        frame_time_read_ = true;
        return frame_time_;
    }
    void set_frame_time(Instant t) { frame_time_ = t; }
    bool frame_time_read() const { return frame_time_read_; }

  private:
    Instant frame_time_{0};
    mutable bool frame_time_read_ = false;
};

// Drawing recorded in a frame over a rectangle; coordinates are absolute. A geometry kept by a
// GeometryCache is shared, so that a frame's recording can hold on to it until it is replayed.
class Geometry : public std::enable_shared_from_this<Geometry> {
  public:
    struct Item {
        enum class Kind : uint8_t { Quad, Fill, Stroke, Text };
        Kind kind = Kind::Quad;
        Quad quad;
        Path path;
        Fill fill;
        Stroke stroke;
        Text text;
    };
    Rect bounds;
    std::vector<Item> items;
    // A backend's private cache of this geometry (e.g. a raster); dropped whenever items change.
    // backend_key names the backend that has seen it (0: none; 1: Cairo; 2: the GPU canvas),
    // so that a renderer taking over after a fallback never reads another's cache.
    mutable std::shared_ptr<void> backend_cache;
    mutable uint64_t backend_key = 0;
    // The damage marks' fingerprint of the bounds and items, taken at its first draw (0: not
    // yet): a kept geometry (a dial's static layers) is not hashed again at every frame.
    mutable uint64_t content_key = 0;
};

// Builds a Geometry: the frame is itself a canvas over its bounds.
class Frame final : public Canvas {
  public:
    explicit Frame(const Rect& bounds) { g_.bounds = bounds; }
    void fill_quad(const Quad& q) override;
    void fill_path(const Path& p, const Fill& f) override;
    void stroke_path(const Path& p, const Stroke& s) override;
    void draw_text(const Text& t) override;
    void push_clip(const Rect&) override {}
    void pop_clip() override {}
    const Rect& bounds() const { return g_.bounds; }
    Geometry into_geometry() { return std::move(g_); }

  private:
    Geometry g_;
};

// Keeps the geometry drawn last with the bounds it was drawn for.
class GeometryCache {
  public:
    // The cached geometry when it was drawn for these bounds, else a fresh one from `draw`.
    template <typename F> const Geometry& draw(const Rect& bounds, F&& draw_fn) {
        if (!cached_ || cached_->bounds != bounds) {
            Frame frame(bounds);
            draw_fn(frame);
            cached_ = std::make_shared<Geometry>(frame.into_geometry());
            ++rebuilds_;
        }
        return *cached_;
    }
    void clear() { cached_.reset(); }
    bool has(const Rect& bounds) const { return cached_ && cached_->bounds == bounds; }
    uint64_t rebuilds() const { return rebuilds_; }

  private:
    std::shared_ptr<Geometry> cached_;
    uint64_t rebuilds_ = 0;
};

// Logs every primitive for exact assertions in tests.
class RecordingCanvas final : public Canvas {
  public:
    struct Op {
        enum class Kind : uint8_t { Quad, Fill, Stroke, Text, PushClip, PopClip, Geometry };
        Kind kind = Kind::Quad;
        Quad quad;
        Path path;
        Fill fill;
        Stroke stroke;
        Text text;
        Rect clip;
    };
    void fill_quad(const Quad& q) override;
    void fill_path(const Path& p, const Fill& f) override;
    void stroke_path(const Path& p, const Stroke& s) override;
    void draw_text(const Text& t) override;
    void push_clip(const Rect& r) override;
    void pop_clip() override;
    void draw_geometry(const Geometry& g) override;
    std::vector<Op> ops;
    int geometry_draws = 0;
    void clear() {
        ops.clear();
        geometry_draws = 0;
    }
    // Ops of one kind, in order.
    std::vector<const Op*> of(Op::Kind k) const;
};

} // namespace tk
