// The backend-neutral form of a frame for the GPU renderers: instances of one shader over a unit
// quad, textures the layer owns as CPU copies (glyph and mask atlases, gradient tables), instance
// buffers (the frame's own and those of cached geometry) and ordered batches with a scissor.
// A backend mirrors textures and buffers by id and version and draws the batches in order with
// premultiplied "over" blending onto a target that keeps its pixels between frames.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tk::gpu {

// Device pixels, integer, y down.
struct IRect {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const IRect&, const IRect&) = default;
    bool empty() const { return w <= 0 || h <= 0; }
    int right() const { return x + w; }
    int bottom() const { return y + h; }
    IRect intersection(const IRect& o) const;
    IRect united(const IRect& o) const;
};

// What the fragment shader computes for an instance (the `kind` field).
enum class Kind : uint32_t {
    Box = 0,    // rounded box, signed-distance coverage
    Border = 1, // the ring between the rounded box and the box inset by the border width
    Shadow = 2, // box-shadow falloff (smoothstep over the blur on both sides of the edge)
    Mask = 3,   // coverage from the atlas texture (glyphs, rasterized paths)
};

// One instance: 7 x vec4, laid out as the vertex inputs of shaders/quad.vert (locations 0..6).
// Positions and lengths are device pixels.
struct Instance {
    float rect[4] = {};  // x, y, w, h of the covered area
    float radii[4] = {}; // Box/Border/Shadow: top-left, top-right, bottom-right, bottom-left
    // Box/Border: the box x, y, w, h; Shadow: the box's logical w, h, the scale and the pad;
    // Mask: the texel x, y of the rect's corner and the texture (0: atlas, 1: masks).
    float data[4] = {};
    float color[4] = {}; // straight-alpha colour (when no gradient)
    float paint[4] = {}; // gradient start x, y, end x, y; Shadow: the x, y of its grid's origin
    float extra[4] = {}; // kind, gradient row (-1: none), gradient stop count, Border: width / Shadow: blur
    float clip[4] = {};  // x0, y0, x1, y1 of the clip rectangle: coverage falls off on its fractional edges
};
static_assert(sizeof(Instance) == 112);

enum class Format : uint8_t {
    R8,      // coverage, one byte per texel
    RGBA32F, // gradient tables: a row per gradient, texel 2i = stop colour, 2i+1 = (offset, 0, 0, 0)
};

inline constexpr int gradient_texels = 16; // eight stops

// A texture kept on the CPU; `dirty` is the part changed since the backend last mirrored it.
struct Texture {
    uint32_t id = 0;
    Format format = Format::R8;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // rows of width x texel size bytes, top row first
    IRect dirty;
    uint64_t version = 0; // bumped on a new size (the backend recreates the texture)
    size_t texel_size() const { return format == Format::R8 ? 1 : 16; }
    void mark(const IRect& r) { dirty = dirty.empty() ? r : dirty.united(r); }
};

// Instances of one buffer; `version` changes whenever the contents do.
struct Buffer {
    uint32_t id = 0;
    std::vector<Instance> instances;
    uint64_t version = 0;
};

struct Batch {
    uint32_t buffer = 0; // a Buffer id
    uint32_t first = 0, count = 0;
    uint32_t atlas = 0;     // the glyph atlas page: a Texture id (R8), 0: none
    uint32_t masks = 0;     // the path mask page: a Texture id (R8), 0: none
    uint32_t gradients = 0; // a Texture id (RGBA32F), 0: none
    IRect scissor;
};

// Everything a backend needs for one frame.
struct FrameList {
    int width = 0, height = 0;      // the target's device size
    std::vector<Texture*> textures; // every texture a batch uses; upload `dirty` (or all after a new version)
    std::vector<Buffer*> buffers;   // every buffer a batch uses
    std::vector<Batch> batches;
    std::vector<uint32_t> released_textures; // ids no longer used: free their GPU objects
    std::vector<uint32_t> released_buffers;
    // Device rectangles drawn this frame (the damage to present).
    std::vector<IRect> damage;
};

// A GPU API's side. Every call comes from the window thread with nothing else touching the API.
class Backend {
  public:
    virtual ~Backend() = default;
    // "Vulkan", "OpenGL", ... for the log.
    virtual const char* name() const = 0;
    // Makes the target `width` x `height` device pixels (keeping no pixels on a new size).
    virtual bool resize(int width, int height) = 0;
    // Mirrors textures and buffers and draws the batches onto the target; false when the device is lost.
    virtual bool render(const FrameList& frame) = 0;
    // Shows the target's rectangles (all when empty) in the window.
    virtual bool present(std::span<const IRect> damage) = 0;
    // The target's pixels as premultiplied ARGB32 rows, top row first (snapshots, tests).
    virtual bool read_pixels(std::vector<uint32_t>& argb, int& width, int& height) = 0;
    // Whether the device or context was lost; a lost backend is replaced by the next renderer.
    virtual bool lost() const = 0;
};

} // namespace tk::gpu
