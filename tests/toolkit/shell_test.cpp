// The window shell and the clipboard under a private Xvfb server: embedding, scale, resize, input,
// screenshots, close, selections.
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

namespace {

// A window in the editor's background colour and nothing else.
class BackgroundApp final : public Application {
  public:
    static constexpr Color background_color = Color::hex(0x08090A);
    Task update(const Message&) override { return Task::none(); }
    Element view() override { return Space(Length::fill(), Length::fill()); }
    Color background() const override { return background_color; }
};

std::string skip_reason;

// Generous: a sanitizer build on a loaded two-core machine is slow, and a wait that holds returns
// at once.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10000ms) {
    return test_support::wait_until(pred, limit, 10ms);
}

test_support::PrivateXvfb* xvfb = nullptr;
const auto* env =
    ::testing::AddGlobalTestEnvironment(new test_support::XvfbEnvironment("1920x1200x24", xvfb, skip_reason));

// A top-level window standing in for the host's editor window.
class HostWindow {
  public:
    HostWindow(int w, int h) {
        conn = xcb_connect(xvfb->display().c_str(), nullptr);
        screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        id = xcb_generate_id(conn);
        const uint32_t v[] = {screen->black_pixel};
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, uint16_t(w), uint16_t(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, v);
        xcb_map_window(conn, id);
        sync();
    }
    // A round trip: the server has handled everything sent before (other clients see the window).
    void sync() { free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr)); }
    ~HostWindow() {
        xcb_destroy_window(conn, id);
        xcb_flush(conn);
        xcb_disconnect(conn);
    }
    Size geometry(uint32_t win) {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, win), nullptr);
        if (!g) return {};
        Size s{float(g->width), float(g->height)};
        free(g);
        return s;
    }
    void resize(int w, int h) {
        const uint32_t v[] = {uint32_t(w), uint32_t(h)};
        xcb_configure_window(conn, id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, v);
        sync();
    }
    void pointer_to(uint32_t win, int x, int y) {
        xcb_warp_pointer(conn, XCB_NONE, win, 0, 0, 0, 0, int16_t(x), int16_t(y));
        xcb_flush(conn);
    }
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
        if (!r) return out;
        const uint32_t* d = reinterpret_cast<const uint32_t*>(xcb_get_image_data(r));
        out.assign(d, d + size_t(w) * size_t(h));
        for (auto& p : out)
            p &= 0xFFFFFF;
        free(r);
        return out;
    }
    xcb_connection_t* conn;
    xcb_screen_t* screen;
    uint32_t id;
};

#define NEED_X()                                                                                             \
    do {                                                                                                     \
        if (!skip_reason.empty()) GTEST_SKIP() << skip_reason;                                               \
    } while (0)

std::atomic<int> live_apps{0};
std::atomic<bool> destroyed_off_main{false};

// An application that shows a button over a drag widget and counts ticks.
class ProbeApp final : public Application {
  public:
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
    Task update(const Message& m) override {
        if (const std::string* t = m.get<std::string>()) {
            if (*t == "tick") ++s_.ticks;
            if (*t == "button") ++s_.button_clicks;
        }
        return Task::none();
    }
    Element view() override {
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
    static inline std::thread::id main_thread = std::this_thread::get_id();

  private:
    Shared& s_;
};

} // namespace

TEST(Shell, EmbedsAtBaseSizeAndScale) {
    NEED_X();
    HostWindow host(1400, 900);
    for (float scale : {1.0f, 1.5f}) {
        auto shell = Shell::open(host.id, scale, [] { return std::make_unique<BackgroundApp>(); });
        ASSERT_TRUE(shell);
        EXPECT_TRUE(wait_until([&] { return shell->frames_drawn() > 0; }));
        EXPECT_EQ(host.geometry(shell->window()), (Size{std::round(900 * scale), std::round(580 * scale)}));
        EXPECT_EQ(shell->logical_size(), (Size{900, 580}));
        // The grab may overtake the shell's drawing on the other connection: wait for it.
        EXPECT_TRUE(wait_until([&] {
            const auto px = host.grab(shell->window(), 10, 10);
            return !px.empty() && px[0] == 0x08090Au; // the application's background
        }));
        shell->close();
    }
}

TEST(Shell, OpenFailsCleanlyForAMissingParent) {
    NEED_X();
    auto shell = Shell::open(0x7FFFFFF, 1.0f, [] { return std::make_unique<BackgroundApp>(); });
    EXPECT_FALSE(shell);
    EXPECT_EQ(Shell::last_open_error(), "the parent window does not exist");
}

