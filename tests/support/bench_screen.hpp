// The screen scripts/bench-window measures the window on: by default the
// virtual display as it is (one pixel a point, the window's default size);
// VORLIX_BENCH_DPI declares a density on it first and VORLIX_BENCH_POINTS
// ("1920x1080") asks for a window of that many points.
#pragma once

#include <optional>
#include <utility>

#include "support/x_client.hpp"

namespace testutil {

struct BenchScreen {
    float scale = 1.0F;                          // pixels per point the density means
    std::optional<std::pair<int, int>> points;  // the window's size; absent: the default
};

// Reads the two variables and declares the density on $DISPLAY (before the
// window opens: the window reads it once). Throws std::runtime_error on a
// value it cannot read.
BenchScreen bench_screen();

// Gives a window that opened at its default size the bench's size in points
// (nothing without one) and waits until it has it, at most 5 s.
void resize_for_bench(XDisplay* d, XWindowId w, const BenchScreen& screen);

}  // namespace testutil
