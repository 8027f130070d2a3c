#include "toolkit/shell.h"

#include <algorithm>
#include <cairo-xcb.h>
#include <cairo.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_cursor.h>
#include <xcb/xinput.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>
// xkb.h names a field `explicit`.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include "framework/fault.h"
#include "framework/log.h"
#include "toolkit/cairo_canvas.h"
#include "toolkit/gpu/gl_backend.h"
#include "toolkit/gpu/gpu_canvas.h"

namespace tk {

namespace {

NamedKey named_from_keysym(xkb_keysym_t s) {
    switch (s) {
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
        return NamedKey::Enter;
    case XKB_KEY_Escape:
        return NamedKey::Escape;
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab:
        return NamedKey::Tab;
    case XKB_KEY_BackSpace:
        return NamedKey::Backspace;
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete:
        return NamedKey::Delete;
    case XKB_KEY_space:
        return NamedKey::Space;
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up:
        return NamedKey::ArrowUp;
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down:
        return NamedKey::ArrowDown;
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left:
        return NamedKey::ArrowLeft;
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right:
        return NamedKey::ArrowRight;
    case XKB_KEY_Home:
    case XKB_KEY_KP_Home:
        return NamedKey::Home;
    case XKB_KEY_End:
    case XKB_KEY_KP_End:
        return NamedKey::End;
    case XKB_KEY_Prior:
        return NamedKey::PageUp;
    case XKB_KEY_Next:
        return NamedKey::PageDown;
    case XKB_KEY_Insert:
        return NamedKey::Insert;
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R:
        return NamedKey::Shift;
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R:
        return NamedKey::Control;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_L:
    case XKB_KEY_Meta_R:
        return NamedKey::Alt;
    case XKB_KEY_Super_L:
    case XKB_KEY_Super_R:
        return NamedKey::Super;
    case XKB_KEY_Caps_Lock:
        return NamedKey::CapsLock;
    default:
        if (s >= XKB_KEY_F1 && s <= XKB_KEY_F12) return NamedKey(uint8_t(NamedKey::F1) + (s - XKB_KEY_F1));
        return NamedKey::None;
    }
}

Modifiers modifiers_from_mask(uint16_t state) {
    return {(state & XCB_MOD_MASK_SHIFT) != 0, (state & XCB_MOD_MASK_CONTROL) != 0,
            (state & XCB_MOD_MASK_1) != 0, (state & XCB_MOD_MASK_4) != 0};
}

const char* cursor_names(Cursor c, int alt) {
    // Theme names first, then the names of the core cursor font (always present).
    switch (c) {
    case Cursor::Pointer:
        return alt ? "hand2" : "pointer";
    case Cursor::Grab:
        return alt ? "hand1" : "grab";
    case Cursor::Grabbing:
        return alt ? "fleur" : "grabbing";
    case Cursor::Crosshair:
        return alt ? "crosshair" : "crosshair";
    case Cursor::ResizeHorizontal:
        return alt ? "sb_h_double_arrow" : "ew-resize";
    case Cursor::ResizeVertical:
        return alt ? "sb_v_double_arrow" : "ns-resize";
    case Cursor::Text:
        return alt ? "xterm" : "text";
    default:
        return alt ? "left_ptr" : "default";
    }
}

// Whether the server has XInput 2.2 (touch) and a touch device: a touchscreen or a touchpad that
// reports its fingers.
bool server_has_touch(xcb_connection_t* conn, uint8_t& opcode) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_input_id);
    if (!ext || !ext->present) return false;
    opcode = ext->major_opcode;
    xcb_input_xi_query_version_reply_t* v =
        xcb_input_xi_query_version_reply(conn, xcb_input_xi_query_version(conn, 2, 2), nullptr);
    const bool xi22 = v && (v->major_version > 2 || (v->major_version == 2 && v->minor_version >= 2));
    free(v);
    if (!xi22) return false;
    xcb_input_xi_query_device_reply_t* d =
        xcb_input_xi_query_device_reply(conn, xcb_input_xi_query_device(conn, XCB_INPUT_DEVICE_ALL), nullptr);
    if (!d) return false;
    bool touch = false;
    for (auto it = xcb_input_xi_query_device_infos_iterator(d); it.rem && !touch;
         xcb_input_xi_device_info_next(&it))
        for (auto c = xcb_input_xi_device_info_classes_iterator(it.data); c.rem && !touch;
             xcb_input_device_class_next(&c))
            touch = c.data->type == XCB_INPUT_DEVICE_CLASS_TYPE_TOUCH;
    free(d);
    return touch;
}