TEST(Shell, ParentResizeAndSetSizeRelayout) {
    NEED_X();
    HostWindow host(900, 580);
    ProbeApp::Shared shared;
    std::vector<std::pair<Size, float>> reports;
    std::mutex m;
    ShellOptions o;
    o.on_resize = [&](Size s, float sc) {
        std::lock_guard<std::mutex> l(m);
        reports.push_back({s, sc});
    };
    auto shell = Shell::open(
        host.id, 1.0f, [&] { return std::make_unique<ProbeApp>(shared); }, o);
    ASSERT_TRUE(shell);
    EXPECT_TRUE(wait_until([&] { return shared.width.load() == 900.0f; }));
    host.resize(1170, 754);
    EXPECT_TRUE(wait_until([&] { return shared.width.load() == 1170.0f && shared.height.load() == 754.0f; }));
    // The shell's configure request travels on its own connection: wait for the server to apply it.
    EXPECT_TRUE(wait_until([&] { return host.geometry(shell->window()) == Size{1170, 754}; }));
    shell->set_scale(1.5f);
    shell->set_size({900, 580});
    EXPECT_TRUE(wait_until([&] { return host.geometry(shell->window()) == Size{1350, 870}; }));
    EXPECT_TRUE(wait_until([&] { return shared.width.load() == 900.0f; }));
    shell->run_on_thread([](Runtime&) {}); // the report follows the relayout on the shell's thread
    {
        std::lock_guard<std::mutex> l(m);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().first, (Size{900, 580}));
        EXPECT_EQ(reports.back().second, 1.5f);
    }
    shell->close();
}

TEST(Shell, PointerInputAndCtrlClickWithoutKeyboardFocus) {
    NEED_X();
    HostWindow host(900, 580);
    ProbeApp::Shared shared;
    auto shell = Shell::open(host.id, 1.0f, [&] { return std::make_unique<ProbeApp>(shared); });
    ASSERT_TRUE(shell);
    ASSERT_TRUE(wait_until([&] { return shell->frames_drawn() > 0; }));
    // The button sits below the title row: its centre is about (50, 15 + title height).
    const int bx = 50, by = int(8 + 16 * 1.3f + 8 + 15);
    host.pointer_to(shell->window(), bx, by);
    EXPECT_TRUE(wait_until([&] { return shell->cursor() == Cursor::Pointer; }));
    host.fake(XCB_BUTTON_PRESS, 1);
    host.fake(XCB_BUTTON_RELEASE, 1);
    EXPECT_TRUE(wait_until([&] { return shared.button_clicks.load() == 1; }));
    // No keyboard focus anywhere: the Ctrl key press reaches nobody, the pointer state still has it.
    xcb_set_input_focus(host.conn, XCB_INPUT_FOCUS_NONE, XCB_NONE, XCB_CURRENT_TIME);
    host.sync();
    host.pointer_to(shell->window(), 400, 400);
    host.fake(XCB_KEY_PRESS, 37); // Control_L
    host.fake(XCB_BUTTON_PRESS, 1);
    host.fake(XCB_BUTTON_RELEASE, 1);
    host.fake(XCB_KEY_RELEASE, 37);
    EXPECT_TRUE(wait_until([&] { return shared.ctrl_presses.load() == 1; }));
    EXPECT_EQ(shared.presses.load(), 2);
    EXPECT_EQ(shared.key_presses.load(), 0);
    host.pointer_to(shell->window(), 400, 400);
    EXPECT_TRUE(wait_until([&] { return shell->cursor() == Cursor::Arrow; }));
    shell->close();
}

