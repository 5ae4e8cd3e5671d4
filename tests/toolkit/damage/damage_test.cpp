// The part of a window that is drawn and the regions of the kept canvas a
// frame draws again, on draw lists made by hand.
#include "ui/toolkit/damage/damage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "ui/toolkit/content_scale.hpp"
#include "ui/toolkit/raster/drawing_pool.hpp"

namespace {

using ui::toolkit::raster::Canvas;
using ui::toolkit::damage::DamageTracker;
using ui::toolkit::damage::FrameSetup;
using ui::toolkit::raster::PixelRect;

TEST(VisiblePart, IsTheWindowCutByTheScreenInWindowPixels) {
    struct Case {
        const char* name;
        int x, y, w, h;
        PixelRect part;
    };
    const Case cases[] = {
        {"inside the screen", 100, 50, 960, 640, {0, 0, 960, 640}},
        {"left of the screen's edge", -700, 10, 2600, 900, {700, 0, 2600, 900}},
        {"over the right and bottom edges", 1500, 900, 960, 640, {0, 0, 420, 180}},
        {"above and left of the screen", -100, -200, 960, 640, {100, 200, 960, 640}},
        {"larger than the screen", 0, 0, 30000, 30000, {0, 0, 1920, 1080}},
        {"larger, reaching over every edge", -5000, -5000, 30000, 30000, {5000, 5000, 6920, 6080}},
        {"off the screen to the right", 1920, 0, 960, 640, {}},
        {"off the screen above", 0, -640, 960, 640, {}},
        {"no size", 10, 10, 0, 0, {}},
        {"near the coordinates' limits", -2'000'000'000, 0, 2'000'001'000, 10, {2'000'000'000, 0, 2'000'001'000, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::toolkit::damage::visible_part(c.x, c.y, c.w, c.h, 1920, 1080), c.part);
    }
}

// Draw lists made of axis-aligned quads, as ImGui's fills and glyphs are.
class Frame {
public:
    explicit Frame(ImVec2 size) {
        data_.Valid = true;
        data_.DisplayPos = ImVec2(0, 0);
        data_.DisplaySize = size;
        data_.FramebufferScale = ImVec2(1, 1);
    }
    // A new draw list; the quads after it go into it.
    void list() { lists_.push_back(std::make_unique<ImDrawList>(nullptr)); }
    // `uv`: the texture coordinates of the corner (x1, y1), from (0, 0).
    void quad(float x0, float y0, float x1, float y1, ImU32 col, ImVec4 clip = ImVec4(0, 0, 1e4F, 1e4F),
              ImVec2 uv = ImVec2(0, 0)) {
        ImDrawList& l = command(clip);
        const auto base = static_cast<ImDrawIdx>(l.VtxBuffer.Size);
        const ImVec2 corners[4][2] = {{ImVec2(x0, y0), ImVec2(0, 0)}, {ImVec2(x1, y0), ImVec2(uv.x, 0)},
                                      {ImVec2(x1, y1), uv}, {ImVec2(x0, y1), ImVec2(0, uv.y)}};
        for (const auto& [p, t] : corners) l.VtxBuffer.push_back(ImDrawVert{p, t, col});
        for (const int i : {0, 1, 2, 0, 2, 3}) l.IdxBuffer.push_back(static_cast<ImDrawIdx>(base + i));
        l.CmdBuffer.back().ElemCount += 6;
    }
    // A polygon filled as ImGui fills one: triangles around its first
    // point, each vertex with its own colour (and texture coordinates, by
    // default none).
    void fan(const std::vector<std::pair<ImVec2, ImU32>>& points, ImVec4 clip = ImVec4(0, 0, 1e4F, 1e4F),
             const std::vector<ImVec2>& uvs = {}) {
        ImDrawList& l = command(clip);
        const auto base = static_cast<ImDrawIdx>(l.VtxBuffer.Size);
        for (std::size_t k = 0; k < points.size(); ++k) {
            const auto& [p, col] = points[k];
            l.VtxBuffer.push_back(ImDrawVert{p, k < uvs.size() ? uvs[k] : ImVec2(0, 0), col});
        }
        for (std::size_t k = 1; k + 1 < points.size(); ++k) {
            for (const std::size_t i : {std::size_t{0}, k, k + 1}) l.IdxBuffer.push_back(static_cast<ImDrawIdx>(base + i));
            l.CmdBuffer.back().ElemCount += 3;
        }
    }
    ImDrawData& data() {
        ptrs_.clear();
        for (auto& l : lists_) ptrs_.push_back(l.get());
        data_.CmdLists = ptrs_.data();
        data_.CmdListsCount = static_cast<int>(ptrs_.size());
        return data_;
    }

private:
    ImDrawList& command(ImVec4 clip) {
        if (lists_.empty()) list();
        ImDrawList& l = *lists_.back();
        if (l.CmdBuffer.empty() || !same(l.CmdBuffer.back().ClipRect, clip)) {
            ImDrawCmd cmd;
            cmd.ClipRect = clip;
            cmd.IdxOffset = static_cast<unsigned>(l.IdxBuffer.Size);
            l.CmdBuffer.push_back(cmd);
        }
        return l;
    }
    static bool same(ImVec4 a, ImVec4 b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
    std::vector<std::unique_ptr<ImDrawList>> lists_;
    std::vector<ImDrawList*> ptrs_;
    ImDrawData data_;
};

constexpr ImU32 RED = IM_COL32(200, 30, 30, 255);
constexpr ImU32 BLUE = IM_COL32(30, 30, 200, 160);
constexpr FrameSetup SETUP{1, 0xEEEEEE, 640, 480, 0, 0};
const std::vector<PixelRect> WHOLE{PixelRect{0, 0, 640, 480}};

Frame scene(ImU32 second = BLUE, float shift = 0.0F) {
    Frame f(ImVec2(640, 480));
    f.quad(0, 0, 640, 480, IM_COL32(250, 250, 250, 255));
    f.quad(10, 10, 60, 30, RED);
    f.quad(300.5F + shift, 200.25F, 340.5F + shift, 230.75F, second);
    return f;
}

bool covers(const std::vector<PixelRect>& regions, int x, int y) {
    for (const PixelRect& r : regions) {
        if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) return true;
    }
    return false;
}

long area(const std::vector<PixelRect>& regions) {
    long a = 0;
    for (const PixelRect& r : regions) a += static_cast<long>(r.area());
    return a;
}

TEST(DamageTracker, TheFirstFrameIsDrawnWholeAndTheSameFrameAgainNotAtAll) {
    DamageTracker t;
    Frame a = scene();
    EXPECT_EQ(t.update(a.data(), SETUP), WHOLE);
    Frame again = scene();
    EXPECT_TRUE(t.update(again.data(), SETUP).empty());
    t.forget();
    EXPECT_EQ(t.update(again.data(), SETUP), WHOLE);
}

TEST(DamageTracker, AChangeRedrawsTheTilesItReachesOnly) {
    Frame removed(ImVec2(640, 480));
    removed.quad(0, 0, 640, 480, IM_COL32(250, 250, 250, 255));
    removed.quad(10, 10, 60, 30, RED);
    // Two quads that overlap, drawn in the other order, blend otherwise.
    Frame in_order = scene();
    in_order.quad(320, 210, 360, 240, RED);
    Frame reordered(ImVec2(640, 480));
    reordered.quad(0, 0, 640, 480, IM_COL32(250, 250, 250, 255));
    reordered.quad(10, 10, 60, 30, RED);
    reordered.quad(320, 210, 360, 240, RED);
    reordered.quad(300.5F, 200.25F, 340.5F, 230.75F, BLUE);
    Frame clipped = scene();
    clipped.quad(300, 200, 310, 210, RED, ImVec4(0, 0, 305, 205));
    Frame base_clip = scene();
    base_clip.quad(300, 200, 310, 210, RED, ImVec4(0, 0, 306, 205));
    const struct {
        const char* name;
        Frame* first;
        Frame* next;
        std::vector<std::pair<int, int>> must;  // pixels that must be drawn again
    } cases[] = {
        {"a colour", nullptr, nullptr, {{320, 215}}},
        {"a quad moved by a fraction of a pixel", nullptr, nullptr, {{300, 215}, {341, 215}}},
        {"a quad removed", nullptr, &removed, {{320, 215}}},
        {"the order of two quads", &in_order, &reordered, {{330, 220}}},
        {"a clip rectangle", &base_clip, &clipped, {{305, 203}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DamageTracker t;
        Frame first = scene();
        (void)t.update(c.first != nullptr ? c.first->data() : first.data(), SETUP);
        Frame colour = scene(IM_COL32(30, 200, 30, 160));
        Frame moved = scene(BLUE, 0.25F);
        Frame* next = c.next != nullptr ? c.next : n == 0 ? &colour : &moved;
        const auto regions = t.update(next->data(), SETUP);
        for (const auto& [x, y] : c.must) EXPECT_TRUE(covers(regions, x, y)) << x << ", " << y;
        EXPECT_LE(area(regions), 4L * DamageTracker::TILE * DamageTracker::TILE) << "more than the change's tiles";
        ++n;
    }
}

TEST(DamageTracker, AChangeOfSetupOrOfTheDisplayRedrawsEverything) {
    struct Case {
        const char* name;
        FrameSetup setup;
        ImVec2 display_pos;
        ImVec2 scale;
    };
    const Case cases[] = {
        {"the atlas rebuilt", {2, 0xEEEEEE, 640, 480, 0, 0}, {0, 0}, {1, 1}},
        {"the background", {1, 0x111111, 640, 480, 0, 0}, {0, 0}, {1, 1}},
        {"the canvas's size", {1, 0xEEEEEE, 600, 480, 0, 0}, {0, 0}, {1, 1}},
        {"the part of the window held", {1, 0xEEEEEE, 640, 480, 700, 0}, {0, 0}, {1, 1}},
        {"the display's origin", SETUP, {5, 0}, {1, 1}},
        {"the pixel scale", SETUP, {0, 0}, {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DamageTracker t;
        Frame a = scene();
        (void)t.update(a.data(), SETUP);
        Frame b = scene();
        b.data().DisplayPos = c.display_pos;
        b.data().FramebufferScale = c.scale;
        const auto regions = t.update(b.data(), c.setup);
        EXPECT_EQ(regions, (std::vector<PixelRect>{PixelRect{0, 0, c.setup.width, c.setup.height}}));
    }
}

TEST(DamageTracker, TrianglesThatDrawNothingChangeNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    DamageTracker t;
    Frame a = scene();
    (void)t.update(a.data(), SETUP);
    Frame b = scene();
    b.quad(nan, 10, 50, 50, RED);
    b.quad(10, 10, inf, 50, RED);
    b.quad(5000, 5000, 5100, 5100, RED);                            // off the canvas
    b.quad(10, 10, 50, 50, RED, ImVec4(100, 100, 90, 200));         // an empty clip
    b.quad(10, 10, 50, 50, RED, ImVec4(nan, 0, 640, 480));           // a clip that is not a number
    EXPECT_TRUE(t.update(b.data(), SETUP).empty());
    // A triangle reaching far away is still drawn where it is on the canvas.
    Frame c = scene();
    c.quad(-3e38F, 100, 3e38F, 110, RED);
    EXPECT_TRUE(covers(t.update(c.data(), SETUP), 320, 105));
}

TEST(DamageTracker, ScatteredChangesBecomeTheirBoundingBox) {
    DamageTracker t;
    Frame a(ImVec2(640, 480));
    (void)t.update(a.data(), SETUP);
    Frame b(ImVec2(640, 480));
    for (int i = 0; i < 20; ++i) {  // every other tile of every other row
        const auto x = static_cast<float>((i % 5) * 2 * DamageTracker::TILE + 5);
        const auto y = static_cast<float>((i / 5) * 2 * DamageTracker::TILE + 5);
        b.quad(x, y, x + 4, y + 4, RED);
    }
    const auto regions = t.update(b.data(), SETUP);
    ASSERT_EQ(regions.size(), 1U);
    EXPECT_EQ(regions[0], (PixelRect{0, 0, 9 * DamageTracker::TILE, 7 * DamageTracker::TILE}));
}

// The tracker's promise: what is kept and drawn again equals a frame drawn
// from scratch. It holds only because the rasteriser draws every pixel of
// a tile from what reaches the tile alone, in a way the tracker hashes:
// - snapped vertices: each vertex is snapped to 1/256 of a window pixel,
//   in window pixels (not the canvas's), so a shape some whole pixels away,
//   or on a canvas holding another part of the window, covers the same
//   pixels from the tile's corner; the tracker hashes the snapped offsets;
// - shared edges: a pixel centre on an edge two triangles share belongs to
//   one of them (the bottom or left edge's), so the triangles of a fan are
//   hashed one by one, and a convex one-coloured fan over a whole tile
//   draws it as one rectangle of that colour would;
// - the far-triangle cut: a triangle beyond 2^20 pixels is cut to its whole
//   clip in window pixels before it is filled, alike for every region; its
//   pixels depend on where it is, so the tracker hashes its coordinates and
//   its clip and never takes it for moved;
// - the spare row: a region draws exactly what drawing the whole canvas
//   draws inside it; a long triangle over narrow columns is walked only in
//   the rows where it meets their pixel centres, with a row to spare on
//   each side, and the tracker finds a shape's tiles from its snapped box
//   with two pixels to spare;
// - pairing independent of the region: the triangles of a quad are filled
//   as one rectangle, paired as in a drawing of the whole window whatever
//   region is drawn (a quad that misses the region is passed over as a
//   pair), and the tracker pairs them alike (raster_shapes::quad_at).
// The runs below check it after every frame of random changes (fixed seeds)
// to quads, some half transparent over others: the first over quads alone,
// the others also over fans (one-coloured and shaded), textures, far
// triangles and a scrolled list whose moves are copied, on the pool's
// threads, on a canvas of an odd size holding part of the window, at the
// scales 1, 1.5 and 1.75.
TEST(DamageTracker, AKeptCanvasEqualsAFullRedrawAfterEveryFrame) {
    struct Run {
        const char* name;
        unsigned seed;
        float scale;
        // The part of the window the canvas holds (window pixels); empty:
        // all of it.
        PixelRect part;
        unsigned threads;
        // Beyond the quads: fans, textures, far triangles, a scrolled list.
        bool more;
    };
    const Run runs[] = {
        {"quads", 20261216, 1.0F, {}, 1, false},
        {"everything, the whole window on threads", 20261217, 1.0F, {}, 4, true},
        {"everything on an odd part of the window", 20261218, 1.0F, {37, 23, 600, 434}, 1, true},
        {"everything at 1.5 on an odd part, on threads", 20261219, 1.5F, {41, 29, 902, 688}, 4, true},
        {"everything at 1.75 on an odd part, on threads", 20261220, 1.75F, {53, 31, 1050, 800}, 4, true},
    };
    // A texture of an odd size, its first texels full coverage (where the
    // flat fills read it, as ImGui's fills read the atlas's white texels).
    constexpr int TEX_W = 61;
    constexpr int TEX_H = 47;
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(TEX_W * TEX_H));
    std::mt19937 tex_rng(7);
    for (std::uint8_t& t : texels) t = static_cast<std::uint8_t>(tex_rng() % 256);
    for (const int k : {0, 1, TEX_W, TEX_W + 1}) texels[static_cast<std::size_t>(k)] = 255;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        std::mt19937 rng(run.seed);
        std::uniform_real_distribution<float> pos(-40.0F, 680.0F);
        std::uniform_real_distribution<float> len(0.5F, 120.0F);
        std::uniform_int_distribution<int> byte(0, 255);
        struct Quad {
            float x, y, w, h;
            ImU32 col;
        };
        std::vector<Quad> quads;
        for (int i = 0; i < 40; ++i) {
            quads.push_back({pos(rng), pos(rng), len(rng), len(rng),
                             IM_COL32(byte(rng), byte(rng), byte(rng), byte(rng))});
        }
        // The rest from a generator of its own: the quads' frames are those
        // of the first run whatever else a run draws.
        std::mt19937 more(run.seed ^ 0x5A5A5A5AU);
        std::uniform_real_distribution<float> at(-20.0F, 660.0F);
        std::uniform_real_distribution<float> unit(0.0F, 1.0F);
        const auto colour = [&] {
            const unsigned r = more() % 256;
            const unsigned g = more() % 256;
            const unsigned b = more() % 256;
            return IM_COL32(r, g, b, 128 + more() % 128);
        };
        // A point near `c`, within `r` points of it on each axis.
        const auto near_to = [&](ImVec2 c, float r) {
            const float dx = r * (2.0F * unit(more) - 1.0F);
            return ImVec2{c.x + dx, c.y + r * (2.0F * unit(more) - 1.0F)};
        };
        struct Poly {
            float x, y, r;
            int sides;
            ImU32 col;
        };
        struct Shaded {
            ImVec2 p[3];
            ImU32 col[3];
            ImVec2 uv[3];
        };
        struct Image {
            float x, y, w, h;
            ImVec2 uv;
            ImU32 col;
        };
        std::vector<Poly> polys;
        std::vector<Shaded> shaded;
        std::vector<Image> images;
        std::vector<Shaded> far;
        if (run.more) {
            // Small enough that some of the list's tiles hold nothing else,
            // and may be moved.
            for (int i = 0; i < 3; ++i) {
                polys.push_back({at(more), at(more), 30.0F + 60.0F * unit(more), 5 + static_cast<int>(more() % 20), colour()});
            }
            for (int i = 0; i < 4; ++i) {
                const ImVec2 centre{at(more), at(more)};
                Shaded t;
                for (int k = 0; k < 3; ++k) {
                    t.p[k] = near_to(centre, 50.0F);
                    t.col[k] = colour();
                    t.uv[k] = ImVec2{unit(more), unit(more)};
                }
                shaded.push_back(t);
            }
            for (int i = 0; i < 6; ++i) {
                images.push_back({at(more), at(more), 4.0F + 60.0F * unit(more), 4.0F + 60.0F * unit(more),
                                  ImVec2{unit(more), unit(more)}, colour()});
            }
            // A vertex millions of pixels away, the others on the canvas.
            const float away[] = {-4e6F, 3e7F, -2e9F};
            for (int i = 0; i < 3; ++i) {
                const ImVec2 centre{at(more), at(more)};
                Shaded t;
                t.p[0] = i == 1 ? ImVec2(centre.x, away[i]) : ImVec2(away[i], centre.y);
                t.p[1] = near_to(centre, 40.0F);
                t.p[2] = near_to(centre, 40.0F);
                for (int k = 0; k < 3; ++k) {
                    t.col[k] = colour();
                    t.uv[k] = ImVec2(0, 0);
                }
                far.push_back(t);
            }
        }
        // The scrolled list moves by whole pixels: points that make whole
        // pixels at the run's scale.
        const float step_points = run.scale == 1.0F ? 1.0F : run.scale == 1.5F ? 2.0F : 4.0F;
        constexpr float scroll0 = 2000.0F;
        float scroll = scroll0;

        const ImVec2 size(640, 480);
        const PixelRect window{0, 0, ui::toolkit::frame_pixels(size.x, run.scale),
                               ui::toolkit::frame_pixels(size.y, run.scale)};
        const PixelRect part = run.part.empty() ? window : run.part;
        const FrameSetup setup{1, SETUP.background, part.x1 - part.x0, part.y1 - part.y0, part.x0, part.y0};
        DamageTracker t;
        DamageTracker one_thread;
        ui::toolkit::raster::Rasteriser raster(run.threads);
        ui::toolkit::raster::Rasteriser fresh_raster(1);
        if (run.threads > 1) {
            t.share({raster.threads(), [&raster](std::size_t count, const std::function<void(std::size_t)>& p) {
                         raster.each(count, p);
                     }});
        }
        const ui::toolkit::raster::AlphaTexture texture =
            run.more ? ui::toolkit::raster::AlphaTexture{texels.data(), TEX_W, TEX_H}
                     : ui::toolkit::raster::AlphaTexture{};
        Canvas kept;
        kept.resize(setup.width, setup.height);
        kept.left = setup.left;
        kept.top = setup.top;
        int moved_frames = 0;
        for (int step = 0; step < 60; ++step) {
            SCOPED_TRACE(step);
            // A few quads change each frame; now and then none does.
            const int changes = step % 7 == 3 ? 0 : 1 + byte(rng) % 3;
            for (int c = 0; c < changes; ++c) {
                Quad& q = quads[static_cast<std::size_t>(byte(rng)) % quads.size()];
                switch (byte(rng) % 3) {
                    case 0: q.x += static_cast<float>(byte(rng) % 9) - 4.0F + 0.25F; break;
                    case 1: q.col = IM_COL32(byte(rng), byte(rng), byte(rng), byte(rng)); break;
                    default: q.w = len(rng); break;
                }
            }
            int moved_rows = 0;
            if (run.more && changes > 0) {
                for (int c = 0; c < 2; ++c) {
                    const unsigned which = more();
                    const unsigned corner = more() % 3;
                    const float by = 3.0F * unit(more) - 1.5F;
                    switch (more() % 5) {
                        case 0: polys[which % polys.size()].x += by + static_cast<float>(corner); break;
                        case 1: polys[which % polys.size()].col = colour(); break;
                        case 2: shaded[which % shaded.size()].p[corner].y += by; break;
                        case 3: images[which % images.size()].uv = ImVec2{unit(more), unit(more)}; break;
                        default: far[which % far.size()].p[1 + corner % 2].x += by; break;
                    }
                }
                // Most frames scroll the list; some guess a move that did
                // not happen, which the tracker must find out.
                const int kind = static_cast<int>(more() % 4);
                if (kind < 2) {
                    const float by = step_points * static_cast<float>(4 + more() % 40) * (kind == 0 ? 1.0F : -1.0F);
                    scroll += by;
                    moved_rows = -static_cast<int>(std::lround(by * run.scale));
                } else if (kind == 2) {
                    moved_rows = 64;
                }
            }

            Frame f(size);
            f.data().FramebufferScale = ImVec2(run.scale, run.scale);
            // Where there is a list, the quads are in it and move with it.
            const ImVec4 list_clip(20, 60, 620, 470);
            const float list_y = run.more ? scroll0 - scroll : 0.0F;
            for (std::size_t i = 0; i < quads.size(); ++i) {
                if (i % 10 == 0) f.list();
                const Quad& q = quads[i];
                f.quad(q.x, q.y + list_y, q.x + q.w, q.y + q.h + list_y, q.col,
                       i % 4 == 0 ? (run.more ? list_clip : ImVec4(50, 40, 500, 420)) : ImVec4(0, 0, 1e4F, 1e4F));
            }
            if (run.more) {
                // The list's rows, clipped.
                f.list();
                for (int k = 0; k < 200; ++k) {
                    const float y = 60.0F + static_cast<float>(k) * 21.0F - scroll;
                    if (y + 21.0F < 60.0F || y > 470.0F) continue;
                    f.quad(24, y + 2, 200 + static_cast<float>(k % 9) * 41.0F, y + 18.5F,
                           IM_COL32(30 + k % 60 * 3, 120, 220 - k % 60 * 3, k % 3 == 0 ? 255 : 150), list_clip);
                    f.quad(420, y, 600, y + 21, IM_COL32(250, 250, 250, 200), list_clip, ImVec2(0.75F, 0.5F));
                }
                for (std::size_t i = 0; i < polys.size(); ++i) {
                    const Poly& p = polys[i];
                    // Every other polygon's corners on pixel centres, where
                    // its triangles' shared edges meet pixel centres too.
                    const auto corner = [&](float v) {
                        return i % 2 == 1 ? (std::floor(v * run.scale) + 0.5F) / run.scale : v;
                    };
                    std::vector<std::pair<ImVec2, ImU32>> points;
                    for (int k = 0; k < p.sides; ++k) {
                        const double a = 2.0 * std::numbers::pi * k / p.sides;
                        points.push_back({ImVec2(corner(p.x + p.r * static_cast<float>(std::cos(a))),
                                                 corner(p.y + p.r * static_cast<float>(std::sin(a)))),
                                          p.col});
                    }
                    f.fan(points, i % 2 == 0 ? ImVec4(0, 0, 1e4F, 1e4F) : ImVec4(60, 30, 610, 450));
                }
                for (const Image& im : images) f.quad(im.x, im.y, im.x + im.w, im.y + im.h, im.col, ImVec4(0, 0, 1e4F, 1e4F), im.uv);
                for (const Shaded& s : shaded) {
                    f.fan({{s.p[0], s.col[0]}, {s.p[1], s.col[1]}, {s.p[2], s.col[2]}}, ImVec4(0, 0, 1e4F, 1e4F),
                          {s.uv[0], s.uv[1], s.uv[2]});
                }
                for (const Shaded& s : far) {
                    f.fan({{s.p[0], s.col[0]}, {s.p[1], s.col[1]}, {s.p[2], s.col[2]}}, ImVec4(10, 10, 630, 470));
                }
            }
            const ui::toolkit::damage::Damage d = t.update(f.data(), setup, moved_rows);
            const auto& regions = d.redraw;
            if (changes == 0) {
                EXPECT_TRUE(regions.empty());
                EXPECT_TRUE(d.move.empty());
            }
            if (run.threads > 1) {
                // The hashing shared among the threads finds what one does.
                const ui::toolkit::damage::Damage alone = one_thread.update(f.data(), setup, moved_rows);
                ASSERT_EQ(d.move.dy, alone.move.dy);
                ASSERT_EQ(d.move.rects, alone.move.rects);
                ASSERT_EQ(d.redraw, alone.redraw);
            }
            if (!d.move.empty()) ++moved_frames;
            raster.move(kept, d.move);
            raster.draw(f.data(), texture, setup.background, kept, regions);
            Canvas fresh;
            fresh.resize(setup.width, setup.height);
            fresh.left = setup.left;
            fresh.top = setup.top;
            const PixelRect whole{0, 0, setup.width, setup.height};
            fresh_raster.draw(f.data(), texture, setup.background, fresh, std::span<const PixelRect>(&whole, 1));
            ASSERT_EQ(kept.pixels, fresh.pixels);
            for (std::size_t i = 0; i < regions.size(); ++i) {
                for (std::size_t j = i + 1; j < regions.size(); ++j) {
                    const PixelRect& a = regions[i];
                    const PixelRect& b = regions[j];
                    EXPECT_TRUE(a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0) << "regions overlap";
                }
            }
        }
        // A run that moved nothing proved nothing of the moves.
        if (run.more) {
            EXPECT_GT(moved_frames, 10);
        }
    }
}

}  // namespace

namespace {

// A list of rows under a header, scrolled by `scroll` pixels inside its
// clip, as a scrolled table draws it: rows come into the clip and leave it.
// Beside it a column cut short by its clip. Behind it, as a window's rounded panel is, a one-coloured polygon (its
// long seams cross the list) and, over its lower part, a triangle shaded
// from corner to corner. On a canvas of 640 × 960.
constexpr FrameSetup TALL{1, 0xEEEEEE, 640, 960, 0, 0};

Frame scrolled_list(float scroll, ImU32 header = RED) {
    Frame f(ImVec2(640, 960));
    f.quad(0, 0, 640, 960, IM_COL32(250, 250, 250, 255));
    f.quad(0, 0, 640, 60, header);
    const ImU32 panel = IM_COL32(220, 225, 230, 200);
    f.fan({{{12.5F, 70.25F}, panel}, {{600.5F, 64.0F}, panel}, {{630.0F, 90.0F}, panel}, {{631.0F, 930.0F}, panel},
           {{610.0F, 950.0F}, panel}, {{30.0F, 952.0F}, panel}, {{8.0F, 920.0F}, panel}});
    f.fan({{{20.0F, 950.0F}, IM_COL32(255, 0, 0, 90)}, {{310.0F, 950.0F}, IM_COL32(0, 0, 255, 90)},
           {{20.0F, 560.0F}, IM_COL32(0, 255, 0, 90)}});
    const ImVec4 clip(20, 70, 600, 940);
    for (int k = 0; k < 90; ++k) {
        const float y = 70.0F + static_cast<float>(k) * 23.0F - scroll;
        if (y + 23.0F < 70.0F || y > 940.0F) continue;
        f.quad(30, y + 2, 300 + static_cast<float>(k % 7) * 31.0F, y + 19.5F,
               IM_COL32(40 + k * 2, 90, 200 - k * 2, k % 2 == 0 ? 255 : 140), clip);
        f.quad(25.25F, y + 5, 33.75F, y + 14, BLUE, clip);
        // A column of images cut short, whose clip ends in the middle of
        // the panel.
        f.quad(330, y, 590, y + 23, IM_COL32(200, 60 + k, 60, 255), ImVec4(320, 70, 600, 700), ImVec2(1, 1));
    }
    return f;
}

}  // namespace

TEST(DamageTracker, AScrolledListIsMovedAndOnlyWhatCameIntoViewIsDrawn) {
    for (const int step : {60, -60, 23, -130}) {
        SCOPED_TRACE(step);
        DamageTracker t;
        ui::toolkit::raster::Rasteriser raster(1);
        const ui::toolkit::raster::AlphaTexture none;
        Canvas kept;
        kept.resize(TALL.width, TALL.height);
        const float start = 600.0F;
        Frame first = scrolled_list(start);
        raster.draw(first.data(), none, TALL.background, kept, t.update(first.data(), TALL, 0).redraw);
        Frame next = scrolled_list(start - static_cast<float>(step));
        const ui::toolkit::damage::Damage d = t.update(next.data(), TALL, step);
        ASSERT_FALSE(d.move.empty());
        EXPECT_EQ(d.move.dy, step);
        raster.move(kept, d.move);
        raster.draw(next.data(), none, TALL.background, kept, d.redraw);
        Canvas fresh;
        fresh.resize(TALL.width, TALL.height);
        const PixelRect whole{0, 0, TALL.width, TALL.height};
        raster.draw(next.data(), none, TALL.background, fresh, std::span<const PixelRect>(&whole, 1));
        ASSERT_EQ(kept.pixels, fresh.pixels);
        // What is moved is not drawn: without the move the tracker draws
        // the moved part as well.
        DamageTracker plain;
        (void)plain.update(first.data(), TALL);
        EXPECT_EQ(area(d.redraw) + area(d.move.rects), area(plain.update(next.data(), TALL)));
        EXPECT_GE(area(d.move.rects), 3L * DamageTracker::TILE * DamageTracker::TILE);
    }
}
