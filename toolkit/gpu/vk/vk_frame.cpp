// A frame: its slot (command buffer, fence, stream memory), the pass over the target, the
// submission and presentation, and the target read back for snapshots.
#include "toolkit/gpu/vk/vk_context.h"

#include <algorithm>
#include <cstring>

// Vulkan structures are written `T info{VK_STRUCTURE_TYPE_...}`: the type tag first and every
// other member zero, which is what the API expects of fields left out.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tk::gpu::vk {

namespace {

// Runs one frame at a time over a ring of slots. begin_frame moves to the next slot, waits for its
// last submission and opens its command buffer; begin_pass and end_pass draw into the target, with
// stream supplying mapped memory for the data; end_frame copies the target to the window and
// submits. The target outlives frames and its layout is tracked on the CPU as barriers are
// recorded, so command buffers must be submitted in the order they were recorded. What a frame
// retires goes on its slot's dead lists and is destroyed when the ring returns to that slot.
constexpr uint64_t acquire_timeout_ns = 250'000'000;

// Builds a barrier for a colour image with one mip level and one layer. The access masks are broad
// by default, so earlier writes become visible to any later read or write; end_frame narrows them
// where one side has nothing to synchronise with.
VkImageMemoryBarrier image_barrier(VkImage image, VkImageLayout from, VkImageLayout to) {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    return b;
}

} // namespace

// Does nothing before a device exists, so teardown after a partial start can call it. The result
// is ignored.
void Context::wait_idle() {
    if (device_) vkDeviceWaitIdle(device_); // a lost device returns at once
}

// Destroys at once, with no wait of its own: the caller must know that the GPU has finished with
// slot i, as begin_frame does from the fence. The lists are emptied afterwards so that the next
// round does not destroy the same handles twice.
void Context::release_slot(size_t i) {
    Slot& s = slots_[i];
    for (Buffer& b : s.dead_buffers)
        destroy_now(b);
    for (Buffer& b : s.dead_streams)
        destroy_now(b);
    for (Image& img : s.dead_images)
        destroy_now(img);
    for (VkDescriptorSet set : s.dead_sets)
        free_set(set);
    s.dead_buffers.clear();
    s.dead_streams.clear();
    s.dead_images.clear();
    s.dead_sets.clear();
}

