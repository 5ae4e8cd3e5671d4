// The canvas into the window: through a shared segment, or with PutImage,
// zero-copy where the visual allows it; and what the window shows moved on
// the server, with the server's reports of copies that could not read their
// source caught as Xlib converts them.
#include "ui/toolkit/x11/x_present.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "ui/toolkit/x11/shm_segments.hpp"
#include "ui/toolkit/x11/wire_events.hpp"
#include "ui/toolkit/x11/x_errors.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace ui::toolkit::x11 {

struct CopyReports {
    std::uint64_t window = 0;
    std::atomic<bool> lost{false};
    // Set on the presenter's thread while the converter may call it.
    std::mutex wake_mutex;
    XPresenter::LostCopies wake;
};

namespace {

// The bytes of segment a put carries at most, one half of the segment: the
// server reads one half while the next piece is copied into the other
// (about a sixteenth of a 3840 x 2160 frame).
constexpr std::size_t HALF_BYTES = std::size_t{2} << 20;

// The rows of a half of the segment for a canvas: as many as HALF_BYTES
// hold (four bytes a pixel at most), and no more than half the canvas, so
// that the segment of a small canvas is no larger than the canvas.
int half_rows_of(int width, int height) {
    const auto per_row = static_cast<std::size_t>(std::max(width, 1)) * sizeof(std::uint32_t);
    const int rows = std::max(1, static_cast<int>(HALF_BYTES / per_row));
    return std::max(1, std::min(rows, (height + 1) / 2));
}

Display* dpy(void* d) { return static_cast<Display*>(d); }
XImage* img(void* i) { return static_cast<XImage*>(i); }
XShmSegmentInfo* shm_info(void* i) { return static_cast<XShmSegmentInfo*>(i); }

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

// Only a server on this machine, reached through a local socket, can read
// this process's memory: a connection over TCP may come from anywhere, even
// when it names this host.
bool local_connection(Display* d) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(ConnectionNumber(d), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return false;
    return addr.ss_family == AF_UNIX;
}

// An 8-bit channel scaled into the bits of `mask`.
unsigned long channel(std::uint32_t value, unsigned long mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const unsigned long scaled =
        bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8) : static_cast<unsigned long>(value) >> (8 - bits);
    return (scaled << shift) & mask;
}

// The events that report on the copies.
constexpr std::array<int, 2> COPY_EVENTS = {GraphicsExpose, NoExpose};

// Runs inside Xlib with the display locked: it only records.
bool on_copy_event(void* context, void* event) {
    auto* reports = static_cast<CopyReports*>(context);
    const auto* re = static_cast<const XEvent*>(event);
    const bool graphics = re->type == GraphicsExpose;
    const Window drawable = graphics ? re->xgraphicsexpose.drawable : re->xnoexpose.drawable;
    if (drawable != reports->window) return true;
    // Every source was read: nothing to tell, and no wait should wake for it.
    if (!graphics) return false;
    reports->lost.store(true);
    std::lock_guard lock(reports->wake_mutex);
    if (reports->wake) reports->wake();
    return true;
}

}  // namespace

XPresenter::XPresenter(void* display, std::uint64_t window, AttachRequest attach, ImageRefusal refuse_image,
                       AfterCopies after_copies)
    : display_(display),
      window_(window),
      attach_(std::move(attach)),
      refuse_image_(std::move(refuse_image)),
      after_copies_(std::move(after_copies)) {
    if (display_ == nullptr || window_ == 0) return;
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(dpy(display_), static_cast<Window>(window_), &attrs) == 0) return;
    visual_ = attrs.visual;
    depth_ = attrs.depth;
    // Graphics exposures on: a copy whose source the server could not read
    // is reported (GraphicsExpose), one that read it all says so (NoExpose).
    XGCValues values{};
    values.graphics_exposures = True;
    gc_ = XCreateGC(dpy(display_), static_cast<Window>(window_), GCGraphicsExposures, &values);
    if (gc_ != nullptr) x_errors::own(XGContextFromGC(static_cast<GC>(gc_)));
    const Visual* v = attrs.visual;
    colour_ = v != nullptr && (v->c_class == TrueColor || v->c_class == DirectColor) && v->red_mask != 0 &&
              v->green_mask != 0 && v->blue_mask != 0;
    direct_ = colour_ && v->red_mask == 0xFF0000UL && v->green_mask == 0xFF00UL && v->blue_mask == 0xFFUL &&
              bits_per_pixel(dpy(display_), depth_) == 32;
    shared_ = colour_ && local_connection(dpy(display_)) && XShmQueryExtension(dpy(display_)) == True;
    if (usable()) {
        reports_ = std::make_unique<CopyReports>();
        reports_->window = window_;
        for (const int type : COPY_EVENTS) wire_events::watch(display_, type, on_copy_event, reports_.get());
    }
}

