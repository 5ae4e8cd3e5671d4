// How the views describe what they draw to the accessibility record: a
// widget's node, the item ImGui just drew, clicks through accessibility,
// the page's notice, and the scopes that make a group or one text.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ui/views/drawn_text.hpp"

namespace ui::views {

// The text as the accessibility record carries it: as drawn (composed).
std::string as_drawn(std::string_view text);
// A widget's description, its text as drawn.
a11y::Node described(a11y::Role role, std::string_view text, bool enabled, std::optional<bool> toggled, bool focusable,
                     ImGuiID id, ImVec2 min, ImVec2 max);
// Records the item just drawn by ImGui itself in the accessibility record.
void describe_last_item(a11y::Role role, std::string_view text, std::optional<bool> toggled);
// Whether a click through accessibility reached the widget `id` in this
// frame (never while the scope is disabled).
bool accessibility_click(ImGuiID id);

// The page's notice (a11y::Role::Notice), under `key` in the current id
// scope: what a screen reader speaks as the page opens, taken from texts
// the page draws. A notice that repeats speaks its changed text again
// (progress); any other speaks once, when it appears.
void page_notice(std::string_view key, std::string_view name, std::string_view text, bool repeats = false);

// The nodes recorded while it lives belong to a group named `name` over the
// current window (a11y::Role::Group).
class AccessGroup {
public:
    explicit AccessGroup(std::string_view name);
    ~AccessGroup();
    AccessGroup(const AccessGroup&) = delete;
    AccessGroup& operator=(const AccessGroup&) = delete;
};

// The texts recorded while it lives are one text (a11y::Record::join_texts).
class OneText {
public:
    OneText();
    ~OneText();
    OneText(const OneText&) = delete;
    OneText& operator=(const OneText&) = delete;

private:
    std::size_t from_ = 0;
};

}  // namespace ui::views
