/*
 * The icon view keeps the press point and a dragging flag. mouse_dragged opens at most one drag
 * session per press once the pointer has moved DRAG_THRESHOLD points, and makes the window ignore
 * the mouse. session_ended clears both values and gives the window the mouse back.
 */
#include "platform_panel/icon_view.hpp"

#include <cmath>

#include "platform_panel/description.hpp"

namespace platform_panel {

void IconView::draw(IconViewPorts& ports) const {
    if (url_path_) ports.draw_icon(*url_path_, Rect{0, 0, bounds_.width, bounds_.height});
}

void IconView::mouse_down(Point at) { mouse_down_ = at; }

void IconView::mouse_dragged(Point at, IconViewPorts& ports) {
    // dragging_ blocks a second session until session_ended clears it.
    if (!mouse_down_ || dragging_) return;
    // A press at (10,10) moved to (12,12) is about 2.83 points away and does not drag; moving to
    // (12,13), about 3.61 points, starts one.
    if (std::hypot(at.x - mouse_down_->x, at.y - mouse_down_->y) < DRAG_THRESHOLD) return;
    dragging_ = true;
    ports.set_window_ignores_mouse_events(true);
    DragItem item;
    item.url_path = url_path_;
    if (url_path_) item.image_frame = Rect{0, 0, bounds_.width, bounds_.height};
    item.animates_back_on_failure = true;  // a refused drop flies back
    ports.begin_session(item);
}

void IconView::mouse_up() { mouse_down_.reset(); }

DragOperation IconView::source_operation_mask(DraggingContext context) {
    return context == DraggingContext::OutsideApplication ? DragOperation::Copy : DragOperation::None;
}

void IconView::session_ended(IconViewPorts& ports) {
    dragging_ = false;
    mouse_down_.reset();
    ports.set_window_ignores_mouse_events(false);
}

}  // namespace platform_panel
