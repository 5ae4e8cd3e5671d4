// The application's icon in the helper panel, from which the user drags the
// bundle into the permission list: press, move three points, drag a copy
// of the bundle's file URL to another application. While the drag lasts the
// panel ignores the mouse and its timer leaves it in place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform_panel/geometry.hpp"

namespace platform_panel {

// What is dragged: the bundle's URL and, when it has a path, its icon
// scaled to the view's bounds.
struct DragItem {
    std::optional<std::string> url_path;
    std::optional<Rect> image_frame;
    bool animates_back_on_failure = false;
    bool operator==(const DragItem&) const = default;
};

// What the view reaches: its window, the icon drawing and the dragging
// machinery.
class IconViewPorts {
public:
    virtual ~IconViewPorts() = default;
    virtual void set_window_ignores_mouse_events(bool ignores) = 0;
    virtual void draw_icon(const std::string& path, const Rect& bounds) = 0;
    virtual void begin_session(const DragItem& item) = 0;
};

enum class DraggingContext : std::uint8_t { OutsideApplication, WithinApplication };
enum class DragOperation : std::uint64_t { None = 0, Copy = 1 };

class IconView {
public:
    IconView(std::optional<std::string> url_path, Rect bounds) : url_path_(std::move(url_path)), bounds_(bounds) {}

    // A press acts at once, although the panel does not activate the application.
    static constexpr bool accepts_first_mouse() { return true; }
    // Modifier keys do not change the offered operation.
    static constexpr bool ignores_modifier_keys() { return true; }

    void draw(IconViewPorts& ports) const;
    // Points are in the view's coordinates.
    void mouse_down(Point at);
    void mouse_dragged(Point at, IconViewPorts& ports);
    void mouse_up();
    static DragOperation source_operation_mask(DraggingContext context);
    void session_ended(IconViewPorts& ports);

    bool dragging() const { return dragging_; }
    std::optional<Point> pressed_at() const { return mouse_down_; }
    const std::optional<std::string>& url_path() const { return url_path_; }

private:
    std::optional<std::string> url_path_;
    Rect bounds_;
    std::optional<Point> mouse_down_;
    bool dragging_ = false;
};

}  // namespace platform_panel
