// The window thread's loop: commands from other threads, X events, timers, and frames paced
// to the frame rate while something may be due.
#include "toolkit/shell_impl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <poll.h>

namespace tk {

namespace {

Instant steady_now() {
    return std::chrono::duration_cast<Instant>(std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace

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

} // namespace tk
