// A review scrolled with the wheel while another client's window lies over
// the lower part of its items table, on a server that keeps no hidden
// pixels: the copies that move the table read from under that window, and
// what the window shows where nothing covers it is still what it drew.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/update_support.hpp"
#include "support/display.hpp"
#include "support/x_client.hpp"
#include "ui/run.hpp"
#include "ui/toolkit/raster.hpp"
#include "ui/toolkit/runner.hpp"
#include "ui/views/draw.hpp"
#include "ui/views/view_state.hpp"

// GLFW's native access on X11, declared here: its own header pulls in the
// headers of X extensions the tests do not use.
extern "C" {
GLFWAPI struct _XDisplay* glfwGetX11Display(void);
}

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>  // the converters of wire events
#include <X11/Xutil.h>
#undef min
#undef max

namespace {

namespace fs = std::filesystem;
using ui::toolkit::PixelRect;

// The server's reports of the copies into one window, counted where Xlib
// converts them, over the converter already there (the presenter's), which
// still gets every one: a copy that read all of its source ends in one
// NoExpose, one that could not in GraphicsExpose events, the last of them
// with a count of 0.
namespace copies {

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

std::atomic<unsigned long> window{0};
std::atomic<int> read_all{0};
std::atomic<int> lost{0};
WireToEvent before_graphics = nullptr;
WireToEvent before_no = nullptr;

// Runs inside Xlib with the display locked: it only counts.
Bool count(Display* d, XEvent* re, xEvent* event) {
    const bool graphics = (event->u.u.type & 0x7F) == GraphicsExpose;
    if (graphics) {
        if (event->u.graphicsExposure.drawable == window.load() && event->u.graphicsExposure.count == 0) ++lost;
    } else if (event->u.noExposure.drawable == window.load()) {
        ++read_all;
    }
    const WireToEvent before = graphics ? before_graphics : before_no;
    return before != nullptr ? before(d, re, event) : False;
}

void watch(Display* d, Window w) {
    window = w;
    XLockDisplay(d);
    before_graphics = XESetWireToEvent(d, GraphicsExpose, count);
    before_no = XESetWireToEvent(d, NoExpose, count);
    XUnlockDisplay(d);
}

// Before the window closes: the presenter takes its own converter back.
void unwatch(Display* d) {
    XLockDisplay(d);
    (void)XESetWireToEvent(d, GraphicsExpose, before_graphics);
    (void)XESetWireToEvent(d, NoExpose, before_no);
    XUnlockDisplay(d);
}

}  // namespace copies

// The review of `report`, drawn by the real views.
struct ReviewApp final : ui::toolkit::App {
    app::AppState state;
    ui::views::ViewState view;
    void ui(ui::toolkit::Context& ctx) override {
        (void)ctx;
        std::vector<app::Msg> out;
        ui::views::draw(state, view, out);
    }
};

// The largest window of this frame that scrolls: the items table.
const ImGuiWindow* scrolled_window() {
    const ImGuiWindow* best = nullptr;
    for (const ImGuiWindow* w : GImGui->Windows) {
        if (!w->Active || w->ScrollMax.y <= 0.0F) continue;
        if (best == nullptr || w->InnerRect.GetArea() > best->InnerRect.GetArea()) best = w;
    }
    return best;
}

// A window of another client, mapped over `r` (root pixels) where nothing
// rearranges it, filled by the server with a colour of its own: the screen
// under it no longer holds the covered pixels, so nothing of them could
// come back by chance.
struct Cover {
    static constexpr unsigned long COLOUR = 0xFF00FFUL;
    Display* d = nullptr;
    Window w = 0;
    Cover(Display* display, PixelRect r) : d(display) {
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        attrs.background_pixel = COLOUR;
        attrs.event_mask = StructureNotifyMask;
        w = XCreateWindow(d, DefaultRootWindow(d), r.x0, r.y0, static_cast<unsigned>(r.x1 - r.x0),
                          static_cast<unsigned>(r.y1 - r.y0), 0, CopyFromParent, InputOutput, nullptr,
                          CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
        XMapRaised(d, w);
        XEvent e{};
        while (!(e.type == MapNotify && e.xmap.window == w)) XWindowEvent(d, w, StructureNotifyMask, &e);
        XSync(d, False);
    }
    ~Cover() { XDestroyWindow(d, w); }
    Cover(const Cover&) = delete;
    Cover& operator=(const Cover&) = delete;
};

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 900;
constexpr int STEPS = 6;
// Frames between two wheel steps, and after the last before the window is
// read back (the frames that follow an event are drawn at once).
constexpr int FRAMES_A_STEP = 3;
constexpr int FRAMES_TO_SETTLE = 15;
// Reads of a settled window before it counts as wrong: the server may
// still be taking the last puts, sent on the window's own connection.
constexpr int READS = 20;

// Under a display of the outer test's, without backing store.
TEST(WindowScrollInner, DISABLED_AReviewScrolledUnderAnotherWindow) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(DoesBackingStore(DefaultScreenOfDisplay(d)), NotUseful) << "the server keeps hidden pixels";

