// Rasterises every font source of ImGui's atlas with FreeType and packs the
// glyphs into one 8-bit texture.
#include "ui/toolkit/text/atlas_builder.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace ui::toolkit::text {

namespace {

// 26.6 fixed point to whole pixels, rounded up.
int ceil_px(FT_Pos v) { return static_cast<int>((v + 63) >> 6); }
int floor_px(FT_Pos v) { return static_cast<int>(v >> 6); }

// The atlas stops taking glyphs past this many pixels: a face that claims
// thousands of huge glyphs cannot grow it without bound.
constexpr std::int64_t MAX_ATLAS_PIXELS = 16LL * 1024 * 1024;
constexpr int MAX_TEXTURE_WIDTH = 4096;
constexpr unsigned MAX_THREADS = 8;

constexpr char REF_MAGIC[16] = "vorlix-font-ref";

// The bytes a font source stands for: those of a reference, else its own.
std::pair<const unsigned char*, std::size_t> source_bytes(const ImFontConfig& cfg) {
    if (cfg.FontData == nullptr || cfg.FontDataSize <= 0) return {nullptr, 0};
    if (static_cast<std::size_t>(cfg.FontDataSize) == sizeof(FontRef)) {
        FontRef ref;
        std::memcpy(&ref, cfg.FontData, sizeof ref);
        if (std::memcmp(ref.magic, REF_MAGIC, sizeof REF_MAGIC) == 0) return {ref.data, ref.size};
    }
    return {static_cast<const unsigned char*>(cfg.FontData), static_cast<std::size_t>(cfg.FontDataSize)};
}

struct Library {
    FT_Library lib = nullptr;
    Library() {
        if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    }
    ~Library() {
        if (lib != nullptr) FT_Done_FreeType(lib);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

struct Face {
    FT_Face face = nullptr;
    ~Face() {
        if (face != nullptr) FT_Done_Face(face);
    }
    Face() = default;
    Face(Face&& o) noexcept : face(o.face) { o.face = nullptr; }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
};

// Opens a face at a pixel size with its Unicode map. The size is the
// distance from the highest ascender to the lowest descender, as ImGui
// sizes its fonts.
bool open_face(FT_Library lib, const unsigned char* data, std::size_t size, int index, float pixels, Face& out) {
    if (lib == nullptr || data == nullptr || size == 0 || index < 0 || pixels <= 0.0F) return false;
    if (size > static_cast<std::size_t>(INT32_MAX)) return false;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, data, static_cast<FT_Long>(size), index, &face) != 0 || face == nullptr) return false;
    out.face = face;
    if (!FT_IS_SCALABLE(face)) return false;
    if (face->units_per_EM < 16 || face->units_per_EM > 16384) return false;
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return false;
    FT_Size_RequestRec req{};
    req.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    req.width = 0;
    req.height = static_cast<FT_Long>(std::lround(pixels * 64.0F));
    if (FT_Request_Size(face, &req) != 0 || face->size == nullptr) return false;
    return true;
}

// One rasterised glyph, its pixels in the source's buffer.
struct Glyph {
    ImWchar codepoint = 0;
    int width = 0;
    int height = 0;
    int left = 0;  // from the pen position to the bitmap's left edge
    int top = 0;   // from the baseline up to the bitmap's top edge
    float advance = 0.0F;
    std::size_t pixels = 0;  // offset into Source::bitmap
    int x = 0;               // place in the texture
    int y = 0;
};

// What one source (a face at a size) has given so far: its metrics, the
// glyphs rasterised and the code points it has refused. Kept between builds
// in the glyph cache.
struct Rasterised {
    bool tried = false;  // the face was opened (or failed to open) once
    bool opened = false;
    float ascent = 0.0F;
    float descent = 0.0F;
    std::unordered_map<ImWchar, std::size_t> index;  // code point -> glyph
    std::vector<Glyph> glyphs;
    std::vector<unsigned char> bitmap;
    std::vector<bool> refused = std::vector<bool>(0x10000, false);
};

// One source of this build: the glyphs it gives to its font.
struct Source {
    Rasterised* from = nullptr;
    std::vector<Glyph> glyphs;
};

// Loads and renders one glyph; false when FreeType refuses it or its bitmap
// is out of all proportion to the size.
bool rasterise(FT_Face face, FT_UInt index, float pixels, Glyph& g, std::vector<unsigned char>& bitmap) {
    // Unhinted outlines: the faces' own hinting programs collapse some small
    // glyphs (an arrow's shaft at 12 px) and the grid fitting of the other
    // modes sends dots astray; plain coverage keeps every shape.
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    if (slot == nullptr || slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    const int limit = static_cast<int>(pixels * GLYPH_EXTENT_LIMIT) + 8;
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    if (ceil_px(box.xMax) - floor_px(box.xMin) > limit || ceil_px(box.yMax) - floor_px(box.yMin) > limit) return false;
    const FT_Pos advance = slot->advance.x;
    if (advance < 0 || advance > static_cast<FT_Pos>(limit) * 64) return false;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.num_grays != 256) return false;
    const int w = static_cast<int>(bm.width);
    const int h = static_cast<int>(bm.rows);
    if (w < 0 || h < 0 || w > limit || h > limit) return false;
    if (w > 0 && h > 0 && (bm.buffer == nullptr || bm.pitch < w)) return false;
    g.width = w;
    g.height = h;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    if (std::llabs(g.left) > limit || std::llabs(g.top) > limit) return false;
    g.advance = static_cast<float>(advance) / 64.0F;
    g.pixels = bitmap.size();
    bitmap.resize(bitmap.size() + static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    // A bitmap with no width has no buffer to copy from, whatever its rows.
    for (int row = 0; w > 0 && row < h; ++row) {
        std::memcpy(&bitmap[g.pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(w)],
                    bm.buffer + static_cast<std::ptrdiff_t>(row) * bm.pitch, static_cast<std::size_t>(w));
    }
    return true;
}

}  // namespace

struct GlyphCache {
    using Key = std::tuple<const unsigned char*, std::size_t, int, float, int>;
    std::map<Key, Rasterised> entries;
};

namespace {

GlyphCache* g_cache = nullptr;

// One rectangle to place: a glyph or one of the atlas's own rectangles.
struct Rect {
    int w = 0;
    int h = 0;
    int x = 0;
    int y = 0;
    Glyph* glyph = nullptr;
    ImFontAtlasCustomRect* custom = nullptr;
};

// Rows of rectangles, tallest first; returns the height used.
int pack(std::vector<Rect>& rects, int width, int padding) {
    std::vector<std::size_t> order(rects.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rects[a].h > rects[b].h; });
    int x = padding;
    int y = padding;
    int row_height = 0;
    for (const std::size_t i : order) {
        Rect& r = rects[i];
        if (x + r.w + padding > width) {
            x = padding;
            y += row_height + padding;
            row_height = 0;
        }
        r.x = x;
        r.y = y;
        x += r.w + padding;
        row_height = std::max(row_height, r.h);
    }
    return y + row_height + padding;
}

// The atlas emptied of a texture, as ImGui's own builders start.
void clear_texture(ImFontAtlas* atlas) {
    ImFontAtlasBuildInit(atlas);
    atlas->TexID = nullptr;
    atlas->TexWidth = 0;
    atlas->TexHeight = 0;
    atlas->TexUvScale = ImVec2(0.0F, 0.0F);
    atlas->TexUvWhitePixel = ImVec2(0.0F, 0.0F);
    atlas->ClearTexData();
}

// The sources of each font, in the atlas's order of sources.
std::vector<std::vector<int>> sources_by_font(const ImFontAtlas* atlas) {
    std::vector<std::vector<int>> fonts(static_cast<std::size_t>(atlas->Fonts.Size));
    for (int s = 0; s < atlas->ConfigData.Size; ++s) {
        const ImFontConfig& cfg = atlas->ConfigData[s];
        for (int i = 0; i < atlas->Fonts.Size; ++i) {
            if (atlas->Fonts[i] == cfg.DstFont) fonts[static_cast<std::size_t>(i)].push_back(s);
        }
    }
    return fonts;
}

// Gives each source what it has rasterised before: its entry of the cache
// when one is in use (made here, before the threads start; each thread then
// touches only the entries of its own font), else a fresh one kept in
// `own`.
std::vector<Source> take_sources(const ImFontAtlas* atlas, std::vector<std::unique_ptr<Rasterised>>& own) {
    std::vector<Source> sources(static_cast<std::size_t>(atlas->ConfigData.Size));
    std::map<GlyphCache::Key, Rasterised> kept;
    std::map<GlyphCache::Key, int> takers;
    for (int s = 0; s < atlas->ConfigData.Size; ++s) {
        const ImFontConfig& cfg = atlas->ConfigData[s];
        const auto [data, size] = source_bytes(cfg);
        Source& src = sources[static_cast<std::size_t>(s)];
        if (g_cache != nullptr) {
            // By taker too: one face at one size may serve two fonts (the
            // regular face in its own family and behind the semibold one),
            // whose threads must never share an entry. The n-th source of
            // this build to take a face at a size gets its n-th entry, which
            // stays the same while the sizes come and go around it.
            GlyphCache::Key key{data, size, cfg.FontNo, cfg.SizePixels, 0};
            std::get<4>(key) = takers[key]++;
            // What this build does not take is dropped: a size no longer
            // drawn gives its glyphs back.
            auto& entry = kept[key];
            if (auto it = g_cache->entries.find(key); it != g_cache->entries.end()) entry = std::move(it->second);
            src.from = &entry;
        } else {
            own.push_back(std::make_unique<Rasterised>());
            src.from = own.back().get();
        }
    }
    if (g_cache != nullptr) g_cache->entries.swap(kept);
    return sources;
}

// Rasterises the glyphs of one font's sources, in order, with a FreeType
// library of its own; the font takes a code point from its first source
// that has it. `area` is the pixels taken by every font so far.
void rasterise_font(ImFontAtlas* atlas, std::vector<Source>& sources, const std::vector<int>& members,
                    std::atomic<std::int64_t>& area) {
    Library library;
    std::vector<bool> seen(0x10000, false);
    for (const int s : members) {
        const ImFontConfig& cfg = atlas->ConfigData[s];
        Source& src = sources[static_cast<std::size_t>(s)];
        Rasterised& r = *src.from;
        Face face;
        const auto [data, size] = source_bytes(cfg);
        // The face is opened only when it has something new to give.
        const auto open = [&] {
            if (face.face != nullptr) return true;
            if (r.tried && !r.opened) return false;
            r.tried = true;
            r.opened = open_face(library.lib, data, size, cfg.FontNo, cfg.SizePixels, face);
            if (!r.opened) return false;
            const FT_Size_Metrics& m = face.face->size->metrics;
            r.ascent = static_cast<float>(ceil_px(m.ascender));
            r.descent = static_cast<float>(ceil_px(m.descender));
            return true;
        };
        if (!r.tried && !open()) continue;
        if (!r.opened) continue;
        const ImWchar* ranges = cfg.GlyphRanges != nullptr ? cfg.GlyphRanges : atlas->GetGlyphRangesDefault();
        for (const ImWchar* rg = ranges; rg[0] != 0 && rg[1] != 0; rg += 2) {
            for (unsigned cp = rg[0]; cp <= rg[1] && cp <= 0xFFFF; ++cp) {
                if (seen[cp] || r.refused[cp]) continue;
                const ImWchar c = static_cast<ImWchar>(cp);
                if (const auto it = r.index.find(c); it != r.index.end()) {
                    seen[cp] = true;
                    src.glyphs.push_back(r.glyphs[it->second]);
                    continue;
                }
                if (area.load(std::memory_order_relaxed) > MAX_ATLAS_PIXELS || !open()) continue;
                const FT_UInt index = FT_Get_Char_Index(face.face, cp);
                Glyph g;
                g.codepoint = c;
                if (index == 0 || !rasterise(face.face, index, cfg.SizePixels, g, r.bitmap)) {
                    r.refused[cp] = true;
                    continue;
                }
                seen[cp] = true;
                area.fetch_add(static_cast<std::int64_t>(g.width + 1) * (g.height + 1), std::memory_order_relaxed);
                r.index.emplace(c, r.glyphs.size());
                r.glyphs.push_back(g);
                src.glyphs.push_back(g);
            }
        }
    }
}

// Rasterises every font, each on a thread of its own as far as there are
// processors.
void rasterise_fonts(ImFontAtlas* atlas, const std::vector<std::vector<int>>& fonts, std::vector<Source>& sources) {
    std::atomic<std::int64_t> area{0};
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (std::size_t i = next.fetch_add(1); i < fonts.size(); i = next.fetch_add(1)) {
            // A font that runs out of memory keeps what it has; the others go on.
            try {
                rasterise_font(atlas, sources, fonts[i], area);
            } catch (...) {
                for (const int s : fonts[i]) {
                    sources[static_cast<std::size_t>(s)].glyphs.clear();
                    if (g_cache != nullptr) *sources[static_cast<std::size_t>(s)].from = Rasterised{};
                }
            }
        }
    };
    const unsigned cores = std::max(1U, std::min(std::thread::hardware_concurrency(), MAX_THREADS));
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < cores && t < fonts.size(); ++t) {
        try {
            threads.emplace_back(worker);
        } catch (...) {
            break;  // the threads started, and this one, do the work
        }
    }
    worker();
    for (std::thread& t : threads) t.join();
}

