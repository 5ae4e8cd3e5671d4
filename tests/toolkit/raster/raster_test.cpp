// The processor's drawing of ImGui's draw lists: coverage, blending, clips,
// shared edges and the atlas's text, pixel by pixel.
#include "ui/toolkit/raster/draw_lists.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <limits>

#include "ui/toolkit/content_scale.hpp"
#include "ui/toolkit/headless.hpp"

namespace {

using ui::toolkit::raster::AlphaTexture;
using ui::toolkit::raster::Canvas;

constexpr std::uint32_t WHITE = 0xFFFFFF;

// Draws `paint` into the foreground list of one headless frame and
// rasterises the frame over a white canvas of 64 × 48.
Canvas draw(const std::function<void(ImDrawList&)>& paint, int w = 64, int h = 48) {
    ui::toolkit::Headless headless(static_cast<float>(w), static_cast<float>(h));
    headless.prepare_fonts();
    headless.frame([&] { paint(*ImGui::GetForegroundDrawList()); });
    Canvas canvas;
    canvas.resize(w, h);
    canvas.clear(WHITE);
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ui::toolkit::raster::rasterise(*ImGui::GetDrawData(),
                                   AlphaTexture{atlas->TexPixelsAlpha8, atlas->TexWidth, atlas->TexHeight}, canvas);
    return canvas;
}

int count_of(const Canvas& c, std::uint32_t rgb) {
    int n = 0;
    for (const std::uint32_t p : c.pixels) n += p == rgb ? 1 : 0;
    return n;
}

// A canvas resized holds the background of nothing drawn yet (zero),
// whether it keeps its storage or takes new storage that is never filled
// (a window's whole canvas, in huge pages, and a small one from the heap),
// however the pixels it had before were drawn.
TEST(Raster, AResizedCanvasHoldsOnlyZeros) {
    struct Case {
        int w0, h0, w1, h1;
    };
    const Case cases[] = {
        {64, 64, 32, 16},        // kept storage, smaller
        {64, 64, 64, 64},        // kept storage, the same size
        {64, 64, 300, 200},      // new storage from the heap
        {640, 480, 3840, 2160},  // new storage of a whole window on a dense screen
        {3840, 2160, 1920, 1080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w0 << "x" << c.h0 << " to " << c.w1 << "x" << c.h1);
        Canvas canvas;
        canvas.resize(c.w0, c.h0);
        canvas.clear(WHITE);
        canvas.resize(c.w1, c.h1);
        ASSERT_EQ(canvas.pixels.size(), static_cast<std::size_t>(c.w1) * static_cast<std::size_t>(c.h1));
        EXPECT_EQ(count_of(canvas, 0), c.w1 * c.h1);
        // Storage drawn over, freed and taken again by another canvas.
        canvas.clear(WHITE);
        canvas = Canvas{};
        Canvas again;
        again.resize(c.w1, c.h1);
        EXPECT_EQ(count_of(again, 0), c.w1 * c.h1);
    }
}

TEST(Raster, AFilledRectangleCoversExactlyThePixelsWhoseCentresItHolds) {
    struct Case {
        ImVec2 a, b;
        int x0, y0, x1, y1;  // the covered pixels [x0, x1) × [y0, y1)
    } cases[] = {
        {{10, 5}, {30, 25}, 10, 5, 30, 25},
        {{10.4F, 5.6F}, {30.5F, 25.4F}, 10, 6, 30, 25},  // a centre on the right edge is outside
        {{2.5F, 2.5F}, {6, 6.5F}, 2, 3, 6, 7},           // on the left and bottom edges inside, on the top outside
        {{-100, -100}, {3, 2}, 0, 0, 3, 2},              // cut by the canvas
        {{60, 40}, {200, 90}, 60, 40, 64, 48},
    };
    for (const Case& c : cases) {
        const Canvas canvas = draw([&](ImDrawList& l) { l.AddRectFilled(c.a, c.b, IM_COL32(200, 10, 20, 255)); });
        for (int y = 0; y < canvas.height; ++y) {
            for (int x = 0; x < canvas.width; ++x) {
                const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                ASSERT_EQ(canvas.at(x, y), inside ? 0xC80A14U : WHITE) << x << "," << y << " of " << c.a.x;
            }
        }
    }
}

TEST(Raster, TranslucentShapesBlendOnceEvenAlongTheEdgesTheirTrianglesShare) {
    // The two triangles of a quad and the fan of a circle share edges; a
    // pixel covered twice would come out darker than the rest.
    const Canvas canvas = draw([](ImDrawList& l) {
        l.Flags = ImDrawListFlags_None;  // no soft fringe: every covered pixel is blended once, fully
        l.AddRectFilled({4, 4}, {40, 40}, IM_COL32(0, 0, 0, 128));
        l.AddCircleFilled({52, 24}, 10.0F, IM_COL32(0, 0, 0, 128), 24);
    });
    // 255 + (0 − 255) · 128/255 = 127.
    int half = 0;
    for (const std::uint32_t p : canvas.pixels) {
        ASSERT_TRUE(p == WHITE || p == 0x7F7F7F) << std::hex << p;
        half += p == 0x7F7F7F ? 1 : 0;
    }
    EXPECT_GT(half, 36 * 36 + 280);  // the square and most of the circle's π·100
}

TEST(Raster, OppositeWindingsAndDegenerateTrianglesDrawTheSame) {
    const auto tri = [](bool clockwise) {
        return draw([clockwise](ImDrawList& l) {
            l.Flags = ImDrawListFlags_None;  // the soft fringe is made for one winding
            const ImVec2 a(5, 5), b(40, 8), c(12, 40);
            if (clockwise) {
                l.AddTriangleFilled(a, b, c, IM_COL32(0, 0, 255, 255));
            } else {
                l.AddTriangleFilled(a, c, b, IM_COL32(0, 0, 255, 255));
            }
            l.AddTriangleFilled({50, 5}, {50, 5}, {60, 30}, IM_COL32(255, 0, 0, 255));  // no area
        });
    };
    const Canvas cw = tri(true);
    const Canvas ccw = tri(false);
    EXPECT_EQ(cw.pixels, ccw.pixels);
    EXPECT_GT(count_of(cw, 0x0000FF), 400);
    EXPECT_EQ(count_of(cw, 0xFF0000), 0);
}

TEST(Raster, TheClipRectangleBoundsEveryCommand) {
    const Canvas canvas = draw([](ImDrawList& l) {
        l.PushClipRect({8, 8}, {20, 16});
        l.AddRectFilled({0, 0}, {64, 48}, IM_COL32(0, 128, 0, 255));
        l.PopClipRect();
    });
    EXPECT_EQ(count_of(canvas, 0x008000), 12 * 8);
    EXPECT_EQ(canvas.at(8, 8), 0x008000U);
    EXPECT_EQ(canvas.at(19, 15), 0x008000U);
    EXPECT_EQ(canvas.at(20, 15), WHITE);
}

TEST(Raster, FarAwayAndNonFiniteCoordinatesNeitherCrashNorSpill) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Canvas canvas = draw([&](ImDrawList& l) {
        // Reaches 10^9 pixels away: cut to the canvas, the visible part drawn.
        l.AddTriangleFilled({-1e9F, 0}, {1e9F, 0}, {0, 1e9F}, IM_COL32(0, 0, 0, 255));
        l.AddTriangleFilled({0, 0}, {inf, 0}, {0, 10}, IM_COL32(255, 0, 0, 255));
        l.AddTriangleFilled({nan, 0}, {30, 0}, {0, 10}, IM_COL32(255, 0, 0, 255));
    });
    EXPECT_EQ(count_of(canvas, 0x000000), 64 * 48);
}

