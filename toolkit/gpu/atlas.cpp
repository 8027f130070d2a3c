/*
 * Packs glyph coverage into R8 pages and remembers where each glyph went. A lookup in GlyphAtlas
 * that misses renders the outline with FreeType into a scratch bitmap, asks MaskPages for room and
 * copies the rows there; MaskPages in turn asks one ShelfPacker per page. Pages and packers are
 * paired by index. Trimming drops pages, packers and entries together and moves the generation on,
 * so positions handed out before it no longer hold.
 */
#include "toolkit/gpu/atlas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ft2build.h>
#include <utility>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "toolkit/text.h"

namespace tk::gpu {

bool ShelfPacker::allocate(int w, int h, int& x, int& y) {
    if (w <= 0 || h <= 0 || w > width_ || h > max_height_) return false;
    // The lowest shelf it fits without wasting more than a third of the shelf's height.
    for (auto& s : shelves_) {
        // The height test keeps small entries off tall shelves: a shelf of height 30 takes heights
        // 20 to 30, as 20 * 3 = 60 reaches 58 and 19 * 3 = 57 does not.
        if (h <= s.height && h * 3 >= s.height * 2 - 2 && s.x + w <= width_) {
            x = s.x;
            y = s.y;
            s.x += w;
            return true;
        }
    }
    if (used_ + h > max_height_) return false;
    // A shelf's height is fixed by its first entry, and its x starts just after that entry.
    shelves_.push_back({used_, h, w});
    x = 0;
    y = used_;
    used_ += h;
    return true;
}

MaskPages::Place MaskPages::allocate(int w, int h) {
    Place p;
    for (size_t i = 0;; ++i) {
        if (i == packers_.size()) {
            packers_.emplace_back(width_, max_height);
            // After reset the textures outlive their packers, so a new packer takes over the
            // existing texture at its index before another one is made.
            if (textures_.size() < packers_.size()) {
                auto t = std::make_unique<Texture>();
                t->id = new_id_();
                t->format = Format::R8;
                t->width = width_;
                textures_.push_back(std::move(t));
            }
        }
        if (!packers_[i].allocate(w, h, p.x, p.y)) {
            // An empty page that refuses the entry would refuse it on every further page too;
            // without this return the loop would open pages forever.
            if (packers_[i].used_height() == 0) return {}; // larger than a page
            continue;
        }
        Texture& t = *textures_[i];
        const int need = packers_[i].used_height();
        if (need > t.height) {
            // Heights go 256, 512, 1024 and so on: a need of 600 gives 1024. The width is fixed,
            // so resize leaves the rows already written in place.
            int nh = std::max(t.height, 256);
            while (nh < need)
                nh *= 2;
            nh = std::min(nh, max_height);
            t.pixels.resize(size_t(t.width) * size_t(nh));
            t.height = nh;
            ++t.version;
            t.dirty = {0, 0, t.width, nh};
        }
        t.mark({p.x, p.y, w, h});
        p.texture = &t;
        return p;
    }
}

void MaskPages::reset() {
    packers_.clear();
}

GlyphAtlas::GlyphAtlas(std::function<uint32_t()> new_id) : pages_(1024, std::move(new_id)) {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    faces_.assign(font_face_count, nullptr);
}

GlyphAtlas::~GlyphAtlas() {
    // Faces belong to the library and have to go before it.
    for (FT_Face f : faces_)
        if (f) FT_Done_Face(f);
    if (library_) FT_Done_FreeType(library_);
}

// Faces of our own: the text engine's faces are shared with Cairo, which keeps its own idea of
// their current size.
FT_Face GlyphAtlas::face(int index) {
    if (index < 0 || index >= int(faces_.size()) || !library_) return nullptr;
    if (!faces_[size_t(index)]) {
        const auto data = embedded::font_data(index);
        FT_Face f = nullptr;
        // FreeType reads from this memory without copying it, so the font data must outlive the
        // face. A failed load leaves the slot null and is tried again on the next call.
        if (FT_New_Memory_Face(library_, data.data(), FT_Long(data.size()), 0, &f) == 0)
            faces_[size_t(index)] = f;
    }
    return faces_[size_t(index)];
}

const GlyphEntry& GlyphAtlas::glyph(int face_index, uint32_t glyph, float pixel_size) {
    // FreeType sizes are in 1/64 pixel: 13.5 becomes 864. Sizes that round to the same 1/64 share
    // an entry.
    const long size64 = std::lround(std::fmin(std::fmax(pixel_size, 0.0f), 4096.0f) * 64.0f);
    // Glyph in the low 32 bits, face in the next 8, size from bit 40 up; the parts do not overlap.
    const uint64_t key = (uint64_t(size64) << 40) ^ (uint64_t(uint8_t(face_index)) << 32) ^ glyph;
    if (auto it = entries_.find(key); it != entries_.end()) return it->second;
    GlyphEntry e;
    FT_Face f = face(face_index);
    if (f && size64 > 0 && FT_Set_Char_Size(f, 0, size64, 0, 0) == 0 &&
        FT_Load_Glyph(f, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        f->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        // The outline's box on whole pixels, the outline moved to start at its corner.
        FT_Outline* outline = &f->glyph->outline;
        FT_BBox box;
        FT_Outline_Get_CBox(outline, &box);
        // Masking with -64 rounds down to a whole pixel, for negative values too; adding 63 first
        // rounds up. xMin -10 and xMax 130 become -64 and 192, so w is 4.
        box.xMin &= -64;
        box.yMin &= -64;
        box.xMax = (box.xMax + 63) & -64;
        box.yMax = (box.yMax + 63) & -64;
        const int w = int((box.xMax - box.xMin) >> 6), h = int((box.yMax - box.yMin) >> 6);
        if (w > 0 && h > 0 && w <= pages_.width() && h <= MaskPages::max_height) {
            scratch_.assign(size_t(w) * size_t(h), 0);
            FT_Bitmap bm;
            std::memset(&bm, 0, sizeof bm);
            bm.rows = unsigned(h);
            bm.width = unsigned(w);
            bm.pitch = w;
            bm.buffer = scratch_.data();
            bm.num_grays = 256;
            bm.pixel_mode = FT_PIXEL_MODE_GRAY;
            FT_Outline_Translate(outline, -box.xMin, -box.yMin);
            if (FT_Outline_Get_Bitmap(library_, outline, &bm) == 0) {
                const auto place = pages_.allocate(w, h);
                if (place.texture) {
                    for (int row = 0; row < h; ++row)
                        std::memcpy(place.texture->pixels.data() +
                                        size_t(place.y + row) * size_t(place.texture->width) +
                                        size_t(place.x),
                                    scratch_.data() + size_t(row) * size_t(w), size_t(w));
                    e = {place.texture->id, place.x, place.y, w, h, int(box.xMin >> 6), int(box.yMax >> 6)};
                }
            }
        }
    }
    // Failures and blank glyphs are stored as an empty entry as well, so they are not rendered
    // again. The reference stays valid until trim clears the map.
    return entries_.emplace(key, e).first->second;
}

void GlyphAtlas::trim(size_t max_pages) {
    if (pages_.textures().size() <= max_pages) return;
    // The ids are saved before the textures that hold them are destroyed.
    for (const auto& t : pages_.textures())
        released_.push_back(t->id);
    pages_.textures().clear();
    pages_.reset();
    entries_.clear();
    ++generation_;
}

std::vector<uint32_t> GlyphAtlas::take_released() {
    return std::exchange(released_, {});
}

} // namespace tk::gpu
