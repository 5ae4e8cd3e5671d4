// The tile hasher: each shape adds to the tiles it reaches a value of what
// it draws there, read as the rasteriser reads the draw lists.
#include "ui/toolkit/damage/tile_hasher.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "ui/toolkit/raster/raster_shapes.hpp"

namespace ui::toolkit::damage {

namespace {

namespace rs = raster::raster_shapes;

// A 64-bit finaliser: every input bit reaches every output bit.
std::uint64_t fmix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 33;
    return h;
}

// Order matters: the same triangles drawn in another order blend otherwise.
std::uint64_t combine(std::uint64_t h, std::uint64_t v) { return fmix(h * 0x9E3779B97F4A7C15ULL ^ v); }

std::uint64_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Mixed into a tile of the moved hashes for a shape that reaches too far to
// be drawn alike wherever it is placed: no tile of a frame hashes to it.
constexpr std::uint64_t NOT_MOVABLE = 0x6A09E667F3BCC909ULL;

// A frame's shapes into tile hashes, as the fast fill draws them: quads as
// rectangles, other triangles one by one. Each shape adds to the tiles it
// reaches a value of what it draws there, taken from the tile's corner, so
// that the same drawing some rows away hashes alike in its tiles.
class TileHasher {
public:
    static constexpr int TILE = DamageTracker::TILE;

    using Grid = TileGrid;

    // Hashes the tiles of rows [row0, row1) only: what lies in no tile of
    // those rows is passed over, and every tile of them gets the hash a
    // hasher of all rows gives it.
    TileHasher(const ImDrawData& data, const FrameSetup& setup, const Grid* grids, int grid_count, int row0, int row1)
        : data_(data),
          setup_(setup),
          grid_count_(grid_count),
          section_y0_(row0 * TILE),
          section_y1_(std::min(row1 * TILE, setup.height)),
          cols_((setup.width + TILE - 1) / TILE),
          origin_(data.DisplayPos),
          scale_(raster::raster_shapes::frame_scale(data)),
          window_w_(raster::raster_shapes::window_extent(data.DisplaySize.x, scale_.x, setup.left + setup.width)),
          window_h_(raster::raster_shapes::window_extent(data.DisplaySize.y, scale_.y, setup.top + setup.height)) {
        for (int g = 0; g < grid_count; ++g) grids_[g] = grids[g];
    }

    void run() {
        for (int l = 0; l < data_.CmdListsCount; ++l) {
            const ImDrawList* list = data_.CmdLists[l];
            if (list == nullptr) continue;
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                if (cmd.UserCallback != nullptr) continue;  // the caller saw them: everything is drawn
                if (set_clip(cmd)) command(*list, cmd);
            }
        }
    }

private:

    // The command's clip in each grid, cut to the section's rows (whole tile
    // rows, or the canvas's last: the part of the clip inside each of their
    // tiles is the part of the whole clip); false when it reaches no tile.
    bool set_clip(const ImDrawCmd& cmd) {
        if (!rs::clip_of(cmd.ClipRect, origin_, scale_, window_w_, window_h_, window_clip_)) return false;
        bool any = false;
        for (int g = 0; g < grid_count_; ++g) {
            Grid& grid = grids_[g];
            grid.clip = window_clip_.moved(-setup_.left, -setup_.top - grid.shift)
                            .cut_to(raster::PixelRect{0, section_y0_, setup_.width, section_y1_});
            any = any || !grid.clip.empty();
        }
        cmd_hash_ = combine(TILE_SEED, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(cmd.TextureId)));
        return any;
    }

    // Whether a shape over the window rows lo_y … hi_y may reach a tile of
    // the section in a grid: its tiles are found from its snapped vertices
    // with two pixels to spare, always within four pixels of these.
    bool reaches(float lo_y, float hi_y) const {
        constexpr float SPARE = 4.0F;
        for (int g = 0; g < grid_count_; ++g) {
            const Grid& grid = grids_[g];
            if (grid.clip.empty()) continue;
            const auto top = static_cast<float>(setup_.top + grid.shift);
            if (hi_y + SPARE >= static_cast<float>(grid.clip.y0) + top &&
                lo_y - SPARE <= static_cast<float>(grid.clip.y1) + top) {
                return true;
            }
        }
        return false;
    }

    float wx(const ImDrawVert& v) const { return rs::window_px(v.pos.x, origin_.x, scale_.x); }
    float wy(const ImDrawVert& v) const { return rs::window_px(v.pos.y, origin_.y, scale_.y); }

    void command(const ImDrawList& list, const ImDrawCmd& cmd) {
        const auto indices = static_cast<unsigned>(list.IdxBuffer.Size);
        const ImDrawVert* vtx = list.VtxBuffer.Data;
        for (unsigned i = 0; i + 3 <= cmd.ElemCount; i += 3) {
            if (cmd.IdxOffset + i + 3 > indices) break;
            unsigned vi[3];
            if (!rs::triangle_at(list, cmd, i, vi)) continue;
            unsigned fourth = 0;
            if (rs::quad_at(list, cmd, i, vi, origin_, scale_, fourth)) {
                const ImDrawVert* v[4] = {&vtx[vi[0]], &vtx[vi[1]], &vtx[vi[2]], &vtx[fourth]};
                rectangle(v);
                i += 3;
                continue;
            }
            // A run of one-coloured triangles around one vertex (a filled
            // rounded box, a circle) is one polygon.
            const ImDrawVert& a = vtx[vi[0]];
            fan_.assign({vi[0], vi[1], vi[2]});
            unsigned end = i + 3;
            const bool one_fill = same_fill(a, vtx[vi[1]]) && same_fill(a, vtx[vi[2]]);
            if (one_fill) {
                while (end + 3 <= cmd.ElemCount && cmd.IdxOffset + end + 3 <= indices) {
                    unsigned next[3];
                    unsigned f = 0;
                    if (!rs::triangle_at(list, cmd, end, next) || rs::quad_at(list, cmd, end, next, origin_, scale_, f) ||
                        next[0] != vi[0] || next[1] != fan_.back() || !same_fill(a, vtx[next[2]])) {
                        break;
                    }
                    fan_.push_back(next[2]);
                    end += 3;
                }
            }
            polygon(vtx, one_fill);
            i = end - 3;
        }
    }

    static bool same_fill(const ImDrawVert& a, const ImDrawVert& b) {
        return a.col == b.col && a.uv.x == b.uv.x && a.uv.y == b.uv.y;
    }

    // What one colour over whole pixels draws, wherever it is.
    std::uint64_t fill_hash(const ImDrawVert& v) const {
        std::uint64_t fill = combine(cmd_hash_, 1U);
        fill = combine(fill, bits(v.uv.x) << 32 | bits(v.uv.y));
        return combine(fill, v.col);
    }

    // The colour over the part of the box `p` (canvas pixels of the grid,
    // inside its clip) in each tile of the rows r0..r1 and columns c0..c1.
    static std::uint64_t part_of(const raster::PixelRect& p, int tx, int ty) {
        return static_cast<std::uint64_t>(std::max(p.x0 - tx, 0)) |
               static_cast<std::uint64_t>(std::max(p.y0 - ty, 0)) << 8 |
               static_cast<std::uint64_t>(std::min(p.x1 - tx, TILE)) << 16 |
               static_cast<std::uint64_t>(std::min(p.y1 - ty, TILE)) << 24;
    }
    void fill_tiles(const Grid& grid, std::uint64_t fill, const raster::PixelRect& p, int r, int c0, int c1) const {
        std::uint64_t* row = grid.tiles->data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_);
        for (int c = c0; c < c1; ++c) row[c] = combine(row[c], fill ^ part_of(p, c * TILE, r * TILE) << 32);
    }

    void rectangle(const ImDrawVert* const (&v)[4]) {
        const float ax = wx(*v[0]);
        const float ay = wy(*v[0]);
        const float cx = wx(*v[2]);
        const float cy = wy(*v[2]);
        // What is not finite draws nothing: a rectangle reads its corners a and c.
        if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(cx) || !std::isfinite(cy)) return;
        if (!reaches(std::min(ay, cy), std::max(ay, cy))) return;
        if (v[0]->uv.x != v[2]->uv.x || v[0]->uv.y != v[2]->uv.y) {
            shape(v, 4, nullptr);
            return;
        }
        // One colour over a box of whole pixels: what it draws in a tile is
        // that colour over the box's part in the tile, so a fill larger than
        // the tile hashes alike wherever it is.
        const std::int64_t sax = rs::snapped(ax);
        const std::int64_t say = rs::snapped(ay);
        const std::int64_t scx = rs::snapped(cx);
        const std::int64_t scy = rs::snapped(cy);
        if (sax == scx || say == scy) return;
        const rs::PixelSpan box =
            rs::rect_pixels(std::min(sax, scx), std::min(say, scy), std::max(sax, scx), std::max(say, scy));
        const std::uint64_t fill = fill_hash(*v[0]);
        for (int g = 0; g < grid_count_; ++g) {
            const Grid& grid = grids_[g];
            if (grid.clip.empty()) continue;
            const std::int64_t top = static_cast<std::int64_t>(setup_.top) + grid.shift;
            const auto cut = [](std::int64_t x, int lo, int hi) { return static_cast<int>(std::clamp<std::int64_t>(x, lo, hi)); };
            const raster::PixelRect p{
                cut(box.x0 - setup_.left, grid.clip.x0, grid.clip.x1), cut(box.y0 - top, grid.clip.y0, grid.clip.y1),
                cut(box.x1 - setup_.left, grid.clip.x0, grid.clip.x1), cut(box.y1 - top, grid.clip.y0, grid.clip.y1)};
            if (p.empty()) continue;
            for (int r = p.y0 / TILE; r < (p.y1 + TILE - 1) / TILE; ++r) {
                fill_tiles(grid, fill, p, r, p.x0 / TILE, (p.x1 + TILE - 1) / TILE);
            }
        }
    }

    // The tiles of rows [r0, r1) whose pixels inside the clip the polygon
    // covers whole, a range of columns a row; per grid.
    struct Inside {
        int r0 = 0;
        std::vector<std::pair<int, int>> cols;
        bool has(int r, int c) const {
            const int k = r - r0;
            return k >= 0 && k < static_cast<int>(cols.size()) && c >= cols[static_cast<std::size_t>(k)].first &&
                   c < cols[static_cast<std::size_t>(k)].second;
        }
    };

    // The fan fan_[0], fan_[1] … fan_[n]: its triangles one by one, except
    // in the tiles it covers whole with one colour, which get that colour
    // as a rectangle over them would.
    void polygon(const ImDrawVert* vtx, bool one_fill) {
        const std::size_t n = fan_.size();
        // A fan wholly outside the section's rows adds to none of its tiles.
        float top_y = std::numeric_limits<float>::infinity();
        float bottom_y = -top_y;
        bool finite = true;
        for (const unsigned k : fan_) {
            const float y = wy(vtx[k]);
            finite = finite && std::isfinite(y);
            top_y = std::min(top_y, y);
            bottom_y = std::max(bottom_y, y);
        }
        if (finite && !reaches(top_y, bottom_y)) return;
        points_.clear();
        bool direct = true;
        std::int64_t lo_x = std::numeric_limits<std::int64_t>::max();
        std::int64_t lo_y = lo_x;
        std::int64_t hi_x = std::numeric_limits<std::int64_t>::min();
        std::int64_t hi_y = hi_x;
        for (const unsigned k : fan_) {
            const float x = wx(vtx[k]);
            const float y = wy(vtx[k]);
            if (!std::isfinite(x) || !std::isfinite(y) || !rs::near(x, x, y, y)) {
                direct = false;
                break;
            }
            points_.push_back({rs::snapped(x), rs::snapped(y)});
            lo_x = std::min(lo_x, points_.back().first);
            hi_x = std::max(hi_x, points_.back().first);
            lo_y = std::min(lo_y, points_.back().second);
            hi_y = std::max(hi_y, points_.back().second);
        }
        const std::int64_t span = TILE * rs::SUB;
        const int sense = one_fill && direct && hi_x - lo_x >= span && hi_y - lo_y >= span ? convex_sense() : 0;
        if (sense != 0) {
            const raster::PixelRect box{
                static_cast<int>(rs::floor_div(lo_x, rs::SUB)), static_cast<int>(rs::floor_div(lo_y, rs::SUB)),
                static_cast<int>(rs::ceil_div(hi_x, rs::SUB)), static_cast<int>(rs::ceil_div(hi_y, rs::SUB))};
            for (int g = 0; g < grid_count_; ++g) inside_of(grids_[g], sense, box, inside_[g]);
            const std::uint64_t fill = fill_hash(vtx[fan_[0]]);
            for (int g = 0; g < grid_count_; ++g) {
                const Inside& in = inside_[g];
                for (std::size_t k = 0; k < in.cols.size(); ++k) {
                    const auto [c0, c1] = in.cols[k];
                    if (c0 < c1) fill_tiles(grids_[g], fill, grids_[g].clip, in.r0 + static_cast<int>(k), c0, c1);
                }
            }
        }
        for (std::size_t k = 1; k + 1 < n; ++k) {
            const ImDrawVert* v[4] = {&vtx[fan_[0]], &vtx[fan_[k]], &vtx[fan_[k + 1]], nullptr};
            shape(v, 3, sense != 0 ? inside_ : nullptr);
        }
    }

    // The sense the fan turns in (1 or -1) when its triangles cover a convex
    // polygon without overlapping (each triangle turns that way or is flat,
    // the fan turns less than half a turn around its first point, and the
    // outline turns one way); 0 otherwise.
    int convex_sense() const {
        const std::size_t n = points_.size();
        const auto cross = [&](std::size_t o, std::size_t a, std::size_t b) {
            const auto& po = points_[o];
            const auto& pa = points_[a];
            const auto& pb = points_[b];
            return (pa.first - po.first) * (pb.second - po.second) - (pa.second - po.second) * (pb.first - po.first);
        };
        int sense = 0;
        for (std::size_t k = 1; k + 1 < n && sense == 0; ++k) {
            const std::int64_t c = cross(0, k, k + 1);
            sense = c > 0 ? 1 : c < 0 ? -1 : 0;
        }
        if (sense == 0) return 0;
        for (std::size_t k = 1; k + 1 < n; ++k) {
            if (sense * cross(0, k, k + 1) < 0 || sense * cross(0, 1, k + 1) < 0) return 0;
        }
        for (std::size_t k = 0; k < n; ++k) {
            if (sense * cross(k, (k + 1) % n, (k + 2) % n) < 0) return 0;
        }
        return sense;
    }

    // Whether the pixel centre (x, y) (window sub-pixels) lies strictly
    // inside every edge of the outline.
    bool strictly_inside(std::int64_t x, std::int64_t y, int sense) const {
        const std::size_t n = points_.size();
        for (std::size_t k = 0; k < n; ++k) {
            const auto& a = points_[k];
            const auto& b = points_[(k + 1) % n];
            const std::int64_t c = (b.first - a.first) * (y - a.second) - (b.second - a.second) * (x - a.first);
            if (sense * c <= 0) return false;
        }
        return true;
    }

    // `box`: the outline's bounds in window pixels.
    void inside_of(const Grid& grid, int sense, const raster::PixelRect& box, Inside& out) const {
        out.cols.clear();
        out.r0 = 0;
        const std::int64_t top = static_cast<std::int64_t>(setup_.top) + grid.shift;
        const raster::PixelRect area{
            std::max(grid.clip.x0, box.x0 - setup_.left), std::max(grid.clip.y0, box.y0 - static_cast<int>(top)),
            std::min(grid.clip.x1, box.x1 - setup_.left), std::min(grid.clip.y1, box.y1 - static_cast<int>(top))};
        if (area.empty()) return;
        out.r0 = area.y0 / TILE;
        const int r1 = (area.y1 + TILE - 1) / TILE;
        const int c0 = area.x0 / TILE;
        const int c1 = (area.x1 + TILE - 1) / TILE;
        // A tile's pixels inside the clip are covered when the four corner
        // pixels of that part are: the outline is convex.
        const auto covered = [&](int r, int c) {
            const raster::PixelRect p{std::max(c * TILE, grid.clip.x0), std::max(r * TILE, grid.clip.y0),
                                      std::min((c + 1) * TILE, grid.clip.x1), std::min((r + 1) * TILE, grid.clip.y1)};
            if (p.empty()) return false;
            const std::int64_t x0 = (p.x0 + setup_.left) * rs::SUB + rs::HALF;
            const std::int64_t x1 = (p.x1 - 1 + setup_.left) * rs::SUB + rs::HALF;
            const std::int64_t y0 = (p.y0 + top) * rs::SUB + rs::HALF;
            const std::int64_t y1 = (p.y1 - 1 + top) * rs::SUB + rs::HALF;
            return strictly_inside(x0, y0, sense) && strictly_inside(x1, y0, sense) && strictly_inside(x0, y1, sense) &&
                   strictly_inside(x1, y1, sense);
        };
        for (int r = out.r0; r < r1; ++r) {
            int a = c0;
            while (a < c1 && !covered(r, a)) ++a;
            int b = c1;
            while (b > a && !covered(r, b - 1)) --b;
            out.cols.emplace_back(a, b);
        }
    }

    // A triangle (three vertices) or a textured rectangle (four) where it
    // lies in the window.
    struct Placed {
        int n = 0;
        // Its vertices in window pixels, and their bounds (a rectangle's
        // from its corners a, b and c).
        float x[4] = {};
        float y[4] = {};
        float lo_x = 0.0F;
        float hi_x = 0.0F;
        float lo_y = 0.0F;
        float hi_y = 0.0F;
        // A triangle reaching far is cut to the whole clip before it is
        // filled: its pixels depend on where it is, not only on what
        // reaches the tile.
        bool far = false;
        // Unless far: where the rasteriser puts the vertices (sub-pixels),
        // and the shape's box in whole window pixels, widened by two for
        // the rounding of pixel centres.
        std::int64_t sx[4] = {};
        std::int64_t sy[4] = {};
        std::int64_t box_x0 = 0;
        std::int64_t box_y0 = 0;
        std::int64_t box_x1 = 0;
        std::int64_t box_y1 = 0;
    };

    // The tiles [c0, c1) × [r0, r1) of a grid that a shape may reach.
    struct TileSpan {
        int c0 = 0;
        int r0 = 0;
        int c1 = 0;
        int r1 = 0;
    };

    // A triangle (three vertices) or a textured rectangle (four), placed in
    // each tile it reaches from the tile's corner; not in the tiles of
    // `skip` (per grid).
    void shape(const ImDrawVert* const (&v)[4], int n, const Inside* skip) {
        Placed p;
        if (!place(v, n, p)) return;
        const std::uint64_t h = hash_of(v, p);
        for (int g = 0; g < grid_count_; ++g) {
            const Grid& grid = grids_[g];
            if (grid.clip.empty()) continue;
            TileSpan span;
            if (!tiles_reached(grid, p, span)) continue;
            add_to_tiles(grid, p, h, span, skip != nullptr ? &skip[g] : nullptr);
        }
    }

    // Where the shape lies; false when it draws nothing or reaches no tile
    // of the section.
    bool place(const ImDrawVert* const (&v)[4], int n, Placed& p) const {
        p.n = n;
        for (int k = 0; k < n; ++k) {
            p.x[k] = wx(*v[k]);
            p.y[k] = wy(*v[k]);
        }
        // What is not finite draws nothing: a rectangle reads its corners a
        // and c, a triangle all three.
        const auto finite = [&](int k) { return std::isfinite(p.x[k]) && std::isfinite(p.y[k]); };
        if (n == 4 ? !(finite(0) && finite(2)) : !(finite(0) && finite(1) && finite(2))) return false;
        p.lo_x = std::min({p.x[0], p.x[1], p.x[2]});
        p.hi_x = std::max({p.x[0], p.x[1], p.x[2]});
        p.lo_y = std::min({p.y[0], p.y[1], p.y[2]});
        p.hi_y = std::max({p.y[0], p.y[1], p.y[2]});
        if (!reaches(p.lo_y, p.hi_y)) return false;
        p.far = n == 3 && !rs::near(p.lo_x, p.hi_x, p.lo_y, p.hi_y);
        if (p.far) return true;
        for (int k = 0; k < n; ++k) {
            p.sx[k] = rs::snapped(p.x[k]);
            p.sy[k] = rs::snapped(p.y[k]);
        }
        std::int64_t lo_sx = p.sx[0];
        std::int64_t hi_sx = p.sx[0];
        std::int64_t lo_sy = p.sy[0];
        std::int64_t hi_sy = p.sy[0];
        for (int k = 1; k < n; ++k) {
            lo_sx = std::min(lo_sx, p.sx[k]);
            hi_sx = std::max(hi_sx, p.sx[k]);
            lo_sy = std::min(lo_sy, p.sy[k]);
            hi_sy = std::max(hi_sy, p.sy[k]);
        }
        p.box_x0 = rs::floor_div(lo_sx, rs::SUB) - 2;
        p.box_y0 = rs::floor_div(lo_sy, rs::SUB) - 2;
        p.box_x1 = rs::ceil_div(hi_sx, rs::SUB) + 2;
        p.box_y1 = rs::ceil_div(hi_sy, rs::SUB) + 2;
        return true;
    }

    // What the shape draws, wherever it is placed unless it reaches far:
    // its vertices from the first as the rasteriser puts them, or as they
    // are with the whole clip.
    std::uint64_t hash_of(const ImDrawVert* const (&v)[4], const Placed& p) const {
        const int n = p.n;
        std::uint64_t h = combine(cmd_hash_, static_cast<std::uint64_t>(n));
        if (p.far) {
            for (int k = 0; k < n; ++k) h = combine(h, bits(p.x[k]) << 32 | bits(p.y[k]));
            h = combine(h, static_cast<std::uint64_t>(static_cast<std::uint32_t>(window_clip_.x0)) << 32 |
                               static_cast<std::uint32_t>(window_clip_.y0));
            h = combine(h, static_cast<std::uint64_t>(static_cast<std::uint32_t>(window_clip_.x1)) << 32 |
                               static_cast<std::uint32_t>(window_clip_.y1));
        } else {
            for (int k = 1; k < n; ++k) {
                if (n == 4 && k != 2) continue;
                h = combine(h, static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.sx[k] - p.sx[0])) << 32 |
                                   static_cast<std::uint32_t>(p.sy[k] - p.sy[0]));
            }
        }
        // A rectangle's pixels follow from its corners a and c and the
        // colour of a (its other corners agree with them); a triangle's from
        // all three.
        for (int k = 0; k < n; k += n == 4 ? 2 : 1) h = combine(h, bits(v[k]->uv.x) << 32 | bits(v[k]->uv.y));
        h = combine(h, v[0]->col);
        if (n == 3) h = combine(h, static_cast<std::uint64_t>(v[1]->col) << 32 | v[2]->col);
        return h;
    }

    // The tiles of the grid the shape may reach inside its clip; false when
    // none.
    bool tiles_reached(const Grid& grid, const Placed& p, TileSpan& span) const {
        const double top = static_cast<double>(setup_.top) + grid.shift;
        if (p.far) {
            // Widened by two pixels for the rounding of pixel centres.
            const double x0 = std::max(std::floor(p.lo_x - setup_.left) - 2.0, static_cast<double>(grid.clip.x0));
            const double y0 = std::max(std::floor(p.lo_y - top) - 2.0, static_cast<double>(grid.clip.y0));
            const double x1 = std::min(std::ceil(p.hi_x - setup_.left) + 2.0, static_cast<double>(grid.clip.x1));
            const double y1 = std::min(std::ceil(p.hi_y - top) + 2.0, static_cast<double>(grid.clip.y1));
            if (!(x0 < x1) || !(y0 < y1)) return false;  // also false for NaN
            span = {static_cast<int>(x0) / TILE, static_cast<int>(y0) / TILE, (static_cast<int>(x1) + TILE - 1) / TILE,
                    (static_cast<int>(y1) + TILE - 1) / TILE};
            return true;
        }
        const auto t = static_cast<std::int64_t>(top);
        const std::int64_t x0 = std::max<std::int64_t>(p.box_x0 - setup_.left, grid.clip.x0);
        const std::int64_t y0 = std::max<std::int64_t>(p.box_y0 - t, grid.clip.y0);
        const std::int64_t x1 = std::min<std::int64_t>(p.box_x1 - setup_.left, grid.clip.x1);
        const std::int64_t y1 = std::min<std::int64_t>(p.box_y1 - t, grid.clip.y1);
        if (x0 >= x1 || y0 >= y1) return false;
        span = {static_cast<int>(x0) / TILE, static_cast<int>(y0) / TILE, static_cast<int>((x1 + TILE - 1) / TILE),
                static_cast<int>((y1 + TILE - 1) / TILE)};
        return true;
    }

    // Mixes the shape's hash `h` into each tile of the span but those of
    // `skip`, with its place from the tile's corner and the part of the
    // clip inside the tile.
    void add_to_tiles(const Grid& grid, const Placed& p, std::uint64_t h, const TileSpan& span,
                      const Inside* skip) const {
        const double top = static_cast<double>(setup_.top) + grid.shift;
        std::uint64_t* tiles = grid.tiles->data();
        for (int r = span.r0; r < span.r1; ++r) {
            const int ty = r * TILE;
            const int cy0 = std::max(grid.clip.y0 - ty, 0);
            const int cy1 = std::min(grid.clip.y1 - ty, TILE);
            const auto rel_y = static_cast<std::uint32_t>(
                p.sy[0] - (static_cast<std::int64_t>(ty) + static_cast<std::int64_t>(top)) * rs::SUB);
            std::uint64_t* row = tiles + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_);
            for (int c = span.c0; c < span.c1; ++c) {
                if (skip != nullptr && skip->has(r, c)) continue;
                const int tx = c * TILE;
                const int cx0 = std::max(grid.clip.x0 - tx, 0);
                const int cx1 = std::min(grid.clip.x1 - tx, TILE);
                // The part of the clip inside the tile, from its corner.
                const auto clip = static_cast<std::uint64_t>(cx0) | static_cast<std::uint64_t>(cy0) << 8 |
                                  static_cast<std::uint64_t>(cx1) << 16 | static_cast<std::uint64_t>(cy1) << 24;
                if (p.far) {
                    row[c] = combine(row[c], grid.shift != 0 ? NOT_MOVABLE : h ^ clip);
                    continue;
                }
                const auto rel_x =
                    static_cast<std::uint32_t>(p.sx[0] - (static_cast<std::int64_t>(tx) + setup_.left) * rs::SUB);
                const std::uint64_t at = static_cast<std::uint64_t>(rel_x) << 32 | rel_y;
                row[c] = combine(row[c], h ^ at * 0x9E3779B97F4A7C15ULL ^ clip * 0xC2B2AE3D27D4EB4FULL);
            }
        }
    }

    const ImDrawData& data_;
    const FrameSetup& setup_;
    Grid grids_[2];
    int grid_count_;
    int section_y0_;
    int section_y1_;
    int cols_;
    ImVec2 origin_;
    ImVec2 scale_;
    int window_w_;
    int window_h_;
    raster::PixelRect window_clip_;
    std::uint64_t cmd_hash_ = 0;
    std::vector<unsigned> fan_;
    std::vector<std::pair<std::int64_t, std::int64_t>> points_;
    Inside inside_[2];
};

}  // namespace

void hash_tile_rows(const ImDrawData& data, const FrameSetup& setup, const TileGrid* grids, int grid_count, int row0,
                    int row1) {
    TileHasher(data, setup, grids, grid_count, row0, row1).run();
}

}  // namespace ui::toolkit::damage
