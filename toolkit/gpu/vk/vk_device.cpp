// Starting and ending Vulkan on a window: the instance (with the validation layer in tests),
// the choice of device and queue, the objects every frame shares, teardown, and loss.
#include "toolkit/gpu/vk/vk_context.h"

#include <atomic>
#include <cstring>
#include <xcb/xcb.h>

#include "toolkit/gpu/gl_backend.h"
#include "toolkit/gpu/keep_drivers.h"

// Vulkan structures are written `T info{VK_STRUCTURE_TYPE_...}`: the type tag first and every
// other member zero, which is what the API expects of fields left out.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tk::gpu::vk {

namespace {

// These switches are read only while a Context starts: forced_unavailable in create, the other two
// in init. Changing one leaves windows that are already running as they are. They are atomic
// because any thread may set them while another starts a window.
std::atomic<bool> validation_on{false};
std::atomic<bool> forced_unavailable{false};
std::atomic<bool> swapchain_on_software{false};
// One running total for every instance in the process. Nothing here sets it back to zero, so a
// caller interested in a single stretch of work has to compare the values before and after it.
std::atomic<uint64_t> error_count{0};

// Called by the validation layer from inside the Vulkan call that caused the message, on that
// call's thread; hence the atomic counter.
VKAPI_ATTR VkBool32 VKAPI_CALL on_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                          VkDebugUtilsMessageTypeFlagsEXT,
                                          const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    // init subscribes to warnings as well, but they end here: only errors are printed and counted.
    if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
        error_count.fetch_add(1);
        // Test builds only turn the layer on; the message is what a failing test needs to show.
        fprintf(stderr, "vulkan validation: %s\n", data && data->pMessage ? data->pMessage : "?");
    }
    // VK_FALSE lets the Vulkan call that raised the message carry on; VK_TRUE would ask the layer
    // to abort it.
    return VK_FALSE;
}

// Asks twice, as Vulkan enumerations expect: first for the count alone, then for that many
// entries. With no layers installed the vector is empty and the answer is false.
bool has_layer(const char* name) {
    uint32_t n = 0;
    vkEnumerateInstanceLayerProperties(&n, nullptr);
    std::vector<VkLayerProperties> layers(n);
    vkEnumerateInstanceLayerProperties(&n, layers.data());
    for (const auto& l : layers)
        if (std::strcmp(l.layerName, name) == 0) return true;
    return false;
}

// The null layer name asks for what the loader and the installed drivers offer, leaving out
// extensions that come from a layer. A failed query counts as the extension being absent.
bool has_instance_extension(const char* name) {
    uint32_t n = 0;
    if (vkEnumerateInstanceExtensionProperties(nullptr, &n, nullptr) != VK_SUCCESS) return false;
    std::vector<VkExtensionProperties> ext(n);
    vkEnumerateInstanceExtensionProperties(nullptr, &n, ext.data());
    for (const auto& e : ext)
        if (std::strcmp(e.extensionName, name) == 0) return true;
    return false;
}

bool has_device_extension(VkPhysicalDevice d, const char* name) {
    uint32_t n = 0;
    vkEnumerateDeviceExtensionProperties(d, nullptr, &n, nullptr);
    std::vector<VkExtensionProperties> ext(n);
    vkEnumerateDeviceExtensionProperties(d, nullptr, &n, ext.data());
    for (const auto& e : ext)
        if (std::strcmp(e.extensionName, name) == 0) return true;
    return false;
}

// Orders device types for the choice in init; a higher number wins. Types not named here get 0,
// which still beats init's starting value of -1, so such a device is taken when nothing better
// presents to the window.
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

} // namespace

