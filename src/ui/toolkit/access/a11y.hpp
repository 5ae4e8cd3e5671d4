// The accessibility descriptions of one frame's widgets: role, label, value,
// enabled and toggled, with where each was drawn, and the clicks delivered
// through accessibility. ImGui has no accessibility layer of its own: the
// views describe their widgets here as they draw them, the runner publishes
// each frame's record on the accessibility bus (access_bridge), and the
// window's tests find and click widgets through it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui::toolkit::access::a11y {

// Group: a named container of the nodes recorded inside it (a page that
// holds the focus, read as a dialog is). Notice: a message a page shows as
// it opens, for a screen reader to speak without a key: a name and a text,
// both drawn elsewhere on the page, with no place of its own.
enum class Role : std::uint8_t { Button, CheckBox, Label, Group, Notice };

struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // in points, from the window's top left
    float cx() const { return (x0 + x1) * 0.5f; }
    float cy() const { return (y0 + y1) * 0.5f; }
    bool operator==(const Rect&) const = default;
};

struct Node {
    Role role = Role::Label;
    std::string label;            // the text as drawn (composed)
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
    bool mixed = false;           // a tick box showing some but not all (toggled is then off)
    bool modal = false;           // drawn in a modal window
    bool hidden = false;          // wholly outside the area it was drawn in (scrolled away)
    std::uint32_t group = 0;      // the id of the group it was recorded in; 0 for none
    bool repeats = false;         // a notice whose changed text is spoken again (progress)
    bool operator==(const Node&) const = default;
};

// A click delivered through accessibility: the widget's id, on the page and
// in the top-level window it was published with. It reaches that widget
// only while the same page is drawn in the same window; anywhere else it is
// dropped, so a click meant for a page that has gone presses nothing.
struct Click {
    std::uint32_t id = 0;
    std::uint32_t page = 0;
    std::uint32_t root = 0;
    bool operator==(const Click&) const = default;
};

// The record of the frame being drawn in the current ImGui context.
class Record {
public:
    // Starts the frame's record. `page`: what the frame shows, as its
    // views number it; clicks name the page they were meant for.
    void clear(std::uint32_t page = 0) {
        nodes_.clear();
        page_ = page;
        group_ = 0;
    }
    std::uint32_t page() const { return page_; }
    // Notes where the node was drawn: in which window, whether the area cuts
    // it and scrolls, whether that window is a modal.
    void add(Node node);
    const std::vector<Node>& nodes() const { return nodes_; }

    // The nodes added from now until end_group() are the group's, named
    // `name` and drawn over `rect` (groups do not nest).
    void begin_group(std::string_view name, std::uint32_t id, Rect rect);
    void end_group() { group_ = 0; }
    // A notice of the page: its name and text (see Role::Notice).
    void notice(std::string_view name, std::string_view text, std::uint32_t id, bool repeats);
    // The texts added since nodes().size() was `from` become one text, in
    // their order, over all their places: a row of cells a screen reader
    // reads as one line.
    void join_texts(std::size_t from);

    // The first widget of the role with exactly that label; null when none.
    const Node* find(Role role, std::string_view label) const;
    std::size_t count(Role role, std::string_view label) const;

    // The click for the next frame (one at a time: a screen reader sends
    // one and waits for what it changed); none clears it.
    void deliver(std::optional<Click> click) { click_ = click; }
    // Whether a click was delivered to the widget `id` being drawn now, in
    // the current window, on this page.
    bool clicked(std::uint32_t id) const;

private:
    std::vector<Node> nodes_;
    std::uint32_t page_ = 0;
    std::uint32_t group_ = 0;
    std::optional<Click> click_;
};

// The record of the current ImGui context (one per context).
Record& current();
// Drops the record of a context that is going away.
void forget_current();

}  // namespace ui::toolkit::access::a11y
