// Glyph quads moved onto whole pixels: a glyph at a fractional scale is
// drawn texel for pixel, everything that is not a glyph stays where ImGui
// put it, and at one pixel a point nothing moves at all.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ui/toolkit/raster/draw_lists.hpp"
#include "ui/toolkit/raster/text_snap.hpp"
#include "ui/views/drawn_text.hpp"
#include "ui/views/harness.hpp"

namespace {

using ui::toolkit::raster::snap_glyphs_to_pixels;

// An 8 x 4 texture whose texels all differ, and a glyph of its texels
// 2..5 x 0..3 laid out as ImGui lays out text: a quad of their size in
// points (4 / scale), its corner on a whole point.
struct OneGlyph {
    static constexpr int TEX_W = 8;
    static constexpr int TEX_H = 4;
    std::array<std::uint8_t, TEX_W * TEX_H> texels{};
    ImDrawListSharedData shared;
    ImDrawList list{&shared};
    ImDrawList* lists[1] = {&list};
    ImDrawData data;

    OneGlyph(float scale, ImVec2 at, ImVec4 clip) {
        for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(40 + 6 * i);
        shared.ClipRectFullscreen = ImVec4(0.0F, 0.0F, 100.0F, 100.0F);
        list._ResetForNewFrame();
        list.PushClipRect(ImVec2(clip.x, clip.y), ImVec2(clip.z, clip.w));
        list.PushTextureID(nullptr);
        const float size = 4.0F / scale;
        const ImVec2 uv0(2.0F / TEX_W, 0.0F);
        const ImVec2 uv1(6.0F / TEX_W, 1.0F);
        ImVec2 p0 = at;
        ImVec2 p1(at.x + size, at.y + size);
        ImVec2 t0 = uv0;
        // Cut at the clip's left edge as ImGui cuts a glyph of a clipped text.
        if (p0.x < clip.x) {
            t0.x += (clip.x - p0.x) / size * (uv1.x - uv0.x);
            p0.x = clip.x;
        }
        list.PrimReserve(6, 4);
        list.PrimRectUV(p0, p1, t0, uv1, IM_COL32_WHITE);
        data.Valid = true;
        data.CmdLists = lists;
        data.CmdListsCount = 1;
        data.TotalIdxCount = list.IdxBuffer.Size;
        data.TotalVtxCount = list.VtxBuffer.Size;
        data.DisplayPos = ImVec2(0.0F, 0.0F);
        data.DisplaySize = ImVec2(100.0F / scale, 100.0F / scale);
        data.FramebufferScale = ImVec2(scale, scale);
    }

    // White text on black: each pixel's red channel is the coverage drawn.
    ui::toolkit::raster::Canvas draw() const {
        ui::toolkit::raster::Canvas canvas;
        canvas.resize(32, 32);
        canvas.clear(0);
        ui::toolkit::raster::rasterise(data, ui::toolkit::raster::AlphaTexture{texels.data(), TEX_W, TEX_H}, canvas);
        return canvas;
    }
};

// Whether the canvas shows the glyph's texels from column `first_texel` on,
// one pixel each, with its top-left texel at pixel (x, y).
bool drawn_texel_for_pixel(const ui::toolkit::raster::Canvas& canvas, const OneGlyph& g, int x, int y,
                           int first_texel) {
    for (int row = 0; row < 4; ++row) {
        for (int col = first_texel; col < 4; ++col) {
            const auto want = g.texels[static_cast<std::size_t>(row * OneGlyph::TEX_W + 2 + col)];
            if ((canvas.at(x + col - first_texel, y + row) >> 16) != want) return false;
        }
    }
    return true;
}

TEST(TextSnap, AGlyphAtAHalfPixelIsDrawnTexelForPixel) {
    // At 1.5 the whole point 3 is pixel 4.5 and point 1 is pixel 1.5.
    OneGlyph g(1.5F, ImVec2(3.0F, 1.0F), ImVec4(0.0F, 0.0F, 60.0F, 60.0F));
    EXPECT_FALSE(drawn_texel_for_pixel(g.draw(), g, 5, 2, 0)) << "unsnapped, the glyph is smeared";
    snap_glyphs_to_pixels(g.data, OneGlyph::TEX_W, OneGlyph::TEX_H);
    const ui::toolkit::raster::Canvas canvas = g.draw();
    EXPECT_TRUE(drawn_texel_for_pixel(canvas, g, 5, 2, 0));
    // Moved by half a pixel, not more: nothing left of or above it.
    for (int y = 0; y < 8; ++y) EXPECT_EQ(canvas.at(4, y), 0U) << y;
    for (int x = 0; x < 10; ++x) EXPECT_EQ(canvas.at(x, 1), 0U) << x;
}

TEST(TextSnap, AGlyphCutByItsClipKeepsTheAlignmentOfTheWholeGlyph) {
    // The clip starts at point 4 (pixel 6): the glyph's first texel column
    // (at pixel 5 once aligned) is cut off, and the rest is still drawn
    // texel for pixel.
    OneGlyph g(1.5F, ImVec2(3.0F, 1.0F), ImVec4(4.0F, 0.0F, 60.0F, 60.0F));
    snap_glyphs_to_pixels(g.data, OneGlyph::TEX_W, OneGlyph::TEX_H);
    const ui::toolkit::raster::Canvas canvas = g.draw();
    EXPECT_TRUE(drawn_texel_for_pixel(canvas, g, 6, 2, 1));
    EXPECT_EQ(canvas.at(5, 2), 0U);
}

TEST(TextSnap, AtWholeScalesAGlyphOnAWholePointStays) {
    for (const float scale : {1.0F, 2.0F}) {
        SCOPED_TRACE(scale);
        OneGlyph g(scale, ImVec2(3.0F, 1.0F), ImVec4(0.0F, 0.0F, 60.0F, 60.0F));
        std::vector<ImDrawVert> before(g.list.VtxBuffer.begin(), g.list.VtxBuffer.end());
        snap_glyphs_to_pixels(g.data, OneGlyph::TEX_W, OneGlyph::TEX_H);
        for (int i = 0; i < g.list.VtxBuffer.Size; ++i) {
            EXPECT_EQ(g.list.VtxBuffer[i].pos.x, before[static_cast<std::size_t>(i)].pos.x);
            EXPECT_EQ(g.list.VtxBuffer[i].pos.y, before[static_cast<std::size_t>(i)].pos.y);
        }
    }
}

// A real frame of text in the window's fonts, with shapes beside it, at
// odd points.
void draw_text_and_shapes() {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(11.0F, 41.0F), ImVec2(201.0F, 71.0F), IM_COL32(200, 30, 30, 255), 5.0F);
    dl->AddCircleFilled(ImVec2(301.0F, 55.0F), 9.0F, IM_COL32(30, 30, 200, 255));
    for (const float x : {9.0F, 13.0F, 27.0F}) {
        ImGui::SetCursorPos(ImVec2(x, x + 80.0F));
        ui::views::label("Vorlix 정리 — 살펴볼 묶음 123", ui::theme::Palette::LIGHT.text);
    }
}

