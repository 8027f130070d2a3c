/*
 * Runs a window on a thread of its own and lets other threads steer it. Opening fills the shared
 * state, starts the thread and blocks until setup has reported success or failure; the thread then
 * loops and finally tears down. Later requests are posted as closures that run on that thread, so
 * the runtime and the drawing are used there, while size, scale and the running flag are read
 * directly, under a mutex or as atomics. Closing raises the quit flag and joins the thread before
 * the wake descriptor is closed.
 */
#include "toolkit/shell.h"

#include <cairo.h>
#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <sys/eventfd.h>

#include "framework/fault.h"
#include "toolkit/shell_impl.h"

namespace tk {

namespace {
// One text per thread, so openings on different threads do not overwrite each other's reason.
thread_local std::string open_error;
}

std::string Shell::last_open_error() {
    return open_error;
}

std::unique_ptr<Shell> Shell::open(uint32_t parent, float scale, AppFactory factory, ShellOptions options) {
    // Written as a negated comparison so that NaN, which compares false with everything, also
    // falls back to 1.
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
    // ready and error live on the stack of open: the thread uses them only up to set_value, since
    // open may return right after it.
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
        // Stored before the promise is fulfilled, so window() is valid as soon as open returns.
        if (ok) im.owner->window_ = im.window;
        im.running.store(ok);
        ready.set_value(ok);
        // Nothing thrown by the application may reach the host: the loop ends instead.
        try {
            if (ok) im.loop();
        } catch (...) {
            fw::log_fault("editor loop");
        }
        // Cleared before teardown, so is_open turns false and callers waiting in run_on_thread or
        // write_png give up.
        im.running.store(false);
        try {
            im.teardown();
        } catch (...) {
            fw::log_fault("editor teardown");
        }
    });
    if (!started.get()) {
        im.thread.join();
        // Copied here, on the calling thread, because the shell thread would fill its own
        // thread-local copy.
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
    // A second caller waits here until the first has joined, then finds nothing joinable and a
    // descriptor of -1.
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
    // The logical size is read when the job runs, not when it is posted, so the new scale is
    // combined with the size current at that moment.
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
                // Cairo borrows the pixel buffer instead of copying it, so the surface is
                // destroyed before the vector leaves scope. Rows are w * 4 bytes without padding:
                // 1350 pixels take 5400.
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