void set_validation(bool on) {
    validation_on.store(on);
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

// Every failure comes back as null with `error` set, whether init returns false or check throws.
// The half-built Context is then destroyed as `c` goes out of scope, so the destructor has to cope
// with a start that stopped at any step.
std::unique_ptr<Context> Context::create(void* conn, uint32_t window, int w, int h, std::string& error,
                                         bool gpu_only) {
    if (forced_unavailable.load()) {
        error = "Vulkan is switched off";
        return nullptr;
    }
    // The constructor is private, out of reach of std::make_unique, hence the plain new.
    std::unique_ptr<Context> c(new Context);
    try {
        if (c->init(conn, window, w, h, error, gpu_only)) return c;
    } catch (const DeviceLost&) {
        error = "the Vulkan device was lost while starting";
    }
    return nullptr;
}

// Suboptimal is a success code: the swapchain still presents, though it no longer matches the
// surface exactly. Anything else marks the context lost before throwing, so lost() is already true
// when the exception is caught. Calls whose failure is an ordinary outcome must test the result
// themselves instead of passing it here.
void Context::check(VkResult r) {
    if (r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR) return;
    // Every other failure (device lost, surface lost, out of memory) ends Vulkan for this
    // window: the renderer behind it takes over.
    lost_ = true;
    throw DeviceLost{};
}

// Builds everything in order of dependence: instance, surface, physical device, device, shared
// objects, then the target and the way to the window. Up to the creation of the device, a failure
// sets its own message and returns false; after that, check throws and create supplies the
// message. Nothing is undone here, since the destructor releases whatever was made.
bool Context::init(void* conn_ptr, uint32_t window, int w, int h, std::string& error, bool gpu_only) {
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
    // Validation needs the switch, the layer and the debug extension together. If one is lacking,
    // Vulkan starts without validation and reports no error.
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
    // Used twice: chained to the instance's creation info, and again to make the lasting messenger
    // once the instance exists.
    VkDebugUtilsMessengerCreateInfoEXT dci{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    dci.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
    dci.messageType =
        VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
    dci.pfnUserCallback = on_message;
    if (validate) ici.pNext = &dci; // instance creation and destruction are checked too
    if (vkCreateInstance(&ici, nullptr, &instance_) != VK_SUCCESS) {
        // A failed creation leaves the handle's value unspecified, and the destructor decides by
        // it, so it is put back to null. The surface and the device below get the same treatment.
        instance_ = VK_NULL_HANDLE;
        error = "no Vulkan instance";
        return false;
    }
    if (validate) {
        // An extension function has to be looked up through the instance. If it isn't found,
        // messenger_ stays null and the destructor skips it.
        auto make = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance_, "vkCreateDebugUtilsMessengerEXT"));
        if (make) make(instance_, &dci, nullptr, &messenger_);
    }

    // The surface comes before the choice of device, because whether a queue family can present is
    // asked for a particular surface.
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
    // Starts below every rank, so the first usable device is always taken. Later ones must be
    // strictly better: with a CPU device (1), an integrated GPU (3) and two discrete ones (4, 4),
    // best goes 1, 3, 4 and the first discrete GPU stays.
    int best = -1;
    for (VkPhysicalDevice d : devices) {
        VkPhysicalDeviceProperties p;
        vkGetPhysicalDeviceProperties(d, &p);
        // The swapchain extension is required even of a software device that may end up without a
        // swapchain, because the device below is created with it enabled.
        if (p.apiVersion < VK_API_VERSION_1_1 || !has_device_extension(d, VK_KHR_SWAPCHAIN_EXTENSION_NAME))
            continue;
        uint32_t nf = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(d, &nf, nullptr);
        std::vector<VkQueueFamilyProperties> families(nf);
        vkGetPhysicalDeviceQueueFamilyProperties(d, &nf, families.data());
        // Looks for the first family that both draws and presents. A single queue then does all
        // the work, and images never need handing from one family to another.
        for (uint32_t f = 0; f < nf; ++f) {
            VkBool32 present = VK_FALSE;
            vkGetPhysicalDeviceSurfaceSupportKHR(d, f, surface_, &present);
            if (!(families[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) || !present) continue;
            // These members are set together so that they always describe the same device.
            if (device_rank(p.deviceType) > best) {
                best = device_rank(p.deviceType);
                software_ = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
                physical_ = d;
                family_ = f;
                device_name_ = p.deviceName;
            }
            // One suitable family settles this device, whether or not it outranked the best so
            // far.
            break;
        }
    }
    keep_drivers_loaded(); // the loader has loaded them by now
    if (!physical_) {
        error = "no Vulkan 1.1 device presents to the window";
        return false;
    }
    if (gpu_only && software_) {
        // Before the device is made: that is what costs the time and the memory.
        error = "the only device, " + device_name_ + ", " + std::string(kOnTheCpu);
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
    // Lets one slot's command buffer be reset on its own; otherwise only the whole pool could be,
    // including a buffer the device may still be executing.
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
        // Created signalled because begin_frame waits for its slot: no frame has been submitted
        // yet, so an unsignalled fence would never let the first wait finish.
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
    // Loading, not clearing, is what keeps the last frame's pixels so that only the damage needs
    // drawing.
    att.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    att.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // The pass changes no layout: the target must already be a colour attachment when it begins
    // and is still one when it ends. An undefined initial layout here would allow the driver to
    // drop the pixels that the load is meant to keep.
    att.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    att.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    VkAttachmentReference color_ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &color_ref;
    VkSubpassDependency deps[2] = {};
    // Before the pass: uploads and earlier drawing to the target must be finished and visible
    // before vertices are fetched, textures sampled or pixels blended.
    deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    deps[0].dstSubpass = 0;
    deps[0].srcStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[0].dstStageMask = VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                           VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[0].srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    deps[0].dstAccessMask = VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_SHADER_READ_BIT |
                            VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    // After the pass: the drawn pixels must be visible to the copy that takes them out of the
    // target, and to a following pass that loads them.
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
    // Clamping keeps linear filtering at an image's border from mixing in texels of the opposite
    // edge.
    smp.addressModeU = smp.addressModeV = smp.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    smp.maxLod = 0.0f;
    check(vkCreateSampler(device_, &smp, nullptr, &sampler_));
    // With texture_bindings at 3 this gives bindings 0, 1 and 2, one image each, seen by the
    // fragment stage only. Shaders have to declare the same numbers.
    VkDescriptorSetLayoutBinding bindings[texture_bindings];
    for (uint32_t i = 0; i < texture_bindings; ++i)
        bindings[i] = {i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT,
                       nullptr};
    VkDescriptorSetLayoutCreateInfo dli{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    dli.bindingCount = texture_bindings;
    dli.pBindings = bindings;
    check(vkCreateDescriptorSetLayout(device_, &dli, nullptr, &sampler_layout_));
    add_descriptor_pool();

    // gc_ records which way frames reach the window. It is still 0 on a GPU, or when the test hook
    // asks for a swapchain, and then the swapchain is made below; a non-zero gc_ means damage is
    // put and no swapchain is created.
    if (software_ && !swapchain_on_software.load()) start_put_image(conn, window);
    make_target(w, h);
    if (!gc_ && !make_swapchain(&error)) return false;
    return true;
}

// Takes things down in reverse order of dependence: what belongs to the device, the device, the
// surface, the messenger, the instance. The handles are tested because init may have stopped
// before making them.
Context::~Context() {
    if (device_) {
        vkDeviceWaitIdle(device_); // a lost device returns at once
        // Slots go first, while the descriptor pools still exist, since their lists of retired
        // objects can hold sets from those pools.
        for (size_t i = 0; i < slots_in_flight; ++i) {
            release_slot(i);
            Slot& s = slots_[i];
            destroy_now(s.stream);
            if (s.fence) vkDestroyFence(device_, s.fence, nullptr);
            if (s.acquired) vkDestroySemaphore(device_, s.acquired, nullptr);
        }
        // The swapchain has to be gone before its surface is destroyed further down.
        destroy_swapchain();
        destroy_target();
        for (VkDescriptorPool p : descriptor_pools_)
            vkDestroyDescriptorPool(device_, p, nullptr);
        if (sampler_layout_) vkDestroyDescriptorSetLayout(device_, sampler_layout_, nullptr);
        if (sampler_) vkDestroySampler(device_, sampler_, nullptr);
        if (pass_) vkDestroyRenderPass(device_, pass_, nullptr);
        // Destroying the pool also frees the slots' command buffers, so they are not freed one by
        // one.
        if (pool_) vkDestroyCommandPool(device_, pool_, nullptr);
        vkDestroyDevice(device_, nullptr);
    }
    // Uses the X connection, so the window's owner must keep it open until the Context is gone.
    if (gc_) xcb_free_gc(conn_, gc_);
    if (surface_) vkDestroySurfaceKHR(instance_, surface_, nullptr);
    if (messenger_) {
        auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance_, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy) destroy(instance_, messenger_, nullptr);
    }
    if (instance_) vkDestroyInstance(instance_, nullptr);
}

} // namespace tk::gpu::vk
