// Triangles of ImGui's draw lists filled on the processor: the general fill
// tests every pixel of a triangle's box and blends in floats; the fast one
// fills quads as spans, other triangles row by row, flat colours blended in
// integers, to the same bytes.
#include "ui/toolkit/raster/draw_lists.hpp"

#include <sys/mman.h>

#include "ui/toolkit/raster/raster_shapes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace ui::toolkit::raster {

namespace {

constexpr int BLOCK = 8;

constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;

// The compiler leaves std::fill of 32-bit words a word at a time; blocks
// of a fixed length become vector stores.
void fill_pixels(std::uint32_t* from, std::uint32_t* to, std::uint32_t rgb) {
    std::uint32_t* p = from;
    for (; to - p >= BLOCK; p += BLOCK) {
        for (int k = 0; k < BLOCK; ++k) p[k] = rgb;
    }
    for (; p != to; ++p) *p = rgb;
}

}  // namespace

void* allocate_zeroed(std::size_t count, std::size_t size) {
    void* p = std::calloc(count, size);
    if (p == nullptr) throw std::bad_alloc();
    const std::size_t bytes = count * size;  // calloc refused an overflow
    if (bytes >= 4 * HUGE_PAGE) {
        // The huge pages wholly inside the block.
        const auto from = (reinterpret_cast<std::uintptr_t>(p) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
        const auto to = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(HUGE_PAGE - 1);
        if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
    return p;
}

void Canvas::resize(int w, int h) {
    width = 0;
    height = 0;
    const std::size_t n = static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0));
    try {
        // Storage kept is cleared; new storage comes cleared.
        if (n <= pixels.capacity()) {
            pixels.assign(n, 0);
        } else {
            Pixels().swap(pixels);
            pixels.resize(n);
        }
    } catch (const std::bad_alloc&) {
        pixels = {};
        return;
    }
    width = std::max(w, 0);
    height = std::max(h, 0);
}

void Canvas::clear(std::uint32_t rgb) { fill_pixels(pixels.data(), pixels.data() + pixels.size(), rgb & 0xFFFFFFU); }

void Canvas::clear(std::uint32_t rgb, PixelRect region) {
    const PixelRect r = region.cut_to(whole());
    if (r.empty()) return;
    for (int y = r.y0; y < r.y1; ++y) {
        std::uint32_t* row = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        fill_pixels(row + r.x0, row + r.x1, rgb & 0xFFFFFFU);
    }
}

void move_pixels(Canvas& canvas, const PixelRect& rect, int dy) {
    // Cut so that both the rows written and the rows read are on the canvas.
    const PixelRect c = moved_part(rect, dy, canvas);
    if (c.empty() || dy == 0) return;
    const auto stride = static_cast<std::ptrdiff_t>(canvas.width);
    const auto bytes = static_cast<std::size_t>(c.x1 - c.x0) * sizeof(std::uint32_t);
    std::uint32_t* base = canvas.pixels.data() + c.x0;
    // Moving down, the lowest row first: each row is read before the move
    // writes over it.
    if (dy > 0) {
        for (int y = c.y1 - 1; y >= c.y0; --y) std::memmove(base + y * stride, base + (y - dy) * stride, bytes);
    } else {
        for (int y = c.y0; y < c.y1; ++y) std::memmove(base + y * stride, base + (y - dy) * stride, bytes);
    }
}

void move_pixels(Canvas& canvas, const CanvasMove& move) {
    for (const PixelRect& r : move.rects) move_pixels(canvas, r, move.dy);
}

std::uint32_t rgb_of(ImU32 col) {
    const std::uint32_t r = (col >> IM_COL32_R_SHIFT) & 0xFFU;
    const std::uint32_t g = (col >> IM_COL32_G_SHIFT) & 0xFFU;
    const std::uint32_t b = (col >> IM_COL32_B_SHIFT) & 0xFFU;
    return (r << 16) | (g << 8) | b;
}

