// The Vulkan device and presentation of one editor window: instance, xcb surface, device and
// queue, swapchain, a persistent colour target the frames are drawn into (it keeps the last frame
// so that only damage needs drawing, and it is what snapshots read back), per-frame command
// buffers, fences and stream memory, buffers and images. Only the window thread uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#define VK_USE_PLATFORM_XCB_KHR
#include <vulkan/vulkan.h>

#include "toolkit/gpu/draw_list.h"

typedef struct xcb_connection_t xcb_connection_t;

namespace tk::gpu::vk {

// Test hooks, process-wide: the validation layer (when installed) with its error count, and a
// forced failure of every start, as when no Vulkan driver is present.
void set_validation(bool on);
uint64_t validation_errors();
void set_unavailable(bool on);
// Present through the swapchain even on a software device (which otherwise puts the damage).
void set_swapchain_on_software(bool on);

// Raised when the device is lost or the surface goes away; the renderer stops using Vulkan.
struct DeviceLost {};

// Memory the device can read, mapped for writing by the CPU.
struct Buffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
    VkDeviceSize size = 0;
};

struct Image {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    uint32_t width = 0, height = 0;
};

// A slice of this frame's stream memory.
struct StreamSlice {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    void* data = nullptr;
};

struct VertexAttribute {
    uint32_t location = 0, binding = 0;
    VkFormat format = VK_FORMAT_R32G32_SFLOAT;
    uint32_t offset = 0;
};

struct PipelineDesc {
    std::span<const uint32_t> vertex_spirv, fragment_spirv;
    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VertexAttribute> attributes;
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    // Premultiplied source-over; off, the source replaces what is there.
    bool blend = true;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    uint32_t push_constant_bytes = 0;
};

struct Pipeline {
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
};

class Context {
  public:
    // Starts Vulkan on the window (width x height device pixels). Null with `error` set when
    // there is no usable driver, device, surface or swapchain, or when `gpu_only` and the best
    // device is of CPU type.
    static std::unique_ptr<Context> create(void* xcb_connection, uint32_t window, int width, int height,
                                           std::string& error, bool gpu_only = false);
    ~Context(); // waits for the device and destroys every object
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    VkDevice device() const { return device_; }
    int width() const { return int(target_.width); }
    int height() const { return int(target_.height); }
    bool lost() const { return lost_; }

    // Waits until the device has finished every frame (before destroying what they use).
    void wait_idle();

    // The window's new size: the target is made anew (its pixels are undefined until drawn) and
    // the swapchain follows.
    void resize(int width, int height);

    // A frame: begin_frame waits for the frame slot and starts its command buffer; uploads go
    // before begin_pass, draws between begin_pass and end_pass; end_frame copies the target to
    // the window. Throws DeviceLost.
    VkCommandBuffer begin_frame();
    // The pass over the target, keeping its pixels (cleared first when `clear` is given).
    void begin_pass(const float* clear_rgba = nullptr);
    void end_pass();
    // Returns false when the window could not be presented this time (swapchain out of date or
    // minimised): the frame is in the target and the caller redraws the next frame. `damage`
    // (device pixels; empty: all) is what changed: a software device shows only that.
    bool end_frame(std::span<const IRect> damage = {});
    // Whether frames reach the window by putting the damage rather than through a swapchain.
    bool puts_damage() const { return gc_ != 0; }
    VkCommandBuffer command_buffer() const;

    // Transient memory of the current frame (vertices, instances, uniforms, staging), valid
    // until the frame slot comes round again.
    StreamSlice stream(VkDeviceSize bytes, VkDeviceSize align = 16);

    Buffer create_buffer(VkDeviceSize bytes, VkBufferUsageFlags usage);
    // Destroyed once the frames that may use it have finished.
    void retire(Buffer& b);

    Image create_image(uint32_t width, uint32_t height, VkFormat format);
    // Copies tightly packed texels into a region of the image inside the current frame (before
    // begin_pass); the image is ready for sampling afterwards.
    void upload(Image& img, uint32_t x, uint32_t y, uint32_t w, uint32_t h, const void* texels,
                uint32_t texel_bytes);
    void retire(Image& img);

