// The window thread's side of a Shell, shared by the files that implement it: shell.cpp (the
// public calls), shell_window.cpp (the window, its embedding, cursors and size),
// shell_events.cpp (X events to toolkit events), shell_renderer.cpp (renderer choice, hand-over
// and drawing) and shell_loop.cpp (the loop and its frame pacing).
#pragma once

#include <atomic>
#include <cairo.h>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcb_cursor.h>
#include <xkbcommon/xkbcommon.h>

#include "toolkit/gpu/draw_list.h"
#include "toolkit/gpu/gpu_canvas.h"
#include "toolkit/shell.h"

namespace tk {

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
    // Where the window's pixels are 32-bit xRGB as the back buffer's, the damage goes to it by
    // PutImage through this context (0: through Cairo's xcb surface, which converts).
    xcb_gcontext_t put_gc = 0;
    std::vector<uint32_t> put_rows; // one rectangle's rows, packed
    // With MIT-SHM (a local server) the back buffer is a shared segment that the server reads the
    // damage from; `shm_fence` is a round trip asked after the puts, whose reply says the server
    // has read them (awaited before the buffer is drawn into or let go).
    struct SharedBuffer {
        xcb_shm_seg_t seg = 0;
        void* addr = nullptr;
    } shm;
    bool shm_pending = false;
    xcb_get_input_focus_cookie_t shm_fence{};
    // A new back buffer of the window's size (shared where it can be), or false (the old one kept).
    bool make_back(float s);
    void free_back();
    void await_shm();
    void present_cairo(const Damage& damage);
    std::unique_ptr<gpu::Backend> gpu;
    std::unique_ptr<gpu::Context> gpu_context;
    bool gpu_failed = false; // a frame failed: the next one falls back
    // Starts the first renderer that works, trying only those after `after` (after a loss), and
    // returns it; logs which one serves unless `quiet`.
    Renderer start_renderer(Renderer after = Renderer::Cairo, bool quiet = false);
    void start_cairo();
    void fall_back(const char* why);
    bool draw_gpu(float s);
    int pw = 0, ph = 0;
    int parent_w = 0, parent_h = 0; // the host window's size last seen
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

} // namespace tk
