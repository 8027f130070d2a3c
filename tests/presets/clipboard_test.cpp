// Copy and paste through the X11 clipboard against xclip, on a private Xvfb display.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "quillkit/src/presets/factory.h"
#include "src/editor/clipboard/sound_clipboard.h"
#include "src/editor/clipboard/x11_clipboard.h"
#include "src/params/synth_params.h"
#include "tests/support/slow_clipboard_owner.h"
#include "tests/support/xvfb.h"

// Runs the clipboard module against a real X server and checks text in both directions. The
// fixture starts one Xvfb for the suite and points DISPLAY at it, so the module under test and the
// xclip processes meet on the same server, and clipboard contents carry over from one test to the
// next. Helpers drive xclip through pipes, while small xcb clients play the parts that xclip
// can't: a clipboard manager and an owner that stays silent. The remaining tests cover slow or
// stalled transfers and a missing display.
extern char** environ;

namespace orvel {
namespace {

// Walks PATH entry by entry. For "/usr/bin:/bin" the first colon is at 8, so the passes test
// "/usr/bin" and then, from 9, "/bin". An unset PATH becomes an empty string, which gives one
// empty entry and false.
bool on_path(const char* tool) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "";
    size_t start = 0;
    // The bound includes p.size() because a trailing colon leaves start there; substr accepts that
    // position and gives an empty entry, which is skipped.
    while (start <= p.size()) {
        const size_t end = p.find(':', start);
        const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// Reads standard output to its end before pclose waits for the command. If popen fails the result
// is an empty string, the same as for a command that prints nothing.
std::string run_output(const std::string& command) {
    std::string out;
    if (FILE* f = popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
            out.append(buf, n);
        pclose(f);
    }
    return out;
}

// Hands the text to xclip and waits until xclip's background process owns the clipboard.
void xclip_copy(const std::string& input) {
    if (FILE* f = popen("xclip -i -selection clipboard", "w")) {
        fwrite(input.data(), 1, input.size(), f);
        // Closing the pipe gives xclip its end of input, and pclose then waits for the foreground
        // process to exit.
        pclose(f);
    }
    // Polls by pasting until the text comes back, since a read made too early could still return
    // the previous owner's text. A time-out is recorded as a non-fatal failure, so the calling
    // test goes on.
    if (!test_support::wait_until(
            [&] { return run_output("xclip -o -selection clipboard 2>/dev/null") == input; },
            std::chrono::milliseconds(5000), std::chrono::milliseconds(20)))
        ADD_FAILURE() << "xclip did not take the clipboard";
}

// The 0 passed as only_if_exists makes the server create the atom if it is new. The reply is
// allocated by xcb and must be freed here; without a reply the result is XCB_ATOM_NONE.
xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

// Takes the selection for `w` and asks the server who owns it: the round trip makes the
// server handle the request before anyone on another connection looks.
bool own_selection(xcb_connection_t* c, xcb_window_t w, xcb_atom_t selection) {
    xcb_set_selection_owner(c, w, selection, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* r =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = r && r->owner == w;
    free(r);
    return owned;
}

// A minimal clipboard manager: owns CLIPBOARD_MANAGER and, when asked to SAVE_TARGETS,
// fetches the clipboard's UTF8_STRING text. Returns the saved text.
class FakeManager {
  public:
    // The thread starts last: run() uses the connection, window and atoms without a lock, so all
    // of them must be set before it begins.
    explicit FakeManager(const std::string& display) {
        c_ = xcb_connect(display.c_str(), nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        w_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
        manager_ = intern(c_, "CLIPBOARD_MANAGER");
        save_ = intern(c_, "SAVE_TARGETS");
        clipboard_ = intern(c_, "CLIPBOARD");
        utf8_ = intern(c_, "UTF8_STRING");
        prop_ = intern(c_, "FAKE_MANAGER_DATA");
        // ASSERT macros can't be used in a constructor because they return, hence EXPECT.
        EXPECT_TRUE(own_selection(c_, w_, manager_));
        thread_ = std::thread([this] { run(); });
    }
    // The connection may be closed only after the join, because run() uses it until it returns.
    ~FakeManager() {
        stop_ = true;
        thread_.join();
        xcb_disconnect(c_);
    }
    // Blocks until run() has finished, after one save or at its five-second limit, so reading
    // saved_ needs no lock. The empty thread put in its place keeps thread_ joinable; otherwise
    // the join in the destructor would throw.
    std::string saved() {
        thread_.join();
        thread_ = std::thread([] {});
        return saved_;
    }

  private:
    void run() {
        // Lives outside the loop because the SAVE_TARGETS request is answered in a later pass,
        // once the clipboard's data has arrived.
        xcb_selection_request_event_t request{};
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!stop_ && std::chrono::steady_clock::now() < until) {
            xcb_generic_event_t* ev = xcb_poll_for_event(c_);
            if (!ev) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // The top bit marks events sent by another client with SendEvent. A SelectionNotify,
            // type 31, arrives that way as 159, and the mask brings it back to 31.
            const uint8_t type = ev->response_type & 0x7F;
            if (type == XCB_SELECTION_REQUEST) {
                request = *reinterpret_cast<xcb_selection_request_event_t*>(ev);
                if (request.target == save_) {
                    xcb_convert_selection(c_, w_, clipboard_, utf8_, prop_, XCB_CURRENT_TIME);
                    // xcb buffers requests, and no call here waits for a reply, so without the
                    // flush the conversion might never leave the process.
                    xcb_flush(c_);
                }
            } else if (type == XCB_SELECTION_NOTIFY) {
                const auto& n = *reinterpret_cast<xcb_selection_notify_event_t*>(ev);
                // A property of None means that the owner refused the conversion, so there is
                // nothing to read.
                if (n.property != XCB_ATOM_NONE) {
                    // The 1 deletes the property once it is read. The length counts four-byte
                    // units, so 1u << 20 allows up to 4 MiB.
                    xcb_get_property_reply_t* r = xcb_get_property_reply(
                        c_, xcb_get_property(c_, 1, w_, prop_, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 20),
                        nullptr);
                    if (r)
                        saved_.assign(static_cast<const char*>(xcb_get_property_value(r)),
                                      size_t(xcb_get_property_value_length(r)));
                    free(r);
                }
                // Tells the client that asked for SAVE_TARGETS that the save is over. Its fields
                // repeat the stored request so that the client can match the answer to it.
                xcb_selection_notify_event_t done{};
                done.response_type = XCB_SELECTION_NOTIFY;
                done.requestor = request.requestor;
                done.selection = request.selection;
                done.target = request.target;
                done.property = request.property;
                done.time = request.time;
                // With an empty event mask the server delivers the event to the client that
                // created the requestor window.
                xcb_send_event(c_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&done));
                xcb_flush(c_);
                free(ev);
                return;
            }
            free(ev);
        }
    }

    xcb_connection_t* c_;
    xcb_window_t w_;
    xcb_atom_t manager_, save_, clipboard_, utf8_, prop_;
    // Atomic because the destructor sets it while run() is polling it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::string saved_;
};

class ClipboardTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!on_path("Xvfb") || !on_path("xclip")) return;
        xvfb_ = new test_support::PrivateXvfb("320x240x24");
        // Must happen before a test touches the clipboard; processes started through popen inherit
        // the variable too.
        if (xvfb_->running()) setenv("DISPLAY", xvfb_->display().c_str(), 1);
    }
    // Shuts the clipboard down while its server is still running, then ends the server.
    static void TearDownTestSuite() {
        clipboard::shutdown();
        delete xvfb_;
        xvfb_ = nullptr;
    }
    // A skip raised in SetUp keeps the test body from running. xvfb_ is still null if either tool
    // was not found.
    void SetUp() override {
        if (!xvfb_ || !xvfb_->running())
            GTEST_SKIP() << "Xvfb or xclip is not installed, or Xvfb did not start";
    }
    static test_support::PrivateXvfb* xvfb_;
};
test_support::PrivateXvfb* ClipboardTest::xvfb_ = nullptr;

