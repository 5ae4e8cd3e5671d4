// Triangles of ImGui's draw lists filled on the processor.
#include "ui/toolkit/raster.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace ui::toolkit {

// Width and height drop to 0 before allocating, so if the allocation fails the canvas stays 0 × 0
// and rasterise, which returns when either side is 0 or less, draws nothing. The product is taken
// in size_t, so 3840 × 2160 gives 8,294,400 pixels without overflowing int.
void Canvas::resize(int w, int h) {
    width = 0;
    height = 0;
    pixels.clear();
    try {
        pixels.assign(static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0)), 0);
    } catch (const std::bad_alloc&) {
        // Empties the vector so that pixels.size() agrees with the 0 × 0 size.
        pixels = {};
        return;
    }
    width = std::max(w, 0);
    height = std::max(h, 0);
}

// Fills every stored pixel. The mask drops the top byte, so each pixel stays 0x00RRGGBB.
void Canvas::clear(std::uint32_t rgb) { std::fill(pixels.begin(), pixels.end(), rgb & 0xFFFFFFU); }

// The region is cut to the canvas first. On an 8 × 8 canvas, region {-5, 2, 10, 4} clears columns
// 0 to 7 of rows 2 and 3; a region that misses the canvas clears nothing.
void Canvas::clear(std::uint32_t rgb, PixelRect region) {
    const int x0 = std::max(region.x0, 0);
    const int y0 = std::max(region.y0, 0);
    const int x1 = std::min(region.x1, width);
    const int y1 = std::min(region.y1, height);
    if (x0 >= x1 || y0 >= y1) return;
    for (int y = y0; y < y1; ++y) {
        std::uint32_t* row = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        std::fill(row + x0, row + x1, rgb & 0xFFFFFFU);
    }
}

// Reads each channel at ImGui's configured shift, so it follows ImGui's byte order; the alpha byte
// is dropped.
std::uint32_t rgb_of(ImU32 col) {
    const std::uint32_t r = (col >> IM_COL32_R_SHIFT) & 0xFFU;
    const std::uint32_t g = (col >> IM_COL32_G_SHIFT) & 0xFFU;
    const std::uint32_t b = (col >> IM_COL32_B_SHIFT) & 0xFFU;
    return (r << 16) | (g << 8) | b;
}

