// A frame's shapes into one hash a tile of the canvas, as the rasteriser
// draws them: equal hashes, equal pixels (the damage tracker's ground).
#pragma once

#include <imgui.h>

#include <cstdint>
#include <vector>

#include "ui/toolkit/damage/damage.hpp"
#include "ui/toolkit/raster/canvas.hpp"

namespace ui::toolkit::damage {

// What every tile's hash starts from.
inline constexpr std::uint64_t TILE_SEED = 0x243F6A8885A308D3ULL;

// One way of hashing: the frame as it is (shift 0) or placed `shift` rows
// higher, into `tiles` (DamageTracker::TILE square, row by row over the
// canvas, each starting at TILE_SEED).
struct TileGrid {
    std::vector<std::uint64_t>* tiles = nullptr;
    int shift = 0;
    raster::PixelRect clip;  // the command's clip in canvas pixels, so placed (the hasher's own)
};

// Hashes the frame's shapes into the tiles of rows [row0, row1) of each of
// the `grid_count` grids (1 or 2): what lies in no tile of those rows is
// passed over, and every tile of them gets the hash a hashing of all rows
// gives it. Hashings of rows that do not overlap may run at once.
void hash_tile_rows(const ImDrawData& data, const FrameSetup& setup, const TileGrid* grids, int grid_count, int row0,
                    int row1);

}  // namespace ui::toolkit::damage
