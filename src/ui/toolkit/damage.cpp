// Tile hashes of a frame's triangles, and the rectangles where they differ.
#include "ui/toolkit/damage.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace ui::toolkit {

// Each axis is cut separately: the visible span runs from where the screen's near edge falls
// inside the window to where its far edge does, both held within [0, size]. For example, x = -30,
// width 100 and screen 50 give lo 30 and hi 80, in window pixels.
PixelRect visible_part(int x, int y, int width, int height, int screen_width, int screen_height) {
    // In 64 bits: a window far off the screen may sit near the protocol's limits.
    const auto cut = [](std::int64_t at, std::int64_t size, std::int64_t screen, int& lo, int& hi) {
        const std::int64_t a = std::max<std::int64_t>(0, -at);
        const std::int64_t b = std::min<std::int64_t>(size, screen - at);
        lo = static_cast<int>(std::clamp<std::int64_t>(a, 0, std::max<std::int64_t>(size, 0)));
        // The high end is never below lo, so a window wholly past the screen's far edge gives an
        // empty span and not a reversed one. For example, x = 200, width 100 and screen 50 give 0
        // to 0. A negative size gives 0 to 0 as well.
        hi = static_cast<int>(std::clamp<std::int64_t>(b, lo, std::max<std::int64_t>(size, lo)));
    };
    PixelRect r;
    cut(x, width, screen_width, r.x0, r.x1);
    cut(y, height, screen_height, r.y0, r.y1);
    // An empty span on either axis collapses the whole result to a default-constructed rectangle,
    // so callers see one form of nothing visible.
    if (r.empty()) return PixelRect{};
    return r;
}

namespace {

// The starting value of every tile and every command hash. A tile that no triangle reaches keeps
// exactly this value in both frames.
constexpr std::uint64_t SEED = 0x243F6A8885A308D3ULL;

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

// The raw bit pattern of the float, widened so that two of them can be packed into one 64-bit
// combine input. Because bits are hashed rather than values, 0.0 and -0.0 hash differently.
std::uint64_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Folds one vertex's position, texture coordinate and colour into h in that order. Each pair is
// packed with x in the high 32 bits and y in the low.
std::uint64_t vertex_hash(std::uint64_t h, const ImDrawVert& v) {
    h = combine(h, bits(v.pos.x) << 32 | bits(v.pos.y));
    h = combine(h, bits(v.uv.x) << 32 | bits(v.uv.y));
    return combine(h, v.col);
}

// Tiles [c0, c1) × [r0, r1) that a box of canvas pixels reaches.
struct TileSpan {
    // Half-open ranges: tiles_of rounds the far edge up, so c1 and r1 lie one past the last tile
    // reached.
    int c0 = 0;
    int r0 = 0;
    int c1 = 0;
    int r1 = 0;
};

}  // namespace

