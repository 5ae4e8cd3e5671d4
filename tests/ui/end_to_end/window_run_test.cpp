// The real window under a virtual display that each test starts for
// itself: --demo opens, and a close request from the window manager's side
// ends it with status 0 and no temporary home left. The measurements of
// scripts/bench-window run from here too (disabled as tests).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <condition_variable>
#include <expected>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "app/update_support.hpp"
#include "cli/startup.hpp"
#include "cli/ui_self_test.hpp"
#include "cli/window.hpp"
#include "support/bench_screen.hpp"
#include "support/child.hpp"
#include "support/display.hpp"
#include "support/testutil.hpp"
#include "support/x_client.hpp"
#include "ui/vorlix_app.hpp"
#include "ui/run.hpp"
#include "ui/theme/theme.hpp"
#include "ui/toolkit/content_scale.hpp"
#include "ui/toolkit/damage/damage.hpp"
#include "ui/toolkit/text/glyphs.hpp"
#include "ui/toolkit/pointer_zones.hpp"
#include "ui/toolkit/raster/draw_lists.hpp"
#include "ui/toolkit/raster/drawing_pool.hpp"
#include "ui/toolkit/x11/x_present.hpp"
#include "ui/views/draw.hpp"
#include "ui/views/view_state.hpp"
#include "ui/views/drawn_text.hpp"
#include "ui/views/layout.hpp"

// GLFW's native access on X11, declared here: its own header pulls in the
// headers of X extensions the tests do not use.
extern "C" struct _XDisplay* glfwGetX11Display(void);

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testutil::Child;
using testutil::names_in;

// Set for an inner test: every redraw is drawn and sent in parts of rows.
constexpr const char* IN_PARTS = "VORLIX_TEST_IN_PARTS";

// The window's repaint handle, given by its factory on the window's thread
// to a thread that drives the window and meets that thread nowhere else
// before it asks for a repaint.
class HandedRepaint {
public:
    void set(ui::toolkit::RepaintHandle handle) {
        std::lock_guard lock(mutex_);
        handle_ = std::move(handle);
    }
    // A repaint, once the window gave its handle; nothing before.
    void request() const {
        std::optional<ui::toolkit::RepaintHandle> handle;
        {
            std::lock_guard lock(mutex_);
            handle = handle_;
        }
        if (handle) handle->request();
    }

private:
    mutable std::mutex mutex_;
    std::optional<ui::toolkit::RepaintHandle> handle_;
};

TEST(WindowUnderXvfb, DemoOpensAndAClosingRequestOrSignalEndsItWithZeroAndNothingLeft) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    const auto r = testutil::run_disabled_test_with_display("XvfbInner.DISABLED_DemoClosesOnRequest");
    EXPECT_TRUE(testutil::passed_alone(r));
}

// Each way of asking the demo to end: the window manager's close, and the
// termination signals of a terminal (Ctrl+C, kill, a closed terminal).
TEST(XvfbInner, DISABLED_DemoClosesOnRequest) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const struct {
        const char* name;
        int signal;  // 0: the window manager's close
    } ways[] = {{"close", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        testutil::TempDir tmp;
        Child child({testutil::vorlix_binary(), "--demo"}, {"TMPDIR=" + tmp.path()},
                    testutil::ChildOutput::ShownOnFailure);
        ASSERT_GT(child.pid(), 0);
        const auto w = testutil::wait_for_vorlix_window(d, [&child] { return child.running(); }, 15000ms);
        ASSERT_TRUE(w.has_value()) << "the window did not appear";
        const auto during = names_in(tmp.path());
        ASSERT_EQ(during.size(), 1U);
        EXPECT_TRUE(during[0].starts_with("vorlix-demo-")) << during[0];
        std::this_thread::sleep_for(300ms);  // a few frames
        EXPECT_TRUE(child.running());
        if (way.signal == 0) {
            testutil::request_close(d, *w);
        } else {
            ::kill(child.pid(), way.signal);
        }
        const auto status = child.wait_for(15000ms);
        ASSERT_TRUE(status.has_value()) << "still running after the request";
        EXPECT_EQ(*status, 0);
        EXPECT_TRUE(names_in(tmp.path()).empty());
    }
    XCloseDisplay(d);
}

// The frames are drawn on the processor and put into the window: what the
// window shows is read back from the server, on a screen of 24-bit colour
// (the canvas's pixels go out as they are) and of 16 bits (each pixel is
// converted through the visual's masks), and on a screen of two pixels a
// point.
TEST(WindowUnderXvfb, TheWindowShowsTheDrawnFramesAtEveryScreenDepth) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    const struct {
        int depth;
        int dpi;  // 0: none declared
    } screens[] = {{24, 0}, {16, 0}, {24, testutil::DOUBLE_DENSITY_DPI}};
    for (const auto& [depth, dpi] : screens) {
        SCOPED_TRACE(testing::Message() << depth << " bits, " << dpi << " dpi");
        const auto r =
            testutil::run_disabled_test_with_display("XvfbInner.DISABLED_WindowShowsItsFrames", depth, dpi);
        EXPECT_TRUE(testutil::passed_alone(r));
    }
}

// A window made far larger than its screen (another client can resize it
// to the protocol's limit) is drawn as far as the screen reaches: a canvas
// of the whole window would take gigabytes and a request Xlib cannot size.
TEST(WindowUnderXvfb, AWindowLargerThanItsScreenIsDrawnAsFarAsTheScreenReaches) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    const auto r = testutil::run_disabled_test_with_display("XvfbInner.DISABLED_HugeWindow");
    EXPECT_TRUE(testutil::passed_alone(r));
}

// A window reaching over the screen's left and right edges (another client
// can place it so) shows every pixel of it that is on the screen, and what
// it shows after frames that changed only parts of it, and again after it
// was unmapped and mapped, is what a full redraw of the last frame draws:
// the window is read back from the screen. Once more with every frame's
// redraw drawn and sent in parts of rows, each part sent while the next is
// drawn (a window this size draws too little for that on its own).
TEST(WindowUnderXvfb, AWindowOverTheScreensEdgesShowsAFullRedrawOfItsVisiblePart) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    for (const bool in_parts : {false, true}) {
        SCOPED_TRACE(in_parts ? "every redraw sent in parts" : "large redraws sent in parts");
        std::vector<std::string> env;
        if (in_parts) env.emplace_back(std::string(IN_PARTS) + "=1");
        const auto r = testutil::run_disabled_test_with_display("XvfbInner.DISABLED_WindowOverTheScreensEdges",
                                                                testutil::DisplayOptions{}, env);
        EXPECT_TRUE(testutil::passed_alone(r));
    }
}

