// The permission guide's content inside the modal frame: the model of
// guide_model laid out top to bottom, and presses turned into messages.
#include <algorithm>
#include <cmath>
#include <string>

#include <imgui.h>

#include "ui/views/drawn_text.hpp"
#include "ui/views/layout.hpp"
#include "ui/views/guide/guide_model.hpp"
#include "ui/views/guide/guide.hpp"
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
                wrapped(block.text, tone_colour(style.palette, block.tone),
                        FontId{block.size, toolkit::text::Family::Proportional});
                break;
            case GuideBlock::Kind::Space: space(block.size); break;
            case GuideBlock::Kind::Button:
                if (plain_button(block.text).clicked) press(block.action, view, out);
                break;
        }
    }
}

ImVec2 button_size(const ViewStyle& style, const GuideButton& b) {
    if (b.kind == GuideButtonKind::Plain) return plain_button_size(b.label);
    const ActionKind kind = b.kind == GuideButtonKind::Primary ? ActionKind::Primary : ActionKind::Secondary;
    return action_button_size(kind, style, b.label);
}

bool draw_button(const ViewStyle& style, const GuideButton& b) {
    if (b.kind == GuideButtonKind::Plain) return plain_button(b.label).clicked;
    const ActionKind kind = b.kind == GuideButtonKind::Primary ? ActionKind::Primary : ActionKind::Secondary;
    return action_button(kind, style, b.label, true, true).clicked;
}

// Left to right, wrapping onto a new line when the next button would not
// fit, each centred on its line; "닫기" goes to the row's far end, apart
// from the actions.
void action_row(const ViewStyle& style, const GuideModel& model, float right, ViewState& view,
                std::vector<app::Msg>& out) {
    float line = 0.0f;
    for (const GuideButton& b : model.buttons) line = std::max(line, button_size(style, b).y);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float left = ImGui::GetCursorScreenPos().x;
    float x = left;
    float top = ImGui::GetCursorScreenPos().y;
    bool first = true;
    for (const GuideButton& b : model.buttons) {
        const ImVec2 size = button_size(style, b);
        if (!first && x + spacing + size.x > right) {
            x = left;
            top += line + ImGui::GetStyle().ItemSpacing.y;
        } else if (!first) {
            x += spacing;
        }
        first = false;
        if (b.in_child) x = std::max(x, right - size.x);
        ImGui::SetCursorScreenPos(ImVec2(x, top + std::floor((line - size.y) * 0.5f)));
        if (draw_button(style, b)) press(b.action, view, out);
        x += size.x;
    }
    // The row's own height, whatever the buttons left behind.
    ImGui::SetCursorScreenPos(ImVec2(left, top));
    ImGui::Dummy(ImVec2(0.0f, line));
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
