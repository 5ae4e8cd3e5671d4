// The permission guide's content inside the modal frame: the model of
// guide_model laid out top to bottom, and presses turned into messages.
#include <string>

#include <imgui.h>

#include "ui/views/paint.hpp"
#include "ui/views/review/guide_model.hpp"
#include "ui/views/review/review.hpp"
#include "ui/views/widgets.hpp"

namespace ui::views {
namespace {

constexpr float TITLE_SIZE = 19.0f;

void press(GuideAction action, ViewState& view, std::vector<app::Msg>& out) {
    // The old failure must not stand beside the new request.
    if (guide_action_clears_error(action)) view.action_error.reset();
    for (auto& msg : guide_messages(action)) out.push_back(std::move(msg));
}

void guide_body(const ViewStyle& style, const GuideModel& model, ViewState& view, std::vector<app::Msg>& out) {
    for (const GuideBlock& block : model.body) {
        switch (block.kind) {
            case GuideBlock::Kind::Text:
                wrapped(block.text, tone_colour(style.palette, block.tone), FontId{block.size, toolkit::Family::Proportional});
                break;
            case GuideBlock::Kind::Space: space(block.size); break;
            case GuideBlock::Kind::Button:
                if (plain_button(block.text).clicked) press(block.action, view, out);
                break;
        }
    }
}

float button_width(const ViewStyle& style, const GuideButton& b) {
    if (b.kind == GuideButtonKind::Plain) {
        const std::string label(b.label);
        return ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2.0f;
    }
    const ActionKind kind = b.kind == GuideButtonKind::Primary ? ActionKind::Primary : ActionKind::Secondary;
    return action_button_size(kind, style, b.label).x;
}

bool draw_button(const ViewStyle& style, const GuideButton& b) {
    if (b.kind == GuideButtonKind::Plain) return plain_button(b.label).clicked;
    const ActionKind kind = b.kind == GuideButtonKind::Primary ? ActionKind::Primary : ActionKind::Secondary;
    return action_button(kind, style, b.label, true, true).clicked;
}

// Left to right, wrapping onto a new line when the next button would not
// fit; "닫기" goes to the row's far end, apart from the actions.
void action_row(const ViewStyle& style, const GuideModel& model, float right, ViewState& view,
                std::vector<app::Msg>& out) {
    bool first = true;
    for (const GuideButton& b : model.buttons) {
        const float w = button_width(style, b);
        if (!first) {
            ImGui::SameLine();
            if (ImGui::GetCursorScreenPos().x + w > right) ImGui::NewLine();
        }
        first = false;
        if (b.in_child) {
            const float x = right - w;
            if (x > ImGui::GetCursorScreenPos().x) {
                ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
            }
        }
        if (draw_button(style, b)) press(b.action, view, out);
    }
}

}  // namespace

void permission_guide(const ViewStyle& style, float width, float height_limit, const app::AppState& state,
                      ViewState& view, std::vector<app::Msg>& out) {
    const GuideModel model = guide_model(state, view.action_error);
    const float left = ImGui::GetCursorScreenPos().x;
    const float right = left + width;
    // The frame sizes itself to its content: this makes the content exactly `width` wide.
    ImGui::Dummy(ImVec2(width, 0.0f));
    RightEdge edge(right);
    label(title_text(style, std::string(GUIDE_TITLE), TITLE_SIZE));
    space(6.0f);
    scroll_area("vorlix_permission_body", height_limit, 0.0f, [&] {
        RightEdge body_edge(ImGui::GetCursorScreenPos().x + avail_width());
        guide_body(style, model, view, out);
    });
    space(10.0f);
    wrapped(model.status.text, tone_colour(style.palette, model.status.tone));
    if (model.error) wrapped(*model.error, style.palette.danger);
    space(8.0f);
    action_row(style, model, right, view, out);
}

}  // namespace ui::views
