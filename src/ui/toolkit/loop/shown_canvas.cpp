// A frame into the kept canvas and onto the server: moved, drawn where it
// changed, and sent, whole where the server lost what it showed.
#include "ui/toolkit/loop/shown_canvas.hpp"

#include <cstddef>
#include <utility>
#include <vector>

namespace ui::toolkit::loop {

namespace {

// Parts of rows a large redraw is drawn and sent in.
constexpr int PRESENT_PARTS = 4;

// The regions cut at `count` lines of rows spread over `height`, top part
// first; parts that hold nothing are left out.
std::vector<std::vector<raster::PixelRect>> row_parts(const std::vector<raster::PixelRect>& regions, int height,
                                                      int count) {
    std::vector<std::vector<raster::PixelRect>> parts;
    for (int k = 0; k < count; ++k) {
        const int y0 = static_cast<int>(static_cast<long long>(height) * k / count);
        const int y1 = static_cast<int>(static_cast<long long>(height) * (k + 1) / count);
        std::vector<raster::PixelRect> part;
        for (const raster::PixelRect& r : regions) {
            const raster::PixelRect cut = r.cut_to({r.x0, y0, r.x1, y1});
            if (!cut.empty()) part.push_back(cut);
        }
        if (!part.empty()) parts.push_back(std::move(part));
    }
    return parts;
}

}  // namespace

ShownCanvas::ShownCanvas(void* display, std::uint64_t window, Options options)
    : presenter_(display, window, x11::XPresenter::AttachRequest{}, std::move(options.refuse_put_image),
                 std::move(options.after_copies)),
      rasteriser_(raster::default_raster_threads()),
      scroll_(options.moved_from_pixels),
      presented_in_parts_from_(options.presented_in_parts_from) {
    // The damage's hashing shares the pool's threads.
    damage_.share({rasteriser_.threads(), [r = &rasteriser_](std::size_t count, const std::function<void(std::size_t)>& part) {
                       r->each(count, part);
                   }});
}

bool ShownCanvas::take_lost_copies() {
    if (!presenter_.take_lost_copies()) return false;
    invalidate();
    return true;
}

ShownCanvas::Outcome ShownCanvas::show(const ImDrawData& data, const Frame& frame) {
    // A put that could not go out left the window behind what the tracker
    // counts as shown, and a move would spread that: the canvas goes whole.
    const bool whole = std::exchange(whole_owed_, false) || presenter_.whole_owed();
    const raster::PixelRect& part = frame.visible;
    raster::Canvas& canvas = canvas_;
    if (part.x1 - part.x0 != canvas.width || part.y1 - part.y0 != canvas.height) {
        canvas.resize(part.x1 - part.x0, part.y1 - part.y0);
    }
    canvas.left = part.x0;
    canvas.top = part.y0;
    const damage::FrameSetup setup{frame.atlas_generation, frame.background, canvas.width,
                                   canvas.height,          canvas.left,      canvas.top};
    // A scrolled table shows most of the last frame again, moved: those
    // pixels are moved on the canvas rather than drawn.
    damage::Damage damage = damage_.update(data, setup, scroll_.moved_rows(frame.pixel_scale));
    // The server moves what it shows as the canvas was moved, once the
    // frame is drawn, and takes what came into view with the copy: a copy
    // sent earlier would show the moved rows beside the old ones they left
    // for as long as the frame is drawn. A canvas owed whole is presented
    // whole instead.
    const bool moved = !whole && !damage.move.empty();
    if (!damage.move.empty()) rasteriser_.move(canvas, damage.move);
    long long drawn = 0;
    for (const raster::PixelRect& r : damage.redraw) drawn += r.area();
    // A large redraw goes in parts of rows: the server takes each part
    // while the pool draws the next. The last is sent after `drawn` is
    // called, as a whole redraw would be. A frame that moves goes in one
    // piece after its copies, which read rows its parts would hold.
    std::vector<std::vector<raster::PixelRect>> parts;
    if (!whole && !moved && rasteriser_.threads() > 1 && drawn > 0 && drawn >= presented_in_parts_from_) {
        parts = row_parts(damage.redraw, canvas.height, PRESENT_PARTS);
    }
    if (!parts.empty()) {
        rasteriser_.draw(data, frame.texture, frame.background, canvas, parts.front());
        for (std::size_t k = 1; k < parts.size(); ++k) {
            rasteriser_.draw(data, frame.texture, frame.background, canvas, parts[k],
                             [&] { presenter_.present(canvas, parts[k - 1]); });
        }
    } else if (!damage.redraw.empty()) {
        rasteriser_.draw(data, frame.texture, frame.background, canvas, damage.redraw);
    }
    if (frame.drawn) frame.drawn(canvas);
    const bool changed = !damage.move.empty() || !damage.redraw.empty();
    if (whole) {
        presenter_.present(canvas);
    } else if (moved) {
        presenter_.present_moved(canvas, damage.move.rects, damage.move.dy, damage.redraw);
    } else if (!parts.empty()) {
        presenter_.present(canvas, parts.back());
    } else if (!damage.redraw.empty()) {
        presenter_.present(canvas, damage.redraw);
    }
    return Outcome{changed, presenter_.whole_owed()};
}

}  // namespace ui::toolkit::loop