namespace {

// Vertices are snapped to 1/256 of a pixel. Within ±2^20 pixels the edge
// functions fit a 64-bit integer with room to spare; a triangle reaching
// further is cut to the clip rectangle first.
constexpr int SUB_BITS = 8;
// SUB is 256 sub-pixels to a pixel, and HALF (128) is a pixel centre's offset. At the 2^20-pixel
// limit a coordinate is 2^28 sub-pixels, a difference is at most 2^29, and a product of two
// differences stays near 2^58, well inside int64.
constexpr std::int64_t SUB = std::int64_t{1} << SUB_BITS;
constexpr std::int64_t HALF = SUB / 2;
constexpr float DIRECT_LIMIT = static_cast<float>(1 << 20);

// Positions are in canvas pixels after origin and scale are applied. The colour is kept in floats
// so that cut points can carry fractional values.
struct Vert {
    float x = 0;
    float y = 0;
    float u = 0;
    float v = 0;
    std::array<float, 4> c{};  // r, g, b, a in 0..255
};

// Pixels [x0, x1) × [y0, y1).
struct Clip {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
};

// With DisplayPos (100, 50) and scale 2, a vertex at (110, 60) lands at (20, 20) on the canvas.
Vert vert_of(const ImDrawVert& v, ImVec2 origin, ImVec2 scale) {
    Vert out;
    out.x = (v.pos.x - origin.x) * scale.x;
    out.y = (v.pos.y - origin.y) * scale.y;
    out.u = v.uv.x;
    out.v = v.uv.y;
    out.c = {static_cast<float>((v.col >> IM_COL32_R_SHIFT) & 0xFFU),
             static_cast<float>((v.col >> IM_COL32_G_SHIFT) & 0xFFU),
             static_cast<float>((v.col >> IM_COL32_B_SHIFT) & 0xFFU),
             static_cast<float>((v.col >> IM_COL32_A_SHIFT) & 0xFFU)};
    return out;
}

// Moves every attribute by the same fraction t from a to b, so a cut point keeps the colour and uv
// found along that edge.
Vert lerp(const Vert& a, const Vert& b, float t) {
    Vert out;
    out.x = a.x + (b.x - a.x) * t;
    out.y = a.y + (b.y - a.y) * t;
    out.u = a.u + (b.u - a.u) * t;
    out.v = a.v + (b.v - a.v) * t;
    for (std::size_t i = 0; i < 4; ++i) out.c[i] = a.c[i] + (b.c[i] - a.c[i]) * t;
    return out;
}

// Coverage in 0..1 at (u, v), bilinear, edges clamped.
float sample(const AlphaTexture& t, float u, float v) {
    // Centres sit at +0.5 texels, so with width 4, u = 0.5 gives tx = 1.5: texels 1 and 2 weighted
    // half each. The clamp to [-1, width] keeps the floor inside int range.
    if (t.pixels == nullptr || t.width <= 0 || t.height <= 0) return 1.0F;
    const float tx = std::clamp(u * static_cast<float>(t.width) - 0.5F, -1.0F, static_cast<float>(t.width));
    const float ty = std::clamp(v * static_cast<float>(t.height) - 0.5F, -1.0F, static_cast<float>(t.height));
    const float fx0 = std::floor(tx);
    const float fy0 = std::floor(ty);
    const float fx = tx - fx0;
    const float fy = ty - fy0;
    const int x0 = static_cast<int>(fx0);
    const int y0 = static_cast<int>(fy0);
    // Out-of-range indices such as -1 or width read the nearest edge texel, which repeats the
    // edge.
    const auto texel = [&](int x, int y) {
        x = std::clamp(x, 0, t.width - 1);
        y = std::clamp(y, 0, t.height - 1);
        return static_cast<float>(
            t.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(t.width) + static_cast<std::size_t>(x)]);
    };
    const float top = texel(x0, y0) + (texel(x0 + 1, y0) - texel(x0, y0)) * fx;
    const float bottom = texel(x0, y0 + 1) + (texel(x0 + 1, y0 + 1) - texel(x0, y0 + 1)) * fx;
    return (top + (bottom - top) * fy) * (1.0F / 255.0F);
}

// Each channel moves from dst towards src by alpha, and the +0.5 rounds as the value is truncated.
// For dst 0, src 255 and alpha 0.5 the channel comes out 128. The result's top byte is always 0.
std::uint32_t blend(std::uint32_t dst, const std::array<float, 4>& c, float alpha) {
    const auto channel = [&](int shift, float src) {
        const float d = static_cast<float>((dst >> shift) & 0xFFU);
        const float out = d + (src - d) * alpha + 0.5F;
        return static_cast<std::uint32_t>(std::clamp(out, 0.0F, 255.0F)) << shift;
    };
    return channel(16, c[0]) | channel(8, c[1]) | channel(0, c[2]);
}

// One edge function w(p) = B·(p.y − a.y) + A·(p.x − a.x) of the edge a → b,
// positive inside a triangle of positive area. A pixel centre on an edge
// belongs to the triangle only when the edge is a bottom or a left one, so
// neighbours never share it: the rule of the toolkit's own renderers, whose
// y axis points up, and ImGui places glyphs for it (a glyph whose quad ends
// exactly on a pixel centre keeps that row).
struct Edge {
    std::int64_t a = 0;  // change for one sub-pixel step to the right
    std::int64_t b = 0;  // change for one sub-pixel step down
    // 0 keeps a pixel centre lying exactly on the edge (w = 0). -1 makes such a centre fail the w
    // + bias ≥ 0 test.
    std::int64_t bias = 0;
    std::int64_t at(std::int64_t px, std::int64_t py, std::int64_t ax, std::int64_t ay) const {
        return b * (py - ay) + a * (px - ax);
    }
};