// Coloured blocks across the whole width and a list scrolled by `step`:
// every frame that advances it changes parts of the window only.
struct Blocks final : ui::toolkit::loop::App {
    int step = 0;
    void ui(ui::toolkit::Context& ctx) override {
        (void)ctx;
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->Pos);
        ImGui::SetNextWindowSize(vp->Size);
        ImGui::Begin("blocks", nullptr, ImGuiWindowFlags_NoDecoration);
        ui::views::label("Vorlix 정리", ui::theme::Palette::LIGHT.text);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        for (int i = 0; i < 20; ++i) {
            const float x = static_cast<float>(i * 130 + (step * 7 + i * 3) % 40);
            const float y = static_cast<float>(60 + (i % 4) * 45);
            dl->AddRectFilled(ImVec2(x, y), ImVec2(x + 110.5F, y + 30.25F),
                              IM_COL32(40 + i * 10, 200 - i * 7, (i * 53) % 256, 255), 6.0F);
        }
        ImGui::SetCursorPos(ImVec2(20, 260));
        ImGui::BeginChild("rows", ImVec2(vp->Size.x - 40, 500));
        for (int row = 0; row < 300; ++row) {
            ui::views::label("항목 " + std::to_string(row) + " — com.example.app", ui::theme::Palette::LIGHT.text);
        }
        ImGui::SetScrollY(static_cast<float>(step) * 13.0F);
        ImGui::EndChild();
        ImGui::End();
    }
};

TEST(XvfbInner, DISABLED_WindowOverTheScreensEdges) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const int screen_w = DisplayWidth(d, DefaultScreen(d));
    const int screen_h = DisplayHeight(d, DefaultScreen(d));
    // Over both side edges of the screen: its pixels 700 to 700 + screen_w.
    constexpr int X = -700;
    constexpr int Y = 10;
    constexpr int W = 2600;
    constexpr int H = 900;
    ASSERT_GT(X + W, screen_w);
    Blocks* blocks = nullptr;
    // Compared twice: after the frames, and after the window was unmapped
    // and mapped again (the server keeps nothing of an unmapped window).
    enum class Stage { Settle, Moved, Compare, Remapped } stage = Stage::Settle;
    int frames_in_stage = 0;
    std::optional<std::string> verdict;
    std::uint64_t window = 0;
    ui::toolkit::raster::Rasteriser raster(1);
    ui::toolkit::loop::RunnerOptions options;
    if (std::getenv(IN_PARTS) != nullptr) options.presented_in_parts_from_pixels = 1;
    options.after_frame = [&](std::uint64_t, ui::toolkit::Context& ctx) {
        ++frames_in_stage;
        ctx.request_repaint_after(0.02);
        if (window == 0) {
            if (const auto w = testutil::find_vorlix_window(d)) window = *w;
            return;
        }
        switch (stage) {
            case Stage::Settle:
                ++blocks->step;
                if (frames_in_stage < 10) return;
                XMoveResizeWindow(d, window, X, Y, W, H);
                XSync(d, False);
                stage = Stage::Moved;
                frames_in_stage = 0;
                return;
            case Stage::Moved: {
                ++blocks->step;
                XWindowAttributes attrs{};
                if (XGetWindowAttributes(d, window, &attrs) == 0 || attrs.width != W || attrs.x != X) return;
                if (frames_in_stage < 10) return;  // frames of the new size, changing in parts
                stage = Stage::Compare;
                frames_in_stage = 0;
                return;
            }
            case Stage::Compare:
            case Stage::Remapped:
                break;
        }
        // The last frame drawn from scratch, as far as it is on the screen.
        const ui::toolkit::raster::PixelRect part = ui::toolkit::damage::visible_part(X, Y, W, H, screen_w, screen_h);
        ui::toolkit::raster::Canvas fresh;
        fresh.resize(part.x1 - part.x0, part.y1 - part.y0);
        fresh.left = part.x0;
        fresh.top = part.y0;
        const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        const std::uint32_t background = ui::toolkit::raster::rgb_of(
            ImGui::ColorConvertFloat4ToU32(ui::toolkit::to_vec4(ctx.style().visuals.panel_fill)));
        const ui::toolkit::raster::PixelRect whole{0, 0, fresh.width, fresh.height};
        raster.draw(*ImGui::GetDrawData(), {atlas->TexPixelsAlpha8, atlas->TexWidth, atlas->TexHeight}, background,
                    fresh, std::span<const ui::toolkit::raster::PixelRect>(&whole, 1));
        XImage* image = XGetImage(d, DefaultRootWindow(d), X + part.x0, Y + part.y0, static_cast<unsigned>(fresh.width),
                                  static_cast<unsigned>(fresh.height), AllPlanes, ZPixmap);
        long differ = 0;
        int first_x = -1;
        if (image != nullptr) {
            for (int y = 0; y < fresh.height; ++y) {
                for (int x = 0; x < fresh.width; ++x) {
                    if ((XGetPixel(image, x, y) & 0xFFFFFFUL) != fresh.at(x, y)) {
                        if (first_x < 0) first_x = x;
                        ++differ;
                    }
                }
            }
            XDestroyImage(image);
        }
        // The server may still be taking the last put: a few more tries.
        if (image != nullptr && differ == 0) {
            if (stage == Stage::Compare) {
                XUnmapWindow(d, window);
                XSync(d, False);
                XMapWindow(d, window);
                XSync(d, False);
                stage = Stage::Remapped;
                frames_in_stage = 0;
            } else {
                verdict = "";
            }
        } else if (frames_in_stage > 50) {
            verdict = std::to_string(differ) + " pixels differ from a full redraw, the first in column " +
                      std::to_string(first_x) + " of the visible part" +
                      (stage == Stage::Remapped ? ", after the window was mapped again" : "");
        }
        if (verdict) ctx.send_viewport_cmd(ui::toolkit::ViewportCommand::Close);
    };
    auto ran = ui::toolkit::loop::run_window(ui::toolkit::loop::WindowOptions{"Vorlix"}, options,
                                             [&](ui::toolkit::Context& ctx) {
                                                 ui::prepare_look(ctx, ui::ThemeChoice::Light);
                                                 auto b = std::make_unique<Blocks>();
                                                 blocks = b.get();
                                                 return std::unique_ptr<ui::toolkit::loop::App>(std::move(b));
                                             });
    ASSERT_TRUE(ran.has_value()) << ran.error();
    ASSERT_TRUE(verdict.has_value()) << "the window closed before the comparison";
    EXPECT_EQ(*verdict, "");
    XCloseDisplay(d);
}

// A figure of /proc/PROC/status ("VmRSS:") in kB; -1 when absent.
long status_kb(const std::string& proc, std::string_view key) {
    std::ifstream in("/proc/" + proc + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(key)) return std::stol(line.substr(key.size()));
    }
    return -1;
}

long resident_kb(pid_t pid) { return status_kb(std::to_string(pid), "VmRSS:"); }

// What the window's resident memory grows by for each byte of its own:
// under ThreadSanitizer four bytes of shadow go beside each byte it
// touches, and the sanitizer's records besides.
#ifdef __SANITIZE_THREAD__
constexpr long RESIDENT_PER_BYTE = 5;
#else
constexpr long RESIDENT_PER_BYTE = 1;
#endif

