// The window shell under a private Xvfb server: embedding, scale, resize, input, screenshots,
// close, ticks, faults and damage.
#include "tests/toolkit/shell_fixture.h"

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

// A server that misses the first SIGTERM (Xvfb does when it lands just before it blocks)
// still goes at the next one: the test programs' teardown once waited ten minutes for it.
TEST(PrivateXvfb, StopSignalsAgainUntilTheChildGoes) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGTERM, [](int) { signal(SIGTERM, SIG_DFL); });
        const char c = 1;
        (void)!write(ready[1], &c, 1);
        while (true)
            pause();
    }
    char c = 0;
    const ssize_t got = read(ready[0], &c, 1);
    close(ready[0]);
    close(ready[1]);
    const int status = test_support::stop_process(child); // whatever the read gave: no child left behind
    ASSERT_EQ(got, 1);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}