TEST_F(ClipboardTest, EmptyClipboardGivesTheReadError) {
    clipboard::shutdown();
    const auto r = preset_text::paste_sound();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "clipboard read failed: The clipboard contents were not available in the requested format "
              "or the clipboard is empty.");
}

TEST_F(ClipboardTest, WhatWeCopyOthersRead) {
    SynthParams params;
    for (const auto& c : presets::FactoryPreset::sound(17).apply(params, 17))
        c.param->set_normalized(c.normalized);
    ASSERT_EQ(preset_text::copy_sound(params), std::nullopt);
    const std::string expected = preset_text::sound_text(params);
    EXPECT_EQ(run_output("xclip -o -selection clipboard"), expected);
    EXPECT_EQ(run_output("xclip -o -selection clipboard -target UTF8_STRING"), expected);
    // TARGETS asks the owner which formats it offers instead of asking for the text.
    const std::string targets = run_output("xclip -o -selection clipboard -target TARGETS");
    EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;
    // Pasting within the same process gives the copied text back.
    const auto back = preset_text::paste_sound();
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(preset_text::write(*back), expected);
    // Non-ASCII text survives both ways.
    ASSERT_EQ(clipboard::set_text("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"), std::nullopt);
    EXPECT_EQ(run_output("xclip -o -selection clipboard"), "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC");
}

