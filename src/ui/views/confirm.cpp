// The confirmation page: the last stop before anything is deleted. The
// confirm button never takes the keyboard focus, and "취소" has it when the
// page opens.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "engine/format.hpp"
#include "ui/toolkit/pointer_zones.hpp"
#include "ui/toolkit/style.hpp"
#include "ui/views/confirm_layout.hpp"
#include "ui/views/drawn_text.hpp"
#include "ui/views/described.hpp"
#include "ui/views/layout.hpp"
#include "ui/views/screens.hpp"
#include "ui/views/widgets.hpp"

namespace ui::views {

namespace {

constexpr float ROW_HEIGHT = 20.0F;
constexpr float BYTES_CELL_WIDTH = 86.0F;
constexpr FontId HINT_FONT{12.5F, Family::Proportional};
constexpr std::string_view TICK_LABEL = "휴지통 항목은 복구할 수 없음을 확인했습니다";
constexpr std::string_view DEV_NOTE = "빌드나 설치가 진행 중이면 끝난 뒤에 비우십시오. 명령행 도구의 실행은 확인하지 못합니다.";

void list_row(const ViewStyle& style, const engine::PlanSummary::CategoryTotal& entry) {
    const auto& p = style.palette;
    const float right = ImGui::GetCursorScreenPos().x + avail_width();
    const std::string bytes = engine::format::bytes(entry.expected_bytes);
    const std::string count = std::to_string(entry.count) + "개";
    const auto bs = text_size(BODY, bytes);
    const auto cs = text_size(BODY, count);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float count_left = right - BYTES_CELL_WIDTH - spacing - cs.width;
    // One line to a screen reader: the name, the count and the size read
    // together, as the eye reads the row.
    const OneText one;
    Row row(ROW_HEIGHT);
    row.next(std::max(count_left - spacing - row.x(), 1.0F), BODY.size);
    {
        RightEdge edge(std::max(count_left - spacing, ImGui::GetCursorScreenPos().x + 1.0F));
        truncated(engine::catalog::spec(entry.category).title, p.text);
    }
    row.jump_to(count_left);
    row.next(cs.width, cs.height);
    label(count, p.weak_text);
    // The figure sits at the right of its fixed cell, so the sizes line up.
    row.next(BYTES_CELL_WIDTH, ROW_HEIGHT);
    const ImVec2 cell = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(cell.x + BYTES_CELL_WIDTH - bs.width, cell.y + std::floor((ROW_HEIGHT - bs.height) * 0.5F)));
    label(bytes, p.text);
}

// The list's scroll bar stays visible and brightens as the pointer nears it.
// ImGui would paint its track across the whole widened bar, so the track is
// painted here instead, as wide as the handle and under it: ImGui draws a
// child's bar into the surrounding window's draw list when the child
// begins, so the track goes there first. The bar's size and the handle's
// least length are the style's, as for every other scroll area.
class ScrollBarLook {
public:
    // `area` is the list's rectangle; `scrolls` whether its rows overflow it.
    ScrollBarLook(const theme::Palette& p, const ImRect& area, bool scrolls) {
        const float bar_size = ImGui::GetStyle().ScrollbarSize;
        const float handle_width = bar_size - 2.0F * toolkit::SCROLL_HANDLE_INSET;
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        const bool over_list = area.Contains(mouse);
        const ImRect bar(ImVec2(area.Max.x - bar_size, area.Min.y), area.Max);
        const bool on_bar = bar.Contains(mouse) || (ImGui::IsMouseDown(ImGuiMouseButton_Left) && over_list &&
                                                    ImGui::GetActiveID() != 0);
        // Read against the pointer here, not by ImGui: a move across their
        // edges must build a frame.
        toolkit::note_pointer_zone(area);
        toolkit::note_pointer_zone(bar);
        const float track = on_bar ? 0.7F : (over_list ? 0.4F : 0.35F);
        const float handle = on_bar ? 1.0F : (over_list ? 0.6F : 0.7F);
        if (scrolls) {
            ImRect r = bar;
            r.Expand(-toolkit::SCROLL_HANDLE_INSET);
            ImGui::GetWindowDrawList()->AddRectFilled(r.Min, r.Max, paint(p.inset.with_alpha(alpha(track))),
                                                      handle_width * 0.5F);
        }
        ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, ImVec4(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, toolkit::to_vec4(p.stroke.with_alpha(alpha(handle))));
        ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabHovered, toolkit::to_vec4(p.stroke.with_alpha(alpha(1.0F))));
        ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabActive, toolkit::to_vec4(p.stroke.with_alpha(alpha(1.0F))));
    }
    ~ScrollBarLook() {
        ImGui::PopStyleColor(4);
    }
    ScrollBarLook(const ScrollBarLook&) = delete;
    ScrollBarLook& operator=(const ScrollBarLook&) = delete;

private:
    static std::uint8_t alpha(float opacity) { return static_cast<std::uint8_t>(std::lround(opacity * 255.0F)); }
};

}  // namespace

