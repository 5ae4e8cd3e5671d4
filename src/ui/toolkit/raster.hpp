// The window's drawing on the processor: ImGui's draw lists rasterised into
// an image of the window's size, with the blending the toolkit's renderers
// use (the vertex colour times the atlas's coverage, laid over what is
// there by its alpha). No graphics driver is loaded for it.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <vector>

namespace ui::toolkit {

// Pixels row by row from the top, each 0x00RRGGBB.
struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    // A size below 0 counts as 0; the pixels are not kept. Without the
    // memory for it the canvas is left empty (0 × 0), and nothing is drawn.
    void resize(int w, int h);
    void clear(std::uint32_t rgb);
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

// 0x00RRGGBB of an ImGui colour (its alpha left out).
std::uint32_t rgb_of(ImU32 col);

}  // namespace ui::toolkit
