// The review's central area for one category: its title and total, its
// description, why nothing or only part of it could be read, the command of
// a category the program only advises on, and the table of its items.
#include <string>

#include <imgui.h>

#include "engine/catalog.hpp"
#include "engine/format.hpp"
#include "ui/text/text.hpp"
#include "ui/views/drawn_text.hpp"
#include "ui/views/layout.hpp"
#include "ui/views/review/detail_model.hpp"
#include "ui/views/review/review.hpp"
#include "ui/views/widgets.hpp"

namespace ui::views {
namespace {

// Point sizes of the title and of the total beside it, both in the style's title family.
constexpr float TITLE_SIZE = 22.0f;
constexpr float TOTAL_SIZE = 18.0f;

}  // namespace

// The row is as high as the taller text, and each text is centred on it. The total appears only
// for a category with items and ends flush at the right: with right 800 and a total 90 wide,
// jump_to puts it at 710. right is read from the cursor before the Row is made.
void category_title_row(const ViewStyle& style, std::string_view title, const CategoryStats& stats) {
    const FontId title_font{TITLE_SIZE, style.title_family};
    const FontId total_font{TOTAL_SIZE, style.title_family};
    const toolkit::TextSize title_size = text_size(title_font, title);
    const std::string total = stats.items > 0 ? engine::format::bytes(stats.bytes) : std::string();
    const toolkit::TextSize total_size = text_size(total_font, total);
    const float right = ImGui::GetCursorScreenPos().x + avail_width();
    Row row(std::max(title_size.height, total_size.height));
    row.next(title_size.width, title_size.height);
    label(title, style.palette.text, title_font);
    if (!total.empty()) {
        row.jump_to(right - total_size.width);
        row.next(total_size.width, total_size.height);
        label(total, style.palette.text, total_font);
    }
}

void guide_command_row(const theme::Palette& palette, std::string_view command, engine::CategoryId category,
                       std::vector<app::Msg>& out) {
    {
        // The frame lives in its own block, so it is painted and submitted as one item before
        // SameLine puts the copy button beside it. The button's message carries the category, not
        // the command text.
        Frame frame(FrameLook{10.0f, 10.0f, 6.0f, 6.0f, palette.inset, std::nullopt, 6.0f, false});
        label(command, palette.text, FontId{theme::MONOSPACE_SIZE, toolkit::text::Family::Monospace});
    }
    ImGui::SameLine();
    if (plain_button("명령 복사").clicked) out.push_back(app::Msg::CopyGuideCommand{category});
}

void unread_root_line(const ViewStyle& style, const std::string& display_path, const engine::RootState& state) {
    // Roots that were read, or that do not exist, print nothing. Any other state prints the path
    // with the text root_state gives for it.
    if (state.kind == engine::RootState::Kind::Ok || state.kind == engine::RootState::Kind::Missing) return;
    wrapped(display_path + " — " + ui::text::root_state(state), style.palette.weak_text);
}

void files_and_folders_hint(const ViewStyle& style, std::vector<app::Msg>& out) {
    static constexpr std::string_view HINT =
        "거절한 폴더는 시스템 설정의 '파일 및 폴더'에서 켜면 볼 수 있습니다. 켠 뒤 다시 찾아봅니다.";
    static constexpr const char* BUTTON = "파일 및 폴더 설정 열기";
    // The hint is measured unwrapped, and the one-line test adds the item spacing between the hint
    // and the button.
    const float text_width = text_size(BODY, HINT).width;
    const ImGuiStyle& s = ImGui::GetStyle();
    const float button_width = plain_button_size(BUTTON).x;
    // One line when both fit; otherwise the text wraps and the button follows below it.
    if (text_width + s.ItemSpacing.x + button_width <= avail_width()) {
        // The row is one frame high. The hint is centred on it at the text line height, so it
        // lines up with the button's label.
        const float height = ImGui::GetFrameHeight();
        Row row(height);
        row.next(text_width, ImGui::GetTextLineHeight());
        label(HINT, style.palette.weak_text);
        row.next(button_width, height);
        if (plain_button(BUTTON).clicked) out.push_back(app::Msg::OpenFilesAndFolders{});
        return;
    }
    wrapped(HINT, style.palette.weak_text);
    if (plain_button(BUTTON).clicked) out.push_back(app::Msg::OpenFilesAndFolders{});
}

// When the large-files view is on, it replaces the whole area. A category state exists only once
// the cache holds a report; before that, the status line is given no state.
void category_detail(const ViewStyle& style, const app::AppState& state, const app::Phase::Review& review,
                     const ReviewStats& stats, ViewState& view, std::vector<app::Msg>& out) {
    if (view.large_files_view) {
        large_files_view(style, state, view, out);
        return;
    }
    const engine::CategorySpec& spec = engine::catalog::spec(review.tab);
    const CategoryStats& s = stats.of(review.tab);
    const ReportCache& cache = view.report_cache;
    const auto index = static_cast<std::size_t>(review.tab);
    const std::optional<engine::CategoryState> st =
        cache.report != nullptr ? std::optional(cache.states[index]) : std::nullopt;
    const bool ok_root = review.report != nullptr && category_has_ok_root(*review.report, review.tab);

    category_title_row(style, spec.title, s);
    wrapped(spec.note, style.palette.weak_text);
    if (const auto line = category_state_line(st, ok_root)) {
        wrapped(line->text, tone_colour(style.palette, line->tone));
    }
    // Comparing an empty optional gives false, so this button appears only for a cached
    // NeedsPermission state.
    if (st == engine::CategoryState::NeedsPermission && plain_button("권한 주기…").clicked) {
        out.push_back(app::Msg::OpenGuide{});
    }
    if (review.report != nullptr) {
        // Each root of this tab gets its own line, in the report's order.
        for (const engine::RootResult& root : review.report->roots) {
            if (root.category == review.tab) unread_root_line(style, root.display_path, root.state);
        }
    }
    if (spec.guide_command) {
        wrapped("터미널에서 아래 명령을 직접 실행해 정리합니다.", style.palette.text);
        guide_command_row(style.palette, *spec.guide_command, spec.id, out);
    }
    space(6.0f);
    // The table is drawn only when the cache's sorted rows belong to this tab. Otherwise
    // category_shows_nothing_found decides about the empty message, and it is also told whether
    // the scan stopped in this tab.
    if (review.report != nullptr && !cache.rows.empty() && cache.rows_category == index) {
        items_table(style, *review.report, review.selection, spec, cache.rows, out);
    } else if (category_shows_nothing_found(s.items, ok_root,
                                            review.report != nullptr && review.report->stopped_in == review.tab)) {
        wrapped("이 묶음에서 찾은 것이 없습니다.", style.palette.weak_text);
    }
}

}  // namespace ui::views