namespace {

using raster_shapes::clip_of;
using raster_shapes::near;
using raster_shapes::SUB;
using raster_shapes::window_extent;
using raster_shapes::window_px;
using raster_shapes::HALF;

// Positions in window pixels.
struct Vert {
    float x = 0;
    float y = 0;
    float u = 0;
    float v = 0;
    std::array<float, 4> c{};  // r, g, b, a in 0..255
};

// Where one command draws: the canvas, its place in the window in
// sub-pixels, and the command's clip both in canvas pixels (cut to the
// canvas and the region drawn) and in window pixels (whole, so a triangle
// cut for reaching far is cut the same way whatever part is drawn).
struct Target {
    Canvas& canvas;
    const AlphaTexture& tex;
    PixelRect clip;
    PixelRect window_clip;
    std::int64_t left = 0;
    std::int64_t top = 0;
    RasterPath path = RasterPath::Fast;
};

Vert vert_of(const ImDrawVert& v, ImVec2 origin, ImVec2 scale) {
    Vert out;
    out.x = window_px(v.pos.x, origin.x, scale.x);
    out.y = window_px(v.pos.y, origin.y, scale.y);
    out.u = v.uv.x;
    out.v = v.uv.y;
    out.c = {static_cast<float>((v.col >> IM_COL32_R_SHIFT) & 0xFFU),
             static_cast<float>((v.col >> IM_COL32_G_SHIFT) & 0xFFU),
             static_cast<float>((v.col >> IM_COL32_B_SHIFT) & 0xFFU),
             static_cast<float>((v.col >> IM_COL32_A_SHIFT) & 0xFFU)};
    return out;
}

Vert lerp(const Vert& a, const Vert& b, float t) {
    Vert out;
    out.x = a.x + (b.x - a.x) * t;
    out.y = a.y + (b.y - a.y) * t;
    out.u = a.u + (b.u - a.u) * t;
    out.v = a.v + (b.v - a.v) * t;
    for (std::size_t i = 0; i < 4; ++i) out.c[i] = a.c[i] + (b.c[i] - a.c[i]) * t;
    return out;
}

bool has_texels(const AlphaTexture& t) { return t.pixels != nullptr && t.width > 0 && t.height > 0; }

std::uint8_t texel(const AlphaTexture& t, int x, int y) {
    x = std::clamp(x, 0, t.width - 1);
    y = std::clamp(y, 0, t.height - 1);
    return t.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(t.width) + static_cast<std::size_t>(x)];
}

// Where a texture coordinate falls between texels, edges clamped: the
// first texel and the weight of the next.
struct TexelStep {
    int i = 0;
    float f = 0;
};

TexelStep texel_step(float uv, int size) {
    const float t = std::clamp(uv * static_cast<float>(size) - 0.5F, -1.0F, static_cast<float>(size));
    const float whole = std::floor(t);
    return {static_cast<int>(whole), t - whole};
}

// Coverage in 0..255 between four texels.
float bilinear(float t00, float t10, float t01, float t11, float fx, float fy) {
    const float top = t00 + (t10 - t00) * fx;
    const float bottom = t01 + (t11 - t01) * fx;
    return top + (bottom - top) * fy;
}

// Coverage in 0..1 at (u, v), bilinear, edges clamped.
float sample(const AlphaTexture& t, float u, float v) {
    if (!has_texels(t)) return 1.0F;
    const TexelStep sx = texel_step(u, t.width);
    const TexelStep sy = texel_step(v, t.height);
    const auto at = [&](int dx, int dy) { return static_cast<float>(texel(t, sx.i + dx, sy.i + dy)); };
    return bilinear(at(0, 0), at(1, 0), at(0, 1), at(1, 1), sx.f, sy.f) * (1.0F / 255.0F);
}

std::uint32_t blend(std::uint32_t dst, const std::array<float, 4>& c, float alpha) {
    const auto channel = [&](int shift, float src) {
        const float d = static_cast<float>((dst >> shift) & 0xFFU);
        const float out = d + (src - d) * alpha + 0.5F;
        return static_cast<std::uint32_t>(std::clamp(out, 0.0F, 255.0F)) << shift;
    };
    return channel(16, c[0]) | channel(8, c[1]) | channel(0, c[2]);
}

// One colour laid over by an alpha of a/255, in integers: each channel
// becomes round(d + (s − d)·a/255) = (d·(255 − a) + s·a + 127) / 255. The
// exact value is never halfway (d·(255 − a) + s·a would be an odd multiple
// of 127.5), and the float blend's error stays far below the 1/510 that
// keeps it from one, so both give the same bytes. Red and blue share one
// word; x / 255 is (x + 1 + x / 256) / 256 for every x reached here.
class FlatBlend {
public:
    FlatBlend(std::uint32_t rgb, std::uint32_t a)
        : inv_(255U - a), rb_((rgb & 0xFF00FFU) * a + 0x7F007FU), g_(((rgb >> 8) & 0xFFU) * a + 0x7FU) {}
    std::uint32_t over(std::uint32_t dst) const {
        const std::uint32_t rb = (dst & 0xFF00FFU) * inv_ + rb_;
        const std::uint32_t g = ((dst >> 8) & 0xFFU) * inv_ + g_;
        const std::uint32_t rb8 = ((rb + 0x10001U + ((rb >> 8) & 0xFF00FFU)) >> 8) & 0xFF00FFU;
        const std::uint32_t g8 = (g + 1U + (g >> 8)) >> 8;
        return rb8 | (g8 << 8);
    }

private:
    std::uint32_t inv_;
    std::uint32_t rb_;
    std::uint32_t g_;
};

