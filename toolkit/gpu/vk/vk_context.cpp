/*
 * Runs Vulkan for one xcb window: it chooses a device, records each frame into a command buffer,
 * draws onto a target image that outlives the frame, and shows that image either through a
 * swapchain or by sending its pixels to the X server. A frame goes begin_frame, uploads, one or
 * more begin_pass/end_pass pairs, then end_frame, which submits and presents. Frames rotate
 * through a ring of slots, each with its own command buffer, fence and streaming memory, and
 * retired objects wait in the slot until its fence shows the device is done with them. A Vulkan
 * failure passed to check() sets lost_ and throws DeviceLost, after which the context takes no
 * more frames.
 */
#include "toolkit/gpu/vk/vk_context.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <xcb/xcb.h>

#include "toolkit/gpu/keep_drivers.h"

// Vulkan structures are written `T info{VK_STRUCTURE_TYPE_...}`: the type tag first and every
// other member zero, which is what the API expects of fields left out.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tk::gpu::vk {

namespace {

// These switches are shared by the whole process and read while a context starts, so changing one
// has no effect on a context that already exists.
std::atomic<bool> validation_on{false};
std::atomic<bool> forced_unavailable{false};
std::atomic<bool> swapchain_on_software{false};
// Counts over all contexts and is not reset here, so a caller compares the value before and after.
// Atomic because the layer may report from whichever thread made the faulty call.
std::atomic<uint64_t> error_count{0};
// In nanoseconds: a quarter of a second, the longest end_frame blocks waiting for a swapchain
// image.
constexpr uint64_t acquire_timeout_ns = 250'000'000;

// Called by the validation layer. Warnings arrive too, since init asks for them, but only messages
// with the error bit are counted and printed.
VKAPI_ATTR VkBool32 VKAPI_CALL on_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                          VkDebugUtilsMessageTypeFlagsEXT,
                                          const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
        error_count.fetch_add(1);
        // Test builds only turn the layer on; the message is what a failing test needs to show.
        fprintf(stderr, "vulkan validation: %s\n", data && data->pMessage ? data->pMessage : "?");
    }
    // The API wants VK_FALSE here: VK_TRUE would make the Vulkan call that triggered the message
    // fail.
    return VK_FALSE;
}

// The usual two calls, one for the count and one to fill the list. When the first finds nothing, n
// stays 0, the list is empty and the answer is false.
bool has_layer(const char* name) {
    uint32_t n = 0;
    vkEnumerateInstanceLayerProperties(&n, nullptr);
    std::vector<VkLayerProperties> layers(n);
    vkEnumerateInstanceLayerProperties(&n, layers.data());
    for (const auto& l : layers)
        if (std::strcmp(l.layerName, name) == 0) return true;
    return false;
}

bool has_instance_extension(const char* name) {
    uint32_t n = 0;
    if (vkEnumerateInstanceExtensionProperties(nullptr, &n, nullptr) != VK_SUCCESS) return false;
    std::vector<VkExtensionProperties> ext(n);
    vkEnumerateInstanceExtensionProperties(nullptr, &n, ext.data());
    for (const auto& e : ext)
        if (std::strcmp(e.extensionName, name) == 0) return true;
    return false;
}

// Asked per device, since two drivers on one machine can differ. A failed query leaves n at 0 and
// so reads as "not supported".
bool has_device_extension(VkPhysicalDevice d, const char* name) {
    uint32_t n = 0;
    vkEnumerateDeviceExtensionProperties(d, nullptr, &n, nullptr);
    std::vector<VkExtensionProperties> ext(n);
    vkEnumerateDeviceExtensionProperties(d, nullptr, &n, ext.data());
    for (const auto& e : ext)
        if (std::strcmp(e.extensionName, name) == 0) return true;
    return false;
}

// Orders devices for init, higher is better. An unknown type ranks 0, which still beats init's
// starting value of -1, so such a device is used when it is the only one that fits.
int device_rank(VkPhysicalDeviceType t) {
    switch (t) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        return 4;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        return 3;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        return 1;
    default:
        return 0;
    }
}

// A barrier over the single mip level and layer that the images here have, with no change of queue
// family. The access masks are deliberately broad, to go with the all-commands stages in
// transition(); end_frame narrows them for swapchain images.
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

void set_validation(bool on) {
    validation_on.store(on);
}
bool validation_enabled() {
    return validation_on.load();
}
uint64_t validation_errors() {
    return error_count.load();
}
void set_unavailable(bool on) {
    forced_unavailable.store(on);
}
void set_swapchain_on_software(bool on) {
    swapchain_on_software.store(on);
}

// Either a fully started context or null with `error` set. When init fails halfway, the unique_ptr
// destroys the partly built context, and the destructor tests each handle, so whatever had been
// made by then is released.
std::unique_ptr<Context> Context::create(void* conn, uint32_t window, int w, int h, std::string& error) {
    if (forced_unavailable.load()) {
        error = "Vulkan is switched off";
        return nullptr;
    }
    std::unique_ptr<Context> c(new Context);
    try {
        if (c->init(conn, window, w, h, error)) return c;
    } catch (const DeviceLost&) {
        error = "the Vulkan device was lost while starting";
    }
    return nullptr;
}

// Passes success and "suboptimal" and throws on everything else, including codes that are not
// errors, such as VK_TIMEOUT. Callers that expect such a code, like end_frame when acquiring or
// sampler_set with a full pool, must look at the result before handing it over.
void Context::check(VkResult r) {
    if (r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR) return;
    // Every other failure (device lost, surface lost, out of memory) ends Vulkan for this
    // window: the renderer behind it takes over.
    lost_ = true;
    throw DeviceLost{};
}

