// How frames reach the window: the colour target they are drawn into, the swapchain that
// presents it, and a software device's path that puts only the damage with the X protocol.
#include "toolkit/gpu/vk/vk_context.h"

#include <algorithm>
#include <cstring>
#include <xcb/xcb.h>

// Vulkan structures are written `T info{VK_STRUCTURE_TYPE_...}`: the type tag first and every
// other member zero, which is what the API expects of fields left out.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tk::gpu::vk {

// Sets up and runs the two ways to the window. A non-zero gc_ selects the X protocol path, where
// put_damage copies damaged pixels through shadow_ and sends them to the server; otherwise
// end_frame copies the target into an image of the swapchain built here. The choice must be made
// before make_target, which allocates shadow_ only when gc_ is set. A resize replaces the target
// and marks the swapchain stale, and end_frame then makes the new one. If the window's geometry or
// pixel format does not fit, this function returns with gc_ untouched.
void Context::start_put_image(void* conn_ptr, uint32_t window) {
    auto* conn = static_cast<xcb_connection_t*>(conn_ptr);
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, window), nullptr);
    if (!g) return;
    const uint8_t depth = g->depth;
    free(g);
    // The target's BGRA bytes are the server's pixels only for 32-bit pixels of depth 24 or 32,
    // least significant byte first; elsewhere the swapchain presents.
    const xcb_setup_t* setup = xcb_get_setup(conn);
    bool bgra = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == depth && f.data->bits_per_pixel == 32) bgra = true;
    if (!bgra || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || (depth != 24 && depth != 32)) return;
    conn_ = conn;
    window_ = window;
    depth_ = depth;
    // The server counts request length in units of four bytes: 65535 units make 262140 bytes.
    max_request_ = size_t(xcb_get_maximum_request_length(conn)) * 4;
    gc_ = xcb_generate_id(conn);
    xcb_create_gc(conn, gc_, window, 0, nullptr);
}