TEST(XvfbInner, DISABLED_HugeWindow) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    testutil::TempDir tmp;
    testutil::TempDir out;
    Child child({testutil::vorlix_binary(), "--demo"}, {"TMPDIR=" + tmp.path()}, out.path());
    const auto w = testutil::wait_for_vorlix_window(d, [&child] { return child.running(); }, 15000ms);
    ASSERT_TRUE(w.has_value()) << "the window did not appear";
    std::this_thread::sleep_for(500ms);  // the first frames
    const long before = resident_kb(child.pid());
    XResizeWindow(d, *w, 30000, 30000);
    XSync(d, False);
    // A frame of the new size has been put when the screen's far corner,
    // outside the old window, shows the light panel instead of black.
    const auto corner_drawn = [&] {
        XImage* image = XGetImage(d, *w, 1270, 1010, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return false;
        const bool drawn = XGetPixel(image, 0, 0) != 0;
        XDestroyImage(image);
        return drawn;
    };
    for (int attempt = 0; attempt < 150 && child.running() && !corner_drawn(); ++attempt) {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(child.running()) << child.err();
    EXPECT_TRUE(corner_drawn());
    // A canvas of the screen is 5 MB; one of the window would be 3.6 GB.
    EXPECT_LT(resident_kb(child.pid()) - before, RESIDENT_PER_BYTE * 100 * 1024);
    testutil::request_close(d, *w);
    EXPECT_EQ(child.wait_for(15000ms), std::optional<int>(0));
    EXPECT_EQ(child.err(), "");
    XCloseDisplay(d);
}

// A screen that grows while the window is open (a monitor plugged in, a
// virtual machine's window made larger): the window is drawn as far as the
// screen reaches now, not as far as it reached when the window opened. The
// server reports the root's new size to whoever listens (ConfigureNotify);
// here another client sends that report, so that the growth comes exactly
// when the test has seen the window cut to the old size.
TEST(WindowUnderXvfb, AWindowOnAScreenThatGrewIsDrawnAsFarAsTheScreenReachesNow) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    testutil::DisplayOptions small;
    small.width = 800;
    small.height = 600;
    const auto r = testutil::run_disabled_test_with_display("XvfbInner.DISABLED_ScreenGrows", small);
    EXPECT_TRUE(testutil::passed_alone(r));
}

// Blocks whose every frame keeps the size of the canvas it was shown on.
struct MeasuredBlocks final : ui::toolkit::loop::App {
    MeasuredBlocks(std::atomic<int>& w, std::atomic<int>& h) : width(w), height(h) {}
    void ui(ui::toolkit::Context& ctx) override {
        blocks.ui(ctx);
        ctx.request_screenshot([this](const ui::toolkit::Screenshot& shot) {
            width.store(static_cast<int>(shot.width));
            height.store(static_cast<int>(shot.height));
        });
    }
    std::atomic<int>& width;
    std::atomic<int>& height;
    Blocks blocks;
};

TEST(XvfbInner, DISABLED_ScreenGrows) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    std::atomic<std::uint64_t> frames{0};
    std::atomic<int> shown_width{0};
    std::atomic<int> shown_height{0};
    std::optional<ui::toolkit::RepaintHandle> handle;  // set before the first frame
    int cut_width = 0;
    int cut_height = 0;
    std::thread grower([&] {
        Display* d = XOpenDisplay(nullptr);
        if (d == nullptr) std::_Exit(1);
        const auto frames_after = [&](std::uint64_t at) {
            const auto limit = Clock::now() + 15s;
            while (frames.load() <= at && Clock::now() < limit) std::this_thread::sleep_for(5ms);
            std::this_thread::sleep_for(300ms);  // what follows it
            return frames.load() > at;
        };
        if (!frames_after(0)) std::_Exit(1);
        cut_width = shown_width.load();
        cut_height = shown_height.load();
        XEvent e{};
        e.xconfigure.type = ConfigureNotify;
        e.xconfigure.display = d;
        e.xconfigure.event = DefaultRootWindow(d);
        e.xconfigure.window = DefaultRootWindow(d);
        e.xconfigure.width = 1280;
        e.xconfigure.height = 1024;
        XSendEvent(d, DefaultRootWindow(d), False, StructureNotifyMask, &e);
        XSync(d, False);
        std::this_thread::sleep_for(300ms);
        // A frame for certain, whatever the report woke.
        const std::uint64_t at = frames.load();
        handle->request();
        (void)frames_after(at);
        handle->request_quit();
        XCloseDisplay(d);
    });
    ui::toolkit::loop::RunnerOptions options;
    options.after_frame = [&frames](std::uint64_t, ui::toolkit::Context&) { frames.fetch_add(1); };
    const auto ran =
        ui::toolkit::loop::run_window(ui::window_options("Vorlix"), options,
                                      [&](ui::toolkit::Context& ctx) -> std::unique_ptr<ui::toolkit::loop::App> {
                                          handle = ctx.repaint_handle();
                                          return std::make_unique<MeasuredBlocks>(shown_width, shown_height);
                                      });
    grower.join();
    ASSERT_TRUE(ran.has_value()) << ran.error();
    // 960 x 640 points at 1: cut to the screen of 800 x 600 first, whole
    // on the screen of 1280 x 1024.
    EXPECT_EQ(cut_width, 800);
    EXPECT_EQ(cut_height, 600);
    EXPECT_EQ(shown_width.load(), 960);
    EXPECT_EQ(shown_height.load(), 640);
}

// A screen of palette indices (8 bits) could only show a black window: the
// window does not open, says why, and the demo's home is removed.
TEST(WindowUnderXvfb, AScreenWithoutTrueColourRefusesTheWindowWithItsReason) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    const testutil::VirtualDisplay display(8);
    testutil::TempDir tmp;
    testutil::TempDir out;
    Child child({testutil::vorlix_binary(), "--demo"}, {"DISPLAY=" + display.name(), "TMPDIR=" + tmp.path()},
                out.path());
    // A black window would stay open until closed.
    EXPECT_EQ(child.wait_for(15000ms), std::optional<int>(1)) << child.err();
    EXPECT_EQ(child.err(), "vorlix: 창을 열지 못했습니다: 화면이 트루컬러가 아니라서 창을 그릴 수 없습니다\n");
    EXPECT_TRUE(names_in(tmp.path()).empty());
}