// Places the glyphs and the atlas's own rectangles (white pixel, mouse
// cursors, line textures) and makes the blank texture they go in.
void place_rects(ImFontAtlas* atlas, std::vector<Source>& sources) {
    const int padding = std::clamp(atlas->TexGlyphPadding, 0, 8);
    std::vector<Rect> rects;
    for (Source& src : sources) {
        for (Glyph& g : src.glyphs) rects.push_back(Rect{g.width, g.height, 0, 0, &g, nullptr});
    }
    for (ImFontAtlasCustomRect& c : atlas->CustomRects) rects.push_back(Rect{c.Width, c.Height, 0, 0, nullptr, &c});
    std::int64_t surface = 0;
    int widest = 1;
    for (const Rect& r : rects) {
        surface += static_cast<std::int64_t>(r.w + padding) * (r.h + padding);
        widest = std::max(widest, r.w + 2 * padding);
    }
    int width = atlas->TexDesiredWidth > 0 ? atlas->TexDesiredWidth : 512;
    if (atlas->TexDesiredWidth <= 0) {
        const double side = std::sqrt(static_cast<double>(surface));
        while (width < MAX_TEXTURE_WIDTH && side >= width * 0.7) width *= 2;
    }
    while (width < widest) width *= 2;
    int height = pack(rects, width, padding);
    if ((atlas->Flags & ImFontAtlasFlags_NoPowerOfTwoHeight) == 0) {
        int pow2 = 1;
        while (pow2 < height) pow2 *= 2;
        height = pow2;
    }
    atlas->TexWidth = width;
    atlas->TexHeight = height;
    atlas->TexUvScale = ImVec2(1.0F / static_cast<float>(width), 1.0F / static_cast<float>(height));
    const std::size_t texels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    atlas->TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(texels));
    std::memset(atlas->TexPixelsAlpha8, 0, texels);

    for (const Rect& r : rects) {
        if (r.custom != nullptr) {
            r.custom->X = static_cast<unsigned short>(r.x);
            r.custom->Y = static_cast<unsigned short>(r.y);
            continue;
        }
        r.glyph->x = r.x;
        r.glyph->y = r.y;
    }
}

