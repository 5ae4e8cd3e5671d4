// Until the screens exist: the window's name and the phase, and the message
// of a fatal state.
#include "ui/views/draw.hpp"

#include <imgui.h>

#include <string>

namespace ui::views {

void draw(const app::AppState& state, ViewState& /*view*/, std::vector<app::Msg>& /*out*/) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("vorlix_root", nullptr, flags);
    ImGui::TextUnformatted("Vorlix");
    const std::string phase(app::phase_label(state.phase));
    ImGui::TextUnformatted(phase.c_str());
    if (const auto* fatal = state.phase.as<app::Phase::Fatal>()) {
        ImGui::TextWrapped("%s", fatal->message.c_str());
    }
    ImGui::End();
}

}  // namespace ui::views