// The whole alpha a/255 that a float alpha stands for, when it is one
// within rounding (a flat fill: the atlas's white texel times the vertex
// alpha); -1 otherwise.
int whole_alpha(float cover, float vertex_alpha) {
    const float a = cover * vertex_alpha;
    const float whole = std::round(a);
    if (!(std::fabs(a - whole) <= 1e-4F) || whole < 0.0F || whole > 255.0F) return -1;
    return static_cast<int>(whole);
}

// Pixels [from, to) under one colour laid over by `alpha`, whose whole
// form is `whole` (or -1).
void fill_span(std::uint32_t* from, std::uint32_t* to, std::uint32_t rgb, float alpha, int whole,
               const std::array<float, 4>& c) {
    if (alpha >= 1.0F) {
        fill_pixels(from, to, rgb);
    } else if (whole >= 0) {
        const FlatBlend over(rgb, static_cast<std::uint32_t>(whole));
        // Blocks of a fixed length, which the compiler turns into vector code.
        std::uint32_t* p = from;
        for (; to - p >= BLOCK; p += BLOCK) {
            for (int k = 0; k < BLOCK; ++k) p[k] = over.over(p[k]);
        }
        for (; p != to; ++p) *p = over.over(*p);
    } else {
        for (std::uint32_t* p = from; p != to; ++p) *p = blend(*p, c, alpha);
    }
}

std::uint32_t rgb_of_vert(const std::array<float, 4>& c) {
    return (static_cast<std::uint32_t>(c[0]) << 16) | (static_cast<std::uint32_t>(c[1]) << 8) |
           static_cast<std::uint32_t>(c[2]);
}

using raster_shapes::ceil_div;
using raster_shapes::floor_div;

// One edge function w(p) = B·(p.y − a.y) + A·(p.x − a.x) of the edge a → b,
// positive inside a triangle of positive area. A pixel centre on an edge
// belongs to the triangle only when the edge is a bottom or a left one, so
// neighbours never share it: the rule of the toolkit's own renderers, whose
// y axis points up, and ImGui places glyphs for it (a glyph whose quad ends
// exactly on a pixel centre keeps that row).
struct Edge {
    std::int64_t a = 0;  // change for one sub-pixel step to the right
    std::int64_t b = 0;  // change for one sub-pixel step down
    std::int64_t bias = 0;
    std::int64_t at(std::int64_t px, std::int64_t py, std::int64_t ax, std::int64_t ay) const {
        return b * (py - ay) + a * (px - ax);
    }
};

Edge edge_of(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by) {
    Edge e;
    e.a = -(by - ay);
    e.b = bx - ax;
    const bool bottom = by == ay && bx < ax;
    const bool left = by < ay;
    e.bias = bottom || left ? 0 : -1;
    return e;
}

// The vertex snapped to sub-pixels of the canvas: snapped in window pixels
// first, so every part of the window snaps alike.
std::int64_t snap(float window, std::int64_t origin) { return raster_shapes::snapped(window) - origin * SUB; }

// The pixels k ≥ 0 of a row from its first one where w + k·step + bias ≥ 0,
// narrowing [lo, hi]. The bound is guessed in doubles, by the reciprocal
// `inv_step` of the step (a division a row and edge costs more than the
// row's pixels on a thin triangle), and then settled by the exact test, a
// step or two at most.
void narrow(std::int64_t w, std::int64_t step, double inv_step, std::int64_t bias, std::int64_t& lo, std::int64_t& hi) {
    if (lo > hi) return;
    const auto holds = [&](std::int64_t k) { return w + bias + k * step >= 0; };
    if (step == 0) {
        if (!holds(0)) hi = lo - 1;
        return;
    }
    const double guess = -static_cast<double>(w + bias) * inv_step;
    const auto clamped = [&](double k, std::int64_t from, std::int64_t to) {
        return static_cast<std::int64_t>(
            std::clamp(k, static_cast<double>(from), static_cast<double>(to)));
    };
    if (step > 0) {  // holds from some k on
        std::int64_t k = clamped(std::ceil(guess), lo, hi + 1);
        while (k > lo && holds(k - 1)) --k;
        while (k <= hi && !holds(k)) ++k;
        lo = k;
    } else {  // holds up to some k
        std::int64_t k = clamped(std::floor(guess), lo - 1, hi);
        while (k < hi && holds(k + 1)) ++k;
        while (k >= lo && !holds(k)) --k;
        hi = k;
    }
}

