// The window's drawing on the processor: ImGui's draw lists rasterised into
// an image of the window's size, with the blending the toolkit's renderers
// use (the vertex colour times the atlas's coverage, laid over what is
// there by its alpha). No graphics driver is loaded for it.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <span>
#include <vector>

namespace ui::toolkit {

// Pixels [x0, x1) × [y0, y1).
struct PixelRect {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    constexpr bool operator==(const PixelRect&) const = default;
};

// Pixels row by row from the top, each 0x00RRGGBB. The canvas may hold only
// part of the window: its first pixel is the window's pixel (left, top).
struct Canvas {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    std::vector<std::uint32_t> pixels;

    // A size below 0 counts as 0; the pixels are not kept. Without the
    // memory for it the canvas is left empty (0 × 0), and nothing is drawn.
    void resize(int w, int h);
    void clear(std::uint32_t rgb);
    // Clears the part of `region` (canvas pixels) that lies on the canvas.
    void clear(std::uint32_t rgb, PixelRect region);
    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

// The font atlas: one byte of coverage a texel, read as white with that
// alpha. Without pixels every texel reads as full coverage.
struct AlphaTexture {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
};

// Draws every list of `data` over the canvas, each command inside its clip
// rectangle. Pixels are sampled at their centres; an edge shared by two
// triangles covers each pixel once; the atlas is read with bilinear
// filtering and its edges clamped. Triangles with a coordinate that is not
// finite are left out; far-away coordinates are cut to the canvas first.
void rasterise(const ImDrawData& data, const AlphaTexture& texture, Canvas& canvas);
// The same, drawing only inside `region` (canvas pixels); every other pixel
// is left as it is.
void rasterise(const ImDrawData& data, const AlphaTexture& texture, Canvas& canvas, PixelRect region);

// The window's drawing: clears regions of a kept canvas and draws the frame
// into them, sharing the work among a few threads of its own (started here,
// joined by the destructor). Only the thread that calls draw touches
// anything outside the canvas.
class Rasteriser {
public:
    // 0 or 1: everything is drawn on the calling thread.
    explicit Rasteriser(unsigned threads);
    ~Rasteriser();
    Rasteriser(const Rasteriser&) = delete;
    Rasteriser& operator=(const Rasteriser&) = delete;

    // Clears each region (canvas pixels, not overlapping) to `background`
    // and draws the frame inside it; the rest of the canvas stays.
    void draw(const ImDrawData& data, const AlphaTexture& texture, std::uint32_t background, Canvas& canvas,
              std::span<const PixelRect> regions);
};

// 0x00RRGGBB of an ImGui colour (its alpha left out).
std::uint32_t rgb_of(ImU32 col);

}  // namespace ui::toolkit
