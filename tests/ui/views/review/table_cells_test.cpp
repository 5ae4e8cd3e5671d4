// The review tables' set-up and cells in real frames: fixed columns that
// fit the table, rows of the asked height, only visible rows built, and
// cut text that never spills past its column.
#include "ui/views/review/table_cells.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "ui/views/review/headless.hpp"

namespace {

using ui::views::ColumnRule;

// Columns 1 and 2 get the same rule, which is what lets the first test expect them to come out
// equally wide; the name goes in column 1 and the size in column 3.
const ColumnRule TABLE_RULES[] = {{26, false}, {100, true}, {100, true}, {86, false}};

// What one call of table saw: each column's left edge and right work edge, the table's right work
// edge, the row indices the clipper handed out with each row's top, and whether row 0's cut name
// answered the pointer.
struct TableSeen {
    std::vector<float> col_min, col_max;
    float table_max = 0;
    std::vector<int> rows;
    std::vector<float> row_tops;
    bool hovered_cut = false;
};

// Must run inside a frame; if begin_table refuses, seen is left as it was. The header row comes
// first, then only the rows the clipper hands out, each with a name in column 1 and a size in
// column 3.
void table(int count, float row_height, const std::string& name, TableSeen& seen) {
    if (!ui::views::begin_table("t", TABLE_RULES)) return;
    ui::views::table_row(ui::views::TABLE_HEADER_HEIGHT, true);
    ImGui::TableSetColumnIndex(1);
    ui::views::clipped_text("이름", IM_COL32_WHITE);
    ImGuiListClipper clipper;
    clipper.Begin(count);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            ui::views::table_row(row_height);
            seen.rows.push_back(i);
            seen.row_tops.push_back(ImGui::GetCurrentTable()->RowPosY1);
            ImGui::TableSetColumnIndex(1);
            if (ui::views::clipped_text(name, IM_COL32_WHITE) && i == 0) seen.hovered_cut = true;
            ImGui::TableSetColumnIndex(3);
            ui::views::right_aligned_text("12.3 MB", IM_COL32_WHITE);
        }
    }
    // Read before end_table, while this table is still the current one.
    const ImGuiTable* t = ImGui::GetCurrentTable();
    seen.col_min.clear();
    seen.col_max.clear();
    for (int c = 0; c < 4; ++c) {
        seen.col_min.push_back(t->Columns[c].MinX);
        seen.col_max.push_back(t->Columns[c].WorkMaxX);
    }
    seen.table_max = t->WorkRect.Max.x;
    ui::views::end_table();
}

TEST(ReviewTable, ColumnsFitAndShareTheRestEqually) {
    for (float width : {960.0f, 760.0f, 500.0f}) {
        SCOPED_TRACE(width);
        reviewtest::Headless ui(ImVec2(width, 640));
        TableSeen seen;
        // Three frames, each starting from an empty TableSeen, so only the last frame's figures
        // are checked, after ImGui has had earlier frames to settle the column widths.
        for (int f = 0; f < 3; ++f) {
            seen = TableSeen{};
            ui.frame([&] { table(1000, 28, "n", seen); });
        }
        ASSERT_EQ(seen.col_max.size(), 4u);
        EXPECT_LE(seen.col_max[3], seen.table_max + 0.5f) << "the last column's contents stay inside the table";
        EXPECT_GT(seen.col_max[3], seen.table_max - 8.0f) << "the columns use the table's width";
        const float w1 = seen.col_max[1] - seen.col_min[1];
        const float w2 = seen.col_max[2] - seen.col_min[2];
        EXPECT_NEAR(w1, w2, 1.0f);
    }
}

TEST(ReviewTable, OnlyVisibleRowsAreBuiltAtTheirHeight) {
    reviewtest::Headless ui(ImVec2(960, 640));
    TableSeen seen;
    for (int f = 0; f < 3; ++f) {
        seen = TableSeen{};
        ui.frame([&] { table(100000, 28, "n", seen); });
    }
    // 640 high: about 22 rows of 28 fit, and the clipper may measure one more.
    EXPECT_LT(seen.rows.size(), 40u);
    ASSERT_GE(seen.row_tops.size(), 3u);
    for (std::size_t i = 2; i < seen.row_tops.size(); ++i) {
        EXPECT_FLOAT_EQ(seen.row_tops[i] - seen.row_tops[i - 1], 28.0f) << i;
    }
}

TEST(ReviewTable, HostileTextIsCutInsideItsColumn) {
    const std::vector<std::string> names = {
        std::string(5000, 'a'),
        "%s%s%s%n%d",
        "##hidden",
        "###id",
        "tab\there\x01\x1b[31m",
        "\xff\xfe\xc3(invalid\xe2\x82",
        "",
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name.substr(0, 20));
        reviewtest::Headless ui(ImVec2(760, 520));
        TableSeen seen;
        // The pointer is held at one spot for all three frames; the hover check below expects that
        // spot to lie over row 0's name cell.
        ui.pointer(ImVec2(52, 46), false);
        for (int f = 0; f < 3; ++f) {
            seen = TableSeen{};
            ui.frame([&] { table(3, 28, name, seen); });
        }
        // The last rendered frame's draw lists: ClipRect.z is each command's right clip edge, so
        // none may reach past the 760-wide display.
        ImDrawData* draw = ImGui::GetDrawData();
        ASSERT_NE(draw, nullptr);
        for (int l = 0; l < draw->CmdListsCount; ++l) {
            for (const ImDrawCmd& cmd : draw->CmdLists[l]->CmdBuffer) {
                EXPECT_LE(cmd.ClipRect.z, 760.0f);
            }
        }
        // The empty name is held only to the clip check above.
        if (!name.empty()) {
            EXPECT_TRUE(seen.hovered_cut) << "the cut text answers the pointer";
        }
    }
}

}  // namespace
