// Glyph quads moved onto the pixel grid.
#include "ui/toolkit/raster/text_snap.hpp"

#include <algorithm>
#include <cmath>

namespace ui::toolkit::raster {

namespace {

// A glyph as ImGui writes it: four vertices of their own, corners top-left,
// top-right, bottom-right, bottom-left, as the two triangles (0, 1, 2) and
// (0, 2, 3), one colour, and a texture area of its own. Solid shapes share
// the atlas's white texel at every corner, and textured lines index their
// vertices otherwise, so neither is taken for one.
bool is_glyph_quad(const ImDrawIdx* idx, const ImDrawVert* v) {
    const unsigned a = idx[0];
    if (idx[1] != a + 1 || idx[2] != a + 2 || idx[3] != a || idx[4] != a + 2 || idx[5] != a + 3) return false;
    const ImDrawVert* q = v + a;
    if (q[0].col != q[1].col || q[0].col != q[2].col || q[0].col != q[3].col) return false;
    if (q[0].pos.y != q[1].pos.y || q[1].pos.x != q[2].pos.x || q[2].pos.y != q[3].pos.y || q[3].pos.x != q[0].pos.x) {
        return false;
    }
    if (q[0].uv.y != q[1].uv.y || q[1].uv.x != q[2].uv.x || q[2].uv.y != q[3].uv.y || q[3].uv.x != q[0].uv.x) {
        return false;
    }
    return q[0].uv.x != q[1].uv.x && q[0].uv.y != q[3].uv.y;
}

// How far (in points) to move an edge at `pos` points, drawn at `scale`,
// whose texel coordinate is `texel`, so that the two grids meet. The
// difference of the two is kept whole, not the edge itself: a glyph cut by
// its clip rectangle starts inside a texel and keeps that offset.
float shift_of(float pos, float origin, float scale, float texel) {
    const float apart = (pos - origin) * scale - texel;
    return (std::floor(apart + 0.5F) - apart) / scale;
}

}  // namespace

void snap_glyphs_to_pixels(ImDrawData& data, int tex_width, int tex_height) {
    const ImVec2 scale = data.FramebufferScale;
    if (tex_width <= 0 || tex_height <= 0 || !(scale.x > 0.0F) || !(scale.y > 0.0F)) return;
    if (scale.x == 1.0F && scale.y == 1.0F) return;
    const auto tw = static_cast<float>(tex_width);
    const auto th = static_cast<float>(tex_height);
    for (int l = 0; l < data.CmdListsCount; ++l) {
        ImDrawList* list = data.CmdLists[l];
        if (list == nullptr) continue;
        const auto indices = static_cast<unsigned>(list->IdxBuffer.Size);
        const auto vertices = static_cast<unsigned>(list->VtxBuffer.Size);
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback != nullptr) continue;
            ImDrawVert* base = list->VtxBuffer.Data + cmd.VtxOffset;
            const unsigned reach = vertices - std::min(vertices, cmd.VtxOffset);
            const unsigned end = std::min(indices, cmd.IdxOffset + cmd.ElemCount);
            // Triangles come in threes; a quad may start at any of them.
            for (unsigned i = cmd.IdxOffset; i + 6 <= end;) {
                const ImDrawIdx* idx = list->IdxBuffer.Data + i;
                if (static_cast<unsigned>(idx[0]) + 3 >= reach || !is_glyph_quad(idx, base)) {
                    i += 3;
                    continue;
                }
                ImDrawVert* q = base + idx[0];
                const float dx = shift_of(q[0].pos.x, data.DisplayPos.x, scale.x, q[0].uv.x * tw);
                const float dy = shift_of(q[0].pos.y, data.DisplayPos.y, scale.y, q[0].uv.y * th);
                for (int k = 0; k < 4; ++k) {
                    q[k].pos.x += dx;
                    q[k].pos.y += dy;
                }
                i += 6;
            }
        }
    }
}

}  // namespace ui::toolkit::raster