TEST(Shell, ScreenshotMatches) {
    NEED_X();
    HostWindow host(900, 580);
    ProbeApp::Shared shared;
    auto shell = Shell::open(host.id, 1.0f, [&] { return std::make_unique<ProbeApp>(shared); });
    ASSERT_TRUE(shell);
    ASSERT_TRUE(wait_until([&] { return shell->frames_drawn() > 0; }));
    host.pointer_to(host.id, 800, 500); // nothing hovered
    const int w = 200, h = 80;
    const std::string golden = std::string(ORVEL_GOLDEN_DIR) + "/shell_scene.png";
    // The grab on the host's connection may overtake the shell's drawing on its own: wait for a
    // picture the next grab repeats (regenerating) or for the golden one.
    std::vector<uint32_t> px;
    if (std::getenv("ORVEL_REGEN_GOLDEN")) {
        EXPECT_TRUE(wait_until([&] {
            auto prev = std::move(px);
            px = host.grab(shell->window(), w, h);
            return px.size() == size_t(w * h) && px == prev;
        }));
        ASSERT_EQ(px.size(), size_t(w * h));
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        cairo_surface_flush(s);
        auto* d = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
        const int stride = cairo_image_surface_get_stride(s) / 4;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                d[y * stride + x] = px[size_t(y * w + x)];
        cairo_surface_mark_dirty(s);
        cairo_surface_write_to_png(s, golden.c_str());
        cairo_surface_destroy(s);
    } else {
        cairo_surface_t* g = cairo_image_surface_create_from_png(golden.c_str());
        ASSERT_EQ(cairo_surface_status(g), CAIRO_STATUS_SUCCESS) << golden;
        const auto* d = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(g));
        const int stride = cairo_image_surface_get_stride(g) / 4;
        // Pixels farther than 8 in a channel from the golden picture.
        auto differing = [&](const std::vector<uint32_t>& got) {
            int off = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint32_t a = got[size_t(y * w + x)], b = d[y * stride + x] & 0xFFFFFF;
                    for (int sh = 0; sh < 24; sh += 8)
                        if (std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF)) > 8) {
                            ++off;
                            break;
                        }
                }
            return off;
        };
        int off = w * h;
        wait_until([&] {
            px = host.grab(shell->window(), w, h);
            off = px.size() == size_t(w * h) ? differing(px) : w * h;
            return off < w * h / 200;
        });
        cairo_surface_destroy(g);
        ASSERT_EQ(px.size(), size_t(w * h));
        EXPECT_LT(off, w * h / 200);
    }
    shell->close();
}

TEST(Shell, CloseDropsTheAppOnItsThreadAndJoins) {
    NEED_X();
    HostWindow host(900, 580);
    ProbeApp::Shared shared;
    auto shell = Shell::open(host.id, 1.0f, [&] { return std::make_unique<ProbeApp>(shared); });
    ASSERT_TRUE(shell);
    EXPECT_EQ(live_apps.load(), 1);
    destroyed_off_main = false;
    shell->close();
    EXPECT_EQ(live_apps.load(), 0); // gone before close returned
    EXPECT_TRUE(destroyed_off_main.load());
    EXPECT_FALSE(shell->is_open());
    shell->close(); // twice is harmless
    shell->set_size({100, 100});
}

// Openings at both scales, most closed before their first frame: twenty give the closing's race
// with the start of the window thread its chances (each opening starts a GPU renderer).
TEST(Shell, RepeatedOpenCloseCycles) {
    NEED_X();
    HostWindow host(900, 580);
    ProbeApp::Shared shared;
    for (int i = 0; i < 20; ++i) {
        auto shell =
            Shell::open(host.id, i % 2 ? 1.5f : 1.0f, [&] { return std::make_unique<ProbeApp>(shared); });
        ASSERT_TRUE(shell) << i << ": " << Shell::last_open_error() << " conn error "
                           << xcb_connection_has_error(host.conn) << " id " << host.id << " geometry "
                           << host.geometry(host.id).width << " display " << getenv("DISPLAY") << " "
                           << xvfb->display();
        if (i % 10 == 0) wait_until([&] { return shell->frames_drawn() > 0; });
        shell->close();
    }
    EXPECT_EQ(live_apps.load(), 0);
}

