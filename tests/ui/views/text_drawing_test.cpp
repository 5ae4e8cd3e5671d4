// Text as the views draw it, pixel by pixel: a cut line keeps its glyphs'
// whole height, and a name stored decomposed shows as the composed name.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <string_view>

#include "ui/theme/theme.hpp"
#include "ui/toolkit/headless.hpp"
#include "ui/toolkit/raster/canvas.hpp"
#include "ui/views/pixels.hpp"
#include "ui/views/drawn_text.hpp"
#include "ui/views/layout.hpp"
#include "ui/views/review/table_cells.hpp"

namespace {

using ui::toolkit::raster::Canvas;

constexpr int WIDTH = 480;
constexpr int HEIGHT = 160;
constexpr float CELL_LEFT = 40.0F;
constexpr float CELL_TOP = 50.0F;
const ui::views::ColumnRule RULES[] = {{200, false}, {100, true}};

// The window's fonts over a headless context, each picture drawn twice so
// that the characters it noted are baked before the frame that is kept.
class Painter {
public:
    Painter() : ui_(WIDTH, HEIGHT) {
        ui::theme::apply_both(ui_.context());
        ui::theme::install_fonts(ui_.context());
    }

    Canvas draw(const std::function<void()>& body) {
        for (int i = 0; i < 2; ++i) {
            ui_.frame([&] {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
                ImGui::Begin("root", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
                body();
                ImGui::End();
            });
        }
        return viewtest::last_frame_pixels(WIDTH, HEIGHT);
    }

    ui::toolkit::Context& context() { return ui_.context(); }

private:
    ui::toolkit::Headless ui_;
};

// The ways the views draw one line of a name that may be cut. Each draws
// `text` and reports where the line starts and in which font.
struct Seen {
    ImVec2 pos;
    ImFont* font = nullptr;
    float size = 0;
};
using LineDrawer = std::function<void(std::string_view text, Seen& seen)>;

void note_line(Seen& seen) {
    seen.pos = ImGui::GetItemRectMin();
    seen.font = ImGui::GetFont();
    seen.size = ImGui::GetFontSize();
}

// A table cell, as the items and large-files tables draw a name.
void in_cell(std::string_view text, Seen& seen) {
    ImGui::SetCursorScreenPos(ImVec2(CELL_LEFT, CELL_TOP));
    if (!ui::views::begin_table("t", RULES)) return;
    ui::views::table_row(28.0F);
    ImGui::TableSetColumnIndex(0);
    ui::views::clipped_text(text, IM_COL32(20, 20, 20, 255));
    note_line(seen);
    ui::views::end_table();
}

// A shortened line, as the done list and the cleaning page draw a path.
void shortened(std::string_view text, Seen& seen) {
    ImGui::SetCursorScreenPos(ImVec2(CELL_LEFT, CELL_TOP));
    ui::views::RightEdge edge(CELL_LEFT + 200.0F);
    ui::views::truncated(text, ui::theme::Palette::LIGHT.text);
    note_line(seen);
    ui::toolkit::FontScope f(ui::views::BODY);
    seen.font = ImGui::GetFont();
    seen.size = ImGui::GetFontSize();
}

// A plain label.
void plain(std::string_view text, Seen& seen) {
    ImGui::SetCursorScreenPos(ImVec2(CELL_LEFT, CELL_TOP));
    ui::views::label(text, ui::theme::Palette::LIGHT.text);
    note_line(seen);
}

struct Drawer {
    const char* name;
    LineDrawer draw;
    ImU32 colour;
};
const Drawer CUT_LINES[] = {
    {"table cell", in_cell, IM_COL32(20, 20, 20, 255)},
    {"shortened line", shortened, ui::theme::Palette::LIGHT.text.packed()},
};

using viewtest::differing;

// Whether any pixel of the rows [y0, y1) differs from the background.
bool ink_in_rows(const Canvas& c, int y0, int y1) {
    const std::uint32_t background = c.at(0, y0);
    for (int y = y0; y < y1; ++y) {
        for (int x = static_cast<int>(CELL_LEFT); x < static_cast<int>(CELL_LEFT) + 200; ++x) {
            if (c.at(x, y) != background) return true;
        }
    }
    return false;
}

TEST(TextDrawing, ACutLineKeepsTheTailsOfItsGlyphs) {
    constexpr std::string_view TAILS = "gjpqy/";
    for (const Drawer& d : CUT_LINES) {
        SCOPED_TRACE(d.name);
        Painter painter;
        Seen seen;
        const Canvas cut = painter.draw([&] { d.draw(TAILS, seen); });
        // The same line drawn by ImGui without any clip, over the same
        // layout with nothing in the cell.
        const Canvas whole = painter.draw([&] {
            Seen ignored;
            d.draw("", ignored);
            ImGui::GetForegroundDrawList()->AddText(seen.font, seen.size, seen.pos, d.colour, TAILS.data(),
                                                    TAILS.data() + TAILS.size());
        });
        const int below = static_cast<int>(seen.pos.y + seen.size);
        ASSERT_TRUE(ink_in_rows(whole, below, below + 8)) << "the tails reach below the font size";
        EXPECT_EQ(differing(cut, whole), 0);
    }
}

TEST(TextDrawing, ACutLongLineEndsInAnEllipsisWithItsTailsWhole) {
    const std::string LONG = "~/Downloads/big-" + std::string(60, 'g') + ".jpg";
    for (const Drawer& d : CUT_LINES) {
        SCOPED_TRACE(d.name);
        Painter painter;
        Seen seen;
        const Canvas cut = painter.draw([&] { d.draw(LONG, seen); });
        const int below = static_cast<int>(seen.pos.y + seen.size);
        EXPECT_TRUE(ink_in_rows(cut, below, below + 8)) << "the loops of the g's";
    }
}

// Hangul and Latin stored decomposed, and their composed forms.
const std::pair<std::string, std::string> DECOMPOSED[] = {
    {"\u1112\u1161\u11AB\u1100\u1173\u11AF", "한글"},
    {"~/Downloads/\u1112\u1161\u11AB\u1100\u1173\u11AF/Cafe\u0301", "~/Downloads/한글/Café"},
};

TEST(TextDrawing, ADecomposedNameIsDrawnAndMeasuredAsTheComposedName) {
    const Drawer drawers[] = {
        {"table cell", in_cell, 0},
        {"shortened line", shortened, 0},
        {"label", plain, 0},
    };
    for (const auto& [stored, name] : DECOMPOSED) {
        for (const Drawer& d : drawers) {
            SCOPED_TRACE(std::string(d.name) + ": " + name);
            Painter painter;
            Seen seen;
            // Both drawn first, so that the atlas holds every glyph either asks for.
            painter.draw([&] { d.draw(stored, seen); });
            painter.draw([&] { d.draw(name, seen); });
            const Canvas from_stored = painter.draw([&] { d.draw(stored, seen); });
            const Canvas from_name = painter.draw([&] { d.draw(name, seen); });
            EXPECT_TRUE(ink_in_rows(from_name, static_cast<int>(seen.pos.y), static_cast<int>(seen.pos.y + seen.size)));
            EXPECT_EQ(differing(from_stored, from_name), 0);
            painter.draw([&] {
                const auto a = ui::views::text_size(ui::views::BODY, stored);
                const auto b = ui::views::text_size(ui::views::BODY, name);
                EXPECT_FLOAT_EQ(a.width, b.width);
                EXPECT_FLOAT_EQ(a.height, b.height);
            });
        }
    }
}

TEST(TextDrawing, ADecomposedNameBringsItsComposedSyllablesToTheAtlas) {
    // 뷁 as jamo: no string of the program holds the syllable or the jamo.
    const std::string stored = "\u1107\u1170\u11B0";
    Painter painter;
    Seen seen;
    painter.draw([&] { plain(stored, seen); });
    float scale = 0;
    const ImFont* body = painter.context().font_table().resolve(ui::views::BODY, &scale);
    ASSERT_NE(body, nullptr);
    EXPECT_NE(body->FindGlyphNoFallback(0xBDC1), nullptr);
    const auto* glyphs = painter.context().glyph_set(ui::views::BODY);
    ASSERT_NE(glyphs, nullptr);
    for (const ImWchar jamo : {0x1107, 0x1170, 0x11B0}) {
        EXPECT_FALSE(glyphs->has(jamo)) << jamo;
    }
}

}  // namespace
