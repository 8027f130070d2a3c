// The window shell's drawing under a private Xvfb server: damaged frames, the renderers' order and
// fallbacks, software rasterizers and lost devices.
#include "tests/toolkit/shell_fixture.h"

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
// `shows`: a colour the picture must hold before it counts as settled (the server may take the
// shell's put after this connection's first grabs).
std::vector<uint32_t> settled_grab(HostWindow& host, uint32_t win, int w, int h, uint32_t shows = 0) {
    std::vector<uint32_t> px;
    wait_until([&] {
        auto prev = std::move(px);
        px = host.grab(win, w, h);
        return px.size() == size_t(w * h) && px == prev &&
               (shows == 0 || std::find(px.begin(), px.end(), shows) != px.end());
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

namespace {
// After a change the app draws as damage: the window's picture, and then that of a whole repaint.
// The frames after a change to `shows`: one drawing its damage, then one drawing the whole window.
// Frames are counted from the shell's thread at the change, so that a frame already under way
// (after a resize) is not taken for the one that draws it.
std::pair<std::vector<uint32_t>, std::vector<uint32_t>> damaged_then_whole(HostWindow& host, Shell& shell,
                                                                           int w, int h, uint32_t shows) {
    uint64_t drawn = 0;
    shell.run_on_thread([&](Runtime& r) {
        r.perform(std::string("changed"));
        drawn = shell.frames_drawn();
    });
    EXPECT_TRUE(wait_until([&] { return shell.frames_drawn() > drawn; }));
    std::vector<uint32_t> damaged = settled_grab(host, shell.window(), w, h, shows);
    shell.run_on_thread([&](Runtime& r) {
        r.invalidate();
        r.perform(std::string("again"));
        drawn = shell.frames_drawn();
    });
    EXPECT_TRUE(wait_until([&] { return shell.frames_drawn() > drawn; }));
    return {std::move(damaged), settled_grab(host, shell.window(), w, h, shows)};
}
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
        color = 0xCC6633;
        const auto [damaged, whole] = damaged_then_whole(host, *shell, w, h, 0xCC6633u);
        ASSERT_EQ(damaged.size(), size_t(w * h));
        EXPECT_EQ(std::count(damaged.begin(), damaged.end(), 0xCC6633u),
                  std::count(whole.begin(), whole.end(), 0xCC6633u));
        EXPECT_TRUE(damaged == whole);
        shell->close();
    }
}

// After the window grows and then shrinks (each a new back buffer), the window shows the whole
// new frame, and a damaged frame over it again what a whole repaint shows.
TEST(Shell, AfterAResizeTheWindowShowsTheNewBufferAndItsDamage) {
    NEED_X();
    HostWindow host(700, 500);
    host.pointer_to(host.id, 1, 1);
    std::atomic<uint32_t> color{0x3366CC};
    auto shell = Shell::open(host.id, 1.0f, [&] { return std::make_unique<TwoSwatchApp>(color); });
    ASSERT_TRUE(shell);
    ASSERT_TRUE(wait_until([&] { return shell->frames_drawn() > 0; }));
    uint32_t next = 0xCC6633;
    for (const Size size : {Size{640, 470}, Size{300, 220}}) {
        SCOPED_TRACE(size.width);
        const int w = int(size.width), h = int(size.height);
        shell->set_size(size);
        ASSERT_TRUE(wait_until([&] { return host.geometry(shell->window()) == size; }));
        const std::vector<uint32_t> first = settled_grab(host, shell->window(), w, h);
        ASSERT_EQ(first.size(), size_t(w * h));
        EXPECT_EQ(first.back(), 0x08090Au) << "the new frame reaches the window's far corner";
        color = next;
        next ^= 0x224466;
        const auto [damaged, whole] = damaged_then_whole(host, *shell, w, h, color.load() & 0xFFFFFFu);
        EXPECT_GT(std::count(damaged.begin(), damaged.end(), color.load() & 0xFFFFFFu), 0);
        EXPECT_TRUE(damaged == whole);
    }
    shell->close();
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
