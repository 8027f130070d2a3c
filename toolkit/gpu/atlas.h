// Texture space for the GPU renderers: a shelf packer, mask pages that grow downwards, and the
// glyph atlas (glyph coverage rendered by FreeType from the embedded fonts, unhinted, placed on
// whole device pixels as the Cairo canvas places them).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "toolkit/gpu/draw_list.h"

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

namespace tk::gpu {

// Rows of shelves, each as high as its tallest entry, filled left to right.
class ShelfPacker {
  public:
    ShelfPacker(int width, int max_height) : width_(width), max_height_(max_height) {}
    // The position of a free w x h area, or false when none is left.
    bool allocate(int w, int h, int& x, int& y);
    void reset() {
        shelves_.clear();
        used_ = 0;
    }
    int used_height() const { return used_; }
    int width() const { return width_; }

  private:
    struct Shelf {
        int y, height, x;
    };
    int width_, max_height_;
    int used_ = 0;
    std::vector<Shelf> shelves_;
};

// R8 textures of a fixed width whose height grows (by doubling) as entries are placed; more
// textures open when one is full. Ids come from `new_id`.
class MaskPages {
  public:
    static constexpr int max_height = 4096; // every Vulkan device takes this
    MaskPages(int width, std::function<uint32_t()> new_id) : width_(width), new_id_(std::move(new_id)) {}
    struct Place {
        Texture* texture = nullptr;
        int x = 0, y = 0;
    };
    // Room for a w x h entry (w <= width, h <= max_height); its pixels are the caller's to write
    // (and are marked dirty).
    Place allocate(int w, int h);
    // Forgets the entries (the textures stay, to be overwritten).
    void reset();
    std::vector<std::unique_ptr<Texture>>& textures() { return textures_; }
    int width() const { return width_; }

  private:
    int width_;
    std::function<uint32_t()> new_id_;
    std::vector<std::unique_ptr<Texture>> textures_;
    std::vector<ShelfPacker> packers_;
};

struct GlyphEntry {
    uint32_t texture = 0; // 0: nothing to draw (a space)
    int x = 0, y = 0, w = 0, h = 0;
    int left = 0, top = 0; // bitmap offset from the pen position (top: up)
};

class GlyphAtlas {
  public:
    explicit GlyphAtlas(std::function<uint32_t()> new_id);
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;
    // The glyph of an embedded face at a pixel size (rendered on first use).
    const GlyphEntry& glyph(int face, uint32_t glyph, float pixel_size);
    // Changes whenever entries are dropped (draw lists that refer to them must be rebuilt).
    uint64_t generation() const { return generation_; }
    // Drops everything when more than `max_pages` pages are in use (between frames).
    void trim(size_t max_pages = 4);
    MaskPages& pages() { return pages_; }
    // Ids of textures dropped by trim, for the backend to free.
    std::vector<uint32_t> take_released();

  private:
    FT_Face face(int index);
    MaskPages pages_;
    FT_Library library_ = nullptr;
    std::vector<FT_Face> faces_;
    std::unordered_map<uint64_t, GlyphEntry> entries_;
    std::vector<uint8_t> scratch_;
    uint64_t generation_ = 1;
    std::vector<uint32_t> released_;
};

} // namespace tk::gpu