// The fonts: set up by their first source, glyphs from every source copied
// into the texture and added.
void add_glyphs(ImFontAtlas* atlas, const std::vector<Source>& sources) {
    const int width = atlas->TexWidth;
    for (int s = 0; s < atlas->ConfigData.Size; ++s) {
        ImFontConfig& cfg = atlas->ConfigData[s];
        const Source& src = sources[static_cast<std::size_t>(s)];
        if (cfg.DstFont == nullptr) continue;
        // A source whose face did not open still sets its font up, with
        // the proportions of a common face, so that the font is never left
        // without a size.
        const bool opened = src.from->opened;
        ImFontAtlasBuildSetupFont(atlas, cfg.DstFont, &cfg, opened ? src.from->ascent : std::round(cfg.SizePixels * 0.8F),
                                  opened ? src.from->descent : -std::round(cfg.SizePixels * 0.2F));
        const float off_x = cfg.GlyphOffset.x;
        const float off_y = cfg.GlyphOffset.y + std::round(cfg.DstFont->Ascent);
        for (const Glyph& g : src.glyphs) {
            for (int row = 0; row < g.height; ++row) {
                std::memcpy(atlas->TexPixelsAlpha8 + static_cast<std::size_t>(g.y + row) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(g.x),
                            &src.from->bitmap[g.pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(g.width)],
                            static_cast<std::size_t>(g.width));
            }
            const float x0 = off_x + static_cast<float>(g.left);
            const float y0 = off_y - static_cast<float>(g.top);
            cfg.DstFont->AddGlyph(&cfg, g.codepoint, x0, y0, x0 + static_cast<float>(g.width), y0 + static_cast<float>(g.height),
                                  static_cast<float>(g.x) * atlas->TexUvScale.x, static_cast<float>(g.y) * atlas->TexUvScale.y,
                                  static_cast<float>(g.x + g.width) * atlas->TexUvScale.x,
                                  static_cast<float>(g.y + g.height) * atlas->TexUvScale.y, g.advance);
        }
    }
    // A font no face gave a glyph still needs one: ImGui reads its last
    // glyph as the fallback. A blank space stands in.
    for (ImFont* font : atlas->Fonts) {
        if (font == nullptr || font->ConfigData == nullptr || !font->Glyphs.empty()) continue;
        const float blank = std::max(1.0F, std::round(font->FontSize * 0.3F));
        font->AddGlyph(font->ConfigData, ' ', 0, 0, 0, 0, 0, 0, 0, 0, blank);
    }
}