TEST(Shell, TicksOnlyWhileTheRedrawRequestIsRaised) {
    NEED_X();
    HostWindow host(900, 580);
    ProbeApp::Shared shared;
    ShellOptions o;
    o.redraw_request = std::make_shared<std::atomic<bool>>(false);
    auto shell = Shell::open(
        host.id, 1.0f, [&] { return std::make_unique<ProbeApp>(shared); }, o);
    ASSERT_TRUE(shell);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(shared.ticks.load(), 0);
    // An "audio thread" raising the request every 5 ms: ticks follow the frame rate, not the raises.
    std::atomic<bool> stop{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread audio([&] {
        while (!stop) {
            o.redraw_request->store(true);
            std::this_thread::sleep_for(5ms);
        }
    });
    EXPECT_TRUE(wait_until([&] { return shared.ticks.load() > 5; }));
    std::this_thread::sleep_until(start + 500ms);
    stop = true;
    audio.join();
    const int during = shared.ticks.load();
    // At most one per 60 Hz frame of the time the raises lasted (500 ms -> about 30).
    const double frames =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 60.0;
    EXPECT_LE(during, int(frames) + 2) << frames << " frames";
    // The last raise is taken at the next frame; once the flag reads clear, a pass through the
    // shell's loop has delivered its tick.
    EXPECT_TRUE(wait_until([&] { return !o.redraw_request->load(); }));
    shell->run_on_thread([](Runtime&) {});
    const int settled = shared.ticks.load();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(shared.ticks.load(), settled);
    shell->close();
}

namespace {
// Counts the firings of a 20 ms timer; draws once and never asks for more.
class TimerApp final : public Application {
  public:
    explicit TimerApp(std::atomic<int>& fired) : fired_(fired) {}
    Task update(const Message&) override {
        ++fired_;
        return Task::none();
    }
    Element view() override { return space(Length::fill(), Length::fill()); }
    std::vector<Subscription> subscription() override {
        std::vector<Subscription> v;
        v.push_back(Subscription::every(20ms, 0));
        return v;
    }

  private:
    std::atomic<int>& fired_;
};
} // namespace

TEST(Shell, TimersFireWhileNoRedrawIsRequested) {
    NEED_X();
    HostWindow host(900, 580);
    std::atomic<int> fired{0};
    ShellOptions o;
    o.redraw_request = std::make_shared<std::atomic<bool>>(false);
    auto shell = Shell::open(
        host.id, 1.0f, [&] { return std::make_unique<TimerApp>(fired); }, o);
    ASSERT_TRUE(shell);
    EXPECT_TRUE(wait_until([&] { return fired.load() >= 5; }));
    EXPECT_EQ(shell->ticks(), 0u);
    shell->close();
}

namespace {
class TypingApp final : public Application {
  public:
    explicit TypingApp(std::string& v, std::mutex& m) : value_(v), m_(m) {}
    Task update(const Message& msg) override {
        if (const std::string* s = msg.get<std::string>()) {
            std::lock_guard<std::mutex> l(m_);
            value_ = *s;
        }
        return Task::none();
    }
    Element view() override {
        std::string v;
        {
            std::lock_guard<std::mutex> l(m_);
            v = value_;
        }
        return column(
            text_input("Search", v).on_input([](std::string s) { return Message(s); }).width(200).size(12));
    }

  private:
    std::string& value_;
    std::mutex& m_;
};

uint32_t focus_of(HostWindow& host) {
    xcb_get_input_focus_reply_t* r =
        xcb_get_input_focus_reply(host.conn, xcb_get_input_focus(host.conn), nullptr);
    const uint32_t f = r ? r->focus : 0;
    free(r);
    return f;
}
} // namespace

TEST(Shell, KeyboardFocusOnlyWhileATextFieldIsFocused) {
    NEED_X();
    HostWindow host(900, 580);
    std::string value;
    std::mutex m;
    auto shell = Shell::open(host.id, 1.0f, [&] { return std::make_unique<TypingApp>(value, m); });
    ASSERT_TRUE(shell);
    ASSERT_TRUE(wait_until([&] { return shell->frames_drawn() > 0; }));
    xcb_set_input_focus(host.conn, XCB_INPUT_FOCUS_POINTER_ROOT, host.id, XCB_CURRENT_TIME);
    host.sync();
    host.pointer_to(shell->window(), 50, 10);
    EXPECT_TRUE(wait_until([&] { return shell->cursor() == Cursor::Text; }));
    host.fake(XCB_BUTTON_PRESS, 1);
    host.fake(XCB_BUTTON_RELEASE, 1);
    EXPECT_TRUE(wait_until([&] { return focus_of(host) == shell->window(); }));
    for (uint8_t k : {uint8_t(38), uint8_t(56)}) { // a, b
        host.fake(XCB_KEY_PRESS, k);
        host.fake(XCB_KEY_RELEASE, k);
    }
    EXPECT_TRUE(wait_until([&] {
        std::lock_guard<std::mutex> l(m);
        return value == "ab";
    }));
    host.fake(XCB_KEY_PRESS, 9); // Escape leaves the field: the host gets its keyboard back
    host.fake(XCB_KEY_RELEASE, 9);
    EXPECT_TRUE(wait_until([&] { return focus_of(host) == host.id; }));
    shell->close();
}

namespace {
[[gnu::noinline]] void throw_editor_fault() {
    throw std::runtime_error("editor fault");
}
class ThrowingApp final : public Application {
  public:
    Task update(const Message&) override {
        throw_editor_fault();
        return {};
    }
    Element view() override { return Space(Length::fill(), Length::fill()); }
};

// The frame addresses of a logged stack ("  #3 0x55d0c1a2b3c4 ...").
std::vector<uintptr_t> frame_addresses(const std::string& text) {
    std::vector<uintptr_t> out;
    for (size_t at = text.find("\n  #"); at != std::string::npos; at = text.find("\n  #", at + 1)) {
        const size_t hex = text.find(" 0x", at);
        if (hex != std::string::npos) out.push_back(std::strtoull(text.c_str() + hex + 1, nullptr, 16));
    }
    return out;
}
} // namespace

TEST(Shell, AFaultInTheEditorEndsItsLoopNotTheHostAndIsLoggedWithItsStack) {
    NEED_X();
    std::string logged;
    fw::log::set_sink_for_testing(
        [](fw::log::Level level, std::string_view m, void* user) {
            if (level == fw::log::Level::Error) *static_cast<std::string*>(user) += std::string(m) + "\n";
        },
        &logged);
    HostWindow host(900, 580);
    auto shell = Shell::open(host.id, 1.0f, [] { return std::make_unique<ThrowingApp>(); });
    ASSERT_TRUE(shell);
    shell->run_on_thread([](Runtime& r) { r.perform(1); });
    EXPECT_TRUE(wait_until([&] { return !shell->is_open(); }));
    shell->close(); // joins the thread: the log is written
    fw::log::set_sink_for_testing(nullptr, nullptr);

    EXPECT_NE(logged.find("editor loop: fatal fault: std::runtime_error: editor fault"), std::string::npos)
        << logged;
    EXPECT_NE(logged.find("stack where it was thrown"), std::string::npos) << logged;
    // The stack is the one of the throw: a frame returns into the function that threw.
    const auto start = reinterpret_cast<uintptr_t>(&throw_editor_fault);
    const auto frames = frame_addresses(logged);
    EXPECT_GE(frames.size(), 3u) << logged;
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [&](uintptr_t a) {
        return a > start && a <= start + 256;
    })) << logged;
}

