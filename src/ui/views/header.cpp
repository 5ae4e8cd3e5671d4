// The top panel: the mark, the name, the test-home badge and the steps;
// the disk line with its bar; the dry-run, access, notice and error banners.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/format.hpp"
#include "ui/views/header_figures.hpp"
#include "ui/views/drawn_text.hpp"
#include "ui/views/layout.hpp"
#include "ui/views/screens.hpp"
#include "ui/views/widgets.hpp"

namespace ui::views {

namespace {

// This is the minimum height. title_row takes the larger of it and the name's text height.
constexpr float TITLE_ROW_HEIGHT = 22.0F;
constexpr FontId BADGE_FONT{12.0F, Family::Proportional};

// A tent with an open door, 22 × 20.
void mark(const theme::Palette& p) {
    // The Dummy reserves 22 × 20 before the visibility check, so the layout advances even when the
    // mark is clipped and nothing is drawn.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(22.0F, 20.0F));
    if (!ImGui::IsItemVisible()) return;
    const float left = pos.x;
    const float right = pos.x + 22.0F;
    const float top = pos.y;
    const float bottom = pos.y + 20.0F;
    const float cx = (left + right) * 0.5F;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddTriangleFilled(ImVec2(cx, top + 1), ImVec2(right - 1, bottom - 1), ImVec2(left + 1, bottom - 1),
                          paint(p.accent));
    // A smaller triangle in the background colour is cut into the base of the filled one, forming
    // the door.
    dl->AddTriangleFilled(ImVec2(cx, bottom - 9), ImVec2(cx + 3.5F, bottom - 1), ImVec2(cx - 3.5F, bottom - 1),
                          paint(p.background));
}

// The frame spans the full width with 12/6 margins. Its RightEdge makes the wrapped text stop at
// the frame's inner right margin.
void banner(std::string_view text, Color fill, const theme::Palette& p) {
    Frame frame(FrameLook{12, 12, 6, 6, fill, std::nullopt, 6, true});
    wrapped(text, p.text);
}

// Order along the row: mark, name, optional badge, then the step indicator pushed to the right
// edge.
void title_row(const ViewStyle& style, const app::AppState& state, bool is_fatal) {
    const auto& p = style.palette;
    const float right = ImGui::GetCursorScreenPos().x + avail_width();
    const RichText name = title_text(style, "Vorlix", 21.0F);
    const auto name_size = text_size(name.font, name.text);
    // The badge shows only for a fixture home, and never on the fatal screen.
    const bool badge = !is_fatal && state.home_kind == engine::HomeKind::Fixture;
    const auto badge_text = text_size(BADGE_FONT, "시험용 홈");

    Row row(std::max(TITLE_ROW_HEIGHT, name_size.height));
    row.next(22.0F, 20.0F);
    mark(p);
    row.next(name_size.width, name_size.height);
    label(name);
    if (badge) {
        // The extra 16 and 2 are the badge frame's left+right (8+8) and top+bottom (1+1) margins.
        row.next(badge_text.width + 16.0F, badge_text.height + 2.0F);
        Frame frame(FrameLook{8, 8, 1, 1, p.accent_soft, std::nullopt, 9, false});
        label("시험용 홈", p.text, BADGE_FONT);
    }
    const float steps = step_indicator_width(state, style);
    // The lower bound keeps at least one item spacing after the last item, so in a narrow window
    // the steps run past the edge instead of overlapping the name.
    row.jump_to(std::max(right - steps, row.x() + ImGui::GetStyle().ItemSpacing.x));
    row.next(steps, 22.0F);
    step_indicator(state, style);
}

void disk_line(const ViewStyle& style, const app::AppState& state) {
    const auto& p = style.palette;
    // Without a volume reading, only a weak placeholder line is shown: no figures, no legend and
    // no bar.
    if (!state.volume) {
        label("디스크 용량을 아직 읽지 못했습니다", p.weak_text);
        return;
    }
    const auto figures = disk_figures(*state.volume, state.phase);
    const std::string text =
        "디스크 여유 " + engine::format::bytes(figures.free) + " / 전체 " + engine::format::bytes(figures.total);
    const auto ts = text_size(BODY, text);
    // Read from left to right as used, selected, free: each after its square.
    const std::array<std::pair<Color, std::string_view>, 3> legend{
        {{p.stroke, "사용 중"}, {p.accent, "선택한 양"}, {p.background, "여유"}}};
    float legend_width = 0;
    for (const auto& [c, t] : legend) legend_width += legend_swatch_width(t);
    // Row::next adds one spacing before each item after the first, so three swatches need two
    // spacings.
    legend_width += 2 * ImGui::GetStyle().ItemSpacing.x;
    const float width = avail_width();
    const float right = ImGui::GetCursorScreenPos().x + width;
    {
        Row row(std::max(ts.height, 12.0F));
        row.next(ts.width, ts.height);
        label(text, p.text);
        // The legend is right-aligned with the same rule as the step indicator: at least one
        // spacing after the text.
        row.jump_to(std::max(right - legend_width, row.x() + ImGui::GetStyle().ItemSpacing.x));
        for (const auto& [c, t] : legend) {
            row.next(legend_swatch_width(t), 12.0F);
            legend_swatch(style, c, t);
        }
    }
    // The bar's segments come from disk_bar: the kept part of used space in the stroke colour,
    // then the part being freed in the accent colour. The rest of the bar reads as free.
    const auto bar = disk_bar(figures, width);
    const std::array<MeterSegment, 2> segments{MeterSegment{bar.kept, p.stroke}, MeterSegment{bar.freeing, p.accent}};
    meter_bar(p, segments, 9.0F);
}

void access_notice(const ViewStyle& style, std::vector<app::Msg>& out) {
    if (label_then_button("전체 디스크 접근 권한이 없어 휴지통은 건너뜁니다.", style.palette.danger, "권한 주기…").clicked) {
        out.push_back(app::Msg::OpenGuide{});
    }
}

}  // namespace

// A fatal screen shows only the title row. Otherwise the banners follow in this order: dry run,
// missing access, notice, action error.
void header(const ViewStyle& style, const app::AppState& state, const ViewState& view, std::vector<app::Msg>& out,
            bool is_fatal, bool idle_or_review) {
    const auto& p = style.palette;
    title_row(style, state, is_fatal);
    if (is_fatal) return;
    space(2.0F);
    disk_line(style, state);
    if (state.dry_run) banner("모의 정리 — 이 실행은 아무것도 지우지 않습니다. 지워질 양만 계산합니다.", p.accent_soft, p);
    // The access notice shows only when access is Missing, not Unknown, and only while idle or in
    // review. Its button opens the guide.
    if (idle_or_review && state.fda == engine::FdaStatus::Missing) access_notice(style, out);
    if (state.notice) banner(*state.notice, p.danger_soft, p);
    if (view.action_error) banner(*view.action_error, p.danger_soft, p);
}

}  // namespace ui::views
