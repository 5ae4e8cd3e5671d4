// What drawing a full review frame costs on the processor: the general
// fill, the fast fills, and the fast fills shared among the pool's threads,
// beside a memset of the canvas (the floor). Disabled: a timed test would
// be flaky; run it with --gtest_also_run_disabled_tests.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "ui/toolkit/raster/raster_support.hpp"
#include "ui/toolkit/raster/draw_lists.hpp"
#include "ui/toolkit/raster/drawing_pool.hpp"
#include "ui/views/harness.hpp"
#include "ui/views/every_screen.hpp"

namespace {

using rastertest::atlas;
using rastertest::background;
using ui::toolkit::raster::Canvas;
using ui::toolkit::raster::PixelRect;
using ui::toolkit::raster::RasterPath;

// The median wall time of `runs` calls, in milliseconds.
double median_ms(int runs, const std::function<void()>& what) {
    // Each run's time goes into the list. Sorting it and taking the element at size / 2 gives the
    // median: index 15 of 31 runs, or index 4 of 9. With an even count this picks the upper of the
    // two middle times.
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        what();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

TEST(RasterBench, DISABLED_ReviewFrameWithTwoThousandItems) {
    struct Size {
        float w, h, scale;
    };
    // One pool is built from the default thread count and reused for every size.
    const unsigned threads = ui::toolkit::raster::default_raster_threads();
    ui::toolkit::raster::Rasteriser pool(threads);
    for (const Size size : {Size{960, 640, 1}, Size{3840, 2160, 1}, Size{1920, 1080, 2}}) {
        viewtest::Harness h(size.w, size.h, false);
        // The scale is set before the frame settles, so the frame and the canvas sized from the
        // window are both in framebuffer pixels.
        ImGui::GetIO().DisplayFramebufferScale = ImVec2(size.scale, size.scale);
        viewtest::settle(h, viewtest::Screen{"review", viewtest::review_with(2000)});
        const ImDrawData& data = *ImGui::GetDrawData();
        Canvas c = rastertest::canvas_for(rastertest::window_width(), rastertest::window_height());
        const PixelRect all{0, 0, c.width, c.height};
        // Large canvases get fewer runs. For example, 3840×2160 is 8,294,400 pixels, so it gets 9
        // runs, while 960×640 is 614,400 pixels and gets 31.
        const int runs = c.width * c.height > 4'000'000 ? 9 : 31;
        const double floor = median_ms(runs, [&] {
            // Every byte of the canvas is set once with no drawing, so this time is the floor the
            // drawing paths are compared against.
            std::memset(c.pixels.data(), 0x40, c.pixels.size() * sizeof(std::uint32_t));
        });
        const auto by = [&](RasterPath path) {
            return median_ms(runs, [&] {
                // The canvas is cleared inside each timed run, so every draw starts from the same
                // background and the clear counts toward its time.
                c.clear(background());
                ui::toolkit::raster::rasterise(data, atlas(), c, all, path);
            });
        };
        const double general = by(RasterPath::General);
        const double fast = by(RasterPath::Fast);
        // The pool gets the whole canvas as its only region.
        const double shared = median_ms(runs, [&] { pool.draw(data, atlas(), background(), c, {&all, 1}); });
        std::printf("raster %dx%d (%g pt at x%g, %d vertices): memset %.2f ms, general %.2f ms, fast %.2f ms, "
                    "fast on %u threads %.2f ms\n",
                    c.width, c.height, static_cast<double>(size.w), static_cast<double>(size.scale),
                    data.TotalVtxCount, floor, general, fast, pool.threads(), shared);
        // A second line holds only the pooled time, keyed by the canvas size.
        std::printf("raster-%dx%d-threads-ms: %.2f\n", c.width, c.height, shared);
    }
}

}  // namespace
