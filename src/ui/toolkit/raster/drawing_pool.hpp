// The window's drawing shared among a few threads of its own: the regions
// of a kept canvas cleared and the frame drawn into them, slices of rows at
// a time.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "ui/toolkit/raster/draw_lists.hpp"

namespace ui::toolkit::raster {

// The window's drawing: clears regions of a kept canvas and draws the frame
// into them, sharing the work among a few threads of its own (started here,
// joined by the destructor). Only the thread that calls draw touches
// anything outside the canvas.
class Rasteriser {
public:
    // `threads` counts the calling thread: 0 or 1 draws everything on it.
    // Threads the system refuses to start are done without.
    explicit Rasteriser(unsigned threads);
    ~Rasteriser();
    Rasteriser(const Rasteriser&) = delete;
    Rasteriser& operator=(const Rasteriser&) = delete;

    // Clears each region (canvas pixels, not overlapping) to `background`
    // and draws the frame inside it; the rest of the canvas stays. Large
    // regions are shared among the threads in slices of rows, with exactly
    // the pixels one thread would draw.
    void draw(const ImDrawData& data, const AlphaTexture& texture, std::uint32_t background, Canvas& canvas,
              std::span<const PixelRect> regions);
    // The same, the calling thread doing `meanwhile` first while the others
    // draw, then drawing with them: `meanwhile` may read the canvas outside
    // the regions, never inside them.
    void draw(const ImDrawData& data, const AlphaTexture& texture, std::uint32_t background, Canvas& canvas,
              std::span<const PixelRect> regions, const std::function<void()>& meanwhile);

    // Carries out a move of the kept canvas, the columns shared among the
    // threads (each moves its columns of every row, in the move's order).
    void move(Canvas& canvas, const CanvasMove& move);

    // Runs part(0) … part(count - 1), each once, shared among the threads
    // (the calling one too); returns when every part has run. The parts
    // must touch nothing another part does, and never Xlib, GLFW or ImGui's
    // state.
    void each(std::size_t count, const std::function<void(std::size_t)>& part);

    // The threads drawing, the calling one included (at least 1).
    unsigned threads() const;

private:
    struct Pool;
    std::unique_ptr<Pool> pool_;
};

// The pool's size for the window: the processors this process may run on,
// at most MAX_RASTER_THREADS (a frame gains little beyond that, and the
// program's workers keep the rest).
inline constexpr unsigned MAX_RASTER_THREADS = 4;
unsigned default_raster_threads();

}  // namespace ui::toolkit::raster
