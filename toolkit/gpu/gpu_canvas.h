// The canvas of the GPU renderers: turns quads, paths, text and clip layers into a FrameList
// (instances, atlas updates and ordered batches) that any Backend draws. Quads are shaded from
// their signed distance on the GPU; paths are rasterized to coverage masks on the CPU; glyphs come
// from a shared atlas; geometry drawn again keeps its instances and masks as buffers and textures
// of its own that the backend holds on the GPU.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "toolkit/canvas.h"
#include "toolkit/gpu/atlas.h"
#include "toolkit/gpu/draw_list.h"
#include "toolkit/gpu/raster.h"

namespace tk::gpu {

// Where primitives go: the frame's stream or a cached geometry's own list.
struct Sink {
    explicit Sink(std::function<uint32_t()> new_id, int mask_width);
    Buffer buffer;
    Texture gradients; // RGBA32F, a row per gradient
    int gradient_rows = 0;
    MaskPages masks;
    std::vector<Batch> batches;
    void reset();
};

struct CachedGeometry;

// The state of one window's GPU rendering, kept across frames (window thread only).
class Context {
  public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Starts a frame over a target of the device size.
    void begin_frame(int width, int height);
    // The frame drawn since begin_frame, with what the backend must mirror or free.
    FrameList& end_frame();
    // After the backend has mirrored the frame's textures and buffers.
    void mark_uploaded();

    uint32_t new_id() { return next_id_++; }
    GlyphAtlas& glyphs() { return glyphs_; }
    Sink& stream() { return stream_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Ids freed by cached geometry that was dropped; shared so that a cache outliving the
    // context frees nothing.
    struct Releases {
        std::vector<uint32_t> textures, buffers;
    };
    const std::shared_ptr<Releases>& releases() const { return releases_; }
    // Cached geometry drawn in this frame (its buffers and textures join the frame).
    void use(std::shared_ptr<CachedGeometry> c);

  private:
    std::vector<std::shared_ptr<CachedGeometry>> used_;
    uint32_t next_id_ = 1;
    GlyphAtlas glyphs_;
    Sink stream_;
    FrameList frame_;
    std::shared_ptr<Releases> releases_ = std::make_shared<Releases>();
    int width_ = 0, height_ = 0;
};

class GpuCanvas final : public Canvas {
  public:
    GpuCanvas(Context& context, float device_scale);
    void fill_quad(const Quad& q) override;
    void fill_path(const Path& p, const Fill& f) override;
    void stroke_path(const Path& p, const Stroke& s) override;
    void draw_text(const Text& t) override;
    void push_clip(const Rect& r) override;
    // Clipped to exactly the union: what is drawn beside the rectangles may not have been repainted.
    void push_clip_region(std::span<const Rect> rects) override;
    void pop_clip() override;
    // Drawn directly the first time; from the second on, from buffers kept with the geometry.
    void draw_geometry(const Geometry& g) override;
    float device_scale() const override { return scale_; }
    // Geometry caches on (the default) or off, every primitive streamed (tests compare the two).
    void set_caching(bool on) { caching_ = on; }

  private:
    // A clip layer: disjoint device rectangles (disjoint, so that nothing is blended twice),
    // their bounds (the batches' scissor) and `box`, the intersection of the clip rectangles in
    // device pixels, edges and all.
    struct Clip {
        std::vector<IRect> rects;
        IRect bounds;
        std::array<float, 4> box{};
    };
    GpuCanvas(Context& context, float device_scale, Sink& sink, const std::array<float, 4>& box);
    void push(std::vector<IRect> rects, const std::array<float, 4>& box);
    // Which texture an instance reads: none, the glyph atlas or a mask texture.
    enum class Slot : uint8_t { None, Atlas, Masks };
    // Appends an instance under the current clip. `pixel_clip`: clipped to whole pixels (as
    // Cairo clips glyphs), else with the clip's fractional edges.
    void emit(Instance inst, Slot slot = Slot::None, uint32_t texture = 0, bool pixel_clip = false);
    void add_mask(Rasterizer& r, const Paint& paint, FillRule rule, const Rect& paint_bounds);
    bool set_paint(Instance& inst, const Paint& paint, const Rect& bounds);
    // Device rectangle of a logical one on the nearest pixels, and with its fractional edges.
    IRect device_rect(const Rect& r) const;
    std::array<float, 4> device_box(const Rect& r) const;
    Context& ctx_;
    Sink& sink_;
    float scale_;
    bool caching_ = true;
    std::vector<Clip> clips_;
    IRect scissor_; // of every batch: the sink's whole area

    Rasterizer raster_;
    std::vector<uint8_t> coverage_;
    std::vector<std::vector<Point>> polygons_;
};

} // namespace tk::gpu
