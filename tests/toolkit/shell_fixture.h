// The shell tests' shared fixture: a private Xvfb server, a stand-in host window and the
// applications the tests open in it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cairo.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "framework/log.h"
#include "tests/support/xvfb.h"
#include "tests/toolkit/test_support.h"
#include "toolkit/gpu/vk/vk_context.h"
#include "toolkit/shell.h"

using namespace tk;
using namespace std::chrono_literals;

// One server for the whole program, however many files include this.
namespace shell_fixture {
// An empty string lets the tests run; any other text makes NEED_X() skip them and becomes the
// message shown.
inline std::string skip_reason;
inline test_support::PrivateXvfb* xvfb = nullptr;
// Registered during static initialisation, before the tests run. googletest owns the environment
// from here on, so nothing may delete it. The variable exists for the sake of its initialiser, and
// being inline keeps that to a single registration across the including files. skip_reason and
// xvfb stand above it because it is built from them.
inline const auto* env =
    ::testing::AddGlobalTestEnvironment(new test_support::XvfbEnvironment("1920x1200x24", xvfb, skip_reason));
} // namespace shell_fixture

namespace {
using shell_fixture::skip_reason;
using shell_fixture::xvfb;
} // namespace

namespace {

// A window in the editor's background colour and nothing else.
class BackgroundApp final : public Application {
  public:
    static constexpr Color background_color = Color::hex(0x08090A);
    Task update(const Message&) override { return Task::none(); }
    Element view() override { return Space(Length::fill(), Length::fill()); }
    Color background() const override { return background_color; }
};

// Generous: a sanitizer build on a loaded two-core machine is slow, and a wait that holds returns
// at once.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10000ms) {
    return test_support::wait_until(pred, limit, 10ms);
}

// A top-level window standing in for the host's editor window.
class HostWindow {
  public:
    // Opens a connection of its own to the private server. xvfb starts out null and is
    // dereferenced here, so a test runs NEED_X() before it creates a host.
    HostWindow(int w, int h) {
        conn = xcb_connect(xvfb->display().c_str(), nullptr);
        // Points into setup data that the connection owns, so it is valid until xcb_disconnect.
        screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        id = xcb_generate_id(conn);
        const uint32_t v[] = {screen->black_pixel};
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, uint16_t(w), uint16_t(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, v);
        xcb_map_window(conn, id);
        // Without this round trip the shell, on another connection, could be given an id the
        // server has not created yet.
        sync();
    }
    // A round trip: the server has handled everything sent before (other clients see the window).
    void sync() { free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr)); }
    ~HostWindow() {
        xcb_destroy_window(conn, id);
        xcb_flush(conn);
        xcb_disconnect(conn);
    }
    // A window the server does not know gives no reply and so a default Size, which lets a wait
    // that compares sizes simply poll again.
    Size geometry(uint32_t win) {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, win), nullptr);
        if (!g) return {};
        Size s{float(g->width), float(g->height)};
        free(g);
        return s;
    }
    // Resizes the host window alone, since X leaves child windows at their size; the shell's
    // window follows Shell::set_size. The values must come in the order of their mask bits, width
    // before height.
    void resize(int w, int h) {
        const uint32_t v[] = {uint32_t(w), uint32_t(h)};
        xcb_configure_window(conn, id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, v);
        sync();
    }
    // Coordinates count from the top left corner of `win`. The request is flushed but not waited
    // for, so the pointer may still be on its way when this returns. Parking it in a far corner
    // keeps ProbeApp's button from being drawn in its hovered colour.
    void pointer_to(uint32_t win, int x, int y) {
        xcb_warp_pointer(conn, XCB_NONE, win, 0, 0, 0, 0, int16_t(x), int16_t(y));
        xcb_flush(conn);
    }
    // `type` is an X event code such as XCB_BUTTON_PRESS, `detail` the button number or keycode. A
    // button event lands where the pointer is, so pointer_to comes first.
    void fake(uint8_t type, uint8_t detail) {
        xcb_test_fake_input(conn, type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(conn);
    }
    // The window's pixels as the X server holds them (0xRRGGBB).
    std::vector<uint32_t> grab(uint32_t win, int w, int h) {
        std::vector<uint32_t> out;
        xcb_get_image_reply_t* r = xcb_get_image_reply(
            conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, win, 0, 0, uint16_t(w), uint16_t(h), ~0u),
            nullptr);
        // The server refuses an unmapped window or a rectangle reaching outside it. The empty
        // result has the wrong size for settled_grab, which then tries again.
        if (!r) return out;
        const uint32_t* d = reinterpret_cast<const uint32_t*>(xcb_get_image_data(r));
        // Takes the rows as w x h packed 32-bit pixels, which holds for the 24-bit screen the
        // server is started with.
        out.assign(d, d + size_t(w) * size_t(h));
        // At depth 24 the top byte carries no colour; with it cleared, pixels compare directly
        // with values such as 0x08090A.
        for (auto& p : out)
            p &= 0xFFFFFF;
        free(r);
        return out;
    }
    xcb_connection_t* conn;
    xcb_screen_t* screen;
    uint32_t id;
};

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave the test itself running.
#define NEED_X()                                                                                             \
    do {                                                                                                     \
        if (!skip_reason.empty()) GTEST_SKIP() << skip_reason;                                               \
    } while (0)

