// Every size drawn from glyphs rasterised at that size, at every pixel
// scale: the sizes the atlas holds and drops, the ink of drawn text against
// FreeType's own rendering, and the glyph quads' texels on the pixels.
#include <gtest/gtest.h>
#include <imgui.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "ui/theme/font_files.hpp"
#include "ui/theme/theme.hpp"
#include "ui/toolkit/headless.hpp"
#include "ui/toolkit/raster/draw_lists.hpp"
#include "ui/toolkit/raster/text_snap.hpp"
#include "ui/views/drawn_text.hpp"

namespace {

using ui::theme::FontSource;
using ui::toolkit::text::Family;
using ui::toolkit::text::FontId;

using font_files::NANUM;
using font_files::NANUM_BOLD;

// A headless window with the window's look and fonts at a pixel scale.
struct ScaledWindow {
    ui::toolkit::Headless headless{320.0F, 120.0F};
    ui::toolkit::Context& ctx = headless.context();
    float scale;

    explicit ScaledWindow(float pixel_scale) : scale(pixel_scale) {
        ui::theme::apply_both(ctx);
        ui::theme::install_fonts(ctx, FontSource{FontSource::Kind::Pair, NANUM, NANUM_BOLD}, ui::theme::read_whole_file);
        ui::theme::apply_both(ctx);
        ctx.set_pixel_scale(pixel_scale);
        ImGui::GetIO().DisplayFramebufferScale = ImVec2(pixel_scale, pixel_scale);
    }

    // Frames of `draw` until the atlas has everything they draw, as the
    // window shows them; false when it never settles.
    bool settle(const std::function<void()>& draw) {
        for (int i = 0; i < 4; ++i) {
            headless.frame([&] {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
                ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
                draw();
                ImGui::End();
            });
            if (!ctx.glyphs_pending()) return true;
        }
        return false;
    }

    // The last frame on a white canvas of the window's pixels.
    ui::toolkit::raster::Canvas canvas() const {
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        ui::toolkit::raster::Canvas c;
        c.resize(static_cast<int>(std::lround(size.x * scale)), static_cast<int>(std::lround(size.y * scale)));
        c.clear(0xFFFFFF);
        const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        ui::toolkit::raster::rasterise(
            *ImGui::GetDrawData(),
            ui::toolkit::raster::AlphaTexture{atlas->TexPixelsAlpha8, atlas->TexWidth, atlas->TexHeight}, c);
        return c;
    }
};

// Black text at a whole point position.
void text_at(ImVec2 pos, FontId id, const char* text) {
    ImGui::SetCursorScreenPos(pos);
    ui::views::label(text, ui::toolkit::Color{0, 0, 0, 255}, id);
}

// Coverage of black ink over white: 0 (none) to 255 (full).
int ink(const ui::toolkit::raster::Canvas& c, int x, int y) {
    if (x < 0 || y < 0 || x >= c.width || y >= c.height) return 0;
    return 255 - static_cast<int>(c.at(x, y) & 0xFF);
}

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

// The ink inside the pixel rectangle [x0, x1) × [y0, y1).
Box ink_box(const ui::toolkit::raster::Canvas& c, int x0, int y0, int x1, int y1) {
    Box b;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const int v = ink(c, x, y);
            if (v == 0) continue;
            b.x0 = std::min(b.x0, x);
            b.y0 = std::min(b.y0, y);
            b.x1 = std::max(b.x1, x + 1);
            b.y1 = std::max(b.y1, y + 1);
        }
    }
    return b;
}

