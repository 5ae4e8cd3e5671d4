/*
 * Keeps a model of what a test window should show and compares it with the pixels the X server
 * holds for that window. pattern, paint and canvas_of fill canvases with a colour pattern that
 * depends only on position and seed. put and move change the `shown` model the way presenting or
 * row-copying those canvas rectangles would. wrong_pixels reads the window back and turns each
 * pixel into 0x00RRGGBB through the visual's masks before comparing. The server is never consulted
 * to build the model, so a test must note every present with put or move before it checks.
 */
#include "support/x_test_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testutil {

using ui::toolkit::raster::Canvas;
using ui::toolkit::raster::PixelRect;

namespace {

// An 8-bit channel read back from the bits of `mask`.
std::uint32_t eight_bits(unsigned long pixel, unsigned long mask) {
    const int bits = std::popcount(mask);
    const unsigned long v = (pixel & mask) >> std::countr_zero(mask);
    // For example, a five-bit red mask 0xF800 has popcount 5 and 11 trailing zeros. The pixel
    // 0xF800 gives v = 31, which is shifted up 3 to 248. Wider channels lose their low bits
    // instead.
    return static_cast<std::uint32_t>(bits >= 8 ? v >> (bits - 8) : v << (8 - bits));
}

}  // namespace

std::uint32_t pattern(int x, int y, int seed) {
    // Each channel is (v mod 32) * 8, so its low three bits are always zero. For example, v = 33
    // gives 264 & 0xF8 = 8, and (x, y, seed) = (1, 0, 0) gives 0x080008.
    const auto c = [](int v) { return static_cast<std::uint32_t>(v * 8) & 0xF8U; };
    return c(x + seed * 5) << 16 | c(y * 3 + seed) << 8 | c(x + y + seed * 7);
}

void paint(Canvas& canvas, PixelRect r, int seed) {
    // The rectangle is clamped to the canvas, so parts of `r` outside it are ignored. The pattern
    // is in canvas coordinates, not window ones.
    for (int y = std::max(r.y0, 0); y < std::min(r.y1, canvas.height); ++y) {
        for (int x = std::max(r.x0, 0); x < std::min(r.x1, canvas.width); ++x) {
            canvas.pixels[static_cast<std::size_t>(y * canvas.width + x)] = pattern(x, y, seed);
        }
    }
}

Canvas canvas_of(int width, int height, int left, int top, int seed) {
    Canvas c;
    c.resize(width, height);
    // With left and top set, canvas pixel (0, 0) stands for window pixel (left, top).
    c.left = left;
    c.top = top;
    paint(c, PixelRect{0, 0, width, height}, seed);
    return c;
}

XWindowId map_window(XDisplay* d, int x, int y, int width, int height) {
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                                         static_cast<unsigned>(height), 0, 0, 0);
    // Structure events are selected before mapping, so the MapNotify cannot arrive unasked for.
    XSelectInput(d, w, StructureNotifyMask);
    XMapWindow(d, w);
    XEvent e{};
    while (!(e.type == MapNotify && e.xmap.window == w)) XNextEvent(d, &e);
    return w;
}

TestWindow::TestWindow(const char* display, int x, int y) : d(XOpenDisplay(display)) {
    // If the display cannot be opened, d stays null and w stays 0. The destructor then does
    // nothing.
    if (d != nullptr) w = map_window(d, x, y, W, H);
}

TestWindow::~TestWindow() {
    if (d == nullptr) return;
    XDestroyWindow(d, w);
    XCloseDisplay(d);
}

void TestWindow::put(const Canvas& c, std::initializer_list<PixelRect> rects) {
    for (const PixelRect& r : rects) {
        for (int y = std::max(r.y0, 0); y < std::min(r.y1, c.height); ++y) {
            for (int x = std::max(r.x0, 0); x < std::min(r.x1, c.width); ++x) {
                const int wx = c.left + x;
                const int wy = c.top + y;
                // Pixels are clipped first to the canvas rectangle and then to the window's right
                // and bottom edges.
                if (wx < W && wy < H) shown[static_cast<std::size_t>(wy * W + wx)] = c.at(x, y);
            }
        }
    }
}

void TestWindow::move(const Canvas& c, std::span<const PixelRect> rects, int dy) {
    // The caller's order never reads a pixel an earlier rectangle wrote, so
    // every source is read as it was before the move.
    const std::vector<std::uint32_t> before = shown;
    const auto on_canvas = [&c](int x, int y) { return x >= 0 && x < c.width && y >= 0 && y < c.height; };
    for (const PixelRect& r : rects) {
        for (int y = r.y0; y < r.y1; ++y) {
            for (int x = r.x0; x < r.x1; ++x) {
                // A pixel changes only when both it and its source, dy rows above, lie on the
                // canvas. With dy = 3, canvas row 10 takes what row 7 showed.
                if (!on_canvas(x, y) || !on_canvas(x, y - dy)) continue;
                const int wx = c.left + x;
                if (wx >= W || c.top + y >= H || c.top + y - dy >= H) continue;
                shown[static_cast<std::size_t>((c.top + y) * W + wx)] =
                    before[static_cast<std::size_t>((c.top + y - dy) * W + wx)];
            }
        }
    }
}

int TestWindow::wrong_pixels(PixelRect part, std::string* first) const {
    // The round trip makes the server finish every earlier request before its image is read.
    XSync(d, False);
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(d, w, &attrs) == 0) return -1;
    const Visual* v = attrs.visual;
    // The whole window is fetched even when `part` is smaller.
    XImage* image = XGetImage(d, w, 0, 0, W, H, AllPlanes, ZPixmap);
    if (image == nullptr) return -1;
    int wrong = 0;
    for (int y = std::max(part.y0, 0); y < std::min(part.y1, H); ++y) {
        for (int x = std::max(part.x0, 0); x < std::min(part.x1, W); ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const std::uint32_t got =
                eight_bits(p, v->red_mask) << 16 | eight_bits(p, v->green_mask) << 8 | eight_bits(p, v->blue_mask);
            const std::uint32_t want = shown[static_cast<std::size_t>(y * W + x)];
            // wrong++ == 0 holds only for the first mismatch, so `first` records that one alone,
            // with colours in decimal.
            if (got != want && wrong++ == 0 && first != nullptr) {
                *first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(got) + " instead of " +
                         std::to_string(want);
            }
        }
    }
    XDestroyImage(image);
    return wrong;
}

void TestWindow::expect_shows_what_was_put(PixelRect part) const {
    std::string first;
    const int wrong = wrong_pixels(part, &first);
    // A read failure (-1) stops the check here, before the count is compared.
    ASSERT_GE(wrong, 0) << "the window could not be read back";
    EXPECT_EQ(wrong, 0) << "first at " << first;
}

}  // namespace testutil