void confirm_screen(const ViewStyle& style, const ConfirmInputs& in, ViewState& view, std::vector<app::Msg>& out) {
    const auto& p = style.palette;
    const auto& summary = *in.summary;
    const auto& notes = *in.notes;
    const auto before = std::make_tuple(view.confirm_bottom_height, view.confirm_list_height, view.confirm_hint_height);

    if (begin_child("vorlix_confirm_page", 0.0F, avail_height())) {
        // The page is a group named by its heading, holding its texts and
        // "취소", where the focus lands: a screen reader entering it says the
        // heading, then the page's texts, then the button.
        const AccessGroup page(confirm_title(in.dry_run, summary));
        ImGui::PushTextWrapPos(0.0F);
        label(confirm_title(in.dry_run, summary), p.text, FontId{22.0F, style.title_family});
        ImGui::PopTextWrapPos();
        wrapped(confirm_warning(in.dry_run), in.dry_run ? p.accent : p.danger);
        space(4.0F);

        const auto size = confirm_list_size(ConfirmListInput{avail_height(), notes.notes.size(), notes.has_dev_caches,
                                                             summary.extra_confirm, view.confirm_bottom_height,
                                                             view.confirm_list_height, view.confirm_hint_height});
        const std::size_t n = summary.per_category.size();
        const float spacing_y = ImGui::GetStyle().ItemSpacing.y;
        const float estimate = n == 0 ? 0.0F : static_cast<float>(n) * ROW_HEIGHT + static_cast<float>(n - 1) * spacing_y;
        const float content = view.confirm_list_height.value_or(estimate);
        const float list_height = confirm_list_view_height(content, size.height);
        std::optional<float> measured;
        float viewport = 0;
        {
            Frame frame(FrameLook{14, 14, 8, 8, p.panel, toolkit::Stroke{1.0F, p.stroke}, 8, true});
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const ImRect area(at, ImVec2(at.x + avail_width(), at.y + std::max(list_height, 1.0F)));
            // ImGui shows the bar when the rows measured last frame overflow.
            const bool scrolls = view.confirm_list_height && *view.confirm_list_height > list_height + 0.5F;
            ScrollBarLook look(p, area, scrolls);
            if (begin_child("vorlix_confirm_list", 0.0F, list_height)) {
                for (std::size_t i = 0; i < n; ++i) {
                    ImGui::PushID(static_cast<int>(i));
                    list_row(style, summary.per_category[i]);
                    ImGui::PopID();
                }
                measured = content_height();
                viewport = ImGui::GetWindowHeight();
            }
            ImGui::EndChild();
        }
        if (measured) view.confirm_list_height = measured;
        if (size.clipped && n > 0) {
            const auto visible = confirm_visible_rows(measured.value_or(content), spacing_y, n, viewport);
            wrapped(confirm_clip_hint(n, visible), p.weak_text, HINT_FONT);
            view.confirm_hint_height = ImGui::GetItemRectSize().y;
        }

        const float bottom_top = ImGui::GetCursorScreenPos().y;
        for (const auto& note : notes.notes) wrapped(note, p.text);
        if (notes.has_dev_caches) wrapped(DEV_NOTE, p.weak_text);
        if (summary.extra_confirm) {
            const auto tick = check_box(style, in.ticked ? TickState::On : TickState::Off, true, TICK_LABEL, TICK_LABEL);
            if (tick.clicked) out.push_back(app::Msg::SetExtraConfirm{!in.ticked});
        }
        space(6.0F);
        {
            const std::string_view confirm_label = in.dry_run ? "모의 정리 실행" : "영구 삭제";
            const ActionKind confirm_kind = in.dry_run ? ActionKind::Primary : ActionKind::Danger;
            const bool enabled = confirm_enabled(in.armed, in.ticked, summary.extra_confirm);
            const ImVec2 cancel_size = action_button_size(ActionKind::Secondary, style, "취소");
            Row row(cancel_size.y);
            row.next(cancel_size.x, cancel_size.y);
            const auto cancel = action_button(ActionKind::Secondary, style, "취소", true, true);
            if (!view.confirm_focus_done) {
                take_keyboard_focus(cancel);
                view.confirm_focus_done = true;
            }
            if (cancel.clicked) out.push_back(app::Msg::CancelConfirm{});
            const ImVec2 confirm_size = action_button_size(confirm_kind, style, confirm_label);
            row.next(confirm_size.x, confirm_size.y);
            // Pointer only: this button can never hold the keyboard focus.
            const auto confirm = action_button(confirm_kind, style, confirm_label, false, enabled);
            if (confirm.clicked && enabled) out.push_back(app::Msg::ConfirmClean{});
        }
        wrapped(confirm_hint(in.dry_run, in.armed, summary.extra_confirm, in.ticked), p.weak_text, HINT_FONT);
        view.confirm_bottom_height = ImGui::GetItemRectMax().y - bottom_top;
    }
    ImGui::EndChild();
    if (before != std::make_tuple(view.confirm_bottom_height, view.confirm_list_height, view.confirm_hint_height)) {
        request_frame();
    }
}

}  // namespace ui::views