TEST(Shell, HiddenWindowIsNotDrawn) {
    NEED_X();
    HostWindow host(900, 580);
    ProbeApp::Shared shared;
    ShellOptions o;
    o.redraw_request = std::make_shared<std::atomic<bool>>(false);
    auto shell = Shell::open(
        host.id, 1.0f, [&] { return std::make_unique<ProbeApp>(shared); }, o);
    ASSERT_TRUE(shell);
    ASSERT_TRUE(wait_until([&] { return shell->frames_drawn() > 0; }));
    shell->hide();
    shell->run_on_thread([](Runtime&) {}); // the hide has been handled
    const uint64_t hidden = shell->frames_drawn();
    const int ticks = shared.ticks.load();
    // Ticks rebuild the view, but nothing is drawn.
    EXPECT_TRUE(wait_until([&] {
        o.redraw_request->store(true);
        return shared.ticks.load() >= ticks + 3;
    }));
    shell->run_on_thread([](Runtime&) {}); // the pass that delivered the last tick is over
    EXPECT_EQ(shell->frames_drawn(), hidden);
    EXPECT_GT(shared.ticks.load(), 0);
    shell->show();
    EXPECT_TRUE(wait_until([&] { return shell->frames_drawn() > hidden; }));
    shell->close();
}

namespace {
// A swatch at (100, 100), 50 x 50 logical pixels, in the colour the shared cell names; every
// frame tick is a message that changes nothing.
class SwatchApp final : public Application {
  public:
    SwatchApp(std::atomic<uint32_t>& color, std::atomic<int>& ticks) : color_(color), ticks_(ticks) {}
    Task update(const Message& m) override {
        if (m.is<std::string>()) ++ticks_;
        return Task::none();
    }
    Element view() override {
        ContainerStyle st;
        st.background = Color::hex(color_.load());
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

// Frames tick while the audio thread raises the request, the view is rebuilt at each, but with
// nothing changed nothing is drawn: about two seconds of ticks and not one frame.
TEST(Shell, AnIdleWindowDrawsNothing) {
    NEED_X();
    HostWindow host(900, 580);
    host.pointer_to(host.id, 890, 570);
    std::atomic<uint32_t> color{0x3366CC};
    std::atomic<int> ticks{0};
    ShellOptions o;
    o.redraw_request = std::make_shared<std::atomic<bool>>(false);
    auto shell = Shell::open(
        host.id, 1.0f, [&] { return std::make_unique<SwatchApp>(color, ticks); }, o);
    ASSERT_TRUE(shell);
    ASSERT_TRUE(wait_until([&] { return shell->frames_drawn() > 0; }));
    shell->run_on_thread([](Runtime&) {}); // the first frame's pass is over
    const uint64_t drawn = shell->frames_drawn();
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop) {
            o.redraw_request->store(true);
            std::this_thread::sleep_for(2ms);
        }
    });
    const int start = ticks.load();
    EXPECT_TRUE(wait_until([&] { return ticks.load() >= start + 120; }, 30000ms));
    stop = true;
    audio.join();
    shell->run_on_thread([](Runtime&) {});
    EXPECT_EQ(shell->frames_drawn(), drawn);
    shell->close();
}