std::vector<ImDrawVert> vertices_of(const ImDrawData& data) {
    std::vector<ImDrawVert> out;
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList* list = data.CmdLists[l];
        out.insert(out.end(), list->VtxBuffer.begin(), list->VtxBuffer.end());
    }
    return out;
}

TEST(TextSnap, InAFrameOnlyGlyphsMoveAndEachLandsTexelForPixel) {
    viewtest::Harness h(640.0F, 480.0F);
    for (const float scale : {1.0F, 1.25F, 1.5F, 2.0F}) {
        SCOPED_TRACE(scale);
        ImGui::GetIO().DisplayFramebufferScale = ImVec2(scale, scale);
        h.frame_with(draw_text_and_shapes);
        ImDrawData& data = *ImGui::GetDrawData();
        ASSERT_EQ(data.FramebufferScale.x, scale);
        const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        const std::vector<ImDrawVert> before = vertices_of(data);
        snap_glyphs_to_pixels(data, atlas.TexWidth, atlas.TexHeight);
        const std::vector<ImDrawVert> after = vertices_of(data);
        ASSERT_EQ(before.size(), after.size());
        const ImVec2 white = atlas.TexUvWhitePixel;
        const auto is_white = [&](const ImDrawVert& v) { return v.uv.x == white.x && v.uv.y == white.y; };
        int glyphs = 0;
        for (std::size_t i = 0; i < after.size();) {
            if (scale == 1.0F || is_white(after[i])) {
                EXPECT_EQ(after[i].pos.x, before[i].pos.x) << i;
                EXPECT_EQ(after[i].pos.y, before[i].pos.y) << i;
                ++i;
                continue;
            }
            // A glyph: four vertices of its own, its top-left corner first.
            ASSERT_LE(i + 4, after.size());
            ++glyphs;
            const float dx = after[i].pos.x - before[i].pos.x;
            const float dy = after[i].pos.y - before[i].pos.y;
            EXPECT_LE(std::abs(dx) * scale, 0.5F + 1e-4F) << i;
            EXPECT_LE(std::abs(dy) * scale, 0.5F + 1e-4F) << i;
            for (std::size_t k = 1; k < 4; ++k) {
                EXPECT_NEAR(after[i + k].pos.x - before[i + k].pos.x, dx, 1e-4F) << i + k;
                EXPECT_NEAR(after[i + k].pos.y - before[i + k].pos.y, dy, 1e-4F) << i + k;
            }
            const float apart_x = after[i].pos.x * scale - after[i].uv.x * static_cast<float>(atlas.TexWidth);
            const float apart_y = after[i].pos.y * scale - after[i].uv.y * static_cast<float>(atlas.TexHeight);
            EXPECT_NEAR(apart_x, std::round(apart_x), 1e-3F) << i;
            EXPECT_NEAR(apart_y, std::round(apart_y), 1e-3F) << i;
            i += 4;
        }
        if (scale != 1.0F) {
            EXPECT_EQ(glyphs, 3 * 17) << "three labels of 17 visible characters";
        }
    }
}

}  // namespace