// For a triangle whose area is positive, the edge opposite vertex i evaluates to exactly that area
// at vertex i. This makes w_i / area the barycentric weight of vertex i, which fill_snapped uses
// to interpolate.
Edge edge_of(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by) {
    Edge e;
    e.a = -(by - ay);
    e.b = bx - ax;
    // In these y-down coordinates, "bottom" is a horizontal edge running leftwards and "left" is
    // an edge running upwards.
    const bool bottom = by == ay && bx < ax;
    const bool left = by < ay;
    e.bias = bottom || left ? 0 : -1;
    return e;
}

// Takes the corners by value because a negative area swaps two of them. Each pixel's edge values
// are reached by adding per-pixel steps, never recomputed.
void fill_snapped(std::array<Vert, 3> v, const Clip& clip, const AlphaTexture& tex, Canvas& canvas) {
    std::array<std::int64_t, 3> x{};
    std::array<std::int64_t, 3> y{};
    for (std::size_t i = 0; i < 3; ++i) {
        // Snaps to 1/256 pixel: x = 10.3 becomes 2636.8 and rounds to 2637.
        x[i] = std::llround(static_cast<double>(v[i].x) * SUB);
        y[i] = std::llround(static_cast<double>(v[i].y) * SUB);
    }
    // This is twice the signed area in squared sub-pixels. At 0 the corners are collinear and
    // nothing is drawn.
    std::int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    if (area == 0) return;
    if (area < 0) {
        // The vertices are swapped along with the snapped coordinates so each colour and uv stays
        // with its corner.
        std::swap(v[1], v[2]);
        std::swap(x[1], x[2]);
        std::swap(y[1], y[2]);
        area = -area;
    }
    // Pixels whose centre lies in the bounding box, inside the clip.
    const auto first_pixel = [](std::int64_t lo) {
        const std::int64_t n = lo - HALF;
        return n >= 0 ? (n + SUB - 1) / SUB : -((-n) / SUB);
    };
    // Finds the highest pixel whose centre is at most hi. hi = 300 gives 172 / 256 = 0, the pixel
    // with centre 128.
    const auto last_pixel = [](std::int64_t hi) {
        const std::int64_t n = hi - HALF;
        return n >= 0 ? n / SUB : -((-n + SUB - 1) / SUB);
    };
    // The clip's x1 and y1 are exclusive, hence the - 1 to get the last pixel inside.
    const std::int64_t px0 = std::max<std::int64_t>(first_pixel(std::min({x[0], x[1], x[2]})), clip.x0);
    const std::int64_t px1 = std::min<std::int64_t>(last_pixel(std::max({x[0], x[1], x[2]})), clip.x1 - 1);
    const std::int64_t py0 = std::max<std::int64_t>(first_pixel(std::min({y[0], y[1], y[2]})), clip.y0);
    const std::int64_t py1 = std::min<std::int64_t>(last_pixel(std::max({y[0], y[1], y[2]})), clip.y1 - 1);
    if (px0 > px1 || py0 > py1) return;

    const Edge e0 = edge_of(x[1], y[1], x[2], y[2]);  // weighs vertex 0
    const Edge e1 = edge_of(x[2], y[2], x[0], y[0]);  // weighs vertex 1
    const Edge e2 = edge_of(x[0], y[0], x[1], y[1]);  // weighs vertex 2
    // This is the centre of the box's top-left pixel in sub-pixels. The row values are the three
    // edge functions at that point.
    const std::int64_t sx = px0 * SUB + HALF;
    const std::int64_t sy = py0 * SUB + HALF;
    std::int64_t row0 = e0.at(sx, sy, x[1], y[1]);
    std::int64_t row1 = e1.at(sx, sy, x[2], y[2]);
    std::int64_t row2 = e2.at(sx, sy, x[0], y[0]);

    // same_colour compares all four channels, alpha included. same_uv lets one atlas sample serve
    // the whole triangle.
    const bool same_colour = v[0].c == v[1].c && v[0].c == v[2].c;
    const bool same_uv = v[0].u == v[1].u && v[0].u == v[2].u && v[0].v == v[1].v && v[0].v == v[2].v;
    const float flat_cover = same_uv ? sample(tex, v[0].u, v[0].v) : 0.0F;
    const float flat_alpha = flat_cover * v[0].c[3] * (1.0F / 255.0F);
    // The channels are whole numbers here: vert_of gives bytes, and lerp between equal colours
    // returns them unchanged.
    const std::uint32_t flat_rgb = (static_cast<std::uint32_t>(v[0].c[0]) << 16) |
                                   (static_cast<std::uint32_t>(v[0].c[1]) << 8) | static_cast<std::uint32_t>(v[0].c[2]);
    // A flat triangle with zero alpha would change no pixel, so it is dropped before the walk.
    if (same_colour && same_uv && flat_alpha <= 0.0F) return;
    const double inv_area = 1.0 / static_cast<double>(area);
    // One pixel to the right is SUB sub-pixel steps.
    const std::int64_t step0 = e0.a * SUB;
    const std::int64_t step1 = e1.a * SUB;
    const std::int64_t step2 = e2.a * SUB;

    const std::size_t stride = static_cast<std::size_t>(canvas.width);
    for (std::int64_t py = py0; py <= py1; ++py) {
        std::int64_t w0 = row0;
        std::int64_t w1 = row1;
        std::int64_t w2 = row2;
        std::uint32_t* out = canvas.pixels.data() + static_cast<std::size_t>(py) * stride;
        for (std::int64_t px = px0; px <= px1; ++px) {
            // The OR of the three values is negative exactly when any of them is, so one test
            // decides whether the centre is inside all three edges.
            if (((w0 + e0.bias) | (w1 + e1.bias) | (w2 + e2.bias)) >= 0) {
                std::uint32_t& dst = out[px];
                if (same_colour && same_uv) {
                    // A fully opaque flat triangle writes its colour directly and skips the blend.
                    dst = flat_alpha >= 1.0F ? flat_rgb : blend(dst, v[0].c, flat_alpha);
                } else {
                    // l1 and l2 are the weights of vertices 1 and 2. at() adds their share of each
                    // attribute's difference from vertex 0.
                    const auto l1 = static_cast<float>(static_cast<double>(w1) * inv_area);
                    const auto l2 = static_cast<float>(static_cast<double>(w2) * inv_area);
                    const auto at = [&](float a0, float a1, float a2) { return a0 + (a1 - a0) * l1 + (a2 - a0) * l2; };
                    const float cover =
                        same_uv ? flat_cover : sample(tex, at(v[0].u, v[1].u, v[2].u), at(v[0].v, v[1].v, v[2].v));
                    std::array<float, 4> c = v[0].c;
                    if (!same_colour) {
                        for (std::size_t i = 0; i < 4; ++i) c[i] = at(v[0].c[i], v[1].c[i], v[2].c[i]);
                    }
                    // The clamp holds alpha in 0..1, because the float interpolation can stray
                    // slightly past the ends.
                    const float alpha = std::clamp(cover * c[3] * (1.0F / 255.0F), 0.0F, 1.0F);
                    if (alpha > 0.0F) dst = blend(dst, c, alpha);
                }
            }
            w0 += step0;
            w1 += step1;
            w2 += step2;
        }
        // Steps down one pixel, which is SUB sub-pixels.
        row0 += e0.b * SUB;
        row1 += e1.b * SUB;
        row2 += e2.b * SUB;
    }
}

