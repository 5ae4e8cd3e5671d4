// The toolkit context and the baking of its fonts into ImGui's atlas.
#include "ui/toolkit/context.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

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

void Context::build_fonts() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    table_.clear();
    ranges_.clear();
    fonts_dirty_ = false;

    const GlyphPlan plan = glyph_plan();
    ranges_.push_back(plan.full);
    ranges_.push_back(plan.own);
    const ImWchar* full = ranges_[0].data();
    const ImWchar* own = ranges_[1].data();

    for (const BakeSize& bake : BAKE_SIZES) {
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
            // One sample per pixel: Hangul has thousands of glyphs per size
            // and sub-pixel oversampling would triple the work and the atlas.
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
                auto* bytes = const_cast<unsigned char*>(data->bytes->data());  // read only: the atlas does not own it
                added = atlas->AddFontFromMemoryTTF(bytes, static_cast<int>(data->bytes->size()), bake.size, &cfg,
                                                    bake.full_hangul ? full : own);
            }
            if (font == nullptr) font = added;
        }
        if (font != nullptr) table_.add(FontTable::Baked{bake.family, bake.size, bake.full_hangul, font});
    }

    if (table_.empty() || !atlas->Build()) {
        // Nothing usable: ImGui's own font, so a frame can still be drawn.
        atlas->Clear();
        table_.clear();
        ImFontConfig cfg;
        ImFont* font = atlas->AddFontDefault(&cfg);
        atlas->Build();
        table_.add(FontTable::Baked{Family::Proportional, 13.0F, false, font});
    }
    float scale = 1.0F;
    ImGui::GetIO().FontDefault = table_.resolve(font_of(style().text_styles, TextStyle::Body), &scale);
}

}  // namespace ui::toolkit
