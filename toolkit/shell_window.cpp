// The editor's window: connecting, embedding it in the host's window, the keyboard and touch
// set-up, cursors, size and scale, the keyboard focus, and teardown.
#include "toolkit/shell_impl.h"

#include <algorithm>
#include <cairo-xcb.h>
#include <cmath>
#include <xcb/xinput.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <new>
#include <string>

#include "framework/log.h"
#include "framework/numeric.h"

// xkb.h names a field `explicit`.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace tk {

namespace {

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

} // namespace

bool Shell::Impl::setup(std::string& error) {
    // A new thread: its text engine does not exist yet, so these fonts are the ones it uses.
    if (options.fonts) TextEngine::load_current(*options.fonts);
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
    free_back();
    target = nullptr;
    if (put_gc) xcb_free_gc(conn, put_gc);
    put_gc = 0;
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
    // Within what X11 can describe (16 bits a side); any tighter limit is the caller's.
    const int nw = std::clamp(num::round_to<int>(l.width * s), 1, 32767);
    const int nh = std::clamp(num::round_to<int>(l.height * s), 1, 32767);
    const bool scale_changed = s != scale.load();
    {
        std::lock_guard<std::mutex> g(size_mutex);
        logical = l;
    }
    scale.store(s);
    // Reported before the window changes, so that whoever sees the new window size and asks
    // gets that size.
    if (options.on_resize) options.on_resize(l, s);
    if (nw != pw || nh != ph || scale_changed) {
        pw = nw;
        ph = nh;
        if (configure) {
            const uint32_t v[] = {uint32_t(pw), uint32_t(ph)};
            xcb_configure_window(conn, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, v);
            pending_sizes.emplace_back(pw, ph);
        }
        // A target that cannot be had at this size must not end the editor: the GPU path falls
        // back at the next frame, and Cairo keeps drawing what fits into its last buffer.
        if (gpu) {
            try {
                if (!gpu->resize(pw, ph)) gpu_failed = true;
            } catch (const std::bad_alloc&) {
                fw::log::warn("editor: no memory for a " + std::to_string(pw) + " x " + std::to_string(ph) +
                              " GPU target");
                gpu_failed = true;
            }
        } else {
            if (!make_back(s)) {
                fw::log::warn("editor: no memory for a " + std::to_string(pw) + " x " + std::to_string(ph) +
                              " canvas; the last one is kept");
            }
            cairo_xcb_surface_set_size(target, pw, ph);
        }
        xcb_flush(conn);
    }
    if (runtime->size() != l) runtime->resize(l);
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

} // namespace tk
