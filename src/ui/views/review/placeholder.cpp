// Stand-ins for the review's screens until they are drawn for real: the
// category titles, the tab's item count and the guide's close button.
#include <imgui.h>

#include <string>

#include "engine/catalog.hpp"
#include "ui/views/paint.hpp"
#include "ui/views/review/review.hpp"

namespace ui::views {

void category_list(const ViewStyle& style, const app::AppState& /*state*/, const app::Phase::Review& /*review*/,
                   const ReviewStats& stats, ViewState& /*view*/, std::vector<app::Msg>& out) {
    for (const auto id : engine::ALL_CATEGORIES) {
        ImGui::PushID(static_cast<int>(id));
        const std::string title(engine::catalog::spec(id).title);
        if (ImGui::Selectable("##cat")) out.push_back(app::Msg::SelectTab{id});
        ImGui::SameLine();
        label(title, stats.of(id).items > 0 ? style.palette.text : style.palette.weak_text);
        ImGui::PopID();
    }
}

void category_detail(const ViewStyle& style, const app::AppState& /*state*/, const app::Phase::Review& review,
                     const ReviewStats& stats, ViewState& view, std::vector<app::Msg>& /*out*/) {
    if (view.large_files_view) {
        label("큰 파일", style.palette.text, FontId{22.0F, style.title_family});
        return;
    }
    label(engine::catalog::spec(review.tab).title, style.palette.text, FontId{22.0F, style.title_family});
    label(std::to_string(stats.of(review.tab).items) + "개", style.palette.weak_text);
}

void permission_guide(const ViewStyle& style, float width, float /*height_limit*/, const app::AppState& /*state*/,
                      ViewState& /*view*/, std::vector<app::Msg>& out) {
    ImGui::Dummy(ImVec2(width, 0.0F));
    label("전체 디스크 접근 권한 주기", style.palette.text, FontId{19.0F, style.title_family});
    if (ImGui::Button("닫기")) out.push_back(app::Msg::CloseGuide{});
}

}  // namespace ui::views
