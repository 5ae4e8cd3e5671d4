// When the window's next frame is drawn: after input, after a repaint
// request from any thread, or at the nearest requested repaint time, and
// never faster than MIN_INTERVAL. Plain logic, so the pacing can be tested
// without a window.
#pragma once

#include <algorithm>
#include <optional>

namespace ui::toolkit::loop {

class FramePacer {
public:
    // The shortest time between two frames drawn at once.
    static constexpr double MIN_INTERVAL = 1.0 / 120.0;
    // Frames drawn after an input event at the least: the one that sees it,
    // and one in which ImGui settles hover on what the first laid out.
    static constexpr int FRAMES_AFTER_EVENT = 2;
    // After the pointer only moved: the frame that sees it. ImGui lays out
    // hover in that frame; a next one follows only when it changed what is
    // shown or what ImGui hovers (note_unsettled), so a pointer moving over
    // nothing costs one frame a move, or one for all the moves that came
    // together.
    static constexpr int FRAMES_AFTER_MOVE = 1;
    // A frame that changed what is shown is followed by another until one
    // shows the same, but no further than this after an event: a caret or
    // an animation that changes every frame is paced by its own repaint
    // requests, not by its change.
    static constexpr int MAX_FRAMES_AFTER_EVENT = 8;

    // The screen's refresh when it cannot be read.
    static constexpr double DEFAULT_REFRESH_HZ = 60.0;

    // An input event was seen (or the window was just shown).
    void note_event() {
        pending_ = std::max(pending_, FRAMES_AFTER_EVENT);
        follow_ = MAX_FRAMES_AFTER_EVENT;
        pointer_only_ = false;
    }
    // The pointer moved, and nothing else happened.
    void note_pointer_moved() {
        if (pending_ == 0) pointer_only_ = true;
        pending_ = std::max(pending_, FRAMES_AFTER_MOVE);
        follow_ = MAX_FRAMES_AFTER_EVENT;
    }
    // The screen's refresh rate (0 or less: unknown). Frames owed only to
    // the pointer moving come no faster than the screen shows them: a
    // pointer reporting more often than that costs no frame the screen
    // would not show. Keys, buttons, the wheel and requested repaints keep
    // MIN_INTERVAL.
    void set_refresh_rate(double hz) {
        const double rate = hz > 0.0 ? std::min(hz, 1.0 / MIN_INTERVAL) : DEFAULT_REFRESH_HZ;
        pointer_interval_ = 1.0 / rate;
    }
    // The frame being drawn is not complete: ImGui needs the next one (a
    // window that appears is measured on its first frame and shown on the
    // next; what is hovered or held changed in it).
    void note_unsettled() { unsettled_ = true; }

    // How long to wait for events from `now`: none means until an event;
    // 0 means do not wait. `due` is the earliest requested repaint time.
    std::optional<double> wait_for(double now, std::optional<double> due) const;
    // Whether to draw a frame at `now`.
    bool should_draw(double now, std::optional<double> due) const;
    // A frame was drawn at `now`; `changed`: it showed something other than
    // the frame before.
    void drew(double now, bool changed);

private:
    double earliest_next(double now, std::optional<double> due) const {
        if (last_ < 0.0) return 0.0;
        const bool requested = due && *due <= now;
        return last_ + (pointer_only_ && !requested ? pointer_interval_ : MIN_INTERVAL);
    }
    int pending_ = FRAMES_AFTER_EVENT;
    int follow_ = MAX_FRAMES_AFTER_EVENT;
    bool unsettled_ = false;
    // The frames owed are owed to the pointer moving alone.
    bool pointer_only_ = false;
    double pointer_interval_ = 1.0 / DEFAULT_REFRESH_HZ;
    double last_ = -1.0;
};

}  // namespace ui::toolkit::loop