TEST(Raster, TextIsDrawnFromTheAtlasCoverageInTheTextColour) {
    const Canvas canvas = draw([](ImDrawList& l) { l.AddText({2, 2}, IM_COL32(0, 0, 0, 255), "HI"); });
    int dark = 0;
    int grey = 0;
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            const std::uint32_t p = canvas.at(x, y);
            ASSERT_EQ((p >> 16) & 0xFF, p & 0xFF);  // black over white stays grey
            if ((p & 0xFF) < 0x40) {
                ++dark;
            } else if (p != WHITE) {
                ++grey;
            }
            if (x > 40 || y > 30) {
                ASSERT_EQ(p, WHITE) << x << "," << y;
            }
        }
    }
    EXPECT_GT(dark, 10);
    EXPECT_GT(grey, 0);  // antialiased edges
}

// A window whose size in pixels is not a whole number of points at its
// scale: its size in points taken back into pixels is its size again, and
// its last column and row are drawn like any other.
TEST(Raster, AtAFractionalScaleTheWindowsLastColumnAndRowAreDrawn) {
    constexpr int HEIGHT = 3;
    ui::toolkit::Headless headless;
    headless.prepare_fonts();
    ImGuiIO& io = ImGui::GetIO();
    for (const float scale : {1.2F, 1.75F}) {
        int short_frames = 0;
        for (int width = 1; width <= 8192; ++width) {
            // As the runner takes the window's pixels into points.
            io.DisplaySize = ImVec2(static_cast<float>(width) / scale, static_cast<float>(HEIGHT) / scale);
            io.DisplayFramebufferScale = ImVec2(scale, scale);
            headless.frame([&] {
                ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0.0F, 0.0F), io.DisplaySize, IM_COL32(200, 10, 20, 255));
            });
            const int w = ui::toolkit::frame_pixels(io.DisplaySize.x, scale);
            const int h = ui::toolkit::frame_pixels(io.DisplaySize.y, scale);
            ASSERT_EQ(w, width) << scale;
            ASSERT_EQ(h, HEIGHT) << scale;
            Canvas canvas;
            canvas.resize(w, h);
            canvas.clear(WHITE);
            const ImFontAtlas* atlas = io.Fonts;
            ui::toolkit::raster::rasterise(
                *ImGui::GetDrawData(), AlphaTexture{atlas->TexPixelsAlpha8, atlas->TexWidth, atlas->TexHeight}, canvas);
            if (canvas.at(w - 1, h - 1) != 0xC80A14U || canvas.at(w - 1, 0) != 0xC80A14U ||
                canvas.at(0, h - 1) != 0xC80A14U) {
                ++short_frames;
            }
        }
        EXPECT_EQ(short_frames, 0) << "widths whose last column or row stayed blank at " << scale;
    }
}

}  // namespace