// A change draws one frame, and the window shows it where it belongs at a device scale: the
// back buffer's pixels land one for one on the window's.
TEST(Shell, AChangeReachesTheWindowAtItsPlace) {
    NEED_X();
    HostWindow host(1800, 1160);
    host.pointer_to(host.id, 1790, 1150);
    std::atomic<uint32_t> color{0x3366CC};
    std::atomic<int> ticks{0};
    auto shell = Shell::open(host.id, 2.0f, [&] { return std::make_unique<SwatchApp>(color, ticks); });
    ASSERT_TRUE(shell);
    auto at = [&](int x, int y) {
        const auto px = host.grab(shell->window(), 400, 400);
        return px.empty() ? 0u : px[size_t(y * 400 + x)];
    };
    // The swatch covers device pixels 200..299 on both axes.
    EXPECT_TRUE(wait_until([&] { return at(250, 250) == 0x3366CCu; }));
    EXPECT_EQ(at(190, 250), 0x08090Au);
    EXPECT_EQ(at(310, 250), 0x08090Au);
    shell->run_on_thread([](Runtime&) {});
    const uint64_t drawn = shell->frames_drawn();
    color = 0xCC6633;
    shell->run_on_thread([](Runtime& r) { r.perform(std::string("changed")); });
    EXPECT_TRUE(wait_until([&] { return at(201, 298) == 0xCC6633u; }));
    EXPECT_EQ(at(150, 150), 0x08090Au);
    shell->run_on_thread([](Runtime&) {});
    EXPECT_EQ(shell->frames_drawn(), drawn + 1);
    shell->close();
}

namespace {

// The GPU renderers allowed for one test; all again afterwards.
// `vulkan_driver` false: Vulkan is tried but fails to start, as on a machine without a driver.
struct AllowedRenderers {
    AllowedRenderers(bool vulkan, bool opengl, bool vulkan_driver = true) {
        tk::testing::allow_gpu_renderers(vulkan, opengl);
        gpu::vk::set_unavailable(!vulkan_driver);
    }
    ~AllowedRenderers() {
        tk::testing::default_renderers();
        gpu::vk::set_unavailable(false);
    }
};

// Channel differences over 8 between two grabs of the same size.
int differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int off = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        for (int sh = 0; sh < 24; sh += 8)
            if (std::abs(int((a[i] >> sh) & 0xFF) - int((b[i] >> sh) & 0xFF)) > 8) {
                ++off;
                break;
            }
    return off + int(std::max(a.size(), b.size()) - std::min(a.size(), b.size()));
}

// The picture of a window once two grabs in a row agree (the shell draws on its own connection).
std::vector<uint32_t> settled_grab(HostWindow& host, uint32_t win, int w, int h) {
    std::vector<uint32_t> px;
    wait_until([&] {
        auto prev = std::move(px);
        px = host.grab(win, w, h);
        return px.size() == size_t(w * h) && px == prev;
    });
    return px;
}

struct LogLines {
    std::vector<std::string> lines;
    LogLines() {
        fw::log::set_sink_for_testing([](fw::log::Level, std::string_view m,
                                         void* user) { static_cast<LogLines*>(user)->lines.emplace_back(m); },
                                      this);
    }
    ~LogLines() { fw::log::set_sink_for_testing(nullptr, nullptr); }
    int count(std::string_view part) const {
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
};

} // namespace

