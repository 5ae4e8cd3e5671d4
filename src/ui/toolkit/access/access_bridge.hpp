// The window on the desktop's accessibility bus: each frame's accessibility
// record published through ATK's bridge, so that a screen reader reads the
// widgets, hears what changes and presses buttons and tick boxes. The
// bridge runs on a thread of its own with its own main context: requests
// are answered from the last published record, and the frame loop never
// waits on the bus. Without an accessibility bus there is no bridge at all.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit/access/a11y.hpp"

namespace ui::toolkit {

// What a frame publishes: the window and its record.
struct AccessFrame {
    std::string title;
    std::uint32_t page = 0;
    std::vector<a11y::Node> nodes;
    std::uint32_t focus = 0;  // the widget holding the keyboard focus; 0 for none
    bool active = false;      // the window holds the keyboard focus
    // The window's inside on the screen, in pixels, and pixels a point.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    float scale = 1.0F;
    bool operator==(const AccessFrame&) const = default;
};

// Whether the environment names a bus to publish on: a session bus or an
// accessibility bus of its own, and no NO_AT_BRIDGE=1 (the desktops' way of
// turning bridges off). Without one no bridge starts, and nothing is asked
// of the system (no bus is started on the window's behalf).
bool accessibility_bus_named();

class AccessBridge {
public:
    // The process's bridge, started on first use; null when no bus is
    // named. Connecting happens on the bridge's thread: a bus that cannot be
    // reached leaves a bridge that publishes nothing, silently.
    static AccessBridge* connect(std::string_view app_name);

    // The window whose frames are published from now on; `wake` is called
    // on the bridge's thread when a click comes for it.
    void attach(std::function<void()> wake);
    // The window is going: it leaves the tree, and clicks for it are dropped.
    void detach();
    // The frame just shown, from the frame loop; nothing happens when it
    // equals the one published last.
    void publish(const AccessFrame& frame);
    // The click asked for since the last frame, if any (the latest).
    std::optional<a11y::Click> take_click();

    AccessBridge(const AccessBridge&) = delete;
    AccessBridge& operator=(const AccessBridge&) = delete;

    // What the frame loop and the bridge's thread share (opaque).
    struct Shared;

private:
    AccessBridge() = default;
    ~AccessBridge() = default;
    Shared* shared_ = nullptr;
    // The frame thread's copy of what it sent last.
    std::optional<AccessFrame> sent_;
};

}  // namespace ui::toolkit
