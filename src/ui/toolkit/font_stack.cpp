// The font stack: switches ImGui's current font to a size and family of the
// current context's baked fonts, and measures text in them.
#include "ui/toolkit/font_stack.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <vector>

#include "ui/toolkit/context.hpp"

namespace ui::toolkit {

namespace {

struct Pushed {
    text::FontId id;
    ImFont* font;
    float saved_scale;
};

// Only the main thread builds frames.
std::vector<Pushed>& font_stack() {
    static std::vector<Pushed> stack;
    return stack;
}

}  // namespace

void push_font(text::FontId id) {
    ImFont* font = nullptr;
    float scale = 1.0F;
    if (Context* ctx = current(); ctx != nullptr) font = ctx->font_for(id, &scale);
    if (font == nullptr) {
        font = ImGui::GetFont();
        scale = id.size / std::max(1.0F, font->FontSize);
    }
    font_stack().push_back(Pushed{id, font, font->Scale});
    font->Scale = scale;
    ImGui::PushFont(font);
}

void push_text_style(text::TextStyle style) {
    const Context* ctx = current();
    push_font(font_of(ctx != nullptr ? ctx->style().text_styles : text::default_text_styles(), style));
}

void push_text_style(text::TextStyle style, text::Family family) {
    const Context* ctx = current();
    text::FontId id = font_of(ctx != nullptr ? ctx->style().text_styles : text::default_text_styles(), style);
    id.family = family;
    push_font(id);
}

void pop_font() {
    auto& stack = font_stack();
    if (stack.empty()) return;
    const Pushed top = stack.back();
    stack.pop_back();
    // Restoring before PopFont lets ImGui recompute the size of whatever font
    // is current again (possibly the same font at its earlier scale).
    top.font->Scale = top.saved_scale;
    ImGui::PopFont();
}

std::optional<text::FontId> pushed_font() {
    const auto& stack = font_stack();
    if (stack.empty()) return std::nullopt;
    return stack.back().id;
}

TextSize measure(text::FontId id, std::string_view text) {
    ImFont* font = nullptr;
    float scale = 1.0F;
    if (Context* ctx = current(); ctx != nullptr) font = ctx->font_for(id, &scale);
    if (font == nullptr) font = ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
    if (font == nullptr) return {};
    // The toolkit reads a null start as a C string to measure up to its end;
    // an empty view may carry one, so it is measured as "" instead.
    const char* begin = text.data() != nullptr ? text.data() : "";
    const ImVec2 size = font->CalcTextSizeA(id.size, FLT_MAX, 0.0F, begin, begin + text.size());
    return TextSize{size.x, size.y};
}

}  // namespace ui::toolkit
