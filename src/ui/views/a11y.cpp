#include "ui/views/a11y.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <map>

namespace ui::views::a11y {

void Record::add(Node node) {
    if (const ImGuiWindow* w = ImGui::GetCurrentWindowRead()) {
        const ImRect clip = w->ClipRect;
        node.cut = !clip.Contains(ImRect(node.rect.x0, node.rect.y0, node.rect.x1, node.rect.y1));
        node.scrolls = w->ScrollMax.y > 0.0F || w->ScrollMax.x > 0.0F;
        node.window = w->ID;
        node.root = w->RootWindow != nullptr ? w->RootWindow->ID : w->ID;
    }
    nodes_.push_back(std::move(node));
}

const Node* Record::find(Role role, std::string_view label) const {
    for (const auto& n : nodes_) {
        if (n.role == role && n.label == label) return &n;
    }
    return nullptr;
}

std::size_t Record::count(Role role, std::string_view label) const {
    std::size_t c = 0;
    for (const auto& n : nodes_) c += (n.role == role && n.label == label) ? 1 : 0;
    return c;
}

namespace {
// Keyed by the ImGui context: frames are drawn on the main thread only, and
// headless tests may run several contexts one after another.
std::map<const ImGuiContext*, Record>& records() {
    static std::map<const ImGuiContext*, Record> all;
    return all;
}
}  // namespace

Record& current() { return records()[ImGui::GetCurrentContext()]; }

void forget_current() { records().erase(ImGui::GetCurrentContext()); }

}  // namespace ui::views::a11y
