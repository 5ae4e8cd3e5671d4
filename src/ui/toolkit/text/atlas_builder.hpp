// The font atlas builder: FreeType rasterises the glyphs and this builder
// packs them into ImGui's atlas. Font files are untrusted bytes here: a face
// FreeType cannot open, a glyph it cannot load or render, and a glyph whose
// bitmap is far larger than its size allows are skipped, never asserted on,
// so no font file can stop the program while its atlas is built.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

struct ImFontBuilderIO;

namespace ui::toolkit::text {

// The builder to put into ImFontAtlas::FontBuilderIO.
const ImFontBuilderIO* freetype_builder();

// Glyphs rasterised by earlier builds, by font bytes, face, size and code
// point: a rebuild that brings a few new characters rasterises only those.
// It holds what the last build used and no more: a size that left the
// atlas leaves the cache with it.
// Its entries name the bytes by address, so it must be dropped whenever the
// bytes handed to the atlas may change.
struct GlyphCache;
std::shared_ptr<GlyphCache> make_glyph_cache();

// The builds in the scope use the cache (on the thread that builds).
class GlyphCacheScope {
public:
    explicit GlyphCacheScope(GlyphCache* cache);
    ~GlyphCacheScope();
    GlyphCacheScope(const GlyphCacheScope&) = delete;
    GlyphCacheScope& operator=(const GlyphCacheScope&) = delete;

private:
    GlyphCache* previous_;
};

// Whether FreeType opens face `face` of the bytes as a scalable font with a
// Unicode character map that takes a pixel size.
bool freetype_opens(std::span<const unsigned char> bytes, int face);

// ImGui copies the font data of every font it is given, once per size; a
// font file of megabytes baked at a dozen sizes would be copied a dozen
// times. The atlas is handed this small reference to the bytes instead,
// which only this builder reads. The bytes must outlive every build.
struct FontRef {
    char magic[16];
    const unsigned char* data;
    std::size_t size;
};
FontRef font_ref(std::span<const unsigned char> bytes);

// A glyph bitmap may be at most this many times its font's size (plus a
// little) in each direction; anything larger comes from damaged outlines.
inline constexpr float GLYPH_EXTENT_LIMIT = 4.0F;

}  // namespace ui::toolkit::text
