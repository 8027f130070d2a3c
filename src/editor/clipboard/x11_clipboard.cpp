/*
 * Serves and reads the X11 CLIPBOARD selection from a background thread that owns a hidden window.
 * Callers reach that thread by queueing closures and writing to an eventfd, then wait on a
 * condition variable for the outcome. A copied text stays in the service, which answers other
 * programs' requests until another owner takes the selection. A read asks the current owner to
 * convert its content into a property on the window, and the resulting events complete it, in one
 * go or piece by piece. The service is started on first use, replaced once dead, and joined at
 * shutdown or unload.
 */
#include "src/editor/clipboard/x11_clipboard.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "framework/fault.h"

namespace orvel::clipboard {
namespace {

using Clock = std::chrono::steady_clock;

// Decodes each sequence and checks the code point, so well-formed bytes with a forbidden value
// fail too. An empty string is valid.
bool valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length, and 0 marks a stray continuation
        // byte or an impossible lead. 0xC3 gives n = 2, and with 0xA9 after it cp becomes 3 << 6 |
        // 0x29 = 0xE9.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        // Smallest code point that needs n bytes, indexed by n, so overlong forms fail: 0xC0 0x80
        // decodes to 0, below 0x80. Surrogates and values above 0x10FFFF are refused as well.
        const uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < min[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

std::string latin1_to_utf8(std::string_view s) {
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        // Latin-1 bytes equal their code points, so two UTF-8 bytes suffice for the upper half:
        // 0xE9 becomes 0xC3 0xA9.
        if (c < 0x80)
            out.push_back(ch);
        else
            out.push_back(static_cast<char>(0xC0 | c >> 6)),
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

// A read's outcome as the service thread hands it over.
struct ReadResult {
    bool done = false;
    bool ok = false;
    std::string text;
    std::string error; // a description
    // When the service gives up unless more data arrives (under the service's mutex).
    Clock::time_point deadline{};
};

// The service thread handles the selection's events and state; other threads hand it work through
// post() or run(). mutex_ guards the command queue and the results that callers wait for.
class Service {
  public:
    // Connects and starts the thread; null with `error` set when no X server answers.
    static std::shared_ptr<Service> start(std::string& error);
    ~Service();

    bool alive() const { return !dead_.load(); }
    std::optional<std::string> set(std::string text); // error description
    ReadResult get(ReadCancel* cancel);

  private:
    // The one read in progress. It shares its ReadResult with the waiting caller, so either side
    // may let go first.
    struct Pending {
        std::shared_ptr<ReadResult> result;
        Clock::time_point deadline;
        // Anchors the limit on the whole transfer, which arriving data cannot extend.
        Clock::time_point started;
        bool incr = false;
        std::string data;
        // The format last asked for, which tells on_notify whether the Latin-1 fallback is still
        // to be tried.
        xcb_atom_t target = 0;
    };

    xcb_atom_t atom(const char* name);
    void post(std::function<void()> f);
    // Runs `f` on the service thread and waits for it (bounded); false on timeout.
    bool run(const std::function<void()>& f);
    void loop();
    void answer(const xcb_selection_request_event_t& e);
    void on_notify(const xcb_selection_notify_event_t& e);
    void on_property(const xcb_property_notify_event_t& e);
    void finish(bool ok, std::string text, std::string error);
    // Data arrived: the wait starts again (within the whole transfer's limit).
    void restart_deadline();
    void deliver(const std::shared_ptr<ReadResult>& r, bool ok, std::string text, std::string error);
    void hand_over_to_manager();
    bool read_property(std::string& out, xcb_atom_t& type);

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t clipboard_ = 0, utf8_ = 0, targets_ = 0, text_ = 0, plain_utf8_ = 0, plain_ = 0, incr_ = 0,
               transfer_ = 0, manager_ = 0, save_targets_ = 0, saved_ = 0, timestamp_ = 0;
    int wake_fd_ = -1;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    // Set once the loop has ended. Waiters test it beside their own flag, because commands queued
    // after that point are not run.
    std::atomic<bool> dead_{false};
    std::mutex mutex_;
    std::condition_variable done_;
    std::deque<std::function<void()>> commands_;
    // Service thread only:
    std::string text_data_;
    bool owner_ = false;
    std::optional<Pending> pending_;
    bool saving_ = false; // waiting for the clipboard manager's answer
};

// Waits for a server round trip. The 0 makes the server create a missing atom, and a failed
// request yields XCB_ATOM_NONE.
xcb_atom_t Service::atom(const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

std::shared_ptr<Service> Service::start(std::string& error) {
    auto s = std::shared_ptr<Service>(new Service);
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        error = kClipboardNotSupported;
        return nullptr;
    }
    s->conn_ = xcb_connect(display, nullptr);
    if (!s->conn_ || xcb_connection_has_error(s->conn_)) {
        if (s->conn_) xcb_disconnect(s->conn_);
        s->conn_ = nullptr;
        error = std::string(kUnknownPrefix) + "cannot connect to the X server";
        return nullptr;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(s->conn_)).data;
    s->window_ = xcb_generate_id(s->conn_);
    // Pieces of a long transfer are announced as property changes on this window, so without this
    // mask on_property would not be called.
    const uint32_t events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(s->conn_, XCB_COPY_FROM_PARENT, s->window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, events);
    s->clipboard_ = s->atom("CLIPBOARD");
    s->utf8_ = s->atom("UTF8_STRING");
    s->targets_ = s->atom("TARGETS");
    s->text_ = s->atom("TEXT");
    s->plain_utf8_ = s->atom("text/plain;charset=utf-8");
    s->plain_ = s->atom("text/plain");
    s->incr_ = s->atom("INCR");
    s->transfer_ = s->atom("ORVEL_CLIPBOARD_TRANSFER");
    s->manager_ = s->atom("CLIPBOARD_MANAGER");
    s->save_targets_ = s->atom("SAVE_TARGETS");
    s->saved_ = s->atom("ORVEL_CLIPBOARD_SAVED");
    s->timestamp_ = s->atom("TIMESTAMP");
    // Lets post() interrupt the loop's poll(), which otherwise watches just the X connection.
    s->wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    xcb_flush(s->conn_);
    // The thread takes a raw pointer because a shared_ptr would keep the service alive from within
    // its own thread. The destructor joins before the members go, so the pointer stays valid.
    Service* raw = s.get();
    s->thread_ = std::thread([raw] {
        try {
            raw->loop();
        } catch (...) {
            // The service ends: its callers see it gone instead of waiting.
            fw::log_fault("clipboard service");
            raw->dead_.store(true);
            std::lock_guard<std::mutex> l(raw->mutex_);
            raw->done_.notify_all();
        }
    });
    return s;
}

// The empty command wakes the poll so that quit_ is noticed at once. The join may take about
// kWaitLimit while a clipboard manager saves the text, and the connection must outlast it. A
// service whose start failed has no thread to join.
Service::~Service() {
    if (thread_.joinable()) {
        quit_.store(true);
        post([] {});
        thread_.join();
    }
    if (conn_) {
        xcb_destroy_window(conn_, window_);
        xcb_disconnect(conn_);
    }
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

void Service::post(std::function<void()> f) {
    {
        std::lock_guard<std::mutex> l(mutex_);
        commands_.push_back(std::move(f));
    }
    const uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
}

// Must not be called on the service thread, which would then wait for itself.
bool Service::run(const std::function<void()>& f) {
    // Shared, like the copy of f in the closure, because a caller that times out leaves while the
    // command may still be queued.
    auto finished = std::make_shared<bool>(false);
    post([this, f, finished] {
        f();
        std::lock_guard<std::mutex> l(mutex_);
        *finished = true;
        done_.notify_all();
    });
    std::unique_lock<std::mutex> l(mutex_);
    return done_.wait_for(l, kWaitLimit, [&] { return *finished || dead_.load(); }) && *finished;
}

std::optional<std::string> Service::set(std::string text) {
    // The protocol counts request length in 4-byte units, and answer() sends the text as one
    // request, so it must fit with 256 bytes spare for the header. A maximum of 65535 units allows
    // 65535 * 4 - 256 = 261884 bytes.
    if (text.size() > size_t(xcb_get_maximum_request_length(conn_)) * 4 - 256)
        return std::string(kConversionFailure);
    auto ok = std::make_shared<bool>(false);
    const bool ran = run([this, ok, t = std::move(text)]() mutable {
        text_data_ = std::move(t);
        xcb_set_selection_owner(conn_, window_, clipboard_, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t* r =
            xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, clipboard_), nullptr);
        // Taking the selection has no reply of its own, so the owner is read back. The text is
        // kept just when this window holds the selection.
        owner_ = r && r->owner == window_;
        std::free(r);
        if (!owner_) text_data_.clear();
        *ok = owner_;
    });
    if (!ran) return std::string(kUnknownPrefix) + "the clipboard service did not answer";
    if (!*ok) return std::string(kClipboardOccupied);
    return std::nullopt;
}

// Queues the request, then sleeps until the result is done, the service dies, the read is
// cancelled or the deadline passes.
ReadResult Service::get(ReadCancel* cancel) {
    auto result = std::make_shared<ReadResult>();
    const Clock::time_point started = Clock::now();
    const Clock::time_point deadline = started + kWaitLimit;
    result->deadline = deadline;
    post([this, result, deadline, started] {
        // Ask the server: a selection clear may still be on its way to us.
        xcb_get_selection_owner_reply_t* r =
            xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, clipboard_), nullptr);
        const xcb_window_t owner = r ? r->owner : xcb_window_t(XCB_WINDOW_NONE);
        std::free(r);
        // Our own text is delivered directly, with no conversion request to ourselves.
        if (owner == window_ && owner_) return deliver(result, true, text_data_, {});
        if (owner == XCB_WINDOW_NONE) return deliver(result, false, {}, kContentNotAvailable);
        if (pending_) finish(false, {}, kContentNotAvailable); // a newer read replaces an older one
        pending_ = Pending{result, deadline, started, false, {}, utf8_};
        // Clears what an earlier transfer may have left, so that the property read later belongs
        // to this request.
        xcb_delete_property(conn_, window_, transfer_);
        xcb_convert_selection(conn_, window_, clipboard_, utf8_, transfer_, XCB_CURRENT_TIME);
        xcb_flush(conn_);
    });
    // Registered before mutex_ is taken: cancel() holds its own lock while the wake takes this
    // one, so the opposite order here could deadlock.
    if (cancel)
        cancel->set_wake([this] {
            // Taking the mutex keeps the notification from falling between the waiter's check of
            // cancelled() and its sleep, where it would be lost.
            std::lock_guard<std::mutex> w(mutex_);
            done_.notify_all();
        });
    std::unique_lock<std::mutex> l(mutex_);
    // The thread answers at its deadline, which data arriving moves on; the extra margin only
    // guards a stuck thread.
    while (!result->done && !dead_.load() && !(cancel && cancel->cancelled())) {
        // Read afresh on each pass, since restart_deadline() may have moved it while this thread
        // slept.
        const Clock::time_point until = result->deadline + std::chrono::milliseconds(200);
        if (Clock::now() >= until) break;
        done_.wait_until(l, until);
    }
    // A result that arrived before the cancel was noticed still counts.
    const bool abandoned = !result->done && cancel && cancel->cancelled();
    ReadResult r = *result;
    // Released before set_wake(), for the same lock order. Clearing the wake also waits out one
    // that is running, so none can touch the service after this call.
    l.unlock();
    if (cancel) cancel->set_wake(nullptr);
    if (abandoned) {
        // Whatever the owner still sends goes nowhere.
        post([this, result] {
            // The comparison spares a newer read that has meanwhile replaced this one.
            if (pending_ && pending_->result == result) pending_.reset();
        });
        return {true, false, {}, std::string(kUnknownPrefix) + kReadAbandoned};
    }
    if (!r.done) return {true, false, {}, std::string(kUnknownPrefix) + kOwnerTimedOut};
    return r;
}

// Moves the deadline to kWaitLimit from now, capped at kTransferLimit after the start, so a slow
// trickle of pieces cannot run on forever. The copy in the result is what the caller sleeps by,
// hence the lock and the notification.
void Service::restart_deadline() {
    if (!pending_) return;
    pending_->deadline = std::min(Clock::now() + kWaitLimit, pending_->started + kTransferLimit);
    std::lock_guard<std::mutex> l(mutex_);
    pending_->result->deadline = pending_->deadline;
    done_.notify_all();
}

// Writes text and done flag under one lock, so a caller that sees done also sees the complete
// text.
void Service::deliver(const std::shared_ptr<ReadResult>& r, bool ok, std::string text, std::string error) {
    std::lock_guard<std::mutex> l(mutex_);
    *r = {true, ok, std::move(text), std::move(error)};
    done_.notify_all();
}

void Service::finish(bool ok, std::string text, std::string error) {
    if (!pending_) return;
    // Taken out before the reset, which drops the pending read's own reference.
    std::shared_ptr<ReadResult> r = pending_->result;
    pending_.reset();
    deliver(r, ok, std::move(text), std::move(error));
}

// Reads the whole transfer property and then deletes it. During a piecewise transfer the deletion
// is the owner's signal to send the next piece.
bool Service::read_property(std::string& out, xcb_atom_t& type) {
    out.clear();
    uint32_t offset = 0;
    for (;;) {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            conn_,
            xcb_get_property(conn_, 0, window_, transfer_, XCB_GET_PROPERTY_TYPE_ANY, offset, 1u << 16),
            nullptr);
        if (!r) return false;
        type = r->type;
        const auto len = static_cast<size_t>(xcb_get_property_value_length(r));
        out.append(static_cast<const char*>(xcb_get_property_value(r)), len);
        const uint32_t after = r->bytes_after;
        // Text comes in 8-bit units. A missing property passes as empty, and the INCR marker
        // passes although its format differs.
        const bool ok = r->format == 8 || r->type == XCB_ATOM_NONE || r->type == incr_;
        std::free(r);
        if (!ok) return false;
        if (after == 0) break;
        // Offsets and lengths count 4-byte units, so a request fetches up to 65536 * 4 = 262144
        // bytes. For 300000 bytes the first pass leaves 37856, and the second starts at offset
        // 65536.
        offset += static_cast<uint32_t>(len / 4);
    }
    xcb_delete_property(conn_, window_, transfer_);
    xcb_flush(conn_);
    return true;
}

void Service::on_notify(const xcb_selection_notify_event_t& e) {
    // The manager has answered the save request, whether or not it succeeded, so the loop may stop
    // waiting.
    if (saving_ && e.selection == manager_) {
        saving_ = false;
        return;
    }
    if (!pending_ || e.selection != clipboard_) return;
    // No property means the owner refused the format. A refused UTF-8 request is repeated once as
    // STRING; a second refusal ends the read, because target has changed by then.
    if (e.property == XCB_ATOM_NONE) {
        if (pending_->target == utf8_) { // fall back to Latin-1 text
            pending_->target = XCB_ATOM_STRING;
            xcb_convert_selection(conn_, window_, clipboard_, XCB_ATOM_STRING, transfer_, XCB_CURRENT_TIME);
            xcb_flush(conn_);
            return;
        }
        finish(false, {}, kContentNotAvailable);
        return;
    }
    std::string data;
    xcb_atom_t type = 0;
    if (!read_property(data, type)) return finish(false, {}, kConversionFailure);
    if (type == incr_) { // the owner sends the text in pieces, each announced by a property change
        // This first value only announces the transfer. read_property() has already deleted it,
        // which tells the owner to begin.
        pending_->incr = true;
        pending_->data.clear();
        restart_deadline();
        return;
    }
    // The type the owner reports decides the decoding, not the one requested.
    if (type == XCB_ATOM_STRING) data = latin1_to_utf8(data);
    if (!valid_utf8(data)) return finish(false, {}, kConversionFailure);
    finish(true, std::move(data), {});
}

void Service::on_property(const xcb_property_notify_event_t& e) {
    // Our own deletions of the property raise events as well, and the state test drops them.
    if (!pending_ || !pending_->incr || e.window != window_ || e.atom != transfer_ ||
        e.state != XCB_PROPERTY_NEW_VALUE)
        return;
    std::string piece;
    xcb_atom_t type = 0;
    if (!read_property(piece, type)) return finish(false, {}, kConversionFailure);
    if (!piece.empty()) {
        pending_->data += piece;
        // Caps the collected text at 64 * 1024 * 1024 = 67108864 bytes, so an endless sender
        // cannot exhaust memory.
        if (pending_->data.size() > (64u << 20)) return finish(false, {}, kConversionFailure);
        restart_deadline();
        return;
    }
    // An empty piece ends the transfer. Decoding and validation wait until here because a
    // character may be split between two pieces.
    std::string data = std::move(pending_->data);
    if (type == XCB_ATOM_STRING) data = latin1_to_utf8(data);
    if (!valid_utf8(data)) return finish(false, {}, kConversionFailure);
    finish(true, std::move(data), {});
}

// Replies to another program that wants the copied text. The property is written before the
// notification goes out, since the requestor reads it on receiving that event.
void Service::answer(const xcb_selection_request_event_t& e) {
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = e.time;
    n.requestor = e.requestor;
    n.selection = e.selection;
    n.target = e.target;
    // Stays NONE unless a branch below writes data, and so tells the requestor that it was
    // refused.
    n.property = XCB_ATOM_NONE;
    // Older requestors may name no property, and by convention the target atom then serves as its
    // name.
    const xcb_atom_t prop = e.property == XCB_ATOM_NONE ? e.target : e.property;
    if (owner_ && e.selection == clipboard_) {
        if (e.target == targets_) {
            const xcb_atom_t list[] = {targets_,        utf8_,  plain_utf8_, text_,
                                       XCB_ATOM_STRING, plain_, timestamp_};
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, e.requestor, prop, XCB_ATOM_ATOM, 32,
                                uint32_t(std::size(list)), list);
            n.property = prop;
        } else if (e.target == utf8_ || e.target == plain_utf8_ || e.target == text_) {
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, e.requestor, prop,
                                e.target == text_ ? utf8_ : e.target, 8, uint32_t(text_data_.size()),
                                text_data_.data());
            n.property = prop;
        } else if (e.target == XCB_ATOM_STRING || e.target == plain_) {
            // Latin-1 for the old targets: characters beyond it become '?'.
            std::string latin;
            for (size_t i = 0; i < text_data_.size(); ++i) {
                const auto c = static_cast<unsigned char>(text_data_[i]);
                if (c < 0x80) {
                    latin.push_back(static_cast<char>(c));
                } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text_data_.size()) {
                    // 0xC2 and 0xC3 lead the characters 0x80 to 0xFF: 0xC3 0xA9 gives (3 << 6) |
                    // 0x29 = 0xE9.
                    latin.push_back(static_cast<char>(((c & 0x03) << 6) | (text_data_[i + 1] & 0x3F)));
                    ++i;
                } else if ((c & 0xC0) == 0xC0) {
                    // One '?' per character: of 0xE2 0x82 0xAC the lead byte lands here, and the
                    // two continuation bytes match no branch and are dropped.
                    latin.push_back('?');
                }
            }
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, e.requestor, prop, e.target, 8,
                                uint32_t(latin.size()), latin.data());
            n.property = prop;
        }
    }
    // Sent on refusal too, so that the requestor does not wait for a reply in vain.
    xcb_send_event(conn_, 0, e.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    xcb_flush(conn_);
}

