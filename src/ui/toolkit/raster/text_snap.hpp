// Crisp text at any scale: ImGui places a text run at a whole point, which
// at a fractional scale (1.25, 1.5) is a fraction of a pixel, and a glyph
// drawn between pixels is smeared over two. This pass moves each glyph quad
// of a rendered frame by less than a pixel so that its texels fall on whole
// pixels. It runs between ImGui::Render and the rasteriser.
#pragma once

#include <imgui.h>

namespace ui::toolkit::raster {

// Moves the glyph quads of `data` (positions in points, drawn at its
// FramebufferScale) so that each quad's texel grid of the `tex_width` ×
// `tex_height` atlas lines up with the pixel grid; a glyph cut by its clip
// rectangle keeps the alignment of the whole glyph. Everything that is not
// a glyph stays, and at scale 1 nothing is touched.
void snap_glyphs_to_pixels(ImDrawData& data, int tex_width, int tex_height);

}  // namespace ui::toolkit::raster
