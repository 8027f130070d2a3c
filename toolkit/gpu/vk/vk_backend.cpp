/*
 * Draws a FrameList with Vulkan: textures and instance buffers are mirrored on the device, then a
 * single pass draws the batches in order as instanced quads into a target that is kept between
 * frames. render leaves its frame open, marked by in_frame_; present, read_pixels, resize or the
 * next render finishes it. Images, buffers and descriptor sets being replaced go through retire,
 * as frames in flight may still read them. A lost device surfaces inside as a DeviceLost
 * exception, which the calls turn into false, or null from create.
 */
#include "toolkit/gpu/vk/vk_backend.h"

#include <algorithm>
#include <cstring>
#include <xcb/xcb.h>

#include "toolkit/gpu/gl_backend.h"

#include "spirv/quad.frag.spv.h"
#include "spirv/quad.vert.spv.h"

namespace tk::gpu::vk {

namespace {

VkFormat vk_format(Format f) {
    return f == Format::R8 ? VK_FORMAT_R8_UNORM : VK_FORMAT_R32G32B32A32_SFLOAT;
}

// What the quad shaders read besides the instances: the target's size in device pixels.
struct PushConstants {
    float viewport[2];
};

} // namespace

// Null means that no context could be made or that the device was lost during set-up; the
// half-built backend then goes through its own destructor.
std::unique_ptr<VulkanBackend> VulkanBackend::create(void* conn, uint32_t window, int width, int height,
                                                     std::string& error, bool gpu_only) {
    std::unique_ptr<VulkanBackend> b(new VulkanBackend);
    b->ctx_ = Context::create(conn, window, width, height, error, gpu_only);
    if (!b->ctx_) return nullptr;
    try {
        PipelineDesc d;
        d.vertex_spirv = quad_vert_spv;
        d.fragment_spirv = quad_frag_spv;
        // The single binding steps per instance, so the four strip corners must come from the
        // vertex index in the shader. The loop below relies on Instance being made of whole
        // 16-byte vec4s: 64 bytes would give locations 0 to 3 at offsets 0, 16, 32 and 48.
        d.bindings = {{0, sizeof(Instance), VK_VERTEX_INPUT_RATE_INSTANCE}};
        // Every vec4 of the instance is one vertex input, in order.
        for (uint32_t i = 0; i < sizeof(Instance) / 16; ++i)
            d.attributes.push_back({i, 0, VK_FORMAT_R32G32B32A32_SFLOAT, i * 16});
        d.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
        d.set_layout = b->ctx_->sampler_set_layout();
        d.push_constant_bytes = sizeof(PushConstants);
        b->pipeline_ = b->ctx_->create_pipeline(d);
        // One-texel images for the bindings a batch leaves unused; the first render fills them
        // once its frame is open.
        b->blank_mask_ = b->ctx_->create_image(1, 1, VK_FORMAT_R8_UNORM);
        b->blank_gradients_ = b->ctx_->create_image(1, 1, VK_FORMAT_R32G32B32A32_SFLOAT);
    } catch (const DeviceLost&) {
        error = "the Vulkan device was lost while starting";
        return nullptr;
    }
    return b;
}

VulkanBackend::~VulkanBackend() {
    if (!ctx_) return;
    // The frames in flight finish first; then everything goes before the context.
    ctx_->wait_idle();
    for (auto& [id, t] : textures_)
        ctx_->retire(t.image);
    for (auto& [id, b] : buffers_)
        ctx_->retire(b.buffer);
    for (auto& [key, set] : sets_)
        ctx_->retire(set);
    ctx_->retire(blank_mask_);
    ctx_->retire(blank_gradients_);
    ctx_->destroy(pipeline_);
    ctx_.reset();
}

// Buffers that have only been streamed have an entry too, but with a null handle, and aren't
// counted.
size_t VulkanBackend::device_buffers() const {
    size_t n = 0;
    for (const auto& [id, b] : buffers_)
        n += b.buffer.buffer != VK_NULL_HANDLE;
    return n;
}

bool VulkanBackend::resize(int width, int height) {
    if (lost()) return false;
    try {
        if (in_frame_) finish_frame();
        ctx_->resize(width, height);
    } catch (const DeviceLost&) {
        return false;
    }
    return true;
}

// Also drops the cached descriptor sets whose key names this texture, as they still refer to its
// image. An unknown id is ignored, which lets mirror_texture call this for new textures too.
void VulkanBackend::forget_texture(uint32_t id) {
    auto it = textures_.find(id);
    if (it == textures_.end()) return;
    ctx_->retire(it->second.image);
    textures_.erase(it);
    for (auto s = sets_.begin(); s != sets_.end();)
        if (std::find(s->first.begin(), s->first.end(), id) != s->first.end()) {
            ctx_->retire(s->second);
            s = sets_.erase(s);
        } else {
            ++s;
        }
}

// A new version or size makes a new image and uploads it whole; within a version just the `dirty`
// rectangle is sent, so changed pixels have to lie inside it.
void VulkanBackend::mirror_texture(const Texture& t) {
    if (t.width <= 0 || t.height <= 0) return;
    auto it = textures_.find(t.id);
    IRect area = t.dirty;
    if (it == textures_.end() || it->second.version != t.version || it->second.width != t.width ||
        it->second.height != t.height) {
        forget_texture(t.id);
        DeviceTexture& d = textures_[t.id];
        d.image = ctx_->create_image(uint32_t(t.width), uint32_t(t.height), vk_format(t.format));
        d.version = t.version;
        d.width = t.width;
        d.height = t.height;
        area = {0, 0, t.width, t.height};
    }
    area = area.intersection({0, 0, t.width, t.height});
    if (area.empty()) return;
    DeviceTexture& d = textures_[t.id];
    const size_t texel = t.texel_size();
    const size_t row = size_t(t.width) * texel;
    if (t.pixels.size() < row * size_t(t.height)) return; // not filled in: nothing to mirror
    // Full-width rows are contiguous, so they upload straight from the source: in an R8 texture
    // 512 wide, a dirty area from y = 16 starts at byte 16 * 512 = 8192.
    if (area.w == t.width) {
        ctx_->upload(d.image, 0, uint32_t(area.y), uint32_t(area.w), uint32_t(area.h),
                     t.pixels.data() + size_t(area.y) * row, uint32_t(texel));
        return;
    }
    // A part of the rows: packed tightly for the copy.
    std::vector<uint8_t> packed(size_t(area.w) * texel * size_t(area.h));
    for (int y = 0; y < area.h; ++y)
        std::memcpy(packed.data() + size_t(y) * size_t(area.w) * texel,
                    t.pixels.data() + size_t(area.y + y) * row + size_t(area.x) * texel,
                    size_t(area.w) * texel);
    ctx_->upload(d.image, uint32_t(area.x), uint32_t(area.y), uint32_t(area.w), uint32_t(area.h),
                 packed.data(), uint32_t(texel));
}

// Sets are cached by their three ids in binding order: atlas, gradients, masks. An id of 0, or one
// without a mirrored texture, gets the blank image whose format fits that binding.
VkDescriptorSet VulkanBackend::set_for(const TextureSet& ids) {
    if (auto it = sets_.find(ids); it != sets_.end()) return it->second;
    const Image* blanks[] = {&blank_mask_, &blank_gradients_, &blank_mask_};
    std::array<const Image*, Context::texture_bindings> images;
    for (size_t i = 0; i < images.size(); ++i) {
        auto it = ids[i] ? textures_.find(ids[i]) : textures_.end();
        images[i] = it != textures_.end() ? &it->second.image : blanks[i];
    }
    const VkDescriptorSet set = ctx_->sampler_set(images);
    sets_[ids] = set;
    return set;
}

bool VulkanBackend::render(const FrameList& frame) {
    if (lost()) return false;
    try {
        if (in_frame_) finish_frame();
        if (frame.width != ctx_->width() || frame.height != ctx_->height())
            ctx_->resize(frame.width, frame.height);
        for (uint32_t id : frame.released_textures)
            forget_texture(id);
        for (uint32_t id : frame.released_buffers)
            if (auto it = buffers_.find(id); it != buffers_.end()) {
                ctx_->retire(it->second.buffer);
                buffers_.erase(it);
            }

        VkCommandBuffer cb = ctx_->begin_frame();
        in_frame_ = true;
        if (!blanks_uploaded_) {
            const uint8_t zero[16] = {};
            ctx_->upload(blank_mask_, 0, 0, 1, 1, zero, 1);
            ctx_->upload(blank_gradients_, 0, 0, 1, 1, zero, 16);
            blanks_uploaded_ = true;
        }
        // Vulkan doesn't allow copies inside a render pass, so textures are uploaded before
        // begin_pass.
        for (const Texture* t : frame.textures)
            if (t) mirror_texture(*t);

        // Where each buffer's instances are this frame: a buffer unchanged since the frame before
        // is kept on the device (cached geometry); one that changes streams.
        std::unordered_map<uint32_t, std::pair<VkBuffer, VkDeviceSize>> where;
        for (const gpu::Buffer* b : frame.buffers) {
            if (!b || b->instances.empty()) continue;
            // With `seen` at 6, version 7 is streamed and noted as seen; if the next frame brings
            // version 7 again, it gets a device buffer of its own, and later frames bind that
            // without copying. Version 8 would retire the buffer and stream again.
            DeviceBuffer& d = buffers_[b->id];
            const VkDeviceSize bytes = b->instances.size() * sizeof(Instance);
            if (d.buffer.buffer && d.version == b->version) {
                where[b->id] = {d.buffer.buffer, 0};
            } else if (d.seen == b->version) {
                ctx_->retire(d.buffer);
                d.buffer = ctx_->create_buffer(bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
                std::memcpy(d.buffer.mapped, b->instances.data(), size_t(bytes));
                d.version = b->version;
                where[b->id] = {d.buffer.buffer, 0};
            } else {
                ctx_->retire(d.buffer);
                const StreamSlice s = ctx_->stream(bytes, 16);
                std::memcpy(s.data, b->instances.data(), size_t(bytes));
                d.seen = b->version;
                where[b->id] = {s.buffer, s.offset};
            }
        }

        ctx_->begin_pass();
        vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_.pipeline);
        const PushConstants pc{{float(ctx_->width()), float(ctx_->height())}};
        vkCmdPushConstants(cb, pipeline_.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof pc, &pc);
        const IRect whole{0, 0, ctx_->width(), ctx_->height()};
        VkDescriptorSet bound_set = VK_NULL_HANDLE;
        std::pair<VkBuffer, VkDeviceSize> bound_buffer{VK_NULL_HANDLE, 0};
        for (const Batch& batch : frame.batches) {
            // Vulkan rejects negative scissor offsets, so the batch's rectangle is cut to the
            // target.
            const IRect sc = batch.scissor.intersection(whole);
            auto it = where.find(batch.buffer);
            // Buffers without instances have no entry in `where`, so batches naming them are
            // skipped.
            if (sc.empty() || !batch.count || it == where.end()) continue;
            const VkDescriptorSet set = set_for({batch.atlas, batch.gradients, batch.masks});
            if (set != bound_set) {
                vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_.layout, 0, 1, &set, 0,
                                        nullptr);
                bound_set = set;
            }
            // Streamed buffers can share one VkBuffer, so the offset has to be compared as well.
            if (it->second != bound_buffer) {
                vkCmdBindVertexBuffers(cb, 0, 1, &it->second.first, &it->second.second);
                bound_buffer = it->second;
            }
            const VkRect2D r{{sc.x, sc.y}, {uint32_t(sc.w), uint32_t(sc.h)}};
            vkCmdSetScissor(cb, 0, 1, &r);
            // Each instance is a strip of 4 vertices; a batch with first = 10 and count = 3 draws
            // instances 10, 11 and 12 of the bound buffer.
            vkCmdDraw(cb, 4, batch.count, 0, batch.first);
        }
        // in_frame_ stays true from here, until finish_frame ends the frame.
        ctx_->end_pass();
    } catch (const DeviceLost&) {
        in_frame_ = false;
        return false;
    }
    return true;
}