TEST(XvfbInner, DISABLED_WindowShowsItsFrames) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    testutil::TempDir tmp;
    Child child({testutil::vorlix_binary(), "--demo"}, {"TMPDIR=" + tmp.path()}, testutil::ChildOutput::ShownOnFailure);
    ASSERT_GT(child.pid(), 0);
    const auto w = testutil::wait_for_vorlix_window(d, [&child] { return child.running(); }, 15000ms);
    ASSERT_TRUE(w.has_value()) << "the window did not appear";
    // The first frames: at most 15 s on a loaded machine.
    std::size_t colours = 0;
    for (int attempt = 0; attempt < 150 && colours <= 100; ++attempt) {
        std::this_thread::sleep_for(100ms);
        XWindowAttributes attrs{};
        ASSERT_NE(XGetWindowAttributes(d, *w, &attrs), 0);
        XImage* image = XGetImage(d, *w, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height),
                                  AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        std::vector<unsigned long> seen;
        for (int y = 0; y < attrs.height; y += 2) {
            for (int x = 0; x < attrs.width; ++x) seen.push_back(XGetPixel(image, x, y));
        }
        XDestroyImage(image);
        std::sort(seen.begin(), seen.end());
        colours = static_cast<std::size_t>(std::unique(seen.begin(), seen.end()) - seen.begin());
    }
    // The self test's own rule for a drawn screen: more than 100 colours.
    EXPECT_GT(colours, 100U);
    testutil::request_close(d, *w);
    EXPECT_EQ(child.wait_for(15000ms), std::optional<int>(0));
    XCloseDisplay(d);
}

