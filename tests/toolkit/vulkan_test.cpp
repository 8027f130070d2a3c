// The Vulkan renderer on a real xcb window under a private Xvfb server (Mesa's software Vulkan),
// with the validation layer watching every test. The device layer: drawing with an uploaded
// texture into the kept target, presenting it to the window, reading it back, resizing, failing
// or losing the device cleanly. The backend: draw lists drawn as instanced quads with their
// textures and scissors, cached buffers kept on the device, texture updates in place.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <xcb/xcb.h>

#include "tests/support/xvfb.h"
#include "toolkit/gpu/vk/vk_backend.h"

#include "spirv/textured.frag.spv.h"
#include "spirv/textured.vert.spv.h"

using namespace tk::gpu;
using namespace std::chrono_literals;

namespace {

// Handed to the environment below together with `xvfb`. The fixtures read it before they touch the
// server: a non-empty text skips the test and is shown as the reason.
std::string skip_reason;
test_support::PrivateXvfb* xvfb = nullptr;
// Registered while globals are initialised, so googletest sets the environment up before the first
// test runs. It also takes ownership of the object, which is why nothing here deletes it.
const auto* env =
    ::testing::AddGlobalTestEnvironment(new test_support::XvfbEnvironment("640x480x24", xvfb, skip_reason));

// A bare window on its own connection. Contexts and backends are created from `conn` and `id`, so
// a Window has to outlive whatever renders into it; the tests declare it before the context for
// that reason.
struct Window {
    Window(int w, int h) {
        conn = xcb_connect(xvfb->display().c_str(), nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        id = xcb_generate_id(conn);
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, uint16_t(w), uint16_t(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(conn, id);
        // Asking for a reply makes a round trip: the server handles a connection's requests in
        // order, so the window exists and the map request is processed once this returns. The
        // reply is malloc'ed by xcb and must be freed.
        free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    }
    ~Window() {
        xcb_destroy_window(conn, id);
        xcb_disconnect(conn);
    }
    void resize(int w, int h) {
        // X reads the values in the order of their mask bits, lowest first, so width has to come
        // before height.
        const uint32_t v[] = {uint32_t(w), uint32_t(h)};
        xcb_configure_window(conn, id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, v);
        // The same round trip as in the constructor, so that the new size is in force before the
        // caller resizes its context.
        free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    }
    // One pixel of the window as the server holds it (0xRRGGBB).
    uint32_t pixel(int x, int y) {
        xcb_get_image_reply_t* r = xcb_get_image_reply(
            conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, id, int16_t(x), int16_t(y), 1, 1, ~0u),
            nullptr);
        // No reply means the server refused the request. The marker differs from the colours the
        // tests wait for, so a polling test just tries again.
        if (!r) return 0xDEAD;
        uint32_t p = 0;
        std::memcpy(&p, xcb_get_image_data(r), 4);
        free(r);
        // At depth 24 the top byte carries no colour, so it is masked off before comparing.
        return p & 0xFFFFFF;
    }
    xcb_connection_t* conn;
    uint32_t id;
};

// Uploaded byte for byte. The offsets 0, 8 and 16 in `textured_pipeline` follow this order, so
// fields cannot be moved here alone.
struct Vertex {
    float x, y, u, v, r, g, b, a;
};

vk::PipelineDesc textured_pipeline(vk::Context& c) {
    vk::PipelineDesc d;
    d.vertex_spirv = textured_vert_spv;
    d.fragment_spirv = textured_frag_spv;
    d.bindings = {{0, sizeof(Vertex), VK_VERTEX_INPUT_RATE_VERTEX}};
    d.attributes = {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
                    {1, 0, VK_FORMAT_R32G32_SFLOAT, 8},
                    {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16}};
    // The context's own layout, so that the sets made by its `sampler_set` can be bound to this
    // pipeline.
    d.set_layout = c.sampler_set_layout();
    // Two floats, the target's width and height, which `draw` pushes before drawing.
    d.push_constant_bytes = 8;
    return d;
}

// Two triangles over a rectangle, all of one texture coordinate and colour.
void rect(std::vector<Vertex>& out, float x0, float y0, float x1, float y1, float u, float v,
          std::array<float, 4> c) {
    // There is no index buffer, so the corners (x0, y0) and (x1, y1) on the shared diagonal are
    // given twice, making six vertices a rectangle.
    for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}})
        out.push_back({x, y, u, v, c[0], c[1], c[2], c[3]});
}

