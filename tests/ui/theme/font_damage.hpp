// Font files damaged in their glyph data, made from a sound TrueType file:
// flipped bytes inside `glyf`, `loca` offsets past the end, a `maxp` glyph
// count larger than the file holds, outlines in a `CFF ` table, and metrics
// that blow every glyph up far beyond its size.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace font_damage {

using Bytes = std::vector<unsigned char>;

inline std::uint32_t be32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | static_cast<std::uint32_t>(b[at + 3]);
}
inline void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<unsigned char>(v >> 8);
    b[at + 1] = static_cast<unsigned char>(v);
}
inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

struct Table {
    std::size_t record = 0;  // its record in the table directory
    std::size_t offset = 0;
    std::size_t length = 0;
};

// The table of a single (not collection) font file.
inline std::optional<Table> table(const Bytes& b, const char* tag) {
    if (b.size() < 12) return std::nullopt;
    const std::size_t count = static_cast<std::size_t>(b[4] << 8 | b[5]);
    for (std::size_t i = 0; i < count && 12 + 16 * i + 16 <= b.size(); ++i) {
        const std::size_t rec = 12 + 16 * i;
        if (std::memcmp(&b[rec], tag, 4) == 0) return Table{rec, be32(b, rec + 8), be32(b, rec + 12)};
    }
    return std::nullopt;
}

// `count` bytes inside the glyph table inverted, at places a fixed
// generator picks (the same places every run).
inline Bytes flip_glyf(Bytes b, std::size_t count) {
    const auto glyf = table(b, "glyf");
    if (!glyf || glyf->length == 0) return b;
    std::uint64_t state = 0x9E3779B97F4A7C15ULL ^ count;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        b[glyf->offset + static_cast<std::size_t>((state >> 33) % glyf->length)] ^= 0xFF;
    }
    return b;
}

// Every glyph location from the second one on points past the end of the
// file.
inline Bytes loca_past_end(Bytes b) {
    const auto loca = table(b, "loca");
    const auto head = table(b, "head");
    if (!loca || !head) return b;
    const bool long_offsets = (b[head->offset + 50] << 8 | b[head->offset + 51]) != 0;
    const std::size_t entry = long_offsets ? 4 : 2;
    for (std::size_t at = loca->offset + entry; at + entry <= loca->offset + loca->length; at += entry) {
        if (long_offsets) {
            put32(b, at, static_cast<std::uint32_t>(b.size() * 2 + at));
        } else {
            put16(b, at, 0xFFFF);
        }
    }
    return b;
}

// A glyph count of 65535 in `maxp`, far more than `loca` and the file hold.
inline Bytes maxp_count_too_large(Bytes b) {
    const auto maxp = table(b, "maxp");
    if (maxp) put16(b, maxp->offset + 4, 0xFFFF);
    return b;
}

// The outlines moved into a table tagged `CFF `, which holds TrueType
// data instead of what its tag promises.
inline Bytes cff_table(Bytes b) {
    if (const auto glyf = table(b, "glyf")) std::memcpy(&b[glyf->record], "CFF ", 4);
    if (const auto loca = table(b, "loca")) std::memcpy(&b[loca->record], "xloc", 4);
    return b;
}

// Ascender and descender of a few dozen font units: sized by them, every
// glyph comes out many times larger than its size.
inline Bytes tiny_metrics(Bytes b) {
    if (const auto hhea = table(b, "hhea")) {
        put16(b, hhea->offset + 4, 40);
        put16(b, hhea->offset + 6, static_cast<std::uint16_t>(-40));
    }
    if (const auto os2 = table(b, "OS/2"); os2 && os2->length >= 78) {
        put16(b, os2->offset + 68, 40);
        put16(b, os2->offset + 70, static_cast<std::uint16_t>(-40));
        put16(b, os2->offset + 74, 40);
        put16(b, os2->offset + 76, 40);
    }
    return b;
}

// A units-per-em of 1 in `head`: the table layout is sound, but the
// rasteriser refuses such a face.
inline Bytes units_per_em_of_one(Bytes b) {
    if (const auto head = table(b, "head")) put16(b, head->offset + 18, 1);
    return b;
}

struct Damage {
    const char* name;
    Bytes bytes;
    bool usable;  // the face still counts as usable
    bool mild;    // most glyphs still load (the damage misses U+FFFD of the fallback face)
};

// Every kind of damage to one sound file.
inline std::vector<Damage> all(const Bytes& sound) {
    return {
        {"200 flipped bytes in glyf", flip_glyf(sound, 200), true, true},
        {"2000 flipped bytes in glyf", flip_glyf(sound, 2000), true, true},
        {"20000 flipped bytes in glyf", flip_glyf(sound, 20000), true, false},
        {"loca offsets past the end", loca_past_end(sound), false, false},
        {"maxp glyph count larger than the file", maxp_count_too_large(sound), false, false},
        {"outlines in a CFF table", cff_table(sound), false, false},
        {"metrics that blow glyphs up", tiny_metrics(sound), true, false},
        {"units per em of one", units_per_em_of_one(sound), false, false},
    };
}

}  // namespace font_damage
