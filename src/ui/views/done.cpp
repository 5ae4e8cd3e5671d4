// The result of a clean or a dry run, and the page of a clean that failed.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "ui/views/done_lines.hpp"
#include "ui/views/drawn_text.hpp"
#include "ui/views/described.hpp"
#include "ui/views/layout.hpp"
#include "ui/views/screens.hpp"
#include "ui/views/widgets.hpp"

namespace ui::views {

namespace {

constexpr float ISSUE_ROW_HEIGHT = 40.0F;
constexpr FontId SMALL_NOTE{12.5F, Family::Proportional};

void issue_rows(const ViewStyle& style, const DoneCache& issues) {
    const auto& p = style.palette;
    const auto& lines = issues.lines;
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float pitch = ISSUE_ROW_HEIGHT + spacing;
    const float content = static_cast<float>(lines.size()) * pitch - spacing;
    // ImGui keeps a scroll area's position under its id: a new report's
    // list gets an id of its own and so starts at its top.
    const std::string id = "vorlix_done_issue_rows_" + std::to_string(issues.generation);
    if (begin_child(id.c_str(), 0.0F, std::min(content, avail_height()))) {
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(lines.size()), pitch);
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                ImGui::PushID(i);
                const auto& line = lines[static_cast<std::size_t>(i)];
                const ImVec2 top = ImGui::GetCursorScreenPos();
                truncated(line.path, p.text);
                truncated(line.text, p.weak_text, SMALL_NOTE);
                ImGui::SetCursorScreenPos(top);
                ImGui::Dummy(ImVec2(avail_width(), ISSUE_ROW_HEIGHT));
                ImGui::PopID();
            }
        }
        clipper.End();
    }
    ImGui::EndChild();
}

}  // namespace

void done_screen(const ViewStyle& style, bool dry_run, const engine::CleanReport& report, const app::AppState& state,
                 const DoneCache& issues) {
    const auto& p = style.palette;
    const auto& lines = issues.lines;
    const auto t = done_texts(report, state.volume);
    space(6.0F);
    if (dry_run) {
        label(DRY_RUN_TITLE, p.accent, FontId{24.0F, style.title_family});
        wrapped(DRY_RUN_LINE, p.weak_text);
    }
    label(t.headline, p.accent, FontId{34.0F, style.title_family});
    if (t.disk) label(*t.disk, p.text);
    label(t.counts, p.weak_text);
    if (t.cancelled) wrapped(*t.cancelled, p.danger);
    if (t.shared) wrapped(*t.shared, p.text);
    if (t.snapshot_note) wrapped(SNAPSHOT_NOTE, p.weak_text);
    const DoneNotice notice = done_notice(dry_run, t);
    page_notice("vorlix_notice_done", notice.name, notice.text);
    space(8.0F);
    if (lines.empty()) return;
    const std::string title = "건너뛰거나 실패한 항목 " + std::to_string(lines.size()) + "개";
    // An unframed header that stays inside the page's margins; ImGui keeps
    // its open state under the id, collapsed until the user opens it.
    // A click through accessibility opens or closes it as a pointer would.
    if (const ImGuiID id = ImGui::GetID("vorlix_done_issues"); accessibility_click(id)) {
        ImGui::SetNextItemOpen(!ImGui::TreeNodeBehaviorIsOpen(id, ImGuiTreeNodeFlags_NoTreePushOnOpen));
    }
    const bool open = ImGui::TreeNodeEx("vorlix_done_issues",
                                        ImGuiTreeNodeFlags_NoTreePushOnOpen | ImGuiTreeNodeFlags_NoAutoOpenOnLog, "%s",
                                        title.c_str());
    item_focus_ring();
    describe_last_item(a11y::Role::Button, title, open);
    if (open) issue_rows(style, issues);
}

void aborted_screen(const ViewStyle& style, const app::Phase::Aborted& aborted) {
    const auto& p = style.palette;
    space(10.0F);
    label(ABORTED_TITLE, p.danger, FontId{22.0F, style.title_family});
    label(aborted_progress(aborted), p.text);
    label(ABORTED_ADVICE, p.text);
    if (!aborted.message.empty()) wrapped(aborted_cause(aborted), p.weak_text, SMALL_NOTE);
    page_notice("vorlix_notice_aborted", ABORTED_TITLE, aborted_notice_text(aborted));
}

}  // namespace ui::views
