// The window on the desktop's accessibility bus: each frame's accessibility
// record published through ATK's bridge, so that a screen reader reads the
// widgets, hears what changes and presses buttons and tick boxes. The
// bridge runs on a thread of its own with its own main context: requests
// are answered from the last published record, and the frame loop never
// waits on the bus. Without an accessibility bus there is no bridge at all.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit/access/a11y.hpp"

namespace ui::toolkit::access {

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

// A key press or release as ATK's key event listeners are told of it, in
// X's terms: a screen reader matches its commands on them.
struct KeyOffer {
    bool press = true;           // a repeat is a press too
    std::uint32_t keysym = 0;    // the X key symbol the key gives under `state`
    std::uint16_t keycode = 0;   // the X key code
    std::uint32_t state = 0;     // X's modifier mask as it was before the key
    std::string text;            // what the key types, in UTF-8; empty for none
    std::string name;            // the key symbol's name
    std::uint32_t time = 0;      // milliseconds, for comparing keys with each other
    bool operator==(const KeyOffer&) const = default;
};

// A key whose verdict has not come within this goes to the window as if no
// listener had consumed it: a screen reader that hangs does not take the
// keyboard with it.
inline constexpr std::chrono::milliseconds KEY_VERDICT_WITHIN{1000};

// Whether the listeners let a key through; `ticket` is what offer_key gave.
struct KeyVerdict {
    std::uint64_t ticket = 0;
    bool consumed = false;
    bool operator==(const KeyVerdict&) const = default;
};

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

    // Offers a key to ATK's key event listeners (a screen reader's, through
    // the bus), in order, on the bridge's thread. With `wait`, the ticket of
    // the verdict to come (the window is woken when it has come); 0 when none
    // will come: no listener is registered, or too many keys wait for one
    // that hangs (the key is then not handed over at all), or the listeners
    // have let the key before go unanswered too long (access::KeyLine).
    std::uint64_t offer_key(KeyOffer key, bool wait);
    // The verdicts that came since the last call, in the keys' order.
    std::vector<KeyVerdict> take_key_verdicts();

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

}  // namespace ui::toolkit::access
