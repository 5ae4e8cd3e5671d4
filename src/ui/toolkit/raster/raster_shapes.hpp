// How the rasteriser reads ImGui's draw lists: where a vertex lands in
// window pixels, how it is snapped, which pairs of triangles it fills as one
// rectangle and how a command's clip becomes whole pixels. The damage
// tracker reads the lists the same way, so that what it calls equal draws
// the same pixels.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "ui/toolkit/content_scale.hpp"
#include "ui/toolkit/raster/canvas.hpp"

namespace ui::toolkit::raster::raster_shapes {

// Vertices are snapped to 1/256 of a pixel. Within ±2^20 pixels the edge
// functions fit a 64-bit integer with room to spare; a triangle reaching
// further is cut to the clip rectangle first.
inline constexpr int SUB_BITS = 8;
inline constexpr std::int64_t SUB = std::int64_t{1} << SUB_BITS;
inline constexpr std::int64_t HALF = SUB / 2;
inline constexpr float DIRECT_LIMIT = static_cast<float>(1 << 20);

// floor(n / d) and ceil(n / d) for d > 0.
inline std::int64_t floor_div(std::int64_t n, std::int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }
inline std::int64_t ceil_div(std::int64_t n, std::int64_t d) { return n >= 0 ? (n + d - 1) / d : -((-n) / d); }

// The pixels [x0, x1) × [y0, y1) of a rectangle filled between the
// sub-pixel coordinates x0 < x1, y0 < y1: those whose centre lies in
// [x0, x1) × (y0, y1], the left and the bottom edge holding centres on
// them, as two triangles sharing the diagonal cover them.
struct PixelSpan {
    std::int64_t x0 = 0;
    std::int64_t y0 = 0;
    std::int64_t x1 = 0;
    std::int64_t y1 = 0;
};
inline PixelSpan rect_pixels(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    return {ceil_div(x0 - HALF, SUB), floor_div(y0 - HALF, SUB) + 1, ceil_div(x1 - HALF, SUB),
            floor_div(y1 - HALF, SUB) + 1};
}

// A coordinate of ImGui's in window pixels.
inline float window_px(float pos, float origin, float scale) { return (pos - origin) * scale; }

// A window pixel coordinate snapped to sub-pixels of the window: rounded
// to the nearest, halves away from zero (as std::llround, without its
// call: the product is exact in a double and far inside 2^52 for any
// coordinate that is drawn directly; beyond that std::llround decides).
inline std::int64_t snapped(float window) {
    const double x = static_cast<double>(window) * SUB;
    if (!(std::fabs(x) < 0x1p52)) return std::llround(x);
    auto whole = static_cast<std::int64_t>(x);  // toward zero
    const double rest = x - static_cast<double>(whole);
    if (rest >= 0.5) ++whole;
    if (rest <= -0.5) --whole;
    return whole;
}

// Whether a box of window pixels is near enough to be filled directly.
inline bool near(float lo_x, float hi_x, float lo_y, float hi_y) {
    return std::max({-lo_x, hi_x, -lo_y, hi_y}) <= DIRECT_LIMIT;
}

// ImGui's quads (fills, glyphs, images) come as the triangles a b c and
// a c d of a rectangle. The colour must be one and the texture coordinates
// follow the axes (u with x, v with y), so a row of the atlas serves a whole
// row of pixels.
inline bool is_rect(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c, const ImDrawVert& d) {
    if (a.col != b.col || a.col != c.col || a.col != d.col) return false;
    const bool wide = a.pos.y == b.pos.y && b.pos.x == c.pos.x && c.pos.y == d.pos.y && d.pos.x == a.pos.x;
    const bool tall = a.pos.x == b.pos.x && b.pos.y == c.pos.y && c.pos.x == d.pos.x && d.pos.y == a.pos.y;
    if (wide) return a.uv.x == d.uv.x && b.uv.x == c.uv.x && a.uv.y == b.uv.y && c.uv.y == d.uv.y;
    if (tall) return a.uv.x == b.uv.x && c.uv.x == d.uv.x && b.uv.y == c.uv.y && a.uv.y == d.uv.y;
    return false;
}

// Whether the rectangle fill takes the quad of corners a and c (opposite),
// whatever it draws of it, rather than handing it back to be drawn as
// triangles (too far away to snap directly). A corner that is not finite
// draws nothing either way and is taken.
inline bool takes_as_rect(const ImDrawVert& a, const ImDrawVert& c, ImVec2 origin, ImVec2 scale) {
    const float ax = window_px(a.pos.x, origin.x, scale.x);
    const float ay = window_px(a.pos.y, origin.y, scale.y);
    const float cx = window_px(c.pos.x, origin.x, scale.x);
    const float cy = window_px(c.pos.y, origin.y, scale.y);
    const auto finite = [](float x, float y, float u, float v) {
        return std::isfinite(x) && std::isfinite(y) && std::isfinite(u) && std::isfinite(v);
    };
    if (!finite(ax, ay, a.uv.x, a.uv.y) || !finite(cx, cy, c.uv.x, c.uv.y)) return true;
    return near(std::min(ax, cx), std::max(ax, cx), std::min(ay, cy), std::max(ay, cy));
}

// How far short of the window's edge, in pixels, a clip's end still ends
// with the window: the rounding error of points taken back into pixels.
inline constexpr float EDGE_SLACK = 1.0F / 64.0F;

// The command's clip rectangle in whole window pixels, as the toolkit's own
// renderers set their scissor box: the left and the top edge cut down, the
// width and the height too, the box counted from the bottom of the window.
// ImGui lays out for that rounding: a text whose cell ends a fraction above
// a pixel's centre keeps that pixel row.
inline bool clip_of(const ImVec4& rect, ImVec2 origin, ImVec2 scale, int width, int height, PixelRect& out) {
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    const float x0 = std::clamp((rect.x - origin.x) * scale.x, 0.0F, w);
    const float y0 = std::clamp((rect.y - origin.y) * scale.y, 0.0F, h);
    float x1 = std::clamp((rect.z - origin.x) * scale.x, 0.0F, w);
    float y1 = std::clamp((rect.w - origin.y) * scale.y, 0.0F, h);
    // A clip that ends with the window in points ends a rounding error
    // short of it in pixels at a scale such as 1.75: it ends with it.
    if (x1 > w - EDGE_SLACK) x1 = w;
    if (y1 > h - EDGE_SLACK) y1 = h;
    if (!(x0 < x1) || !(y0 < y1)) return false;  // also false for NaN
    out.x0 = static_cast<int>(x0);
    out.x1 = std::min(width, out.x0 + static_cast<int>(x1 - x0));
    out.y1 = height - static_cast<int>(h - y1);
    out.y0 = std::max(0, out.y1 - static_cast<int>(y1 - y0));
    return out.x0 < out.x1 && out.y0 < out.y1;
}

// The window's size in pixels, as the window's frame takes it
// (frame_pixels); a frame without one is taken to end with the canvas.
inline int window_extent(float display, float scale, int canvas_end) {
    const float pixels = display * scale;
    if (!(pixels >= 1.0F) || pixels > static_cast<float>(std::numeric_limits<int>::max() / 2)) return canvas_end;
    return frame_pixels(display, scale);
}

// The frame's pixel scale, 1 where it gives none.
inline ImVec2 frame_scale(const ImDrawData& data) {
    return data.FramebufferScale.x > 0.0F && data.FramebufferScale.y > 0.0F ? data.FramebufferScale
                                                                              : ImVec2(1.0F, 1.0F);
}

// The triangle of the command at index offset `i` (a multiple of three
// from its first): its three vertex numbers, false when one lies outside
// the list (the triangle is left out).
inline bool triangle_at(const ImDrawList& list, const ImDrawCmd& cmd, unsigned i, unsigned (&vi)[3]) {
    const auto vertices = static_cast<unsigned>(list.VtxBuffer.Size);
    const unsigned at = cmd.IdxOffset + i;
    for (unsigned k = 0; k < 3; ++k) {
        vi[k] = cmd.VtxOffset + static_cast<unsigned>(list.IdxBuffer.Data[at + k]);
        if (vi[k] >= vertices) return false;
    }
    return true;
}

// Whether the fast fill takes the triangle at `i` (vertices vi) and the
// next one as one rectangle: they are a quad as ImGui makes them, and near
// enough; the quad's fourth corner is then `d`.
inline bool quad_at(const ImDrawList& list, const ImDrawCmd& cmd, unsigned i, const unsigned (&vi)[3], ImVec2 origin,
                    ImVec2 scale, unsigned& d) {
    const auto indices = static_cast<unsigned>(list.IdxBuffer.Size);
    if (i + 6 > cmd.ElemCount || cmd.IdxOffset + i + 6 > indices) return false;
    unsigned next[3];
    if (!triangle_at(list, cmd, i + 3, next)) return false;
    if (next[0] != vi[0] || next[1] != vi[2]) return false;
    const ImDrawVert* vtx = list.VtxBuffer.Data;
    if (!is_rect(vtx[vi[0]], vtx[vi[1]], vtx[vi[2]], vtx[next[2]])) return false;
    d = next[2];
    return takes_as_rect(vtx[vi[0]], vtx[vi[2]], origin, scale);
}

}  // namespace ui::toolkit::raster::raster_shapes
