// What the X connection can do to the window from outside: the server goes
// away (killed, or it dropped this client), or the window is destroyed by
// another client. Xlib's own handlers print an English line and exit() in
// the middle of whatever runs; these take their place. A lost connection
// calls the runner's handler, which must end the process from where it is
// (nothing may return into Xlib after it); an error about the program's own
// window counts as the window manager's close request; any other protocol
// error is reported once on standard error and the window goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ui::toolkit::x_faults {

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
// window count as a close request from then on.
void watch(void* display, OwnWindow own);

// The window is being destroyed by the program itself: errors about it are
// expected now and no longer count.
void unwatch();

// Whether the own window was destroyed from outside. Stays true.
bool window_gone();

// The error handler's decision, apart from Xlib so that it can be tested. A
// window destroyed from outside shows as BadWindow or BadDrawable from the
// core protocol, or as an extension's error about the window or drawable;
// any other error (BadMatch, BadValue, ...) names the window without saying
// it is gone.
enum class Verdict : std::uint8_t { WindowGone, Ignore, Report };
inline constexpr int BAD_WINDOW = 3;
inline constexpr int BAD_DRAWABLE = 9;
inline constexpr int FIRST_EXTENSION_ERROR = 128;
Verdict judge(std::uint64_t resource, int error_code, OwnWindow own, bool watching);

// "vorlix: 화면 서버가 요청을 거절했습니다: {text} (요청 {major}.{minor})".
std::string protocol_error_line(std::string_view text, int major, int minor);

inline constexpr std::string_view DISPLAY_LOST = "화면과의 연결이 끊어졌습니다.";
inline constexpr std::string_view WINDOW_GONE_LINE = "vorlix: 창이 바깥에서 없어졌습니다. 창을 닫습니다.\n";

}  // namespace ui::toolkit::x_faults
