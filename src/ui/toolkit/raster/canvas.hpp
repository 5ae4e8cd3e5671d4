// What the window is drawn into on the processor: a canvas of pixels, the
// rectangles of the drawing path, and the moves of a kept canvas's pixels.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace ui::toolkit::raster {

// Pixels [x0, x1) × [y0, y1): the one rectangle of the drawing path, and
// the one place where a rectangle is cut to another (a canvas, a clip).
struct PixelRect {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    // Its pixels (none when empty).
    long long area() const { return empty() ? 0 : static_cast<long long>(x1 - x0) * (y1 - y0); }
    // The part of it inside `bounds`; empty when it has none.
    constexpr PixelRect cut_to(const PixelRect& bounds) const {
        return {std::max(x0, bounds.x0), std::max(y0, bounds.y0), std::min(x1, bounds.x1), std::min(y1, bounds.y1)};
    }
    // The same pixels `dx` columns right and `dy` rows down.
    constexpr PixelRect moved(int dx, int dy) const { return {x0 + dx, y0 + dy, x1 + dx, y1 + dy}; }
    constexpr bool operator==(const PixelRect&) const = default;
};

// Storage for a canvas's pixels: zeroed as the system hands out fresh
// memory (calloc; a canvas of a whole window is mapped on its own, and its
// pages come zeroed when first touched), never written with zeros again.
// A new canvas is drawn over whole by its first frame: filling its 33 MB
// with zeros first (at 3840 x 2160) faulted every page in one after
// another on the main thread, where the pool's threads drawing it fault
// them in side by side. Large blocks ask for huge pages: a few faults
// instead of thousands.
void* allocate_zeroed(std::size_t count, std::size_t size);
template <class T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocate_zeroed(n, sizeof(T))); }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    // Default construction leaves calloc's zeros as they are.
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
    template <class U>
    bool operator==(const ZeroedAllocator<U>&) const noexcept {
        return true;
    }
};
using Pixels = std::vector<std::uint32_t, ZeroedAllocator<std::uint32_t>>;

// Pixels row by row from the top, each 0x00RRGGBB. The canvas may hold only
// part of the window: its first pixel is the window's pixel (left, top).
struct Canvas {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    Pixels pixels;

    // A size below 0 counts as 0; the pixels are not kept. Without the
    // memory for it the canvas is left empty (0 × 0), and nothing is drawn.
    void resize(int w, int h);
    void clear(std::uint32_t rgb);
    // Clears the part of `region` (canvas pixels) that lies on the canvas.
    void clear(std::uint32_t rgb, PixelRect region);
    // All of it, in canvas pixels.
    PixelRect whole() const { return {0, 0, width, height}; }
    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

// Pixels of a kept canvas that a frame shows again, moved: each rectangle
// (canvas pixels, on the canvas) takes the pixels `dy` rows above it (below
// it when dy < 0). Carried out one after another in the order given, which
// never reads a rectangle's source after an earlier one was written there.
struct CanvasMove {
    int dy = 0;
    std::vector<PixelRect> rects;
    bool empty() const { return rects.empty() || dy == 0; }
};

// The part of a rectangle of a move by `dy` whose pixels and the pixels
// they take (`dy` rows above) both lie on the canvas.
inline PixelRect moved_part(const PixelRect& rect, int dy, const Canvas& canvas) {
    return rect.cut_to(canvas.whole()).cut_to(canvas.whole().moved(0, dy));
}

// Carries the move out on the canvas; parts that leave the canvas are cut.
void move_pixels(Canvas& canvas, const CanvasMove& move);
// The rows [y0, y1) and columns [x0, x1) of one rectangle of a move.
void move_pixels(Canvas& canvas, const PixelRect& rect, int dy);

}  // namespace ui::toolkit::raster