float from_fp1616(xcb_input_fp1616_t v) {
    return float(v) / 65536.0f;
}

Instant steady_now() {
    return std::chrono::duration_cast<Instant>(std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace

struct Shell::Impl {
    Shell* owner = nullptr;
    uint32_t parent = 0;
    AppFactory factory;
    ShellOptions options;
    std::thread thread;
    int wake_fd = -1;
    std::mutex mutex;
    std::deque<std::function<void()>> commands;
    std::atomic<bool> quit{false};
    std::atomic<bool> running{false};
    std::mutex closing;

    // Shell-thread state.
    xcb_connection_t* conn = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_visualtype_t* visual = nullptr;
    xcb_window_t window = 0;
    xcb_cursor_context_t* cursor_ctx = nullptr;
    xcb_cursor_t cursors[9] = {};
    Cursor shown_cursor = Cursor::Idle;
    xkb_context* xkb_ctx = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* kstate = nullptr;
    std::set<uint8_t> keys_down;
    std::unique_ptr<Runtime> runtime;
    int screen_num = 0;
    // Cairo draws into `back` and copies the damage to `target`; a GPU backend keeps its own target.
    cairo_surface_t* back = nullptr;
    cairo_surface_t* target = nullptr;
    std::unique_ptr<gpu::Backend> gpu;
    std::unique_ptr<gpu::Context> gpu_context;
    bool gpu_failed = false; // a frame failed: the next one falls back
    void start_renderer();
    void start_cairo();
    void fall_back(const char* why);
    bool draw_gpu(float s);
    int pw = 0, ph = 0;
    std::atomic<float> scale{1.0f};
    Size logical;
    std::mutex size_mutex;
    bool exposed = true;
    bool visible = true;
    bool has_keyboard = false;
    void follow_keyboard_focus();
    uint8_t xinput_opcode = 0;              // nonzero while touch events are selected
    std::map<uint32_t, Point> fingers_down; // with their last positions
    void lose_fingers();

    void post(std::function<void()> f) {
        {
            std::lock_guard<std::mutex> l(mutex);
            commands.push_back(std::move(f));
        }
        const uint64_t one = 1;
        (void)!write(wake_fd, &one, sizeof one);
    }

    bool setup(std::string& error);
    void teardown();
    void loop();
    void handle(xcb_generic_event_t* ev);
    // Sizes we asked the server for whose ConfigureNotify has not come back yet.
    std::deque<std::pair<int, int>> pending_sizes;
    void apply_size(Size l, float s, bool configure = true);
    void draw();
    void update_cursor();
    xcb_cursor_t cursor_for(Cursor c);
};

bool Shell::Impl::setup(std::string& error) {
    conn = xcb_connect(nullptr, &screen_num);
    if (!conn || xcb_connection_has_error(conn)) {
        error = "no X server";
        return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screen_num && it.rem; ++i)
        xcb_screen_next(&it);
    screen = it.data;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem && !visual; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual) {
                visual = v.data;
                break;
            }
    xcb_generic_error_t* err = nullptr;
    xcb_get_geometry_reply_t* geo = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, parent), &err);
    if (!geo || err) {
        free(err);
        free(geo);
        error = "the parent window does not exist";
        return false;
    }
    free(geo);

    const float s = scale.load();
    pw = std::max(1, int(std::lround(logical.width * s)));
    ph = std::max(1, int(std::lround(logical.height * s)));
    window = xcb_generate_id(conn);
    const uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
    const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0,
                               XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                   XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS |
                                   XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_KEY_PRESS |
                                   XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_ENTER_WINDOW |
                                   XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_FOCUS_CHANGE,
                               screen->default_colormap};
    xcb_void_cookie_t ck =
        xcb_create_window_checked(conn, screen->root_depth, window, parent, 0, 0, uint16_t(pw), uint16_t(ph),
                                  0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, mask, values);
    if (xcb_generic_error_t* e = xcb_request_check(conn, ck)) {
        free(e);
        error = "the window could not be made";
        window = 0;
        return false;
    }
    // The parent's size changes reach us too, so that the editor can follow it.
    const uint32_t parent_events[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_change_window_attributes(conn, parent, XCB_CW_EVENT_MASK, parent_events);
    xcb_map_window(conn, window);

    if (xcb_cursor_context_new(conn, screen, &cursor_ctx) < 0) cursor_ctx = nullptr;

    // Touch through XInput 2, only where the server has a touch device. Pointer events stay the
    // core ones; touches on this window then come as fingers only, and the runtime lets a finger
    // no widget takes act as the pointer.
    if (uint8_t opcode = 0; server_has_touch(conn, opcode)) {
        struct {
            xcb_input_event_mask_t head;
            uint32_t bits;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
               XCB_INPUT_XI_EVENT_MASK_TOUCH_BEGIN | XCB_INPUT_XI_EVENT_MASK_TOUCH_UPDATE |
                   XCB_INPUT_XI_EVENT_MASK_TOUCH_END};
        if (xcb_generic_error_t* e =
                xcb_request_check(conn, xcb_input_xi_select_events_checked(conn, window, 1, &mask.head)))
            free(e);
        else
            xinput_opcode = opcode;
    }

    // Keyboard: xkbcommon over the X keyboard extension, with detectable auto-repeat.
    if (xkb_x11_setup_xkb_extension(conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                    nullptr)) {
        const int32_t device = xkb_x11_get_core_keyboard_device_id(conn);
        xkb_ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (xkb_ctx && device >= 0) {
            keymap = xkb_x11_keymap_new_from_device(xkb_ctx, conn, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
            if (keymap) kstate = xkb_x11_state_new_from_device(keymap, conn, device);
            const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
            free(xcb_xkb_per_client_flags_reply(
                conn, xcb_xkb_per_client_flags(conn, uint16_t(device), flag, flag, 0, 0, 0), nullptr));
        }
    }

    start_renderer();
    xcb_flush(conn);

    runtime = nullptr;
    std::unique_ptr<Application> app = factory ? factory() : nullptr;
    if (!app) {
        error = "the application could not be made";
        return false;
    }
    RuntimeOptions ro;
    ro.size = logical;
    ro.redraw_request = options.redraw_request;
    ro.clipboard = options.clipboard;
    runtime = std::make_unique<Runtime>(std::move(app), std::move(ro));
    return true;
}

void Shell::Impl::teardown() {
    runtime.reset(); // the editor state goes first, on this thread
    // Every GPU object goes before the window it draws on.
    gpu_context.reset();
    gpu.reset();
    if (target) {
        // Cairo keeps a device per xcb connection; finish it before the connection closes, or a
        // later connection at the same address would find the stale one.
        cairo_device_t* dev = cairo_device_reference(cairo_surface_get_device(target));
        cairo_surface_destroy(target);
        if (dev) {
            cairo_device_finish(dev);
            cairo_device_destroy(dev);
        }
    }
    if (back) cairo_surface_destroy(back);
    target = back = nullptr;
    if (kstate) xkb_state_unref(kstate);
    if (keymap) xkb_keymap_unref(keymap);
    if (xkb_ctx) xkb_context_unref(xkb_ctx);
    kstate = nullptr;
    keymap = nullptr;
    xkb_ctx = nullptr;
    if (conn) {
        for (auto c : cursors)
            if (c) xcb_free_cursor(conn, c);
        if (cursor_ctx) xcb_cursor_context_free(cursor_ctx);
        if (window) xcb_destroy_window(conn, window);
        xcb_flush(conn);
        xcb_disconnect(conn);
    }
    conn = nullptr;
}

xcb_cursor_t Shell::Impl::cursor_for(Cursor c) {
    const int i = int(c);
    if (cursors[i] || !cursor_ctx) return cursors[i];
    xcb_cursor_t cur = xcb_cursor_load_cursor(cursor_ctx, cursor_names(c, 0));
    if (cur == XCB_CURSOR_NONE) cur = xcb_cursor_load_cursor(cursor_ctx, cursor_names(c, 1));
    cursors[i] = cur;
    return cur;
}

void Shell::Impl::update_cursor() {
    Cursor c = runtime->cursor();
    if (c == Cursor::Idle) c = Cursor::Arrow;
    owner->cursor_.store(uint8_t(c));
    if (c == shown_cursor) return;
    shown_cursor = c;
    const uint32_t v[] = {cursor_for(c)};
    xcb_change_window_attributes(conn, window, XCB_CW_CURSOR, v);
    xcb_flush(conn);
}

void Shell::Impl::apply_size(Size l, float s, bool configure) {
    const int nw = std::max(1, int(std::lround(l.width * s)));
    const int nh = std::max(1, int(std::lround(l.height * s)));
    const bool scale_changed = s != scale.load();
    {
        std::lock_guard<std::mutex> g(size_mutex);
        logical = l;
    }
    scale.store(s);
    if (nw != pw || nh != ph || scale_changed) {
        pw = nw;
        ph = nh;
        if (configure) {
            const uint32_t v[] = {uint32_t(pw), uint32_t(ph)};
            xcb_configure_window(conn, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, v);
            pending_sizes.emplace_back(pw, ph);
        }
        if (gpu) {
            if (!gpu->resize(pw, ph)) gpu_failed = true;
        } else {
            cairo_surface_destroy(back);
            back = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
            cairo_surface_set_device_scale(back, s, s);
            cairo_xcb_surface_set_size(target, pw, ph);
        }
        xcb_flush(conn);
    }
    if (runtime->size() != l) runtime->resize(l);
    if (options.on_resize) options.on_resize(l, s);
    exposed = true;
}

// The keyboard focus is taken only while a text field holds the widget focus, and handed back
// to the host's window afterwards, so the host's own shortcuts keep working otherwise.
void Shell::Impl::follow_keyboard_focus() {
    const bool want = runtime->wants_keyboard();
    if (want == has_keyboard) return;
    has_keyboard = want;
    xcb_set_input_focus(conn, XCB_INPUT_FOCUS_PARENT, want ? window : parent, XCB_CURRENT_TIME);
    xcb_flush(conn);
}

namespace {
std::atomic<bool> vulkan_allowed{true};
std::atomic<bool> opengl_allowed{true};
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
}

// The first renderer that starts serves: Vulkan, OpenGL through EGL, then Cairo.
void Shell::Impl::start_renderer() {
    using Make = std::unique_ptr<gpu::Backend> (*)(const gpu::WindowSurface&, std::string&);
    struct Candidate {
        Renderer renderer;
        Make make;
        bool allowed;
    };
    const Candidate candidates[] = {
        {Renderer::Vulkan, nullptr, vulkan_allowed.load()}, // the Vulkan backend's slot
        {Renderer::OpenGL, gpu::make_opengl, opengl_allowed.load()},
    };
    const gpu::WindowSurface surface{conn, screen_num, window, visual ? visual->visual_id : 0};
    for (const Candidate& c : candidates) {
        if (!c.make || !c.allowed) continue;
        std::string why;
        std::unique_ptr<gpu::Backend> b = c.make(surface, why);
        if (b && b->resize(pw, ph)) {
            gpu = std::move(b);
            gpu_context = std::make_unique<gpu::Context>();
            gpu_failed = false;
            owner->renderer_.store(uint8_t(c.renderer));
            fw::log::info(std::string("editor: ") + renderer_name(c.renderer) + " draws the window");
            return;
        }
        fw::log::debug(std::string("editor: ") + renderer_name(c.renderer) +
                       " does not start: " + (why.empty() ? "the target could not be made" : why));
    }
    start_cairo();
    fw::log::info("editor: Cairo draws the window");
}

void Shell::Impl::start_cairo() {
    const float s = scale.load();
    back = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_surface_set_device_scale(back, s, s);
    target = cairo_xcb_surface_create(conn, window, visual, pw, ph);
    owner->renderer_.store(uint8_t(Renderer::Cairo));
}

// A device lost while open: the GPU objects go and Cairo repaints the whole window.
void Shell::Impl::fall_back(const char* why) {
    fw::log::warn(std::string("editor: ") + renderer_name(owner->renderer()) + " " + why +
                  "; Cairo draws the window");
    gpu_context.reset();
    gpu.reset();
    start_cairo();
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
    cairo_t* bc = cairo_create(back);
    CairoCanvas canvas(bc, s);
    const Damage& damage = runtime->draw_damage(canvas);
    cairo_destroy(bc);
    if (damage.empty()) return;
    cairo_surface_flush(back);
    cairo_t* cr = cairo_create(target);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (!damage.whole()) {
        for (const PixelRect& r : damage.rects())
            cairo_rectangle(cr, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
        cairo_clip(cr);
    }
    // One back buffer pixel on one window pixel: the buffer's device scale maps its pixels to
    // logical units, which this scale maps back.
    cairo_scale(cr, s, s);
    cairo_set_source_surface(cr, back, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    xcb_flush(conn);
    owner->frames_drawn_.fetch_add(1);
}

void Shell::Impl::handle(xcb_generic_event_t* ev) {
    const float s = scale.load();
    auto pos = [s](int16_t x, int16_t y) { return Point{float(x) / s, float(y) / s}; };
    switch (ev->response_type & 0x7F) {
    case XCB_EXPOSE:
        exposed = true;
        break;
    case XCB_CONFIGURE_NOTIFY: {
        auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
        if (e->window == parent && (e->width != pw || e->height != ph) && e->width > 0 && e->height > 0) {
            // The host resized its window: the editor fills it.
            apply_size({float(e->width) / s, float(e->height) / s}, s);
        } else if (e->window == window) {
            // Our own requests come back in order; only a size nobody here asked for is adopted
            // (a host that resizes the child directly), and without asking for it again.
            const std::pair<int, int> got{e->width, e->height};
            auto it = std::find(pending_sizes.begin(), pending_sizes.end(), got);
            if (it != pending_sizes.end())
                pending_sizes.erase(pending_sizes.begin(), it + 1);
            else if (pending_sizes.empty() && (e->width != pw || e->height != ph) && e->width > 0 &&
                     e->height > 0)
                apply_size({float(e->width) / s, float(e->height) / s}, s, false);
        }
        break;
    }
    case XCB_MOTION_NOTIFY: {
        auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(ev);
        Event m = Event::moved(pos(e->event_x, e->event_y));
        m.modifiers = modifiers_from_mask(e->state);
        runtime->dispatch(m);
        break;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        auto* e = reinterpret_cast<xcb_button_press_event_t*>(ev);
        const bool press = (ev->response_type & 0x7F) == XCB_BUTTON_PRESS;
        const Point p = pos(e->event_x, e->event_y);
        const Modifiers mods = modifiers_from_mask(e->state);
        if (e->detail >= 4 && e->detail <= 7) {
            if (!press) break;
            Event w = Event::wheel(p,
                                   e->detail == 4   ? 1.0f
                                   : e->detail == 5 ? -1.0f
                                                    : 0.0f,
                                   e->detail == 6   ? -1.0f
                                   : e->detail == 7 ? 1.0f
                                                    : 0.0f);
            w.modifiers = mods;
            runtime->dispatch(w);
            break;
        }
        const MouseButton b = e->detail == 1   ? MouseButton::Left
                              : e->detail == 2 ? MouseButton::Middle
                              : e->detail == 3 ? MouseButton::Right
                              : e->detail == 8 ? MouseButton::Back
                              : e->detail == 9 ? MouseButton::Forward
                                               : MouseButton::Other;
        Event be = press ? Event::pressed(b, p) : Event::released(b, p);
        be.modifiers = mods;
        runtime->dispatch(be);
        break;
    }
    case XCB_ENTER_NOTIFY: {
        auto* e = reinterpret_cast<xcb_enter_notify_event_t*>(ev);
        Event m = Event::of(Event::Type::CursorEntered);
        m.position = pos(e->event_x, e->event_y);
        runtime->dispatch(m);
        Event mv = Event::moved(m.position);
        mv.modifiers = modifiers_from_mask(e->state);
        runtime->dispatch(mv);
        break;
    }
    case XCB_LEAVE_NOTIFY: {
        auto* e = reinterpret_cast<xcb_leave_notify_event_t*>(ev);
        if (e->mode != XCB_NOTIFY_MODE_NORMAL) break;
        runtime->dispatch(Event::of(Event::Type::CursorLeft));
        break;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        auto* e = reinterpret_cast<xcb_focus_in_event_t*>(ev);
        if (e->mode == XCB_NOTIFY_MODE_GRAB || e->mode == XCB_NOTIFY_MODE_UNGRAB ||
            e->detail == XCB_NOTIFY_DETAIL_POINTER)
            break;
        const bool in = (ev->response_type & 0x7F) == XCB_FOCUS_IN;
        if (!in) keys_down.clear();
        runtime->dispatch(Event::of(in ? Event::Type::FocusGained : Event::Type::FocusLost));
        break;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        auto* e = reinterpret_cast<xcb_key_press_event_t*>(ev);
        const bool press = (ev->response_type & 0x7F) == XCB_KEY_PRESS;
        Key k;
        k.code = code_from_evdev(uint32_t(e->detail) - 8);
        std::string text;
        Modifiers mods = modifiers_from_mask(e->state);
        if (kstate) {
            const xkb_keysym_t sym = xkb_state_key_get_one_sym(kstate, e->detail);
            k.named = named_from_keysym(sym);
            char buf[64] = {};
            if (xkb_keysym_to_utf8(sym, buf, sizeof buf) > 0 && static_cast<unsigned char>(buf[0]) >= 0x20 &&
                buf[0] != 0x7F)
                k.character = buf;
            if (press && !k.character.empty()) text = k.character;
            xkb_state_update_key(kstate, e->detail, press ? XKB_KEY_DOWN : XKB_KEY_UP);
            mods.shift =
                xkb_state_mod_name_is_active(kstate, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0;
            mods.ctrl = xkb_state_mod_name_is_active(kstate, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
            mods.alt = xkb_state_mod_name_is_active(kstate, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0;
            mods.logo = xkb_state_mod_name_is_active(kstate, XKB_MOD_NAME_LOGO, XKB_STATE_MODS_EFFECTIVE) > 0;
        }
        bool repeat = false;
        if (press)
            repeat = !keys_down.insert(e->detail).second;
        else
            keys_down.erase(e->detail);
        Event ke = press ? Event::key_pressed(k, text, repeat) : Event::key_released(k);
        ke.modifiers = mods;
        runtime->dispatch(ke);
        break;
    }
    case XCB_GE_GENERIC: {
        auto* g = reinterpret_cast<xcb_ge_generic_event_t*>(ev);
        if (!xinput_opcode || g->extension != xinput_opcode) break;
        if (g->event_type != XCB_INPUT_TOUCH_BEGIN && g->event_type != XCB_INPUT_TOUCH_UPDATE &&
            g->event_type != XCB_INPUT_TOUCH_END)
            break;
        auto* t = reinterpret_cast<xcb_input_touch_begin_event_t*>(ev);
        const Point p{from_fp1616(t->event_x) / s, from_fp1616(t->event_y) / s};
        Event::Type type = Event::Type::FingerMoved;
        if (g->event_type == XCB_INPUT_TOUCH_BEGIN) type = Event::Type::FingerPressed;
        if (g->event_type == XCB_INPUT_TOUCH_END) {
            type = Event::Type::FingerLifted;
            fingers_down.erase(t->detail);
        } else {
            fingers_down[t->detail] = p;
        }
        runtime->dispatch(Event::touch(type, t->detail, p));
        break;
    }
    default:
        break;
    }
}

// Fingers whose lift this window will not see (it was hidden) are lost.
void Shell::Impl::lose_fingers() {
    for (const auto& [finger, at] : fingers_down)
        runtime->dispatch(Event::touch(Event::Type::FingerLost, finger, at));
    fingers_down.clear();
}

void Shell::Impl::loop() {
    const auto period = std::chrono::nanoseconds(int64_t(1e9 / std::fmax(options.frame_rate, 1.0)));
    Instant next = steady_now();
    const int xfd = xcb_get_file_descriptor(conn);
    while (!quit.load()) {
        // Events read while waiting for a reply (a cursor load) sit in xcb's queue, where poll
        // does not see them.
        while (xcb_generic_event_t* ev = xcb_poll_for_queued_event(conn)) {
            handle(ev);
            free(ev);
        }
        const Instant now = steady_now();
        // The loop wakes for the next frame or the application's next timer, whichever is first,
        // so that timers fire while nothing is drawn. The frame clock runs only while a frame may
        // be due: a redraw request to watch (the audio thread raises it without waking us), or
        // something to draw; otherwise only an event, a command or a timer wakes the loop.
        const bool clocked = options.redraw_request || (visible && (runtime->needs_redraw() || exposed));
        std::optional<Instant> wake;
        if (clocked) wake = next;
        if (const auto t = runtime->next_timer()) wake = wake ? std::min(*wake, *t) : *t;
        const int timeout =
            !wake ? -1
                  : int(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 *wake - now + std::chrono::microseconds(999))
                                                 .count()));
        pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        poll(fds, 2, xcb_connection_has_error(conn) ? 0 : timeout);
        if (fds[1].revents & POLLIN) {
            uint64_t v;
            (void)!read(wake_fd, &v, sizeof v);
        }
        std::deque<std::function<void()>> todo;
        {
            std::lock_guard<std::mutex> l(mutex);
            todo.swap(commands);
        }
        for (auto& f : todo)
            f();
        if (quit.load()) break;
        while (xcb_generic_event_t* ev = xcb_poll_for_event(conn)) {
            handle(ev);
            free(ev);
        }
        if (xcb_connection_has_error(conn)) break; // the X server went away
        runtime->run_timers();
        if (steady_now() >= next) {
            next += period;
            if (next < steady_now()) next = steady_now() + period;
            runtime->frame();
            owner->ticks_.store(runtime->frames_delivered());
            if (visible && (runtime->needs_redraw() || exposed)) draw();
            update_cursor();
            follow_keyboard_focus();
        }
    }
}

namespace {
thread_local std::string open_error;
}

std::string Shell::last_open_error() {
    return open_error;
}

std::unique_ptr<Shell> Shell::open(uint32_t parent, float scale, AppFactory factory, ShellOptions options) {
    if (!(scale > 0.0f) || !std::isfinite(scale)) scale = 1.0f;
    if (!(options.logical_size.width > 0.0f) || !(options.logical_size.height > 0.0f))
        options.logical_size = {900.0f, 580.0f};
    std::unique_ptr<Shell> shell(new Shell);
    shell->impl_ = std::make_unique<Impl>();
    Impl& im = *shell->impl_;
    im.owner = shell.get();
    im.parent = parent;
    im.factory = std::move(factory);
    im.options = std::move(options);
    im.logical = im.options.logical_size;
    im.scale.store(scale);
    im.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (im.wake_fd < 0) return nullptr;
    open_error.clear();
    std::promise<bool> ready;
    auto started = ready.get_future();
    std::string error;
    im.thread = std::thread([&im, &ready, &error] {
        bool ok = false;
        try {
            ok = im.setup(error);
        } catch (const std::exception& e) {
            error = std::string("setup failed: ") + e.what();
            fw::log_fault("editor setup");
        } catch (...) {
            error = "setup failed";
            fw::log_fault("editor setup");
        }
        if (ok) im.owner->window_ = im.window;
        im.running.store(ok);
        ready.set_value(ok);
        // Nothing thrown by the application may reach the host: the loop ends instead.
        try {
            if (ok) im.loop();
        } catch (...) {
            fw::log_fault("editor loop");
        }
        im.running.store(false);
        try {
            im.teardown();
        } catch (...) {
            fw::log_fault("editor teardown");
        }
    });
    if (!started.get()) {
        im.thread.join();
        open_error = error;
        ::close(im.wake_fd);
        return nullptr;
    }
    return shell;
}

Shell::~Shell() {
    close();
}

void Shell::close() {
    if (!impl_) return;
    std::lock_guard<std::mutex> l(impl_->closing);
    if (impl_->thread.joinable()) {
        impl_->quit.store(true);
        impl_->post([] {});
        impl_->thread.join();
    }
    if (impl_->wake_fd >= 0) {
        ::close(impl_->wake_fd);
        impl_->wake_fd = -1;
    }
}

bool Shell::is_open() const {
    return impl_ && impl_->running.load();
}

Size Shell::logical_size() const {
    std::lock_guard<std::mutex> g(impl_->size_mutex);
    return impl_->logical;
}

float Shell::scale() const {
    return impl_->scale.load();
}

void Shell::set_size(Size l) {
    if (!(l.width > 0.0f) || !(l.height > 0.0f) || !std::isfinite(l.width) || !std::isfinite(l.height))
        return;
    if (!is_open()) return;
    impl_->post([im = impl_.get(), l] { im->apply_size(l, im->scale.load()); });
}

void Shell::set_scale(float s) {
    if (!(s > 0.0f) || !std::isfinite(s) || !is_open()) return;
    impl_->post([im = impl_.get(), s] {
        Size l;
        {
            std::lock_guard<std::mutex> g(im->size_mutex);
            l = im->logical;
        }
        im->apply_size(l, s);
    });
}

void Shell::show() {
    if (!is_open()) return;
    impl_->post([im = impl_.get()] {
        xcb_map_window(im->conn, im->window);
        xcb_flush(im->conn);
        im->visible = true;
        im->exposed = true;
    });
}

void Shell::hide() {
    if (!is_open()) return;
    impl_->post([im = impl_.get()] {
        xcb_unmap_window(im->conn, im->window);
        xcb_flush(im->conn);
        im->visible = false;
        im->lose_fingers();
    });
}

void Shell::run_on_thread(std::function<void(Runtime&)> fn) {
    if (!is_open()) return;
    std::promise<void> done;
    auto f = done.get_future();
    impl_->post([im = impl_.get(), &fn, &done] {
        fn(*im->runtime);
        done.set_value();
    });
    // The loop may end before running it (X server gone); don't wait forever then.
    while (f.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        if (!is_open()) return;
}

bool Shell::write_png(const std::string& path) {
    bool ok = false;
    std::promise<void> done;
    if (!is_open()) return false;
    auto f = done.get_future();
    impl_->post([im = impl_.get(), &path, &ok, &done] {
        im->draw();
        if (im->gpu) {
            std::vector<uint32_t> pixels;
            int w = 0, h = 0;
            if (im->gpu->read_pixels(pixels, w, h)) {
                cairo_surface_t* img = cairo_image_surface_create_for_data(
                    reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, w, h, w * 4);
                ok = cairo_surface_write_to_png(img, path.c_str()) == CAIRO_STATUS_SUCCESS;
                cairo_surface_destroy(img);
            }
        } else {
            ok = cairo_surface_write_to_png(im->back, path.c_str()) == CAIRO_STATUS_SUCCESS;
        }
        done.set_value();
    });
    while (f.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        if (!is_open()) return false;
    return ok;
}

} // namespace tk
