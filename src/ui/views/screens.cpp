// The simple central pages: idle, scanning, cleaning and fatal.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "engine/format.hpp"
#include "ui/views/drawn_text.hpp"
#include "ui/views/described.hpp"
#include "ui/views/layout.hpp"
#include "ui/views/screen_figures.hpp"
#include "ui/views/screens.hpp"
#include "ui/views/widgets.hpp"

namespace ui::views {

namespace {

// The group name column's width, and the height every overview row takes at least.
constexpr float GROUP_CELL_WIDTH = 132.0F;
constexpr float GROUP_CELL_HEIGHT = 20.0F;

void group_overview(const ViewStyle& style) {
    const auto& p = style.palette;
    const auto rows = idle_group_rows();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 top = ImGui::GetCursorScreenPos();
        const FontId name_font{BODY.size, style.title_family};
        // Centres the name font's size in the 20-high cell and floors it to whole pixels; for
        // example, a size of 15 gives floor(2.5) = 2.
        const float inset = std::floor((GROUP_CELL_HEIGHT - name_font.size) * 0.5F);
        ImGui::BeginGroup();
        ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + inset));
        {
            // This scoped RightEdge is built at the column's right edge for the truncated name;
            // the block ends it before the titles are drawn.
            RightEdge cell(top.x + GROUP_CELL_WIDTH);
            truncated(rows[i].group, p.text, name_font);
        }
        // The titles start one item spacing right of the name column, at the same inset, and wrap
        // inside their own group.
        ImGui::SetCursorScreenPos(ImVec2(top.x + GROUP_CELL_WIDTH + spacing, top.y + inset));
        ImGui::BeginGroup();
        wrapped(rows[i].titles, p.weak_text);
        ImGui::EndGroup();
        // Going back to the row's top and adding a cell-sized dummy makes the outer group at least
        // one cell high, so the next row starts below whichever is taller, the titles or the cell.
        ImGui::SetCursorScreenPos(top);
        ImGui::Dummy(ImVec2(GROUP_CELL_WIDTH, GROUP_CELL_HEIGHT));
        ImGui::EndGroup();
        ImGui::PopID();
    }
}

}  // namespace

void idle_screen(const ViewStyle& style, const app::AppState& state, std::vector<app::Msg>& out) {
    const auto& p = style.palette;
    space(10.0F);
    ImGui::PushTextWrapPos(0.0F);
    label(title_text(style, "먼저 찾아서 보여 드립니다. 고르기 전에는 아무것도 지우지 않습니다.", 20.0F));
    ImGui::PopTextWrapPos();
    wrapped("캐시, 로그, 개발 도구가 남긴 것을 찾습니다. 문서·사진 폴더의 파일은 지우지 않습니다. 휴지통은 따로 "
            "고르고 확인했을 때만 비웁니다.",
            p.weak_text);
    space(12.0F);
    // The screen only queues messages; a click adds StartScan to `out`.
    if (action_button(ActionKind::Primary, style, "살펴보기", true, true).clicked) out.push_back(app::Msg::StartScan{});
    space(18.0F);
    caption(style, "살펴볼 묶음");
    // Only a Missing status hides the permission line; Granted shows one text and any other status
    // the other.
    const bool access_row = state.fda != engine::FdaStatus::Missing;
    // The group list takes the height left minus 40 for the lines below it, but never less than
    // 60.
    scroll_area("vorlix_idle_groups", std::max(avail_height() - 40.0F, 60.0F), 0.0F, [&] { group_overview(style); });
    space(6.0F);
    if (access_row) {
        const std::string_view text = state.fda == engine::FdaStatus::Granted ? "전체 디스크 접근 권한: 허용됨"
                                                                              : "전체 디스크 접근 권한: 확인 전";
        if (label_then_button(text, p.weak_text, "권한 안내").clicked) out.push_back(app::Msg::OpenGuide{});
    }
}

