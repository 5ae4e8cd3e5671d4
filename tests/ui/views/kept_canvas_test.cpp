// The window keeps its canvas and draws again only where a frame differs
// from the one shown: after every frame of a run through the real views
// (scrolling, hover, the guide's modal fading in, a page change, a resize,
// a canvas holding part of the window) the kept canvas equals one drawn
// from scratch, byte for byte.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/update_support.hpp"
#include "ui/toolkit/damage/damage.hpp"
#include "ui/toolkit/raster/draw_lists.hpp"
#include "ui/toolkit/raster/drawing_pool.hpp"
#include "ui/toolkit/damage/scroll_watch.hpp"
#include "ui/views/harness.hpp"

namespace {

using namespace apptest;
using ui::toolkit::raster::Canvas;
using ui::toolkit::damage::FrameSetup;
using ui::toolkit::raster::PixelRect;

// Builds a review state whose report holds n items, all in the user-caches category. Item i is
// 4096 + i × 977 bytes, so item 2 is 4096 + 1954 = 6050. Every third index (0, 3, 6, …) gets true
// as its last argument. The result is a long table with rows that differ, for scrolling and
// hovering.
app::AppState review_with_sizes(std::uint32_t n) {
    engine::ScanReport r = small_report();
    r.items.clear();
    for (std::uint32_t i = 0; i < n; ++i) {
        // The ULL suffix makes i × 977 unsigned long long, so the size is built in 64-bit
        // arithmetic before it reaches the item.
        r.items.push_back(item(i, CategoryId::UserCaches, "com.example.app" + std::to_string(i), 4096 + i * 977ULL,
                               engine::ItemState::selectable(), i % 3 == 0));
    }
    return in_review(std::move(r));
}

// The runner's drawing of a frame, with a full redraw beside it to compare;
// and the damage found again with the tile hashing shared among threads in
// sections of tile rows, which must be the same.
class KeptScreen {
public:
    // Only sectioned_ gets a share. Its callback forwards each count and part to pool_.each, so
    // its tile hashing is spread over pool_'s threads. damage_ is never given a share, so the two
    // trackers compare shared hashing with unshared hashing on the same frames.
    explicit KeptScreen(viewtest::Harness& h) : h_(h) {
        sectioned_.share({pool_.threads(), [this](std::size_t count, const std::function<void(std::size_t)>& part) {
                              pool_.each(count, part);
                          }});
    }

