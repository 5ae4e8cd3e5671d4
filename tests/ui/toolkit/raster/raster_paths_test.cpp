// The fast fills against the general one on real frames of every screen,
// a canvas holding part of the window, drawing inside a region only, and
// the same pixels from one drawing thread and from several.
#include <sys/resource.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/alloc/alloc_fault.hpp"
#include "ui/toolkit/raster/raster_support.hpp"
#include "ui/toolkit/headless.hpp"
#include "ui/toolkit/raster/draw_lists.hpp"
#include "ui/toolkit/raster/drawing_pool.hpp"
#include "ui/views/harness.hpp"
#include "ui/views/every_screen.hpp"

namespace {

using rastertest::atlas;
using rastertest::background;
using rastertest::canvas_for;
using rastertest::draw_whole;
using ui::toolkit::raster::Canvas;
using ui::toolkit::raster::PixelRect;
using ui::toolkit::raster::RasterPath;
using ui::toolkit::raster::Rasteriser;
using viewtest::every_screen;
using viewtest::settle;

int channel_gap(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (const int shift : {0, 8, 16}) {
        const auto level = [shift](std::uint32_t p) { return static_cast<int>((p >> shift) & 0xFFU); };
        most = std::max(most, std::abs(level(a) - level(b)));
    }
    return most;
}

// An edge pixel: one whose colour in the reference differs from one of its
// eight neighbours' (where shapes and glyphs blend into what lies under
// them). The fast path reads a glyph's texels at coordinates computed
// exactly along the quad's axes, where the general path reaches them
// through barycentric weights in floats; there a blend may come out one
// level apart. Everywhere else the bytes must be equal.
bool is_edge(const Canvas& c, int x, int y) {
    const std::uint32_t p = c.at(x, y);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx;
            const int ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= c.width || ny >= c.height) continue;
            if (c.at(nx, ny) != p) return true;
        }
    }
    return false;
}

struct Gaps {
    int off_inside = 0;  // differing pixels away from any edge
    int too_far = 0;     // edge pixels more than one level apart
    int off_by_one = 0;
};

Gaps compare(const Canvas& reference, const Canvas& fast) {
    Gaps g;
    for (int y = 0; y < reference.height; ++y) {
        for (int x = 0; x < reference.width; ++x) {
            const std::uint32_t r = reference.at(x, y);
            const std::uint32_t f = fast.at(x, y);
            if (r == f) continue;
            if (!is_edge(reference, x, y)) {
                ++g.off_inside;
            } else if (channel_gap(r, f) > 1) {
                ++g.too_far;
            } else {
                ++g.off_by_one;
            }
        }
    }
    return g;
}

struct Look {
    bool dark;
    float scale;  // pixels per point
};

constexpr Look LOOKS[] = {{false, 1.0F}, {true, 1.0F}, {false, 1.5F}, {true, 2.0F}};

TEST(RasterPaths, FastFillsMatchTheGeneralFillOnEveryScreen) {
    for (const Look look : LOOKS) {
        for (const viewtest::Screen& s : every_screen()) {
            viewtest::Harness h(960, 640, look.dark);
            ImGui::GetIO().DisplayFramebufferScale = ImVec2(look.scale, look.scale);
            settle(h, s);
            const Canvas general = draw_whole(RasterPath::General);
            const Canvas fast = draw_whole(RasterPath::Fast);
            ASSERT_GT(general.width, 0);
            const Gaps g = compare(general, fast);
            const std::string where = s.name + (look.dark ? " dark" : " light") + " ×" + std::to_string(look.scale);
            EXPECT_EQ(g.off_inside, 0) << where;
            EXPECT_EQ(g.too_far, 0) << where;
            // A level apart is rare: a handful of glyph pixels in a frame.
            EXPECT_LT(g.off_by_one, general.width * general.height / 1000) << where;
        }
    }
}

