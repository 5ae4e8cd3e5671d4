/*
 * Keeps one accessibility record per ImGui context. Each node is stamped with the clip, scroll and
 * modal state of its window and with the open group. Texts can be folded into one line, and a
 * delivered click counts only for the same widget, page and top-level window.
 */
#include "ui/toolkit/access/a11y.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <map>
#include <utility>

namespace ui::toolkit::access::a11y {

namespace {
// The top-level window's id, or the window's own when it has none; nodes and clicks compare
// windows by this.
std::uint32_t root_of(const ImGuiWindow* w) { return w->RootWindow != nullptr ? w->RootWindow->ID : w->ID; }
}  // namespace

void Record::add(Node node) {
    if (const ImGuiWindow* w = ImGui::GetCurrentWindowRead()) {
        const ImRect clip = w->ClipRect;
        const ImRect rect(node.rect.x0, node.rect.y0, node.rect.x1, node.rect.y1);
        // Cut when the clip does not wholly hold the node, hidden when they do not meet at all;
        // with no current window these keep the caller's values.
        node.cut = !clip.Contains(rect);
        node.hidden = !clip.Overlaps(rect);
        node.scrolls = w->ScrollMax.y > 0.0F || w->ScrollMax.x > 0.0F;
        node.window = w->ID;
        node.root = root_of(w);
        const ImGuiWindow* top = w->RootWindow != nullptr ? w->RootWindow : w;
        node.modal = (top->Flags & ImGuiWindowFlags_Modal) != 0;
    }
    node.group = group_;
    nodes_.push_back(std::move(node));
}

void Record::begin_group(std::string_view name, std::uint32_t id, Rect rect) {
    // Cleared first so the group's own node belongs to no group.
    group_ = 0;
    Node node;
    node.role = Role::Group;
    node.label = std::string(name);
    node.focusable = false;
    node.id = id;
    node.rect = rect;
    add(std::move(node));
    group_ = id;
}

void Record::notice(std::string_view name, std::string_view text, std::uint32_t id, bool repeats) {
    Node node;
    node.role = Role::Notice;
    node.label = std::string(name);
    node.value = std::string(text);
    node.focusable = false;
    node.id = id;
    node.repeats = repeats;
    // A notice belongs to no group; the open group is put back afterwards.
    const std::uint32_t group = std::exchange(group_, 0);
    add(std::move(node));
    // Where it stands says nothing: it has no place on the screen.
    nodes_.back().rect = Rect{};
    // add judged these against the window's clip; a node with no place is neither cut nor hidden.
    nodes_.back().cut = false;
    nodes_.back().hidden = false;
    group_ = group;
}

void Record::join_texts(std::size_t from) {
    std::size_t first = nodes_.size();
    for (std::size_t i = from; i < nodes_.size(); ++i) {
        if (nodes_[i].role != Role::Label) continue;
        // The first label from `from` on takes in every later one: e.g. "Name", "", "Size" become
        // "Name Size" over the union of their rects.
        if (first == nodes_.size()) {
            first = i;
            continue;
        }
        Node& into = nodes_[first];
        const Node& next = nodes_[i];
        if (!next.label.empty()) into.label += into.label.empty() ? next.label : " " + next.label;
        into.rect = Rect{std::min(into.rect.x0, next.rect.x0), std::min(into.rect.y0, next.rect.y0),
                         std::max(into.rect.x1, next.rect.x1), std::max(into.rect.y1, next.rect.y1)};
        into.cut = into.cut || next.cut;
        // The joined text is cut if any part is, hidden only if every part is.
        into.hidden = into.hidden && next.hidden;
    }
    if (first == nodes_.size()) return;
    // The counter gives each node's index; non-label nodes in between stay.
    std::erase_if(nodes_, [&, i = std::size_t{0}](const Node& n) mutable {
        const std::size_t at = i++;
        return at > first && at >= from && n.role == Role::Label;
    });
}

bool Record::clicked(std::uint32_t id) const {
    // Id 0 never matches, nor does a click meant for another page.
    if (!click_ || id == 0 || click_->id != id || click_->page != page_) return false;
    const ImGuiWindow* w = ImGui::GetCurrentWindowRead();
    if (w == nullptr || root_of(w) != click_->root) return false;
    // Behind an open modal nothing can be pressed, by pointer or keyboard:
    // nor through accessibility.
    const ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
    // Allowed when no modal is open, or when the widget is drawn in that modal's window tree.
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

// operator[] makes an empty record the first time a context asks.
Record& current() { return records()[ImGui::GetCurrentContext()]; }

void forget_current() { records().erase(ImGui::GetCurrentContext()); }

}  // namespace ui::toolkit::access::a11y