    // A frame of `state` shown on a canvas holding `part` of the window
    // (all of it when empty); fails the test when the kept canvas differs
    // from a full redraw.
    void frame(const app::AppState& state, PixelRect part = {}) {
        (void)h_.frame(state);
        // The display size is read after h_.frame, so a resize of the harness shows in this same
        // frame's canvas and setup.
        const ImGuiIO& io = ImGui::GetIO();
        // An empty part means the whole window; at 960×640 it becomes {0, 0, 960, 640}.
        if (part.empty()) part = PixelRect{0, 0, static_cast<int>(io.DisplaySize.x), static_cast<int>(io.DisplaySize.y)};
        // The canvas is resized only when the part's size changes. Otherwise the pixels kept from
        // the previous frame stay in place, and they are what this frame's damage builds on.
        if (part.x1 - part.x0 != kept_.width || part.y1 - part.y0 != kept_.height) {
            kept_.resize(part.x1 - part.x0, part.y1 - part.y0);
        }
        // The part's corner is stored as the canvas origin. The same left and top go into
        // FrameSetup and into the fresh canvas, so both draw the same stretch of the window.
        kept_.left = part.x0;
        kept_.top = part.y0;
        const auto& shared = viewtest::SharedFonts::get();
        // One background colour, the style's panel fill turned into RGB, is handed to the tracker
        // and to both draws. Uncovered pixels therefore match on both canvases.
        const std::uint32_t background = ui::toolkit::raster::rgb_of(
            ImGui::ColorConvertFloat4ToU32(ui::toolkit::to_vec4(shared.ctx.style().visuals.panel_fill)));
        const FrameSetup setup{1, background, kept_.width, kept_.height, kept_.left, kept_.top};
        const ImDrawData& data = *ImGui::GetDrawData();
        const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        const ui::toolkit::raster::AlphaTexture texture{atlas->TexPixelsAlpha8, atlas->TexWidth, atlas->TexHeight};
        // Rows moved by scrolling are read through the framebuffer's vertical scale and then given
        // to both trackers alike.
        const int moved_rows = scroll_.moved_rows(io.DisplayFramebufferScale.y);
        // Each tracker keeps its own record of earlier frames, so both must be updated on every
        // frame with the same data, setup and moved rows, or their damage would drift apart.
        const ui::toolkit::damage::Damage damage = damage_.update(data, setup, moved_rows);
        const ui::toolkit::damage::Damage sectioned = sectioned_.update(data, setup, moved_rows);
        // An ASSERT here only returns from frame(). Callers wrap each call in
        // ASSERT_NO_FATAL_FAILURE so that a failure also ends the test. The frame number is
        // frames_ + 1 because frames_ is not yet counted.
        ASSERT_EQ(sectioned.move.dy, damage.move.dy) << "at frame " << frames_ + 1;
        ASSERT_EQ(sectioned.move.rects, damage.move.rects) << "at frame " << frames_ + 1;
        ASSERT_EQ(sectioned.redraw, damage.redraw) << "at frame " << frames_ + 1;
        // The move comes before the draw. Kept pixels are shifted by dy first, and the redraw
        // rects are then painted over the shifted image. In the other order, freshly drawn pixels
        // would be moved away.
        raster_.move(kept_, damage.move);
        raster_.draw(data, texture, background, kept_, damage.redraw);
        const auto& regions = damage.redraw;
        if (!damage.move.empty()) ++moved_;

        // The reference is a new canvas of the same size and origin, drawn whole from scratch each
        // frame.
        Canvas fresh;
        fresh.resize(kept_.width, kept_.height);
        fresh.left = kept_.left;
        fresh.top = kept_.top;
        const PixelRect whole{0, 0, fresh.width, fresh.height};
        // The whole canvas is passed as a one-element span, so the same draw path paints every
        // pixel of the reference.
        raster_.draw(data, texture, background, fresh, std::span<const PixelRect>(&whole, 1));
        ++frames_;
        std::size_t drawn = 0;
        // drawn is the summed area of the redraw rects, measured against the canvas's pixel count
        // below.
        for (const PixelRect& r : regions) drawn += static_cast<std::size_t>(r.area());
        // A frame with no redraw counts as unchanged. One that redraws less than the whole canvas
        // counts as partial. At 960×640 (614,400 pixels), a 900×30 redraw is 27,000 pixels and
        // counts as partial.
        if (drawn == 0) ++unchanged_;
        if (drawn > 0 && drawn < kept_.pixels.size()) ++partial_;
        ASSERT_EQ(kept_.pixels.size(), fresh.pixels.size());
        std::size_t differ = 0;
        // Every differing pixel is counted instead of stopping at the first, so the failure
        // message gives the size of the mismatch.
        for (std::size_t i = 0; i < fresh.pixels.size(); ++i) differ += kept_.pixels[i] != fresh.pixels[i] ? 1 : 0;
        ASSERT_EQ(differ, 0U) << "pixels of the kept canvas differ from a full redraw at frame " << frames_;
    }

