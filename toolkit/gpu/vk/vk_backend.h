// The Vulkan renderer of the GPU layer: mirrors the draw list's textures and instance buffers
// on the device (buffers that stay unchanged from one frame to the next, the geometry caches,
// become device buffers of their own; the rest streams through per-frame memory) and draws the
// batches as instanced quads onto the kept target, which presenting copies to the window.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "toolkit/gpu/draw_list.h"
#include "toolkit/gpu/vk/vk_context.h"

namespace tk::gpu {

struct WindowSurface;

// The Vulkan backend on the window, or null (with the reason) when there is no Vulkan 1.1
// driver, device or swapchain for it. Made, used and destroyed on one thread.
std::unique_ptr<Backend> make_vulkan(const WindowSurface& surface, std::string& error);

} // namespace tk::gpu

namespace tk::gpu::vk {

class VulkanBackend final : public gpu::Backend {
  public:
    // Null with `error` set when Vulkan cannot start on the window (or, `gpu_only`, only on a
    // device of CPU type).
    static std::unique_ptr<VulkanBackend> create(void* xcb_connection, uint32_t window, int width, int height,
                                                 std::string& error, bool gpu_only = false);
    ~VulkanBackend() override;
    const char* name() const override { return "Vulkan"; }
    bool resize(int width, int height) override;
    bool render(const FrameList& frame) override;
    bool present(std::span<const IRect> damage) override;
    bool read_pixels(std::vector<uint32_t>& argb, int& width, int& height) override;
    bool lost() const override { return !ctx_ || ctx_->lost(); }

    // Test hooks: the device behaves as lost from now on; how many instance buffers are kept
    // on the device.
    void simulate_loss() { ctx_->simulate_loss(); }
    size_t device_buffers() const;

  private:
    VulkanBackend() = default;
    void mirror_texture(const Texture& t);
    void forget_texture(uint32_t id);
    // The textures of a batch: glyph atlas, gradient table, path masks (0: none).
    using TextureSet = std::array<uint32_t, Context::texture_bindings>;
    VkDescriptorSet set_for(const TextureSet& ids);
    bool finish_frame(std::span<const IRect> damage = {});

    struct DeviceTexture {
        Image image;
        uint64_t version = 0;
        int width = 0, height = 0;
    };
    struct DeviceBuffer {
        Buffer buffer;         // kept on the device once unchanged for a frame
        uint64_t version = 0;  // of `buffer`
        uint64_t seen = ~0ull; // the version streamed last
    };
    std::unique_ptr<Context> ctx_;
    Pipeline pipeline_;
    std::unordered_map<uint32_t, DeviceTexture> textures_;
    std::unordered_map<uint32_t, DeviceBuffer> buffers_;
    std::map<TextureSet, VkDescriptorSet> sets_;
    Image blank_mask_, blank_gradients_; // for batches without a texture
    bool blanks_uploaded_ = false;
    bool in_frame_ = false;
};

} // namespace tk::gpu::vk
