// An OpenGL backend on a small window of an X server, drawing frames off screen for tests and
// benchmarks (the backend's target does not depend on the window's size).
#pragma once

#include <cairo.h>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <xcb/xcb.h>

#include "toolkit/cairo_canvas.h"
#include "toolkit/gpu/gl_backend.h"
#include "toolkit/gpu/gpu_canvas.h"

namespace test_support {

class GpuTarget {
  public:
    // A window of `width` x `height`, shown when `map` (presenting then really moves pixels).
    explicit GpuTarget(const std::string& display, int width = 16, int height = 16, bool map = false) {
        int screen_num = 0;
        conn_ = xcb_connect(display.c_str(), &screen_num);
        if (!conn_ || xcb_connection_has_error(conn_)) return;
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        window_ = xcb_generate_id(conn_);
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen_->root, 0, 0, uint16_t(width),
                          uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0,
                          nullptr);
        if (map) xcb_map_window(conn_, window_);
        xcb_flush(conn_);
        backend_ = tk::gpu::make_opengl({conn_, screen_num, window_, screen_->root_visual}, error_);
        context_ = std::make_unique<tk::gpu::Context>();
    }
    ~GpuTarget() {
        context_.reset();
        backend_.reset();
        if (conn_) {
            if (window_) xcb_destroy_window(conn_, window_);
            xcb_disconnect(conn_);
        }
    }
    GpuTarget(const GpuTarget&) = delete;
    GpuTarget& operator=(const GpuTarget&) = delete;

    bool ok() const { return backend_ != nullptr; }
    const std::string& error() const { return error_; }
    tk::gpu::Backend& backend() { return *backend_; }
    tk::gpu::Context& context() { return *context_; }
    xcb_connection_t* connection() const { return conn_; }
    uint32_t window() const { return window_; }
    xcb_visualtype_t* visual() const {
        for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == screen_->root_visual) return v.data;
        return nullptr;
    }

    // One frame of `width` x `height` device pixels drawn by `draw` (over what the last frame
    // left); false when the backend failed.
    bool draw(int width, int height, float scale, const std::function<void(tk::Canvas&)>& draw_fn) {
        if (!backend_ || !backend_->resize(width, height)) return false;
        context_->begin_frame(width, height);
        tk::gpu::GpuCanvas canvas(*context_, scale);
        draw_fn(canvas);
        const bool ok = backend_->render(context_->end_frame());
        context_->mark_uploaded();
        return ok;
    }
    // The target's premultiplied ARGB pixels.
    bool pixels(std::vector<uint32_t>& out, int& w, int& h) {
        return backend_ && backend_->read_pixels(out, w, h);
    }

  private:
    xcb_connection_t* conn_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    uint32_t window_ = 0;
    std::string error_;
    std::unique_ptr<tk::gpu::Backend> backend_;
    std::unique_ptr<tk::gpu::Context> context_;
};

// How far two premultiplied ARGB images are apart, channel by channel.
struct ImageDiff {
    int max = 0;       // largest channel difference
    size_t over = 0;   // pixels with a channel more than `threshold` apart
    double mean = 0.0; // mean channel difference
    bool same_size = false;
};

inline ImageDiff diff_images(const uint32_t* a, const uint32_t* b, int w, int h, size_t stride_a_px,
                             int threshold) {
    ImageDiff d;
    d.same_size = true;
    double sum = 0.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = a[size_t(y) * stride_a_px + size_t(x)],
                           q = b[size_t(y) * size_t(w) + size_t(x)];
            int worst = 0;
            for (int s = 0; s < 32; s += 8) {
                const int e = std::abs(int((p >> s) & 0xFF) - int((q >> s) & 0xFF));
                worst = std::max(worst, e);
                sum += e;
            }
            d.max = std::max(d.max, worst);
            if (worst > threshold) ++d.over;
        }
    d.mean = sum / (double(w) * double(h) * 4.0);
    return d;
}

// Writes premultiplied ARGB pixels as PNG.
inline bool write_argb_png(const std::string& path, std::vector<uint32_t>& px, int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(px.data()),
                                                             CAIRO_FORMAT_ARGB32, w, h, w * 4);
    const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

} // namespace test_support