// The part of a polygon on the inner side of one clip line.
template <typename Inside, typename Cross>
std::vector<Vert> cut(const std::vector<Vert>& in, Inside inside, Cross cross) {
    // Walks each edge a → b of the closed polygon. It keeps a when a is inside and adds the
    // crossing point when the edge changes sides. cross runs only when a and b are on opposite
    // sides, so its divisor is never 0. If every vertex is outside, the result is empty.
    std::vector<Vert> out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const Vert& a = in[i];
        const Vert& b = in[(i + 1) % in.size()];
        const bool ia = inside(a);
        const bool ib = inside(b);
        if (ia) out.push_back(a);
        if (ia != ib) out.push_back(lerp(a, b, cross(a, b)));
    }
    return out;
}

void fill(const std::array<Vert, 3>& v, const Clip& clip, const AlphaTexture& tex, Canvas& canvas) {
    for (const Vert& p : v) {
        // A non-finite coordinate would break the comparisons and llround below, so such a
        // triangle is dropped whole.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.u) || !std::isfinite(p.v)) return;
    }
    const float lo_x = std::min({v[0].x, v[1].x, v[2].x});
    const float hi_x = std::max({v[0].x, v[1].x, v[2].x});
    const float lo_y = std::min({v[0].y, v[1].y, v[2].y});
    const float hi_y = std::max({v[0].y, v[1].y, v[2].y});
    // A triangle whose bounding box misses the clip rectangle draws nothing.
    if (hi_x < static_cast<float>(clip.x0) || lo_x > static_cast<float>(clip.x1) ||
        hi_y < static_cast<float>(clip.y0) || lo_y > static_cast<float>(clip.y1)) {
        return;
    }
    if (std::max({-lo_x, hi_x, -lo_y, hi_y}) <= DIRECT_LIMIT) {
        fill_snapped(v, clip, tex, canvas);
        return;
    }
    // Cut to the clip rectangle with a pixel to spare, then fill as a fan:
    // the pieces share their snapped vertices, so no pixel is covered twice.
    const float left = static_cast<float>(clip.x0 - 1);
    const float right = static_cast<float>(clip.x1 + 1);
    const float top = static_cast<float>(clip.y0 - 1);
    const float bottom = static_cast<float>(clip.y1 + 1);
    std::vector<Vert> poly(v.begin(), v.end());
    poly = cut(
        poly, [&](const Vert& p) { return p.x >= left; },
        [&](const Vert& a, const Vert& b) { return (left - a.x) / (b.x - a.x); });
    poly = cut(
        poly, [&](const Vert& p) { return p.x <= right; },
        [&](const Vert& a, const Vert& b) { return (right - a.x) / (b.x - a.x); });
    poly = cut(
        poly, [&](const Vert& p) { return p.y >= top; },
        [&](const Vert& a, const Vert& b) { return (top - a.y) / (b.y - a.y); });
    poly = cut(
        poly, [&](const Vert& p) { return p.y <= bottom; },
        [&](const Vert& a, const Vert& b) { return (bottom - a.y) / (b.y - a.y); });
    // Cutting a triangle by half-planes leaves a convex polygon, so a fan from poly[0] covers it:
    // n vertices give n − 2 triangles, and an empty polygon gives none.
    for (std::size_t i = 1; i + 1 < poly.size(); ++i) fill_snapped({poly[0], poly[i], poly[i + 1]}, clip, tex, canvas);
}

