// The tiles where a frame differs from the last one shown, and the
// rectangles they make.
#include "ui/toolkit/damage/damage.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "ui/toolkit/damage/tile_hasher.hpp"

namespace ui::toolkit::damage {

// Each axis is cut separately, in 64 bits, with the span held within [0, size]. For example, y =
// 900, height 300 and screen 1080 give rows 0 to 180 of the window.
raster::PixelRect visible_part(int x, int y, int width, int height, int screen_width, int screen_height) {
    // In 64 bits: a window far off the screen may sit near the protocol's limits.
    const auto cut = [](std::int64_t at, std::int64_t size, std::int64_t screen, int& lo, int& hi) {
        const std::int64_t a = std::max<std::int64_t>(0, -at);
        const std::int64_t b = std::min<std::int64_t>(size, screen - at);
        lo = static_cast<int>(std::clamp<std::int64_t>(a, 0, std::max<std::int64_t>(size, 0)));
        // The high end is clamped to at least lo and at most size, so a window past the screen's
        // far edge gives an empty span.
        hi = static_cast<int>(std::clamp<std::int64_t>(b, lo, std::max<std::int64_t>(size, lo)));
    };
    raster::PixelRect r;
    cut(x, width, screen_width, r.x0, r.x1);
    cut(y, height, screen_height, r.y0, r.y1);
    // Any empty axis gives a default-constructed rectangle.
    if (r.empty()) return raster::PixelRect{};
    return r;
}

namespace {

// The tiles of each rectangle, in rows of runs: a run below one of the same
// columns lengthens its rectangle.
std::vector<raster::PixelRect> rects_of(const std::vector<char>& marked, int cols, int rows, const FrameSetup& setup) {
    constexpr int TILE = DamageTracker::TILE;
    std::vector<raster::PixelRect> done;
    // open holds the rectangles whose last row was the previous one. A rectangle not continued in
    // this row is moved to done.
    std::vector<raster::PixelRect> open;
    std::vector<raster::PixelRect> still_open;
    for (int r = 0; r < rows; ++r) {
        still_open.clear();
        const std::size_t base = static_cast<std::size_t>(r) * static_cast<std::size_t>(cols);
        for (int c = 0; c < cols;) {
            if (marked[base + static_cast<std::size_t>(c)] == 0) {
                ++c;
                continue;
            }
            const int c0 = c;
            while (c < cols && marked[base + static_cast<std::size_t>(c)] != 0) ++c;
            const int x0 = c0 * TILE;
            // A partial last column is cut at the canvas width, and the bottom at the canvas
            // height, so every rectangle lies inside the canvas.
            const int x1 = std::min(c * TILE, setup.width);
            // Only a run with exactly the same pixel columns lengthens a rectangle. A run that is
            // wider, narrower or shifted starts a new one and leaves the old one to close.
            const auto above = std::find_if(open.begin(), open.end(),
                                            [&](const raster::PixelRect& o) { return o.x0 == x0 && o.x1 == x1; });
            raster::PixelRect rect{x0, r * TILE, x1, std::min((r + 1) * TILE, setup.height)};
            if (above != open.end()) {
                rect.y0 = above->y0;
                open.erase(above);
            }
            still_open.push_back(rect);
        }
        done.insert(done.end(), open.begin(), open.end());
        open.swap(still_open);
    }
    done.insert(done.end(), open.begin(), open.end());
    // Rectangles come out in the order they close, not sorted by position.
    return done;
}

}  // namespace

// Sizes and seeds both grids, then hands tile rows to hash_tile_rows, either on the calling thread
// or in sections through spread_.run. Each call gets its own contiguous range of rows, and the
// ranges together cover every row once.
void DamageTracker::hash_tiles(const ImDrawData& data, const FrameSetup& setup, std::vector<std::uint64_t>& out,
                               int shift, std::vector<std::uint64_t>* moved) const {
    const int cols = (setup.width + TILE - 1) / TILE;
    const int rows = (setup.height + TILE - 1) / TILE;
    // Negative counts clamp to zero, so a canvas with no pixels gives empty grids and returns at
    // once.
    const std::size_t count = static_cast<std::size_t>(std::max(cols, 0)) * static_cast<std::size_t>(std::max(rows, 0));
    out.assign(count, TILE_SEED);
    if (moved != nullptr) moved->assign(count, TILE_SEED);
    if (count == 0) return;
    // The second grid receives the shapes shifted by `shift` rows, and is hashed only when
    // grid_count is 2.
    const TileGrid grids[2] = {{&out, 0, {}}, {moved, shift, {}}};
    const int grid_count = moved != nullptr ? 2 : 1;
    // Sections of tile rows on the threads, each walking every command
    // again: one a thread, and none of fewer rows than this.
    constexpr int MIN_SECTION_ROWS = 4;
    // Sections are capped by the thread count and by rows / 4. For example, 8 threads and 17 rows
    // give 4 sections; without a run function there is one.
    const int sections = spread_.run ? std::min(static_cast<int>(spread_.threads), rows / MIN_SECTION_ROWS) : 1;
    if (sections <= 1) {
        hash_tile_rows(data, setup, grids, grid_count, 0, rows);
        return;
    }
    spread_.run(static_cast<std::size_t>(sections), [&](std::size_t k) {
        const int section = static_cast<int>(k);
        // Integer division spreads the rows: 17 rows in 4 sections give the ranges 0–4, 4–8, 8–12
        // and 12–17.
        hash_tile_rows(data, setup, grids, grid_count, rows * section / sections, rows * (section + 1) / sections);
    });
}

// Walks the non-null lists with running offsets into the flattened copies. Any difference in
// counts, bytes or a command's clip, texture, offsets, count or callback returns false.
bool DamageTracker::same_as_shown(const ImDrawData& data) const {
    std::size_t v = 0;
    std::size_t i = 0;
    std::size_t c = 0;
    std::size_t n = 0;
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList* list = data.CmdLists[l];
        if (list == nullptr) continue;
        // Checked first, so the copies hold at least this list's elements at the current offsets.
        if (n + 3 > shown_.sizes.size() || shown_.sizes[n] != list->VtxBuffer.Size ||
            shown_.sizes[n + 1] != list->IdxBuffer.Size || shown_.sizes[n + 2] != list->CmdBuffer.Size) {
            return false;
        }
        n += 3;
        const auto vs = static_cast<std::size_t>(list->VtxBuffer.Size);
        const auto is = static_cast<std::size_t>(list->IdxBuffer.Size);
        if (vs > 0 && std::memcmp(list->VtxBuffer.Data, shown_.vertices.data() + v, vs * sizeof(ImDrawVert)) != 0) {
            return false;
        }
        if (is > 0 && std::memcmp(list->IdxBuffer.Data, shown_.indices.data() + i, is * sizeof(ImDrawIdx)) != 0) {
            return false;
        }
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            const ImDrawCmd& was = shown_.commands[c++];
            // The clip is compared byte for byte, matching the hashing of its bits.
            if (std::memcmp(&cmd.ClipRect, &was.ClipRect, sizeof cmd.ClipRect) != 0 || cmd.TextureId != was.TextureId ||
                cmd.VtxOffset != was.VtxOffset || cmd.IdxOffset != was.IdxOffset || cmd.ElemCount != was.ElemCount ||
                cmd.UserCallback != was.UserCallback) {
                return false;
            }
        }
        v += vs;
        i += is;
    }
    // False as well when this frame has fewer non-null lists than the kept one.
    return n == shown_.sizes.size();
}

