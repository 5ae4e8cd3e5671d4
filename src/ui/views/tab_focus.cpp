#include "ui/views/tab_focus.hpp"

namespace ui::views {

bool tab_stop(const a11y::Node& node, std::uint32_t scope) {
    return node.focusable && node.enabled && node.id != 0 && (scope == 0 || node.root == scope);
}

std::optional<std::size_t> tab_target(std::span<const a11y::Node> nodes, std::uint32_t current, bool backward,
                                      std::uint32_t scope) {
    const std::size_t n = nodes.size();
    std::optional<std::size_t> from;
    if (current != 0) {
        for (std::size_t i = 0; i < n; ++i) {
            if (nodes[i].id == current && tab_stop(nodes[i], scope)) {
                from = i;
                break;
            }
        }
    }
    // Walking n steps from `from` (or from just outside the list) visits
    // every other node once and comes back to it last.
    for (std::size_t step = 1; step <= n; ++step) {
        std::size_t i = 0;
        if (from) {
            i = backward ? (*from + n - step) % n : (*from + step) % n;
        } else {
            i = backward ? n - step : step - 1;
        }
        if (tab_stop(nodes[i], scope)) return i;
    }
    return std::nullopt;
}

namespace {

bool tab_pressed(bool& backward) {
    const ImGuiIO& io = ImGui::GetIO();
    const int key = ImGui::GetKeyIndex(ImGuiKey_Tab);
    // Control+Tab and the like belong to the window manager and ImGui.
    if (key < 0 || io.KeyCtrl || io.KeyAlt || io.KeySuper) return false;
    if (!ImGui::IsKeyPressed(key, true)) return false;
    backward = io.KeyShift;
    return true;
}

// Where the focus of the last frame is kept: in the root window's storage.
constexpr const char* FOCUS_ID_KEY = "vorlix_focus_id";
constexpr const char* FOCUS_WINDOW_KEY = "vorlix_focus_window";
constexpr const char* FOCUS_SHOWN_KEY = "vorlix_focus_shown";

// Whether the id is a child window's as an item of its parent window.
bool is_window_item(ImGuiID id) {
    for (const ImGuiWindow* w : GImGui->Windows) {
        if ((w->Flags & ImGuiWindowFlags_ChildWindow) != 0 && w->ChildId == id) return true;
    }
    return false;
}

}  // namespace

void tab_focus(const a11y::Record& record) {
    bool backward = false;
    if (!tab_pressed(backward)) return;
    // An open modal keeps the focus inside it.
    const ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
    const std::uint32_t scope = modal != nullptr ? modal->ID : 0;
    // A focus that is not shown (ImGui's pick when a window appears, or
    // where a pointer press left it) is no focus for Tab: the first Tab of
    // a page lands on its first widget, as on a desktop.
    const ImGuiContext& g = *GImGui;
    const std::uint32_t current = g.NavDisableHighlight ? 0 : g.NavId;
    const auto& nodes = record.nodes();
    if (const auto target = tab_target(nodes, current, backward, scope)) {
        const a11y::Node& node = nodes[*target];
        give_keyboard_focus(ImGui::FindWindowByID(node.window), node.id,
                            ImRect(node.rect.x0, node.rect.y0, node.rect.x1, node.rect.y1));
    }
}

void give_keyboard_focus(ImGuiWindow* window, ImGuiID id, const ImRect& rect) {
    if (window == nullptr || id == 0) return;
    ImGuiContext& g = *GImGui;
    ImGui::FocusWindow(window);
    ImGui::SetFocusID(id, window);
    window->NavRectRel[g.NavLayer] = ImRect(rect.Min.x - window->Pos.x, rect.Min.y - window->Pos.y,
                                            rect.Max.x - window->Pos.x, rect.Max.y - window->Pos.y);
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
    ImGui::ScrollToRectEx(window, rect, ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
}

void keep_focus_on_widgets() {
    ImGuiContext& g = *GImGui;
    if (g.NavId == 0 || !is_window_item(g.NavId)) return;
    const ImGuiStorage* storage = ImGui::GetStateStorage();
    ImGuiWindow* window = ImGui::FindWindowByID(static_cast<ImGuiID>(storage->GetInt(ImGui::GetID(FOCUS_WINDOW_KEY))));
    const auto id = static_cast<ImGuiID>(storage->GetInt(ImGui::GetID(FOCUS_ID_KEY)));
    // A window no longer drawn (a closed guide) cannot take the focus back.
    if (window == nullptr || !window->WasActive || id == 0 || is_window_item(id)) {
        g.NavId = 0;
        g.NavDisableHighlight = true;
        return;
    }
    ImGui::FocusWindow(window);
    ImGui::SetFocusID(id, window);
    g.NavDisableHighlight = !storage->GetBool(ImGui::GetID(FOCUS_SHOWN_KEY));
}

void remember_widget_focus() {
    const ImGuiContext& g = *GImGui;
    ImGuiStorage* storage = ImGui::GetStateStorage();
    storage->SetInt(ImGui::GetID(FOCUS_ID_KEY), static_cast<int>(g.NavId));
    storage->SetInt(ImGui::GetID(FOCUS_WINDOW_KEY), g.NavWindow != nullptr ? static_cast<int>(g.NavWindow->ID) : 0);
    storage->SetBool(ImGui::GetID(FOCUS_SHOWN_KEY), !g.NavDisableHighlight);
}

}  // namespace ui::views
