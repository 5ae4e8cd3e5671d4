// What of the window a frame has to draw: the part of the window that lies
// on the screen, and of the kept canvas only what differs from the frame
// shown before. Plain logic over ImGui's draw data; no window needed.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "ui/toolkit/raster/canvas.hpp"

namespace ui::toolkit::damage {

// The window's pixels that are on the screen: the window at (x, y) of the
// root window, `width` × `height` pixels, cut by a screen of
// `screen_width` × `screen_height`. In window pixels (empty when nothing of
// it can be seen); no more of a window is ever drawn.
raster::PixelRect visible_part(int x, int y, int width, int height, int screen_width, int screen_height);

// Everything besides the draw lists that decides a frame's pixels. When any
// of it differs from the last frame's, the whole canvas is drawn again.
struct FrameSetup {
    // Counts the atlas's rebuilds: the same texture coordinates may read
    // other coverage afterwards.
    std::uint64_t atlas_generation = 0;
    std::uint32_t background = 0;
    // The canvas and the part of the window it holds.
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    bool operator==(const FrameSetup&) const = default;
};

// What a frame does to the kept canvas: first the move (pixels shown again
// elsewhere: a scrolled table), then the regions drawn again.
struct Damage {
    raster::CanvasMove move;
    std::vector<raster::PixelRect> redraw;
};

// Compares each frame's draw data with the last one's, square tile by
// square tile of the canvas: a tile is drawn again when the shapes that
// reach into it, in drawing order, with their textures and the part of
// their clip rectangles inside it, placed as they are in the tile, are not
// those of the last frame. The pixels of a tile depend on nothing else (the
// setup aside), so a tile that is not drawn again already shows what
// drawing it would; and a tile whose shapes are those of a tile of the last
// frame some rows away shows what drawing it would once that tile's pixels
// are moved into it. What that asks of the rasteriser is listed once,
// beside the test that checks it (tests/ui/damage_test.cpp).
class DamageTracker {
public:
    // Tiles small enough that a hovered row or a caret is a small part of
    // the screen, large enough that a full screen is a few thousand of them.
    static constexpr int TILE = 64;
    // More rectangles than this are drawn as their bounding box: every
    // region costs the rasteriser a pass over all commands.
    static constexpr std::size_t MAX_REGIONS = 16;

    // The canvas rectangles (not overlapping, inside the canvas) that differ
    // from the last frame given here: none when the frame shows the same,
    // the whole canvas for the first frame and after a change of setup.
    std::vector<raster::PixelRect> update(const ImDrawData& data, const FrameSetup& setup);
    // The same, where the frame may show what the last one did moved down by
    // `moved_rows` canvas rows (up when negative; 0: no move looked for),
    // as a scrolled window does: tiles that show the last frame's pixels
    // moved are moved rather than drawn.
    Damage update(const ImDrawData& data, const FrameSetup& setup, int moved_rows);
    // The next frame is drawn whole (the canvas was lost or redrawn outside).
    void forget() { known_ = false; }

    // Threads to hash large frames on: `run` calls part(0) … part(count - 1)
    // once each, on any of `threads` threads at once, and returns when all
    // have. Each part hashes a section of tile rows; the hashes are those one
    // thread finds.
    struct Spread {
        unsigned threads = 1;
        std::function<void(std::size_t count, const std::function<void(std::size_t)>& part)> run;
    };
    void share(Spread spread) { spread_ = std::move(spread); }

private:
    // The draw lists as the last frame gave them, compared first: a frame
    // that shows the same (the pointer moving over nothing) costs no hashing.
    struct Shown {
        std::vector<ImDrawVert> vertices;
        std::vector<ImDrawIdx> indices;
        std::vector<ImDrawCmd> commands;
        // Per list: how many vertices, indices and commands it has.
        std::vector<int> sizes;
    };
    bool same_as_shown(const ImDrawData& data) const;
    void keep(const ImDrawData& data);
    // One hash per tile, row by row; with `moved` also the hashes of the
    // frame's shapes placed `shift` rows higher (lower when negative).
    void hash_tiles(const ImDrawData& data, const FrameSetup& setup, std::vector<std::uint64_t>& out, int shift,
                    std::vector<std::uint64_t>* moved) const;
    // The tiles that show the last frame's pixels moved by `dy`, and the
    // rest of the changed ones drawn again.
    Damage compare(const FrameSetup& setup, int dy) const;
    Spread spread_;
    bool known_ = false;
    FrameSetup setup_;
    ImVec2 display_pos_;
    ImVec2 display_size_;
    ImVec2 scale_;
    std::vector<std::uint64_t> tiles_;
    std::vector<std::uint64_t> next_;
    std::vector<std::uint64_t> moved_;
    Shown shown_;
};

}  // namespace ui::toolkit::damage
