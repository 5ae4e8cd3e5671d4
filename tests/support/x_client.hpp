// A small X client for the window tests: finding the program's window and
// doing to it what a window manager or another client can.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/toolkit/raster/draw_lists.hpp"

// Xlib's names without its macros (None, Bool, Status), which other headers
// use as names.
struct _XDisplay;

namespace testutil {

using XDisplay = ::_XDisplay;
using XWindowId = unsigned long;

// The viewable top-level window whose class is "Vorlix".
std::optional<XWindowId> find_vorlix_window(XDisplay* d);
// Waits for it while `alive` holds, at most `limit`.
std::optional<XWindowId> wait_for_vorlix_window(XDisplay* d, const std::function<bool()>& alive,
                                                std::chrono::milliseconds limit);
// What a window manager sends when the user closes a window.
void request_close(XDisplay* d, XWindowId w);
// The window destroyed by another client.
void destroy_window(XDisplay* d, XWindowId w);
// The server drops the window's client.
void kill_client(XDisplay* d, XWindowId w);
// One step of the wheel (button 4 up, 5 down) at (x, y) of the window, sent
// to it as the server would (XSendEvent: press and release), and flushed.
void send_wheel(XDisplay* d, XWindowId w, int x, int y, unsigned button);
// How many pixels of `part` (window pixels) the server shows other than
// `shot` (the window's canvas of `shot_width` pixels a row, its first pixel
// the window's, 0x00RRGGBB; a 24-bit screen); the first of them in `first`.
// -1 when the window cannot be read.
long pixels_differing(XDisplay* d, XWindowId w, ui::toolkit::raster::PixelRect part,
                      const std::vector<std::uint32_t>& shot, int shot_width, std::string& first);

}  // namespace testutil