bool VulkanBackend::finish_frame(std::span<const IRect> damage) {
    // Cleared first, so that an exception from end_frame can't leave the frame marked as open.
    in_frame_ = false;
    if (ctx_->end_frame(damage)) return true;
    // The window's swapchain was out of date: it has been made anew, so the kept target is
    // shown again at once by a frame that only copies it.
    ctx_->begin_frame();
    return ctx_->end_frame();
}

// Without an open frame an empty one is begun, which shows the kept target again.
bool VulkanBackend::present(std::span<const IRect> damage) {
    if (lost()) return false;
    try {
        // Through a swapchain the whole target is copied whatever the damage (a swapchain image
        // keeps nothing of the frames before it); a software device puts only the damage.
        if (!in_frame_) ctx_->begin_frame();
        in_frame_ = true;
        finish_frame(damage);
    } catch (const DeviceLost&) {
        in_frame_ = false;
        return false;
    }
    return true;
}

bool VulkanBackend::read_pixels(std::vector<uint32_t>& argb, int& width, int& height) {
    if (lost()) return false;
    try {
        if (in_frame_) finish_frame();
        const std::vector<uint8_t> bgra = ctx_->read_back();
        width = ctx_->width();
        height = ctx_->height();
        // BGRA bytes are ARGB32 words on this little-endian machine.
        argb.resize(bgra.size() / 4);
        // Bytes 10 20 30 FF (blue, green, red, alpha) become the word 0xFF302010.
        std::memcpy(argb.data(), bgra.data(), argb.size() * 4);
    } catch (const DeviceLost&) {
        return false;
    }
    return true;
}

} // namespace tk::gpu::vk

namespace tk::gpu {

std::unique_ptr<Backend> make_vulkan(const WindowSurface& surface, std::string& error) {
    // The target starts at the window's size (the shell sizes it again at once).
    int w = 1, h = 1;
    if (xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(
            surface.connection, xcb_get_geometry(surface.connection, surface.window), nullptr)) {
        w = g->width;
        h = g->height;
        // xcb hands the reply to the caller, who frees it; with no reply the size stays 1 x 1.
        free(g);
    }
    return vk::VulkanBackend::create(surface.connection, surface.window, w, h, error, surface.gpu_only);
}

} // namespace tk::gpu
