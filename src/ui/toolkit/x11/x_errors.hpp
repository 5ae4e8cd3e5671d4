// What the X connection can do to the window from outside: the server goes
// away (killed, or it dropped this client), or the window is destroyed by
// another client. Xlib's own handlers print an English line and exit() in
// the middle of whatever runs; these take their place. A lost connection
// calls the runner's handler, which must end the process from where it is
// (nothing may return into Xlib after it); an error about the program's own
// window counts as the window manager's close request, and one about a
// resource made for that window once it is gone is part of its going; any
// other protocol error is reported once on standard error and the window
// goes on. A lost connection also removes the shared-memory segments not yet
// marked for removal (shm_segments), so that none outlives the process.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace ui::toolkit::x11::x_errors {

// Called on whichever thread found the connection lost; never returns.
using LostHandler = std::function<void()>;

// Installs both handlers process-wide; before the display is opened, so
// that nothing runs under Xlib's. A second call replaces the lost handler.
void install(LostHandler on_lost);

// The program's own window: the X window and a drawable made for it (0:
// none).
struct OwnWindow {
    std::uint64_t window = 0;
    std::uint64_t drawable = 0;
};

// The opened display (an Xlib Display*) and the program's own window, once
// it exists: the display also gets the exit handler, and errors about the
// window count as a close request from then on. Errors that came before
// are judged now: the window may have been destroyed from outside while it
// was being made, before its id was known here.
void watch(void* display, OwnWindow own);

// The window is being destroyed by the program itself: errors about it are
// expected now and no longer count.
void unwatch();

// Whether the own window was destroyed from outside. Stays true.
bool window_gone();

// A resource the program made for its window (its GC, a shared-memory
// segment of the server): an error about it once the window is gone, or
// while it is torn down, is part of the window's going. Several may be
// noted; disown() forgets one.
void own(std::uint64_t resource);
void disown(std::uint64_t resource);

// The errors of the requests sent while a trap lives are its caller's:
// neither reported nor counted, only noted, for a request the server may
// refuse without anything being wrong (an attach of a segment it cannot
// reach). One at a time, on the thread that sends the requests.
class RequestTrap {
public:
    explicit RequestTrap(void* display);
    ~RequestTrap();
    RequestTrap(const RequestTrap&) = delete;
    RequestTrap& operator=(const RequestTrap&) = delete;

    // Waits until the server has answered every request sent so far, and
    // tells whether it refused any sent since the trap was made.
    bool refused();

private:
    void* display_;
};

// The error handler's decision, apart from Xlib so that it can be tested. A
// window destroyed from outside shows as BadWindow or BadDrawable from the
// core protocol, or as an extension's error about the window or drawable;
// any other error (BadMatch, BadValue, ...) names the window without saying
// it is gone. An error of a trapped request is its caller's (Caught).
enum class Verdict : std::uint8_t { WindowGone, Ignore, Report, Caught };
inline constexpr int BAD_WINDOW = 3;
inline constexpr int BAD_DRAWABLE = 9;
inline constexpr int FIRST_EXTENSION_ERROR = 128;

// An error as the server sent it: the resource it names, its code and the
// serial number of the request it answers.
struct Error {
    std::uint64_t resource = 0;
    int code = 0;
    unsigned long serial = 0;
};

// What the handler knows when the error comes.
struct Watch {
    OwnWindow own;
    // The window is watched (made and not being torn down).
    bool watching = false;
    // The window was found destroyed from outside.
    bool gone = false;
    // The resources made for the window (own()).
    std::span<const std::uint64_t> made;
    // The serial of the first trapped request; 0: no trap.
    unsigned long trapped_from = 0;
};

Verdict judge(const Error& error, const Watch& watch);

// "vorlix: 화면 서버가 요청을 거절했습니다: {text} (요청 {major}.{minor})".
std::string protocol_error_line(std::string_view text, int major, int minor);

inline constexpr std::string_view DISPLAY_LOST = "화면과의 연결이 끊어졌습니다.";
inline constexpr std::string_view WINDOW_GONE_LINE = "vorlix: 창이 바깥에서 없어졌습니다. 창을 닫습니다.\n";

}  // namespace ui::toolkit::x11::x_errors
