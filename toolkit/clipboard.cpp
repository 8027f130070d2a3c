/*
 * Shares text through the X11 CLIPBOARD selection, using one connection and one background thread
 * per live service. After acquire() has set up the connection, write() and read() only queue
 * closures with post(), and loop() runs them on the thread, between polling the X socket and
 * handling events. The text and the owner flag are shared under the mutex, while the pending read
 * belongs to the thread alone. A read hands its promise to the thread and waits on the future. The
 * destructor stops and joins the thread before it closes the connection.
 */
#include "toolkit/clipboard.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

namespace tk {

struct X11Clipboard::Impl {
    xcb_connection_t* conn = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t clipboard = 0, utf8 = 0, targets = 0, text_atom = 0, property = 0;
    int wake_fd = -1;
    std::thread thread;
    std::atomic<bool> quit{false};
    std::mutex mutex;
    std::deque<std::function<void()>> commands;
    std::string text;   // ours, under mutex
    bool owner = false; // under mutex
    // The pending read, answered by SelectionNotify (shell thread only).
    std::shared_ptr<std::promise<std::optional<std::string>>> pending;

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, uint16_t(std::strlen(name)), name), nullptr);
        // A failed reply yields XCB_ATOM_NONE instead of a null dereference.
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    }
    // Callable from any thread. The closure is queued before the eventfd is written, so a woken
    // loop finds it. Several posts may merge into one wake-up, which is enough because the loop
    // takes the whole queue at once.
    void post(std::function<void()> f) {
        {
            std::lock_guard<std::mutex> l(mutex);
            commands.push_back(std::move(f));
        }
        const uint64_t one = 1;
        (void)!::write(wake_fd, &one, sizeof one);
    }
    void answer(xcb_selection_request_event_t* e);
    void finish_read(xcb_selection_notify_event_t* e);
    void loop();
};

namespace {
std::mutex service_mutex;
// Weak, so the service closes when its last user lets go, and a later acquire() builds a new one.
std::weak_ptr<X11Clipboard> service;
} // namespace

std::shared_ptr<X11Clipboard> X11Clipboard::acquire() {
    std::lock_guard<std::mutex> l(service_mutex);
    // The lookup and the creation happen under one lock, so two simultaneous callers cannot start
    // two services.
    if (auto s = service.lock()) return s;
    auto impl = std::make_unique<Impl>();
    impl->conn = xcb_connect(nullptr, nullptr);
    if (!impl->conn || xcb_connection_has_error(impl->conn)) {
        // xcb_connect reports failure through a connection object that still has to be released
        // with xcb_disconnect.
        if (impl->conn) xcb_disconnect(impl->conn);
        return nullptr;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(impl->conn)).data;
    impl->window = xcb_generate_id(impl->conn);
    const uint32_t events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(impl->conn, XCB_COPY_FROM_PARENT, impl->window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, events);
    // These round trips run on the caller's thread, before the worker exists, so the atoms are
    // fixed by the time loop() reads them.
    impl->clipboard = impl->atom("CLIPBOARD");
    impl->utf8 = impl->atom("UTF8_STRING");
    impl->targets = impl->atom("TARGETS");
    impl->text_atom = impl->atom("TEXT");
    impl->property = impl->atom("TK_CLIPBOARD_TRANSFER");
    impl->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    xcb_flush(impl->conn);
    std::shared_ptr<X11Clipboard> s(new X11Clipboard);
    s->impl_ = std::move(impl);
    Impl* im = s->impl_.get();
    // The thread holds a plain pointer, not a shared one, which would keep the service alive
    // forever. The destructor's join keeps the pointer valid.
    im->thread = std::thread([im] { im->loop(); });
    service = s;
    return s;
}

X11Clipboard::~X11Clipboard() {
    impl_->quit.store(true);
    // An empty command wakes the poll at once; otherwise the join could wait out its timeout of
    // one second.
    impl_->post([] {});
    impl_->thread.join();
    xcb_destroy_window(impl_->conn, impl_->window);
    xcb_disconnect(impl_->conn);
    ::close(impl_->wake_fd);
}

void X11Clipboard::write(const std::string& text) {
    {
        std::lock_guard<std::mutex> l(impl_->mutex);
        // Text and ownership are set before the request is queued, so a read() straight after
        // returns the new text.
        impl_->text = text;
        impl_->owner = true;
    }
    impl_->post([im = impl_.get()] {
        xcb_set_selection_owner(im->conn, im->window, im->clipboard, XCB_CURRENT_TIME);
        xcb_flush(im->conn);
    });
}

std::optional<std::string> X11Clipboard::read() {
    {
        std::lock_guard<std::mutex> l(impl_->mutex);
        // Our own text is returned directly, with no trip through the X server.
        if (impl_->owner) return impl_->text;
    }
    // The promise is shared because the queued closures may outlive this call when it times out.
    auto p = std::make_shared<std::promise<std::optional<std::string>>>();
    auto f = p->get_future();
    impl_->post([im = impl_.get(), p] {
        if (im->pending) im->pending->set_value(std::nullopt); // a newer read replaces it
        im->pending = p;
        xcb_convert_selection(im->conn, im->window, im->clipboard, im->utf8, im->property, XCB_CURRENT_TIME);
        xcb_flush(im->conn);
    });
    if (f.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready) {
        impl_->post([im = impl_.get(), p] {
            // Withdraw only our own promise: by now a newer read may have replaced it, and that
            // one must stay pending.
            if (im->pending == p) {
                im->pending->set_value(std::nullopt);
                im->pending.reset();
            }
        });
        return std::nullopt;
    }
    return f.get();
}