// Whether `holds(seen)` comes true within 3 s, asked under seen.mu every
// 10 ms (what the window's frames note there, seen from a driving thread).
template <class Seen, class Holds>
bool seen_within_3s(Seen& seen, Holds holds) {
    for (int i = 0; i < 300; ++i) {
        {
            std::lock_guard lock(seen.mu);
            if (holds(seen)) return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Runs a 760 x 520 window of the application `A` (with the members `seen`
// and `done`; it closes the window once done is set) until it closes.
template <class A, class Seen>
std::expected<void, std::string> run_test_app(Seen& seen, std::atomic<bool>& done, HandedRepaint& repaint,
                                              const ui::toolkit::loop::RunnerOptions& options = {}) {
    return ui::toolkit::loop::run_window(ui::toolkit::loop::WindowOptions{"Vorlix", 760, 520, 760, 520}, options,
                                         [&](ui::toolkit::Context& ctx) {
                                             repaint.set(ctx.repaint_handle());
                                             auto a = std::make_unique<A>();
                                             a->seen = &seen;
                                             a->done = &done;
                                             return std::unique_ptr<ui::toolkit::loop::App>(std::move(a));
                                         });
}

// The pointer's place comes from the window's events, not from a question
// to the server each frame: where it moves inside, and where it is once it
// left a window that keeps the focus (leaving reports no place of its own,
// and the last one inside would still hover there).
TEST(WindowUnderXvfb, ThePointerIsWhereItsEventsPutItInsideAndAfterItLeft) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    const auto r = testutil::run_disabled_test_with_display("XvfbInner.DISABLED_PointerFollowsItsEvents");
    EXPECT_TRUE(testutil::passed_alone(r));
}

TEST(XvfbInner, DISABLED_PointerFollowsItsEvents) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    struct Seen {
        std::mutex mu;
        ImVec2 pointer{-FLT_MAX, -FLT_MAX};
        ImVec2 size{0.0F, 0.0F};
        bool focused = false;
    };
    Seen seen;
    std::atomic<bool> done{false};
    HandedRepaint repaint;
    std::string failure;
    std::thread driver([&] {
        Display* x = XOpenDisplay(nullptr);
        const auto w = testutil::wait_for_vorlix_window(x, [] { return true; }, 15000ms);
        if (!w) {
            failure = "the window did not appear";
        } else {
            const auto win = static_cast<Window>(*w);
            std::this_thread::sleep_for(500ms);
            XSetInputFocus(x, win, RevertToParent, CurrentTime);
            const std::pair<int, int> inside[] = {{100, 120}, {200, 60}};
            for (const auto& [px, py] : inside) {
                XWarpPointer(x, 0, win, 0, 0, 0, 0, px, py);
                XFlush(x);
                if (!seen_within_3s(seen, [&](const Seen& s) { return s.pointer.x == px && s.pointer.y == py; })) {
                    failure = "a move inside the window was not seen at " + std::to_string(px) + "," +
                              std::to_string(py);
                    break;
                }
            }
            if (failure.empty()) {
                XWarpPointer(x, 0, DefaultRootWindow(x), 0, 0, 0, 0, 1250, 1000);
                XFlush(x);
                if (!seen_within_3s(seen, [](const Seen& s) {
                        return s.focused && s.pointer.x == 1250 && s.pointer.y == 1000;
                    })) {
                    std::lock_guard lock(seen.mu);
                    failure = "after leaving, the focused window saw the pointer at " + std::to_string(seen.pointer.x) +
                              "," + std::to_string(seen.pointer.y) + (seen.focused ? "" : " (not focused)");
                }
            }
        }
        done = true;
        repaint.request();
        if (x != nullptr) XCloseDisplay(x);
    });

    struct PointerApp final : ui::toolkit::loop::App {
        Seen* seen = nullptr;
        std::atomic<bool>* done = nullptr;
        void logic(ui::toolkit::Context& ctx) override {
            // It reads the pointer's place itself: each move is a frame.
            ui::toolkit::follow_pointer();
            {
                std::lock_guard lock(seen->mu);
                seen->pointer = ImGui::GetIO().MousePos;
                seen->size = ImGui::GetIO().DisplaySize;
                seen->focused = ctx.input().focused;
            }
            if (done->load()) ctx.send_viewport_cmd(ui::toolkit::ViewportCommand::Close);
        }
        void ui(ui::toolkit::Context& ctx) override { (void)ctx; }
    };
    auto ran = run_test_app<PointerApp>(seen, done, repaint);
    done = true;
    driver.join();
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_EQ(failure, "");
}

// A pointer that moves within what it hovers builds no frame; one that
// moves onto another item, or off every item, still hovers what it is over
// in the frames that follow; and over an item whose tooltip stands at the
// pointer, each move still builds the frame that moves the tooltip.
TEST(WindowUnderXvfb, ThePointerMovingWithinOneItemBuildsNoFrameAndHoverStillFollowsIt) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    const auto r = testutil::run_disabled_test_with_display("XvfbInner.DISABLED_HoverFollowsThePointer");
    EXPECT_TRUE(testutil::passed_alone(r));
}

TEST(XvfbInner, DISABLED_HoverFollowsThePointer) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    // Two buttons side by side (the second with a tooltip) and room beside
    // them where the pointer is over nothing.
    struct Seen {
        std::mutex mu;
        std::uint64_t frames = 0;
        std::string hovered;  // "plain", "tipped" or ""
        ImVec2 tooltip{0.0F, 0.0F};
        // The buttons in the window's pixels, once drawn.
        ImRect plain;
        ImRect tipped;
    };
    Seen seen;
    std::atomic<bool> done{false};
    HandedRepaint repaint;
    std::string failure;
    const auto frames = [&] {
        std::lock_guard lock(seen.mu);
        return seen.frames;
    };
    std::thread driver([&] {
        Display* x = XOpenDisplay(nullptr);
        const auto w = testutil::wait_for_vorlix_window(x, [] { return true; }, 15000ms);
        const auto warp = [&](ImVec2 p) {
            XWarpPointer(x, 0, static_cast<Window>(*w), 0, 0, 0, 0, static_cast<int>(p.x), static_cast<int>(p.y));
            XFlush(x);
        };
        // Moves within a spot, 20 times 2 pixels to either side, and waits
        // for the frames they bring: how many were built.
        const auto wiggle = [&](ImVec2 p) {
            std::this_thread::sleep_for(300ms);  // whatever the arrival brought is built
            const std::uint64_t before = frames();
            for (int k = 0; k < 20; ++k) {
                warp(ImVec2(p.x + (k % 2 == 0 ? 2.0F : -2.0F), p.y + (k % 3 == 0 ? 1.0F : 0.0F)));
                std::this_thread::sleep_for(15ms);
            }
            std::this_thread::sleep_for(300ms);
            return frames() - before;
        };
        if (!w) {
            failure = "the window did not appear";
        } else if (!seen_within_3s(seen, [](const Seen& s) { return s.plain.GetWidth() > 0.0F; })) {
            failure = "the buttons were not drawn";
        } else {
            ImRect plain;
            ImRect tipped;
            {
                std::lock_guard lock(seen.mu);
                plain = seen.plain;
                tipped = seen.tipped;
            }
            const ImVec2 nothing(tipped.Max.x + 100.0F, tipped.Max.y + 100.0F);
            struct Step {
                const char* name;
                ImVec2 at;
                const char* hovered;
            };
            const Step steps[] = {{"onto the plain button", plain.GetCenter(), "plain"},
                                  {"onto the tipped button", tipped.GetCenter(), "tipped"},
                                  {"off every item", nothing, ""},
                                  {"back onto the plain button", plain.GetCenter(), "plain"}};
            for (const Step& step : steps) {
                warp(step.at);
                if (!seen_within_3s(seen, [&](const Seen& s) { return s.hovered == step.hovered; })) {
                    std::lock_guard lock(seen.mu);
                    failure = std::string("moved ") + step.name + ", the frames hovered \"" + seen.hovered + "\"";
                    break;
                }
                if (std::string_view(step.hovered) == "tipped") {
                    // The tooltip stands beside the pointer and moves with
                    // it: every move is built, and the last one (2 pixels to
                    // the left) moves it by as much.
                    ImVec2 before;
                    seen_within_3s(seen, [&](const Seen& s) { return (before = s.tooltip).x > 0.0F; });
                    if (const auto built = wiggle(step.at); built < 5) {
                        failure = "moves over the tipped button built " + std::to_string(built) + " frames";
                        break;
                    }
                    const bool followed = seen_within_3s(seen, [&](const Seen& s) {
                        return s.tooltip.x == before.x - 2.0F && s.tooltip.y == before.y;
                    });
                    if (!followed) {
                        std::lock_guard lock(seen.mu);
                        failure = "the tooltip went from " + std::to_string(before.x) + "," + std::to_string(before.y) +
                                  " to " + std::to_string(seen.tooltip.x) + "," + std::to_string(seen.tooltip.y) +
                                  " as the pointer moved 2 pixels to the left";
                        break;
                    }
                } else if (const auto built = wiggle(step.at); built != 0) {
                    failure = "moves within one spot " + std::string(step.name) + " built " + std::to_string(built) +
                              " frames";
                    break;
                }
                std::lock_guard lock(seen.mu);
                if (seen.hovered != step.hovered) {
                    failure = std::string("after moves ") + step.name + ", the frames hovered \"" + seen.hovered + "\"";
                    break;
                }
            }
        }
        done = true;
        repaint.request();
        if (x != nullptr) XCloseDisplay(x);
    });

    struct HoverApp final : ui::toolkit::loop::App {
        Seen* seen = nullptr;
        std::atomic<bool>* done = nullptr;
        void logic(ui::toolkit::Context& ctx) override {
            if (done->load()) ctx.send_viewport_cmd(ui::toolkit::ViewportCommand::Close);
        }
        void ui(ui::toolkit::Context& ctx) override {
            const float scale = ctx.pixel_scale();
            const auto in_pixels = [scale](ImVec2 a, ImVec2 b) {
                return ImRect(ImVec2(a.x * scale, a.y * scale), ImVec2(b.x * scale, b.y * scale));
            };
            ImGui::SetNextWindowPos(ImVec2(0.0F, 0.0F));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("hover", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
            ImGui::SetCursorPos(ImVec2(40.0F, 40.0F));
            ImGui::Button("plain", ImVec2(160.0F, 60.0F));
            const bool over_plain = ImGui::IsItemHovered();
            const ImRect plain = in_pixels(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            ImGui::SameLine(0.0F, 60.0F);
            ImGui::Button("tipped", ImVec2(160.0F, 60.0F));
            const bool over_tipped = ImGui::IsItemHovered();
            const ImRect tipped = in_pixels(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            ImVec2 tooltip(0.0F, 0.0F);
            if (over_tipped) {
                ImGui::SetTooltip("tip");
                if (const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00"); tip != nullptr) {
                    tooltip = ImVec2(tip->Pos.x * scale, tip->Pos.y * scale);
                }
            }
            ImGui::End();
            std::lock_guard lock(seen->mu);
            seen->hovered = over_plain ? "plain" : (over_tipped ? "tipped" : "");
            seen->plain = plain;
            seen->tipped = tipped;
            if (over_tipped) seen->tooltip = tooltip;
        }
    };
    ui::toolkit::loop::RunnerOptions options;
    options.after_frame = [&seen](std::uint64_t, ui::toolkit::Context&) {
        std::lock_guard lock(seen.mu);
        ++seen.frames;
    };
    auto ran = run_test_app<HoverApp>(seen, done, repaint, options);
    done = true;
    driver.join();
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_EQ(failure, "");
}

// scripts/bench-window: from the call that opens the window to the end of
// its first drawn frame, font atlas included.
TEST(XvfbBench, DISABLED_FirstFrame) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    const auto screen = testutil::bench_screen();
    auto temp = cli::make_temp_fixture("vorlix-bench-");
    ASSERT_TRUE(temp.has_value()) << temp.error();
    auto backend = ports::EngineBackend::create(std::move(temp->home), std::make_unique<cli::EmptyApps>(),
                                                engine::Origin::App);
    ASSERT_TRUE(backend.has_value());
    ui::RunConfig config;
    config.title = "Vorlix — 시험용 홈";
    ui::RunHooks hooks;
    hooks.size = screen.points;
    std::optional<Clock::time_point> first;
    hooks.after_frame = [&first](std::uint64_t frame, ui::toolkit::Context& ctx) {
        if (frame == 1) {
            first = Clock::now();
            std::printf("pixel-scale: %g\n", static_cast<double>(ctx.pixel_scale()));
            ctx.send_viewport_cmd(ui::toolkit::ViewportCommand::Close);
        }
    };
    const auto start = Clock::now();
    auto ran = ui::run(std::make_shared<ports::EngineBackend>(std::move(*backend)),
                       std::make_unique<ports::SelfTestServices>(ports::LaunchInfo{}), std::move(config),
                       std::move(hooks));
    ASSERT_TRUE(ran.has_value()) << ran.error();
    ASSERT_TRUE(first.has_value());
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*first - start).count();
    std::printf("first-frame-ms: %lld\n", static_cast<long long>(ms));
}

long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = all.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(all.substr(close + 2));
    std::string f;
    long utime = 0;
    long stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stol(f);
        if (i == 15) stime = std::stol(f);
    }
    return utime + stime;
}