// Flattens the non-null lists into shown_ in list order, three sizes per list, the layout
// same_as_shown reads back.
void DamageTracker::keep(const ImDrawData& data) {
    shown_.vertices.clear();
    shown_.indices.clear();
    shown_.commands.clear();
    shown_.sizes.clear();
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList* list = data.CmdLists[l];
        if (list == nullptr) continue;
        shown_.vertices.insert(shown_.vertices.end(), list->VtxBuffer.begin(), list->VtxBuffer.end());
        shown_.indices.insert(shown_.indices.end(), list->IdxBuffer.begin(), list->IdxBuffer.end());
        shown_.commands.insert(shown_.commands.end(), list->CmdBuffer.begin(), list->CmdBuffer.end());
        shown_.sizes.insert(shown_.sizes.end(), {list->VtxBuffer.Size, list->IdxBuffer.Size, list->CmdBuffer.Size});
    }
}

// Looks for no move, so only the redraw rectangles of the result matter.
std::vector<raster::PixelRect> DamageTracker::update(const ImDrawData& data, const FrameSetup& setup) {
    return update(data, setup, 0).redraw;
}

// Forced whole redraws and unchanged frames are decided first. Only then are tiles hashed,
// together with a shifted grid when a move is plausible.
Damage DamageTracker::update(const ImDrawData& data, const FrameSetup& setup, int moved_rows) {
    const raster::PixelRect whole{0, 0, std::max(setup.width, 0), std::max(setup.height, 0)};
    const ImVec2 scale = data.FramebufferScale;
    bool redraw_all = !known_ || !(setup == setup_) || display_pos_.x != data.DisplayPos.x ||
                      display_pos_.y != data.DisplayPos.y || display_size_.x != data.DisplaySize.x ||
                      display_size_.y != data.DisplaySize.y || scale_.x != scale.x || scale_.y != scale.y;
    for (int l = 0; l < data.CmdListsCount && !redraw_all; ++l) {
        const ImDrawList* list = data.CmdLists[l];
        if (list == nullptr) continue;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // What a callback draws is not in the lists.
            if (cmd.UserCallback != nullptr && cmd.UserCallback != ImDrawCallback_ResetRenderState) redraw_all = true;
        }
    }
    if (!redraw_all && known_ && same_as_shown(data)) return {};
    keep(data);
    // A move of a whole tile or more that stays on the canvas.
    const bool look = !redraw_all && moved_rows != 0 && std::abs(moved_rows) <= setup.height - TILE;
    // moved_ is filled only when looking.
    hash_tiles(data, setup, next_, moved_rows, look ? &moved_ : nullptr);
    known_ = true;
    setup_ = setup;
    display_pos_ = data.DisplayPos;
    display_size_ = data.DisplaySize;
    scale_ = scale;
    if (redraw_all || next_.size() != tiles_.size()) {
        tiles_.swap(next_);
        Damage all;
        if (!whole.empty()) all.redraw.push_back(whole);
        return all;
    }
    // dy is 0 when not looking, and compare then marks every changed tile for redraw.
    Damage out = compare(setup, look ? moved_rows : 0);
    // Swapped only after compare, which reads both next_ and the last frame's tiles_.
    tiles_.swap(next_);
    return out;
}