XPresenter::~XPresenter() {
    if (reports_ != nullptr) {
        for (const int type : COPY_EVENTS) wire_events::unwatch(display_, type, on_copy_event, reports_.get());
    }
    release_segment();
    if (gc_ != nullptr) {
        // The id lives in Xlib's record of the GC, which XFreeGC frees. It
        // is forgotten only once the server has answered the free: a GC
        // made while the window was being destroyed from outside is refused
        // there, and that refusal is part of the window's going.
        const GContext id = XGContextFromGC(static_cast<GC>(gc_));
        XFreeGC(dpy(display_), static_cast<GC>(gc_));
        XSync(dpy(display_), False);
        x_errors::disown(id);
    }
}

bool XPresenter::ensure_segment(int width, int height) {
    if (segment_.image != nullptr && segment_.width == width && segment_.height == height) return true;
    release_segment();
    Display* d = dpy(display_);
    auto info = std::make_unique<XShmSegmentInfo>();
    XImage* image = XShmCreateImage(d, static_cast<Visual*>(visual_), static_cast<unsigned>(depth_), ZPixmap, nullptr,
                                    info.get(), static_cast<unsigned>(width), static_cast<unsigned>(height));
    const int id = image != nullptr
                       ? shm_segments::make(static_cast<std::size_t>(image->bytes_per_line) *
                                            static_cast<std::size_t>(height))
                       : -1;
    void* addr = id >= 0 ? ::shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
    bool attached = false;
    if (addr != reinterpret_cast<void*>(-1)) {
        info->shmid = id;
        info->shmaddr = static_cast<char*>(addr);
        info->readOnly = False;
        x_errors::RequestTrap trap(d);
        if (attach_) {
            attach_(d, info.get());
        } else {
            XShmAttach(d, info.get());
        }
        attached = !trap.refused();
    }
    // Both sides hold it now (or the server never will): it goes with the
    // last detach, whatever way the process ends.
    if (id >= 0) shm_segments::mark(id);
    if (!attached) {
        if (addr != reinterpret_cast<void*>(-1)) (void)::shmdt(addr);
        if (image != nullptr) XDestroyImage(image);
        shared_ = false;
        return false;
    }
    image->data = info->shmaddr;
    x_errors::own(info->shmseg);
    segment_ = Segment{image, info.release(), width, height};
    put_serial_ = {};
    next_half_ = 0;
    return true;
}

void XPresenter::release_segment() {
    if (segment_.image == nullptr) return;
    Display* d = dpy(display_);
    // The server detaches once it has done every put before, so the
    // segment may go on this side at once.
    XShmSegmentInfo* info = shm_info(segment_.info);
    XShmDetach(d, info);
    x_errors::disown(info->shmseg);
    (void)::shmdt(info->shmaddr);
    img(segment_.image)->data = nullptr;
    XDestroyImage(img(segment_.image));
    delete info;
    segment_ = Segment{};
    put_serial_ = {};
    next_half_ = 0;
}