// scripts/bench-window: the share of one core an idle window uses over 10 s.
TEST(XvfbBench, DISABLED_IdleCpu) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    const auto screen = testutil::bench_screen();
    testutil::TempDir tmp;
    Child child({testutil::vorlix_binary(), "--demo"}, {"TMPDIR=" + tmp.path()});
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const auto w = testutil::wait_for_vorlix_window(d, [&child] { return child.running(); }, 15000ms);
    ASSERT_TRUE(w.has_value());
    testutil::resize_for_bench(d, *w, screen);
    std::this_thread::sleep_for(2s);  // the first probe and frames settle
    const long before = cpu_ticks(child.pid());
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(10s);
    const long after = cpu_ticks(child.pid());
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const double percent = 100.0 * static_cast<double>(after - before) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
    std::printf("idle-cpu-percent: %.2f\n", percent);
    testutil::request_close(d, *w);
    const auto status = child.wait_for(15000ms);
    XCloseDisplay(d);
    EXPECT_EQ(status, std::optional<int>(0));
}

// scripts/bench-window: the window's peak resident memory (VmHWM) through
// the whole window self test: scan, review, confirmation, deletion, done.
TEST(XvfbBench, DISABLED_SelfTestPeak) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    const auto screen = testutil::bench_screen();
    testutil::TempDir tmp;
    if (screen.points) {
        // The program opens its window at the default size: the same launch
        // runs here with the bench's size asked of the window.
        cli::WindowPorts ports = cli::system_window_ports();
        ports.run = [size = screen.points](std::shared_ptr<ports::Backend> backend,
                                           std::unique_ptr<ports::Services> services, ui::RunConfig config) {
            ui::RunHooks hooks = ui::system_hooks();
            hooks.size = size;
            return ui::run(std::move(backend), std::move(services), std::move(config), std::move(hooks));
        };
        ASSERT_EQ(cli::run_ui_self_test(cli::command::UiSelfTest{}, ports), 0);
        std::printf("self-test-peak-kb: %ld\n", status_kb("self", "VmHWM:"));
        return;
    }
    Child child({testutil::vorlix_binary(), "--ui-self-test"}, {"TMPDIR=" + tmp.path()});
    const auto status = child.wait_for(60000ms);
    ASSERT_EQ(status, std::optional<int>(0));
    std::printf("self-test-peak-kb: %ld\n", child.max_rss_kb());
}

// scripts/bench-window: a review frame that brings 300 distinct characters
// the atlas lacks, from the start of the frame in which the report with
// them arrives to the end of the first frame shown with them: the report's
// characters noted, the frame drawn, the atlas rebuilt, and
// the frame drawn again.
TEST(XvfbBench, DISABLED_NewCharacters) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    const auto screen = testutil::bench_screen();
    ui::toolkit::loop::WindowOptions window{"Vorlix"};
    if (screen.points) std::tie(window.width, window.height) = *screen.points;
    // 300 syllables no phrase of the program uses, in 10 names of 30.
    std::vector<std::string> names(10);
    const auto& own = ui::toolkit::text::program_characters();
    unsigned c = 0xAC00;
    for (int n = 0; n < 300; ++c) {
        if (std::binary_search(own.begin(), own.end(), static_cast<ImWchar>(c))) continue;
        std::string& name = names[static_cast<std::size_t>(n / 30)];
        name += static_cast<char>(0xE0 | (c >> 12));
        name += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        name += static_cast<char>(0x80 | (c & 0x3F));
        ++n;
    }
    struct Bench final : ui::toolkit::loop::App {
        const std::vector<std::string>* names = nullptr;
        int frames = 0;
        std::optional<Clock::time_point> arrived;
        void logic(ui::toolkit::Context& ctx) override {
            // Frame 3: the report arrives and its names are noted.
            if (++frames == 3) {
                arrived = Clock::now();
                for (const std::string& n : *names) ctx.note_untrusted_text(n);
            }
        }
        void ui(ui::toolkit::Context& ctx) override {
            const ImGuiViewport* vp = ImGui::GetMainViewport();
            ImGui::SetNextWindowPos(vp->Pos);
            ImGui::SetNextWindowSize(vp->Size);
            ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
            ui::views::label("Vorlix 정리", ui::theme::Palette::LIGHT.text);
            if (arrived) {
                for (const std::string& n : *names) ui::views::label(n, ui::theme::Palette::LIGHT.text);
            }
            ImGui::End();
            ctx.request_repaint();
        }
    };
    std::optional<double> ms;
    ui::toolkit::loop::RunnerOptions options;
    Bench* bench = nullptr;
    options.after_frame = [&](std::uint64_t, ui::toolkit::Context& ctx) {
        if (bench == nullptr || !bench->arrived || ms) return;
        ms = std::chrono::duration<double, std::milli>(Clock::now() - *bench->arrived).count();
        float scale = 0.0F;
        ImFont* body = ctx.font_table().resolve({14.0F, ui::toolkit::text::Family::Proportional}, &scale);
        int missing = 0;
        for (unsigned k = 0xAC00; k < c; ++k) {
            if (!std::binary_search(own.begin(), own.end(), static_cast<ImWchar>(k)) &&
                body->FindGlyphNoFallback(static_cast<ImWchar>(k)) == nullptr) {
                ++missing;
            }
        }
        EXPECT_EQ(missing, 0);
        ctx.send_viewport_cmd(ui::toolkit::ViewportCommand::Close);
    };
    auto ran = ui::toolkit::loop::run_window(window, options, [&](ui::toolkit::Context& ctx) {
        ui::prepare_look(ctx, ui::ThemeChoice::Light);
        auto b = std::make_unique<Bench>();
        b->names = &names;
        bench = b.get();
        return std::unique_ptr<ui::toolkit::loop::App>(std::move(b));
    });
    ASSERT_TRUE(ran.has_value()) << ran.error();
    ASSERT_TRUE(ms.has_value());
    std::printf("new-characters-ms: %.1f\n", *ms);
}