// Records into the context's current command buffer, so it belongs between `begin_pass` and
// `end_pass`. The vertices are copied into streamed memory, and the caller's vector may be changed
// or freed afterwards.
void draw(vk::Context& c, const vk::Pipeline& p, VkDescriptorSet set, const std::vector<Vertex>& verts) {
    VkCommandBuffer cb = c.command_buffer();
    const vk::StreamSlice s = c.stream(verts.size() * sizeof(Vertex));
    std::memcpy(s.data, verts.data(), verts.size() * sizeof(Vertex));
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.pipeline);
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.layout, 0, 1, &set, 0, nullptr);
    const float size[2] = {float(c.width()), float(c.height())};
    // Vulkan wants the stages named here to agree with the push constant range in the pipeline's
    // layout.
    vkCmdPushConstants(cb, p.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 8, size);
    vkCmdBindVertexBuffers(cb, 0, 1, &s.buffer, &s.offset);
    vkCmdDraw(cb, uint32_t(verts.size()), 1, 0, 0);
}

// BGRA bytes of one read-back pixel as 0xAARRGGBB.
uint32_t at(const std::vector<uint8_t>& px, int w, int x, int y) {
    // Rows are tightly packed at four bytes a pixel, so the width passed must be that of the frame
    // read back, which changes after a resize.
    const uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Turns validation on for each test and compares the error count with the one taken at the start,
// since the count carries over from test to test.
class VulkanContext : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!skip_reason.empty()) GTEST_SKIP() << skip_reason;
        vk::set_validation(true);
        errors_before_ = vk::validation_errors();
    }
    void TearDown() override {
        // googletest calls this after a skipped `SetUp` too, when no starting count was taken.
        // After a real test the body's locals are already gone, so errors raised while closing the
        // context are counted as well.
        if (skip_reason.empty()) {
            EXPECT_EQ(vk::validation_errors(), errors_before_) << "validation errors";
        }
    }
    std::unique_ptr<vk::Context> open(Window& w, int width, int height) {
        std::string error;
        auto c = vk::Context::create(w.conn, w.id, width, height, error);
        // Records the failure but still returns null, so callers assert on the result before using
        // it.
        if (!c) ADD_FAILURE() << "no Vulkan: " << error;
        return c;
    }
    uint64_t errors_before_ = 0;
};

// A solid box over the given rectangle, clipped to the 32 by 24 target of the backend tests.
// `data` repeats the rectangle here; `mask` overwrites its first three entries.
Instance box(float x, float y, float w, float h, std::array<float, 4> c) {
    Instance i;
    i.rect[0] = i.data[0] = x;
    i.rect[1] = i.data[1] = y;
    i.rect[2] = i.data[2] = w;
    i.rect[3] = i.data[3] = h;
    std::copy(c.begin(), c.end(), i.color);
    i.extra[0] = float(Kind::Box);
    i.extra[1] = -1.0f;
    std::copy_n(std::array<float, 4>{0, 0, 32, 24}.begin(), 4, i.clip); // the whole target
    return i;
}

// Coverage from the glyph atlas, or from the path mask texture when `path_mask`.
Instance mask(float x, float y, float w, float h, float tx, float ty, std::array<float, 4> c,
              bool path_mask = false) {
    // Begins as a box to get the same rectangle, colour and clip. The texel at (tx, ty) then falls
    // on the rectangle's top left pixel: for a mask at (20, 10) starting at texel (0, 0), pixel
    // (23, 11) takes texel (3, 1).
    Instance i = box(x, y, w, h, c);
    i.data[0] = tx;
    i.data[1] = ty;
    i.data[2] = path_mask ? 1.0f : 0.0f;
    i.extra[0] = float(Kind::Mask);
    return i;
}

// Draws exactly one instance, number `first` of the buffer with that id. `atlas` and `masks` are
// texture ids, left at zero by batches that draw plain boxes.
Batch batch(uint32_t buffer, uint32_t first, IRect scissor, uint32_t atlas = 0, uint32_t masks = 0) {
    return {.buffer = buffer, .first = first, .count = 1, .atlas = atlas, .masks = masks, .scissor = scissor};
}