void scanning_screen(const ViewStyle& style, const app::Phase::Scanning& scanning) {
    const auto& p = style.palette;
    space(10.0F);
    label(title_text(style, "살펴보는 중", 22.0F));
    space(6.0F);
    // A single segment filled to the scan fraction, which is 0 while the total is 0.
    const std::array<MeterSegment, 1> bar{MeterSegment{scan_fraction(scanning), p.accent}};
    meter_bar(p, bar, 10.0F);
    const std::string progress = "끝난 묶음 " + std::to_string(scanning.done_count) + "/" + std::to_string(scanning.total);
    label(progress, p.weak_text);
    page_notice("vorlix_notice_scanning", "살펴보는 중", progress, true);
    space(10.0F);
    // Until a category is being scanned, a placeholder stands in its place.
    const std::string_view place =
        scanning.current ? engine::catalog::spec(*scanning.current).title : std::string_view("준비하는 중");
    value_row(RichText{"지금 보는 곳", BODY, p.weak_text}, RichText{std::string(place), BODY, p.text});
    value_row(RichText{"지금까지 찾은 크기", BODY, p.weak_text},
              title_text(style, engine::format::bytes(scanning.bytes), 18.0F));
    space(8.0F);
    // EndChild follows whether or not the child began, matching ImGui's pairing rule for child
    // windows.
    if (begin_child("vorlix_scan_done", 0.0F, avail_height())) {
        for (std::size_t i = 0; i < scanning.done.size(); ++i) {
            // An index-based id scope keeps each finished row's widgets apart, even when two rows
            // show the same text.
            ImGui::PushID(static_cast<int>(i));
            const auto& [category, bytes] = scanning.done[i];
            value_row(RichText{std::string(engine::catalog::spec(category).title), BODY, p.text},
                      RichText{engine::format::bytes(bytes), BODY, p.weak_text});
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
}

void cleaning_screen(const ViewStyle& style, const app::AppState& state, const app::Phase::Cleaning& cleaning) {
    const auto& p = style.palette;
    space(10.0F);
    // The dry-run title is also the notice's title.
    const std::string_view title = state.dry_run ? "모의 정리 중" : "비우는 중";
    label(title_text(style, std::string(title), 22.0F));
    space(6.0F);
    const std::array<MeterSegment, 1> bar{MeterSegment{clean_fraction(cleaning), p.accent}};
    meter_bar(p, bar, 10.0F);
    // The count uses clean_item_count, the same denominator as the bar, so the text and the bar
    // agree.
    const std::string progress =
        "항목 " + std::to_string(cleaning.done_items) + "/" + std::to_string(clean_item_count(cleaning));
    label(progress, p.weak_text);
    page_notice("vorlix_notice_cleaning", title, progress, true);
    space(10.0F);
    label("지금 처리하는 항목", p.weak_text);
    truncated(cleaning.current ? std::string_view(*cleaning.current) : std::string_view("준비하는 중"), p.text);
    space(6.0F);
    value_row(RichText{state.dry_run ? "지금까지 계산한 크기" : "지금까지 확보한 크기", BODY, p.weak_text},
              title_text(style, engine::format::bytes(cleaning.shown_bytes), 18.0F));
    space(10.0F);
    // With quit_guard, quitting also stops first and shows the result; without it, only closing
    // the window does, and quitting ends at once.
    wrapped(state.quit_guard ? "창을 닫거나 앱을 종료(Cmd+Q)하면 먼저 멈추고 결과를 보여 드립니다."
                             : "창을 닫으면 먼저 멈추고 결과를 보여 드립니다. 앱을 종료(Cmd+Q)하면 결과 없이 바로 끝납니다.",
            p.weak_text, FontId{12.5F, Family::Proportional});
}

void fatal_screen(const ViewStyle& style, std::string_view message) {
    const auto& p = style.palette;
    space(10.0F);
    // A wrap position of 0 wraps the title at the window's edge; it is popped before the message,
    // which wraps on its own.
    ImGui::PushTextWrapPos(0.0F);
    label("Vorlix를 시작할 수 없습니다", p.danger, FontId{22.0F, style.title_family});
    ImGui::PopTextWrapPos();
    wrapped(message, p.text);
    wrapped("삭제 기능은 꺼져 있습니다. 창을 닫아 주십시오.", p.weak_text);
}

}  // namespace ui::views
