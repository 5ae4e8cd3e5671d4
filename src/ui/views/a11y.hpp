// The accessibility descriptions of one frame's widgets: role, label, value,
// enabled and toggled, with where each was drawn. ImGui has no accessibility
// layer, so nothing outside the program reads this; the window's tests find
// and click widgets through it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui::views::a11y {

enum class Role : std::uint8_t { Button, CheckBox, Label };

struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // screen coordinates
    float cx() const { return (x0 + x1) * 0.5f; }
    float cy() const { return (y0 + y1) * 0.5f; }
};

struct Node {
    Role role = Role::Label;
    std::string label;
    std::string value;
    bool enabled = true;
    std::optional<bool> toggled;  // only widgets that can be on or off
    bool focusable = true;        // the keyboard can reach it
    std::uint32_t id = 0;         // the toolkit's widget id
    Rect rect;
    bool cut = false;             // not wholly inside the area it was drawn in
    bool scrolls = false;         // that area scrolls
    std::uint32_t window = 0;     // the toolkit window it was drawn in
    std::uint32_t root = 0;       // that window's top-level window (a modal is its own)
};

// The record of the frame being drawn in the current ImGui context.
class Record {
public:
    void clear() { nodes_.clear(); }
    // Notes where the node was drawn: in which window, whether the area cuts
    // it and scrolls.
    void add(Node node);
    const std::vector<Node>& nodes() const { return nodes_; }

    // The first widget of the role with exactly that label; null when none.
    const Node* find(Role role, std::string_view label) const;
    std::size_t count(Role role, std::string_view label) const;

private:
    std::vector<Node> nodes_;
};

// The record of the current ImGui context (one per context).
Record& current();
// Drops the record of a context that is going away.
void forget_current();

}  // namespace ui::views::a11y