// One glyph as FreeType renders it at `pixels`, the way the atlas asks.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<int> coverage;
};
Bitmap freetype_glyph(const char* path, float pixels, unsigned codepoint) {
    Bitmap out;
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return out;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path, 0, &face) == 0) {
        FT_Size_RequestRec req{};
        req.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
        req.height = static_cast<FT_Long>(std::lround(pixels * 64.0F));
        if (FT_Request_Size(face, &req) == 0 && FT_Load_Char(face, codepoint, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) == 0 &&
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& bm = face->glyph->bitmap;
            out.width = static_cast<int>(bm.width);
            out.height = static_cast<int>(bm.rows);
            for (int y = 0; y < out.height; ++y) {
                for (int x = 0; x < out.width; ++x) out.coverage.push_back(bm.buffer[y * bm.pitch + x]);
            }
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return out;
}

TEST(FontSizes, ASizeTheAtlasLacksIsTakenBetweenFramesAndOneNoLongerDrawnIsDropped) {
    ScaledWindow w(1.0F);
    const FontId odd{16.5F, Family::Proportional};
    w.headless.prepare_fonts();
    EXPECT_EQ(w.ctx.font_table().exact(odd), nullptr);
    // The frame that first draws it is stale; the next one has it.
    ASSERT_TRUE(w.settle([&] { text_at(ImVec2(4, 4), odd, "정리"); }));
    const auto* baked = w.ctx.font_table().exact(odd);
    ASSERT_NE(baked, nullptr);
    EXPECT_FLOAT_EQ(baked->font->FontSize, 16.5F);
    float scale = 0.0F;
    EXPECT_EQ(w.ctx.font_table().resolve(odd, &scale), baked->font);
    EXPECT_FLOAT_EQ(scale, 1.0F);
    // Drawn in every frame, it stays through rebuilds.
    w.ctx.note_untrusted_text("흙");
    ASSERT_TRUE(w.ctx.glyphs_pending());
    ASSERT_TRUE(w.settle([&] { text_at(ImVec2(4, 4), odd, "정리"); }));
    EXPECT_NE(w.ctx.font_table().exact(odd), nullptr);
    // Not drawn between two rebuilds, it goes; the text styles stay.
    ASSERT_TRUE(w.settle([] {}));
    w.ctx.note_untrusted_text("똠");
    ASSERT_TRUE(w.ctx.glyphs_pending());
    w.headless.prepare_fonts();
    EXPECT_NE(w.ctx.font_table().exact(odd), nullptr);  // drawn before this rebuild
    ASSERT_TRUE(w.settle([] {}));
    w.ctx.note_untrusted_text("뷁");
    ASSERT_TRUE(w.ctx.glyphs_pending());
    w.headless.prepare_fonts();
    EXPECT_EQ(w.ctx.font_table().exact(odd), nullptr);
    EXPECT_EQ(w.ctx.glyph_set(odd), nullptr);
    for (const FontId id : {FontId{ui::theme::SMALL_SIZE, Family::Proportional}, FontId{ui::theme::BODY_SIZE, Family::Proportional},
                            FontId{ui::theme::HEADING_SIZE, Family::Proportional},
                            FontId{ui::theme::MONOSPACE_SIZE, Family::Monospace}}) {
        EXPECT_NE(w.ctx.font_table().exact(id), nullptr) << id.size;
    }
}

TEST(FontSizes, TheSizesTheViewsDrawAreBakedBeforeTheFirstFrame) {
    ScaledWindow w(1.0F);
    w.headless.prepare_fonts();
    for (const FontId id : ui::theme::drawn_sizes()) {
        EXPECT_NE(w.ctx.font_table().exact(id), nullptr) << id.size << " " << static_cast<int>(id.family);
    }
}

TEST(FontSizes, NamesReachASizeOnceItDrawsOne) {
    ScaledWindow w(1.0F);
    const FontId row{13.0F, Family::Proportional};
    ASSERT_TRUE(w.settle([&] { text_at(ImVec2(4, 4), row, "정리"); }));
    // Before it draws a name, a new report's names do not reach it.
    w.ctx.note_untrusted_text("흙탕물");
    EXPECT_FALSE(w.ctx.glyph_set(row)->has(0xD759));
    EXPECT_TRUE(w.ctx.glyph_set({ui::theme::BODY_SIZE, Family::Proportional})->has(0xD759));
    // Once it draws one, it takes every name noted so far, and later ones.
    ASSERT_TRUE(w.settle([&] { text_at(ImVec2(4, 4), row, "뷁"); }));
    EXPECT_TRUE(w.ctx.glyph_set(row)->has(0xD759));
    w.ctx.note_untrusted_text("똠");
    EXPECT_TRUE(w.ctx.glyph_set(row)->has(0xB620));
    EXPECT_TRUE(w.ctx.glyphs_pending());
}

TEST(FontSizes, AnOddPixelScaleIsTakenAsTheNearestOneThatWorks) {
    struct Case {
        float given;
        float taken;
    };
    for (const Case c : {Case{1.5F, 1.5F}, Case{0.0F, 0.5F}, Case{-2.0F, 0.5F}, Case{100.0F, 4.0F},
                         Case{NAN, 1.0F}, Case{INFINITY, 1.0F}}) {
        ui::toolkit::Context ctx;
        ctx.set_pixel_scale(c.given);
        EXPECT_EQ(ctx.pixel_scale(), c.taken) << c.given;
    }
}

// The inked pixels of a band of rows and how dark its darkest twentieth is.
struct Ink {
    std::size_t pixels = 0;
    double darkest = 0.0;
};
Ink ink_of(const ui::toolkit::raster::Canvas& c, int y0, int y1) {
    std::vector<int> v;
    for (int y = y0; y < y1; ++y) {
        for (int x = 0; x < c.width; ++x) {
            if (const int i = ink(c, x, y); i > 0) v.push_back(i);
        }
    }
    if (v.empty()) return {};
    std::sort(v.rbegin(), v.rend());
    const std::size_t k = std::max<std::size_t>(1, v.size() / 20);
    return Ink{v.size(), std::accumulate(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), 0.0) / static_cast<double>(k)};
}

