// The toolkit context and the baking of its fonts into ImGui's atlas.
#include "ui/toolkit/context.hpp"

#include <imgui.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include <imgui_internal.h>

#include "ui/toolkit/text/atlas_builder.hpp"
#include "ui/toolkit/text/glyphs.hpp"

namespace ui::toolkit {

namespace {
Context* g_current = nullptr;
}  // namespace

Context* current() { return g_current; }
void set_current(Context* ctx) { g_current = ctx; }

Context::Context() : light_(Style::light()), dark_(Style::dark()), fonts_(text::FontDefinitions::toolkit_default()) {}

void Context::set_fonts(text::FontDefinitions defs) {
    fonts_ = std::move(defs);
    fonts_dirty_ = true;
    // The cache names the old definitions' bytes.
    glyph_cache_.reset();
}

void Context::set_pixel_scale(float scale) {
    scale = std::isfinite(scale) ? std::clamp(scale, MIN_PIXEL_SCALE, MAX_PIXEL_SCALE) : 1.0F;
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

namespace {

// The sizes a text style names in either style.
bool is_text_style(const Style& light, const Style& dark, text::FontId id) {
    for (const Style* style : {&light, &dark}) {
        for (const text::FontId& f : style->text_styles) {
            if (f == id) return true;
        }
    }
    return false;
}

// A size an atlas can hold: a few points up to a poster.
bool bakeable(float size) { return std::isfinite(size) && size >= 1.0F && size <= 256.0F; }

}  // namespace

text::FontId Context::baked_id(text::FontId id) const {
    // A family without fonts is drawn in the proportional family: one size
    // is baked once for both.
    if (!fonts_.has_family(id.family)) id.family = text::Family::Proportional;
    return id;
}

Context::Size* Context::size_entry(text::FontId id) {
    for (Size& s : sizes_) {
        if (s.id == id) return &s;
    }
    return nullptr;
}

void Context::mark_untrusted(Size& size) {
    if (size.untrusted) return;
    size.untrusted = true;
    if (size.glyphs.add_all(untrusted_) > 0) glyphs_pending_ = true;
}

ImFont* Context::font_for(text::FontId id, float* scale) {
    const text::FontId baked = baked_id(id);
    if (Size* s = size_entry(baked); s != nullptr) {
        s->drawn = true;
    } else if (bakeable(baked.size) && sizes_.size() < MAX_SIZES) {
        sizes_.push_back(Size{baked, text::GlyphSet(), false, true});
        glyphs_pending_ = true;
    }
    return table_.resolve(baked, scale);
}

const text::GlyphSet* Context::glyph_set(text::FontId id) const {
    const text::FontId baked = baked_id(id);
    for (const Size& s : sizes_) {
        if (s.id == baked) return &s.glyphs;
    }
    return nullptr;
}

std::vector<text::FontId> Context::sizes() const {
    std::vector<text::FontId> out;
    out.reserve(sizes_.size());
    for (const Size& s : sizes_) out.push_back(s.id);
    return out;
}

void Context::note_text(text::FontId id, std::string_view text) {
    Size* s = size_entry(baked_id(id));
    if (s == nullptr || s->glyphs.add_text(text) == 0) return;
    glyphs_pending_ = true;
    // Characters beyond the program's own come from names and paths: this
    // size draws them, and takes the ones still to be drawn too.
    mark_untrusted(*s);
}

void Context::note_untrusted_text(std::string_view text) {
    untrusted_.add_text(text);
    for (Size& s : sizes_) {
        if (s.untrusted && s.glyphs.add_text(text) > 0) glyphs_pending_ = true;
    }
}

void note_drawn_text(std::string_view text) {
    Context* ctx = current();
    if (ctx == nullptr || text.empty() || ImGui::GetCurrentContext() == nullptr) return;
    if (!GImGui->WithinFrameScope) return;
    // The size asked for, not the one that stands in for it until the
    // atlas has it.
    if (const std::optional<text::FontId> id = pushed_font(); id) {
        ctx->note_text(*id, text);
    } else if (const text::FontTable::Baked* b = ctx->font_table().find(ImGui::GetFont()); b != nullptr) {
        ctx->note_text(text::FontId{b->size, b->family}, text);
    }
}

void Context::build_fonts() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    // FreeType rasterises; a face or glyph it refuses is left out.
    atlas->FontBuilderIO = text::freetype_builder();
    // Only as tall as the glyphs need: the drawing reads the atlas from
    // memory, and a power-of-two height would be up to half blank.
    atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    table_.clear();
    ranges_.clear();
    // New fonts or a new scale bake again what there is; only a rebuild
    // for what frames drew may judge what they no longer draw.
    const bool for_frames = !std::exchange(fonts_dirty_, false);
    glyphs_pending_ = false;

    choose_sizes(for_frames);
    glyphs_pending_ = false;
    add_size_fonts(atlas);

    if (!glyph_cache_) glyph_cache_ = text::make_glyph_cache();
    const text::GlyphCacheScope cached(glyph_cache_.get());
    if (table_.empty() || !atlas->Build()) add_own_font(atlas);
    draw_in_points();
    ImGui::GetIO().FontDefault =
        table_.resolve(baked_id(text::font_of(style().text_styles, text::TextStyle::Body)), nullptr);
    // What the atlas freed was taken again by the build; what is free now
    // is the build's own scratch, megabytes of it on a dense screen and in
    // the rasterising threads' heaps, which the heap would otherwise keep.
    (void)malloc_trim(0);
}

void Context::choose_sizes(bool for_frames) {
    // The sizes: every text style's, and whatever was drawn since the last
    // rebuild; a size no frame drew since then gives its memory back.
    if (for_frames) {
        std::erase_if(sizes_, [&](const Size& s) { return !s.drawn && !is_text_style(light_, dark_, s.id); });
    }
    const auto keep = [&](text::FontId f) {
        const text::FontId id = baked_id(f);
        if (bakeable(id.size) && size_entry(id) == nullptr && sizes_.size() < MAX_SIZES) {
            sizes_.push_back(Size{id, text::GlyphSet(), false, false});
        }
    };
    for (const Style* st : {&light_, &dark_}) {
        for (const text::FontId& f : st->text_styles) keep(f);
    }
    if (!std::exchange(built_, true)) {
        for (const text::FontId& f : known_) keep(f);
    }
    for (Size& s : sizes_) {
        s.drawn = false;
        // The small and body texts list names and paths.
        const text::TextStyles& t = style().text_styles;
        if (s.id == baked_id(text::font_of(t, text::TextStyle::Small)) ||
            s.id == baked_id(text::font_of(t, text::TextStyle::Body))) {
            mark_untrusted(s);
        }
    }
}

void Context::add_size_fonts(ImFontAtlas* atlas) {
    ranges_.reserve(sizes_.size());
    for (const Size& s : sizes_) ranges_.push_back(s.glyphs.ranges());

    for (std::size_t i = 0; i < sizes_.size(); ++i) {
        const text::FontId id = sizes_[i].id;
        if (!fonts_.has_family(id.family)) continue;
        // Never stretched: rasterised at the pixels it covers.
        const float pixels = id.size * pixel_scale_;
        // Every family ends with the toolkit's proportional fonts, so a glyph
        // the family lacks (U+FFFD, rare symbols) still has a shape.
        std::vector<std::string> names = fonts_.family(id.family);
        for (const std::string& n : fonts_.family(text::Family::Proportional)) {
            if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
        }
        ImFont* font = nullptr;
        for (const std::string& name : names) {
            const text::FontData* data = fonts_.font(name);
            if (data == nullptr) continue;
            ImFontConfig cfg;
            cfg.MergeMode = font != nullptr;
            cfg.FontDataOwnedByAtlas = false;
            cfg.FontNo = data->face;
            cfg.OversampleH = 1;
            cfg.OversampleV = 1;
            // Advances are rounded below, in points.
            cfg.PixelSnapH = false;
            cfg.SizePixels = pixels;
            std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.2f", name.c_str(), static_cast<double>(pixels));
            ImFont* added = nullptr;
            if (data->bytes == nullptr || data->bytes->empty()) {
                cfg.GlyphRanges = nullptr;
                added = atlas->AddFontDefault(&cfg);
            } else {
                // The atlas gets a reference: the definitions keep the bytes.
                text::FontRef ref = text::font_ref(data->bytes->view());
                added = atlas->AddFontFromMemoryTTF(&ref, static_cast<int>(sizeof ref), pixels, &cfg,
                                                    ranges_[i].data());
            }
            if (font == nullptr) font = added;
        }
        if (font != nullptr) table_.add(text::FontTable::Baked{id.family, id.size, pixels, font});
    }
}

void Context::add_own_font(ImFontAtlas* atlas) {
    atlas->Clear();
    atlas->FontBuilderIO = text::freetype_builder();
    table_.clear();
    ImFontConfig cfg;
    constexpr float OWN_SIZE = 13.0F;
    cfg.SizePixels = OWN_SIZE * pixel_scale_;
    ImFont* font = atlas->AddFontDefault(&cfg);
    atlas->Build();
    table_.add(text::FontTable::Baked{text::Family::Proportional, OWN_SIZE, cfg.SizePixels, font});
}

void Context::draw_in_points() {
    for (const text::FontTable::Baked& b : table_.baked()) {
        b.font->Scale = b.size / b.pixels;
        // Each advance in whole points, as at scale 1: a text measures and
        // lays out the same at every scale, and the glyphs a pen puts
        // between pixels are moved onto them once the frame is rendered.
        for (ImFontGlyph& g : b.font->Glyphs) g.AdvanceX = std::round(g.AdvanceX / pixel_scale_) * pixel_scale_;
        b.font->BuildLookupTable();
    }
}

}  // namespace ui::toolkit