void XPresenter::convert(const raster::Canvas& canvas, const raster::PixelRect& r, void* image, int dx, int dy) const {
    const auto* visual = static_cast<const Visual*>(visual_);
    for (int y = r.y0; y < r.y1; ++y) {
        for (int x = r.x0; x < r.x1; ++x) {
            const std::uint32_t p = canvas.at(x, y);
            XPutPixel(img(image), dx + x - r.x0, dy + y - r.y0,
                      channel((p >> 16) & 0xFFU, visual->red_mask) | channel((p >> 8) & 0xFFU, visual->green_mask) |
                          channel(p & 0xFFU, visual->blue_mask));
        }
    }
}

void XPresenter::put_shared(const raster::Canvas& canvas, std::span<const raster::PixelRect> rects) {
    Display* d = dpy(display_);
    XImage* image = img(segment_.image);
    const auto bytes_per_row = static_cast<std::size_t>(image->bytes_per_line);
    // A rectangle goes in pieces of a half's rows, each put as soon as it is
    // copied: the server reads one half while the next piece is written into
    // the other. The server reads a half when it carries out the put, which
    // may be after this returns: a half is written again only once the
    // server has answered its last put (most frames find it answered
    // already).
    for (const raster::PixelRect& r : rects) {
        for (int y0 = r.y0; y0 < r.y1; y0 += half_rows_) {
            const raster::PixelRect piece{r.x0, y0, r.x1, std::min(y0 + half_rows_, r.y1)};
            const std::size_t which = next_half_;
            next_half_ ^= 1U;
            if (put_serial_[which] != 0 && LastKnownRequestProcessed(d) < put_serial_[which]) XSync(d, False);
            const int top = static_cast<int>(which) * half_rows_;
            if (direct_) {
                const auto row_bytes = static_cast<std::size_t>(piece.x1 - piece.x0) * sizeof(std::uint32_t);
                for (int y = piece.y0; y < piece.y1; ++y) {
                    std::memcpy(image->data + static_cast<std::size_t>(top + y - piece.y0) * bytes_per_row +
                                    static_cast<std::size_t>(piece.x0) * sizeof(std::uint32_t),
                                &canvas.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(canvas.width) +
                                               static_cast<std::size_t>(piece.x0)],
                                row_bytes);
                }
            } else {
                convert(canvas, piece, image, piece.x0, top);
            }
            XShmPutImage(d, static_cast<Window>(window_), static_cast<GC>(gc_), image, piece.x0, top,
                         canvas.left + piece.x0, canvas.top + piece.y0, static_cast<unsigned>(piece.x1 - piece.x0),
                         static_cast<unsigned>(piece.y1 - piece.y0), False);
            put_serial_[which] = NextRequest(d) - 1;
            XFlush(d);
        }
    }
}

bool XPresenter::put_plain(const raster::Canvas& canvas, std::span<const raster::PixelRect> rects) {
    Display* d = dpy(display_);
    auto* visual = static_cast<Visual*>(visual_);
    const auto put = [&](XImage* image, int sx, int sy, const raster::PixelRect& r) {
        XPutImage(d, static_cast<Window>(window_), static_cast<GC>(gc_), image, sx, sy, canvas.left + r.x0,
                  canvas.top + r.y0, static_cast<unsigned>(r.x1 - r.x0), static_cast<unsigned>(r.y1 - r.y0));
    };
    const auto make_image = [&](char* data, unsigned w, unsigned h) {
        return refuse_image_ && refuse_image_()
                   ? nullptr
                   : XCreateImage(d, visual, static_cast<unsigned>(depth_), ZPixmap, 0, data, w, h, 32, 0);
    };
    if (direct_) {
        // The image borrows the canvas's pixels; it is told their byte order.
        auto* data = const_cast<char*>(reinterpret_cast<const char*>(canvas.pixels.data()));
        XImage* image = make_image(data, static_cast<unsigned>(canvas.width), static_cast<unsigned>(canvas.height));
        if (image == nullptr) return false;
        image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
        for (const raster::PixelRect& r : rects) put(image, r.x0, r.y0, r);
        image->data = nullptr;
        XDestroyImage(image);
        return true;
    }
    bool all = true;
    for (const raster::PixelRect& r : rects) {
        const auto w = static_cast<unsigned>(r.x1 - r.x0);
        const auto h = static_cast<unsigned>(r.y1 - r.y0);
        XImage* image = make_image(nullptr, w, h);
        if (image != nullptr) {
            image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * h));
        }
        if (image == nullptr || image->data == nullptr) {
            if (image != nullptr) XDestroyImage(image);
            all = false;
            continue;  // the others may still go
        }
        convert(canvas, r, image, 0, 0);
        put(image, 0, 0, r);
        XDestroyImage(image);
    }
    return all;
}