    Pipeline create_pipeline(const PipelineDesc& d);
    void destroy(Pipeline& p);
    // A descriptor set layout of `texture_bindings` combined image samplers at bindings 0, 1, ...
    // (fragment stage), and a set of it bound to as many images.
    static constexpr uint32_t texture_bindings = 3;
    VkDescriptorSetLayout sampler_set_layout() const { return sampler_layout_; }
    VkDescriptorSet sampler_set(std::span<const Image* const, texture_bindings> images);
    void retire(VkDescriptorSet set);

    // The target's pixels as premultiplied BGRA (Cairo's ARGB32 in memory), rows of width x 4
    // bytes. Waits for the device.
    std::vector<uint8_t> read_back();

    // Test hook: behave as if the device were lost.
    void simulate_loss() { lost_ = true; }

  private:
    Context() = default;
    bool init(void* conn, uint32_t window, int w, int h, std::string& error, bool gpu_only);
    bool make_swapchain(std::string* error);
    void destroy_swapchain(VkSwapchainKHR keep = VK_NULL_HANDLE);
    void make_target(int w, int h);
    void destroy_target();
    void check(VkResult r);
    void release_slot(size_t slot);
    uint32_t memory_type(uint32_t bits, VkMemoryPropertyFlags want, VkMemoryPropertyFlags prefer = 0);
    void transition(VkCommandBuffer cb, Image& img, VkImageLayout to);
    void destroy_now(Buffer& b);
    void destroy_now(Image& img);
    void add_descriptor_pool();
    void free_set(VkDescriptorSet set);
    void start_put_image(void* conn, uint32_t window);
    void put_damage(VkCommandBuffer cb, std::span<const IRect> damage);

    struct Slot {
        VkCommandBuffer cmd = VK_NULL_HANDLE;
        VkFence fence = VK_NULL_HANDLE;
        VkSemaphore acquired = VK_NULL_HANDLE;
        Buffer stream;
        VkDeviceSize used = 0;
        std::vector<Buffer> dead_buffers;
        std::vector<Image> dead_images;
        std::vector<VkDescriptorSet> dead_sets;
        std::vector<Buffer> dead_streams; // outgrown this frame
    };
    static constexpr size_t slots_in_flight = 2;
    static constexpr uint32_t sets_per_pool = 128;

    VkInstance instance_ = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memory_{};
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    uint32_t family_ = 0;
    std::string device_name_;
    bool software_ = false; // a CPU device (Mesa's lavapipe)
    VkCommandPool pool_ = VK_NULL_HANDLE;
    VkRenderPass pass_ = VK_NULL_HANDLE;
    VkSampler sampler_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout sampler_layout_ = VK_NULL_HANDLE;
    std::vector<VkDescriptorPool> descriptor_pools_; // another when the last is full
    std::unordered_map<VkDescriptorSet, VkDescriptorPool> set_pools_;

    VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
    VkFormat swap_format_ = VK_FORMAT_UNDEFINED;
    VkExtent2D swap_extent_{};
    std::vector<VkImage> swap_images_;
    std::vector<VkSemaphore> presented_; // one per swapchain image
    bool swap_stale_ = false;

    Image target_;
    VkFramebuffer framebuffer_ = VK_NULL_HANDLE;

    // A software device's frames go to the window as the damage read back into `shadow_` (the
    // target's pixels, rows of width x 4 bytes) and put with the X protocol: a swapchain would
    // copy the whole window on this thread for every frame.
    xcb_connection_t* conn_ = nullptr;
    uint32_t window_ = 0, gc_ = 0;
    uint8_t depth_ = 0;
    size_t max_request_ = 0;
    Buffer shadow_;
    std::vector<uint32_t> band_;

    Slot slots_[slots_in_flight];
    size_t slot_ = 0;
    bool lost_ = false;
};

} // namespace tk::gpu::vk