// A new scale rebakes every size kept at its new pixels, between frames.
TEST(FontSizes, ANewPixelScaleRebakesTheSizesAtTheirNewPixels) {
    ScaledWindow w(1.0F);
    const FontId odd{16.5F, Family::Proportional};
    ASSERT_TRUE(w.settle([&] { text_at(ImVec2(4, 4), odd, "정리"); }));
    w.ctx.set_pixel_scale(2.0F);
    EXPECT_TRUE(w.ctx.fonts_dirty());
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(2.0F, 2.0F);
    w.scale = 2.0F;
    ASSERT_TRUE(w.settle([&] {
        text_at(ImVec2(4, 4), odd, "정리");
        EXPECT_FLOAT_EQ(ImGui::GetFontSize(), ui::theme::BODY_SIZE);
    }));
    for (const FontId id : {odd, FontId{ui::theme::BODY_SIZE, Family::Proportional}}) {
        const auto* baked = w.ctx.font_table().exact(id);
        ASSERT_NE(baked, nullptr) << id.size;
        EXPECT_FLOAT_EQ(baked->font->FontSize, id.size * 2.0F);
        EXPECT_FLOAT_EQ(baked->font->Scale, 0.5F);
    }
}

// The note of 12.5 points is as dark as 12 point text in the same colour,
// and its ink no wider spread than its size asks: a glyph of a larger size
// shrunk to it would smear each stem over more pixels at less ink.
TEST(FontSizes, ANoteAtTwelveAndAHalfPointsIsAsDarkAsTwelvePointText) {
    ScaledWindow w(1.0F);
    const char* note = "실행 여부 확인 불가";
    ASSERT_TRUE(w.settle([&] {
        text_at(ImVec2(4, 4), FontId{12.0F, Family::Proportional}, note);
        text_at(ImVec2(4, 40), FontId{12.5F, Family::Proportional}, note);
    }));
    const auto canvas = w.canvas();
    const Ink twelve = ink_of(canvas, 0, 36);
    const Ink half = ink_of(canvas, 36, 80);
    ASSERT_GT(twelve.pixels, 0U);
    EXPECT_GE(half.darkest, twelve.darkest - 4.0) << half.darkest << " against " << twelve.darkest;
    const double area = (12.5 / 12.0) * (12.5 / 12.0);
    EXPECT_LE(static_cast<double>(half.pixels), static_cast<double>(twelve.pixels) * area * 1.1)
        << half.pixels << " against " << twelve.pixels;
}