// scripts/bench-window: the frames of a review whose items table holds
// 2,000 rows, in a window of the bench screen's points at its density (or
// of VORLIX_BENCH_SIZE points, "WxH", default 960x640, at one pixel a
// point) drawn by the real views. A second client drives it as a user
// would: the pointer warped over the table, wheel steps sent to the window
// (XSendEvent). "From the event" is from just before the wheel event is
// sent to the end of the first frame that shows the change, its present
// flushed (the end of the runner's frame); and to the moment the server has
// carried out that frame's requests (a round trip on the window's own
// connection after the frame, made only while the wheel is measured).
// Whenever the window is 3840
// pixels wide or more, whatever the scale, also: a whole page change (the
// state handed to the views swapped between the review and the
// confirmation page, from the swap to the frame sent), the share of a core
// the process uses while the pointer moves where nothing changes, the
// floor (a memset of a full canvas, a full present waited for), and the
// peak resident memory. The pointer, the wheel event and the floor are in
// the window's pixels.
namespace bench {

// A hash of `size` bytes, eight at a time in four lanes whose multiplies
// overlap: every frame's vertices are hashed in the process whose time is
// measured, so the hash must cost little beside the frame. Each step of a lane (xor a word, multiply by an odd
// number) is one-to-one, so bytes that differ in one word always end in a
// lane that differs.
std::uint64_t hash_bytes(const void* data, std::size_t size, std::uint64_t h) {
    constexpr std::uint64_t PRIME = 1099511628211ULL;
    const auto* p = static_cast<const unsigned char*>(data);
    const auto word = [p](std::size_t at) {
        std::uint64_t w = 0;
        std::memcpy(&w, p + at, 8);
        return w;
    };
    // Four variables, not an array: the lanes must stay in registers.
    std::uint64_t a = h;
    std::uint64_t b = h ^ 1;
    std::uint64_t c = h ^ 2;
    std::uint64_t d = h ^ 3;
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        a = (a ^ word(i)) * PRIME;
        b = (b ^ word(i + 8)) * PRIME;
        c = (c ^ word(i + 16)) * PRIME;
        d = (d ^ word(i + 24)) * PRIME;
    }
    for (; i < size; i += 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, p + i, std::min<std::size_t>(8, size - i));
        a = (a ^ w) * PRIME;
    }
    for (const std::uint64_t l : {a, b, c, d}) h = (h ^ l) * PRIME;
    return (h ^ size) * PRIME;
}

// Every vertex (position, texture coordinate and colour) and every
// command's element count, clip rectangle and texture of the frame drawn.
std::uint64_t draw_hash() {
    const ImDrawData* data = ImGui::GetDrawData();
    std::uint64_t h = 1469598103934665603ULL;
    for (int l = 0; data != nullptr && l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        h = hash_bytes(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert), h);
        for (const ImDrawCmd& c : list->CmdBuffer) {
            const std::uint64_t texture = reinterpret_cast<std::uintptr_t>(c.TextureId);
            const ImVec4 clip = c.ClipRect;
            h = hash_bytes(&clip, sizeof clip, h);
            h = (h ^ texture ^ (static_cast<std::uint64_t>(c.ElemCount) << 32)) * 1099511628211ULL;
        }
    }
    return h;
}

struct FrameLog {
    std::mutex mu;
    std::condition_variable cv;
    std::uint64_t frames = 0;
    std::uint64_t changed = 0;
    Clock::time_point last_changed{};
    Clock::time_point last_shown{};
    std::uint64_t last_hash = 0;
    // Whether the changed frames are waited for until the server has
    // carried them out.
    std::atomic<bool> follow_shown{false};

    // Whether the frame changed.
    bool frame(Clock::time_point sent, std::uint64_t hash) {
        bool is_new = false;
        {
            std::lock_guard lock(mu);
            ++frames;
            if (hash != last_hash) {
                ++changed;
                last_changed = sent;
                last_hash = hash;
                is_new = true;
            }
        }
        cv.notify_all();
        return is_new;
    }
    void shown(Clock::time_point at) {
        {
            std::lock_guard lock(mu);
            last_shown = at;
        }
        cv.notify_all();
    }
    // The end of the first changed frame after `from`, in milliseconds.
    std::optional<double> changed_after(Clock::time_point from) { return after(from, last_changed); }
    // When the server had carried out the first changed frame after `from`.
    std::optional<double> shown_after(Clock::time_point from) { return after(from, last_shown); }
    std::optional<double> after(Clock::time_point from, const Clock::time_point& t) {
        std::unique_lock lock(mu);
        if (!cv.wait_for(lock, 5s, [&] { return t > from; })) return std::nullopt;
        return std::chrono::duration<double, std::milli>(t - from).count();
    }
    std::uint64_t changes() {
        std::lock_guard lock(mu);
        return changed;
    }
    std::uint64_t frame_count() {
        std::lock_guard lock(mu);
        return frames;
    }
};

double median(std::vector<double> v) {
    if (v.empty()) return -1.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double process_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

long peak_kb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return -1;
}

struct ReviewApp final : ui::toolkit::loop::App {
    app::AppState review;
    app::AppState confirm;
    ui::views::ViewState view;
    std::atomic<int>* page = nullptr;
    std::atomic<bool>* done = nullptr;
    void logic(ui::toolkit::Context& ctx) override {
        if (done->load()) ctx.send_viewport_cmd(ui::toolkit::ViewportCommand::Close);
    }
    void ui(ui::toolkit::Context& ctx) override {
        (void)ctx;
        std::vector<app::Msg> out;
        ui::views::draw(page->load() == 0 ? review : confirm, view, out);
    }
};

}  // namespace bench

