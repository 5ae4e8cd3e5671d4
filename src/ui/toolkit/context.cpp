// The toolkit context and the baking of its fonts into ImGui's atlas.
#include "ui/toolkit/context.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include <imgui_internal.h>

#include "ui/toolkit/atlas_builder.hpp"
#include "ui/toolkit/glyphs.hpp"

namespace ui::toolkit {

namespace {
Context* g_current = nullptr;
}  // namespace

Context* current() { return g_current; }
void set_current(Context* ctx) { g_current = ctx; }

Context::Context() : light_(Style::light()), dark_(Style::dark()), fonts_(FontDefinitions::toolkit_default()) {}

void Context::set_fonts(FontDefinitions defs) {
    fonts_ = std::move(defs);
    fonts_dirty_ = true;
    // The cache names the old definitions' bytes.
    glyph_cache_.reset();
}

void Context::set_pixel_scale(float scale) {
    if (scale == pixel_scale_) return;
    pixel_scale_ = scale;
    fonts_dirty_ = true;
}

std::optional<bool> Context::temp_flag(std::string_view id) const {
    const auto it = temp_.find(id);
    if (it == temp_.end()) return std::nullopt;
    return it->second;
}

void Context::set_temp_flag(std::string_view id, bool value) { temp_.insert_or_assign(std::string(id), value); }

std::vector<ViewportCommand> Context::take_viewport_cmds() {
    std::vector<ViewportCommand> out;
    out.swap(viewport_cmds_);
    return out;
}

std::vector<ScreenshotCallback> Context::take_screenshot_requests() {
    std::vector<ScreenshotCallback> out;
    out.swap(screenshots_);
    return out;
}

std::optional<std::string> Context::take_copied_text() {
    std::optional<std::string> out;
    out.swap(copied_);
    return out;
}

void Context::note_text(const ImFont* font, std::string_view text) {
    const FontTable::Baked* baked = table_.find(font);
    if (baked == nullptr || baked->bake >= glyphs_.size()) return;
    if (glyphs_[baked->bake].add_text(text) > 0) glyphs_pending_ = true;
}

void Context::note_untrusted_text(std::string_view text) {
    for (std::size_t i = 0; i < BAKE_SIZES.size(); ++i) {
        if (BAKE_SIZES[i].untrusted && glyphs_[i].add_text(text) > 0) glyphs_pending_ = true;
    }
}

void note_drawn_text(std::string_view text) {
    Context* ctx = current();
    if (ctx == nullptr || text.empty() || ImGui::GetCurrentContext() == nullptr) return;
    if (!GImGui->WithinFrameScope) return;
    ctx->note_text(ImGui::GetFont(), text);
}

void Context::build_fonts() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    // FreeType rasterises; a face or glyph it refuses is left out.
    atlas->FontBuilderIO = freetype_builder();
    // Only as tall as the glyphs need: the drawing reads the atlas from
    // memory, and a power-of-two height would be up to half blank.
    atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    table_.clear();
    ranges_.clear();
    fonts_dirty_ = false;
    glyphs_pending_ = false;

    ranges_.reserve(BAKE_SIZES.size());
    for (std::size_t i = 0; i < BAKE_SIZES.size(); ++i) ranges_.push_back(glyphs_[i].ranges());

    for (std::size_t i = 0; i < BAKE_SIZES.size(); ++i) {
        const BakeSize& bake = BAKE_SIZES[i];
        if (!fonts_.has_family(bake.family)) continue;
        // Every family ends with the toolkit's proportional fonts, so a glyph
        // the family lacks (U+FFFD, rare symbols) still has a shape.
        std::vector<std::string> names = fonts_.family(bake.family);
        for (const std::string& n : fonts_.family(Family::Proportional)) {
            if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
        }
        ImFont* font = nullptr;
        for (const std::string& name : names) {
            const FontData* data = fonts_.font(name);
            if (data == nullptr) continue;
            ImFontConfig cfg;
            cfg.MergeMode = font != nullptr;
            cfg.FontDataOwnedByAtlas = false;
            cfg.FontNo = data->face;
            cfg.OversampleH = 1;
            cfg.OversampleV = 1;
            cfg.PixelSnapH = true;
            cfg.SizePixels = bake.size;
            std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.1f", name.c_str(), static_cast<double>(bake.size));
            ImFont* added = nullptr;
            if (data->bytes == nullptr || data->bytes->empty()) {
                cfg.GlyphRanges = nullptr;
                added = atlas->AddFontDefault(&cfg);
            } else {
                // The atlas gets a reference: the definitions keep the bytes.
                FontRef ref = font_ref(*data->bytes);
                added = atlas->AddFontFromMemoryTTF(&ref, static_cast<int>(sizeof ref), bake.size, &cfg,
                                                    ranges_[i].data());
            }
            if (font == nullptr) font = added;
        }
        if (font != nullptr) table_.add(FontTable::Baked{bake.family, bake.size, i, font});
    }

    if (!glyph_cache_) glyph_cache_ = make_glyph_cache();
    const GlyphCacheScope cached(glyph_cache_.get());
    if (table_.empty() || !atlas->Build()) {
        // Nothing usable: ImGui's own font, so a frame can still be drawn.
        atlas->Clear();
        atlas->FontBuilderIO = freetype_builder();
        table_.clear();
        ImFontConfig cfg;
        ImFont* font = atlas->AddFontDefault(&cfg);
        atlas->Build();
        table_.add(FontTable::Baked{Family::Proportional, 13.0F, BAKE_SIZES.size(), font});
    }
    float scale = 1.0F;
    ImGui::GetIO().FontDefault = table_.resolve(font_of(style().text_styles, TextStyle::Body), &scale);
}

}  // namespace ui::toolkit