// Asks a running clipboard manager to take over the text, which would otherwise vanish with this
// window. The manager fetches it through ordinary requests, so the loop must keep running answer()
// until the manager's notification clears saving_.
void Service::hand_over_to_manager() {
    if (!owner_) return;
    xcb_get_selection_owner_reply_t* r =
        xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, manager_), nullptr);
    const bool manager = r && r->owner != XCB_WINDOW_NONE;
    std::free(r);
    if (!manager) return;
    saving_ = true;
    xcb_convert_selection(conn_, window_, manager_, save_targets_, saved_, XCB_CURRENT_TIME);
    xcb_flush(conn_);
}

void Service::loop() {
    const int xfd = xcb_get_file_descriptor(conn_);
    Clock::time_point save_deadline{};
    bool stopping = false;
    for (;;) {
        if (quit_.load() && !stopping) {
            stopping = true;
            hand_over_to_manager(); // then keep answering the manager's requests for a while
            save_deadline = Clock::now() + kWaitLimit;
        }
        if (stopping && (!saving_ || Clock::now() >= save_deadline)) break;
        // Wakes at least every 100 ms, so deadlines are checked even when no event arrives.
        int timeout = 100;
        pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        poll(fds, 2, timeout);
        if (fds[1].revents & POLLIN) {
            uint64_t v;
            (void)!::read(wake_fd_, &v, sizeof v);
        }
        std::deque<std::function<void()>> todo;
        {
            // The queue is swapped out and run without the lock, because the commands themselves
            // lock mutex_ when they deliver a result.
            std::lock_guard<std::mutex> l(mutex_);
            todo.swap(commands_);
        }
        for (auto& f : todo)
            f();
        // Drained on each pass, whatever poll() reported: waiting for a reply inside a command can
        // move events into xcb's own queue, where the socket no longer shows them.
        while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) {
            // The mask strips the bit that marks events sent by another client. Selection
            // notifications come that way: 0x9F becomes 0x1F, which is XCB_SELECTION_NOTIFY.
            switch (ev->response_type & 0x7F) {
            case XCB_SELECTION_REQUEST:
                answer(*reinterpret_cast<xcb_selection_request_event_t*>(ev));
                break;
            case XCB_SELECTION_NOTIFY:
                on_notify(*reinterpret_cast<xcb_selection_notify_event_t*>(ev));
                break;
            case XCB_PROPERTY_NOTIFY:
                on_property(*reinterpret_cast<xcb_property_notify_event_t*>(ev));
                break;
            case XCB_SELECTION_CLEAR: {
                const auto& c = *reinterpret_cast<xcb_selection_clear_event_t*>(ev);
                if (c.selection == clipboard_) {
                    // Another program has taken the selection, so the text is no longer ours to
                    // serve.
                    owner_ = false;
                    text_data_.clear();
                }
                break;
            }
            default:
                break;
            }
            std::free(ev);
        }
        if (pending_ && Clock::now() >= pending_->deadline)
            finish(false, {},
                   std::string(kUnknownPrefix) + (pending_->incr ? kTransferTimedOut : kOwnerTimedOut));
        if (xcb_connection_has_error(conn_)) break;
    }
    if (pending_) finish(false, {}, std::string(kUnknownPrefix) + "the clipboard service stopped");
    // Stored before the lock is taken, so a waiter either sees it in its check or is already
    // asleep and gets the notification.
    dead_.store(true);
    std::lock_guard<std::mutex> l(mutex_);
    done_.notify_all();
}

