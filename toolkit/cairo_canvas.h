// The Cairo implementation of the canvas: into the window's back buffer or into an image (PNG).
#pragma once

#include <string>
#include <vector>

#include "toolkit/canvas.h"
#include "toolkit/graph_stroke.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace tk {

class TextEngine;

// Draws on a cairo context whose user space is logical pixels (device scale already applied).
class CairoCanvas final : public Canvas {
  public:
    CairoCanvas(cairo_t* cr, float device_scale);
    void fill_quad(const Quad& q) override;
    void fill_path(const Path& p, const Fill& f) override;
    void stroke_path(const Path& p, const Stroke& s) override;
    void draw_text(const Text& t) override;
    void push_clip(const Rect& r) override;
    void pop_clip() override;
    void push_clip_region(std::span<const Rect> rects) override;
    // Cached geometry is kept as a raster aligned to device pixels and blitted when redrawn.
    void draw_geometry(const Geometry& g) override;
    cairo_t* context() const { return cr_; }
    // Raster caches of large gradient quads and of reused geometry (on by default); off, every
    // primitive is drawn directly (tests compare the two).
    void set_caching(bool on) { caching_ = on; }
    float device_scale() const override { return scale_; }

  private:
    bool draw_cached_body(const Quad& q);
    bool stroke_graph(const Path& p, const Stroke& s);
    cairo_t* cr_;
    float scale_;
    TextEngine& text_;
    bool caching_ = true;
    std::vector<Point> graph_; // scratch: a graph's points in device pixels
    CoverageMask graph_mask_;  // scratch: its stroke's coverage
};

// An ARGB image of a logical size at a device scale, with a canvas over it.
class ImageCanvas {
  public:
    ImageCanvas(int logical_width, int logical_height, float scale);
    ~ImageCanvas();
    ImageCanvas(const ImageCanvas&) = delete;
    ImageCanvas& operator=(const ImageCanvas&) = delete;
    CairoCanvas& canvas() { return *canvas_; }
    void clear(Color c);
    bool write_png(const std::string& path);
    int pixel_width() const;
    int pixel_height() const;
    // Straight-alpha RGBA of one device pixel.
    Color pixel(int x, int y);
    cairo_surface_t* surface() const { return surface_; }

  private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
    CairoCanvas* canvas_;
};

} // namespace tk