    // These counters are read only by the test's final checks, to show that the run really used
    // partial redraws, skipped frames and moves.
    int unchanged() const { return unchanged_; }
    int partial() const { return partial_; }
    int moved() const { return moved_; }

private:
    viewtest::Harness& h_;
    ui::toolkit::damage::DamageTracker damage_;
    // pool_ serves only sectioned_'s hashing, with 4 threads. raster_, below, draws with 1.
    ui::toolkit::raster::Rasteriser pool_{4};
    ui::toolkit::damage::DamageTracker sectioned_;
    ui::toolkit::damage::ScrollWatch scroll_{512.0F * 512.0F};
    ui::toolkit::raster::Rasteriser raster_{1};
    Canvas kept_;
    int moved_ = 0;
    int frames_ = 0;
    int unchanged_ = 0;
    int partial_ = 0;
};

TEST(KeptCanvas, EqualsAFullRedrawThroughScrollingHoverAModalAPageChangeAndAResize) {
    viewtest::Harness h(960, 640);
    KeptScreen screen(h);
    ImGuiIO& io = ImGui::GetIO();
    app::AppState review = review_with_sizes(2000);
    // Four frames of the review settle the layout before the hover and wheel steps begin.
    for (int i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(screen.frame(review));

    SCOPED_TRACE("hover over the table's rows");
    // 360 appears twice in a row. The second visit repeats an unmoved pointer, which gives a frame
    // where nothing may need redrawing.
    for (const float y : {300.0F, 302.0F, 330.0F, 360.0F, 360.0F}) {
        io.MousePos = ImVec2(600.0F, y);
        ASSERT_NO_FATAL_FAILURE(screen.frame(review));
    }
    // Steps down, then up; each followed by a frame without the wheel.
    const auto wheel_steps = [&](int down, int up) {
        for (int i = 0; i < down + up; ++i) {
            io.MouseWheel = i < down ? -1.0F : 1.0F;
            ASSERT_NO_FATAL_FAILURE(screen.frame(review));
            io.MouseWheel = 0.0F;
            ASSERT_NO_FATAL_FAILURE(screen.frame(review));
        }
    };
    SCOPED_TRACE("wheel steps over the table");
    ASSERT_NO_FATAL_FAILURE(wheel_steps(8, 4));
    SCOPED_TRACE("the guide's modal opens and its backdrop fades in");
    // The guide state is the review plus launch info, missing full disk access and an open guide.
    // Twelve frames cover the backdrop's fade.
    app::AppState guide = review;
    guide.launch = ports::LaunchInfo{"/Applications/Vorlix.app", ports::LaunchKind::bundle(ports::Signing::Team)};
    guide.fda = engine::FdaStatus::Missing;
    guide.guide = app::PermissionGuide::Open;
    for (int i = 0; i < 12; ++i) ASSERT_NO_FATAL_FAILURE(screen.frame(guide));
    SCOPED_TRACE("the guide closes");
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(screen.frame(review));
    SCOPED_TRACE("the confirmation page");
    app::AppState confirm = review;
    // app::update with PrepareClean moves the copied state to the confirmation page. review itself
    // is untouched.
    app::update(confirm, app::Msg::PrepareClean{});
    for (int i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(screen.frame(confirm));
    io.MousePos = ImVec2(480.0F, 600.0F);
    ASSERT_NO_FATAL_FAILURE(screen.frame(confirm));
    SCOPED_TRACE("back to the review, in a larger window");
    // The new size changes the display, so the next frame() resizes the kept canvas and starts it
    // again.
    h.resize(1280, 900);
    for (int i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(screen.frame(review));
    // A wheel of −3 makes one larger jump before the stepped scrolling below.
    io.MouseWheel = -3.0F;
    ASSERT_NO_FATAL_FAILURE(screen.frame(review));
    io.MouseWheel = 0.0F;
    SCOPED_TRACE("wheel steps over a table large enough to be moved");
    io.MousePos = ImVec2(800.0F, 600.0F);
    ASSERT_NO_FATAL_FAILURE(wheel_steps(10, 6));
    SCOPED_TRACE("a canvas holding the part of the window on the screen");
    // The first part appears twice. The second pass finds a canvas of the same size and keeps it
    // (980×800 at 300, 100). The third part, 700×500, forces a resize.
    for (const PixelRect part : {PixelRect{300, 100, 1280, 900}, PixelRect{300, 100, 1280, 900}, PixelRect{0, 0, 700, 500}}) {
        // The pointer sits 400 px right of the part's left edge, so the wheel below acts inside
        // the area that the canvas holds.
        io.MousePos = ImVec2(static_cast<float>(part.x0 + 400), 400.0F);
        ASSERT_NO_FATAL_FAILURE(screen.frame(review, part));
        io.MouseWheel = -1.0F;
        ASSERT_NO_FATAL_FAILURE(screen.frame(review, part));
        io.MouseWheel = 0.0F;
    }
    // The run drew part of the canvas again and left frames alone, or it
    // proved nothing about the kept canvas.
    EXPECT_GT(screen.partial(), 10);
    // Frames with nothing to redraw come from repeated pointer positions and from the still frames
    // between wheel steps.
    EXPECT_GT(screen.unchanged(), 3);
    EXPECT_GT(screen.moved(), 10) << "no wheel step moved the kept canvas";
}

}  // namespace

// Not a test (scripts/bench-window runs it): what a wheel step over the
// 2,000-row table costs the window's thread, part by part, at
// VORLIX_BENCH_SIZE ("WxH", default 3840x2160) without a display: the
// views' layout, the damage tracker, the move and the drawing (on the
// window's pool). Medians of 40 steps, in ms.
TEST(KeptCanvasBench, DISABLED_WheelStepParts) {
    // The canvas is 3840×2160 unless the environment variable gives "WxH". sscanf must fill both
    // numbers, or the test fails.
    int width = 3840;
    int height = 2160;
    if (const char* size = std::getenv("VORLIX_BENCH_SIZE")) {
        ASSERT_EQ(std::sscanf(size, "%dx%d", &width, &height), 2);
    }
    viewtest::Harness h(static_cast<float>(width), static_cast<float>(height));
    ImGuiIO& io = ImGui::GetIO();
    const app::AppState review = review_with_sizes(2000);
    const auto& shared = viewtest::SharedFonts::get();
    const std::uint32_t background = ui::toolkit::raster::rgb_of(
        ImGui::ColorConvertFloat4ToU32(ui::toolkit::to_vec4(shared.ctx.style().visuals.panel_fill)));
    // The canvas covers the whole window from origin 0, 0, so left and top are zero.
    const FrameSetup setup{1, background, width, height, 0, 0};
    ui::toolkit::damage::DamageTracker damage;
    ui::toolkit::damage::ScrollWatch scroll;
    // The tracker shares the drawing pool's threads. The damage timing therefore includes hashing
    // spread over the same threads that draw.
    ui::toolkit::raster::Rasteriser raster(ui::toolkit::raster::default_raster_threads());
    damage.share({raster.threads(), [&raster](std::size_t count, const std::function<void(std::size_t)>& part) {
                      raster.each(count, part);
                  }});
    Canvas kept;
    kept.resize(width, height);
    // The pointer is placed at 70 % across and 60 % down the window, over the table, so each wheel
    // step scrolls it.
    io.MousePos = ImVec2(static_cast<float>(width) * 0.7F, static_cast<float>(height) * 0.6F);
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    std::vector<double> layout, track, move, draw, moved_share, drawn_share;
    for (int step = 0; step < 44; ++step) {
        io.MouseWheel = step % 2 == 0 ? -1.0F : 0.0F;
        const auto t0 = Clock::now();
        (void)h.frame(review);
        const auto t1 = Clock::now();
        const ImDrawData& data = *ImGui::GetDrawData();
        const ImFontAtlas* atlas = io.Fonts;
        const ui::toolkit::raster::AlphaTexture texture{atlas->TexPixelsAlpha8, atlas->TexWidth, atlas->TexHeight};
        // A scale of 1.0 is passed because the headless harness draws at one pixel per point.
        const ui::toolkit::damage::Damage d = damage.update(data, setup, scroll.moved_rows(1.0F));
        const auto t2 = Clock::now();
        raster.move(kept, d.move);
        const auto t3 = Clock::now();
        raster.draw(data, texture, background, kept, d.redraw);
        const auto t4 = Clock::now();
        if (step < 4 || step % 2 == 1) continue;
        layout.push_back(ms(t0, t1));
        track.push_back(ms(t1, t2));
        move.push_back(ms(t2, t3));
        draw.push_back(ms(t3, t4));
        long long moved = 0;
        for (const PixelRect& r : d.move.rects) moved += r.area();
        // Moved area is a percentage of the canvas. At 3840×2160 (8,294,400 pixels), a 3000×1800
        // move of 5,400,000 pixels is about 65 %.
        moved_share.push_back(100.0 * static_cast<double>(moved) / (static_cast<double>(width) * height));
        long long drawn = 0;
        for (const PixelRect& r : d.redraw) drawn += r.area();
        drawn_share.push_back(100.0 * static_cast<double>(drawn) / (static_cast<double>(width) * height));
    }
    // The vector is taken by copy and sorted, and the element at size / 2 is returned. For twenty
    // samples that is index 10, the upper of the two middle values. An empty list gives −1.
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? -1.0 : v[v.size() / 2];
    };
    std::printf(
        "wheel-step-parts-ms: layout %.2f, damage %.2f, move %.2f, draw %.2f (%.0f %% of the canvas moved, %.0f %% drawn)\n",
        median(layout), median(track), median(move), median(draw), median(moved_share), median(drawn_share));
}
