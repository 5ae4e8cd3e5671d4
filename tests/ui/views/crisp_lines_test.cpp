// One-point lines stay crisp at every scale: each window the views draw
// fades the edges of its lines and shapes over one pixel, not over one
// point, so at two pixels a point a one-point border is two pixels of full
// ink, as it is one at one pixel a point.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/update_support.hpp"
#include "ui/theme/theme.hpp"
#include "ui/toolkit/raster/draw_lists.hpp"
#include "ui/toolkit/style.hpp"
#include "ui/views/at_scale.hpp"
#include "ui/views/every_screen.hpp"
#include "ui/views/harness.hpp"
#include "ui/views/pixels.hpp"

namespace {

using ui::theme::Palette;
using viewtest::AtScale;
using viewtest::Harness;

bool near(std::uint32_t a, std::uint32_t b) {
    for (const int shift : {0, 8, 16}) {
        const int ca = static_cast<int>((a >> shift) & 0xFFU);
        const int cb = static_cast<int>((b >> shift) & 0xFFU);
        if (std::abs(ca - cb) > 2) return false;
    }
    return true;
}

// A run of pixels across a line: its start in points, then a pixel apart
// along (dx, dy).
struct PixelRun {
    float x = 0.0F;
    float y = 0.0F;
    int dx = 0;
    int dy = 0;
};

// The pixels the line touched, those that are neither the colour at the
// run's start nor the one at its end; and the whole run, for a failure.
struct Crossing {
    std::vector<std::uint32_t> touched;
    std::string pixels;
};

// A run of seven points' pixels.
Crossing cross(const ui::toolkit::raster::Canvas& canvas, float scale, const PixelRun& run) {
    const int count = static_cast<int>(7.0F * scale);
    const int px = static_cast<int>(run.x * scale);
    const int py = static_cast<int>(run.y * scale);
    const std::uint32_t first = canvas.at(px, py);
    const std::uint32_t last = canvas.at(px + run.dx * (count - 1), py + run.dy * (count - 1));
    Crossing c;
    std::ostringstream o;
    o << std::hex;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t rgb = canvas.at(px + run.dx * i, py + run.dy * i);
        o << rgb << " ";
        if (rgb != first && rgb != last) c.touched.push_back(rgb);
    }
    c.pixels = o.str();
    return c;
}

struct Line {
    const char* name;
    // The run across it in the last frame; none when its window is missing.
    std::function<std::optional<PixelRun>(const Harness&)> across;
};

const Line LINES[] = {
    // The central panel begins a point below it.
    {"the line under the header",
     [](const Harness&) -> std::optional<PixelRun> {
         const ImGuiWindow* central = viewtest::window_named("vorlix_central");
         if (central == nullptr) return std::nullopt;
         return PixelRun{400.0F, central->Pos.y - 4.0F, 0, 1};
     }},
    // The frame stands 14 points left of the list.
    {"the left side of the confirmation list's frame",
     [](const Harness&) -> std::optional<PixelRun> {
         const ImGuiWindow* list = viewtest::window_named("vorlix_confirm_list");
         if (list == nullptr) return std::nullopt;
         return PixelRun{list->Pos.x - 17.0F, list->Pos.y + list->Size.y * 0.5F, 1, 0};
     }},
    // A point left of the button lies between it and its focus ring.
    {"the left side of the cancel button",
     [](const Harness& h) -> std::optional<PixelRun> {
         const auto& cancel = h.find(viewtest::Role::Button, "취소");
         return PixelRun{cancel.rect.x0 - 1.0F, cancel.rect.cy(), 1, 0};
     }},
};

TEST(CrispLines, AOnePointLineIsAsManyPixelsOfFullInkAsAPointHas) {
    const std::uint32_t stroke =
        ui::toolkit::raster::rgb_of(ImGui::ColorConvertFloat4ToU32(ui::toolkit::to_vec4(Palette::LIGHT.stroke)));
    const app::AppState state = apptest::in_confirming({0, 1, 3, 4});
    for (const float scale : {1.0F, 2.0F}) {
        SCOPED_TRACE(scale);
        const AtScale at(scale);
        Harness h;
        ImGui::GetIO().DisplayFramebufferScale = ImVec2(scale, scale);
        h.frames(state, 4);
        const auto canvas =
            viewtest::last_frame_pixels(static_cast<int>(960.0F * scale), static_cast<int>(640.0F * scale));
        for (const Line& line : LINES) {
            SCOPED_TRACE(line.name);
            const std::optional<PixelRun> run = line.across(h);
            ASSERT_TRUE(run.has_value());
            const Crossing c = cross(canvas, scale, *run);
            EXPECT_GE(c.touched.size(), 1U) << c.pixels;
            EXPECT_LE(static_cast<float>(c.touched.size()), scale) << c.pixels;
            for (const std::uint32_t rgb : c.touched) EXPECT_TRUE(near(rgb, stroke)) << c.pixels;
        }
    }
}

// Every window drawn, on every screen, fades over one pixel: at one pixel
// a point that is ImGui's own fade, so nothing is drawn otherwise than
// before.
TEST(CrispLines, EveryWindowOfEveryScreenFadesOverOnePixel) {
    for (const float scale : {1.0F, 2.0F}) {
        SCOPED_TRACE(scale);
        const AtScale at(scale);
        for (const viewtest::Screen& screen : viewtest::every_screen()) {
            SCOPED_TRACE(screen.name);
            Harness h;
            ImGui::GetIO().DisplayFramebufferScale = ImVec2(scale, scale);
            viewtest::settle(h, screen);
            const ImDrawData& data = *ImGui::GetDrawData();
            ASSERT_GT(data.CmdListsCount, 0);
            for (int i = 0; i < data.CmdListsCount; ++i) {
                const ImDrawList& list = *data.CmdLists[i];
                EXPECT_EQ(list._FringeScale, 1.0F / scale) << list._OwnerName;
            }
        }
    }
}

}  // namespace
