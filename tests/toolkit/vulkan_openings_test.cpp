// The shell's Vulkan renderer opened and closed again and again on a private Xvfb server (Mesa's
// software Vulkan), under the validation layer: no Vulkan object and no file descriptor is left.
#include <gtest/gtest.h>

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

// Text and a bordered rounded box: glyphs, masks and quads to upload and draw.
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

size_t open_descriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

class VulkanOpenings : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!skip_reason.empty()) GTEST_SKIP() << skip_reason;
        tk::testing::allow_gpu_renderers(true, true); // on Mesa's software Vulkan
    }
    void TearDown() override {
        gpu::vk::set_validation(false);
        tk::testing::default_renderers();
    }
    std::unique_ptr<Shell> open(Host& host) {
        auto shell = Shell::open(host.id, 1.0f, [] { return std::make_unique<SceneApp>(); });
        if (shell) test_support::wait_until([&] { return shell->frames_drawn() > 0; }, 10s);
        return shell;
    }
};

} // namespace

// The validation layer names every object a closing leaves, and a descriptor left open shows in
// the count, at the first opening that leaves it; ten openings, half closed with frames in flight,
// give either way of closing a few chances.
TEST_F(VulkanOpenings, RepeatedOpeningsLeaveNothingBehind) {
    Host host;
    gpu::vk::set_validation(true);
    const uint64_t errors = gpu::vk::validation_errors();
    { auto warm = open(host); } // what stays for the process's lifetime does not count
    const size_t fds = open_descriptors();
    for (int i = 0; i < 10; ++i) {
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