void X11Clipboard::Impl::answer(xcb_selection_request_event_t* e) {
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = e->time;
    n.requestor = e->requestor;
    n.selection = e->selection;
    n.target = e->target;
    // NONE tells the requestor that the conversion was refused. It is replaced only once data has
    // been stored, and the notification goes out either way, so the requestor is not left waiting.
    n.property = XCB_ATOM_NONE;
    std::string t;
    bool own;
    {
        // Copy under the lock and release it before the X requests, so that write() and read() are
        // not held up by them.
        std::lock_guard<std::mutex> l(mutex);
        t = text;
        own = owner;
    }
    // Older clients may send no property; the convention is then to use the target atom as the
    // property name.
    const xcb_atom_t prop = e->property == XCB_ATOM_NONE ? e->target : e->property;
    // Texts beyond what one request can carry are refused rather than sent incrementally.
    const size_t max_bytes = size_t(xcb_get_maximum_request_length(conn)) * 4 - 64;
    if (own && e->selection == clipboard) {
        if (e->target == targets) {
            const xcb_atom_t list[] = {targets, utf8, XCB_ATOM_STRING, text_atom};
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, e->requestor, prop, XCB_ATOM_ATOM, 32, 4, list);
            n.property = prop;
        } else if ((e->target == utf8 || e->target == XCB_ATOM_STRING || e->target == text_atom) &&
                   t.size() <= max_bytes) {
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, e->requestor, prop,
                                e->target == text_atom ? utf8 : e->target, 8, uint32_t(t.size()), t.data());
            n.property = prop;
        }
    }
    xcb_send_event(conn, 0, e->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    xcb_flush(conn);
}

void X11Clipboard::Impl::finish_read(xcb_selection_notify_event_t* e) {
    // A notification may arrive after its read has timed out and been withdrawn.
    if (!pending) return;
    std::optional<std::string> result;
    if (e->property != XCB_ATOM_NONE) {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            conn, xcb_get_property(conn, 1, window, e->property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 24),
            nullptr);
        // Anything but 8-bit text of these two types leaves the result empty, as a refused
        // conversion does.
        if (r && r->format == 8 && (r->type == utf8 || r->type == XCB_ATOM_STRING))
            result = std::string(static_cast<const char*>(xcb_get_property_value(r)),
                                 size_t(xcb_get_property_value_length(r)));
        free(r);
    }
    pending->set_value(std::move(result));
    pending.reset();
}

void X11Clipboard::Impl::loop() {
    const int xfd = xcb_get_file_descriptor(conn);
    while (!quit.load()) {
        pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        poll(fds, 2, 1000);
        if (fds[1].revents & POLLIN) {
            // Resets the eventfd's counter before the queue is taken. A post that comes after the
            // swap makes the descriptor readable again, so the next poll returns at once.
            uint64_t v;
            (void)!::read(wake_fd, &v, sizeof v);
        }
        std::deque<std::function<void()>> todo;
        {
            std::lock_guard<std::mutex> l(mutex);
            // The closures run outside the lock, so callers can go on posting meanwhile.
            todo.swap(commands);
        }
        for (auto& f : todo)
            f();
        // Drain until nothing is left: waiting for a reply can move events from the socket into
        // xcb's own queue, where poll would not see them.
        while (xcb_generic_event_t* ev = xcb_poll_for_event(conn)) {
            // The mask drops the top bit, which marks events sent by another client. Selection
            // owners send SelectionNotify that way.
            switch (ev->response_type & 0x7F) {
            case XCB_SELECTION_REQUEST:
                answer(reinterpret_cast<xcb_selection_request_event_t*>(ev));
                break;
            case XCB_SELECTION_NOTIFY:
                finish_read(reinterpret_cast<xcb_selection_notify_event_t*>(ev));
                break;
            case XCB_SELECTION_CLEAR: {
                // A late clear may follow a newer write of ours: ask who owns it now.
                xcb_get_selection_owner_reply_t* r =
                    xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, clipboard), nullptr);
                // For example, another program takes the selection and we then write again: the
                // clear for the first loss arrives late, but the server names our window and owner
                // stays true. A failed reply counts as not ours.
                const bool ours = r && r->owner == window;
                free(r);
                std::lock_guard<std::mutex> l(mutex);
                owner = ours;
                break;
            }
            default:
                break;
            }
            free(ev);
        }
        if (xcb_connection_has_error(conn)) break;
    }
    // On shutdown or a lost connection, a read still waiting gets an empty result at once instead
    // of running into its timeout.
    if (pending) {
        pending->set_value(std::nullopt);
        pending.reset();
    }
}

} // namespace tk
