// The X11 window shell: an xcb child window inside the host's window, run by its own thread with a
// frame clock, the runtime of one application, cursors and keyboard input through xkbcommon.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/runtime.h"
#include "toolkit/text.h"

namespace tk {

using AppFactory = std::function<std::unique_ptr<Application>()>;

// What draws the window: a GPU path when one starts on a GPU, else Cairo on the CPU.
enum class Renderer : uint8_t { Cairo, OpenGL, Vulkan };
const char* renderer_name(Renderer r);

namespace testing {
// Test-only: which GPU renderers the next openings may try, on a software rasterizer too (Mesa's
// lavapipe and llvmpipe under Xvfb), which the shell otherwise passes over for Cairo; a path left
// out counts as one that failed to start.
void allow_gpu_renderers(bool vulkan, bool opengl);
// Test-only: back to both GPU renderers, on a GPU only.
void default_renderers();
} // namespace testing

struct ShellOptions {
    Size logical_size{900.0f, 580.0f};
    // Raised by the audio thread; turned into at most one frame tick per window frame.
    std::shared_ptr<std::atomic<bool>> redraw_request;
    Clipboard* clipboard = nullptr;
    double frame_rate = 60.0;
    // Called on the shell thread at every size or scale change, before the window takes it
    // (logical size, scale).
    std::function<void(Size, float)> on_resize;
    // The fonts the shell thread's text engine loads before the application is made (the
    // embedded ones when none are given). The files must outlive the window.
    std::optional<FontFiles> fonts;
    // Called on the shell thread when the host resized its window, or ours, without asking for
    // a size (logical size, scale): the size the editor takes instead, within its own limits
    // (none: it fills the host's window). The window shows what fits of it.
    std::function<Size(Size, float)> fit_host_size;
};

class Shell {
  public:
    // Opens the window as a child of the X11 window `parent` at the logical size times `scale`
    // (the host's density), makes the application on the shell thread and starts the loop.
    // Returns null when there is no X server, the parent does not exist or the factory fails.
    static std::unique_ptr<Shell> open(uint32_t parent, float scale, AppFactory factory,
                                       ShellOptions options = {});
    ~Shell(); // closes
    // Why the calling thread's last open returned null.
    static std::string last_open_error();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // New logical size (the window becomes logical x scale device pixels); non-positive sizes are ignored.
    void set_size(Size logical);
    // New density scale; values that are not finite or not above 0 are ignored.
    void set_scale(float scale);
    void show();
    void hide();
    // Ends the loop, drops the application on its thread, destroys the window and joins the
    // thread before returning. Safe to call more than once.
    void close();

    bool is_open() const;
    uint32_t window() const { return window_; }
    Size logical_size() const;
    float scale() const;

    // Runs `fn` on the shell thread between events and waits for it (tests, screenshots).
    void run_on_thread(std::function<void(Runtime&)> fn);
    // Writes the last presented frame as PNG (device pixels).
    bool write_png(const std::string& path);
    uint64_t frames_drawn() const { return frames_drawn_.load(); }
    uint64_t ticks() const { return ticks_.load(); }
    Cursor cursor() const { return static_cast<Cursor>(cursor_.load()); }
    // The renderer drawing the window now.
    Renderer renderer() const { return static_cast<Renderer>(renderer_.load()); }
    // Test-only: the GPU renderer's device counts as lost from now on (the next frame falls back).
    void lose_device_for_testing();

    struct Impl;

  private:
    Shell() = default;
    std::unique_ptr<Impl> impl_;
    uint32_t window_ = 0;
    std::atomic<uint64_t> frames_drawn_{0};
    std::atomic<uint64_t> ticks_{0};
    std::atomic<uint8_t> cursor_{0};
    std::atomic<uint8_t> renderer_{0};
};

} // namespace tk
