#include "ui/views/a11y.hpp"

#include <imgui.h>

#include <map>

namespace ui::views::a11y {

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