bool build(ImFontAtlas* atlas) {
    clear_texture(atlas);
    const std::vector<std::vector<int>> fonts = sources_by_font(atlas);
    std::vector<std::unique_ptr<Rasterised>> own;
    std::vector<Source> sources = take_sources(atlas, own);
    rasterise_fonts(atlas, fonts, sources);
    place_rects(atlas, sources);
    add_glyphs(atlas, sources);
    ImFontAtlasBuildFinish(atlas);
    return true;
}

}  // namespace

std::shared_ptr<GlyphCache> make_glyph_cache() { return std::make_shared<GlyphCache>(); }

GlyphCacheScope::GlyphCacheScope(GlyphCache* cache) : previous_(g_cache) { g_cache = cache; }
GlyphCacheScope::~GlyphCacheScope() { g_cache = previous_; }

const ImFontBuilderIO* freetype_builder() {
    static const ImFontBuilderIO io{&build};
    return &io;
}

FontRef font_ref(std::span<const unsigned char> bytes) {
    FontRef ref{};
    std::memcpy(ref.magic, REF_MAGIC, sizeof REF_MAGIC);
    ref.data = bytes.data();
    ref.size = bytes.size();
    return ref;
}

bool freetype_opens(std::span<const unsigned char> bytes, int face) {
    Library library;
    Face f;
    return open_face(library.lib, bytes.data(), bytes.size(), face, 14.0F, f);
}

}  // namespace ui::toolkit::text
