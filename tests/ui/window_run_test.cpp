// The real window under a virtual display that each test starts for
// itself: --demo opens, and a close request from the window manager's side
// ends it with status 0 and no temporary home left. The measurements of
// scripts/bench-window run from here too (disabled as tests).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "cli/startup.hpp"
#include "cli/ui_self_test.hpp"
#include "cli/window.hpp"
#include "support/bench_screen.hpp"
#include "support/child.hpp"
#include "support/display.hpp"
#include "support/testutil.hpp"
#include "support/x_client.hpp"
#include "ui/app.hpp"
#include "ui/run.hpp"
#include "ui/theme.hpp"
#include "ui/toolkit/glyphs.hpp"
#include "ui/views/paint.hpp"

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

TEST(WindowUnderXvfb, DemoOpensAndAClosingRequestOrSignalEndsItWithZeroAndNothingLeft) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    const auto r = testutil::run_disabled_test_with_display("XvfbInner.DISABLED_DemoClosesOnRequest");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out << r.err;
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
        Child child({testutil::vorlix_binary(), "--demo"}, {"TMPDIR=" + tmp.path()});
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
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out << r.err;
    }
}

// A window made far larger than its screen (another client can resize it
// to the protocol's limit) is drawn as far as the screen reaches: a canvas
// of the whole window would take gigabytes and a request Xlib cannot size.
TEST(WindowUnderXvfb, AWindowLargerThanItsScreenIsDrawnAsFarAsTheScreenReaches) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    const auto r = testutil::run_disabled_test_with_display("XvfbInner.DISABLED_HugeWindow");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out << r.err;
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
    EXPECT_LT(resident_kb(child.pid()) - before, 100 * 1024);
    testutil::request_close(d, *w);
    EXPECT_EQ(child.wait_for(15000ms), std::optional<int>(0));
    EXPECT_EQ(child.err(), "");
    XCloseDisplay(d);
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
    Child child({testutil::vorlix_binary(), "--demo"}, {"TMPDIR=" + tmp.path()});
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
    ui::toolkit::WindowOptions window{"Vorlix"};
    if (screen.points) std::tie(window.width, window.height) = *screen.points;
    // 300 syllables no phrase of the program uses, in 10 names of 30.
    std::vector<std::string> names(10);
    const auto& own = ui::toolkit::program_characters();
    unsigned c = 0xAC00;
    for (int n = 0; n < 300; ++c) {
        if (std::binary_search(own.begin(), own.end(), static_cast<ImWchar>(c))) continue;
        std::string& name = names[static_cast<std::size_t>(n / 30)];
        name += static_cast<char>(0xE0 | (c >> 12));
        name += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        name += static_cast<char>(0x80 | (c & 0x3F));
        ++n;
    }
    struct Bench final : ui::toolkit::App {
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
    ui::toolkit::RunnerOptions options;
    Bench* bench = nullptr;
    options.after_frame = [&](std::uint64_t, ui::toolkit::Context& ctx) {
        if (bench == nullptr || !bench->arrived || ms) return;
        ms = std::chrono::duration<double, std::milli>(Clock::now() - *bench->arrived).count();
        float scale = 0.0F;
        ImFont* body = ctx.font_table().resolve({14.0F, ui::toolkit::Family::Proportional}, &scale);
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
    auto ran = ui::toolkit::run_window(window, options, [&](ui::toolkit::Context& ctx) {
        ui::prepare_look(ctx, ui::ThemeChoice::Light);
        auto b = std::make_unique<Bench>();
        b->names = &names;
        bench = b.get();
        return std::unique_ptr<ui::toolkit::App>(std::move(b));
    });
    ASSERT_TRUE(ran.has_value()) << ran.error();
    ASSERT_TRUE(ms.has_value());
    std::printf("new-characters-ms: %.1f\n", *ms);
}

}  // namespace
