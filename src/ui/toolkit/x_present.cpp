// PutImage of the canvas, zero-copy where the visual allows it.
#include "ui/toolkit/x_present.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ui::toolkit {

namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

// Looks up how many bits a pixel of `depth` takes in the server's pixmap formats; if several
// formats list the depth, the last one wins, and 0 (no such depth) keeps `direct_` false.
int bits_per_pixel(Display* d, int depth) {
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(d, &count);
    int bpp = 0;
    for (int i = 0; i < count; ++i) {
        if (formats[i].depth == depth) bpp = formats[i].bits_per_pixel;
    }
    if (formats != nullptr) XFree(formats);
    return bpp;
}

// An 8-bit channel scaled into the bits of `mask`.
unsigned long channel(std::uint32_t value, unsigned long mask) {
    if (mask == 0) return 0;
    // Example: a 5-bit mask 0xF800 gives shift 11 and bits 5, so 0xFF becomes 0xFF >> 3 = 0x1F,
    // then 0x1F << 11 = 0xF800; a 10-bit mask scales up instead (0xFF << 2 = 0x3FC).
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const unsigned long scaled =
        bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8) : static_cast<unsigned long>(value) >> (8 - bits);
    return (scaled << shift) & mask;
}

}  // namespace

XPresenter::XPresenter(void* display, std::uint64_t window) : display_(display), window_(window) {
    // Each early return leaves `gc_` null, so `usable()` stays false and `present` sends nothing.
    if (display_ == nullptr || window_ == 0) return;
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(dpy(display_), static_cast<Window>(window_), &attrs) == 0) return;
    visual_ = attrs.visual;
    screen_ = attrs.screen;
    depth_ = attrs.depth;
    gc_ = XCreateGC(dpy(display_), static_cast<Window>(window_), 0, nullptr);
    const Visual* v = attrs.visual;
    // Every mask must be non-zero: `channel` would silently drop a colour with an empty mask.
    colour_ = v != nullptr && (v->c_class == TrueColor || v->c_class == DirectColor) && v->red_mask != 0 &&
              v->green_mask != 0 && v->blue_mask != 0;
    // Only when the masks match the canvas's 0xRRGGBB layout exactly and each pixel fills 32 bits
    // can the canvas's memory go out unconverted.
    direct_ = colour_ && v->red_mask == 0xFF0000UL && v->green_mask == 0xFF00UL && v->blue_mask == 0xFFUL &&
              bits_per_pixel(dpy(display_), depth_) == 32;
}

// Each rectangle is cut to the canvas and skipped when nothing is left; e.g. {-5, 0, 10, 4} on an
// 8-wide canvas sends x 0 to 8, placed at window x canvas.left + 0.
void XPresenter::put_rects(void* d, void* image, const Canvas& canvas, std::span<const PixelRect> rects) {
    for (const PixelRect& r : rects) {
        const int x0 = std::max(r.x0, 0);
        const int y0 = std::max(r.y0, 0);
        const int x1 = std::min(r.x1, canvas.width);
        const int y1 = std::min(r.y1, canvas.height);
        if (x0 >= x1 || y0 >= y1) continue;
        XPutImage(dpy(d), static_cast<Window>(window_), static_cast<GC>(gc_), static_cast<XImage*>(image), x0, y0,
                  canvas.left + x0, canvas.top + y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0));
    }
}

XPresenter::~XPresenter() {
    // Only the GC is owned here; the display and window stay the caller's.
    if (gc_ != nullptr) XFreeGC(dpy(display_), static_cast<GC>(gc_));
}

int XPresenter::screen_width() const {
    return screen_ != nullptr ? WidthOfScreen(static_cast<Screen*>(screen_)) : 0;
}

int XPresenter::screen_height() const {
    return screen_ != nullptr ? HeightOfScreen(static_cast<Screen*>(screen_)) : 0;
}

void XPresenter::present(const Canvas& canvas) {
    const PixelRect whole{0, 0, canvas.width, canvas.height};
    present(canvas, std::span<const PixelRect>(&whole, 1));
}

void XPresenter::present(const Canvas& canvas, std::span<const PixelRect> rects) {
    // Nothing is flushed on these returns either.
    if (!usable() || canvas.width <= 0 || canvas.height <= 0) return;
    Display* d = dpy(display_);
    auto* visual = static_cast<Visual*>(visual_);
    const auto w = static_cast<unsigned>(canvas.width);
    const auto h = static_cast<unsigned>(canvas.height);
    XImage* image = nullptr;
    if (direct_) {
        // The image borrows the canvas's pixels; it is told their byte order.
        auto* data = const_cast<char*>(reinterpret_cast<const char*>(canvas.pixels.data()));
        // A bytes_per_line of 0 lets Xlib work out the row length from the width and the 32-bit
        // pad.
        image = XCreateImage(d, visual, static_cast<unsigned>(depth_), ZPixmap, 0, data, w, h, 32, 0);
        if (image == nullptr) return;
        // The canvas holds native 32-bit words, so the image must be read in the host's byte
        // order.
        image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
        put_rects(d, image, canvas, rects);
        // Cleared so that XDestroyImage frees only the image header, not the canvas's pixels.
        image->data = nullptr;
    } else {
        image = XCreateImage(d, visual, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr, w, h, 32, 0);
        if (image == nullptr) return;
        // Allocated with malloc because XDestroyImage below frees it together with the image.
        image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * h));
        if (image->data == nullptr) {
            XDestroyImage(image);
            return;
        }
        // The whole canvas is converted, even when only a few rectangles are then sent.
        for (int y = 0; y < canvas.height; ++y) {
            for (int x = 0; x < canvas.width; ++x) {
                const std::uint32_t p = canvas.at(x, y);
                XPutPixel(image, x, y,
                          channel((p >> 16) & 0xFFU, visual->red_mask) | channel((p >> 8) & 0xFFU, visual->green_mask) |
                              channel(p & 0xFFU, visual->blue_mask));
            }
        }
        put_rects(d, image, canvas, rects);
    }
    XDestroyImage(image);
    // Flushed so the puts reach the server now; nothing waits for its reply.
    XFlush(d);
}

}  // namespace ui::toolkit
