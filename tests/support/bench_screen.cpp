/*
 * Reads the bench's environment variables into a BenchScreen and applies its size to a window.
 * bench_screen must run before the window opens, because it declares the density on the display
 * the window reads it from; resize_for_bench then turns the requested points into pixels with the
 * scale and polls until the window reports that size.
 */
#include "support/bench_screen.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/display.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>

namespace testutil {

namespace {

// One pixel a point.
constexpr int BASE_DPI = 96;

}  // namespace

BenchScreen bench_screen() {
    BenchScreen screen;
    if (const char* dpi = std::getenv("VORLIX_BENCH_DPI"); dpi != nullptr && *dpi != '\0') {
        // atoi yields 0 for text that is not a number, so such text fails the check below along
        // with any density under 96; "144" gives a scale of 1.5.
        const int value = std::atoi(dpi);
        if (value < BASE_DPI) throw std::runtime_error(std::string("VORLIX_BENCH_DPI: ") + dpi);
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr) throw std::runtime_error("no DISPLAY to declare a density on");
        declare_dpi(display, value);
        screen.scale = static_cast<float>(value) / BASE_DPI;
    }
    if (const char* points = std::getenv("VORLIX_BENCH_POINTS"); points != nullptr && *points != '\0') {
        int w = 0;
        int h = 0;
        char end = 0;
        // sscanf returns 2 only when nothing follows the height: "1920x1080" passes, while
        // "1920x1080p" fills `end` and returns 3, and "1920x" returns 1, both rejected.
        if (std::sscanf(points, "%dx%d%c", &w, &h, &end) != 2 || w <= 0 || h <= 0) {
            throw std::runtime_error(std::string("VORLIX_BENCH_POINTS: ") + points);
        }
        screen.points = std::pair(w, h);
    }
    return screen;
}

void resize_for_bench(XDisplay* d, XWindowId w, const BenchScreen& screen) {
    if (!screen.points) return;
    // Points times scale, truncated: 1920x1080 points at scale 1.5 ask for 2880x1620 pixels.
    const auto px = static_cast<unsigned>(static_cast<float>(screen.points->first) * screen.scale);
    const auto py = static_cast<unsigned>(static_cast<float>(screen.points->second) * screen.scale);
    XResizeWindow(d, w, px, py);
    // The resize is flushed to the server before polling, so the attributes read below can reflect
    // it.
    XSync(d, False);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // On a timeout the function returns without an error, leaving the window at whatever size it
    // has.
    while (std::chrono::steady_clock::now() < end) {
        XWindowAttributes attrs{};
        if (XGetWindowAttributes(d, w, &attrs) != 0 && static_cast<unsigned>(attrs.width) == px &&
            static_cast<unsigned>(attrs.height) == py) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace testutil
