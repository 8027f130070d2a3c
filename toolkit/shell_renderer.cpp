// Which renderer draws (Vulkan, OpenGL, then Cairo), the hand-over when a device is lost, and
// drawing a frame with it.
#include "toolkit/shell_impl.h"

#include <cairo-xcb.h>

#include <sys/shm.h>

#include <algorithm>
#include <cstring>

#include <map>
#include <mutex>

#include "framework/log.h"
#include "toolkit/cairo_canvas.h"
#include "toolkit/gpu/gl_backend.h"
#include "toolkit/gpu/vk/vk_backend.h"

namespace tk {

namespace {
std::atomic<bool> vulkan_allowed{true};
std::atomic<bool> opengl_allowed{true};
std::atomic<bool> software_allowed{false};
// Why a GPU renderer was passed over for rasterizing on the CPU at an earlier opening, by renderer:
// the next openings in the process pass it over without starting it again (that costs tens of
// milliseconds and the driver's memory each time).
std::mutex on_cpu_mutex;
std::map<Renderer, std::string> found_on_cpu;
} // namespace

const char* renderer_name(Renderer r) {
    switch (r) {
    case Renderer::Vulkan:
        return "Vulkan";
    case Renderer::OpenGL:
        return "OpenGL";
    case Renderer::Cairo:
        break;
    }
    return "Cairo";
}

void testing::allow_gpu_renderers(bool vulkan, bool opengl) {
    vulkan_allowed.store(vulkan);
    opengl_allowed.store(opengl);
    software_allowed.store(true);
    std::lock_guard lock(on_cpu_mutex);
    found_on_cpu.clear();
}

void testing::default_renderers() {
    vulkan_allowed.store(true);
    opengl_allowed.store(true);
    software_allowed.store(false);
    std::lock_guard lock(on_cpu_mutex);
    found_on_cpu.clear();
}

// The first renderer that starts serves: Vulkan, OpenGL through EGL, then Cairo. A GPU renderer
// on a software rasterizer is passed over: there it costs more than Cairo (memory, the time to
// open, CPU per frame), so the log says why Cairo serves.
Renderer Shell::Impl::start_renderer(Renderer after, bool quiet) {
    using Make = std::unique_ptr<gpu::Backend> (*)(const gpu::WindowSurface&, std::string&);
    struct Candidate {
        Renderer renderer;
        Make make;
        bool allowed;
    };
    const Candidate candidates[] = {
        {Renderer::Vulkan, gpu::make_vulkan, vulkan_allowed.load()},
        {Renderer::OpenGL, gpu::make_opengl, opengl_allowed.load()},
    };
    const gpu::WindowSurface surface{conn, screen_num, window, visual ? visual->visual_id : 0,
                                     !software_allowed.load()};
    bool passed = after == Renderer::Cairo;
    std::string on_cpu; // the GPU renderers passed over for rasterizing on the CPU
    for (const Candidate& c : candidates) {
        if (!passed) {
            passed = c.renderer == after;
            continue;
        }
        if (!c.make || !c.allowed) continue;
        std::string why;
        if (surface.gpu_only) {
            std::lock_guard lock(on_cpu_mutex);
            if (const auto it = found_on_cpu.find(c.renderer); it != found_on_cpu.end()) why = it->second;
        }
        std::unique_ptr<gpu::Backend> b = why.empty() ? c.make(surface, why) : nullptr;
        if (b && b->resize(pw, ph)) {
            gpu = std::move(b);
            gpu_context = std::make_unique<gpu::Context>();
            gpu_failed = false;
            owner->renderer_.store(uint8_t(c.renderer));
            if (!quiet)
                fw::log::info(std::string("editor: ") + renderer_name(c.renderer) + " draws the window");
            return c.renderer;
        }
        if (why.ends_with(gpu::kOnTheCpu)) {
            on_cpu += std::string(on_cpu.empty() ? "" : "; ") + renderer_name(c.renderer) + ": " + why;
            std::lock_guard lock(on_cpu_mutex);
            found_on_cpu[c.renderer] = why;
            continue;
        }
        fw::log::debug(std::string("editor: ") + renderer_name(c.renderer) +
                       " does not start: " + (why.empty() ? "the target could not be made" : why));
    }
    start_cairo();
    if (!quiet)
        fw::log::info("editor: Cairo draws the window" +
                      (on_cpu.empty() ? std::string() : " (no GPU: " + on_cpu + ")"));
    return Renderer::Cairo;
}

void Shell::Impl::await_shm() {
    if (!shm_pending) return;
    shm_pending = false;
    free(xcb_get_input_focus_reply(conn, shm_fence, nullptr));
}

void Shell::Impl::free_back() {
    await_shm();
    if (back) cairo_surface_destroy(back);
    back = nullptr;
    if (shm.addr) {
        xcb_shm_detach(conn, shm.seg);
        shmdt(shm.addr);
    }
    shm = {};
}

bool Shell::Impl::make_back(float s) {
    // Shared only where the damage is put as it is (`put_gc`) and the server takes a segment.
    SharedBuffer next;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, pw);
    const size_t bytes = size_t(stride) * size_t(ph);
    const xcb_query_extension_reply_t* ext = put_gc ? xcb_get_extension_data(conn, &xcb_shm_id) : nullptr;
    if (ext && ext->present) {
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        void* addr = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
        if (addr != reinterpret_cast<void*>(-1)) {
            const xcb_shm_seg_t seg = xcb_generate_id(conn);
            xcb_generic_error_t* e =
                xcb_request_check(conn, xcb_shm_attach_checked(conn, seg, uint32_t(id), 1));
            if (!e)
                next = {seg, addr};
            else
                shmdt(addr);
            free(e);
        }
        // Gone once both sides have let it go.
        if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    }
    cairo_surface_t* surface =
        next.addr ? cairo_image_surface_create_for_data(static_cast<unsigned char*>(next.addr),
                                                        CAIRO_FORMAT_ARGB32, pw, ph, stride)
                  : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        if (next.addr) {
            xcb_shm_detach(conn, next.seg);
            shmdt(next.addr);
        }
        return false;
    }
    free_back();
    back = surface;
    shm = next;
    cairo_surface_set_device_scale(back, s, s);
    return true;
}