// Returns the slot's command buffer in the recording state, outside any render pass. It blocks
// only when the GPU is still busy with the frame recorded slots_in_flight frames ago.
VkCommandBuffer Context::begin_frame() {
    if (lost_) throw DeviceLost{};
    slot_ = (slot_ + 1) % slots_in_flight;
    Slot& s = slots_[slot_];
    // This wait comes before everything below: the dead resources, the stream memory and the
    // command buffer may all still be in use until the fence signals.
    check(vkWaitForFences(device_, 1, &s.fence, VK_TRUE, UINT64_MAX));
    release_slot(slot_);
    // Stream memory is reused from the start, so slices handed out in this slot's previous round
    // are invalid from here on.
    s.used = 0;
    check(vkResetCommandBuffer(s.cmd, 0));
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    check(vkBeginCommandBuffer(s.cmd, &bi));
    // The transition changes the tracked layout, so this clear is recorded once for each new
    // target; later frames keep what was drawn before.
    if (target_.layout == VK_IMAGE_LAYOUT_UNDEFINED) {
        // A new target starts transparent black, as a new Cairo buffer does.
        transition(s.cmd, target_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        const VkClearColorValue zero{};
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdClearColorImage(s.cmd, target_.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    }
    return s.cmd;
}

VkCommandBuffer Context::command_buffer() const {
    return slots_[slot_].cmd;
}

// Records the change and updates img.layout straight away, before the GPU has run it. If the
// layout already matches, no barrier is recorded, and so no synchronisation either.
void Context::transition(VkCommandBuffer cb, Image& img, VkImageLayout to) {
    if (img.layout == to) return;
    const VkImageMemoryBarrier b = image_barrier(img.image, img.layout, to);
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &b);
    img.layout = to;
}

// clear points to four floats in red, green, blue, alpha order, or is null to skip the clear. The
// clear is a command inside the pass, so the same render pass object serves both cases.
void Context::begin_pass(const float* clear) {
    VkCommandBuffer cb = command_buffer();
    // Has to precede vkCmdBeginRenderPass, since a layout transition like this one is not allowed
    // inside a render pass.
    transition(cb, target_, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    VkRenderPassBeginInfo bi{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    bi.renderPass = pass_;
    bi.framebuffer = framebuffer_;
    bi.renderArea = {{0, 0}, {target_.width, target_.height}};
    vkCmdBeginRenderPass(cb, &bi, VK_SUBPASS_CONTENTS_INLINE);
    VkViewport vp{0.0f, 0.0f, float(target_.width), float(target_.height), 0.0f, 1.0f};
    vkCmdSetViewport(cb, 0, 1, &vp);
    VkRect2D all{{0, 0}, {target_.width, target_.height}};
    vkCmdSetScissor(cb, 0, 1, &all);
    if (clear) {
        VkClearAttachment ca{VK_IMAGE_ASPECT_COLOR_BIT, 0, {}};
        std::memcpy(ca.clearValue.color.float32, clear, 4 * sizeof(float));
        VkClearRect cr{all, 0, 1};
        vkCmdClearAttachments(cb, 1, &ca, 1, &cr);
    }
}

void Context::end_pass() {
    vkCmdEndRenderPass(command_buffer());
}

// Submits the frame and returns whether it was handed on for display. False means no swapchain
// image was available: the drawing is still submitted, so the target stays current for a later
// frame. damage matters only to the put-image path; the swapchain path copies the whole target.
bool Context::end_frame(std::span<const IRect> damage) {
    Slot& s = slots_[slot_];
    if (lost_) throw DeviceLost{};
    // put_damage ends, submits and waits for the command buffer itself, so nothing below may run
    // after it.
    if (gc_) {
        put_damage(s.cmd, damage);
        return true;
    }
    if (swap_stale_ || !swapchain_) make_swapchain(nullptr);
    // UINT32_MAX stands for "no image" throughout the rest of the function.
    uint32_t index = UINT32_MAX;
    if (swapchain_) {
        // Bounded: a window server that stops taking frames must not hang the window thread.
        const VkResult r = vkAcquireNextImageKHR(device_, swapchain_, acquire_timeout_ns, s.acquired,
                                                 VK_NULL_HANDLE, &index);
        // No image was acquired and s.acquired will not be signalled. Only an out-of-date
        // swapchain is marked for remaking; after a timeout the same one is tried again.
        if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_TIMEOUT || r == VK_NOT_READY) {
            swap_stale_ = r == VK_ERROR_OUT_OF_DATE_KHR;
            index = UINT32_MAX;
        } else {
            check(r);
            if (r == VK_SUBOPTIMAL_KHR) swap_stale_ = true; // presented this once, made anew next frame
        }
    }
    VkCommandBuffer cb = s.cmd;
    if (index != UINT32_MAX) {
        transition(cb, target_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        // The old contents are discarded by naming UNDEFINED as the old layout, hence no source
        // access. The source stage is the stage at which the submission waits for s.acquired, so
        // the layout change cannot run before the image is really available.
        VkImageMemoryBarrier to_dst = image_barrier(swap_images_[index], VK_IMAGE_LAYOUT_UNDEFINED,
                                                    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        to_dst.srcAccessMask = 0;
        vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &to_dst);
        // Only the overlap is copied, never scaled: a target of 800x600 and a swapchain of 790x620
        // give 790x600. The two can differ while a resize is under way.
        const uint32_t cw = std::min(target_.width, swap_extent_.width);
        const uint32_t ch = std::min(target_.height, swap_extent_.height);
        if (swap_format_ == target_.format) {
            VkImageCopy region{};
            region.srcSubresource = region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.extent = {cw, ch, 1};
            vkCmdCopyImage(cb, target_.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, swap_images_[index],
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        } else {
            // A raw copy would keep the byte order and swap red and blue between BGRA and RGBA; a
            // blit converts between formats. Source and destination rectangles are equal, so the
            // nearest filter changes no pixel.
            VkImageBlit blit{};
            blit.srcSubresource = blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            blit.srcOffsets[1] = blit.dstOffsets[1] = {int32_t(cw), int32_t(ch), 1};
            vkCmdBlitImage(cb, target_.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, swap_images_[index],
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_NEAREST);
        }
        VkImageMemoryBarrier to_present = image_barrier(
            swap_images_[index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
        to_present.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        // No destination access is needed: the presentation waits on a semaphore, which makes the
        // writes visible to it.
        to_present.dstAccessMask = 0;
        vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &to_present);
    }
    check(vkEndCommandBuffer(cb));
    // Reset just before the submission that will signal it. Were it reset earlier, an exception in
    // between would leave begin_frame waiting forever on this slot.
    check(vkResetFences(device_, 1, &s.fence));
    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cb;
    // Without an acquired image the semaphores are left out, because a wait on s.acquired would
    // never end.
    if (index != UINT32_MAX) {
        si.waitSemaphoreCount = 1;
        si.pWaitSemaphores = &s.acquired;
        si.pWaitDstStageMask = &wait_stage;
        si.signalSemaphoreCount = 1;
        // Indexed by image, not by slot: the slot's fence does not tell when presentation has
        // finished with the semaphore, but getting the same image again does.
        si.pSignalSemaphores = &presented_[index];
    }
    check(vkQueueSubmit(queue_, 1, &si, s.fence));
    if (index == UINT32_MAX) return false;
    VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    pi.waitSemaphoreCount = 1;
    pi.pWaitSemaphores = &presented_[index];
    pi.swapchainCount = 1;
    pi.pSwapchains = &swapchain_;
    pi.pImageIndices = &index;
    const VkResult r = vkQueuePresentKHR(queue_, &pi);
    if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
        swap_stale_ = true;
        return true; // shown or not, the next present copies the whole target again
    }
    check(r);
    return true;
}

// Hands out bytes of mapped memory from the current slot, valid until the ring returns to it.
// Offsets are rounded up to align, which must not be zero: with used 10 and align 16, (10 + 15) /
// 16 * 16 gives 16.
StreamSlice Context::stream(VkDeviceSize bytes, VkDeviceSize align) {
    Slot& s = slots_[slot_];
    VkDeviceSize at = (s.used + align - 1) / align * align;
    // Earlier slices keep pointing into the old buffer, so nothing is copied over. From no buffer,
    // a request for 3 MiB starts at 1 MiB and doubles to 4 MiB.
    if (!s.stream.buffer || at + bytes > s.stream.size) {
        // Outgrown: a buffer twice as large; the old one stays alive until this frame is done.
        VkDeviceSize size = std::max<VkDeviceSize>(s.stream.size * 2, 1 << 20);
        while (size < bytes)
            size *= 2;
        if (s.stream.buffer) s.dead_streams.push_back(s.stream);
        s.stream =
            create_buffer(size, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                                    VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
        at = 0;
    }
    s.used = at + bytes;
    return {s.stream.buffer, at, static_cast<char*>(s.stream.mapped) + at};
}

// Returns the target's pixels as tightly packed rows of four bytes each, top row first, in the
// target's own channel order; 100x50 gives 20000 bytes. It stalls the whole device, and uses its
// own command buffer and fence so that the slots are left alone.
std::vector<uint8_t> Context::read_back() {
    std::vector<uint8_t> out;
    if (lost_) throw DeviceLost{};
    check(vkDeviceWaitIdle(device_));
    const VkDeviceSize bytes = VkDeviceSize(target_.width) * target_.height * 4;
    Buffer dst = create_buffer(bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    VkCommandBuffer cb = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    try {
        VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        ai.commandPool = pool_;
        ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        ai.commandBufferCount = 1;
        check(vkAllocateCommandBuffers(device_, &ai, &cb));
        VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        check(vkBeginCommandBuffer(cb, &bi));
        if (target_.layout == VK_IMAGE_LAYOUT_UNDEFINED) {
            // The size is never zero, as make_target keeps both sides at least 1, so a filled out
            // also tells the code below to skip the copy from dst. The command buffer is then
            // submitted empty.
            out.assign(size_t(bytes), 0); // never drawn
        } else {
            transition(cb, target_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {target_.width, target_.height, 1};
            vkCmdCopyImageToBuffer(cb, target_.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst.buffer, 1,
                                   &region);
            // The fence alone does not make the transfer's writes visible to the CPU; this barrier
            // does, and must be recorded after the copy.
            VkBufferMemoryBarrier host{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
            host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
            host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
            host.srcQueueFamilyIndex = host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            host.buffer = dst.buffer;
            host.size = VK_WHOLE_SIZE;
            vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0,
                                 nullptr, 1, &host, 0, nullptr);
        }
        check(vkEndCommandBuffer(cb));
        VkFenceCreateInfo fci{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        check(vkCreateFence(device_, &fci, nullptr, &fence));
        VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        si.commandBufferCount = 1;
        si.pCommandBuffers = &cb;
        check(vkQueueSubmit(queue_, 1, &si, fence));
        check(vkWaitForFences(device_, 1, &fence, VK_TRUE, UINT64_MAX));
        if (out.empty()) {
            const auto* p = static_cast<const uint8_t*>(dst.mapped);
            out.assign(p, p + bytes);
        }
    } catch (...) {
        // Handles still null were never created. After a failure the exception goes on to the
        // caller once these are released.
        if (fence) vkDestroyFence(device_, fence, nullptr);
        if (cb) vkFreeCommandBuffers(device_, pool_, 1, &cb);
        destroy_now(dst);
        throw;
    }
    vkDestroyFence(device_, fence, nullptr);
    vkFreeCommandBuffers(device_, pool_, 1, &cb);
    destroy_now(dst);
    return out;
}

} // namespace tk::gpu::vk