// Gives each test a fresh backend on a 32 by 24 window, and has `draw` take a frame all the way to
// pixels that can be compared.
class VulkanBackendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!skip_reason.empty()) GTEST_SKIP() << skip_reason;
        vk::set_validation(true);
        errors_ = vk::validation_errors();
        win_ = std::make_unique<Window>(32, 24);
        std::string error;
        backend_ = vk::VulkanBackend::create(win_->conn, win_->id, 32, 24, error);
        ASSERT_TRUE(backend_) << error;
    }
    void TearDown() override {
        if (!skip_reason.empty()) return;
        // The backend goes first because it was created on the window's connection. Members left
        // to themselves would be destroyed in reverse order of declaration, the window before the
        // backend. The error count is read last so that it covers the closing too.
        backend_.reset();
        win_.reset();
        EXPECT_EQ(vk::validation_errors(), errors_) << "validation errors";
    }
    // Draws and presents `frame`; its pixels read back as 0xAARRGGBB (premultiplied).
    std::vector<uint32_t> draw(FrameList& frame) {
        // Matches the window made in `SetUp`. `at` relies on the same width for its row length,
        // hence the size checks after reading back.
        frame.width = 32;
        frame.height = 24;
        EXPECT_TRUE(backend_->render(frame));
        EXPECT_TRUE(backend_->present(frame.damage));
        std::vector<uint32_t> px;
        int w = 0, h = 0;
        EXPECT_TRUE(backend_->read_pixels(px, w, h));
        EXPECT_EQ(w, 32);
        EXPECT_EQ(h, 24);
        return px;
    }
    static uint32_t at(const std::vector<uint32_t>& px, int x, int y) {
        return px[size_t(y) * 32 + size_t(x)];
    }

    std::unique_ptr<vk::VulkanBackend> backend_;
    std::unique_ptr<Window> win_;
    uint64_t errors_ = 0;
};

} // namespace

// Takes one context through a textured frame, a frame with partial damage and a resize, checking
// both the pixels read back and what the X server shows. The whole course runs once for each way
// of reaching the window.
TEST_F(VulkanContext, DrawsATextureBlendsPresentsReadsBackAndFollowsResizes) {
    // Mesa's device is a software one: both ways to the window, the damage put and the swapchain.
    for (const bool swapchain : {false, true}) {
        SCOPED_TRACE(swapchain ? "swapchain" : "damage put");
        // Set before the context is opened, and `puts_damage` then confirms that the intended way
        // was taken.
        vk::set_swapchain_on_software(swapchain);
        Window win(64, 48);
        auto c = open(win, 64, 48);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->puts_damage(), !swapchain);
        vk::Pipeline pipe = c->create_pipeline(textured_pipeline(*c));
        vk::Image tex = c->create_image(2, 2, VK_FORMAT_R8G8B8A8_UNORM);
        // Top row red and green, bottom row blue and white. Coordinates of 0.25 and 0.75 hit texel
        // centres, so no neighbouring texel mixes into the expected colours.
        const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        // The set takes three images here; one texture fills all the places.
        const vk::Image* bound[] = {&tex, &tex, &tex};
        VkDescriptorSet set = c->sampler_set(bound);

        c->begin_frame();
        // Recorded before `begin_pass`, since Vulkan does not allow copies into an image inside a
        // render pass.
        c->upload(tex, 0, 0, 2, 2, texels, 4);
        const float grey[4] = {0.2f, 0.2f, 0.2f, 1.0f};
        c->begin_pass(grey);
        std::vector<Vertex> v;
        rect(v, 0, 0, 32, 48, 0.75f, 0.75f, {0.5f, 0.0f, 0.0f, 0.5f}); // half-covering red, white texel
        rect(v, 32, 0, 64, 24, 0.75f, 0.25f, {1, 1, 1, 1});            // the green texel
        draw(*c, pipe, set, v);
        c->end_pass();
        EXPECT_TRUE(c->end_frame());

        std::vector<uint8_t> px = c->read_back();
        ASSERT_EQ(px.size(), size_t(64 * 48 * 4));
        // Allows one step per channel for rounding: 0.1 of full scale is 25.5, which may be stored
        // as 0x19 or 0x1A.
        auto near = [](uint32_t got, uint32_t want) {
            for (int sh = 0; sh < 32; sh += 8)
                if (std::abs(int(got >> sh & 0xFF) - int(want >> sh & 0xFF)) > 1) return false;
            return true;
        };
        // Premultiplied source-over: 0.5 + 0.2 x 0.5 = 0.6 red, 0.1 of the grey left.
        EXPECT_PRED2(near, at(px, 64, 10, 10), 0xFF991A1Au);
        EXPECT_PRED2(near, at(px, 64, 50, 10), 0xFF00FF00u);
        EXPECT_PRED2(near, at(px, 64, 50, 40), 0xFF333333u); // only the clear
        // The window shows the same frame.
        EXPECT_TRUE(test_support::wait_until([&] { return win.pixel(50, 10) == 0x00FF00; }, 5000ms))
            << std::hex << win.pixel(50, 10);

        // A frame that changed only its damage: a software device puts just that; a swapchain shows
        // the whole target.
        c->begin_frame();
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        c->begin_pass(white);
        c->end_pass();
        const IRect damage[] = {{0, 0, 8, 8}};
        EXPECT_TRUE(c->end_frame(damage));
        // Waiting for the damaged corner shows that this frame has arrived, so the pixel outside
        // the damage can then be checked at once.
        EXPECT_TRUE(test_support::wait_until([&] { return win.pixel(2, 2) == 0xFFFFFF; }, 5000ms));
        EXPECT_EQ(win.pixel(50, 10), swapchain ? 0xFFFFFFu : 0x00FF00u);

        // A new size: the target is new (its pixels drawn again) and the swapchain follows the window.
        win.resize(96, 40);
        // The window is resized first, so the context already finds it at its new size.
        c->resize(96, 40);
        c->begin_frame();
        const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        c->begin_pass(blue);
        c->end_pass();
        // The result is left unchecked, as this first frame after the resize may not reach the
        // window. The second one is held to it.
        c->end_frame();
        c->begin_frame(); // the frame after a change of size certainly reaches the window
        c->begin_pass(blue);
        c->end_pass();
        EXPECT_TRUE(c->end_frame());
        px = c->read_back();
        ASSERT_EQ(px.size(), size_t(96 * 40 * 4));
        // The last pixel of the new size, which lies beyond the old width of 64.
        EXPECT_EQ(at(px, 96, 95, 39), 0xFF0000FFu);
        EXPECT_TRUE(test_support::wait_until([&] { return win.pixel(90, 35) == 0x0000FF; }, 5000ms))
            << std::hex << win.pixel(90, 35);

        // Everything made from the context is handed back before it closes at the end of the loop
        // body; an object still alive when its device is destroyed is a validation error. The set
        // goes before the texture it refers to.
        c->retire(set);
        c->retire(tex);
        c->destroy(pipe);
    }
    // The switch is not tied to a context, so it is put back for the tests that follow.
    vk::set_swapchain_on_software(false);
}