// Every tile starts at SEED and is folded, in drawing order, with the hash of each triangle whose
// widened bounding box, cut to its command's clip tiles, reaches it. Two frames therefore give a
// tile equal hashes when the same triangles, clips and textures touch it in the same order.
void DamageTracker::hash_tiles(const ImDrawData& data, const FrameSetup& setup, std::vector<std::uint64_t>& out) const {
    // Tile counts round up, so a partial tile at the right or bottom edge still gets a slot. For
    // example, width 130 with tiles of 64 pixels gives 3 columns.
    const int cols = (setup.width + TILE - 1) / TILE;
    const int rows = (setup.height + TILE - 1) / TILE;
    out.assign(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), SEED);
    if (cols <= 0 || rows <= 0) return;
    const ImVec2 origin = data.DisplayPos;
    // A non-positive framebuffer scale on either axis falls back to 1:1.
    const ImVec2 scale =
        data.FramebufferScale.x > 0.0F && data.FramebufferScale.y > 0.0F ? data.FramebufferScale : ImVec2(1.0F, 1.0F);
    const double w = setup.width;
    const double h = setup.height;
    // Canvas pixels from ImGui's coordinates, as the rasteriser maps them;
    // the boxes are widened by two pixels for its rounding of clip edges
    // and of pixel centres.
    const auto px = [&](float x) { return (static_cast<double>(x) - origin.x) * scale.x - setup.left; };
    const auto py = [&](float y) { return (static_cast<double>(y) - origin.y) * scale.y - setup.top; };
    // Rounds the box outward, widens it by two pixels, clips it to the canvas and turns it into
    // tile ranges. For example, x from 70.4 to 130.2 on a 200-wide canvas with 64-pixel tiles
    // becomes pixels 68 to 133, which is columns 1 to 3. It returns false when nothing is left.
    const auto tiles_of = [&](double x0, double y0, double x1, double y1, TileSpan& t) {
        x0 = std::max(std::floor(x0) - 2.0, 0.0);
        y0 = std::max(std::floor(y0) - 2.0, 0.0);
        x1 = std::min(std::ceil(x1) + 2.0, w);
        y1 = std::min(std::ceil(y1) + 2.0, h);
        if (!(x0 < x1) || !(y0 < y1)) return false;  // also false for NaN
        t.c0 = static_cast<int>(x0) / TILE;
        t.r0 = static_cast<int>(y0) / TILE;
        t.c1 = (static_cast<int>(x1) + TILE - 1) / TILE;
        t.r1 = (static_cast<int>(y1) + TILE - 1) / TILE;
        return true;
    };
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList* list = data.CmdLists[l];
        if (list == nullptr) continue;
        const auto vertices = static_cast<unsigned>(list->VtxBuffer.Size);
        const auto indices = static_cast<unsigned>(list->IdxBuffer.Size);
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback != nullptr) continue;  // the caller saw them: everything is drawn
            TileSpan clip;
            // A command whose clip box lies off the canvas adds nothing to any tile.
            if (!tiles_of(px(cmd.ClipRect.x), py(cmd.ClipRect.y), px(cmd.ClipRect.z), py(cmd.ClipRect.w), clip)) {
                continue;
            }
            // The command hash holds the raw clip rectangle and the texture id. A change of clip
            // or texture therefore alters every tile its triangles reach, even when the vertices
            // are the same.
            std::uint64_t cmd_hash = combine(SEED, bits(cmd.ClipRect.x) << 32 | bits(cmd.ClipRect.y));
            cmd_hash = combine(cmd_hash, bits(cmd.ClipRect.z) << 32 | bits(cmd.ClipRect.w));
            cmd_hash = combine(cmd_hash, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(cmd.TextureId)));
            // Indices are read three at a time; a trailing one or two indices are not hashed.
            for (unsigned i = 0; i + 3 <= cmd.ElemCount; i += 3) {
                const unsigned at = cmd.IdxOffset + i;
                // A command whose range runs past the index buffer is hashed only up to the
                // buffer's end.
                if (at + 3 > indices) break;
                const ImDrawVert* v[3] = {};
                bool ok = true;
                for (unsigned k = 0; k < 3 && ok; ++k) {
                    // Indices are relative to the command's VtxOffset. A triangle naming any
                    // vertex outside the buffer is skipped whole.
                    const unsigned vi = cmd.VtxOffset + static_cast<unsigned>(list->IdxBuffer[static_cast<int>(at + k)]);
                    ok = vi < vertices;
                    if (ok) v[k] = &list->VtxBuffer[static_cast<int>(vi)];
                }
                if (!ok) continue;
                // A triangle with a coordinate that is not finite draws nothing.
                if (!std::all_of(std::begin(v), std::end(v), [](const ImDrawVert* p) {
                        return std::isfinite(p->pos.x) && std::isfinite(p->pos.y);
                    })) {
                    continue;
                }
                TileSpan t;
                if (!tiles_of(px(std::min({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x})),
                              py(std::min({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y})),
                              px(std::max({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x})),
                              py(std::max({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y})), t)) {
                    continue;
                }
                // The triangle's tiles are cut to the clip's tiles, and the triangle is dropped
                // when nothing is left.
                t.c0 = std::max(t.c0, clip.c0);
                t.r0 = std::max(t.r0, clip.r0);
                t.c1 = std::min(t.c1, clip.c1);
                t.r1 = std::min(t.r1, clip.r1);
                if (t.c0 >= t.c1 || t.r0 >= t.r1) continue;
                // Each triangle hash starts from its command's hash, so the same triangle under
                // another clip or texture folds in differently.
                std::uint64_t tri = cmd_hash;
                for (const ImDrawVert* p : v) tri = vertex_hash(tri, *p);
                for (int r = t.r0; r < t.r1; ++r) {
                    std::uint64_t* row = out.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols);
                    // combine depends on order, so each tile records the order in which triangles
                    // reach it, not just which ones do.
                    for (int c = t.c0; c < t.c1; ++c) row[c] = combine(row[c], tri);
                }
            }
        }
    }
}