TEST_F(ClipboardTest, WhatOthersCopyWePaste) {
    const std::string text = preset_text::write(presets::FactoryPreset::sound(99));
    xclip_copy(text);
    const auto r = preset_text::paste_sound();
    ASSERT_TRUE(r.ok()) << r.error();
    // Compares whole records, so the text form must carry each value of sound 99 without loss.
    EXPECT_EQ(*r, presets::FactoryPreset::sound(99));

    xclip_copy("hello");
    const auto not_sound = preset_text::paste_sound();
    ASSERT_FALSE(not_sound.ok());
    EXPECT_EQ(not_sound.error(), "the clipboard doesn't hold a Orvel sound");

    // Here an owner exists but its text has no bytes, which gives a different error from the
    // clipboard without usable contents in the first test.
    xclip_copy("");
    const auto empty = preset_text::paste_sound();
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), "the clipboard is empty");

    // A large text arrives in pieces (INCR) from xclip.
    std::string big(600000, 'x');
    xclip_copy(big);
    const auto large = clipboard::get_text();
    ASSERT_TRUE(large.ok()) << large.error();
    EXPECT_EQ(large->size(), big.size());
}

TEST_F(ClipboardTest, ShutdownHandsTheTextToAClipboardManager) {
    ASSERT_EQ(clipboard::set_text("kept after unload"), std::nullopt);
    // Must exist before shutdown(), which can only hand the text to a manager that already owns
    // the selection.
    FakeManager manager(xvfb_->display());
    clipboard::shutdown(); // what the library's unload does
    EXPECT_EQ(manager.saved(), "kept after unload");
}

TEST_F(ClipboardTest, AnOwnerThatNeverAnswersTimesOut) {
    xcb_connection_t* c = xcb_connect(xvfb_->display().c_str(), nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      screen->root_visual, 0, nullptr);
    ASSERT_TRUE(own_selection(c, w, intern(c, "CLIPBOARD"))); // and never serves it
    const auto start = std::chrono::steady_clock::now();
    const auto r = clipboard::get_text();
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.ok());
    // A time-out, not a missing format.
    EXPECT_EQ(r.error(),
              std::string("clipboard read failed: ") + clipboard::kUnknownPrefix + clipboard::kOwnerTimedOut);
    // The lower bound shows that the read waited for an answer and did not fail at once.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::milliseconds(5000)); // gave up, with room for a loaded machine
    // Closing the connection destroys the window and frees the selection, so later tests don't
    // meet this silent owner.
    xcb_disconnect(c);
}

// A text in pieces that takes longer than one wait in all: each piece restarts the wait.
TEST_F(ClipboardTest, ASlowOwnerSendingInPiecesIsWaitedFor) {
    // Numbered lines make a lost, repeated or swapped piece show up in the comparison, which a run
    // of equal characters would not.
    std::string text;
    for (int i = 0; text.size() < (3u << 20); ++i)
        text += "# line " + std::to_string(i) + " of a long text\n";
    test_support::SlowClipboardOwner owner(xvfb_->display(), text,
                                           {256 * 1024, std::chrono::milliseconds(120)});
    ASSERT_TRUE(owner.owned());
    const auto start = std::chrono::steady_clock::now();
    const auto r = clipboard::get_text();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, text);
    // Without this check the test could pass on a transfer that fits in a single wait and prove
    // nothing about restarting it.
    EXPECT_GT(std::chrono::steady_clock::now() - start, clipboard::kWaitLimit); // it was that slow
}

TEST_F(ClipboardTest, AnOwnerThatStopsSendingTimesOut) {
    test_support::SlowClipboardOwner owner(xvfb_->display(), std::string(2u << 20, 'x'),
                                           {256 * 1024, std::chrono::milliseconds(1), 2});
    ASSERT_TRUE(owner.owned());
    const auto r = clipboard::get_text();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string("clipboard read failed: ") + clipboard::kUnknownPrefix +
                             clipboard::kTransferTimedOut);
    // The read got under way before it stalled, which is why the error is the transfer time-out
    // and not the owner time-out.
    EXPECT_EQ(owner.pieces_sent(), 2u);
}

// Stands outside the fixture, so it also runs where Xvfb or xclip is absent.
TEST(ClipboardNoDisplay, OpenFails) {
    const char* saved = std::getenv("DISPLAY");
    // Copied because unsetenv may invalidate the pointer that getenv returned.
    const std::string keep = saved ? saved : "";
    // Drops any clipboard still open from earlier tests, so that set_text has to open one again
    // without a display.
    clipboard::shutdown();
    unsetenv("DISPLAY");
    EXPECT_EQ(clipboard::set_text("x"), "clipboard open failed: The selected clipboard is not supported with "
                                        "the current system configuration.");
    const auto r = clipboard::get_text();
    ASSERT_FALSE(r.ok());
    // rfind with position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(r.error().rfind("clipboard open failed: ", 0), 0u);
    if (saved) setenv("DISPLAY", keep.c_str(), 1);
}

} // namespace
} // namespace orvel
