// The window's drawing on the processor: ImGui's draw lists rasterised into
// an image of the window's size, with the blending the toolkit's renderers
// use (the vertex colour times the atlas's coverage, laid over what is
// there by its alpha). No graphics driver is loaded for it.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "ui/toolkit/raster/canvas.hpp"

namespace ui::toolkit::raster {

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
// finite are left out; far-away coordinates are cut to the clip first.
// Vertices map to window pixels (DisplayPos, FramebufferScale), then to the
// canvas by its left and top; clips are rounded as for the whole window, so
// a canvas holding part of the window gets exactly that part's pixels.
void rasterise(const ImDrawData& data, const AlphaTexture& texture, Canvas& canvas);
// The same, drawing only inside `region` (canvas pixels); every other pixel
// is left as it is.
void rasterise(const ImDrawData& data, const AlphaTexture& texture, Canvas& canvas, PixelRect region);

// How triangles are filled. Fast: quads as spans with integer blending,
// other triangles row by row. General: every pixel of each triangle's
// bounding box tested and blended in floating point; the reference the fast
// path is checked against (for tests and measurements).
enum class RasterPath { Fast, General };
void rasterise(const ImDrawData& data, const AlphaTexture& texture, Canvas& canvas, PixelRect region,
               RasterPath path);

// 0x00RRGGBB of an ImGui colour (its alpha left out).
std::uint32_t rgb_of(ImU32 col);

}  // namespace ui::toolkit::raster