// One complete frame comes first, so the loss hits a device that has really worked. Afterwards
// frames and read-backs throw, while the context's destructor must still run without a validation
// error, which `TearDown` checks.
TEST_F(VulkanContext, ALostDeviceStopsFramesAndStillClosesCleanly) {
    Window win(32, 32);
    auto c = open(win, 32, 32);
    ASSERT_TRUE(c);
    c->begin_frame();
    c->begin_pass();
    c->end_pass();
    c->end_frame();
    c->simulate_loss();
    EXPECT_TRUE(c->lost());
    EXPECT_THROW(c->begin_frame(), vk::DeviceLost);
    EXPECT_THROW(c->read_back(), vk::DeviceLost);
    c->resize(40, 40); // ignored
}

TEST_F(VulkanContext, StartingFailsCleanlyWithoutADriverOrAWindow) {
    Window win(32, 32);
    std::string error;
    vk::set_unavailable(true);
    EXPECT_FALSE(vk::Context::create(win.conn, win.id, 32, 32, error));
    EXPECT_FALSE(error.empty());
    vk::set_unavailable(false);
    // Emptied so that the second failure has to supply a message of its own.
    error.clear();
    EXPECT_FALSE(vk::Context::create(win.conn, 0, 32, 32, error));
    EXPECT_FALSE(error.empty());
    // The same window opens normally after both failures, which shows that neither attempt left it
    // occupied.
    EXPECT_TRUE(vk::Context::create(win.conn, win.id, 32, 32, error)) << error;
}

