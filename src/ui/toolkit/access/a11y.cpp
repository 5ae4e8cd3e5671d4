#include "ui/toolkit/access/a11y.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <map>

namespace ui::toolkit::a11y {

namespace {
std::uint32_t root_of(const ImGuiWindow* w) { return w->RootWindow != nullptr ? w->RootWindow->ID : w->ID; }
}  // namespace

void Record::add(Node node) {
    if (const ImGuiWindow* w = ImGui::GetCurrentWindowRead()) {
        const ImRect clip = w->ClipRect;
        const ImRect rect(node.rect.x0, node.rect.y0, node.rect.x1, node.rect.y1);
        node.cut = !clip.Contains(rect);
        node.hidden = !clip.Overlaps(rect);
        node.scrolls = w->ScrollMax.y > 0.0F || w->ScrollMax.x > 0.0F;
        node.window = w->ID;
        node.root = root_of(w);
        const ImGuiWindow* top = w->RootWindow != nullptr ? w->RootWindow : w;
        node.modal = (top->Flags & ImGuiWindowFlags_Modal) != 0;
    }
    nodes_.push_back(std::move(node));
}

bool Record::clicked(std::uint32_t id) const {
    if (!click_ || id == 0 || click_->id != id || click_->page != page_) return false;
    const ImGuiWindow* w = ImGui::GetCurrentWindowRead();
    if (w == nullptr || root_of(w) != click_->root) return false;
    // Behind an open modal nothing can be pressed, by pointer or keyboard:
    // nor through accessibility.
    const ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
    return modal == nullptr || root_of(w) == modal->ID;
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

}  // namespace ui::toolkit::a11y