void Shell::Impl::start_cairo() {
    const float s = scale.load();
    target = cairo_xcb_surface_create(conn, window, visual, pw, ph);
    owner->renderer_.store(uint8_t(Renderer::Cairo));
    // The back buffer's pixels are native 32-bit words 0xAARRGGBB (opaque): a window of depth 24
    // whose visual has those masks and whose images hold 32 bits a pixel, least significant byte
    // first as here, takes them as they are.
    const xcb_setup_t* setup = xcb_get_setup(conn);
    bool bits32 = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == 24) bits32 = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    const bool little = [] {
        const uint32_t one = 1;
        return *reinterpret_cast<const uint8_t*>(&one) == 1;
    }();
    if (!put_gc && bits32 && little && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST &&
        screen->root_depth == 24 && visual && visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
        visual->red_mask == 0xff0000u && visual->green_mask == 0xff00u && visual->blue_mask == 0xffu) {
        put_gc = xcb_generate_id(conn);
        const uint32_t no_exposures = 0;
        xcb_create_gc(conn, put_gc, window, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);
    }
    if (!make_back(s)) { // out of memory: an error surface that draws nothing, at the window's scale
        back = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
        cairo_surface_set_device_scale(back, s, s);
    }
}

void Shell::Impl::present_cairo(const Damage& damage) {
    const int bw = cairo_image_surface_get_width(back), bh = cairo_image_surface_get_height(back);
    const PixelRect all{0, 0, bw, bh};
    const std::vector<PixelRect> whole{all};
    const std::vector<PixelRect>& rects = damage.whole() ? whole : damage.rects();
    if (shm.addr) {
        for (const PixelRect& raw : rects) {
            const PixelRect r = raw.intersected(all);
            if (r.empty()) continue;
            xcb_shm_put_image(conn, window, put_gc, uint16_t(bw), uint16_t(bh), uint16_t(r.x0),
                              uint16_t(r.y0), uint16_t(r.x1 - r.x0), uint16_t(r.y1 - r.y0), int16_t(r.x0),
                              int16_t(r.y0), 24, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shm.seg, 0);
        }
        shm_fence = xcb_get_input_focus(conn);
        shm_pending = true;
        xcb_flush(conn);
        return;
    }
    if (put_gc) {
        // Each rectangle's rows packed and put, in bands that fit a request.
        const uint8_t* data = cairo_image_surface_get_data(back);
        const int stride = cairo_image_surface_get_stride(back);
        const uint64_t max_bytes = uint64_t(xcb_get_maximum_request_length(conn)) * 4u - 64u;
        for (const PixelRect& raw : rects) {
            const PixelRect r = raw.intersected(all);
            if (r.empty()) continue;
            const int w = r.x1 - r.x0;
            const int band = int(std::max<uint64_t>(
                1, std::min<uint64_t>(uint64_t(r.y1 - r.y0), max_bytes / (uint64_t(w) * 4u))));
            for (int y = r.y0; y < r.y1; y += band) {
                const int rows = std::min(band, r.y1 - y);
                put_rows.resize(size_t(w) * size_t(rows));
                for (int i = 0; i < rows; ++i)
                    std::memcpy(put_rows.data() + size_t(i) * size_t(w),
                                data + size_t(y + i) * size_t(stride) + size_t(r.x0) * 4u, size_t(w) * 4u);
                xcb_put_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, window, put_gc, uint16_t(w), uint16_t(rows),
                              int16_t(r.x0), int16_t(y), 0, 24, uint32_t(put_rows.size() * 4u),
                              reinterpret_cast<const uint8_t*>(put_rows.data()));
            }
        }
        xcb_flush(conn);
        return;
    }
    // The back buffer's pixels without its device scale: one buffer pixel on one window pixel.
    cairo_surface_t* pixels =
        cairo_image_surface_create_for_data(cairo_image_surface_get_data(back), CAIRO_FORMAT_ARGB32, bw, bh,
                                            cairo_image_surface_get_stride(back));
    cairo_t* cr = cairo_create(target);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // Each rectangle from a part of the buffer of its own: the window is sent the pixels of the
    // source's extents, and a clip of rectangles far apart (a meter at the bottom, the scope at
    // the top) would send nearly all of them at every frame.
    for (const PixelRect& r : rects) {
        cairo_surface_t* part =
            cairo_surface_create_for_rectangle(pixels, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
        cairo_set_source_surface(cr, part, r.x0, r.y0);
        cairo_rectangle(cr, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
        cairo_fill(cr);
        cairo_surface_destroy(part);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(pixels);
    cairo_surface_flush(target);
    xcb_flush(conn);
}

// A device lost while open: its objects go, and the renderers after it are tried as at the
// opening (Vulkan lost: OpenGL, then Cairo); the new one repaints the whole window.
void Shell::Impl::fall_back(const char* why) {
    const Renderer lost = owner->renderer();
    gpu_context.reset();
    gpu.reset();
    const Renderer next = start_renderer(lost, true);
    fw::log::warn(std::string("editor: ") + renderer_name(lost) + " " + why + "; " + renderer_name(next) +
                  " draws the window");
    exposed = true;
}

bool Shell::Impl::draw_gpu(float s) {
    gpu_context->begin_frame(pw, ph);
    gpu::GpuCanvas canvas(*gpu_context, s);
    const Damage& damage = runtime->draw_damage(canvas);
    if (damage.empty()) return false;
    gpu::FrameList& frame = gpu_context->end_frame();
    for (const PixelRect& r : damage.rects())
        frame.damage.push_back({r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0});
    const bool ok = gpu->render(frame) && gpu->present(frame.damage);
    gpu_context->mark_uploaded();
    if (!ok) {
        // Shown by the next renderer at the next frame.
        gpu_failed = true;
        exposed = true;
        return false;
    }
    return true;
}

void Shell::lose_device_for_testing() {
    if (!is_open()) return;
    impl_->post([im = impl_.get()] { im->gpu_failed = im->gpu != nullptr; });
}

void Shell::Impl::draw() {
    if (gpu && (gpu_failed || gpu->lost())) fall_back("lost its device");
    // The back buffer keeps the last frame: only the damage is drawn over it and shown, unless
    // the window lost its pixels or the buffer is new (expose, resize, scale, first frame).
    if (exposed) runtime->invalidate();
    exposed = false;
    const float s = scale.load();
    if (gpu) {
        if (draw_gpu(s)) {
            xcb_flush(conn);
            owner->frames_drawn_.fetch_add(1);
        }
        return;
    }
    await_shm(); // the server is done reading the last frame's damage
    cairo_t* bc = cairo_create(back);
    CairoCanvas canvas(bc, s);
    const Damage& damage = runtime->draw_damage(canvas);
    cairo_destroy(bc);
    if (damage.empty()) return;
    cairo_surface_flush(back);
    present_cairo(damage);
    owner->frames_drawn_.fetch_add(1);
}

} // namespace tk