// The command's clip rectangle in whole pixels, as the toolkit's own
// renderers set their scissor box: the left and the top edge cut down, the
// width and the height too, the box counted from the bottom of the canvas.
// ImGui lays out for that rounding: a text whose cell ends a fraction above
// a pixel's centre keeps that pixel row.
bool clip_of(const ImVec4& rect, ImVec2 origin, ImVec2 scale, const Canvas& canvas, Clip& out) {
    // Clamps the rectangle to the canvas in float pixels, then converts it to whole pixels.
    const auto w = static_cast<float>(canvas.width);
    const auto h = static_cast<float>(canvas.height);
    const float x0 = std::clamp((rect.x - origin.x) * scale.x, 0.0F, w);
    const float y0 = std::clamp((rect.y - origin.y) * scale.y, 0.0F, h);
    const float x1 = std::clamp((rect.z - origin.x) * scale.x, 0.0F, w);
    const float y1 = std::clamp((rect.w - origin.y) * scale.y, 0.0F, h);
    if (!(x0 < x1) || !(y0 < y1)) return false;  // also false for NaN
    // For x from 10.7 to 50.3, x0 = 10 and x1 = 10 + int(39.6) = 49.
    out.x0 = static_cast<int>(x0);
    out.x1 = std::min(canvas.width, out.x0 + static_cast<int>(x1 - x0));
    // The bottom edge is counted up from the canvas bottom. With height 100 and y from 10.7 to
    // 50.3, y1 = 100 − int(49.7) = 51 and y0 = 51 − int(39.6) = 12.
    out.y1 = canvas.height - static_cast<int>(h - y1);
    out.y0 = std::max(0, out.y1 - static_cast<int>(y1 - y0));
    return out.x0 < out.x1 && out.y0 < out.y1;
}

}  // namespace