// One buffer holds four instances and each batch picks one, so the result depends on batch order,
// scissor and texture ids together.
TEST_F(VulkanBackendTest, DrawsBatchesInOrderWithTheirTexturesAndScissors) {
    // Coverage takes one byte per texel, eight for the 4 by 2 size. The whole area is marked, so
    // that the first frame uploads all of it.
    auto coverage = [](uint32_t id, std::vector<uint8_t> texels) {
        Texture t;
        t.id = id;
        t.width = 4;
        t.height = 2;
        t.pixels = std::move(texels);
        t.version = 1;
        t.mark({0, 0, 4, 2});
        return t;
    };
    // Coverage becomes the blue level over black: 128 at texel (1, 0) gives 0x80 at pixel (21,
    // 10), and 64 at texel (3, 1) gives 0x40 at (23, 11).
    Texture glyphs = coverage(7, {255, 128, 0, 0, 0, 0, 0, 64});
    Texture paths = coverage(8, {0, 0, 0, 0, 0, 0, 0, 255});
    Buffer buf;
    buf.id = 3;
    buf.version = 1;
    buf.instances = {box(0, 0, 32, 24, {0, 0, 0, 1}),               // the background
                     box(0, 0, 32, 24, {1, 0, 0, 1}),               // red, cut by its batch's scissor
                     mask(20, 10, 4, 2, 0, 0, {0, 0, 1, 1}),        // blue through the glyphs
                     mask(20, 20, 4, 2, 0, 0, {0, 1, 0, 1}, true)}; // green through the path masks
    FrameList f;
    f.textures = {&glyphs, &paths};
    f.buffers = {&buf};
    const IRect all{0, 0, 32, 24};
    // The background is drawn first so the others blend over it. The red box spans the target but
    // its scissor ends before 8, so pixel (7, 7) is red and (8, 7) stays black.
    f.batches = {batch(3, 0, all), batch(3, 1, {0, 0, 8, 8}), batch(3, 2, all, 7, 8), batch(3, 3, all, 7, 8)};
    std::vector<uint32_t> px = draw(f);
    EXPECT_EQ(at(px, 7, 7), 0xFFFF0000u);
    EXPECT_EQ(at(px, 8, 7), 0xFF000000u);
    EXPECT_EQ(at(px, 20, 10), 0xFF0000FFu);
    EXPECT_EQ(at(px, 21, 10), 0xFF000080u); // half coverage over black
    EXPECT_EQ(at(px, 22, 10), 0xFF000000u);
    EXPECT_EQ(at(px, 23, 11), 0xFF000040u);
    EXPECT_EQ(at(px, 20, 20), 0xFF000000u);
    EXPECT_EQ(at(px, 23, 21), 0xFF00FF00u);

    // A part of the glyphs changes: only that part is copied, the rest stays.
    glyphs.pixels[2] = 255;
    // The marks from the first frame are cleared by hand on both textures; otherwise the whole
    // area would still count as changed and the small mark would prove nothing.
    glyphs.dirty = {};
    glyphs.mark({2, 0, 1, 1});
    paths.dirty = {};
    f.batches = {batch(3, 2, all, 7, 8)};
    px = draw(f);
    EXPECT_EQ(at(px, 22, 10), 0xFF0000FFu);
    EXPECT_EQ(at(px, 20, 10), 0xFF0000FFu);
}

// Follows one buffer by the number of copies on the device: 0 in its first frame, 1 once a second
// frame brings the same version, still 1 in the third, and 0 again when the version changes.
TEST_F(VulkanBackendTest, ABufferUnchangedFromOneFrameToTheNextIsKeptOnTheDevice) {
    Buffer cached;
    cached.id = 11;
    cached.version = 1;
    cached.instances = {box(0, 0, 32, 24, {0, 1, 0, 1})};
    FrameList f;
    f.buffers = {&cached};
    f.batches = {batch(11, 0, {0, 0, 32, 24})};
    draw(f);
    EXPECT_EQ(backend_->device_buffers(), 0u); // new: streamed
    EXPECT_EQ(at(draw(f), 5, 5), 0xFF00FF00u);
    EXPECT_EQ(backend_->device_buffers(), 1u);
    EXPECT_EQ(at(draw(f), 5, 5), 0xFF00FF00u);
    EXPECT_EQ(backend_->device_buffers(), 1u);

    cached.instances[0] = box(0, 0, 32, 24, {0, 0, 1, 1});
    // The version is what announces new contents, so it has to be raised with every change to the
    // instances.
    ++cached.version;
    EXPECT_EQ(at(draw(f), 5, 5), 0xFF0000FFu); // changed: streamed again, the old copy dropped
    EXPECT_EQ(backend_->device_buffers(), 0u);

    // The change above already dropped the device copy, so this releases an id that has none, in a
    // frame that draws nothing, and the count must stay at zero.
    FrameList released;
    released.released_buffers = {11};
    draw(released);
    EXPECT_EQ(backend_->device_buffers(), 0u);
}

// The backend reports a loss by returning false, where the context beneath it throws `DeviceLost`.
// `TearDown` then closes the lost backend and checks that this adds no validation errors.
TEST_F(VulkanBackendTest, ALostDeviceFailsEveryCallWithoutCrashing) {
    FrameList f;
    draw(f);
    backend_->simulate_loss();
    EXPECT_TRUE(backend_->lost());
    f.width = 32;
    f.height = 24;
    EXPECT_FALSE(backend_->render(f));
    EXPECT_FALSE(backend_->present({}));
    std::vector<uint32_t> px;
    int w, h;
    EXPECT_FALSE(backend_->read_pixels(px, w, h));
    EXPECT_FALSE(backend_->resize(40, 30));
}
