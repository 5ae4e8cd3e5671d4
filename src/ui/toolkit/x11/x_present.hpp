// Shows the drawn canvas in the program's X window: through a segment of
// shared memory the server reads (MIT-SHM) where the server offers it to
// this client, otherwise with the core protocol's PutImage. The window needs
// no graphics driver, only its visual.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "ui/toolkit/raster/canvas.hpp"

namespace ui::toolkit::x11 {

// Why a window cannot be drawn on a screen whose pixels are palette indices.
inline constexpr std::string_view NOT_TRUE_COLOUR = "화면이 트루컬러가 아니라서 창을 그릴 수 없습니다";

// What the server reports of the presenter's copies (x_present.cpp).
struct CopyReports;

class XPresenter {
public:
    // How the frames reach the server.
    enum class Path : std::uint8_t { SharedMemory, PutImage };

    // The request that asks the server to attach a segment (an Xlib
    // Display* and XShmSegmentInfo*); the tests put one in its place that
    // makes the server refuse it or go away. Empty: XShmAttach.
    using AttachRequest = std::function<void(void* display, void* segment)>;

    // Asked before each image a plain put makes; true: that image cannot be
    // made, as when the memory for it cannot be had (the tests' fault).
    // Empty: every image is made as asked.
    using ImageRefusal = std::function<bool()>;

    // Called once the copies of a move are sent and flushed, before
    // anything else goes: the tests look at the window from another client
    // there. Empty: nothing is called.
    using AfterCopies = std::function<void()>;

    // `display` is the Xlib Display* the window was made on. Errors of the
    // requests go to the process's X error handler (x_errors).
    XPresenter(void* display, std::uint64_t window, AttachRequest attach = {}, ImageRefusal refuse_image = {},
               AfterCopies after_copies = {});
    ~XPresenter();
    XPresenter(const XPresenter&) = delete;
    XPresenter& operator=(const XPresenter&) = delete;

    // Whether the window's pixels hold colours (TrueColor or DirectColor):
    // palette indices could only show a black window.
    bool usable() const { return gc_ != nullptr && colour_; }

    // Shared memory while the server can read this process's memory: the
    // connection is local, the server offers the extension, and no attach
    // failed. A failed attach turns it off for good.
    Path path() const { return shared_ ? Path::SharedMemory : Path::PutImage; }

    // Puts the whole canvas into the window (its first pixel at the
    // window's pixel (canvas.left, canvas.top)) and flushes.
    void present(const raster::Canvas& canvas);
    // Puts only these rectangles of the canvas (canvas pixels) and flushes.
    void present(const raster::Canvas& canvas, std::span<const raster::PixelRect> rects);

    // A put could not be sent (its image could not be made): the window
    // shows less of the canvas than was presented, and only a present of
    // the whole canvas that goes out makes up for it.
    bool whole_owed() const { return whole_owed_; }

    // Has the server move what the window shows, as the kept canvas was
    // moved in memory, instead of sending those pixels again. Each
    // rectangle (canvas pixels) is a destination whose source is the same
    // rectangle `dy` rows above it (dy < 0: below; 0 moves nothing), on
    // the canvas too; one copy a rectangle, window to window, in the order
    // given, so a later rectangle's source must not be an earlier one's
    // destination. A rectangle whose source or destination leaves the
    // canvas is cut on both sides alike. Queued and flushed, never waited
    // for: called before the present() of the same frame, the server
    // carries the copies out before its puts.
    void move(const raster::Canvas& canvas, std::span<const raster::PixelRect> rects, int dy);

    // A frame that moves what the window shows and puts what came into
    // view, once it is drawn: the copies of move(canvas, moved, dy), then
    // the puts of present(canvas, rects), back to back with the server held
    // for them (no other client is served in between), so that no other
    // client, compositor or screen grab sees the window moved without what
    // the move brought into view. Flushed, not waited for.
    void present_moved(const raster::Canvas& canvas, std::span<const raster::PixelRect> moved, int dy,
                       std::span<const raster::PixelRect> rects);

    // True once after the server said that a copy could not read all of
    // its source (a part of the window under another one, where the server
    // keeps no hidden pixels): its destination shows stale pixels until the
    // whole canvas is presented again. Reads nothing from the connection:
    // the report comes in with the events, whoever reads them, and stays in
    // Xlib's queue, so that a wait on the connection (glfwWaitEvents)
    // returns for it.
    bool take_lost_copies();

    // Called each time such a report comes in, for a loop that waits on
    // something other than the connection. It runs on the thread that read
    // the report, inside Xlib with the display locked: it may only record
    // or wake another thread, never call Xlib.
    using LostCopies = std::function<void()>;
    void on_lost_copies(LostCopies wake);

private:
    // The segment the server reads: two halves, each rows as wide as the
    // canvas, filled in turn, so that it never holds a second copy of a
    // whole frame.
    struct Segment {
        void* image = nullptr;  // XImage*, its data in the segment
        void* info = nullptr;   // XShmSegmentInfo*
        int width = 0;
        int height = 0;
    };
    bool ensure_segment(int width, int height);
    void release_segment();
    void put_shared(const raster::Canvas& canvas, std::span<const raster::PixelRect> rects);
    // Whether every rectangle was sent.
    bool put_plain(const raster::Canvas& canvas, std::span<const raster::PixelRect> rects);
    // Converts the rectangle of the canvas into `image` at (dx, dy).
    void convert(const raster::Canvas& canvas, const raster::PixelRect& r, void* image, int dx, int dy) const;

    void* display_ = nullptr;
    std::uint64_t window_ = 0;
    AttachRequest attach_;
    ImageRefusal refuse_image_;
    AfterCopies after_copies_;
    bool whole_owed_ = false;
    void* gc_ = nullptr;
    void* visual_ = nullptr;
    int depth_ = 0;
    bool colour_ = false;
    // The canvas's own pixels go out as they are when the visual is 24-bit
    // colour in 32-bit pixels of the host's byte order; otherwise each pixel
    // is converted through the visual's masks.
    bool direct_ = false;
    bool shared_ = false;
    Segment segment_;
    // The rows of one half, and the serial of the last put from each half:
    // until the server has answered it that half may still be read and is
    // not written.
    int half_rows_ = 0;
    std::array<unsigned long, 2> put_serial_{};
    std::size_t next_half_ = 0;
    std::vector<raster::PixelRect> clipped_;
    // Noted by the event converter of the display; absent while the
    // presenter is not usable.
    std::unique_ptr<CopyReports> reports_;
};

}  // namespace ui::toolkit::x11