// Walks the non-null lists with running offsets v and i into the flattened copies, c into the
// commands and n into sizes. Any difference in counts, in vertex or index bytes, or in a command's
// clip, texture, offsets, element count or callback returns false.
bool DamageTracker::same_as_shown(const ImDrawData& data) const {
    std::size_t v = 0;
    std::size_t i = 0;
    std::size_t c = 0;
    std::size_t n = 0;
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList* list = data.CmdLists[l];
        if (list == nullptr) continue;
        // Checked before the byte comparisons, so the copies hold this list's counts of elements
        // at the current offsets.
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
            // The clip is compared byte for byte, as hash_tiles hashes its bits, so a NaN clip
            // still equals its own earlier copy.
            if (std::memcmp(&cmd.ClipRect, &was.ClipRect, sizeof cmd.ClipRect) != 0 || cmd.TextureId != was.TextureId ||
                cmd.VtxOffset != was.VtxOffset || cmd.IdxOffset != was.IdxOffset || cmd.ElemCount != was.ElemCount ||
                cmd.UserCallback != was.UserCallback) {
                return false;
            }
        }
        v += vs;
        i += is;
    }
    // Also false when the frame has fewer non-null lists than the kept one.
    return n == shown_.sizes.size();
}

// Flattens the non-null lists into shown_ in list order, with three sizes per list: the layout
// same_as_shown walks.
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

// The cheapest tests come first. A change of setup, display position, size or scale, or any
// callback, forces a whole redraw. Otherwise a frame equal to the kept copy returns no rectangles
// without hashing. Otherwise the tiles are hashed and compared with the last frame's.
std::vector<PixelRect> DamageTracker::update(const ImDrawData& data, const FrameSetup& setup) {
    // Negative sizes clamp to 0, giving an empty whole rectangle.
    const PixelRect whole{0, 0, std::max(setup.width, 0), std::max(setup.height, 0)};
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
    // The copy is refreshed whenever the frame differs, so the next call compares against this
    // frame.
    keep(data);
    hash_tiles(data, setup, next_);
    known_ = true;
    setup_ = setup;
    display_pos_ = data.DisplayPos;
    display_size_ = data.DisplaySize;
    scale_ = scale;
    // Without a grid of the same size there is nothing to compare tile by tile, so the whole
    // canvas is returned.
    if (redraw_all || next_.size() != tiles_.size()) {
        tiles_.swap(next_);
        // An empty canvas returns no rectangle at all rather than an empty one.
        if (whole.empty()) return {};
        return {whole};
    }

    const int cols = (setup.width + TILE - 1) / TILE;
    // Rows come from the grid size, so they always match what hash_tiles filled.
    const int rows = cols > 0 ? static_cast<int>(next_.size()) / cols : 0;
    // Runs of changed tiles per row; a run below one of the same columns
    // lengthens its rectangle.
    std::vector<PixelRect> done;
    // open holds the rectangles that reached the previous row. Any of them not continued in this
    // row is moved to done.
    std::vector<PixelRect> open;
    std::vector<PixelRect> still_open;
    for (int r = 0; r < rows; ++r) {
        still_open.clear();
        const std::size_t base = static_cast<std::size_t>(r) * static_cast<std::size_t>(cols);
        for (int c = 0; c < cols;) {
            if (next_[base + static_cast<std::size_t>(c)] == tiles_[base + static_cast<std::size_t>(c)]) {
                ++c;
                continue;
            }
            const int c0 = c;
            while (c < cols && next_[base + static_cast<std::size_t>(c)] != tiles_[base + static_cast<std::size_t>(c)]) {
                ++c;
            }
            const int x0 = c0 * TILE;
            // The last column is cut at the canvas width, so rectangles stay inside the canvas.
            const int x1 = std::min(c * TILE, setup.width);
            // Only a run with exactly the same pixel columns continues a rectangle. For example,
            // with 64-pixel tiles, columns 2 to 3 changed in rows 4 and 5 give one rectangle from
            // (128, 256) to (256, 384).
            const auto above = std::find_if(open.begin(), open.end(),
                                            [&](const PixelRect& o) { return o.x0 == x0 && o.x1 == x1; });
            PixelRect rect{x0, r * TILE, x1, std::min((r + 1) * TILE, setup.height)};
            if (above != open.end()) {
                rect.y0 = above->y0;
                // Erased so that what is left in open after the row is exactly the set of
                // rectangles that ended.
                open.erase(above);
            }
            still_open.push_back(rect);
        }
        done.insert(done.end(), open.begin(), open.end());
        open.swap(still_open);
    }
    done.insert(done.end(), open.begin(), open.end());
    // tiles_ takes this frame's hashes for the next comparison, and next_ keeps the older buffer
    // to be refilled.
    tiles_.swap(next_);
    // Past MAX_REGIONS the rectangles are merged into their bounding box, which may also take in
    // unchanged tiles between them.
    if (done.size() > MAX_REGIONS) {
        PixelRect box = done.front();
        for (const PixelRect& d : done) {
            box = PixelRect{std::min(box.x0, d.x0), std::min(box.y0, d.y0), std::max(box.x1, d.x1),
                            std::max(box.y1, d.y1)};
        }
        return {box};
    }
    return done;
}

}  // namespace ui::toolkit
