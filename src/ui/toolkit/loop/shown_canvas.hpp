// What the window shows: the kept canvas, drawn again only where a frame
// differs from the one shown, and the X server's copy of it, kept equal to
// it. The one owner of the canvas, the damage tracker, the presenter, the
// drawing pool and the scroll watch.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>

#include "ui/toolkit/damage/damage.hpp"
#include "ui/toolkit/raster/draw_lists.hpp"
#include "ui/toolkit/raster/drawing_pool.hpp"
#include "ui/toolkit/damage/scroll_watch.hpp"
#include "ui/toolkit/x11/x_present.hpp"

namespace ui::toolkit::loop {

// Holds one invariant: once show() returns, the window shows exactly the
// canvas. The server may lose some of it afterwards, or refuse part of
// it: the window's contents lost (an expose), a copy that could not read
// its source (under another window), a put that could not be made, a
// screen that grew and shows more of the window than the canvas held.
// Each makes the canvas owed whole (invalidate(); the failed put is noted
// here), and the next show presents all of it, neither moved nor in
// parts: the tracker knows what the canvas holds, not what the server lost
// of it, so only the whole canvas surely makes up for it, and a copy on
// the server would spread the stale pixels it meets.
class ShownCanvas {
public:
    struct Options {
        // A scrolled window of fewer pixels is drawn again rather than
        // moved (ScrollWatch::MIN_MOVED_PIXELS).
        float moved_from_pixels = damage::ScrollWatch::MIN_MOVED_PIXELS;
        // A frame that draws this many pixels again or more is drawn and
        // sent in parts of rows, each sent while the next is drawn.
        long long presented_in_parts_from = 0;
        x11::XPresenter::ImageRefusal refuse_put_image;
        x11::XPresenter::AfterCopies after_copies;
    };

    // `display` is the Xlib Display* the window was made on.
    ShownCanvas(void* display, std::uint64_t window, Options options);
    ShownCanvas(const ShownCanvas&) = delete;
    ShownCanvas& operator=(const ShownCanvas&) = delete;

    // Whether the window can show colours at all (XPresenter::usable).
    bool usable() const { return presenter_.usable(); }

    // Everything besides the draw data that decides what a frame shows.
    struct Frame {
        raster::AlphaTexture texture;
        // Counts the atlas's rebuilds (FrameSetup::atlas_generation).
        std::uint64_t atlas_generation = 0;
        std::uint32_t background = 0;
        // The part of the window on the screen, in window pixels: the
        // canvas holds that part and no more.
        raster::PixelRect visible;
        // Pixels a point, for the scroll watch.
        float pixel_scale = 1.0F;
        // Called once the frame is drawn into the canvas, before the last
        // of it is sent (a screenshot is taken there). May be empty.
        std::function<void(const raster::Canvas&)> drawn;
    };
    struct Outcome {
        // It showed something other than the frame before.
        bool changed = false;
        // The window shows less than the canvas (a put could not be made):
        // a frame should follow soon to present it whole.
        bool owed = false;
    };
    // Draws the rendered frame into the canvas, as far as it differs from
    // the frame shown, and has the server show it: what was drawn sent,
    // what moved copied there; all of it when the canvas is owed whole.
    Outcome show(const ImDrawData& data, const Frame& frame);

    // The window no longer shows all of the canvas (an expose, a screen
    // that grew): the next show presents it whole.
    void invalidate() { whole_owed_ = true; }
    // Whether the server reported a copy that could not read its source
    // since the last call; the canvas is then owed whole (invalidate()).
    bool take_lost_copies();

private:
    // Declared in this order, so that the pool's threads are joined
    // before the presenter lets go of the window.
    x11::XPresenter presenter_;
    raster::Rasteriser rasteriser_;
    raster::Canvas canvas_;
    // Hashes on the pool's threads: declared after it, gone before it.
    damage::DamageTracker damage_;
    damage::ScrollWatch scroll_;
    long long presented_in_parts_from_;
    bool whole_owed_ = false;
};

}  // namespace ui::toolkit::loop
