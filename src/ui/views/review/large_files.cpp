// The large-file view: what it shows, how the search stands, the folders
// it could not read, and the found files with a button to reveal each.
// Read-only: nothing here deletes.
#include <string>
#include <vector>

#include <imgui.h>

#include "engine/format.hpp"
#include "ui/views/drawn_text.hpp"
#include "ui/views/described.hpp"
#include "ui/views/layout.hpp"
#include "ui/views/review/review.hpp"
#include "ui/views/review/table_cells.hpp"
#include "ui/views/widgets.hpp"

namespace ui::views {
namespace {

// Rows here are 30 high, two more than the items table.
constexpr float ROW_HEIGHT = 30.0f;
// The location column shares the rest with a minimum of 100. Modified, size and reveal are fixed
// at 96, 86 and 128. The narrow set drops the modified column, so headers and cells must skip it
// too.
constexpr ColumnRule WIDE_COLUMNS[] = {{100.0f, true}, {96.0f, false}, {86.0f, false}, {128.0f, false}};
constexpr ColumnRule NARROW_COLUMNS[] = {{100.0f, true}, {86.0f, false}, {128.0f, false}};


}  // namespace

// Column indices are counted up so that the narrow layout shifts size to index 1. The reveal
// column gets no caption.
void large_files_header(const ViewStyle& style, bool narrow) {
    table_row(TABLE_HEADER_HEIGHT, true);
    int column = 0;
    ImGui::TableSetColumnIndex(column++);
    header_caption(style, "위치", false);
    if (!narrow) {
        ImGui::TableSetColumnIndex(column++);
        header_caption(style, "마지막 수정", false);
    }
    // The index is not advanced, so the last column stays without a header caption.
    ImGui::TableSetColumnIndex(column);
    header_caption(style, "크기", true);
}

void large_files_body(const ViewStyle& style, const engine::large::LargeScanReport& report, bool narrow,
                      std::int64_t now, std::vector<app::Msg>& out) {
    ImGuiListClipper clipper;
    // The clipper yields only the visible index range, so a long file list costs only the rows in
    // view.
    clipper.Begin(static_cast<int>(report.files.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            // The loop index is the file's position in report.files. It also serves as the row's
            // ID and the reveal message's payload.
            const engine::large::LargeFile& file = report.files[static_cast<std::size_t>(i)];
            table_row(ROW_HEIGHT);
            // Every row has a button with the same label. The pushed ID keeps their identities
            // apart, so a click is credited to its own row.
            ImGui::PushID(i);
            toolkit::FontScope font(BODY);
            int column = 0;
            // Location: cut at the column's edge, the whole path on hover.
            ImGui::TableSetColumnIndex(column++);
            if (clipped_text(file.display_path, paint(style.palette.text))) text_tooltip(file.display_path);
            if (!narrow) {
                ImGui::TableSetColumnIndex(column++);
                const std::string age = large_age_text(now, file.modified_unix);
                // A file without a modification time leaves the age cell empty.
                if (!age.empty()) clipped_text(age, paint(style.palette.weak_text));
            }
            ImGui::TableSetColumnIndex(column++);
            right_aligned_text(engine::format::bytes(file.alloc_bytes), paint(style.palette.text));
            ImGui::TableSetColumnIndex(column);
            // Centres the button vertically in the row.
            centre_in_row(ImGui::GetFrameHeight());
            // The message names the file by its index in report.files, so it depends on the report
            // being the same one when the message is handled.
            if (plain_button("Finder에서 보기").clicked) out.push_back(app::Msg::RevealLargeFile{static_cast<std::uint64_t>(i)});
            ImGui::PopID();
        }
    }
}

void large_files_table(const ViewStyle& style, const engine::large::LargeScanReport& report, bool narrow,
                       std::int64_t now, std::vector<app::Msg>& out) {
    // The column rules must match the header and body, which test `narrow` the same way.
    const std::span<const ColumnRule> columns = narrow ? std::span<const ColumnRule>(NARROW_COLUMNS)
                                                       : std::span<const ColumnRule>(WIDE_COLUMNS);
    // Vertical cell padding is reduced to 1 point. The pop below runs whether or not the table
    // began, which keeps the style stack balanced.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(ImGui::GetStyle().CellPadding.x, 1.0f));
    if (begin_table("vorlix_large", columns)) {
        large_files_header(style, narrow);
        large_files_body(style, report, narrow, now, out);
        end_table();
    }
    ImGui::PopStyleVar();
}

void large_files_view(const ViewStyle& style, const app::AppState& state, ViewState& view,
                      std::vector<app::Msg>& out) {
    // The layout choice is made from the width available before anything is drawn.
    const bool narrow = large_view_is_narrow(avail_width());
    label(title_text(style, "큰 파일", 22.0f));
    page_notice("vorlix_notice_large", "큰 파일", {});
    wrapped("다운로드·문서·동영상 폴더에서 100 MB가 넘는 파일을 찾아 보여 줍니다. Vorlix는 이 파일을 지우지 않습니다. "
            "Finder에서 직접 확인하고 정리합니다.",
            style.palette.weak_text);
    space(6.0f);
    // While the search runs, only this notice is shown, and no partial results.
    if (state.large.is_running()) {
        wrapped("큰 파일을 찾는 중입니다. 폴더 접근을 묻는 창이 뜨면 허용해야 그 폴더를 볼 수 있습니다.", style.palette.text);
        return;
    }
    const engine::large::LargeScanReport* report = state.large.done_report();
    // No finished report means the search has not been run yet.
    if (report == nullptr) {
        wrapped("아직 찾아보지 않았습니다. 아래의 '큰 파일 찾아보기'를 누르면 시작합니다.", style.palette.text);
        wrapped("찾는 동안 macOS가 다운로드·문서 폴더에 접근해도 되는지 물을 수 있습니다. 허용해야 그 폴더를 볼 수 "
                "있습니다.",
                style.palette.weak_text);
        return;
    }
    if (report->cancelled) wrapped("찾기를 멈춰서 일부만 보여 줍니다.", style.palette.danger);
    for (const engine::large::LargeRoot& root : report->roots) unread_root_line(style, root.display_path, root.state);
    // The hint appears once however many roots were refused.
    if (large_needs_files_and_folders_hint(*report)) files_and_folders_hint(style, out);
    // A cancelled search with no files also ends here, under its cancelled line.
    if (report->files.empty()) {
        wrapped("100 MB가 넘는 파일을 찾지 못했습니다.", style.palette.weak_text);
        return;
    }
    // The view's clock is the reference time for every file's age.
    large_files_table(style, *report, narrow, static_cast<std::int64_t>(view.now), out);
}

}  // namespace ui::views