namespace {
// Two swatches in the colour the shared cell names, far apart (top left, bottom right) and off
// the device pixel grid at fractional scales.
class TwoSwatchApp final : public Application {
  public:
    explicit TwoSwatchApp(std::atomic<uint32_t>& color) : color_(color) {}
    Task update(const Message&) override { return Task::none(); }
    Element view() override {
        ContainerStyle st;
        st.background = Color::hex(color_.load());
        return column(
            space(Length::fill(), 13.3f),
            row(space(21.7f, 31.1f), container(space(31.1f, 31.1f)).style(st), space(Length::fill(), 31.1f)),
            space(Length::fill(), Length::fill()),
            row(space(Length::fill(), 17.9f), container(space(27.7f, 17.9f)).style(st), space(19.3f, 17.9f)),
            space(Length::fill(), 11.1f));
    }
    Color background() const override { return Color::hex(0x08090A); }

  private:
    std::atomic<uint32_t>& color_;
};
} // namespace

// A frame that repaints only its damage leaves the window as a whole repaint would, at whole and
// fractional scales, with the damage spread over the window.
TEST(Shell, ADamagedFrameShowsWhatAWholeRepaintShows) {
    NEED_X();
    for (const float scale : {1.0f, 1.5f, 1.75f}) {
        SCOPED_TRACE(scale);
        HostWindow host(int(400 * scale), int(300 * scale));
        host.pointer_to(host.id, 1, 1);
        const int w = int(400 * scale), h = int(300 * scale);
        std::atomic<uint32_t> color{0x3366CC};
        auto shell = Shell::open(host.id, scale, [&] { return std::make_unique<TwoSwatchApp>(color); });
        ASSERT_TRUE(shell);
        ASSERT_TRUE(wait_until([&] { return shell->frames_drawn() > 0; }));
        settled_grab(host, shell->window(), w, h);
        const uint64_t drawn = shell->frames_drawn();
        color = 0xCC6633;
        shell->run_on_thread([](Runtime& r) { r.perform(std::string("changed")); });
        ASSERT_TRUE(wait_until([&] { return shell->frames_drawn() > drawn; }));
        const std::vector<uint32_t> damaged = settled_grab(host, shell->window(), w, h);
        shell->run_on_thread([](Runtime& r) {
            r.invalidate();
            r.perform(std::string("again"));
        });
        ASSERT_TRUE(wait_until([&] { return shell->frames_drawn() > drawn + 1; }));
        const std::vector<uint32_t> whole = settled_grab(host, shell->window(), w, h);
        ASSERT_EQ(damaged.size(), size_t(w * h));
        EXPECT_EQ(std::count(damaged.begin(), damaged.end(), 0xCC6633u),
                  std::count(whole.begin(), whole.end(), 0xCC6633u));
        EXPECT_TRUE(damaged == whole);
        shell->close();
    }
}

// Each opening takes the first renderer that starts: with the GPU paths left out in turn the
// next one serves, says so once, and the window and its snapshot look the same.
TEST(Shell, RenderersFallBackInOrderAndLookTheSame) {
    NEED_X();
    HostWindow host(900, 580);
    host.pointer_to(host.id, 890, 570);
    const int w = 200, h = 80;
    struct Case {
        bool vulkan, opengl, vulkan_driver;
        Renderer expected;
    } cases[] = {
        {false, false, true, Renderer::Cairo},
        {false, true, true, Renderer::OpenGL},
        {true, true, false, Renderer::OpenGL},
        {true, true, true, Renderer::Vulkan},
    };
    std::vector<uint32_t> cairo_px;
    std::string cairo_png = ::testing::TempDir() + "shell_cairo.png";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.vulkan) + std::to_string(c.opengl) + std::to_string(c.vulkan_driver));
        AllowedRenderers allowed(c.vulkan, c.opengl, c.vulkan_driver);
        LogLines log;
        ProbeApp::Shared shared;
        auto shell = Shell::open(host.id, 1.0f, [&] { return std::make_unique<ProbeApp>(shared); });
        ASSERT_TRUE(shell);
        ASSERT_TRUE(wait_until([&] { return shell->frames_drawn() > 0; }));
        EXPECT_EQ(shell->renderer(), c.expected);
        const auto px = settled_grab(host, shell->window(), w, h);
        const std::string png = ::testing::TempDir() + "shell_" + renderer_name(shell->renderer()) + ".png";
        ASSERT_TRUE(shell->write_png(png));
        shell->close();
        EXPECT_EQ(log.count("draws the window"), 1);
        EXPECT_EQ(log.count(std::string(renderer_name(shell->renderer())) + " draws the window"), 1);
        if (cairo_px.empty()) {
            cairo_px = px;
            cairo_png = png;
            continue;
        }
        EXPECT_LT(differing(px, cairo_px), w * h / 200);
        // The snapshot is the GPU target read back.
        cairo_surface_t* a = cairo_image_surface_create_from_png(png.c_str());
        cairo_surface_t* b = cairo_image_surface_create_from_png(cairo_png.c_str());
        ASSERT_EQ(cairo_image_surface_get_width(a), 900);
        ASSERT_EQ(cairo_image_surface_get_height(a), 580);
        auto rows = [&](cairo_surface_t* s) {
            std::vector<uint32_t> v;
            const auto* d = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
            const int stride = cairo_image_surface_get_stride(s) / 4;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    v.push_back(d[y * stride + x] & 0xFFFFFF);
            return v;
        };
        EXPECT_LT(differing(rows(a), rows(b)), w * h / 200);
        cairo_surface_destroy(a);
        cairo_surface_destroy(b);
    }
}

