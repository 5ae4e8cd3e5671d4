// The review tables' shared table set-up and cells.
#include "ui/views/review/table_cells.hpp"

#include <algorithm>
#include <vector>

#include <imgui_internal.h>

#include "ui/toolkit/content_scale.hpp"
#include "ui/toolkit/font_stack.hpp"
#include "ui/views/drawn_text.hpp"
#include "ui/views/described.hpp"
#include "ui/views/layout.hpp"
#include "ui/views/widgets.hpp"

namespace ui::views {
namespace {

// The height of the row being drawn; the cells centre within it.
float g_row_height = 0.0f;

}  // namespace

bool begin_table(const char* id, std::span<const ColumnRule> rules) {
    const int count = static_cast<int>(rules.size());
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY | ImGuiTableFlags_NoSavedSettings |
                                  ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoPadOuterX;
    const float height = std::max(ImGui::GetContentRegionAvail().y, TABLE_MIN_HEIGHT);
    if (!ImGui::BeginTable(id, count, flags, ImVec2(0.0f, height))) return false;
    // The table's rows are drawn in a scrolling window of its own.
    toolkit::scale_fringe();
    // The width the columns' contents may take once the table's own spacing
    // is taken off. The scroll bar's width is always left out, so that the
    // columns stay where they are when the body starts or stops scrolling
    // (the work rectangle already leaves it out while the bar is shown).
    const ImGuiTable* table = ImGui::GetCurrentTable();
    const float spacing = table->OuterPaddingX * 2.0f + (table->CellSpacingX1 + table->CellSpacingX2) * (count - 1) +
                          table->CellPaddingX * 2.0f * count;
    const float bar = table->InnerWindow->ScrollbarY ? 0.0f : ImGui::GetStyle().ScrollbarSize;
    const std::vector<float> widths = column_widths(table->WorkRect.GetWidth() - bar - spacing, rules);
    for (int i = 0; i < count; ++i) {
        ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize, widths[i]);
    }
    ImGui::TableSetupScrollFreeze(0, 1);
    return true;
}

void end_table() { ImGui::EndTable(); }

void table_row(float height, bool header) {
    ImGui::TableNextRow(header ? ImGuiTableRowFlags_Headers : ImGuiTableRowFlags_None, height);
    g_row_height = height;
}

void centre_in_row(float content_height) {
    const ImGuiTable* table = ImGui::GetCurrentTable();
    if (table == nullptr) return;
    const float inner = g_row_height - table->CellPaddingY * 2.0f;
    const float top = table->RowPosY1 + table->CellPaddingY;
    const float y = top + std::max(0.0f, (inner - content_height) * 0.5f);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, std::floor(y)));
}

bool clipped_text(std::string_view text, ImU32 colour) {
    const DrawnText drawn(text);
    const ImVec2 size = ImGui::CalcTextSize(drawn.begin(), drawn.end(), false);
    centre_in_row(size.y);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // The whole cell answers the pointer, not only the text in it.
    const ImRect bb(pos, ImVec2(pos.x + avail, pos.y + size.y));
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, 0)) return false;
    describe_last_item(a11y::Role::Label, text, std::nullopt);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ellipsis_text(pos, pos.x + avail, drawn, size);
    ImGui::PopStyleColor();
    return ImGui::IsItemHovered();
}

void right_aligned_text(std::string_view text, ImU32 colour) {
    const DrawnText drawn(text);
    const ImVec2 size = ImGui::CalcTextSize(drawn.begin(), drawn.end(), false);
    centre_in_row(size.y);
    const float avail = ImGui::GetContentRegionAvail().x;
    if (size.x < avail) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - size.x));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(drawn.begin(), drawn.end());
    ImGui::PopStyleColor();
    describe_last_item(a11y::Role::Label, text, std::nullopt);
}

void header_caption(const ViewStyle& style, std::string_view text, bool right) {
    // The caption widget's own size and family.
    const toolkit::TextSize size = text_size(toolkit::text::FontId{12.0f, style.title_family}, text);
    centre_in_row(size.height);
    if (right) {
        const float avail = ImGui::GetContentRegionAvail().x;
        if (size.width < avail) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - size.width));
    }
    caption(style, text);
}

void text_tooltip(std::string_view text) {
    ImGui::BeginTooltip();
    toolkit::scale_fringe();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 40.0f);
    const DrawnText drawn(text);
    ImGui::TextUnformatted(drawn.begin(), drawn.end());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

}  // namespace ui::views
