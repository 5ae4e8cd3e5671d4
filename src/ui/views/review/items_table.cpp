// The shown category's items: one row per item, largest first, with its
// tick box, name, note and size. Only the rows in view are laid out.
#include <string>

#include <imgui.h>

#include "engine/format.hpp"
#include "ui/views/drawn_text.hpp"
#include "ui/views/review/detail_model.hpp"
#include "ui/views/review/review.hpp"
#include "ui/views/review/table_cells.hpp"
#include "ui/views/widgets.hpp"

namespace ui::views {
namespace {

constexpr float ROW_HEIGHT = 28.0f;
constexpr float TICK_SIZE = 26.0f;
constexpr FontId NOTE_FONT{12.5f, toolkit::text::Family::Proportional};

constexpr ColumnRule COLUMNS[] = {{TICK_SIZE, false}, {100.0f, true}, {100.0f, true}, {86.0f, false}};


}  // namespace

void items_header(const ViewStyle& style) {
    table_row(TABLE_HEADER_HEIGHT, true);
    ImGui::TableSetColumnIndex(1);
    header_caption(style, "이름", false);
    ImGui::TableSetColumnIndex(2);
    header_caption(style, "상태", false);
    ImGui::TableSetColumnIndex(3);
    header_caption(style, "크기", true);
}

void item_check_cell(const ViewStyle& style, const engine::ScanItem& item, const ItemRowLook& look,
                     const engine::ItemIdSet& selection, std::vector<app::Msg>& out) {
    ImGui::TableSetColumnIndex(0);
    if (!look.has_tick) return;
    centre_in_row(TICK_SIZE);
    // Its size as its description, as a category row gives its own: the
    // tick alone tells a screen reader what is chosen, not how much.
    const Response r = check_box(style, look.ticked ? TickState::On : TickState::Off, look.tick_enabled,
                                 item.display_path, std::nullopt, engine::format::bytes(item.alloc_bytes));
    if (!r.clicked) return;
    if (auto msg = item_tick_message(item, selection)) out.push_back(std::move(*msg));
}

void item_name_cell(const engine::ScanItem& item, theme::Color colour) {
    ImGui::TableSetColumnIndex(1);
    toolkit::FontScope font(BODY);
    if (clipped_text(item.display_name, paint(colour))) text_tooltip(item.display_path);
}

void item_note_cell(const ViewStyle& style, const ItemNote& note) {
    ImGui::TableSetColumnIndex(2);
    if (note.text.empty()) return;
    toolkit::FontScope font(NOTE_FONT);
    if (clipped_text(note.text, paint(note.warning ? style.palette.danger : style.palette.weak_text))) {
        text_tooltip(note.text);
    }
}

void item_size_cell(const engine::ScanItem& item, theme::Color colour) {
    ImGui::TableSetColumnIndex(3);
    toolkit::FontScope font(BODY);
    right_aligned_text(engine::format::bytes(item.alloc_bytes), paint(colour));
}

void items_body(const ViewStyle& style, const engine::ScanReport& report, const engine::ItemIdSet& selection,
                const engine::CategorySpec& spec, const std::vector<std::uint32_t>& rows,
                std::vector<app::Msg>& out) {
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            table_row(ROW_HEIGHT);
            const std::uint32_t index = rows[static_cast<std::size_t>(i)];
            if (index >= report.items.size()) continue;
            const engine::ScanItem& item = report.items[index];
            const ItemRowLook look = item_row_look(item, selection);
            const theme::Color colour = tone_colour(style.palette, look.tone);
            ImGui::PushID(i);
            item_check_cell(style, item, look, selection, out);
            item_name_cell(item, colour);
            item_note_cell(style, item_note(spec, item));
            item_size_cell(item, colour);
            ImGui::PopID();
        }
    }
}

void items_table(const ViewStyle& style, const engine::ScanReport& report, const engine::ItemIdSet& selection,
                 const engine::CategorySpec& spec, const std::vector<std::uint32_t>& rows,
                 std::vector<app::Msg>& out) {
    // Every category keeps its own scroll position under its own name.
    const std::string id = "vorlix_items_" + std::string(engine::category_name(spec.id));
    // The tick box is 26 high in a 28-high row: one point of padding above and below.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(ImGui::GetStyle().CellPadding.x, 1.0f));
    if (begin_table(id.c_str(), COLUMNS)) {
        items_header(style);
        items_body(style, report, selection, spec, rows, out);
        end_table();
    }
    ImGui::PopStyleVar();
}

}  // namespace ui::views