// Draws over the whole canvas.
void rasterise(const ImDrawData& data, const AlphaTexture& texture, Canvas& canvas) {
    rasterise(data, texture, canvas, PixelRect{0, 0, canvas.width, canvas.height});
}

void rasterise(const ImDrawData& data, const AlphaTexture& texture, Canvas& canvas, PixelRect region) {
    if (canvas.width <= 0 || canvas.height <= 0) return;
    const ImVec2 origin = data.DisplayPos;
    // A scale that is 0 or negative on either axis falls back to 1 × 1.
    const ImVec2 scale =
        data.FramebufferScale.x > 0.0F && data.FramebufferScale.y > 0.0F ? data.FramebufferScale : ImVec2(1.0F, 1.0F);
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList* list = data.CmdLists[l];
        if (list == nullptr) continue;
        const auto vertices = static_cast<unsigned>(list->VtxBuffer.Size);
        const auto indices = static_cast<unsigned>(list->IdxBuffer.Size);
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback != nullptr) {
                // ImDrawCallback_ResetRenderState is ImGui's marker value rather than a function,
                // so it is skipped and never called.
                if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
                continue;
            }
            Clip clip;
            if (!clip_of(cmd.ClipRect, origin, scale, canvas, clip)) continue;
            // Narrows the clip to the region being drawn; clip_of has already kept it on the
            // canvas.
            clip.x0 = std::max(clip.x0, region.x0);
            clip.y0 = std::max(clip.y0, region.y0);
            clip.x1 = std::min(clip.x1, region.x1);
            clip.y1 = std::min(clip.y1, region.y1);
            if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) continue;
            // Triangles are taken three indices at a time, and one or two trailing indices are
            // ignored. A command that reaches past the index buffer stops at that point.
            for (unsigned i = 0; i + 3 <= cmd.ElemCount; i += 3) {
                const unsigned at = cmd.IdxOffset + i;
                if (at + 3 > indices) break;
                std::array<Vert, 3> tri;
                bool ok = true;
                for (unsigned k = 0; k < 3; ++k) {
                    // The command's VtxOffset shifts every index. A vertex past the buffer drops
                    // only that triangle.
                    const unsigned vi =
                        cmd.VtxOffset + static_cast<unsigned>(list->IdxBuffer[static_cast<int>(at + k)]);
                    if (vi >= vertices) {
                        ok = false;
                        break;
                    }
                    tri[k] = vert_of(list->VtxBuffer[static_cast<int>(vi)], origin, scale);
                }
                if (ok) fill(tri, clip, texture, canvas);
            }
        }
    }
}

Rasteriser::Rasteriser(unsigned threads) { (void)threads; }

Rasteriser::~Rasteriser() = default;

// Works region by region on the calling thread, clearing each one and drawing into it. Because
// regions do not overlap, clearing one never erases another's drawing.
void Rasteriser::draw(const ImDrawData& data, const AlphaTexture& texture, std::uint32_t background, Canvas& canvas,
                      std::span<const PixelRect> regions) {
    for (const PixelRect& r : regions) {
        canvas.clear(background, r);
        rasterise(data, texture, canvas, r);
    }
}

}  // namespace ui::toolkit