// The process's service. The holder below keeps it (and a copied text) alive until the
// library unloads; its destructor joins the thread.
struct Holder {
    std::mutex mutex;
    std::shared_ptr<Service> service;
    ~Holder() {
        // Declared outside the locked block, so a join in the service's destructor runs after the
        // mutex is released.
        std::shared_ptr<Service> s;
        {
            std::lock_guard<std::mutex> l(mutex);
            s.swap(service);
        }
    }
};

Holder& holder() {
    static Holder h;
    return h;
}

// Returns the running service, or starts one if there is none or the last has died. The lock keeps
// two callers from starting one each, and error is set when the start fails.
std::shared_ptr<Service> acquire(std::string& error) {
    Holder& h = holder();
    std::lock_guard<std::mutex> l(h.mutex);
    if (!h.service || !h.service->alive()) h.service = Service::start(error);
    return h.service;
}

} // namespace

void ReadCancel::cancel() {
    // Set before the wake is called, so a read that registers its wake too late still finds the
    // flag in its loop.
    cancelled_.store(true);
    std::lock_guard<std::mutex> l(mutex_);
    // Called under the lock, so set_wake(nullptr) cannot return while the wake is still running.
    if (wake_) wake_();
}

void ReadCancel::set_wake(std::function<void()> wake) {
    std::lock_guard<std::mutex> l(mutex_);
    wake_ = std::move(wake);
}