// "취소" at 15 points, at scale 1 and 2, is FreeType's own rendering of the
// glyphs at 15 and 30 px, pixel for pixel: one-column stems stay one column.
TEST(FontSizes, ButtonLabelGlyphsAreFreeTypesOwnAtTheirSizeAtEveryScale) {
    for (const float scale : {1.0F, 2.0F}) {
        SCOPED_TRACE(scale);
        ScaledWindow w(scale);
        const FontId label{15.0F, Family::Proportional};
        const ImVec2 pos(10, 10);
        ASSERT_TRUE(w.settle([&] { text_at(pos, label, "취소"); }));
        const auto* baked = w.ctx.font_table().exact(label);
        ASSERT_NE(baked, nullptr);
        EXPECT_FLOAT_EQ(baked->font->FontSize, 15.0F * scale);
        const auto canvas = w.canvas();
        float pen = pos.x * scale;
        for (const unsigned c : {0xCDE8U, 0xC18CU}) {
            const ImFontGlyph* g = baked->font->FindGlyphNoFallback(static_cast<ImWchar>(c));
            ASSERT_NE(g, nullptr);
            const Bitmap want = freetype_glyph(NANUM, 15.0F * scale, c);
            ASSERT_GT(want.width, 0);
            ASSERT_EQ(static_cast<int>(g->X1 - g->X0), want.width);
            ASSERT_EQ(static_cast<int>(g->Y1 - g->Y0), want.height);
            const int left = static_cast<int>(std::lround(pen + g->X0));
            const int top = static_cast<int>(std::lround(pos.y * scale + g->Y0));
            int worst = 0;
            for (int y = 0; y < want.height; ++y) {
                for (int x = 0; x < want.width; ++x) {
                    worst = std::max(worst, std::abs(ink(canvas, left + x, top + y) - want.coverage[y * want.width + x]));
                }
            }
            EXPECT_LE(worst, 1) << std::hex << c;
            pen += g->AdvanceX;
        }
    }
}

// Layout stays in points: the atlas holds glyphs twice as tall at scale 2,
// the drawn text inks about twice the pixels, and a text measures the same
// in points at every scale.
TEST(FontSizes, AtEveryScaleTextIsRasterisedAtItsPixelsAndMeasuresInPoints) {
    const FontId body{ui::theme::BODY_SIZE, Family::Proportional};
    const char* text = "Vorlix 정리 cache-2024.log";
    struct Seen {
        float glyph_height = 0.0F;
        int ink_width = 0;
        int ink_height = 0;
        float width = 0.0F;
    };
    std::vector<std::pair<float, Seen>> seen;
    for (const float scale : {1.0F, 1.25F, 1.5F, 2.0F}) {
        SCOPED_TRACE(scale);
        ScaledWindow w(scale);
        Seen s;
        ASSERT_TRUE(w.settle([&] {
            text_at(ImVec2(8, 8), body, text);
            EXPECT_FLOAT_EQ(ImGui::GetFontSize(), ui::theme::BODY_SIZE);
            ui::toolkit::FontScope f(body);
            EXPECT_FLOAT_EQ(ImGui::GetFontSize(), ui::theme::BODY_SIZE);
            s.width = ui::toolkit::measure(body, text).width;
            EXPECT_FLOAT_EQ(ui::toolkit::measure(body, text).height, ui::theme::BODY_SIZE);
        }));
        const auto* baked = w.ctx.font_table().exact(body);
        ASSERT_NE(baked, nullptr);
        float ignored = 0.0F;
        ASSERT_EQ(w.ctx.font_table().resolve(body, &ignored), baked->font);
        EXPECT_FLOAT_EQ(ignored, 1.0F / scale);
        const ImFontGlyph* h = baked->font->FindGlyphNoFallback('H');
        ASSERT_NE(h, nullptr);
        s.glyph_height = h->Y1 - h->Y0;
        const auto canvas = w.canvas();
        const Box b = ink_box(canvas, 0, 0, canvas.width, canvas.height);
        s.ink_width = b.x1 - b.x0;
        s.ink_height = b.y1 - b.y0;
        seen.emplace_back(scale, s);
    }
    const Seen& one = seen.front().second;
    for (const auto& [scale, s] : seen) {
        EXPECT_NEAR(s.glyph_height, one.glyph_height * scale, 1.0F) << scale;
        EXPECT_NEAR(s.ink_width, one.ink_width * scale, 2.0F * scale) << scale;
        EXPECT_NEAR(s.ink_height, one.ink_height * scale, 2.0F) << scale;
        // Each advance is rounded to whole points, as at scale 1.
        EXPECT_NEAR(s.width, one.width, 1e-3F) << scale;
    }
}