// A triangle's corners in sub-pixels of the canvas, turned to a positive
// area.
struct Snapped {
    std::array<std::int64_t, 3> x{};
    std::array<std::int64_t, 3> y{};
    std::int64_t area = 0;  // twice the area; 0 for a triangle that covers nothing
};

// Snaps the corners and swaps two of them (in `v` too) when the area is
// negative.
Snapped snap_corners(std::array<Vert, 3>& v, const Target& t) {
    Snapped s;
    for (std::size_t i = 0; i < 3; ++i) {
        s.x[i] = snap(v[i].x, t.left);
        s.y[i] = snap(v[i].y, t.top);
    }
    s.area = (s.x[1] - s.x[0]) * (s.y[2] - s.y[0]) - (s.y[1] - s.y[0]) * (s.x[2] - s.x[0]);
    if (s.area < 0) {
        std::swap(v[1], v[2]);
        std::swap(s.x[1], s.x[2]);
        std::swap(s.y[1], s.y[2]);
        s.area = -s.area;
    }
    return s;
}

// The pixels [px0, px1] × [py0, py1] a triangle may cover.
struct PixelBox {
    std::int64_t px0 = 0;
    std::int64_t px1 = 0;
    std::int64_t py0 = 0;
    std::int64_t py1 = 0;
    bool empty() const { return px0 > px1 || py0 > py1; }
};

// Pixels whose centre lies in the bounding box, inside the clip.
PixelBox pixel_box(const Snapped& s, const PixelRect& clip) {
    const auto first_pixel = [](std::int64_t lo) { return ceil_div(lo - HALF, SUB); };
    const auto last_pixel = [](std::int64_t hi) { return floor_div(hi - HALF, SUB); };
    const auto& x = s.x;
    const auto& y = s.y;
    return PixelBox{std::max<std::int64_t>(first_pixel(std::min({x[0], x[1], x[2]})), clip.x0),
                    std::min<std::int64_t>(last_pixel(std::max({x[0], x[1], x[2]})), clip.x1 - 1),
                    std::max<std::int64_t>(first_pixel(std::min({y[0], y[1], y[2]})), clip.y0),
                    std::min<std::int64_t>(last_pixel(std::max({y[0], y[1], y[2]})), clip.y1 - 1)};
}

// A long triangle crossing narrow columns (a panel's fan behind a strip
// drawn again) covers them in few of its rows: narrows the box's rows to
// those where it meets the columns' pixel centres, a row to spare each
// side. False when it meets no column's centre.
bool rows_meeting_columns(const Snapped& s, PixelBox& box) {
    const auto& x = s.x;
    const auto& y = s.y;
    const std::int64_t cx0 = box.px0 * SUB + HALF;
    const std::int64_t cx1 = box.px1 * SUB + HALF;
    double lo_y = std::numeric_limits<double>::infinity();
    double hi_y = -lo_y;
    const auto meet = [&](double yy) {
        lo_y = std::min(lo_y, yy);
        hi_y = std::max(hi_y, yy);
    };
    for (std::size_t i = 0; i < 3; ++i) {
        if (x[i] >= cx0 && x[i] <= cx1) meet(static_cast<double>(y[i]));
        const std::size_t j = (i + 1) % 3;
        for (const std::int64_t cx : {cx0, cx1}) {
            if ((x[i] < cx) == (x[j] < cx) || x[i] == x[j]) continue;
            const double f = static_cast<double>(cx - x[i]) / static_cast<double>(x[j] - x[i]);
            meet(static_cast<double>(y[i]) + static_cast<double>(y[j] - y[i]) * f);
        }
    }
    if (!(lo_y <= hi_y)) return false;
    box.py0 = std::max(box.py0, static_cast<std::int64_t>(std::floor((lo_y - HALF) / SUB)) - 1);
    box.py1 = std::min(box.py1, static_cast<std::int64_t>(std::ceil((hi_y - HALF) / SUB)) + 1);
    return box.py0 <= box.py1;
}