void XPresenter::present(const raster::Canvas& canvas) {
    const raster::PixelRect whole = canvas.whole();
    present(canvas, std::span<const raster::PixelRect>(&whole, 1));
}

void XPresenter::present(const raster::Canvas& canvas, std::span<const raster::PixelRect> rects) {
    if (!usable() || canvas.width <= 0 || canvas.height <= 0) return;
    clipped_.clear();
    for (const raster::PixelRect& r : rects) {
        const raster::PixelRect c = r.cut_to(canvas.whole());
        if (!c.empty()) clipped_.push_back(c);
    }
    if (clipped_.empty()) return;
    half_rows_ = half_rows_of(canvas.width, canvas.height);
    bool sent = true;
    if (shared_ && ensure_segment(canvas.width, 2 * half_rows_)) {
        put_shared(canvas, clipped_);
    } else {
        sent = put_plain(canvas, clipped_);
    }
    XFlush(dpy(display_));
    const bool whole = clipped_.size() == 1 && clipped_.front() == canvas.whole();
    if (!sent) {
        whole_owed_ = true;
    } else if (whole) {
        whole_owed_ = false;
    }
}

void XPresenter::move(const raster::Canvas& canvas, std::span<const raster::PixelRect> rects, int dy) {
    if (!usable() || canvas.width <= 0 || canvas.height <= 0 || dy == 0) return;
    Display* d = dpy(display_);
    const auto w = static_cast<Window>(window_);
    bool sent = false;
    for (const raster::PixelRect& r : rects) {
        // Rows whose destination (y) and source (y - dy) both lie on the
        // canvas.
        const raster::PixelRect c = moved_part(r, dy, canvas);
        if (c.empty()) continue;
        XCopyArea(d, w, w, static_cast<GC>(gc_), canvas.left + c.x0, canvas.top + c.y0 - dy,
                  static_cast<unsigned>(c.x1 - c.x0), static_cast<unsigned>(c.y1 - c.y0), canvas.left + c.x0,
                  canvas.top + c.y0);
        sent = true;
    }
    if (!sent) return;
    XFlush(d);
    if (after_copies_) after_copies_();
}

namespace {

// The server serves only this connection while it lives; let go (and the
// release flushed) however the scope is left, since a server left held
// would freeze every other client of the display.
class ServerHeld {
public:
    explicit ServerHeld(Display* d) : d_(d) { XGrabServer(d_); }
    ~ServerHeld() {
        XUngrabServer(d_);
        XFlush(d_);
    }
    ServerHeld(const ServerHeld&) = delete;
    ServerHeld& operator=(const ServerHeld&) = delete;

private:
    Display* d_;
};

}  // namespace

void XPresenter::present_moved(const raster::Canvas& canvas, std::span<const raster::PixelRect> moved, int dy,
                               std::span<const raster::PixelRect> rects) {
    if (!usable()) return;
    // Held for a copy and the puts that follow it: a few milliseconds of
    // the server's time on the largest screens. Between the copy and the
    // last put the window shows rows twice where the move left its
    // destination's old pixels, which no one else may see.
    const ServerHeld held(dpy(display_));
    move(canvas, moved, dy);
    present(canvas, rects);
}

bool XPresenter::take_lost_copies() {
    return reports_ != nullptr && reports_->lost.exchange(false);
}

void XPresenter::on_lost_copies(LostCopies wake) {
    if (reports_ == nullptr) return;
    // The converter may call the one set before at this moment.
    std::lock_guard lock(reports_->wake_mutex);
    reports_->wake = std::move(wake);
}

}  // namespace ui::toolkit::x11
