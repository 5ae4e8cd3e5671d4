// A frame whose plain put could not be sent (its image could not be made),
// on a server without shared memory: what the window shows catches up with
// its canvas at the next frame, though nothing in it changes again.
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/display.hpp"
#include "support/x_client.hpp"
#include "ui/vorlix_app.hpp"
#include "ui/toolkit/raster/canvas.hpp"
#include "ui/toolkit/loop/runner.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

namespace {

namespace fs = std::filesystem;
using ui::toolkit::raster::PixelRect;

// A patch of one colour on the window's background.
struct PatchApp final : ui::toolkit::loop::App {
    std::atomic<ImU32> colour{IM_COL32(40, 80, 120, 255)};
    void ui(ui::toolkit::Context& ctx) override {
        (void)ctx;
        ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(100.0F, 100.0F), ImVec2(500.0F, 400.0F), colour.load());
    }
};

constexpr int WIDTH = 960;
constexpr int HEIGHT = 640;
// Frames after the one whose put failed, none of them changing anything.
constexpr int FRAMES_AFTER = 6;
// Reads of the settled window before it counts as wrong: the server may
// still be taking the puts sent on the window's own connection.
constexpr int READS = 20;

TEST(WindowPutFaultInner, DISABLED_AFramePutThatFailedIsMadeUpForAtTheNext) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    int opcode = 0;
    int event = 0;
    int error = 0;
    ASSERT_EQ(XQueryExtension(d, "MIT-SHM", &opcode, &event, &error), 0) << "the frames would not use plain puts";

    enum class Stage { Start, Fault, After, Compare } stage = Stage::Start;
    PatchApp* app = nullptr;
    Window win = 0;
    int frames_in_stage = 0;
    int reads = 0;
    std::atomic<int> to_refuse{0};
    std::atomic<int> refused{0};
    std::optional<std::vector<std::uint32_t>> shot;
    int shot_width = 0;
    std::optional<std::string> verdict;

    ui::toolkit::loop::RunnerOptions options;
    options.refuse_put_image = [&] {
        if (to_refuse.load() == 0) return false;
        --to_refuse;
        ++refused;
        return true;
    };
    options.after_frame = [&](std::uint64_t frame, ui::toolkit::Context& ctx) {
        ++frames_in_stage;
        ctx.request_repaint_after(0.02);
        const auto finish = [&](std::string v) {
            verdict = std::move(v);
            ctx.send_viewport_cmd(ui::toolkit::ViewportCommand::Close);
        };
        if (verdict) return;
        if (frame > 1000) return finish("the frames did not settle");
        switch (stage) {
            case Stage::Start:
                if (win == 0) {
                    if (const auto w = testutil::find_vorlix_window(d)) win = static_cast<Window>(*w);
                }
                if (win == 0 || frames_in_stage < 5) return;
                // The patch changes colour, and the put that would show it fails.
                to_refuse = 1;
                app->colour = IM_COL32(200, 60, 30, 255);
                stage = Stage::Fault;
                frames_in_stage = 0;
                return;
            case Stage::Fault:
                if (refused.load() != 1) return finish("no put was refused");
                stage = Stage::After;
                frames_in_stage = 0;
                return;
            case Stage::After:
                if (frames_in_stage < FRAMES_AFTER) return;
                stage = Stage::Compare;
                break;
            case Stage::Compare:
                break;
        }
        if (shot) {
            if (shot_width != WIDTH || shot->size() != static_cast<std::size_t>(WIDTH) * HEIGHT) {
                return finish("the canvas is " + std::to_string(shot_width) + " pixels wide, " +
                              std::to_string(shot->size()) + " in all");
            }
            XSync(d, False);
            std::string first;
            const long wrong = testutil::pixels_differing(d, win, PixelRect{0, 0, WIDTH, HEIGHT}, *shot, shot_width, first);
            if (wrong < 0) return finish("the window could not be read");
            shot.reset();
            if (wrong == 0) return finish("");
            if (++reads == READS) {
                return finish(std::to_string(wrong) + " pixels of the window differ from its canvas, the first at " +
                              first);
            }
        }
        ctx.request_screenshot([&](const ui::toolkit::Screenshot& s) {
            shot.emplace(s.pixels.begin(), s.pixels.end());
            shot_width = static_cast<int>(s.width);
        });
    };
    auto ran = ui::toolkit::loop::run_window(ui::toolkit::loop::WindowOptions{"Vorlix", WIDTH, HEIGHT, 760, 520},
                                             options, [&](ui::toolkit::Context& ctx) {
                                                 ui::prepare_look(ctx, ui::ThemeChoice::Light);
                                                 auto a = std::make_unique<PatchApp>();
                                                 app = a.get();
                                                 return std::unique_ptr<ui::toolkit::loop::App>(std::move(a));
                                             });
    XCloseDisplay(d);
    ASSERT_TRUE(ran.has_value()) << ran.error();
    ASSERT_TRUE(verdict.has_value()) << "the window closed before the comparison";
    EXPECT_EQ(*verdict, "");
}

TEST(WindowPutFault, AFramePutThatFailedIsMadeUpForAtTheNext) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    testutil::DisplayOptions display;
    display.extra = {"-extension", "MIT-SHM"};
    const auto r =
        testutil::run_disabled_test_with_display("WindowPutFaultInner.DISABLED_AFramePutThatFailedIsMadeUpForAtTheNext", display);
    EXPECT_TRUE(testutil::passed_alone(r));
    EXPECT_EQ(r.err, "");
}

}  // namespace
