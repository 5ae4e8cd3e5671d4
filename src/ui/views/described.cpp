/*
 * Connects the views to the current ImGui context's accessibility record: texts become their drawn
 * form and nodes, and the scope classes bracket the nodes recorded while they live, closing in
 * their destructors what their constructors opened.
 */
#include "ui/views/described.hpp"

#include <imgui_internal.h>

#include "ui/text/display_text.hpp"
#include "ui/toolkit/access/a11y.hpp"

namespace ui::views {

std::string as_drawn(std::string_view text) { return composed(text); }

a11y::Node described(a11y::Role role, std::string_view text, bool enabled, std::optional<bool> toggled, bool focusable,
                     ImGuiID id, ImVec2 min, ImVec2 max) {
    a11y::Node node;
    node.role = role;
    node.label = as_drawn(text);
    node.enabled = enabled;
    node.toggled = toggled;
    node.focusable = focusable;
    node.id = id;
    node.rect = a11y::Rect{min.x, min.y, max.x, max.y};
    return node;
}

void describe_last_item(a11y::Role role, std::string_view text, std::optional<bool> toggled) {
    // Enabled follows ImGui's current item flags, so it reflects any disabled scope; labels are
    // recorded as not focusable, every other role as focusable.
    a11y::current().add(described(role, text, !(GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled), toggled,
                                  role != a11y::Role::Label, ImGui::GetItemID(), ImGui::GetItemRectMin(),
                                  ImGui::GetItemRectMax()));
}

bool accessibility_click(ImGuiID id) {
    return !(GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) && a11y::current().clicked(id);
}

void page_notice(std::string_view key, std::string_view name, std::string_view text, bool repeats) {
    // An empty view's data may be null, so an empty literal gives GetID a valid begin and end.
    const char* begin = key.empty() ? "" : key.data();
    a11y::current().notice(as_drawn(name), as_drawn(text), ImGui::GetID(begin, begin + key.size()), repeats);
}

AccessGroup::AccessGroup(std::string_view name) {
    const ImGuiWindow* w = ImGui::GetCurrentWindowRead();
    const ImRect r = w->Rect();
    a11y::current().begin_group(as_drawn(name), w->ID, a11y::Rect{r.Min.x, r.Min.y, r.Max.x, r.Max.y});
}

AccessGroup::~AccessGroup() { a11y::current().end_group(); }

// The node count at construction lets the destructor join only texts recorded during its lifetime.
OneText::OneText() : from_(a11y::current().nodes().size()) {}

OneText::~OneText() { a11y::current().join_texts(from_); }

}  // namespace ui::views