// Raised and lowered by ProbeApp's constructor and destructor. Being in an unnamed namespace, it
// is separate for each source file that includes this header.
std::atomic<int> live_apps{0};
// Written by every ProbeApp destructor, so it tells about the app destroyed last.
std::atomic<bool> destroyed_off_main{false};

// An application that shows a button over a drag widget and counts ticks.
class ProbeApp final : public Application {
  public:
    // Written by the app and read by the test, possibly on different threads, hence the atomics.
    // The app holds a reference, so the test declares this before the shell and it outlives the
    // app.
    struct Shared {
        std::atomic<int> ticks{0};
        std::atomic<int> presses{0};
        std::atomic<int> ctrl_presses{0};
        std::atomic<int> key_presses{0};
        std::atomic<float> width{0}, height{0};
        std::atomic<int> button_clicks{0};
    };
    explicit ProbeApp(Shared& s) : s_(s) { ++live_apps; }
    ~ProbeApp() override {
        --live_apps;
        destroyed_off_main = std::this_thread::get_id() != main_thread;
    }
    // Tells its messages apart by their text; other strings, such as the "changed" a test
    // performs, count nothing.
    Task update(const Message& m) override {
        if (const std::string* t = m.get<std::string>()) {
            if (*t == "tick") ++s_.ticks;
            if (*t == "button") ++s_.button_clicks;
        }
        return Task::none();
    }
    Element view() override {
        // The builder receives the size available to the view, which is how a test learns the
        // logical size the app was laid out for.
        return responsive([this](Size sz) {
            s_.width = sz.width;
            s_.height = sz.height;
            return Element(column(
                container(
                    text("Orvel").font(Font::geist(Weight::SemiBold)).size(16).color(Color::hex(0xE9EBEE)))
                    .padding(8),
                button(text("Press").size(12))
                    .on_press(std::string("button"))
                    .width(100)
                    .height(30)
                    .style([](ButtonStatus st) {
                        ButtonStyle b;
                        b.background =
                            st == ButtonStatus::Hovered ? Color::hex(0x1C1F23) : Color::hex(0x15171A);
                        b.border = {Color::hex(0x24282D), 1, Radius(8)};
                        return b;
                    }),
                space(Length::fill(), Length::fill())));
        });
    }
    std::vector<Subscription> subscription() override {
        std::vector<Subscription> v;
        v.push_back(Subscription::frames([](Instant) { return Message(std::string("tick")); }));
        // Counts the events directly and returns no message, so update() is not involved. A press
        // with Ctrl held raises both presses and ctrl_presses.
        v.push_back(Subscription::events([this](const Event& e, bool) -> std::optional<Message> {
            if (e.type == Event::Type::ButtonPressed) {
                ++s_.presses;
                if (e.modifiers.ctrl) ++s_.ctrl_presses;
            }
            if (e.type == Event::Type::KeyPressed) ++s_.key_presses;
            return std::nullopt;
        }));
        return v;
    }
    Color background() const override { return BackgroundApp::background_color; }
    // Set during static initialisation, which runs on the main thread, so the destructor can
    // compare its own thread with it.
    static inline std::thread::id main_thread = std::this_thread::get_id();

  private:
    Shared& s_;
};

} // namespace

namespace {
// A swatch at (100, 100), 50 x 50 logical pixels, in the colour the shared cell names; every
// frame tick is a message that changes nothing.
class SwatchApp final : public Application {
  public:
    SwatchApp(std::atomic<uint32_t>& color, std::atomic<int>& ticks) : color_(color), ticks_(ticks) {}
    Task update(const Message& m) override {
        // Any string counts, so a "changed" message performed by a test adds one to the frame
        // ticks.
        if (m.is<std::string>()) ++ticks_;
        return Task::none();
    }
    Element view() override {
        ContainerStyle st;
        // The cell is read when the view is built: after storing a new colour, a test performs a
        // message to have it shown.
        st.background = Color::hex(color_.load());
        // The spacers put the swatch at 100..150 both ways. At scale 1.5 that is device pixels
        // 150..224, so a test can probe pixel (180, 180) for its colour.
        return column(space(Length::fill(), 100),
                      row(space(100, 50), container(space(50, 50)).style(st), space(Length::fill(), 50)),
                      space(Length::fill(), Length::fill()));
    }
    std::vector<Subscription> subscription() override {
        std::vector<Subscription> v;
        v.push_back(Subscription::frames([](Instant) { return Message(std::string("tick")); }));
        return v;
    }
    Color background() const override { return Color::hex(0x08090A); }

  private:
    std::atomic<uint32_t>& color_;
    std::atomic<int>& ticks_;
};
} // namespace
