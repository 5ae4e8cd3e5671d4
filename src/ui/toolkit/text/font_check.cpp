// Whether a font file's bytes can be baked: the table directory, the
// character map and the glyph locations lie inside the bytes, the outlines
// are TrueType, and both the atlas's reader and FreeType open the face. A
// damaged file must count as missing before it reaches the atlas build.
#include "ui/toolkit/text/font_check.hpp"

#include <stb/stb_truetype.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "ui/toolkit/text/atlas_builder.hpp"

namespace ui::toolkit::text {

namespace {

std::uint32_t be32(std::span<const unsigned char> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | static_cast<std::uint32_t>(b[at + 3]);
}
std::uint16_t be16(std::span<const unsigned char> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

// Whether [at, at + len) lies inside the bytes, without overflow.
bool inside(std::span<const unsigned char> b, std::uint64_t at, std::uint64_t len) {
    return at <= b.size() && len <= b.size() - at;
}

struct Table {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

std::optional<Table> find_table(std::span<const unsigned char> b, std::uint32_t font, std::string_view tag) {
    const std::uint16_t count = be16(b, font + 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t rec = font + 12 + 16 * static_cast<std::size_t>(i);
        if (std::string_view(reinterpret_cast<const char*>(&b[rec]), 4) == tag) {
            return Table{be32(b, rec + 8), be32(b, rec + 12)};
        }
    }
    return std::nullopt;
}

// The character map's encoding records and the subtables the rasteriser
// may read (formats 4, 6, 12, 13: their headers and arrays).
bool cmap_is_sound(std::span<const unsigned char> b, Table cmap) {
    if (cmap.length < 4) return false;
    const std::uint16_t n = be16(b, cmap.offset + 2);
    if (4 + 8 * static_cast<std::uint64_t>(n) > cmap.length) return false;
    for (std::uint16_t i = 0; i < n; ++i) {
        const std::uint64_t sub = static_cast<std::uint64_t>(cmap.offset) + be32(b, cmap.offset + 4 + 8 * i + 4);
        if (!inside(b, sub, 4)) return false;
        const std::uint16_t format = be16(b, sub);
        std::uint64_t need = 0;
        switch (format) {
            case 0: need = 6 + 256; break;
            case 4: {
                if (!inside(b, sub, 14)) return false;
                const std::uint64_t segs2 = be16(b, sub + 6);
                need = 14 + segs2 * 4 + 2;  // end codes, pad, start codes, deltas, range offsets
                break;
            }
            case 6: {
                if (!inside(b, sub, 10)) return false;
                need = 10 + 2 * static_cast<std::uint64_t>(be16(b, sub + 8));
                break;
            }
            case 12:
            case 13: {
                if (!inside(b, sub, 16)) return false;
                need = 16 + 12 * static_cast<std::uint64_t>(be32(b, sub + 12));
                break;
            }
            default: need = 4; break;  // the rasteriser ignores other formats
        }
        if (!inside(b, sub, need)) return false;
    }
    return true;
}

// Every glyph location names a range inside the glyph table.
bool locations_are_sound(std::span<const unsigned char> b, Table loca, Table glyf, Table head, Table maxp) {
    if (head.length < 54 || maxp.length < 6) return false;
    const bool long_offsets = be16(b, head.offset + 50) != 0;
    const std::uint64_t glyphs = be16(b, maxp.offset + 4);
    const std::uint64_t entry = long_offsets ? 4 : 2;
    if ((glyphs + 1) * entry > loca.length) return false;
    std::uint64_t previous = 0;
    for (std::uint64_t g = 0; g <= glyphs; ++g) {
        const std::size_t at = loca.offset + g * entry;
        const std::uint64_t off = long_offsets ? be32(b, at) : static_cast<std::uint64_t>(be16(b, at)) * 2;
        if (off > glyf.length || off < previous) return false;
        previous = off;
    }
    return true;
}

}  // namespace

bool collection_has_semibold(std::span<const unsigned char> bytes) {
    return bytes.size() >= 12 && bytes[0] == 't' && bytes[1] == 't' && bytes[2] == 'c' && bytes[3] == 'f' &&
           be32(bytes, 8) > 4;
}

bool face_is_usable(std::span<const unsigned char> b, int face) {
    if (face < 0 || b.size() < 12) return false;
    std::uint64_t font = 0;
    if (b[0] == 't' && b[1] == 't' && b[2] == 'c' && b[3] == 'f') {
        // The atlas finds a face only in a collection of version 1 or 2.
        const std::uint32_t header_version = be32(b, 4);
        if (header_version != 0x00010000 && header_version != 0x00020000) return false;
        const std::uint64_t faces = be32(b, 8);
        if (static_cast<std::uint64_t>(face) >= faces || !inside(b, 12, 4 * faces)) return false;
        font = be32(b, 12 + 4 * static_cast<std::size_t>(face));
    } else if (face != 0) {
        return false;
    }
    if (!inside(b, font, 12)) return false;
    const std::uint32_t version = be32(b, font);
    if (version != 0x00010000 && version != 0x4F54544F /* OTTO */ && version != 0x74727565 /* true */) return false;
    const std::uint16_t count = be16(b, font + 4);
    if (!inside(b, font + 12, 16 * static_cast<std::uint64_t>(count))) return false;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t rec = font + 12 + 16 * static_cast<std::size_t>(i);
        if (!inside(b, be32(b, rec + 8), be32(b, rec + 12))) return false;
    }
    const auto cmap = find_table(b, static_cast<std::uint32_t>(font), "cmap");
    const auto head = find_table(b, static_cast<std::uint32_t>(font), "head");
    const auto hhea = find_table(b, static_cast<std::uint32_t>(font), "hhea");
    const auto hmtx = find_table(b, static_cast<std::uint32_t>(font), "hmtx");
    const auto maxp = find_table(b, static_cast<std::uint32_t>(font), "maxp");
    if (!cmap || !head || !hhea || !hmtx || !maxp) return false;
    if (hhea->length < 36 || !cmap_is_sound(b, *cmap)) return false;
    // Glyphs past the long metrics read a trailing array of side bearings.
    if (maxp->length < 6) return false;
    const std::uint64_t metrics = be16(b, hhea->offset + 34);
    const std::uint64_t glyphs = be16(b, maxp->offset + 4);
    const std::uint64_t bearings = glyphs > metrics ? glyphs - metrics : 0;
    if (metrics == 0 || metrics * 4 + bearings * 2 > hmtx->length) return false;
    const auto loca = find_table(b, static_cast<std::uint32_t>(font), "loca");
    const auto glyf = find_table(b, static_cast<std::uint32_t>(font), "glyf");
    // TrueType outlines only, with sound glyph locations.
    if (!loca || !glyf || !locations_are_sound(b, *loca, *glyf, *head, *maxp)) return false;
    stbtt_fontinfo info;
    if (stbtt_InitFont(&info, b.data(), static_cast<int>(font)) == 0) return false;
    // The table layout is sound; the rasteriser itself must open the face
    // too, or the face counts as unusable and takes the fallback.
    return freetype_opens(b, face);
}

}  // namespace ui::toolkit::text