std::optional<std::string> set_text(std::string text) {
    std::string error;
    // This reference keeps the service alive for the whole call, even if shutdown() lets go of it
    // meanwhile.
    const std::shared_ptr<Service> s = acquire(error);
    if (!s) return "clipboard open failed: " + error;
    if (auto e = s->set(std::move(text))) return "clipboard write failed: " + *e;
    return std::nullopt;
}

preset_text::Expected<std::string> get_text(ReadCancel* cancel) {
    using R = preset_text::Expected<std::string>;
    std::string error;
    const std::shared_ptr<Service> s = acquire(error);
    if (!s) return R::failure("clipboard open failed: " + error);
    // A read cancelled beforehand ends here, before any request is queued.
    if (cancel && cancel->cancelled())
        return R::failure("clipboard read failed: " + std::string(kUnknownPrefix) + kReadAbandoned);
    ReadResult r = s->get(cancel);
    if (!r.ok) return R::failure("clipboard read failed: " + r.error);
    return std::move(r.text);
}

// A later copy or paste starts a fresh service, since acquire() then finds the holder empty.
void shutdown() {
    std::shared_ptr<Service> s;
    {
        Holder& h = holder();
        std::lock_guard<std::mutex> l(h.mutex);
        s.swap(h.service);
    }
    // Destroyed here (joined) unless a call in progress still holds it.
}

} // namespace orvel::clipboard
