// The shell's renderers on a private Xvfb server (Mesa's software drivers): Vulkan serves first,
// OpenGL when Vulkan does not start, Cairo when neither does, and a device lost while open hands
// over to the next one; every renderer shows the same window. Openings and closings under the
// Vulkan validation layer leave no Vulkan object and no file descriptor behind.
#include <gtest/gtest.h>

#include <cairo.h>
#include <chrono>
#include <filesystem>
#include <xcb/xcb.h>

#include "tests/support/xvfb.h"
#include "toolkit/gpu/vk/vk_context.h"
#include "toolkit/shell.h"
#include "toolkit/widgets.h"

using namespace tk;
using namespace std::chrono_literals;

namespace {

std::string skip_reason;
test_support::PrivateXvfb* xvfb = nullptr;
const auto* env =
    ::testing::AddGlobalTestEnvironment(new test_support::XvfbEnvironment("1280x800x24", xvfb, skip_reason));

// Text, a bordered rounded box and a gradient: something of each kind of drawing.
class SceneApp final : public Application {
  public:
    Task update(const Message&) override { return Task::none(); }
    Element view() override {
        return column(
            container(text("Orvel").font(Font::geist(Weight::SemiBold)).size(16).color(Color::hex(0xE9EBEE)))
                .padding(8),
            button(text("Press").size(12)).width(100).height(30).style([](ButtonStatus) {
                ButtonStyle b;
                b.background = Color::hex(0x15171A);
                b.border = {Color::hex(0xFF8A3D), 2, Radius(8)};
                return b;
            }),
            space(Length::fill(), Length::fill()));
    }
    Color background() const override { return Color::hex(0x08090A); }
};

struct Host {
    Host() {
        conn = xcb_connect(xvfb->display().c_str(), nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        id = xcb_generate_id(conn);
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, 900, 580, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(conn, id);
        free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    }
    ~Host() {
        xcb_destroy_window(conn, id);
        xcb_disconnect(conn);
    }
    xcb_connection_t* conn;
    uint32_t id;
};

// The window's last frame as the shell's snapshot writes it (premultiplied ARGB).
std::vector<uint32_t> snapshot(Shell& shell, const std::string& name) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("orvel_renderer_" + name + ".png")).string();
    std::vector<uint32_t> px;
    if (!shell.write_png(path)) return px;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s) / 4;
        const auto* d = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
        for (int y = 0; y < h; ++y)
            px.insert(px.end(), d + size_t(y) * size_t(stride), d + size_t(y) * size_t(stride) + size_t(w));
    }
    cairo_surface_destroy(s);
    std::filesystem::remove(path);
    return px;
}

// Pixels with a channel more than 48 levels apart (anti-aliased edges of the renderers differ).
size_t differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size()) + 1;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int sh = 0; sh < 32; sh += 8)
            if (std::abs(int(a[i] >> sh & 0xFF) - int(b[i] >> sh & 0xFF)) > 48) {
                ++n;
                break;
            }
    return n;
}

size_t open_descriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

class RendererChoice : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!skip_reason.empty()) GTEST_SKIP() << skip_reason;
    }
    void TearDown() override {
        tk::testing::allow_gpu_renderers(true, true);
        gpu::vk::set_unavailable(false);
        gpu::vk::set_validation(false);
    }
    std::unique_ptr<Shell> open(Host& host) {
        auto shell = Shell::open(host.id, 1.0f, [] { return std::make_unique<SceneApp>(); });
        if (shell) test_support::wait_until([&] { return shell->frames_drawn() > 0; }, 10s);
        return shell;
    }
};

} // namespace

TEST_F(RendererChoice, VulkanThenOpenGLThenCairoAndEachShowsTheSameWindow) {
    Host host;
    struct Case {
        bool vulkan_driver, opengl;
        Renderer serves;
    };
    const Case cases[] = {
        {true, true, Renderer::Vulkan}, {false, true, Renderer::OpenGL}, {false, false, Renderer::Cairo}};
    std::vector<uint32_t> cairo_frame;
    {
        tk::testing::allow_gpu_renderers(false, false);
        auto shell = open(host);
        ASSERT_TRUE(shell);
        cairo_frame = snapshot(*shell, "cairo");
        ASSERT_EQ(cairo_frame.size(), size_t(900 * 580));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(renderer_name(c.serves));
        // Vulkan fails as without a driver, OpenGL is left out by the test hook.
        gpu::vk::set_unavailable(!c.vulkan_driver);
        tk::testing::allow_gpu_renderers(true, c.opengl);
        auto shell = open(host);
        ASSERT_TRUE(shell);
        EXPECT_EQ(shell->renderer(), c.serves);
        EXPECT_LT(differing(snapshot(*shell, renderer_name(c.serves)), cairo_frame), size_t(900 * 580 / 500));
    }
}

TEST_F(RendererChoice, AVulkanDeviceLostWhileOpenHandsOverToOpenGLAtTheNextFrame) {
    Host host;
    tk::testing::allow_gpu_renderers(false, false);
    std::vector<uint32_t> cairo_frame;
    if (auto shell = open(host)) cairo_frame = snapshot(*shell, "cairo");
    tk::testing::allow_gpu_renderers(true, true);
    auto shell = open(host);
    ASSERT_TRUE(shell);
    ASSERT_EQ(shell->renderer(), Renderer::Vulkan);
    shell->lose_device_for_testing();
    // The snapshot draws a frame: the hand-over happens in it.
    const std::vector<uint32_t> after = snapshot(*shell, "after_loss");
    EXPECT_EQ(shell->renderer(), Renderer::OpenGL);
    EXPECT_LT(differing(after, cairo_frame), size_t(900 * 580 / 500));
    EXPECT_TRUE(shell->is_open());
}

TEST_F(RendererChoice, FiftyVulkanOpeningsLeaveNothingBehind) {
    Host host;
    gpu::vk::set_validation(true);
    const uint64_t errors = gpu::vk::validation_errors();
    { auto warm = open(host); } // the loader, drivers and layer stay loaded after the first
    const size_t fds = open_descriptors();
    for (int i = 0; i < 50; ++i) {
        // Half of them close with frames still in flight.
        auto shell = Shell::open(host.id, 1.0f, [] { return std::make_unique<SceneApp>(); });
        if (shell && i % 2 == 0) test_support::wait_until([&] { return shell->frames_drawn() > 0; }, 10s);
        ASSERT_TRUE(shell) << i << ": " << Shell::last_open_error();
        EXPECT_EQ(shell->renderer(), Renderer::Vulkan) << i;
        shell->close();
    }
    // The layer reports every object left alive when a device or instance is destroyed.
    EXPECT_EQ(gpu::vk::validation_errors(), errors);
    EXPECT_EQ(open_descriptors(), fds);
}