// Fills target_ and framebuffer_ without freeing what they held, so destroy_target has to come
// first when a target exists. target_.format must already be set. Sizes below 1 are raised to 1,
// as Vulkan allows no empty image.
void Context::make_target(int w, int h) {
    w = std::max(1, w);
    h = std::max(1, h);
    Image img = create_image(uint32_t(w), uint32_t(h), target_.format);
    target_ = img;
    VkFramebufferCreateInfo fi{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    fi.renderPass = pass_;
    fi.attachmentCount = 1;
    fi.pAttachments = &target_.view;
    fi.width = uint32_t(w);
    fi.height = uint32_t(h);
    fi.layers = 1;
    check(vkCreateFramebuffer(device_, &fi, nullptr, &framebuffer_));
    // Holds the whole target at four bytes a pixel, so any damage rectangle has a fixed place in
    // it; 800x600 takes 1920000 bytes.
    if (gc_) shadow_ = create_buffer(VkDeviceSize(w) * VkDeviceSize(h) * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
}

// Destroys at once, so the GPU must be done with the target; resize waits for that. The
// framebuffer goes before the image view it refers to, and the format is carried over for the next
// make_target.
void Context::destroy_target() {
    if (framebuffer_) vkDestroyFramebuffer(device_, framebuffer_, nullptr);
    framebuffer_ = VK_NULL_HANDLE;
    destroy_now(shadow_);
    const VkFormat f = target_.format;
    destroy_now(target_);
    target_.format = f;
}

// Replaces the swapchain, its image list and its semaphores. Returns false with a reason in error,
// which may be null. A true result does not promise a swapchain: a window of zero size also
// returns true, with swap_stale_ set so that end_frame tries again.
bool Context::make_swapchain(std::string* error) {
    VkSurfaceCapabilitiesKHR caps;
    check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_, surface_, &caps));
    VkExtent2D extent = caps.currentExtent;
    // This value means that the surface takes its size from the swapchain, so the target's size is
    // used.
    if (extent.width == UINT32_MAX) extent = {target_.width, target_.height};
    extent.width = std::clamp(extent.width, caps.minImageExtent.width, caps.maxImageExtent.width);
    extent.height = std::clamp(extent.height, caps.minImageExtent.height, caps.maxImageExtent.height);
    if (extent.width == 0 || extent.height == 0) {
        swap_stale_ = true; // minimised: nothing to present to until it comes back
        return true;
    }
    const VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if ((caps.supportedUsageFlags & usage) != usage) {
        if (error) *error = "the window's swapchain cannot be copied to";
        return false;
    }
    // Chosen once and kept for later swapchains. The wanted formats form the outer loop, so BGRA
    // wins over RGBA even if the surface lists it second.
    if (swap_format_ == VK_FORMAT_UNDEFINED) {
        uint32_t n = 0;
        check(vkGetPhysicalDeviceSurfaceFormatsKHR(physical_, surface_, &n, nullptr));
        std::vector<VkSurfaceFormatKHR> formats(n);
        check(vkGetPhysicalDeviceSurfaceFormatsKHR(physical_, surface_, &n, formats.data()));
        // Cairo blends and shows the bytes as they are: a UNORM format, never an sRGB one.
        for (VkFormat want : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM})
            for (const auto& f : formats)
                if (swap_format_ == VK_FORMAT_UNDEFINED && f.format == want &&
                    f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
                    swap_format_ = want;
        if (swap_format_ == VK_FORMAT_UNDEFINED) {
            if (error) *error = "no 8-bit swapchain format";
            return false;
        }
    }
    // Presenting never waits for the display: the shell's own clock paces frames.
    uint32_t nm = 0;
    check(vkGetPhysicalDeviceSurfacePresentModesKHR(physical_, surface_, &nm, nullptr));
    std::vector<VkPresentModeKHR> modes(nm);
    check(vkGetPhysicalDeviceSurfacePresentModesKHR(physical_, surface_, &nm, modes.data()));
    // FIFO is the one mode every Vulkan surface must support, so it is the fallback. Mailbox
    // replaces a waiting image with the newer one.
    VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
    if (std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_MAILBOX_KHR) != modes.end())
        mode = VK_PRESENT_MODE_MAILBOX_KHR;
    // One more than the minimum, and at least three: a minimum of 2 gives 3, a minimum of 3 gives
    // 4. A maxImageCount of zero means no upper limit.
    uint32_t count = std::max(caps.minImageCount + 1, 3u);
    if (caps.maxImageCount) count = std::min(count, caps.maxImageCount);

    VkSwapchainKHR old = swapchain_;
    VkSwapchainCreateInfoKHR ci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    ci.surface = surface_;
    ci.minImageCount = count;
    ci.imageFormat = swap_format_;
    ci.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    ci.imageExtent = extent;
    ci.imageArrayLayers = 1;
    ci.imageUsage = usage;
    ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                          ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                          : caps.currentTransform;
    // Opaque if offered; otherwise x & -x keeps the lowest supported bit, so flags 6 (binary 110)
    // give 2.
    ci.compositeAlpha =
        (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
            ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
            : VkCompositeAlphaFlagBitsKHR(caps.supportedCompositeAlpha & -caps.supportedCompositeAlpha);
    ci.presentMode = mode;
    ci.clipped = VK_TRUE;
    ci.oldSwapchain = old;
    VkSwapchainKHR made = VK_NULL_HANDLE;
    const VkResult r = vkCreateSwapchainKHR(device_, &ci, nullptr, &made);
    // Must run before swapchain_ is set to made, because it clears swapchain_ and compares the old
    // handle with the one to keep.
    destroy_swapchain(made); // the old one goes once the new one exists (or failed)
    if (r != VK_SUCCESS) {
        if (r == VK_ERROR_DEVICE_LOST || r == VK_ERROR_SURFACE_LOST_KHR) check(r);
        if (error) *error = "no swapchain on the window";
        swap_stale_ = true;
        return false;
    }
    swapchain_ = made;
    swap_extent_ = extent;
    uint32_t ni = 0;
    check(vkGetSwapchainImagesKHR(device_, swapchain_, &ni, nullptr));
    swap_images_.resize(ni);
    check(vkGetSwapchainImagesKHR(device_, swapchain_, &ni, swap_images_.data()));
    // One semaphore for each image, so that end_frame can index both lists with the acquired image
    // index.
    presented_.resize(ni);
    for (VkSemaphore& s : presented_) {
        VkSemaphoreCreateInfo sem{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        check(vkCreateSemaphore(device_, &sem, nullptr, &s));
    }
    swap_stale_ = false;
    return true;
}

// Drops the current swapchain unless it is the handle in keep; a null keep destroys whatever there
// is. The device is idled first because submitted frames may still use the semaphores and images.
// The images belong to the swapchain, so their list is only cleared.
void Context::destroy_swapchain(VkSwapchainKHR keep) {
    if (swapchain_ || !presented_.empty()) vkDeviceWaitIdle(device_);
    for (VkSemaphore s : presented_)
        if (s) vkDestroySemaphore(device_, s, nullptr);
    presented_.clear();
    swap_images_.clear();
    if (swapchain_ && swapchain_ != keep) vkDestroySwapchainKHR(device_, swapchain_, nullptr);
    swapchain_ = VK_NULL_HANDLE;
}

// Sizes are clamped before the comparison, so resize(0, 0) on a 1x1 target does nothing. The old
// pixels are not carried over, so the caller has to draw everything again. Call it between frames,
// as a command buffer being recorded may refer to the old target.
void Context::resize(int w, int h) {
    if (lost_) return;
    w = std::max(1, w);
    h = std::max(1, h);
    if (uint32_t(w) == target_.width && uint32_t(h) == target_.height) return;
    vkDeviceWaitIdle(device_);
    destroy_target();
    make_target(w, h);
    swap_stale_ = true;
}

// Takes the place of the swapchain half of end_frame: it ends and submits cb, waits for it, then
// sends the pixels. Empty damage means the whole target.
void Context::put_damage(VkCommandBuffer cb, std::span<const IRect> damage) {
    Slot& s = slots_[slot_];
    const IRect whole{0, 0, int(target_.width), int(target_.height)};
    const IRect all[] = {whole};
    if (damage.empty()) damage = all;
    transition(cb, target_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    std::vector<VkBufferImageCopy> regions;
    for (const IRect& d : damage) {
        // Damage may reach past the target, but a copy region may not. If nothing is left, the
        // frame is still submitted and only the copy is skipped, since Vulkan rejects a copy with
        // no regions.
        const IRect r = d.intersection(whole);
        if (r.empty()) continue;
        VkBufferImageCopy c{};
        // The shadow has the target's own row length, so a pixel sits at (y * width + x) * 4: in a
        // target 100 wide, x 10 and y 2 give byte 840.
        c.bufferOffset = (VkDeviceSize(r.y) * target_.width + VkDeviceSize(r.x)) * 4;
        c.bufferRowLength = target_.width;
        c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        c.imageOffset = {r.x, r.y, 0};
        c.imageExtent = {uint32_t(r.w), uint32_t(r.h), 1};
        regions.push_back(c);
    }
    if (!regions.empty())
        vkCmdCopyImageToBuffer(cb, target_.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, shadow_.buffer,
                               uint32_t(regions.size()), regions.data());
    VkBufferMemoryBarrier host{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
    host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    host.srcQueueFamilyIndex = host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    host.buffer = shadow_.buffer;
    host.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1,
                         &host, 0, nullptr);
    check(vkEndCommandBuffer(cb));
    check(vkResetFences(device_, 1, &s.fence));
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cb;
    check(vkQueueSubmit(queue_, 1, &si, s.fence));
    // Waits here and not at the next use of the slot: the CPU reads the shadow right below, and
    // all slots share that one buffer.
    check(vkWaitForFences(device_, 1, &s.fence, VK_TRUE, UINT64_MAX));
    // Bands of rows within the server's request size.
    const auto* pixels = static_cast<const uint32_t*>(shadow_.mapped);
    const size_t header = 32;
    for (const VkBufferImageCopy& c : regions) {
        const int x = c.imageOffset.x, w = int(c.imageExtent.width);
        const int bottom = c.imageOffset.y + int(c.imageExtent.height);
        // With a limit of 262140 bytes and a rectangle 1000 pixels wide, (262140 - 32) / 4000
        // gives bands of 65 rows. At least one row is sent, so the loop always advances.
        const int band = std::max(1, int((max_request_ - header) / (size_t(w) * 4)));
        for (int y = c.imageOffset.y; y < bottom; y += band) {
            const int rows = std::min(band, bottom - y);
            band_.resize(size_t(w) * size_t(rows));
            // The shadow's rows are a full target width apart, while the request wants rows of
            // exactly w pixels, so each band is packed first.
            for (int k = 0; k < rows; ++k)
                std::memcpy(band_.data() + size_t(k) * size_t(w),
                            pixels + size_t(y + k) * target_.width + size_t(x), size_t(w) * 4);
            xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, uint16_t(w), uint16_t(rows),
                          int16_t(x), int16_t(y), 0, depth_, uint32_t(band_.size() * 4),
                          reinterpret_cast<const uint8_t*>(band_.data()));
        }
    }
    // xcb queues requests on the client side; without the flush the pixels could wait there until
    // some later call.
    xcb_flush(conn_);
}

} // namespace tk::gpu::vk