TEST(XvfbBench, DISABLED_ReviewFrames) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    const auto screen = testutil::bench_screen();
    std::pair<int, int> points{960, 640};
    if (screen.points) {
        points = *screen.points;
    } else if (const char* size = std::getenv("VORLIX_BENCH_SIZE")) {
        ASSERT_EQ(std::sscanf(size, "%dx%d", &points.first, &points.second), 2) << size;
    }
    // The window's pixels at the declared density: what the driver does is
    // in them, as a second client sees the window.
    const int width = ui::toolkit::to_pixels(static_cast<float>(points.first), screen.scale);
    const int height = ui::toolkit::to_pixels(static_cast<float>(points.second), screen.scale);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_GE(DisplayWidth(d, DefaultScreen(d)), width) << "the screen is smaller than the window";

    engine::ScanReport report = apptest::small_report();
    report.items.clear();
    for (std::uint32_t i = 0; i < 2000; ++i) {
        report.items.push_back(apptest::item(i, engine::CategoryId::UserCaches, "com.example.app" + std::to_string(i),
                                             4096 + i * 977ULL, engine::ItemState::selectable(), i % 3 == 0));
    }
    std::atomic<int> page{0};
    std::atomic<bool> done{false};
    bench::FrameLog log;
    HandedRepaint repaint;
    std::vector<std::string> lines;
    std::string failure;

    std::thread driver([&] {
        Display* x = XOpenDisplay(nullptr);
        const auto finish = [&] {
            done = true;
            repaint.request();
            if (x != nullptr) XCloseDisplay(x);
        };
        std::optional<testutil::XWindowId> w;
        for (int i = 0; i < 300 && !w; ++i) {
            w = testutil::find_vorlix_window(x);
            if (!w) std::this_thread::sleep_for(50ms);
        }
        if (!w) {
            failure = "the window did not appear";
            finish();
            return;
        }
        const auto win = static_cast<Window>(*w);
        std::this_thread::sleep_for(1s);  // the first frames and the atlas
        // A window that did not take the density would be measured under
        // the other size's name.
        if (XWindowAttributes attrs{};
            XGetWindowAttributes(x, win, &attrs) == 0 || attrs.width != width || attrs.height != height) {
            failure = "the window is " + std::to_string(attrs.width) + " x " + std::to_string(attrs.height) +
                      " pixels, not " + std::to_string(width) + " x " + std::to_string(height);
            finish();
            return;
        }
        const int tx = width * 7 / 10;
        const int ty = height * 6 / 10;
        XWarpPointer(x, 0, DefaultRootWindow(x), 0, 0, 0, 0, tx, ty);
        XFlush(x);
        std::this_thread::sleep_for(300ms);

        std::vector<double> wheel;
        std::vector<double> wheel_shown;
        log.follow_shown = true;
        for (int step = 0; step < 25; ++step) {
            std::this_thread::sleep_for(150ms);  // the frames after the last step are done
            const auto t0 = Clock::now();
            testutil::send_wheel(x, win, tx, ty, 5);
            const auto ms = log.changed_after(t0);
            const auto shown = log.shown_after(t0);
            if (!ms || !shown) {
                failure = "a wheel step over the items table changed nothing";
                break;
            }
            wheel.push_back(*ms);
            wheel_shown.push_back(*shown);
        }
        log.follow_shown = false;
        char line[512];
        std::snprintf(line, sizeof line, "wheel-ms: %.2f", bench::median(wheel));
        lines.emplace_back(line);
        std::snprintf(line, sizeof line, "wheel-shown-ms: %.2f", bench::median(wheel_shown));
        lines.emplace_back(line);
        std::snprintf(line, sizeof line, "wheel-all-ms:");
        for (const double w : wheel) std::snprintf(line + std::strlen(line), sizeof line - std::strlen(line), " %.1f", w);
        lines.emplace_back(line);

        if (width >= 3840 && failure.empty()) {
            std::vector<double> pages;
            for (int i = 0; i < 6; ++i) {
                std::this_thread::sleep_for(300ms);
                const auto t0 = Clock::now();
                page = 1 - page.load();
                repaint.request();
                const auto ms = log.changed_after(t0);
                if (!ms) {
                    failure = "a page change changed nothing";
                    break;
                }
                pages.push_back(*ms);
            }
            std::snprintf(line, sizeof line, "page-change-ms: %.2f", bench::median(pages));
            lines.emplace_back(line);
            page = 0;
            repaint.request();
            std::this_thread::sleep_for(500ms);

            // A spot of the review where moving the pointer changes nothing.
            const std::pair<int, int> spots[] = {{width / 2, 8},          {width - 30, height / 2}, {30, height - 12},
                                                 {width / 2, height - 6}, {width / 5, height / 3},  {width * 9 / 10, 40}};
            std::optional<std::pair<int, int>> spot;
            for (const auto& [sx, sy] : spots) {
                XWarpPointer(x, 0, DefaultRootWindow(x), 0, 0, 0, 0, sx, sy);
                XFlush(x);
                std::this_thread::sleep_for(300ms);
                const auto before = log.changes();
                for (int k = 0; k < 20; ++k) {
                    XWarpPointer(x, 0, DefaultRootWindow(x), 0, 0, 0, 0, sx + (k % 2 == 0 ? 2 : -2), sy);
                    XFlush(x);
                    std::this_thread::sleep_for(10ms);
                }
                std::this_thread::sleep_for(200ms);
                if (log.changes() == before) {
                    spot = std::make_pair(sx, sy);
                    break;
                }
            }
            if (!spot) {
                failure = "no spot of the review where the pointer changes nothing";
            } else {
                const auto frames0 = log.frame_count();
                const double cpu0 = bench::process_cpu_s();
                const auto t0 = Clock::now();
                int k = 0;
                while (Clock::now() - t0 < 5s) {  // 100 moves a second
                    XWarpPointer(x, 0, DefaultRootWindow(x), 0, 0, 0, 0, spot->first + (k++ % 2 == 0 ? 2 : -2),
                                 spot->second);
                    XFlush(x);
                    std::this_thread::sleep_for(10ms);
                }
                const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
                const double percent = 100.0 * (bench::process_cpu_s() - cpu0) / seconds;
                std::snprintf(line, sizeof line, "pointer-cpu-percent: %.2f", percent);
                lines.emplace_back(line);
                std::snprintf(line, sizeof line, "pointer-frames: %llu for %d moves",
                              static_cast<unsigned long long>(log.frame_count() - frames0), k);
                lines.emplace_back(line);
            }

            // The window's peak, before the floor's own canvas is made.
            lines.emplace_back("peak-kb: " + std::to_string(bench::peak_kb()));
            // The floor, through this client: a memset of the whole canvas,
            // and a whole present waited for.
            ui::toolkit::raster::Canvas canvas;
            canvas.resize(width, height);
            std::vector<double> fill;
            std::vector<double> put;
            {
                ui::toolkit::x11::XPresenter presenter(x, win);
                for (int i = 0; i < 10; ++i) {
                    auto t = Clock::now();
                    canvas.clear(0x102030U + static_cast<std::uint32_t>(i));
                    fill.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
                    t = Clock::now();
                    presenter.present(canvas);
                    XSync(x, False);
                    put.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
                }
            }
            std::snprintf(line, sizeof line, "floor-memset-ms: %.2f", bench::median(fill));
            lines.emplace_back(line);
            std::snprintf(line, sizeof line, "floor-present-ms: %.2f", bench::median(put));
            lines.emplace_back(line);
        }
        finish();
    });

    ui::toolkit::loop::RunnerOptions options;
    options.after_frame = [&](std::uint64_t, ui::toolkit::Context&) {
        const auto sent = Clock::now();
        if (log.frame(sent, bench::draw_hash()) && log.follow_shown.load()) {
            XSync(glfwGetX11Display(), False);
            log.shown(Clock::now());
        }
    };
    const ui::toolkit::loop::WindowOptions window{"Vorlix", points.first, points.second, 760, 520};
    auto ran = ui::toolkit::loop::run_window(window, options, [&](ui::toolkit::Context& ctx) {
        ui::prepare_look(ctx, ui::ThemeChoice::Light);
        repaint.set(ctx.repaint_handle());
        auto a = std::make_unique<bench::ReviewApp>();
        a->review = apptest::in_review(report);
        a->confirm = a->review;
        app::update(a->confirm, app::Msg::PrepareClean{});
        a->page = &page;
        a->done = &done;
        return std::unique_ptr<ui::toolkit::loop::App>(std::move(a));
    });
    done = true;
    driver.join();
    XCloseDisplay(d);
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_EQ(failure, "");
    for (const std::string& l : lines) std::printf("%s\n", l.c_str());
}

}  // namespace
