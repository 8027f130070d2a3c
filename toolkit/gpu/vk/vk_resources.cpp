// What frames draw with: device memory, buffers, images and their uploads, descriptor sets
// of sampled images, and pipelines.
#include "toolkit/gpu/vk/vk_context.h"

#include <algorithm>
#include <cstring>

// Vulkan structures are written `T info{VK_STRUCTURE_TYPE_...}`: the type tag first and every
// other member zero, which is what the API expects of fields left out.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tk::gpu::vk {

// Makes one pass over the device's memory types: the first that has both the wanted and the
// preferred flags wins outright, and the first with only the wanted ones is kept as the fallback.
// If type 1 has the wanted flags and type 3 has the preferred one as well, 3 is returned; without
// type 3 it is 1. With no preferred flags the first match returns at once.
uint32_t Context::memory_type(uint32_t bits, VkMemoryPropertyFlags want, VkMemoryPropertyFlags prefer) {
    uint32_t found = UINT32_MAX;
    for (uint32_t i = 0; i < memory_.memoryTypeCount; ++i) {
        // Bit i of the mask says whether the resource may live in type i. Vulkan has at most 32
        // types, so the shift stays within the word.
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

// The buffer comes back bound and already mapped, and stays mapped until it is destroyed. The
// caller owns it and gives it up through retire or destroy_now.
Buffer Context::create_buffer(VkDeviceSize bytes, VkBufferUsageFlags usage) {
    Buffer b;
    // Vulkan refuses a buffer of size zero, so an empty request still gets 16 bytes, and size
    // reports the rounded figure.
    b.size = std::max<VkDeviceSize>(bytes, 16);
    VkBufferCreateInfo bi{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = b.size;
    bi.usage = usage;
    bi.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    check(vkCreateBuffer(device_, &bi, nullptr, &b.buffer));
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(device_, b.buffer, &req);
    VkMemoryAllocateInfo mai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    // The requirement may exceed the buffer's own size, through alignment and padding, so it is
    // what must be allocated.
    mai.allocationSize = req.size;
    // Mapped and coherent; device-local too where the device has such memory (unified memory,
    // resizable BAR), which is what a GPU reads fastest.
    mai.memoryTypeIndex = memory_type(
        req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
        VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // The buffer handle exists from here on. Whichever step fails, the members not reached yet are
    // still null, and destroy_now skips those.
    try {
        check(vkAllocateMemory(device_, &mai, nullptr, &b.memory));
        check(vkBindBufferMemory(device_, b.buffer, b.memory, 0));
        check(vkMapMemory(device_, b.memory, 0, VK_WHOLE_SIZE, 0, &b.mapped));
    } catch (...) {
        destroy_now(b);
        throw;
    }
    return b;
}

// Frees at once, so the device must have finished with the buffer. Null members are skipped, which
// lets create_buffer hand over a half-made one, and the reset at the end makes a second call do
// nothing.
void Context::destroy_now(Buffer& b) {
    if (b.memory) {
        if (b.mapped) vkUnmapMemory(device_, b.memory);
        vkFreeMemory(device_, b.memory, nullptr);
    }
    if (b.buffer) vkDestroyBuffer(device_, b.buffer, nullptr);
    b = Buffer{};
}

// For a buffer that recorded commands may still read: the handles move to the current slot's list
// instead of being destroyed here. The caller's copy is emptied, so ownership is in one place.
void Context::retire(Buffer& b) {
    if (!b.buffer) return;
    slots_[slot_].dead_buffers.push_back(b);
    b = Buffer{};
}

// One mip level, one layer, one sample. The contents are undefined and the layout starts as
// undefined (the zero in the create info), so the image needs an upload or a transition before it
// is sampled.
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
    // Only an image in the target's format can be drawn into. Other formats lose the attachment
    // usage, which a device need not support for them.
    if (format != target_.format) ii.usage &= ~VkImageUsageFlags(VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
    check(vkCreateImage(device_, &ii, nullptr, &img.image));
    try {
        VkMemoryRequirements req;
        vkGetImageMemoryRequirements(device_, img.image, &req);
        VkMemoryAllocateInfo mai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        mai.allocationSize = req.size;
        // Nothing asks for host access here, so texels reach the image through upload's staging
        // copy and not through a mapping.
        mai.memoryTypeIndex = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        check(vkAllocateMemory(device_, &mai, nullptr, &img.memory));
        // Memory has to be bound before a view of the image may be created.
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

// Goes from the dependent object down: the view refers to the image, and the image is bound to the
// memory. As with buffers, a half-made image is accepted and the device must be done with it.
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

// Records a copy of tightly packed texels into a rectangle of the image. The caller's memory is
// read before this returns, but the image changes only when the command buffer runs. An empty
// rectangle, or one reaching past the image's edge, is dropped without an error. Vulkan allows the
// copy only outside a render pass.
void Context::upload(Image& img, uint32_t x, uint32_t y, uint32_t w, uint32_t h, const void* texels,
                     uint32_t texel_bytes) {
    if (!w || !h || x + w > img.width || y + h > img.height) return;
    // Widened before multiplying, so the product is formed in 64 bits: 4 x 2 texels of 4 bytes
    // make 32 bytes.
    const VkDeviceSize bytes = VkDeviceSize(w) * h * texel_bytes;
    const StreamSlice staging = stream(bytes, 16);
    std::memcpy(staging.data, texels, size_t(bytes));
    VkCommandBuffer cb = command_buffer();
    transition(cb, img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    // Row length and image height stay zero, which tells Vulkan that the rows follow one another
    // without padding.
    VkBufferImageCopy region{};
    region.bufferOffset = staging.offset;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {int32_t(x), int32_t(y), 0};
    region.imageExtent = {w, h, 1};
    vkCmdCopyBufferToImage(cb, staging.buffer, img.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // sampler_set writes this layout into its descriptors, so the image must be back in it before
    // a draw samples it.
    transition(cb, img, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

void Context::add_descriptor_pool() {
    // Room for exactly sets_per_pool full sets, so the descriptors and the set count run out
    // together.
    VkDescriptorPoolSize ps{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, texture_bindings * sets_per_pool};
    VkDescriptorPoolCreateInfo dpi{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // Without this flag free_set could not return single sets to the pool.
    dpi.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    dpi.maxSets = sets_per_pool;
    dpi.poolSizeCount = 1;
    dpi.pPoolSizes = &ps;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    check(vkCreateDescriptorPool(device_, &dpi, nullptr, &pool));
    descriptor_pools_.push_back(pool);
}

// A set can only be returned to the pool it came from, which set_pools_ remembers. A set that is
// not in the map is ignored, so freeing one twice does nothing the second time.
void Context::free_set(VkDescriptorSet set) {
    auto it = set_pools_.find(set);
    if (it == set_pools_.end()) return;
    vkFreeDescriptorSets(device_, it->second, 1, &set);
    set_pools_.erase(it);
}

// Every entry must point to an image with a live view, as the pointers are followed unchecked. The
// set holds the views without owning them, so the images have to outlive its use.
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
        // A full or fragmented pool only means trying the next one; other failures go to check.
        if (r != VK_ERROR_OUT_OF_POOL_MEMORY && r != VK_ERROR_FRAGMENTED_POOL) check(r);
    }
    if (!made) {
        add_descriptor_pool();
        ai.descriptorPool = descriptor_pools_.back();
        check(vkAllocateDescriptorSets(device_, &ai, &set));
    }
    set_pools_[set] = ai.descriptorPool;
    VkDescriptorImageInfo info[texture_bindings];
    for (uint32_t i = 0; i < texture_bindings; ++i)
        info[i] = {sampler_, images[i]->view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstSet = set;
    w.dstBinding = 0;
    // One write covers all the textures: starting at binding 0, Vulkan carries on into the
    // following bindings when a binding holds fewer descriptors than the count.
    w.descriptorCount = texture_bindings;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = info;
    vkUpdateDescriptorSets(device_, 1, &w, 0, nullptr);
    return set;
}

// The handle is passed by value, so the caller's copy is not cleared and must not be used for new
// draws.
void Context::retire(VkDescriptorSet set) {
    if (set) slots_[slot_].dead_sets.push_back(set);
}

Pipeline Context::create_pipeline(const PipelineDesc& d) {
    Pipeline p;
    // Null at first, so the clean-up loop below can skip a module that was not made.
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

    // Filled completely before its data pointer is taken, since growing it later could move the
    // elements.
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
    // The counts are fixed here, but the rectangles are dynamic state and must be set in the
    // command buffer before drawing.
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
    // Blending for premultiplied colour: source + destination * (1 - source alpha).
    // Half-transparent red, stored as (0.5, 0, 0, 0.5), over opaque white gives (1, 0.5, 0.5, 1).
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

    VkPushConstantRange pcr{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                            d.push_constant_bytes};
    VkPipelineLayoutCreateInfo li{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    li.setLayoutCount = d.set_layout ? 1 : 0;
    li.pSetLayouts = &d.set_layout;
    // A push constant range of zero bytes is invalid, so a pipeline without constants declares
    // none.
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
    // Modules are needed only while the pipeline is being created, so they go whether that worked
    // or not.
    for (VkShaderModule m : modules)
        if (m) vkDestroyShaderModule(device_, m, nullptr);
    // The layout may exist although the pipeline failed; it is destroyed before check reports the
    // error.
    if (r != VK_SUCCESS) {
        destroy(p);
        check(r);
    }
    return p;
}

void Context::destroy(Pipeline& p) {
    if (p.pipeline) vkDestroyPipeline(device_, p.pipeline, nullptr);
    if (p.layout) vkDestroyPipelineLayout(device_, p.layout, nullptr);
    p = Pipeline{};
}

} // namespace tk::gpu::vk