// Every glyph quad of a settled frame covers as many pixels as it has
// texels and, once snapped as the window snaps them, lies on whole pixels,
// at every scale.
TEST(FontSizes, GlyphQuadsMapTheirTexelsOneToOneOntoPixels) {
    for (const float scale : {1.0F, 1.25F, 1.5F, 2.0F}) {
        SCOPED_TRACE(scale);
        ScaledWindow w(scale);
        ASSERT_TRUE(w.settle([&] {
            text_at(ImVec2(8, 8), FontId{12.5F, Family::Proportional}, "실행 여부 확인 불가");
            text_at(ImVec2(8, 40), FontId{15.0F, Family::Strong}, "취소 Vorlix");
            text_at(ImVec2(8, 70), FontId{13.0F, Family::Monospace}, "~/.cache/a.log");
        }));
        const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        // As the window does once a frame is rendered.
        ui::toolkit::raster::snap_glyphs_to_pixels(*ImGui::GetDrawData(), atlas->TexWidth, atlas->TexHeight);
        const ImVec2 white = atlas->TexUvWhitePixel;
        int quads = 0;
        int whole = 0;
        const ImDrawData& data = *ImGui::GetDrawData();
        for (int l = 0; l < data.CmdListsCount; ++l) {
            const ImDrawList& list = *data.CmdLists[l];
            // ImGui lays a glyph as four corners: top left, top right,
            // bottom right, bottom left.
            for (int i = 0; i + 3 < list.VtxBuffer.Size; ++i) {
                const ImDrawVert& a = list.VtxBuffer[i];
                const ImDrawVert& c = list.VtxBuffer[i + 2];
                if (a.uv.x == white.x && a.uv.y == white.y) continue;
                if (list.VtxBuffer[i + 1].pos.y != a.pos.y || list.VtxBuffer[i + 3].pos.x != a.pos.x) continue;
                if (!(c.uv.x > a.uv.x && c.uv.y > a.uv.y)) continue;
                ++quads;
                const float px_w = (c.pos.x - a.pos.x) * scale;
                const float px_h = (c.pos.y - a.pos.y) * scale;
                const float tx_w = (c.uv.x - a.uv.x) * static_cast<float>(atlas->TexWidth);
                const float tx_h = (c.uv.y - a.uv.y) * static_cast<float>(atlas->TexHeight);
                EXPECT_NEAR(px_w, tx_w, 1e-3F);
                EXPECT_NEAR(px_h, tx_h, 1e-3F);
                const float x = a.pos.x * scale;
                const float y = a.pos.y * scale;
                if (std::abs(x - std::round(x)) < 1e-3F && std::abs(y - std::round(y)) < 1e-3F) ++whole;
                i += 3;
            }
        }
        EXPECT_GT(quads, 20);
        EXPECT_EQ(whole, quads);
    }
}

}  // namespace