// Builds everything in order of dependency: instance, surface, device, command slots, render pass,
// descriptor layout, target, and last the way of presenting. Returning false gives a reason in
// `error`; a failed check() throws instead and create() turns that into a message.
bool Context::init(void* conn_ptr, uint32_t window, int w, int h, std::string& error) {
    auto* conn = static_cast<xcb_connection_t*>(conn_ptr);
    if (!conn || !window) {
        error = "no window";
        return false;
    }
    if (!has_instance_extension(VK_KHR_XCB_SURFACE_EXTENSION_NAME)) {
        error = "no Vulkan driver with xcb surfaces";
        return false;
    }
    std::vector<const char*> extensions{VK_KHR_SURFACE_EXTENSION_NAME, VK_KHR_XCB_SURFACE_EXTENSION_NAME};
    std::vector<const char*> layers;
    // Validation needs both the layer and the debug extension. If either is not installed the
    // context starts without it, rather than failing.
    const bool validate = validation_on.load() && has_layer("VK_LAYER_KHRONOS_validation") &&
                          has_instance_extension(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    if (validate) {
        layers.push_back("VK_LAYER_KHRONOS_validation");
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    }
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "Orvel editor";
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ici.pApplicationInfo = &app;
    ici.enabledExtensionCount = uint32_t(extensions.size());
    ici.ppEnabledExtensionNames = extensions.data();
    ici.enabledLayerCount = uint32_t(layers.size());
    ici.ppEnabledLayerNames = layers.data();
    VkDebugUtilsMessengerCreateInfoEXT dci{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    dci.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
    dci.messageType =
        VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
    dci.pfnUserCallback = on_message;
    if (validate) ici.pNext = &dci; // instance creation and destruction are checked too
    if (vkCreateInstance(&ici, nullptr, &instance_) != VK_SUCCESS) {
        // The output handle has no defined value after a failed call. Reset, so that the
        // destructor does not destroy something that was never made; the surface and the device
        // below are handled the same way.
        instance_ = VK_NULL_HANDLE;
        error = "no Vulkan instance";
        return false;
    }
    if (validate) {
        // An extension function is not exported by the loader, so its address has to be asked for.
        // Without it the context runs on with no messenger.
        auto make = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance_, "vkCreateDebugUtilsMessengerEXT"));
        if (make) make(instance_, &dci, nullptr, &messenger_);
    }

    VkXcbSurfaceCreateInfoKHR sci{VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR};
    sci.connection = conn;
    sci.window = window;
    if (vkCreateXcbSurfaceKHR(instance_, &sci, nullptr, &surface_) != VK_SUCCESS) {
        surface_ = VK_NULL_HANDLE;
        error = "no Vulkan surface on the window";
        return false;
    }

    // The best device that draws, presents to this window and runs Vulkan 1.1.
    uint32_t n = 0;
    vkEnumeratePhysicalDevices(instance_, &n, nullptr);
    std::vector<VkPhysicalDevice> devices(n);
    vkEnumeratePhysicalDevices(instance_, &n, devices.data());
    // Below the lowest rank, so that the first device that fits is always taken. Later ones
    // replace it only with a strictly higher rank: of two discrete GPUs the first listed stays,
    // and an integrated one (3) gives way to a discrete one (4).
    int best = -1;
    for (VkPhysicalDevice d : devices) {
        VkPhysicalDeviceProperties p;
        vkGetPhysicalDeviceProperties(d, &p);
        if (p.apiVersion < VK_API_VERSION_1_1 || !has_device_extension(d, VK_KHR_SWAPCHAIN_EXTENSION_NAME))
            continue;
        uint32_t nf = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(d, &nf, nullptr);
        std::vector<VkQueueFamilyProperties> families(nf);
        vkGetPhysicalDeviceQueueFamilyProperties(d, &nf, families.data());
        for (uint32_t f = 0; f < nf; ++f) {
            VkBool32 present = VK_FALSE;
            vkGetPhysicalDeviceSurfaceSupportKHR(d, f, surface_, &present);
            // One family has to do both drawing and presenting, because the context uses a single
            // queue and exclusive sharing. A device that has these only in separate families is
            // passed over.
            if (!(families[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) || !present) continue;
            if (device_rank(p.deviceType) > best) {
                best = device_rank(p.deviceType);
                software_ = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
                physical_ = d;
                family_ = f;
                device_name_ = p.deviceName;
            }
            // The first fitting family is enough; the rank belongs to the device, so its other
            // families could not change the choice.
            break;
        }
    }
    keep_drivers_loaded(); // the loader has loaded them by now
    if (!physical_) {
        error = "no Vulkan 1.1 device presents to the window";
        return false;
    }
    vkGetPhysicalDeviceMemoryProperties(physical_, &memory_);

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo qci{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    qci.queueFamilyIndex = family_;
    qci.queueCount = 1;
    qci.pQueuePriorities = &priority;
    const char* device_ext[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    VkDeviceCreateInfo dvi{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    dvi.queueCreateInfoCount = 1;
    dvi.pQueueCreateInfos = &qci;
    dvi.enabledExtensionCount = 1;
    dvi.ppEnabledExtensionNames = device_ext;
    if (vkCreateDevice(physical_, &dvi, nullptr, &device_) != VK_SUCCESS) {
        device_ = VK_NULL_HANDLE;
        error = "no Vulkan device";
        return false;
    }
    vkGetDeviceQueue(device_, family_, 0, &queue_);

    VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Lets begin_frame reset one slot's command buffer by itself; without this flag only the whole
    // pool could be reset, including buffers the device may still be running.
    pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pci.queueFamilyIndex = family_;
    check(vkCreateCommandPool(device_, &pci, nullptr, &pool_));
    for (Slot& s : slots_) {
        VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        ai.commandPool = pool_;
        ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        ai.commandBufferCount = 1;
        check(vkAllocateCommandBuffers(device_, &ai, &s.cmd));
        VkFenceCreateInfo fci{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        // Signalled from the start, as if a frame had already finished: begin_frame waits on the
        // fence before the slot's first submit and would otherwise wait for ever.
        fci.flags = VK_FENCE_CREATE_SIGNALED_BIT;
        check(vkCreateFence(device_, &fci, nullptr, &s.fence));
        VkSemaphoreCreateInfo sem{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        check(vkCreateSemaphore(device_, &sem, nullptr, &s.acquired));
    }

    // The window's pixels in the same byte order as the Cairo renderer's, so that snapshots
    // and the fallback agree; the window's swapchain format may differ (a blit converts).
    target_.format = VK_FORMAT_B8G8R8A8_UNORM;
    VkAttachmentDescription att{};
    att.format = target_.format;
    att.samples = VK_SAMPLE_COUNT_1_BIT;
    // Loading keeps what earlier frames drew, so a frame may repaint just part of the target. It
    // also means the target must have defined contents before the first pass, which begin_frame's
    // clear provides.
    att.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    att.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // The pass changes no layout: begin_pass brings the target into this one first, and it is
    // unchanged at the end, so the layout recorded in target_ stays true without an update.
    att.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    att.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    VkAttachmentReference color_ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &color_ref;
    VkSubpassDependency deps[2] = {};
    // What came before the pass (uploads, the first clear, an earlier pass) must be finished
    // before vertices are fetched, textures sampled or the target blended onto. transition()
    // records nothing when the layout already fits, so between two passes in a row this dependency
    // alone keeps the order.
    deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    deps[0].dstSubpass = 0;
    deps[0].srcStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[0].dstStageMask = VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                           VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[0].srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    deps[0].dstAccessMask = VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_SHADER_READ_BIT |
                            VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    // The other direction: colour written by the pass is complete before the copies in end_frame
    // or read_back read it, and before a following pass loads it.
    deps[1].srcSubpass = 0;
    deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    deps[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[1].dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    deps[1].dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT |
                            VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    VkRenderPassCreateInfo rpi{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    rpi.attachmentCount = 1;
    rpi.pAttachments = &att;
    rpi.subpassCount = 1;
    rpi.pSubpasses = &sub;
    rpi.dependencyCount = 2;
    rpi.pDependencies = deps;
    check(vkCreateRenderPass(device_, &rpi, nullptr, &pass_));

    VkSamplerCreateInfo smp{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    smp.magFilter = smp.minFilter = VK_FILTER_LINEAR;
    smp.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    // Sampling at or beyond an edge repeats the edge texels instead of wrapping round to the
    // opposite side.
    smp.addressModeU = smp.addressModeV = smp.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    smp.maxLod = 0.0f;
    check(vkCreateSampler(device_, &smp, nullptr, &sampler_));
    VkDescriptorSetLayoutBinding bindings[texture_bindings];
    for (uint32_t i = 0; i < texture_bindings; ++i)
        bindings[i] = {i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT,
                       nullptr};
    VkDescriptorSetLayoutCreateInfo dli{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    dli.bindingCount = texture_bindings;
    dli.pBindings = bindings;
    check(vkCreateDescriptorSetLayout(device_, &dli, nullptr, &sampler_layout_));
    add_descriptor_pool();

    // The order of these steps matters. start_put_image decides through gc_ which way frames are
    // shown; make_target reads gc_ to know whether it needs the shadow buffer; make_swapchain may
    // take its size from the target. A non-zero gc_ stands for "no swapchain" from here on.
    if (software_ && !swapchain_on_software.load()) start_put_image(conn, window);
    make_target(w, h);
    if (!gc_ && !make_swapchain(&error)) return false;
    return true;
}

// Switches the context to sending pixels with xcb_put_image, if the window's pixel format allows
// it. Each early return leaves gc_ at zero, and init then goes on to make a swapchain.
void Context::start_put_image(void* conn_ptr, uint32_t window) {
    auto* conn = static_cast<xcb_connection_t*>(conn_ptr);
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, window), nullptr);
    if (!g) return;
    const uint8_t depth = g->depth;
    // xcb allocates replies with malloc and leaves them to the caller to free.
    free(g);
    // The target's BGRA bytes are the server's pixels only for 32-bit pixels of depth 24 or 32,
    // least significant byte first; elsewhere the swapchain presents.
    const xcb_setup_t* setup = xcb_get_setup(conn);
    // Depth and storage size are separate things in X: a server may keep depth 24 in 32 bits per
    // pixel or packed in 24, and only the 32-bit layout matches the target's four bytes.
    bool bgra = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == depth && f.data->bits_per_pixel == 32) bgra = true;
    if (!bgra || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || (depth != 24 && depth != 32)) return;
    conn_ = conn;
    window_ = window;
    depth_ = depth;
    // xcb gives the limit in units of four bytes, so 65535 units are 262140 bytes. put_damage cuts
    // its images to this size.
    max_request_ = size_t(xcb_get_maximum_request_length(conn)) * 4;
    gc_ = xcb_generate_id(conn);
    xcb_create_gc(conn, gc_, window, 0, nullptr);
}

// Works on a context in any state of construction. Children go before their parents: slot
// contents, swapchain and target before the device, the surface after the swapchain, the instance
// last. Pipelines, images and buffers handed out by the create functions are not tracked here, so
// their holder must give them back before this runs; the xcb connection must still be open.
Context::~Context() {
    if (device_) {
        vkDeviceWaitIdle(device_); // a lost device returns at once
        for (size_t i = 0; i < slots_in_flight; ++i) {
            // Frees the retired descriptor sets through their pools, so it has to come before the
            // pools are destroyed below.
            release_slot(i);
            Slot& s = slots_[i];
            destroy_now(s.stream);
            if (s.fence) vkDestroyFence(device_, s.fence, nullptr);
            if (s.acquired) vkDestroySemaphore(device_, s.acquired, nullptr);
        }
        destroy_swapchain();
        destroy_target();
        for (VkDescriptorPool p : descriptor_pools_)
            vkDestroyDescriptorPool(device_, p, nullptr);
        if (sampler_layout_) vkDestroyDescriptorSetLayout(device_, sampler_layout_, nullptr);
        if (sampler_) vkDestroySampler(device_, sampler_, nullptr);
        if (pass_) vkDestroyRenderPass(device_, pass_, nullptr);
        if (pool_) vkDestroyCommandPool(device_, pool_, nullptr);
        vkDestroyDevice(device_, nullptr);
    }
    if (gc_) xcb_free_gc(conn_, gc_);
    if (surface_) vkDestroySurfaceKHR(instance_, surface_, nullptr);
    if (messenger_) {
        auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance_, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy) destroy(instance_, messenger_, nullptr);
    }
    if (instance_) vkDestroyInstance(instance_, nullptr);
}

// Finds a memory type that the resource accepts (bit i of `bits` stands for type i) and that has
// all of `want`. The first that also has all of `prefer` wins at once, otherwise the first plain
// match. With bits 0b0110, type 0 is skipped, and type 2 is chosen over type 1 only if type 2
// alone has the preferred flags.
uint32_t Context::memory_type(uint32_t bits, VkMemoryPropertyFlags want, VkMemoryPropertyFlags prefer) {
    uint32_t found = UINT32_MAX;
    for (uint32_t i = 0; i < memory_.memoryTypeCount; ++i) {
        if (!(bits & (1u << i))) continue;
        const VkMemoryPropertyFlags f = memory_.memoryTypes[i].propertyFlags;
        if ((f & want) != want) continue;
        if ((f & prefer) == prefer) return i;
        if (found == UINT32_MAX) found = i;
    }
    if (found == UINT32_MAX) {
        lost_ = true; // nothing to draw with: treated as a lost device
        throw DeviceLost{};
    }
    return found;
}

// Makes the target image, its framebuffer and, when frames go by put_damage, the shadow buffer of
// four bytes per pixel. Sizes below 1 are raised to 1, because Vulkan has no empty images. Any
// earlier target must have been destroyed first, as its handles are overwritten here.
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
    if (gc_) shadow_ = create_buffer(VkDeviceSize(w) * VkDeviceSize(h) * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
}

void Context::destroy_target() {
    if (framebuffer_) vkDestroyFramebuffer(device_, framebuffer_, nullptr);
    framebuffer_ = VK_NULL_HANDLE;
    destroy_now(shadow_);
    // The format is a setting, not part of the image: make_target creates the next image from it
    // and create_image compares with it, so it has to survive the reset that destroy_now does.
    const VkFormat f = target_.format;
    destroy_now(target_);
    target_.format = f;
}

// Makes the swapchain, or replaces it when the window has changed. True with no new swapchain is
// possible: a window of zero size is no error, it only leaves swap_stale_ set so that a later
// end_frame tries again. `error` may be null, as it is when called from end_frame.
bool Context::make_swapchain(std::string* error) {
    VkSurfaceCapabilitiesKHR caps;
    check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_, surface_, &caps));
    VkExtent2D extent = caps.currentExtent;
    // This value means that the window system leaves the size to the swapchain, so the target's
    // size is used.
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
    // Chosen once and kept for later swapchains. BGRA is looked for first because it equals the
    // target's format, which lets end_frame copy instead of converting with a blit.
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
    // FIFO is the one mode that each Vulkan driver must offer, so it needs no lookup; mailbox
    // replaces it where it is listed.
    VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
    if (std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_MAILBOX_KHR) != modes.end())
        mode = VK_PRESENT_MODE_MAILBOX_KHR;
    // One more than the driver's minimum, and at least three. A minimum of 2 gives 3, a minimum of
    // 3 gives 4, and a maximum of 2 brings either down to 2. A maximum of 0 means there is no
    // limit.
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
    // Opaque where possible, so the target's alpha does not let the desktop show through.
    // Otherwise the lowest supported bit, since exactly one must be given: x & -x keeps just that
    // bit, for example 0b1010 becomes 0b0010.
    ci.compositeAlpha =
        (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
            ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
            : VkCompositeAlphaFlagBitsKHR(caps.supportedCompositeAlpha & -caps.supportedCompositeAlpha);
    ci.presentMode = mode;
    ci.clipped = VK_TRUE;
    ci.oldSwapchain = old;
    VkSwapchainKHR made = VK_NULL_HANDLE;
    const VkResult r = vkCreateSwapchainKHR(device_, &ci, nullptr, &made);
    destroy_swapchain(made); // the old one goes once the new one exists (or failed)
    if (r != VK_SUCCESS) {
        // A lost device or surface ends the context by throwing. Other failures leave it without a
        // swapchain but marked stale, and the next end_frame tries again.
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
    // One semaphore for each swapchain image rather than each slot: a slot's fence says nothing
    // about when the presentation has finished with its semaphore, while getting the same image
    // back from the swapchain does.
    presented_.resize(ni);
    for (VkSemaphore& s : presented_) {
        VkSemaphoreCreateInfo sem{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        check(vkCreateSemaphore(device_, &sem, nullptr, &s));
    }
    swap_stale_ = false;
    return true;
}

// Drops the swapchain with its semaphores and image list; the images belong to the swapchain and
// are not destroyed singly. make_swapchain passes the new swapchain as `keep`, or null if it could
// not be made; the old one is retired in both cases, having been given as oldSwapchain.
void Context::destroy_swapchain(VkSwapchainKHR keep) {
    // The semaphores may still be in use by submitted work, so the device has to come to rest
    // before they are destroyed.
    if (swapchain_ || !presented_.empty()) vkDeviceWaitIdle(device_);
    for (VkSemaphore s : presented_)
        if (s) vkDestroySemaphore(device_, s, nullptr);
    presented_.clear();
    swap_images_.clear();
    if (swapchain_ && swapchain_ != keep) vkDestroySwapchainKHR(device_, swapchain_, nullptr);
    swapchain_ = VK_NULL_HANDLE;
}

void Context::wait_idle() {
    if (device_) vkDeviceWaitIdle(device_); // a lost device returns at once
}

// Replaces the target at once, so it must be called between frames and not while one is being
// recorded. The old pixels are not carried over, and the caller has to draw everything again. The
// swapchain is only marked here and made anew in the next end_frame. Repeating the current size
// costs nothing.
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

// Destroys what was retired while slot i was current. Only valid once the slot's fence has
// signalled or the device is idle, which begin_frame and the destructor see to before calling.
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

// Moves on to the next slot and opens its command buffer. The wait on its fence is what limits how
// far the program can run ahead of the device: with all slots in flight it blocks here until the
// oldest frame is done. Only after that wait may the slot's streaming memory be written from the
// start again.
VkCommandBuffer Context::begin_frame() {
    if (lost_) throw DeviceLost{};
    slot_ = (slot_ + 1) % slots_in_flight;
    Slot& s = slots_[slot_];
    check(vkWaitForFences(device_, 1, &s.fence, VK_TRUE, UINT64_MAX));
    release_slot(slot_);
    s.used = 0;
    check(vkResetCommandBuffer(s.cmd, 0));
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    check(vkBeginCommandBuffer(s.cmd, &bi));
    // Also needed by the render pass, which loads the old contents: without a clear the first
    // frame would blend onto undefined memory.
    if (target_.layout == VK_IMAGE_LAYOUT_UNDEFINED) {
        // A new target starts transparent black, as a new Cairo buffer does.
        transition(s.cmd, target_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        const VkClearColorValue zero{};
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdClearColorImage(s.cmd, target_.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    }
    return s.cmd;
}

// The buffer of the current slot, open for recording only between begin_frame and end_frame.
VkCommandBuffer Context::command_buffer() const {
    return slots_[slot_].cmd;
}

// Records a layout change and notes the new layout right away, before the device has carried it
// out. The note is therefore true only if command buffers are submitted in the order they were
// recorded. Barriers like this one must be recorded outside the render pass.
void Context::transition(VkCommandBuffer cb, Image& img, VkImageLayout to) {
    if (img.layout == to) return;
    const VkImageMemoryBarrier b = image_barrier(img.image, img.layout, to);
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &b);
    img.layout = to;
}

// Starts drawing on the whole target. With `clear` null the earlier pixels stay; otherwise it
// points to four floats, red, green, blue and alpha, that are written to every pixel without
// blending. Viewport and scissor are set here since the pipelines leave them dynamic, and a caller
// that narrows the scissor gets the full one back with the next pass.
void Context::begin_pass(const float* clear) {
    VkCommandBuffer cb = command_buffer();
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

// Closes and submits the frame, then shows it. False means that the frame was drawn but not shown,
// because no swapchain image was to be had; the target keeps the pixels for a later present.
// `damage` matters only to put_damage, as the swapchain path copies the whole target.
bool Context::end_frame(std::span<const IRect> damage) {
    Slot& s = slots_[slot_];
    if (lost_) throw DeviceLost{};
    if (gc_) {
        put_damage(s.cmd, damage);
        return true;
    }
    // Failing to get a swapchain here is not fatal unless the device or surface is lost: the
    // drawing is still submitted, so uploads and target contents are not missed by later frames.
    if (swap_stale_ || !swapchain_) make_swapchain(nullptr);
    uint32_t index = UINT32_MAX;
    if (swapchain_) {
        // Bounded: a window server that stops taking frames must not hang the window thread.
        const VkResult r = vkAcquireNextImageKHR(device_, swapchain_, acquire_timeout_ns, s.acquired,
                                                 VK_NULL_HANDLE, &index);
        if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_TIMEOUT || r == VK_NOT_READY) {
            // After a timeout the swapchain is still good and is kept. In these cases the
            // semaphore will not be signalled, so index goes back to UINT32_MAX and the submit
            // below must not wait on it.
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
        // Starting from the undefined layout drops the image's old contents, which are about to be
        // overwritten, and spares keeping track of the layout of each swapchain image.
        VkImageMemoryBarrier to_dst = image_barrier(swap_images_[index], VK_IMAGE_LAYOUT_UNDEFINED,
                                                    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        // There are no earlier writes to wait for, only the acquire. The barrier's source stage is
        // the one at which the submit waits for the semaphore, so the layout change cannot run
        // before the image is really available.
        to_dst.srcAccessMask = 0;
        vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &to_dst);
        // Target and window can differ in size for a moment during a resize. The smaller of each
        // side keeps the copy inside both images: 800x600 onto 790x610 copies 790x600.
        const uint32_t cw = std::min(target_.width, swap_extent_.width);
        const uint32_t ch = std::min(target_.height, swap_extent_.height);
        if (swap_format_ == target_.format) {
            VkImageCopy region{};
            region.srcSubresource = region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.extent = {cw, ch, 1};
            vkCmdCopyImage(cb, target_.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, swap_images_[index],
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        } else {
            // A plain copy moves raw bytes and would swap red and blue between BGRA and RGBA,
            // whereas a blit converts by channel. Both rectangles have the same size, so nothing
            // is scaled.
            VkImageBlit blit{};
            blit.srcSubresource = blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            blit.srcOffsets[1] = blit.dstOffsets[1] = {int32_t(cw), int32_t(ch), 1};
            vkCmdBlitImage(cb, target_.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, swap_images_[index],
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_NEAREST);
        }
        VkImageMemoryBarrier to_present = image_barrier(
            swap_images_[index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
        to_present.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        // Presenting needs no access mask: the semaphore signalled by the submit makes the pixels
        // visible to it.
        to_present.dstAccessMask = 0;
        vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &to_present);
    }
    check(vkEndCommandBuffer(cb));
    // Reset only now, directly before the submit that will signal it. Resetting in begin_frame
    // would leave the fence unsignalled if the frame were given up halfway, and a later wait on it
    // would not end.
    check(vkResetFences(device_, 1, &s.fence));
    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cb;
    if (index != UINT32_MAX) {
        si.waitSemaphoreCount = 1;
        si.pWaitSemaphores = &s.acquired;
        si.pWaitDstStageMask = &wait_stage;
        si.signalSemaphoreCount = 1;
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
        // The image may no longer match the window, so the next end_frame builds a new swapchain
        // before it acquires.
        swap_stale_ = true;
        return true; // shown or not, the next present copies the whole target again
    }
    check(r);
    return true;
}

// Shows the frame without a swapchain: copies the damaged rectangles from the target into the
// mapped shadow buffer, waits until the device has finished, and sends them to the window. Empty
// damage means the whole target. Unlike the swapchain path this one always waits for its own
// frame.
void Context::put_damage(VkCommandBuffer cb, std::span<const IRect> damage) {
    Slot& s = slots_[slot_];
    const IRect whole{0, 0, int(target_.width), int(target_.height)};
    const IRect all[] = {whole};
    if (damage.empty()) damage = all;
    transition(cb, target_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    std::vector<VkBufferImageCopy> regions;
    for (const IRect& d : damage) {
        // Clipped, since a copy outside the image is not allowed. Rectangles wholly outside are
        // dropped; if none remain, the frame is still submitted below for the drawing it holds.
        const IRect r = d.intersection(whole);
        if (r.empty()) continue;
        VkBufferImageCopy c{};
        // The shadow buffer is laid out like the full target, so each rectangle lands at its own
        // place: x 10, y 2 in a target 800 wide starts at (2 * 800 + 10) * 4 = 6440 bytes.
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
    // Waiting for the fence tells that the copy is done but does not make its writes visible to
    // the CPU; this barrier does, and is needed for coherent memory as well.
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
    check(vkWaitForFences(device_, 1, &s.fence, VK_TRUE, UINT64_MAX));
    // Bands of rows within the server's request size.
    const auto* pixels = static_cast<const uint32_t*>(shadow_.mapped);
    const size_t header = 32;
    for (const VkBufferImageCopy& c : regions) {
        const int x = c.imageOffset.x, w = int(c.imageExtent.width);
        const int bottom = c.imageOffset.y + int(c.imageExtent.height);
        // Rows that fit in one request beside its header. With a limit of 262140 bytes and a width
        // of 1000 that is 262108 / 4000 = 65, so 200 damaged rows go out as 65, 65, 65 and 5. At
        // least one row is taken, or the loop would not advance.
        const int band = std::max(1, int((max_request_ - header) / (size_t(w) * 4)));
        for (int y = c.imageOffset.y; y < bottom; y += band) {
            const int rows = std::min(band, bottom - y);
            band_.resize(size_t(w) * size_t(rows));
            // xcb wants the rows without gaps, while in the shadow buffer they lie a full target
            // width apart. band_ can be refilled for the next request straight away, as xcb has
            // copied or written the data when the call returns.
            for (int k = 0; k < rows; ++k)
                std::memcpy(band_.data() + size_t(k) * size_t(w),
                            pixels + size_t(y + k) * target_.width + size_t(x), size_t(w) * 4);
            xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, uint16_t(w), uint16_t(rows),
                          int16_t(x), int16_t(y), 0, depth_, uint32_t(band_.size() * 4),
                          reinterpret_cast<const uint8_t*>(band_.data()));
        }
    }
    xcb_flush(conn_);
}

// Hands out a piece of the current slot's mapped buffer, for data that lives for one frame. The
// slice must be filled before end_frame and not used later, because the slot starts from offset 0
// again when its turn comes. `align` must not be zero.
StreamSlice Context::stream(VkDeviceSize bytes, VkDeviceSize align) {
    Slot& s = slots_[slot_];
    // Rounds up to a multiple of align: with 100 bytes used and an alignment of 16, (100 + 15) /
    // 16 * 16 gives 112.
    VkDeviceSize at = (s.used + align - 1) / align * align;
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

// Makes a buffer that stays mapped for its whole life; being coherent, it needs no flush after
// writing. Vulkan forbids empty buffers, so small sizes are raised to 16 bytes and b.size can be
// larger than what was asked for. The caller owns the result and ends it with retire() or
// destroy_now().
Buffer Context::create_buffer(VkDeviceSize bytes, VkBufferUsageFlags usage) {
    Buffer b;
    b.size = std::max<VkDeviceSize>(bytes, 16);
    VkBufferCreateInfo bi{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = b.size;
    bi.usage = usage;
    bi.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    check(vkCreateBuffer(device_, &bi, nullptr, &b.buffer));
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(device_, b.buffer, &req);
    VkMemoryAllocateInfo mai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    mai.allocationSize = req.size;
    // Mapped and coherent; device-local too where the device has such memory (unified memory,
    // resizable BAR), which is what a GPU reads fastest.
    mai.memoryTypeIndex = memory_type(
        req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
        VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    try {
        check(vkAllocateMemory(device_, &mai, nullptr, &b.memory));
        check(vkBindBufferMemory(device_, b.buffer, b.memory, 0));
        check(vkMapMemory(device_, b.memory, 0, VK_WHOLE_SIZE, 0, &b.mapped));
    } catch (...) {
        // The handles made so far are released here, as the caller never gets to see them.
        destroy_now(b);
        throw;
    }
    return b;
}

// Frees at once, so no submitted or recorded work may still use the buffer; retire() is for those
// that may be in use. Accepts empty and half-made buffers and leaves an empty one behind, so a
// second call does nothing.
void Context::destroy_now(Buffer& b) {
    if (b.memory) {
        if (b.mapped) vkUnmapMemory(device_, b.memory);
        vkFreeMemory(device_, b.memory, nullptr);
    }
    if (b.buffer) vkDestroyBuffer(device_, b.buffer, nullptr);
    b = Buffer{};
}

// Puts the buffer aside until the current slot comes round again, by which time its fence, and
// those of the frames before it, have been waited for. The caller's copy is emptied, and an
// already empty one is ignored.
void Context::retire(Buffer& b) {
    if (!b.buffer) return;
    slots_[slot_].dead_buffers.push_back(b);
    b = Buffer{};
}

// Makes a one-level 2D image in device memory with a view on it. Its contents are undefined until
// an upload, clear or draw. The caller owns it, as with buffers.
Image Context::create_image(uint32_t w, uint32_t h, VkFormat format) {
    Image img;
    img.format = format;
    img.width = w;
    img.height = h;
    VkImageCreateInfo ii{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = format;
    ii.extent = {w, h, 1};
    ii.mipLevels = ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
               VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    // Only the target is drawn onto. Texture formats do not ask for attachment use, which a device
    // need not support for them. The test relies on target_.format being set before the first
    // image is made.
    if (format != target_.format) ii.usage &= ~VkImageUsageFlags(VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
    check(vkCreateImage(device_, &ii, nullptr, &img.image));
    try {
        VkMemoryRequirements req;
        vkGetImageMemoryRequirements(device_, img.image, &req);
        VkMemoryAllocateInfo mai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        mai.allocationSize = req.size;
        mai.memoryTypeIndex = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        check(vkAllocateMemory(device_, &mai, nullptr, &img.memory));
        check(vkBindImageMemory(device_, img.image, img.memory, 0));
        VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        vi.image = img.image;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = format;
        vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        check(vkCreateImageView(device_, &vi, nullptr, &img.view));
    } catch (...) {
        destroy_now(img);
        throw;
    }
    return img;
}

void Context::destroy_now(Image& img) {
    if (img.view) vkDestroyImageView(device_, img.view, nullptr);
    if (img.image) vkDestroyImage(device_, img.image, nullptr);
    if (img.memory) vkFreeMemory(device_, img.memory, nullptr);
    img = Image{};
}

void Context::retire(Image& img) {
    if (!img.image) return;
    slots_[slot_].dead_images.push_back(img);
    img = Image{};
}

// Copies texels into a rectangle of the image by way of streaming memory, so `texels` may be freed
// on return. Rows must follow each other without padding. An empty rectangle or one past the
// image's edge is skipped without a word. To be called inside a frame but outside a pass, where
// copies are not allowed.
void Context::upload(Image& img, uint32_t x, uint32_t y, uint32_t w, uint32_t h, const void* texels,
                     uint32_t texel_bytes) {
    if (!w || !h || x + w > img.width || y + h > img.height) return;
    const VkDeviceSize bytes = VkDeviceSize(w) * h * texel_bytes;
    // Vulkan wants the offset to be a multiple of the texel size; 16 serves sizes of 1, 2, 4, 8
    // and 16 bytes.
    const StreamSlice staging = stream(bytes, 16);
    std::memcpy(staging.data, texels, size_t(bytes));
    VkCommandBuffer cb = command_buffer();
    // On the first upload the old contents are undefined and may be dropped; later ones start from
    // the shader-read layout, which keeps the texels outside the rectangle.
    transition(cb, img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkBufferImageCopy region{};
    region.bufferOffset = staging.offset;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {int32_t(x), int32_t(y), 0};
    region.imageExtent = {w, h, 1};
    vkCmdCopyBufferToImage(cb, staging.buffer, img.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // Back to the layout named in the descriptor sets, so the image can be sampled by the next
    // pass.
    transition(cb, img, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

// Sized so that sets and samplers run out together. The free flag allows single sets to be
// returned, which free_set depends on.
void Context::add_descriptor_pool() {
    VkDescriptorPoolSize ps{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, texture_bindings * sets_per_pool};
    VkDescriptorPoolCreateInfo dpi{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    dpi.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    dpi.maxSets = sets_per_pool;
    dpi.poolSizeCount = 1;
    dpi.pPoolSizes = &ps;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    check(vkCreateDescriptorPool(device_, &dpi, nullptr, &pool));
    descriptor_pools_.push_back(pool);
}

// Vulkan frees a set only through the pool it came from, hence the map. The device must be done
// with the set, so retire() is the way to drop one that has been drawn with.
void Context::free_set(VkDescriptorSet set) {
    auto it = set_pools_.find(set);
    if (it == set_pools_.end()) return;
    vkFreeDescriptorSets(device_, it->second, 1, &set);
    set_pools_.erase(it);
}

// Makes a set with one image for each binding, in order. No entry may be null, so a binding
// without a texture still needs some image. The views are written into the set now: if an image is
// replaced later, the set has to be retired and a new one made.
VkDescriptorSet Context::sampler_set(std::span<const Image* const, texture_bindings> images) {
    VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &sampler_layout_;
    VkDescriptorSet set = VK_NULL_HANDLE;
    // Pools that a freed set made room in are tried first; a new pool when all are full.
    bool made = false;
    for (VkDescriptorPool pool : descriptor_pools_) {
        ai.descriptorPool = pool;
        const VkResult r = vkAllocateDescriptorSets(device_, &ai, &set);
        if (r == VK_SUCCESS) {
            made = true;
            break;
        }
        // A full or fragmented pool only means trying the next one; anything else is a real
        // failure and throws.
        if (r != VK_ERROR_OUT_OF_POOL_MEMORY && r != VK_ERROR_FRAGMENTED_POOL) check(r);
    }
    if (!made) {
        add_descriptor_pool();
        ai.descriptorPool = descriptor_pools_.back();
        check(vkAllocateDescriptorSets(device_, &ai, &set));
    }
    // Either way ai.descriptorPool now names the pool that delivered the set.
    set_pools_[set] = ai.descriptorPool;
    VkDescriptorImageInfo info[texture_bindings];
    for (uint32_t i = 0; i < texture_bindings; ++i)
        info[i] = {sampler_, images[i]->view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstSet = set;
    // One write fills all bindings: a count beyond the first binding's single descriptor runs on
    // into the next ones, which Vulkan allows because init gives them the same type and stage.
    w.dstBinding = 0;
    w.descriptorCount = texture_bindings;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = info;
    vkUpdateDescriptorSets(device_, 1, &w, 0, nullptr);
    return set;
}

// The set goes back to its pool when the current slot is next reused. The caller's handle is not
// cleared and must not be bound again.
void Context::retire(VkDescriptorSet set) {
    if (set) slots_[slot_].dead_sets.push_back(set);
}

// Builds a pipeline for the context's render pass. Viewport and scissor are dynamic and the pass
// does not depend on the target's size, so a pipeline stays usable after resize(). The caller owns
// it and must pass it to destroy() before the context goes.
Pipeline Context::create_pipeline(const PipelineDesc& d) {
    Pipeline p;
    VkShaderModule modules[2] = {};
    const std::span<const uint32_t> code[2] = {d.vertex_spirv, d.fragment_spirv};
    for (int i = 0; i < 2; ++i) {
        VkShaderModuleCreateInfo mi{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        mi.codeSize = code[i].size_bytes();
        mi.pCode = code[i].data();
        check(vkCreateShaderModule(device_, &mi, nullptr, &modules[i]));
    }
    VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                                 {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = modules[0];
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = modules[1];
    stages[1].pName = "main";

    std::vector<VkVertexInputAttributeDescription> attrs;
    for (const VertexAttribute& a : d.attributes)
        attrs.push_back({a.location, a.binding, a.format, a.offset});
    VkPipelineVertexInputStateCreateInfo vin{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vin.vertexBindingDescriptionCount = uint32_t(d.bindings.size());
    vin.pVertexBindingDescriptions = d.bindings.data();
    vin.vertexAttributeDescriptionCount = uint32_t(attrs.size());
    vin.pVertexAttributeDescriptions = attrs.data();
    VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    ia.topology = d.topology;
    VkPipelineViewportStateCreateInfo vps{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    vps.viewportCount = vps.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState cba{};
    cba.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                         VK_COLOR_COMPONENT_A_BIT;
    cba.blendEnable = d.blend ? VK_TRUE : VK_FALSE;
    // Blending for colours already multiplied by their alpha: result = source + (1 - source alpha)
    // * destination. Half-transparent red (0.5, 0, 0, 0.5) over opaque white gives (1, 0.5, 0.5,
    // 1). A shader that put out unmultiplied colour would come out too bright.
    cba.srcColorBlendFactor = cba.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    cba.dstColorBlendFactor = cba.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    cba.colorBlendOp = cba.alphaBlendOp = VK_BLEND_OP_ADD;
    VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    cb.attachmentCount = 1;
    cb.pAttachments = &cba;
    const VkDynamicState dyn[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dy{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dy.dynamicStateCount = 2;
    dy.pDynamicStates = dyn;

    // The range is shared by both stages, so pushing constants must name both flags. Vulkan does
    // not allow a range of zero bytes, which is why the count below drops to 0 when there are
    // none.
    VkPushConstantRange pcr{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                            d.push_constant_bytes};
    VkPipelineLayoutCreateInfo li{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    li.setLayoutCount = d.set_layout ? 1 : 0;
    li.pSetLayouts = &d.set_layout;
    li.pushConstantRangeCount = d.push_constant_bytes ? 1 : 0;
    li.pPushConstantRanges = &pcr;
    VkResult r = vkCreatePipelineLayout(device_, &li, nullptr, &p.layout);
    if (r == VK_SUCCESS) {
        VkGraphicsPipelineCreateInfo gi{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
        gi.stageCount = 2;
        gi.pStages = stages;
        gi.pVertexInputState = &vin;
        gi.pInputAssemblyState = &ia;
        gi.pViewportState = &vps;
        gi.pRasterizationState = &rs;
        gi.pMultisampleState = &ms;
        gi.pColorBlendState = &cb;
        gi.pDynamicState = &dy;
        gi.layout = p.layout;
        gi.renderPass = pass_;
        r = vkCreateGraphicsPipelines(device_, VK_NULL_HANDLE, 1, &gi, nullptr, &p.pipeline);
    }
    // Shader modules are needed only while the pipeline is being made, so they go whether or not
    // that succeeded.
    for (VkShaderModule m : modules)
        if (m) vkDestroyShaderModule(device_, m, nullptr);
    if (r != VK_SUCCESS) {
        // Before check(), which throws: otherwise a layout made without its pipeline would be left
        // behind.
        destroy(p);
        check(r);
    }
    return p;
}

// Destroys at once, without going through a slot, so the device must have finished with the
// pipeline; wait_idle() first where it may still be in use.
void Context::destroy(Pipeline& p) {
    if (p.pipeline) vkDestroyPipeline(device_, p.pipeline, nullptr);
    if (p.layout) vkDestroyPipelineLayout(device_, p.layout, nullptr);
    p = Pipeline{};
}

// Returns the target's pixels as BGRA bytes, rows from the top without padding: 800x600 gives
// 1,920,000 bytes. It stalls until the device is idle and uses a command buffer of its own. Call
// it between frames: during recording, target_.layout already tells of changes that have not been
// submitted.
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
            out.assign(size_t(bytes), 0); // never drawn
        } else {
            // The target is left in this layout; the next begin_pass or present moves it on from
            // there.
            transition(cb, target_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {target_.width, target_.height, 1};
            vkCmdCopyImageToBuffer(cb, target_.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst.buffer, 1,
                                   &region);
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
        // Still empty means that the copy was recorded. The target is at least one pixel in size,
        // so the zero-filled result from above is never empty and is kept as it is.
        if (out.empty()) {
            const auto* p = static_cast<const uint8_t*>(dst.mapped);
            out.assign(p, p + bytes);
        }
    } catch (...) {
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