// The colour one triangle lays on a pixel, from its corners' barycentric
// weights; a flat triangle (one colour, one texel) is one colour and alpha
// throughout.
struct Shading {
    const std::array<Vert, 3>& v;
    const AlphaTexture& tex;
    bool same_colour = false;
    bool same_uv = false;
    bool flat = false;
    float flat_cover = 0.0F;
    float flat_alpha = 0.0F;
    std::uint32_t flat_rgb = 0;
    double inv_area = 0.0;

    Shading(const std::array<Vert, 3>& corners, const AlphaTexture& texture, std::int64_t area)
        : v(corners), tex(texture) {
        same_colour = v[0].c == v[1].c && v[0].c == v[2].c;
        same_uv = v[0].u == v[1].u && v[0].u == v[2].u && v[0].v == v[1].v && v[0].v == v[2].v;
        flat = same_colour && same_uv;
        flat_cover = same_uv ? sample(tex, v[0].u, v[0].v) : 0.0F;
        flat_alpha = flat_cover * v[0].c[3] * (1.0F / 255.0F);
        flat_rgb = rgb_of_vert(v[0].c);
        inv_area = 1.0 / static_cast<double>(area);
    }

    void shade(std::uint32_t& dst, std::int64_t w1, std::int64_t w2) const {
        if (flat) {
            dst = flat_alpha >= 1.0F ? flat_rgb : blend(dst, v[0].c, flat_alpha);
            return;
        }
        const auto l1 = static_cast<float>(static_cast<double>(w1) * inv_area);
        const auto l2 = static_cast<float>(static_cast<double>(w2) * inv_area);
        const auto at = [&](float a0, float a1, float a2) { return a0 + (a1 - a0) * l1 + (a2 - a0) * l2; };
        const float cover =
            same_uv ? flat_cover : sample(tex, at(v[0].u, v[1].u, v[2].u), at(v[0].v, v[1].v, v[2].v));
        std::array<float, 4> c = v[0].c;
        if (!same_colour) {
            for (std::size_t i = 0; i < 4; ++i) c[i] = at(v[0].c[i], v[1].c[i], v[2].c[i]);
        }
        const float alpha = std::clamp(cover * c[3] * (1.0F / 255.0F), 0.0F, 1.0F);
        if (alpha > 0.0F) dst = blend(dst, c, alpha);
    }
};

void fill_snapped(std::array<Vert, 3> v, const Target& t) {
    Canvas& canvas = t.canvas;
    const Snapped s = snap_corners(v, t);
    if (s.area == 0) return;
    const auto& x = s.x;
    const auto& y = s.y;
    PixelBox box = pixel_box(s, t.clip);
    if (box.empty()) return;
    const bool fast = t.path == RasterPath::Fast;
    if (fast && box.py1 - box.py0 > 8 && !rows_meeting_columns(s, box)) return;
    const std::int64_t px0 = box.px0;
    const std::int64_t px1 = box.px1;

    const Edge e0 = edge_of(x[1], y[1], x[2], y[2]);  // weighs vertex 0
    const Edge e1 = edge_of(x[2], y[2], x[0], y[0]);  // weighs vertex 1
    const Edge e2 = edge_of(x[0], y[0], x[1], y[1]);  // weighs vertex 2
    const std::int64_t sx = px0 * SUB + HALF;
    const std::int64_t sy = box.py0 * SUB + HALF;
    std::int64_t row0 = e0.at(sx, sy, x[1], y[1]);
    std::int64_t row1 = e1.at(sx, sy, x[2], y[2]);
    std::int64_t row2 = e2.at(sx, sy, x[0], y[0]);

    const Shading sh(v, t.tex, s.area);
    if (sh.flat && sh.flat_alpha <= 0.0F) return;
    const int flat_whole = fast && sh.flat ? whole_alpha(sh.flat_cover, v[0].c[3]) : -1;
    const std::int64_t step0 = e0.a * SUB;
    const std::int64_t step1 = e1.a * SUB;
    const std::int64_t step2 = e2.a * SUB;
    const auto inverse = [](std::int64_t step) { return step != 0 ? 1.0 / static_cast<double>(step) : 0.0; };
    const double inv0 = inverse(step0);
    const double inv1 = inverse(step1);
    const double inv2 = inverse(step2);

    const std::size_t stride = static_cast<std::size_t>(canvas.width);
    for (std::int64_t py = box.py0; py <= box.py1; ++py) {
        std::uint32_t* out = canvas.pixels.data() + static_cast<std::size_t>(py) * stride;
        if (fast) {
            // The row's first and last covered pixel straight from the edge
            // functions; the same pixels the test of each one finds.
            std::int64_t lo = 0;
            std::int64_t hi = px1 - px0;
            narrow(row0, step0, inv0, e0.bias, lo, hi);
            narrow(row1, step1, inv1, e1.bias, lo, hi);
            narrow(row2, step2, inv2, e2.bias, lo, hi);
            if (sh.flat) {
                if (hi >= lo) {
                    fill_span(out + px0 + lo, out + px0 + hi + 1, sh.flat_rgb, sh.flat_alpha, flat_whole, v[0].c);
                }
            } else {
                std::int64_t w1 = row1 + step1 * lo;
                std::int64_t w2 = row2 + step2 * lo;
                for (std::int64_t k = lo; k <= hi; ++k) {
                    sh.shade(out[px0 + k], w1, w2);
                    w1 += step1;
                    w2 += step2;
                }
            }
        } else {
            std::int64_t w0 = row0;
            std::int64_t w1 = row1;
            std::int64_t w2 = row2;
            for (std::int64_t px = px0; px <= px1; ++px) {
                if (((w0 + e0.bias) | (w1 + e1.bias) | (w2 + e2.bias)) >= 0) sh.shade(out[px], w1, w2);
                w0 += step0;
                w1 += step1;
                w2 += step2;
            }
        }
        row0 += e0.b * SUB;
        row1 += e1.b * SUB;
        row2 += e2.b * SUB;
    }
}

