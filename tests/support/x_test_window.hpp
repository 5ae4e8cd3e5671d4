// A window of a test's own for the presenter tests, what it should show,
// and the server's pixels read back against it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "support/x_client.hpp"
#include "ui/toolkit/raster/draw_lists.hpp"

namespace testutil {

// Colours every screen here shows exactly: five bits a channel.
std::uint32_t pattern(int x, int y, int seed);
// The part of `r` on the canvas painted with the pattern of `seed`.
void paint(ui::toolkit::raster::Canvas& canvas, ui::toolkit::raster::PixelRect r, int seed);
// A canvas of the pattern whose first pixel is the window's (left, top).
ui::toolkit::raster::Canvas canvas_of(int width, int height, int left, int top, int seed);

// A window of the display's first screen made and mapped, once the server
// has mapped it; nothing over it.
XWindowId map_window(XDisplay* d, int x, int y, int width, int height);

// A window of W x H at (x, y) of the display's first screen, mapped, and
// what it should show (0x00RRGGBB), starting black.
struct TestWindow {
    // Large enough for a whole frame to go through shared memory in more
    // than one band.
    static constexpr int W = 1000;
    static constexpr int H = 800;
    XDisplay* d = nullptr;
    XWindowId w = 0;
    std::vector<std::uint32_t> shown = std::vector<std::uint32_t>(W * H, 0);

    // `display`: null for $DISPLAY.
    explicit TestWindow(const char* display = nullptr, int x = 0, int y = 0);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    // Notes what a present of these rectangles of the canvas puts.
    void put(const ui::toolkit::raster::Canvas& c, std::initializer_list<ui::toolkit::raster::PixelRect> rects);
    // Notes what a move of these rectangles of the canvas by `dy` rows
    // shows: each pixel of a rectangle whose source, `dy` rows above it,
    // lies on the canvas as well takes what that source showed.
    void move(const ui::toolkit::raster::Canvas& c, std::span<const ui::toolkit::raster::PixelRect> rects, int dy);

    // How many pixels of `part` (window pixels) the server holds other
    // than what was noted, after a round trip; the first in `first`.
    int wrong_pixels(ui::toolkit::raster::PixelRect part, std::string* first = nullptr) const;
    // The window's pixels as the server holds them equal what was put, in
    // `part` (window pixels), the whole window by default.
    void expect_shows_what_was_put(ui::toolkit::raster::PixelRect part = {0, 0, W, H}) const;
};

}  // namespace testutil
