// Where a moving pointer can change a frame.
#include "ui/toolkit/pointer_zones.hpp"

#include <algorithm>

namespace ui::toolkit {

namespace {

// The zones of the frame being built; only the main thread builds frames.
PointerZones* g_noting = nullptr;

// The rectangle ImGui tests the pointer against for `bb` in the current
// window: cut to the window's clipping and widened by the touch padding,
// as ImGui::IsMouseHoveringRect does.
void note_tested(const ImRect& bb) {
    if (g_noting == nullptr || GImGui == nullptr) return;
    ImRect r = bb;
    if (const ImGuiWindow* w = GImGui->CurrentWindow; w != nullptr) r.ClipWithFull(w->ClipRect);
    r.Expand(GImGui->Style.TouchExtraPadding);
    g_noting->note(r);
}

bool contains(const ImRect& r, ImVec2 p) { return r.Contains(p); }

}  // namespace

PointerZones::~PointerZones() {
    if (g_noting == this) g_noting = nullptr;
}

void PointerZones::begin_frame() {
    zones_.clear();
    noted_ = false;
    followed_ = false;
    g_noting = this;
}

void PointerZones::end_frame(ImVec2 pointer) {
    if (g_noting == this) g_noting = nullptr;
    note_windows_and_tables();
    const ImGuiContext& g = *GImGui;
    at_ = pointer;
    follows_pointer_ = followed_ || g.ActiveId != 0 || g.DragDropActive || g.NavDisableMouseHover || g.IO.MouseDrawCursor ||
                       std::any_of(std::begin(g.IO.MouseDown), std::end(g.IO.MouseDown), [](bool down) { return down; });
    for (const ImGuiWindow* w : g.Windows) {
        if (w->Active && (w->Flags & ImGuiWindowFlags_Tooltip) != 0) follows_pointer_ = true;
    }
    noted_ = true;
}

void PointerZones::note(const ImRect& r) { zones_.push_back(r); }

void PointerZones::note_windows_and_tables() {
    ImGuiContext& g = *GImGui;
    // The hovered window: each window's rectangle, as found with the touch
    // padding and with the wider one around windows that resize.
    const ImVec2 padding = g.Style.TouchExtraPadding;
    const ImVec2 resize_padding = g.WindowsHoverPadding;
    for (const ImGuiWindow* w : g.Windows) {
        if (!w->Active || w->Hidden) continue;
        ImRect bb = w->OuterRectClipped;
        bb.Expand(padding);
        zones_.push_back(bb);
        bb = w->OuterRectClipped;
        bb.Expand(resize_padding);
        zones_.push_back(bb);
        if (w->HitTestHoleSize.x != 0) {
            const ImVec2 min(w->Pos.x + w->HitTestHoleOffset.x, w->Pos.y + w->HitTestHoleOffset.y);
            zones_.emplace_back(min, ImVec2(min.x + w->HitTestHoleSize.x, min.y + w->HitTestHoleSize.y));
        }
    }
    // A table notes the column the pointer is over from the pointer's
    // position alone, within the table's own tested rectangle.
    for (const ImGuiStorage::ImGuiStoragePair& entry : g.Tables.Map.Data) {
        if (entry.val_i < 0) continue;
        ImGuiTable& table = g.Tables.Buf[entry.val_i];
        if (table.LastFrameActive != g.FrameCount) continue;
        for (int n = 0; n < table.ColumnsCount; ++n) {
            const ImGuiTableColumn& column = table.Columns[n];
            zones_.emplace_back(ImVec2(column.ClipRect.Min.x, -FLT_MAX), ImVec2(column.ClipRect.Max.x, FLT_MAX));
        }
    }
}

bool PointerZones::same_frame_at(ImVec2 pointer) const {
    if (!noted_ || follows_pointer_) return false;
    return std::all_of(zones_.begin(), zones_.end(),
                       [&](const ImRect& r) { return contains(r, at_) == contains(r, pointer); });
}

void note_pointer_zone(const ImRect& r) {
    if (g_noting != nullptr) g_noting->note(r);
}

void follow_pointer() {
    if (g_noting != nullptr) g_noting->follow();
}

// ImGui's own tests of the pointer, reached through the link's wrapping
// (CMakeLists.txt): every item ImGui or a view adds, and every rectangle
// a widget's behaviour tests (buttons, scroll bars, table and window
// borders), is noted and then handed on.
bool real_item_add(const ImRect& bb, ImGuiID id, const ImRect* nav_bb, ImGuiItemFlags extra)
    __asm__("__real__ZN5ImGui7ItemAddERK6ImRectjPS1_i");
bool real_item_hoverable(const ImRect& bb, ImGuiID id) __asm__("__real__ZN5ImGui13ItemHoverableERK6ImRectj");
bool wrapped_item_add(const ImRect& bb, ImGuiID id, const ImRect* nav_bb, ImGuiItemFlags extra)
    __asm__("__wrap__ZN5ImGui7ItemAddERK6ImRectjPS1_i");
bool wrapped_item_hoverable(const ImRect& bb, ImGuiID id) __asm__("__wrap__ZN5ImGui13ItemHoverableERK6ImRectj");

bool wrapped_item_add(const ImRect& bb, ImGuiID id, const ImRect* nav_bb, ImGuiItemFlags extra) {
    note_tested(bb);
    return real_item_add(bb, id, nav_bb, extra);
}

bool wrapped_item_hoverable(const ImRect& bb, ImGuiID id) {
    note_tested(bb);
    return real_item_hoverable(bb, id);
}

}  // namespace ui::toolkit