TEST(RasterPaths, TranslucentFlatFillsBlendToTheGeneralFillsBytes) {
    // Every alpha over every level of what lies below, in several colours:
    // the integer blend must round as the float one does, halfway cases
    // and all.
    constexpr int ROWS = 1024;
    ui::toolkit::Headless headless(256, ROWS);
    headless.prepare_fonts();
    headless.frame([] {
        ImDrawList& l = *ImGui::GetForegroundDrawList();
        for (int y = 0; y < ROWS; ++y) {
            const int k = y / 256;
            const auto fy = static_cast<float>(y);
            l.AddRectFilled({0, fy}, {256, fy + 1},
                            IM_COL32((k * 97 + y) % 256, (k * 31 + 200) % 256, (255 - y % 256 + k * 13) % 256,
                                     y % 256));
        }
    });
    const auto draw = [](RasterPath path) {
        Canvas c = canvas_for(256, ROWS);
        for (int y = 0; y < ROWS; ++y) {
            for (int x = 0; x < 256; ++x) {
                c.pixels[static_cast<std::size_t>(y * 256 + x)] =
                    static_cast<std::uint32_t>((x << 16) | ((255 - x) << 8) | ((x * 7 + y) % 256));
            }
        }
        ui::toolkit::raster::rasterise(*ImGui::GetDrawData(), atlas(), c, PixelRect{0, 0, 256, ROWS}, path);
        return c;
    };
    const Canvas general = draw(RasterPath::General);
    const Canvas fast = draw(RasterPath::Fast);
    int wrong = 0;
    for (std::size_t i = 0; i < general.pixels.size(); ++i) wrong += general.pixels[i] != fast.pixels[i] ? 1 : 0;
    EXPECT_EQ(wrong, 0);
}

// The part of a whole-window canvas at `p`, drawn on a canvas of its own.
int pixels_unlike_the_whole(const Canvas& whole, PixelRect p) {
    Canvas part = canvas_for(p.x1 - p.x0, p.y1 - p.y0, p.x0, p.y0);
    part.clear(background());
    ui::toolkit::raster::rasterise(*ImGui::GetDrawData(), atlas(), part);
    int wrong = 0;
    for (int y = 0; y < part.height; ++y) {
        for (int x = 0; x < part.width; ++x) wrong += part.at(x, y) != whole.at(x + p.x0, y + p.y0) ? 1 : 0;
    }
    return wrong;
}

// Parts of a 960 × 640 window: canvases at their place, or regions of a
// whole one.
constexpr PixelRect PARTS[] = {
    {0, 0, 960, 640},      // all of it
    {0, 0, 317, 211},      // the corner
    {301, 97, 733, 420},   // the middle, odd edges
    {955, 630, 960, 640},  // a sliver at the far corner
    {0, 300, 960, 301},    // one row
};

TEST(RasterPaths, ACanvasHoldingPartOfTheWindowGetsExactlyThatPartsPixels) {
    for (const viewtest::Screen& s : every_screen()) {
        for (const float scale : {1.0F, 1.5F}) {
            viewtest::Harness h(960, 640, false);
            ImGui::GetIO().DisplayFramebufferScale = ImVec2(scale, scale);
            settle(h, s);
            const Canvas whole = draw_whole(RasterPath::Fast);
            for (PixelRect p : PARTS) {
                p = {static_cast<int>(p.x0 * scale), static_cast<int>(p.y0 * scale), static_cast<int>(p.x1 * scale),
                     static_cast<int>(p.y1 * scale)};
                EXPECT_EQ(pixels_unlike_the_whole(whole, p), 0)
                    << s.name << " ×" << scale << " at " << p.x0 << "," << p.y0;
            }
        }
    }
}

TEST(RasterPaths, ClipsAreRoundedAsForTheWholeWindowOnAPartOfIt) {
    // The scissor box is counted in whole pixels from its left edge and
    // from the window's bottom: cut at a canvas's edge first, a clip whose
    // ends lie at other fractions of a pixel would lose a row or column.
    ui::toolkit::Headless headless(320, 200);
    headless.prepare_fonts();
    headless.frame([] {
        ImDrawList& l = *ImGui::GetForegroundDrawList();
        l.PushClipRect({10.7F, 5.7F}, {300.2F, 190.2F});
        l.AddRectFilled({0, 0}, {320, 200}, IM_COL32(0, 90, 200, 255));
        l.PopClipRect();
    });
    const Canvas whole = draw_whole(RasterPath::Fast);
    for (const PixelRect p : {PixelRect{0, 0, 50, 40}, PixelRect{50, 40, 320, 200}, PixelRect{0, 100, 320, 150}}) {
        EXPECT_EQ(pixels_unlike_the_whole(whole, p), 0) << "at " << p.x0 << "," << p.y0;
    }
}