// The part of a polygon on the inner side of one clip line.
template <typename Inside, typename Cross>
std::vector<Vert> cut(const std::vector<Vert>& in, Inside inside, Cross cross) {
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

bool finite(const Vert& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.u) && std::isfinite(p.v);
}

void fill(const std::array<Vert, 3>& v, const Target& t) {
    for (const Vert& p : v) {
        if (!finite(p)) return;
    }
    const float lo_x = std::min({v[0].x, v[1].x, v[2].x});
    const float hi_x = std::max({v[0].x, v[1].x, v[2].x});
    const float lo_y = std::min({v[0].y, v[1].y, v[2].y});
    const float hi_y = std::max({v[0].y, v[1].y, v[2].y});
    const auto left = static_cast<float>(t.clip.x0 + t.left);
    const auto top = static_cast<float>(t.clip.y0 + t.top);
    const auto right = static_cast<float>(t.clip.x1 + t.left);
    const auto bottom = static_cast<float>(t.clip.y1 + t.top);
    if (hi_x < left || lo_x > right || hi_y < top || lo_y > bottom) return;
    if (near(lo_x, hi_x, lo_y, hi_y)) {
        fill_snapped(v, t);
        return;
    }
    // Cut to the clip rectangle with a pixel to spare, then fill as a fan:
    // the pieces share their snapped vertices, so no pixel is covered twice.
    const auto cut_left = static_cast<float>(t.window_clip.x0 - 1);
    const auto cut_right = static_cast<float>(t.window_clip.x1 + 1);
    const auto cut_top = static_cast<float>(t.window_clip.y0 - 1);
    const auto cut_bottom = static_cast<float>(t.window_clip.y1 + 1);
    std::vector<Vert> poly(v.begin(), v.end());
    poly = cut(
        poly, [&](const Vert& p) { return p.x >= cut_left; },
        [&](const Vert& a, const Vert& b) { return (cut_left - a.x) / (b.x - a.x); });
    poly = cut(
        poly, [&](const Vert& p) { return p.x <= cut_right; },
        [&](const Vert& a, const Vert& b) { return (cut_right - a.x) / (b.x - a.x); });
    poly = cut(
        poly, [&](const Vert& p) { return p.y >= cut_top; },
        [&](const Vert& a, const Vert& b) { return (cut_top - a.y) / (b.y - a.y); });
    poly = cut(
        poly, [&](const Vert& p) { return p.y <= cut_bottom; },
        [&](const Vert& a, const Vert& b) { return (cut_bottom - a.y) / (b.y - a.y); });
    for (std::size_t i = 1; i + 1 < poly.size(); ++i) fill_snapped({poly[0], poly[i], poly[i + 1]}, t);
}

// The atlas's texels over one row or column of pixels of a quad.
struct Scratch {
    std::vector<TexelStep> cols;
    std::vector<TexelStep> rows;
};

