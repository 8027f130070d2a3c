// A clipboard owner on its own X connection and thread that serves one text in pieces (the
// incremental protocol), pausing before each piece, and can stop sending half-way: the slow or
// stuck program a paste may meet.
#pragma once

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace test_support {

// Answers clipboard requests from a background thread, one piece of text for each time the
// requestor deletes the property that carried the last. The constructor connects, claims the
// CLIPBOARD selection and starts the thread last, so that run() finds the window and the atoms
// set. A TARGETS request gets a list, a UTF8_STRING request opens an incremental transfer, and
// other targets are refused. One transfer is tracked at a time. While the thread runs, the atomic
// stop flag and piece count carry news between it and the test.
class SlowClipboardOwner {
  public:
    struct Options {
        // In bytes. A 600 KiB text goes out as 256, 256 and 88 KiB and then an empty piece, which
        // makes four.
        size_t piece = 256 * 1024;
        std::chrono::milliseconds pause{100}; // before each piece
        // The INCR announcement is not a piece: 0 announces the text and sends none of it, and 2
        // leaves the third deletion unanswered.
        size_t stop_after = SIZE_MAX;         // pieces sent before it stops answering
    };

    SlowClipboardOwner(const std::string& display, std::string text, Options o)
        : text_(std::move(text)), o_(o) {
        c_ = xcb_connect(display.c_str(), nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        w_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
        clipboard_ = atom("CLIPBOARD");
        utf8_ = atom("UTF8_STRING");
        targets_ = atom("TARGETS");
        incr_ = atom("INCR");
        xcb_set_selection_owner(c_, w_, clipboard_, XCB_CURRENT_TIME);
        // Asking for the owner waits for a reply, so the server has handled the claim before the
        // constructor returns. No reply counts as not owned.
        xcb_get_selection_owner_reply_t* r =
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, clipboard_), nullptr);
        owned_ = r && r->owner == w_;
        std::free(r);
        thread_ = std::thread([this] { run(); });
    }
    ~SlowClipboardOwner() {
        // The thread sees the flag at its next turn, so the join can take as long as a pause in
        // progress. The connection closes after the join because the thread still uses it until
        // then.
        stop_ = true;
        thread_.join();
        xcb_disconnect(c_);
    }
    SlowClipboardOwner(const SlowClipboardOwner&) = delete;
    SlowClipboardOwner& operator=(const SlowClipboardOwner&) = delete;

    bool owned() const { return owned_; }
    // Counts the closing empty piece too, and goes on counting when a new request restarts the
    // text.
    size_t pieces_sent() const { return pieces_.load(); }

  private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    void notify(const xcb_selection_request_event_t& q, xcb_atom_t property) {
        xcb_selection_notify_event_t n{};
        n.response_type = XCB_SELECTION_NOTIFY;
        n.time = q.time;
        n.requestor = q.requestor;
        n.selection = q.selection;
        n.target = q.target;
        n.property = property;
        // The event carries the requestor's own time, selection and target so that it can match
        // the answer to its request; a property of XCB_ATOM_NONE means refused. The flush also
        // sends the property change queued before it.
        xcb_send_event(c_, 0, q.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
        xcb_flush(c_);
    }
    void run() {
        xcb_window_t requestor = 0;
        xcb_atom_t property = 0;
        size_t sent = 0;
        bool sending = false;
        while (!stop_) {
            // Polling rather than blocking lets an idle thread notice stop_ within about 2 ms.
            xcb_generic_event_t* ev = xcb_poll_for_event(c_);
            if (!ev) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            // The top bit marks events sent by another client and is masked off before the type is
            // compared.
            const uint8_t type = ev->response_type & 0x7F;
            if (type == XCB_SELECTION_REQUEST) {
                const auto q = *reinterpret_cast<xcb_selection_request_event_t*>(ev);
                // Old clients may name no property; the convention is then to use the target's
                // atom as the property.
                const xcb_atom_t prop = q.property == XCB_ATOM_NONE ? q.target : q.property;
                if (q.target == targets_) {
                    const xcb_atom_t list[] = {targets_, utf8_};
                    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, q.requestor, prop, XCB_ATOM_ATOM, 32, 2,
                                        list);
                    notify(q, prop);
                } else if (q.target == utf8_) {
                    // Announce the size, then send each piece once the requestor has taken the last.
                    const uint32_t events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
                    // Deletions on a foreign window are reported only to clients that ask for
                    // them. This comes before the announcement, so that its deletion, which starts
                    // the first piece, is not missed.
                    xcb_change_window_attributes(c_, q.requestor, XCB_CW_EVENT_MASK, events);
                    const uint32_t size = uint32_t(text_.size());
                    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, q.requestor, prop, incr_, 32, 1, &size);
                    notify(q, prop);
                    requestor = q.requestor;
                    property = prop;
                    sent = 0;
                    sending = true;
                } else {
                    notify(q, XCB_ATOM_NONE);
                }
            } else if (type == XCB_PROPERTY_NOTIFY && sending) {
                const auto& p = *reinterpret_cast<xcb_property_notify_event_t*>(ev);
                // The thread's own writes to the property raise this event as well, with another
                // state. Acting on those would replace a piece the requestor has not read yet.
                if (p.window == requestor && p.atom == property && p.state == XCB_PROPERTY_DELETE) {
                    if (pieces_.load() >= o_.stop_after) {
                        sending = false;
                    } else {
                        // Sleeping here holds up the whole loop, so other requests wait too.
                        std::this_thread::sleep_for(o_.pause);
                        const size_t n = std::min(o_.piece, text_.size() - sent);
                        // A piece of length zero ends the transfer.
                        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, utf8_, 8,
                                            uint32_t(n), text_.data() + sent);
                        xcb_flush(c_);
                        sent += n;
                        if (n == 0) sending = false;
                        ++pieces_;
                    }
                }
            }
            std::free(ev);
        }
    }

    std::string text_;
    Options o_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t w_ = 0;
    xcb_atom_t clipboard_ = 0, utf8_ = 0, targets_ = 0, incr_ = 0;
    bool owned_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> pieces_{0};
    std::thread thread_;
};

} // namespace test_support