TEST(RasterPaths, AFarReachingShadedTriangleIsCutAlikeForEveryPartOfTheWindow) {
    // Cut before it is filled, the triangle's pieces get new vertices; a
    // part must get the ones the whole window gets, or its shading moves.
    ui::toolkit::Headless headless(320, 200);
    headless.prepare_fonts();
    headless.frame([] {
        ImDrawList& l = *ImGui::GetForegroundDrawList();
        l.Flags = ImDrawListFlags_None;
        l.PrimReserve(3, 3);
        const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
        const ImDrawIdx base = static_cast<ImDrawIdx>(l._VtxCurrentIdx);
        l.PrimWriteVtx({-10, -10}, uv, IM_COL32(255, 0, 0, 255));
        l.PrimWriteVtx({330, -10}, uv, IM_COL32(0, 0, 255, 200));
        l.PrimWriteVtx({160, 3e6F}, uv, IM_COL32(0, 255, 0, 255));
        l.PrimWriteIdx(base);
        l.PrimWriteIdx(static_cast<ImDrawIdx>(base + 1));
        l.PrimWriteIdx(static_cast<ImDrawIdx>(base + 2));
    });
    const Canvas whole = draw_whole(RasterPath::Fast);
    int shaded = 0;
    for (const std::uint32_t p : whole.pixels) shaded += p != background() ? 1 : 0;
    ASSERT_GT(shaded, 320 * 200 * 9 / 10);
    for (const PixelRect p : {PixelRect{0, 0, 160, 100}, PixelRect{101, 37, 290, 180}, PixelRect{300, 190, 320, 200},
                              PixelRect{0, 0, 320, 50}, PixelRect{0, 0, 320, 133}, PixelRect{7, 0, 71, 199}}) {
        EXPECT_EQ(pixels_unlike_the_whole(whole, p), 0) << "at " << p.x0 << "," << p.y0;
    }
}

TEST(RasterPaths, DrawingARegionChangesNothingOutsideIt) {
    for (const viewtest::Screen& s : every_screen()) {
        viewtest::Harness h(960, 640, true);
        settle(h, s);
        const Canvas whole = draw_whole(RasterPath::Fast);
        for (const PixelRect r : PARTS) {
            Canvas c = canvas_for(whole.width, whole.height);
            for (std::size_t i = 0; i < c.pixels.size(); ++i) {
                c.pixels[i] = static_cast<std::uint32_t>(i * 2654435761U) & 0xFFFFFFU;  // any pattern
            }
            const Canvas before = c;
            c.clear(background(), r);
            ui::toolkit::raster::rasterise(*ImGui::GetDrawData(), atlas(), c, r);
            int wrong = 0;
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < c.width; ++x) {
                    const bool inside = x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
                    wrong += c.at(x, y) != (inside ? whole.at(x, y) : before.at(x, y)) ? 1 : 0;
                }
            }
            EXPECT_EQ(wrong, 0) << s.name << " region " << r.x0 << "," << r.y0;
        }
    }
}

TEST(RasterPaths, SeveralThreadsDrawTheBytesOfOne) {
    Rasteriser one(1);
    Rasteriser four(4);
    ASSERT_EQ(four.threads(), 4U);
    // Regions of a damaged frame: a large one shared in slices, small ones
    // beside it, and one reaching off the canvas.
    const std::vector<std::vector<PixelRect>> damage = {
        {{0, 0, 1440, 960}},
        {{0, 0, 1440, 400}, {0, 400, 300, 960}, {1400, 900, 1500, 1000}},
        {{10, 10, 20, 20}, {100, 500, 1400, 900}},
    };
    for (const viewtest::Screen& s : every_screen()) {
        viewtest::Harness h(960, 640, false);
        ImGui::GetIO().DisplayFramebufferScale = ImVec2(1.5F, 1.5F);
        settle(h, s);
        for (const auto& regions : damage) {
            Canvas a = canvas_for(1440, 960);
            Canvas b = canvas_for(1440, 960);
            a.clear(0x102030);
            b.clear(0x102030);
            one.draw(*ImGui::GetDrawData(), atlas(), background(), a, regions);
            four.draw(*ImGui::GetDrawData(), atlas(), background(), b, regions);
            EXPECT_TRUE(a.pixels == b.pixels) << s.name << " with " << regions.size() << " regions";
            // And each region as a plain draw of it would leave it.
            Canvas c = canvas_for(1440, 960);
            c.clear(0x102030);
            for (const PixelRect& r : regions) {
                c.clear(background(), r);
                ui::toolkit::raster::rasterise(*ImGui::GetDrawData(), atlas(), c, r);
            }
            EXPECT_TRUE(a.pixels == c.pixels) << s.name;
        }
    }
}