// Sorts each changed tile into moving, when the last frame showed its content dy rows away, or
// redraw. It then turns each set into rectangles.
Damage DamageTracker::compare(const FrameSetup& setup, int dy) const {
    const int cols = (setup.width + TILE - 1) / TILE;
    const int rows = cols > 0 ? static_cast<int>(next_.size()) / cols : 0;
    const auto at = [&](int c, int r) { return static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c); };
    // True only for tiles wholly inside the canvas, so a changed partial edge tile is always
    // redrawn.
    const auto whole_tile = [&](int c, int r) { return (c + 1) * TILE <= setup.width && (r + 1) * TILE <= setup.height; };
    std::vector<char> redraw(next_.size(), 0);
    std::vector<char> moving(next_.size(), 0);
    bool any_moving = false;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            if (next_[at(c, r)] == tiles_[at(c, r)]) continue;
            // A whole tile whose rows, dy rows up, lie in tiles of the last
            // frame that show what this one does there moved.
            const int from = r * TILE - dy;
            // The source rows must lie wholly on the canvas.
            if (dy != 0 && whole_tile(c, r) && from >= 0 && from + TILE <= setup.height) {
                bool shown = true;
                for (int t = from / TILE; t <= (from + TILE - 1) / TILE && shown; ++t) {
                    // moved_ places this frame's shapes dy rows higher. Equality with tiles_ at a
                    // source tile means the last frame drew there what this frame draws dy rows
                    // lower.
                    shown = whole_tile(c, t) && moved_[at(c, t)] == tiles_[at(c, t)];
                }
                if (shown) {
                    moving[at(c, r)] = 1;
                    any_moving = true;
                    continue;
                }
            }
            redraw[at(c, r)] = 1;
        }
    }

    Damage out;
    if (any_moving) {
        out.move.dy = dy;
        out.move.rects = rects_of(moving, cols, rows, setup);
        if (out.move.rects.size() > MAX_REGIONS) {
            // The largest moves are kept; the tiles of the others are drawn.
            std::stable_sort(
                out.move.rects.begin(), out.move.rects.end(),
                [](const raster::PixelRect& a, const raster::PixelRect& b) { return a.area() > b.area(); });
            for (std::size_t k = MAX_REGIONS; k < out.move.rects.size(); ++k) {
                const raster::PixelRect& m = out.move.rects[k];
                // Moving tiles are whole tiles, so each rectangle's edges are multiples of TILE
                // and the divisions recover its tile ranges exactly.
                for (int r = m.y0 / TILE; r < m.y1 / TILE; ++r) {
                    for (int c = m.x0 / TILE; c < m.x1 / TILE; ++c) redraw[at(c, r)] = 1;
                }
            }
            out.move.rects.resize(MAX_REGIONS);
        }
        // Moving down, the lowest first: no rectangle's source is written
        // before it is read.
        std::stable_sort(out.move.rects.begin(), out.move.rects.end(),
                         [dy](const raster::PixelRect& a, const raster::PixelRect& b) {
                             // For example, with dy 100, rectangles starting at rows 640, 320 and
                             // 0 are moved in that order.
                             return dy > 0 ? a.y0 > b.y0 : a.y0 < b.y0;
                         });
    }
    // The redraw rectangles never overlap the kept moves, since each tile carries at most one
    // mark.
    out.redraw = rects_of(redraw, cols, rows, setup);
    if (out.redraw.size() > MAX_REGIONS) {
        // Merged into their bounding box, which may also cover moving or unchanged tiles.
        raster::PixelRect box = out.redraw.front();
        for (const raster::PixelRect& d : out.redraw) {
            box = raster::PixelRect{std::min(box.x0, d.x0), std::min(box.y0, d.y0), std::max(box.x1, d.x1),
                                    std::max(box.y1, d.y1)};
        }
        out.redraw = {box};
    }
    return out;
}

}  // namespace ui::toolkit::damage