// Fills the rectangle with corners a and c (opposite), which the quads'
// pairing found near enough to snap directly; a corner that is not finite
// draws nothing.
void fill_rect(const Vert& a, const Vert& c, const Target& t, Scratch& scratch) {
    if (!finite(a) || !finite(c)) return;  // left out, as its triangles would be
    const std::int64_t ax = snap(a.x, t.left);
    const std::int64_t ay = snap(a.y, t.top);
    const std::int64_t cx = snap(c.x, t.left);
    const std::int64_t cy = snap(c.y, t.top);
    const std::int64_t x0 = std::min(ax, cx);
    const std::int64_t x1 = std::max(ax, cx);
    const std::int64_t y0 = std::min(ay, cy);
    const std::int64_t y1 = std::max(ay, cy);
    if (x0 == x1 || y0 == y1) return;
    const raster_shapes::PixelSpan box = raster_shapes::rect_pixels(x0, y0, x1, y1);
    const int px0 = static_cast<int>(std::max<std::int64_t>(box.x0, t.clip.x0));
    const int px1 = static_cast<int>(std::min<std::int64_t>(box.x1, t.clip.x1));
    const int py0 = static_cast<int>(std::max<std::int64_t>(box.y0, t.clip.y0));
    const int py1 = static_cast<int>(std::min<std::int64_t>(box.y1, t.clip.y1));
    if (px0 >= px1 || py0 >= py1) return;

    Canvas& canvas = t.canvas;
    const std::size_t stride = static_cast<std::size_t>(canvas.width);
    const auto row_of = [&](int py) { return canvas.pixels.data() + static_cast<std::size_t>(py) * stride; };
    const std::uint32_t rgb = rgb_of_vert(a.c);
    const bool textured = has_texels(t.tex) && (a.u != c.u || a.v != c.v);
    if (!textured) {
        const float cover = sample(t.tex, a.u, a.v);
        const float alpha = cover * a.c[3] * (1.0F / 255.0F);
        if (alpha <= 0.0F) return;
        const int whole = whole_alpha(cover, a.c[3]);
        for (int py = py0; py < py1; ++py) fill_span(row_of(py) + px0, row_of(py) + px1, rgb, alpha, whole, a.c);
        return;
    }

    // The texture coordinate at each pixel centre, exact along the axis
    // (the general path reaches it through barycentric weights in floats,
    // which can put a blended edge one level apart).
    const bool a_left = ax == x0;
    const bool a_top = ay == y0;
    const double u0 = a_left ? a.u : c.u;
    const double u1 = a_left ? c.u : a.u;
    const double v0 = a_top ? a.v : c.v;
    const double v1 = a_top ? c.v : a.v;
    scratch.cols.resize(static_cast<std::size_t>(px1 - px0));
    scratch.rows.resize(static_cast<std::size_t>(py1 - py0));
    for (int px = px0; px < px1; ++px) {
        const double f = static_cast<double>(px * SUB + HALF - x0) / static_cast<double>(x1 - x0);
        const auto u = static_cast<float>(u0 + (u1 - u0) * f);
        scratch.cols[static_cast<std::size_t>(px - px0)] = texel_step(u, t.tex.width);
    }
    for (int py = py0; py < py1; ++py) {
        const double f = static_cast<double>(py * SUB + HALF - y0) / static_cast<double>(y1 - y0);
        const auto v = static_cast<float>(v0 + (v1 - v0) * f);
        scratch.rows[static_cast<std::size_t>(py - py0)] = texel_step(v, t.tex.height);
    }
    for (int py = py0; py < py1; ++py) {
        const TexelStep ry = scratch.rows[static_cast<std::size_t>(py - py0)];
        const int ty0 = std::clamp(ry.i, 0, t.tex.height - 1);
        const int ty1 = std::clamp(ry.i + 1, 0, t.tex.height - 1);
        const std::uint8_t* r0 = t.tex.pixels + static_cast<std::size_t>(ty0) * static_cast<std::size_t>(t.tex.width);
        const std::uint8_t* r1 = t.tex.pixels + static_cast<std::size_t>(ty1) * static_cast<std::size_t>(t.tex.width);
        std::uint32_t* out = row_of(py);
        for (int px = px0; px < px1; ++px) {
            const TexelStep rx = scratch.cols[static_cast<std::size_t>(px - px0)];
            const int tx0 = std::clamp(rx.i, 0, t.tex.width - 1);
            const int tx1 = std::clamp(rx.i + 1, 0, t.tex.width - 1);
            const std::uint8_t t00 = r0[tx0];
            const std::uint8_t t10 = r0[tx1];
            const std::uint8_t t01 = r1[tx0];
            const std::uint8_t t11 = r1[tx1];
            if ((t00 | t10 | t01 | t11) == 0) continue;  // most of a glyph's box
            const float cover = bilinear(t00, t10, t01, t11, rx.f, ry.f) * (1.0F / 255.0F);
            const float alpha = std::clamp(cover * a.c[3] * (1.0F / 255.0F), 0.0F, 1.0F);
            if (alpha >= 1.0F) {
                out[px] = rgb;
            } else if (alpha > 0.0F) {
                out[px] = blend(out[px], a.c, alpha);
            }
        }
    }
    return;
}

}  // namespace

