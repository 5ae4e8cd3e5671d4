// Where a moving pointer can change a frame. ImGui finds what the pointer
// hovers only by building a frame: every item, scroll bar, table border and
// window tests the pointer against its rectangle as the frame is built. The
// zones note those rectangles as one frame tests them (ImGui's own tests
// through the link's wrapping of ItemAdd and ItemHoverable, see
// CMakeLists.txt; the windows and table columns from ImGui's state after
// the frame; code that reads the pointer itself notes its rectangles with
// note_pointer_zone). A pointer that has entered or left none of them since
// that frame would build the same frame again: hover, the pointer's shape
// and everything drawn come out as they are.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

namespace ui::toolkit {

class PointerZones {
public:
    PointerZones() = default;
    ~PointerZones();
    PointerZones(const PointerZones&) = delete;
    PointerZones& operator=(const PointerZones&) = delete;

    // Around building one frame (ImGui::NewFrame to ImGui::Render): the
    // rectangles tested while it is built are noted. `pointer` is where
    // the frame had the pointer (io.MousePos, in points).
    void begin_frame();
    void end_frame(ImVec2 pointer);

    // Whether a frame built with the pointer at `pointer` (in points, as
    // io.MousePos would be) would be the one built last: no noted
    // rectangle has the pointer where it had not, or lost it. False when
    // the last frame follows the pointer in itself: something held or
    // dragged, a button down, a tooltip (it stands at the pointer), a
    // pointer ImGui ignores until it moves (after keyboard navigation), or
    // no frame was noted.
    bool same_frame_at(ImVec2 pointer) const;

    // The rectangles of the last frame noted (for tests).
    const std::vector<ImRect>& zones() const { return zones_; }

    // Notes a rectangle of the frame being built (in points) that its code
    // tests the pointer against itself; nothing outside begin_frame and
    // end_frame.
    void note(const ImRect& r);
    // Notes that the frame being built reads the pointer's place itself,
    // wherever it is: every move builds the next frame.
    void follow() { followed_ = true; }

private:
    void note_windows_and_tables();

    std::vector<ImRect> zones_;
    ImVec2 at_;
    bool noted_ = false;
    bool follows_pointer_ = false;
    bool followed_ = false;
};

// Notes `r` with the zones of the frame being built, if any are noted:
// for code that tests io.MousePos against a rectangle of its own.
void note_pointer_zone(const ImRect& r);
// For code that reads io.MousePos itself, not against a rectangle: the
// frame being built follows every move of the pointer.
void follow_pointer();

}  // namespace ui::toolkit
