// The views' layout over ImGui: the space left in the current region, rows
// with items centred on one line, the right edge of a region, frames with
// a fill behind their content, and scroll areas that shrink to their
// content.
#pragma once

#include <imgui.h>

#include <functional>
#include <optional>

#include "ui/views/drawn_text.hpp"

namespace ui::views {

// Extra vertical space on top of the item spacing.
void space(float height);

// The width from the cursor to the current region's right edge.
float avail_width();
// The height from the cursor to the current region's bottom (the window's).
float avail_height();

// Lays out a region whose right edge is `right` (screen x): wrapping and the
// available width end there until the scope ends.
class RightEdge {
public:
    explicit RightEdge(float right);
    ~RightEdge();
    RightEdge(const RightEdge&) = delete;
    RightEdge& operator=(const RightEdge&) = delete;

private:
    float work_ = 0;
    float content_ = 0;
};

// One horizontal line of items of known sizes, each centred on the line.
class Row {
public:
    // From the cursor, `height` high.
    explicit Row(float height);
    // Puts the cursor where the next item of this size goes.
    void next(float width, float height);
    // Skips to screen x `x` (for a group at the right end).
    void jump_to(float x);
    void gap(float width) { x_ += width; }
    float x() const { return x_; }
    float top() const { return top_; }
    float height() const { return height_; }
    // Ends the line: the cursor goes below it.
    ~Row();
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;

private:
    float left_ = 0;
    float top_ = 0;
    float x_ = 0;
    float height_ = 0;
    bool first_ = true;
};

// The look of a frame drawn behind its content.
struct FrameLook {
    float left = 0, right = 0, top = 0, bottom = 0;  // inner margins
    Color fill;
    std::optional<toolkit::Stroke> stroke;
    float rounding = 0;
    bool full_width = false;  // the frame spans the available width
};

// Content drawn between the constructor and the destructor sits inside the
// frame's margins; the frame is painted behind it once its size is known.
class Frame {
public:
    explicit Frame(const FrameLook& look);
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

private:
    FrameLook look_;
    ImVec2 start_;
    float right_ = 0;
    ImDrawListSplitter splitter_;
    std::optional<RightEdge> edge_;
};

// Extends ImGui's BeginChild: a height that reaches zero or less means
// "fill" there, so computed heights are kept at 1 or more.
bool begin_child(const char* id, float width, float height, ImGuiWindowFlags flags = 0);

// The content height of the window being drawn, from its first item to the
// bottom of its lowest item.
float content_height();

// A vertical scroll area at most `max_height` high that shrinks to its
// content (at least `min_height`), measured in the previous frame; a change
// asks for another frame so that the picture settles at once.
void scroll_area(const char* id, float max_height, float min_height, const std::function<void()>& body,
                 ImGuiWindowFlags flags = 0);

// Asks the window for one more frame (a measured size changed).
void request_frame();

}  // namespace ui::views