TEST(RasterPaths, ThreadsTheSystemRefusesLeaveTheDrawingToTheCallingThread) {
    viewtest::Harness h(960, 640, false);
    settle(h, every_screen()[2]);
    Canvas expected = canvas_for(960, 640);
    Rasteriser(1).draw(*ImGui::GetDrawData(), atlas(), background(), expected,
                       std::vector<PixelRect>{{0, 0, 960, 640}});

    // No new thread for this account while the pool starts.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NPROC, &old), 0);
    rlimit none = old;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &none), 0);
    std::unique_ptr<Rasteriser> pool;
    try {
        pool = std::make_unique<Rasteriser>(4);
    } catch (...) {
        ::setrlimit(RLIMIT_NPROC, &old);
        FAIL() << "starting the pool threw";
    }
    ::setrlimit(RLIMIT_NPROC, &old);
    EXPECT_EQ(pool->threads(), 1U);
    Canvas c = canvas_for(960, 640);
    pool->draw(*ImGui::GetDrawData(), atlas(), background(), c, std::vector<PixelRect>{{0, 0, 960, 640}});
    EXPECT_TRUE(c.pixels == expected.pixels);
}

// A screen's whole frame at 1.5, as one thread draws it, and a pool of four.
struct WholeFrame {
    viewtest::Harness h{960, 640, false};
    const std::vector<PixelRect> whole{{0, 0, 1440, 960}};
    Canvas expected = canvas_for(1440, 960);
    Rasteriser four{4};
    WholeFrame() {
        settle(h, every_screen()[2]);
        Rasteriser(1).draw(*ImGui::GetDrawData(), atlas(), background(), expected, whole);
    }
};

// The caller's own part of a round (the present it makes meanwhile, or its
// share of the slices) may throw; the others still draw into its canvas, so
// it leaves only once they are done.
TEST(RasterPaths, ACallerWhoseOwnPartThrowsLeavesOnlyOnceTheOtherThreadsAreDone) {
    WholeFrame frame;
    auto& [h, whole, expected, four] = frame;
    ASSERT_EQ(four.threads(), 4U);
    Canvas c = canvas_for(1440, 960);
    c.clear(0x102030);
    bool threw = false;
    try {
        four.draw(*ImGui::GetDrawData(), atlas(), background(), c, whole, [] { throw std::runtime_error("put"); });
    } catch (const std::runtime_error&) {
        threw = true;
        // Read at once: no slice may still be on its way.
        EXPECT_TRUE(c.pixels == expected.pixels) << "the canvas was left while the others drew it";
    }
    EXPECT_TRUE(threw);

    const std::thread::id caller = std::this_thread::get_id();
    constexpr std::size_t PARTS = 12;
    std::atomic<std::size_t> finished{0};
    threw = false;
    try {
        four.each(PARTS, [&](std::size_t) {
            if (std::this_thread::get_id() == caller) throw std::runtime_error("part");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++finished;
        });
    } catch (const std::runtime_error&) {
        threw = true;
        // The caller threw at its first part; every other one ran on another thread.
        EXPECT_EQ(finished.load(), PARTS - 1);
    }
    EXPECT_TRUE(threw);
    // The pool serves the next round as before.
    Canvas again = canvas_for(1440, 960);
    four.draw(*ImGui::GetDrawData(), atlas(), background(), again, whole);
    EXPECT_TRUE(again.pixels == expected.pixels);
}

// A worker that runs out of memory inside a round (a slice's scratch, a
// part of the hasher's) hands the failure to the caller, which throws it
// once every thread is done; the process goes on and the pool serves the
// next round as before.
TEST(RasterPaths, AWorkerThatRunsOutOfMemoryThrowsOnTheCallersSide) {
    WholeFrame frame;
    auto& [h, whole, expected, four] = frame;
    ASSERT_EQ(four.threads(), 4U);
    {
        SCOPED_TRACE("a slice drawn by a worker");
        Canvas c = canvas_for(1440, 960);
        bool threw = false;
        try {
            const testutil::FailAllocationElsewhere fault;
            // The caller holds back from the slices until a worker's
            // allocation has failed: the workers draw them meanwhile.
            four.draw(*ImGui::GetDrawData(), atlas(), background(), c, whole,
                      [&fault] { EXPECT_TRUE(fault.wait_failed(std::chrono::seconds(10))); });
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        EXPECT_TRUE(threw);
    }
    {
        SCOPED_TRACE("a part run by a worker");
        const std::thread::id caller = std::this_thread::get_id();
        bool threw = false;
        try {
            const testutil::FailAllocationElsewhere fault;
            four.each(12, [&](std::size_t) {
                if (std::this_thread::get_id() == caller) {
                    EXPECT_TRUE(fault.wait_failed(std::chrono::seconds(10)));
                    return;
                }
                // As a part of the hasher takes room for its section.
                ::operator delete(::operator new(64));
            });
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        EXPECT_TRUE(threw);
    }
    Canvas again = canvas_for(1440, 960);
    four.draw(*ImGui::GetDrawData(), atlas(), background(), again, whole);
    EXPECT_TRUE(again.pixels == expected.pixels);
}

}  // namespace
