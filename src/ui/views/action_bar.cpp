// The bottom bar: what the current step does or does not do, and the
// buttons that move the state machine on.
#include <imgui.h>

#include <algorithm>

#include "ui/views/bar_model.hpp"
#include "ui/views/drawn_text.hpp"
#include "ui/views/described.hpp"
#include "ui/views/layout.hpp"
#include "ui/views/screen_figures.hpp"
#include "ui/views/screens.hpp"
#include "ui/views/widgets.hpp"

namespace ui::views {

namespace {

void press(BarAction action, ViewState& view, std::vector<app::Msg>& out) {
    switch (action) {
        case BarAction::StartScan: out.push_back(app::Msg::StartScan{}); break;
        case BarAction::Stop: out.push_back(app::Msg::Stop{}); break;
        case BarAction::PrepareClean: out.push_back(app::Msg::PrepareClean{}); break;
        case BarAction::StartOver: out.push_back(app::Msg::StartOver{}); break;
        case BarAction::StopLargeScan: out.push_back(app::Msg::StopLargeScan{}); break;
        case BarAction::ShowLargeFiles:
            view.large_files_view = true;
            view.scroll_to_large = true;
            out.push_back(app::Msg::StartLargeScan{});
            break;
    }
}

void button(const ViewStyle& style, const BarButton& b, Row& row, ViewState& view, std::vector<app::Msg>& out) {
    const ImVec2 size = action_button_size(b.kind, style, b.label);
    row.next(size.x, size.y);
    if (action_button(b.kind, style, b.label, true, b.enabled).clicked && b.enabled) press(b.action, view, out);
}

}  // namespace

void action_bar(const ViewStyle& style, const app::AppState& state, std::vector<app::Msg>& out,
                const ReviewStats* stats, ViewState& view) {
    const auto model =
        action_bar_model(state, stats ? std::optional<std::uint64_t>(stats->total_bytes) : std::nullopt);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float right = ImGui::GetCursorScreenPos().x + avail_width();
    float trailing = 0;
    for (const auto& b : model.trailing) trailing += action_button_size(b.kind, style, b.label).x + spacing;
    if (trailing > 0) trailing -= spacing;

    Row row(std::max(avail_height(), 1.0F));
    for (const auto& b : model.leading) button(style, b, row, view, out);
    if (!model.text.empty()) {
        const auto ts = text_size(BODY, model.text);
        // The text keeps clear of the buttons at the right end.
        const float room = std::max(right - trailing - spacing - row.x() - (model.leading.empty() ? 0 : spacing), 1.0F);
        row.next(std::min(ts.width, room), ts.height);
        RightEdge edge(ImGui::GetCursorScreenPos().x + room);
        truncated(model.text, model.text_is_hint ? style.palette.weak_text : style.palette.text);
    }
    // The review opens with its step and its figures read out; the large
    // files, a view of their own, say their own.
    if (state.phase.is<app::Phase::Review>() && !view.large_files_view) {
        page_notice("vorlix_notice_review", step_label(2, STEP_LABELS[1], false), model.text);
    }
    if (!model.trailing.empty()) {
        row.jump_to(right - trailing);
        // Laid out from the right: the first button named is the rightmost.
        for (auto it = model.trailing.rbegin(); it != model.trailing.rend(); ++it) button(style, *it, row, view, out);
    }
}

}  // namespace ui::views