    engine::ScanReport report = apptest::small_report();
    report.items.clear();
    for (std::uint32_t i = 0; i < 2000; ++i) {
        report.items.push_back(apptest::item(i, engine::CategoryId::UserCaches, "com.example.app" + std::to_string(i),
                                             4096 + i * 977ULL, engine::ItemState::selectable(), i % 3 == 0));
    }

    enum class Stage { Start, Steps, Settle, Compare } stage = Stage::Start;
    Window win = 0;
    Display* shown_on = nullptr;  // the window's own connection
    PixelRect table{};            // window pixels
    PixelRect over{};             // window pixels
    std::unique_ptr<Cover> cover;
    float scroll_before = 0.0F;
    float scroll_after = 0.0F;
    int steps = 0;
    int frames_in_stage = 0;
    int reads = 0;
    std::optional<std::vector<std::uint32_t>> shot;
    int shot_width = 0;
    std::optional<std::string> verdict;

    ui::toolkit::RunnerOptions options;
    options.moved_from_pixels = 512.0F * 512.0F;
    options.after_frame = [&](std::uint64_t frame, ui::toolkit::Context& ctx) {
        ++frames_in_stage;
        ctx.request_repaint_after(0.02);
        const ImGuiWindow* scrolled = scrolled_window();
        const auto finish = [&](std::string v) {
            verdict = std::move(v);
            if (shown_on != nullptr) copies::unwatch(shown_on);
            ctx.send_viewport_cmd(ui::toolkit::ViewportCommand::Close);
        };
        if (verdict) return;
        if (frame > 2000) return finish("the frames did not settle");
        switch (stage) {
            case Stage::Start: {
                if (win == 0) {
                    if (const auto w = testutil::find_vorlix_window(d)) win = static_cast<Window>(*w);
                }
                if (win == 0 || frames_in_stage < 5 || scrolled == nullptr) return;
                XWindowAttributes attrs{};
                if (XGetWindowAttributes(d, win, &attrs) == 0 || attrs.width != WIDTH || attrs.height != HEIGHT) {
                    return finish("the window is " + std::to_string(attrs.width) + " x " +
                                  std::to_string(attrs.height) + " pixels");
                }
                const float scale = ctx.pixel_scale();
                const ImRect r = scrolled->InnerRect;
                table = PixelRect{static_cast<int>(r.Min.x * scale), static_cast<int>(r.Min.y * scale),
                                  static_cast<int>(r.Max.x * scale), static_cast<int>(r.Max.y * scale)};
                scroll_before = scrolled->Scroll.y;
                shown_on = glfwGetX11Display();
                copies::watch(shown_on, win);
                // The lower half of the table and a margin around it: the
                // pixels a step down moves up come from under it.
                const int top = (table.y0 + table.y1) / 2;
                over = PixelRect{std::max(table.x0 - 20, 0), top, std::min(table.x1 + 20, WIDTH),
                                 std::min(table.y1 + 20, HEIGHT)};
                int root_x = 0;
                int root_y = 0;
                Window child = 0;
                XTranslateCoordinates(d, win, DefaultRootWindow(d), 0, 0, &root_x, &root_y, &child);
                cover = std::make_unique<Cover>(
                    d, PixelRect{root_x + over.x0, root_y + over.y0, root_x + over.x1, root_y + over.y1});
                // The pointer over the part of the table left in sight.
                XWarpPointer(d, 0, win, 0, 0, 0, 0, (table.x0 + table.x1) / 2, (table.y0 + top) / 2);
                XFlush(d);
                stage = Stage::Steps;
                frames_in_stage = 0;
                return;
            }
            case Stage::Steps:
                if (frames_in_stage < FRAMES_A_STEP) return;
                testutil::send_wheel(d, win, (table.x0 + table.x1) / 2, (table.y0 + over.y0) / 2, 5);
                frames_in_stage = 0;
                if (++steps == STEPS) stage = Stage::Settle;
                return;
            case Stage::Settle:
                if (frames_in_stage < FRAMES_TO_SETTLE) return;
                if (scrolled != nullptr) scroll_after = scrolled->Scroll.y;
                stage = Stage::Compare;
                frames_in_stage = 0;
                break;
            case Stage::Compare:
                break;
        }
        // The canvas of the frame just shown, against what the server shows
        // where nothing covers the window.
        if (shot) {
            if (shot_width != WIDTH || shot->size() != static_cast<std::size_t>(WIDTH) * HEIGHT) {
                return finish("the canvas is " + std::to_string(shot_width) + " pixels wide, " +
                              std::to_string(shot->size()) + " in all");
            }
            XSync(d, False);
            const PixelRect parts[] = {PixelRect{0, 0, WIDTH, over.y0}, PixelRect{0, over.y1, WIDTH, HEIGHT},
                                       PixelRect{0, over.y0, over.x0, over.y1},
                                       PixelRect{over.x1, over.y0, WIDTH, over.y1}};
            long wrong = 0;
            std::string first;
            for (const PixelRect& part : parts) {
                std::string here;
                const long n = testutil::pixels_differing(d, win, part, *shot, shot_width, here);
                if (n < 0) return finish("the window could not be read");
                if (wrong == 0 && n > 0) first = here;
                wrong += n;
            }
            shot.reset();
            if (wrong == 0) return finish("");
            if (++reads == READS) {
                return finish(std::to_string(wrong) + " pixels where nothing covers the window differ from its canvas, " +
                              "the first at " + first);
            }
        }
        ctx.request_screenshot([&](const ui::toolkit::Screenshot& s) {
            shot.emplace(s.pixels.begin(), s.pixels.end());
            shot_width = static_cast<int>(s.width);
        });
    };
    auto ran = ui::toolkit::run_window(ui::toolkit::WindowOptions{"Vorlix", WIDTH, HEIGHT, 760, 520}, options,
                                       [&](ui::toolkit::Context& ctx) {
                                           ui::prepare_look(ctx, ui::ThemeChoice::Light);
                                           auto a = std::make_unique<ReviewApp>();
                                           a->state = apptest::in_review(report);
                                           return std::unique_ptr<ui::toolkit::App>(std::move(a));
                                       });
    cover.reset();
    XCloseDisplay(d);
    ASSERT_TRUE(ran.has_value()) << ran.error();
    ASSERT_TRUE(verdict.has_value()) << "the window closed before the comparison";
    // Wheel steps move only a table of this much: a smaller one is drawn again.
    EXPECT_GE(table.x1 - table.x0, 512);
    EXPECT_GE(table.y1 - table.y0, 512);
    EXPECT_GT(scroll_after, scroll_before) << "the wheel steps did not scroll the table";
    // The server's reports say the steps moved the table there, and that
    // a move could not read all of its source.
    EXPECT_GE(copies::lost.load(), 1) << copies::read_all.load()
                                      << " copies read all of their sources and none lost any: the test shows nothing";
    EXPECT_EQ(*verdict, "");
}

TEST(WindowScroll, AReviewScrolledUnderAnotherWindowShowsWhatItDrewWhereNothingCoversIt) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared memory" : "no extension");
        const testutil::DisplayOptions display = testutil::without_backing_store(shared);
        const auto r =
            testutil::run_disabled_test_with_display("WindowScrollInner.DISABLED_AReviewScrolledUnderAnotherWindow", display);
        EXPECT_TRUE(testutil::passed_alone(r));
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