// Xvfb offers only Mesa's software rasterizers (lavapipe, llvmpipe), which cost more than Cairo:
// without the testing hook the shell passes them over, and its one line says why; the next
// opening, which does not start them again, says the same.
TEST(Shell, SoftwareRasterizersArePassedOverForCairo) {
    NEED_X();
    HostWindow host(900, 580);
    for (int opening = 0; opening < 2; ++opening) {
        LogLines log;
        ProbeApp::Shared shared;
        auto shell = Shell::open(host.id, 1.0f, [&] { return std::make_unique<ProbeApp>(shared); });
        ASSERT_TRUE(shell);
        ASSERT_TRUE(wait_until([&] { return shell->frames_drawn() > 0; }));
        EXPECT_EQ(shell->renderer(), Renderer::Cairo) << opening;
        shell->close();
        EXPECT_EQ(log.count("draws the window"), 1) << opening;
        EXPECT_EQ(log.count("Cairo draws the window (no GPU: Vulkan: "), 1) << opening;
        EXPECT_EQ(log.count("; OpenGL: llvmpipe"), 1) << opening;
    }
}

// A device lost while the window is open: the next frame is the next renderer's (Vulkan's loss:
// OpenGL; OpenGL's: Cairo), whole, and looks the same.
TEST(Shell, ADeviceLostWhileOpenFallsBackAtTheNextFrame) {
    NEED_X();
    struct Case {
        bool vulkan;
        Renderer first, next;
    };
    for (const Case c :
         {Case{true, Renderer::Vulkan, Renderer::OpenGL}, Case{false, Renderer::OpenGL, Renderer::Cairo}}) {
        SCOPED_TRACE(renderer_name(c.first));
        AllowedRenderers allowed(c.vulkan, true);
        HostWindow host(900, 580);
        host.pointer_to(host.id, 890, 570);
        std::atomic<uint32_t> color{0x3366CC};
        std::atomic<int> ticks{0};
        LogLines log;
        auto shell = Shell::open(host.id, 1.5f, [&] { return std::make_unique<SwatchApp>(color, ticks); });
        ASSERT_TRUE(shell);
        ASSERT_TRUE(wait_until([&] { return shell->frames_drawn() > 0; }));
        if (shell->renderer() != c.first) continue; // that GPU renderer does not start here
        const auto before = settled_grab(host, shell->window(), 600, 500);
        shell->lose_device_for_testing();
        color = 0xCC6633;
        shell->run_on_thread([](Runtime& r) { r.perform(std::string("changed")); });
        EXPECT_TRUE(wait_until([&] { return shell->renderer() == c.next; }));
        EXPECT_TRUE(wait_until([&] {
            const auto px = host.grab(shell->window(), 600, 500);
            return !px.empty() && px[size_t(180 * 600 + 180)] == 0xCC6633u;
        }));
        auto after = settled_grab(host, shell->window(), 600, 500);
        // Everything but the swatch (device pixels 150..224 at 1.5) is as the GPU drew it.
        for (int y = 150; y < 300; ++y)
            for (int x = 150; x < 300; ++x)
                after[size_t(y * 600 + x)] = before[size_t(y * 600 + x)];
        EXPECT_LT(differing(after, before), 600 * 500 / 200);
        shell->close();
        EXPECT_EQ(log.count(std::string(renderer_name(c.first)) + " lost its device; " +
                            renderer_name(c.next) + " draws the window"),
                  1);
    }
}