void rasterise(const ImDrawData& data, const AlphaTexture& texture, Canvas& canvas) {
    rasterise(data, texture, canvas, canvas.whole());
}

void rasterise(const ImDrawData& data, const AlphaTexture& texture, Canvas& canvas, PixelRect region) {
    rasterise(data, texture, canvas, region, RasterPath::Fast);
}

void rasterise(const ImDrawData& data, const AlphaTexture& texture, Canvas& canvas, PixelRect region,
               RasterPath path) {
    if (canvas.width <= 0 || canvas.height <= 0) return;
    const ImVec2 origin = data.DisplayPos;
    const ImVec2 scale = raster_shapes::frame_scale(data);
    const int window_w = window_extent(data.DisplaySize.x, scale.x, canvas.left + canvas.width);
    const int window_h = window_extent(data.DisplaySize.y, scale.y, canvas.top + canvas.height);
    region = region.cut_to(canvas.whole());
    if (region.empty()) return;
    Scratch scratch;
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList* list = data.CmdLists[l];
        if (list == nullptr) continue;
        const auto indices = static_cast<unsigned>(list->IdxBuffer.Size);
        const ImDrawVert* vtx = list->VtxBuffer.Data;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback != nullptr) {
                if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
                continue;
            }
            PixelRect window_clip;
            if (!clip_of(cmd.ClipRect, origin, scale, window_w, window_h, window_clip)) continue;
            const Target t{canvas, texture, window_clip.moved(-canvas.left, -canvas.top).cut_to(region), window_clip,
                           canvas.left, canvas.top, path};
            if (t.clip.empty()) continue;
            // A region (or a slice of one) takes only the triangles that reach
            // its rows and columns; the others are passed over before they are
            // converted, where fill and fill_rect would have drawn nothing of
            // them.
            const auto top = static_cast<float>(t.clip.y0 + t.top);
            const auto bottom = static_cast<float>(t.clip.y1 + t.top);
            const auto left = static_cast<float>(t.clip.x0 + t.left);
            const auto right = static_cast<float>(t.clip.x1 + t.left);
            const auto y_of = [&](unsigned v) { return window_px(vtx[v].pos.y, origin.y, scale.y); };
            const auto x_of = [&](unsigned v) { return window_px(vtx[v].pos.x, origin.x, scale.x); };
            for (unsigned i = 0; i + 3 <= cmd.ElemCount; i += 3) {
                const unsigned at = cmd.IdxOffset + i;
                if (at + 3 > indices) break;
                unsigned vi[3];
                if (!raster_shapes::triangle_at(*list, cmd, i, vi)) continue;
                const float y0 = y_of(vi[0]);
                const float y1 = y_of(vi[1]);
                const float y2 = y_of(vi[2]);
                bool aside = std::max({y0, y1, y2}) < top || std::min({y0, y1, y2}) > bottom;
                if (!aside) {
                    const float x0 = x_of(vi[0]);
                    const float x1 = x_of(vi[1]);
                    const float x2 = x_of(vi[2]);
                    aside = std::max({x0, x1, x2}) < left || std::min({x0, x1, x2}) > right;
                }
                // Alone, its fill draws nothing. When it begins a quad, the
                // quad's other triangle lies inside the same box and is passed
                // over next, so the quads after are paired as in a whole
                // drawing.
                if (aside) continue;
                unsigned fourth = 0;
                const bool quad =
                    path == RasterPath::Fast && raster_shapes::quad_at(*list, cmd, i, vi, origin, scale, fourth);
                if (quad) {
                    fill_rect(vert_of(vtx[vi[0]], origin, scale), vert_of(vtx[vi[2]], origin, scale), t, scratch);
                    i += 3;
                    continue;
                }
                fill({vert_of(vtx[vi[0]], origin, scale), vert_of(vtx[vi[1]], origin, scale),
                      vert_of(vtx[vi[2]], origin, scale)},
                     t);
            }
        }
    }
}

}  // namespace ui::toolkit::raster
