#include "ui/views/drawn_text.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui/text/display_text.hpp"
#include "ui/toolkit/content_scale.hpp"
#include "ui/toolkit/context.hpp"
#include "ui/views/described.hpp"
#include "ui/views/layout.hpp"

namespace ui::views {

DrawnText::DrawnText(std::string_view text) {
    static constexpr char EMPTY[] = "";
    text_ = composed(text, storage_);
    if (text_.empty()) {
        text_ = std::string_view(EMPTY, 0);
        return;
    }
    // Every text the views draw comes through here: characters the current
    // font has not baked yet are noted, and the atlas takes them before the
    // next frame.
    toolkit::note_drawn_text(text_);
}

toolkit::TextSize text_size(FontId font, std::string_view text) {
    if (text.empty()) return toolkit::TextSize{0.0F, font.size};
    std::string storage;
    return toolkit::measure(font, composed(text, storage));
}

ImU32 paint(Color c) { return ImGui::GetColorU32(c.packed()); }

void label(std::string_view text, Color color, FontId font) {
    toolkit::FontScope f(font);
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit::to_vec4(color));
    const DrawnText drawn(text);
    ImGui::TextUnformatted(drawn.begin(), drawn.end());
    ImGui::PopStyleColor();
    describe_last_item(a11y::Role::Label, text, std::nullopt);
}

void label(const RichText& rich) { label(rich.text, rich.color, rich.font); }

void wrapped(std::string_view text, Color color, FontId font) {
    ImGui::PushTextWrapPos(0.0F);
    label(text, color, font);
    ImGui::PopTextWrapPos();
}

float line_glyph_height() {
    const ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    if (font == nullptr || font->FontSize <= 0) return size;
    return std::max(size, (font->Ascent - font->Descent) * (size / font->FontSize));
}

void ellipsis_text(ImVec2 pos, float right, const DrawnText& text, const ImVec2& full_size) {
    // The clip is as tall as the glyphs, not as the font size: the tails of
    // g, j, p, q, y and "/" reach below the size's box.
    const ImVec2 max(right, pos.y + line_glyph_height());
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), pos, max, right, right, text.begin(), text.end(), &full_size);
}

void truncated(std::string_view text, Color color, FontId font) {
    toolkit::FontScope f(font);
    const DrawnText drawn(text);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float width = std::max(avail_width(), 1.0F);
    const ImVec2 full = ImGui::CalcTextSize(drawn.begin(), drawn.end(), false);
    const ImRect bb(pos, ImVec2(pos.x + width, pos.y + ImGui::GetFontSize()));
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, 0)) return;
    describe_last_item(a11y::Role::Label, text, std::nullopt);
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit::to_vec4(color));
    ellipsis_text(pos, bb.Max.x, drawn, full);
    ImGui::PopStyleColor();
    if (full.x > width && ImGui::IsItemHovered()) {
        const std::string copy(drawn.view());
        ImGui::SetTooltip("%s", copy.c_str());
    }
}

}  // namespace ui::views
