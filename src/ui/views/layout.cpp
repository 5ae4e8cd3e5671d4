/*
 * Implements the layout helpers by moving ImGui's cursor and temporarily editing the current
 * window's rectangles. Row and Frame are scope objects: the constructor records the start, the
 * content is drawn, and the destructor moves the cursor back and submits one item covering the
 * whole line or frame, so the next item goes below it. Frame splits the draw list into two
 * channels so that its fill, added last, is drawn behind the content. scroll_area keeps each
 * area's measured content height in ImGui's state storage from one frame to the next.
 */
#include "ui/views/layout.hpp"

#include <algorithm>
#include <cmath>

#include "ui/toolkit/content_scale.hpp"
#include "ui/toolkit/context.hpp"

namespace ui::views {

void space(float height) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + height); }

float avail_width() { return ImGui::GetContentRegionAvail().x; }
float avail_height() { return ImGui::GetContentRegionAvail().y; }

// Both the work rect and the content region are narrowed, since wrapping and avail_width read
// different ones. Nested edges must end in reverse order for the saved values to be restored
// correctly.
RightEdge::RightEdge(float right) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    work_ = w->WorkRect.Max.x;
    content_ = w->ContentRegionRect.Max.x;
    w->WorkRect.Max.x = right;
    w->ContentRegionRect.Max.x = right;
}

RightEdge::~RightEdge() {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    w->WorkRect.Max.x = work_;
    w->ContentRegionRect.Max.x = content_;
}

Row::Row(float height) : height_(height) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    left_ = x_ = p.x;
    top_ = p.y;
}

void Row::next(float width, float height) {
    if (!first_) x_ += ImGui::GetStyle().ItemSpacing.x;
    first_ = false;
    // The item is centred vertically and floored to whole pixels. Example: a 22-high row and a
    // 20-high item give an offset of 1.
    ImGui::SetCursorScreenPos(ImVec2(x_, top_ + std::floor((height_ - height) * 0.5F)));
    x_ += width;
}

void Row::jump_to(float x) {
    x_ = x;
    // Resetting first_ means no spacing is added before the item that follows the jump.
    first_ = true;
}

Row::~Row() {
    ImGui::SetCursorScreenPos(ImVec2(left_, top_));
    // A single item spans from the left start to the last x, at the row's height, so ImGui places
    // the next item below the row.
    ImGui::ItemSize(ImVec2(std::max(x_ - left_, 0.0F), height_));
}

Frame::Frame(const FrameLook& look) : look_(look) {
    start_ = ImGui::GetCursorScreenPos();
    right_ = start_.x + avail_width();
    splitter_.Split(ImGui::GetWindowDrawList(), 2);
    splitter_.SetCurrentChannel(ImGui::GetWindowDrawList(), 1);
    ImGui::SetCursorScreenPos(ImVec2(start_.x + look.left, start_.y + look.top));
    ImGui::BeginGroup();
    // The RightEdge is set after BeginGroup, so the destructor releases it before EndGroup.
    edge_.emplace(right_ - look.right);
}

Frame::~Frame() {
    edge_.reset();
    ImGui::EndGroup();
    const ImVec2 inner_max = ImGui::GetItemRectMax();
    ImVec2 max(inner_max.x + look_.right, inner_max.y + look_.bottom);
    if (look_.full_width) max.x = right_;
    // The minimum size is the margins alone, so a frame with empty content still shows a box of
    // its margins.
    max.y = std::max(max.y, start_.y + look_.top + look_.bottom);
    max.x = std::max(max.x, start_.x + look_.left + look_.right);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Channel 0 is drawn beneath channel 1, where the content went, so the fill lands behind the
    // content.
    splitter_.SetCurrentChannel(dl, 0);
    dl->AddRectFilled(start_, max, paint(look_.fill), look_.rounding);
    if (look_.stroke && look_.stroke->width > 0) {
        dl->AddRect(start_, max, paint(look_.stroke->color), look_.rounding, 0, look_.stroke->width);
    }
    splitter_.Merge(dl);
    ImGui::SetCursorScreenPos(start_);
    const ImRect bb(start_, max);
    ImGui::ItemSize(bb);
    ImGui::ItemAdd(bb, 0);
}

bool begin_child(const char* id, float width, float height, ImGuiWindowFlags flags) {
    // Keeps the height at 1 or more so a computed zero is not read as "fill".
    const bool shown = ImGui::BeginChild(id, ImVec2(width, std::max(height, 1.0F)), false, flags);
    toolkit::scale_fringe();
    return shown;
}

float content_height() {
    const ImGuiWindow* w = ImGui::GetCurrentWindow();
    return std::max(w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y, 0.0F);
}

void request_frame() {
    if (const toolkit::Context* ctx = toolkit::current()) ctx->request_repaint();
}

void scroll_area(const char* id, float max_height, float min_height, const std::function<void()>& body,
                 ImGuiWindowFlags flags) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID(id);
    const float known = storage->GetFloat(key, -1.0F);
    // On the first frame nothing is stored yet (-1), so the full max_height is used. The lower
    // bound takes min(min_height, max_height) so that the clamp's bounds stay ordered even when
    // min_height exceeds max_height.
    const float height = known < 0 ? max_height : std::clamp(known, std::min(min_height, max_height), max_height);
    float measured = known;
    // If the child is not shown, measured stays equal to known, so nothing is stored and no frame
    // is requested.
    if (begin_child(id, 0.0F, height, flags)) {
        body();
        measured = content_height();
    }
    ImGui::EndChild();
    if (measured != known) {
        storage->SetFloat(key, measured);
        request_frame();
    }
}

}  // namespace ui::views
