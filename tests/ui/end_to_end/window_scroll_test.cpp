// A review scrolled with the wheel while another client's window lies over
// the lower part of its items table, on a server that keeps no hidden
// pixels: the copies that move the table read from under that window, and
// what the window shows where nothing covers it is still what it drew. And
// a review scrolled while another client reads the window at the moment a
// step's copies have gone out: it sees the frame before or the new one,
// never the table moved without the rows that came into view.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/update_support.hpp"
#include "support/display.hpp"
#include "support/x_client.hpp"
#include "ui/run.hpp"
#include "ui/toolkit/raster/canvas.hpp"
#include "ui/toolkit/loop/runner.hpp"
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
using ui::toolkit::raster::PixelRect;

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
struct ReviewApp final : ui::toolkit::loop::App {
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

// The review of a report of 2,000 items, in a window of WIDTH x HEIGHT
// pixels.
engine::ScanReport long_report() {
    engine::ScanReport report = apptest::small_report();
    report.items.clear();
    for (std::uint32_t i = 0; i < 2000; ++i) {
        report.items.push_back(apptest::item(i, engine::CategoryId::UserCaches, "com.example.app" + std::to_string(i),
                                             4096 + i * 977ULL, engine::ItemState::selectable(), i % 3 == 0));
    }
    return report;
}

auto run_review(const ui::toolkit::loop::RunnerOptions& options, const engine::ScanReport& report) {
    return ui::toolkit::loop::run_window(ui::toolkit::loop::WindowOptions{"Vorlix", WIDTH, HEIGHT, 760, 520}, options,
                                         [&](ui::toolkit::Context& ctx) {
                                             ui::prepare_look(ctx, ui::ThemeChoice::Light);
                                             auto a = std::make_unique<ReviewApp>();
                                             a->state = apptest::in_review(report);
                                             return std::unique_ptr<ui::toolkit::loop::App>(std::move(a));
                                         });
}

// Once the window (found and kept in `win`) has shown a few frames of its
// items table: the table's inner rectangle in window pixels, or why the
// window cannot be used; nothing before.
struct Found {
    PixelRect table;
    std::string error;
};
std::optional<Found> find_table(Display* d, Window& win, int frames, const ImGuiWindow* scrolled, float scale) {
    if (win == 0) {
        if (const auto w = testutil::find_vorlix_window(d)) win = static_cast<Window>(*w);
    }
    if (win == 0 || frames < 5 || scrolled == nullptr) return std::nullopt;
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(d, win, &attrs) == 0 || attrs.width != WIDTH || attrs.height != HEIGHT) {
        return Found{{}, "the window is " + std::to_string(attrs.width) + " x " + std::to_string(attrs.height) +
                             " pixels"};
    }
    const ImRect r = scrolled->InnerRect;
    return Found{PixelRect{static_cast<int>(r.Min.x * scale), static_cast<int>(r.Min.y * scale),
                           static_cast<int>(r.Max.x * scale), static_cast<int>(r.Max.y * scale)},
                 ""};
}

// Under a display of the outer test's, without backing store.
TEST(WindowScrollInner, DISABLED_AReviewScrolledUnderAnotherWindow) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(DoesBackingStore(DefaultScreenOfDisplay(d)), NotUseful) << "the server keeps hidden pixels";

    const engine::ScanReport report = long_report();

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

    ui::toolkit::loop::RunnerOptions options;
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
                const auto found = find_table(d, win, frames_in_stage, scrolled, ctx.pixel_scale());
                if (!found) return;
                if (!found->error.empty()) return finish(found->error);
                table = found->table;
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
    const auto ran = run_review(options, report);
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

// Runs the inner test under a display without backing store reached
// through shared memory, and under one without the extension.
void run_through_both_paths(const std::string& test) {
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared memory" : "no extension");
        const auto r = testutil::run_disabled_test_with_display(test, testutil::without_backing_store(shared));
        EXPECT_TRUE(testutil::passed_alone(r));
        EXPECT_EQ(r.err, "");
    }
}

TEST(WindowScroll, AReviewScrolledUnderAnotherWindowShowsWhatItDrewWhereNothingCoversIt) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    run_through_both_paths("WindowScrollInner.DISABLED_AReviewScrolledUnderAnotherWindow");
}

// Another client that reads the window at the moment a wheel step's copies
// have been sent, before anything else of the frame: it sees the table as
// it was or as it is now, never moved without what came into view.
//
// The reader runs on a thread of its own with its own connection. Asked
// from inside the presenter, right after the copies went out, it reads a
// band of the window; the presenter's thread waits a while for the
// server's answer. A server that serves the reader in that while shows it
// the window as the copies left it; a server held for the frame answers
// only once the frame's puts are done.
class Reader {
public:
    Reader(Window w, PixelRect band) : w_(w), band_(band), thread_([this] { loop(); }) {}
    ~Reader() {
        {
            std::lock_guard lock(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Asks for a read and waits at most `limit` for the server's answer:
    // whether it came in that time.
    bool read_within(std::chrono::milliseconds limit) {
        std::unique_lock lock(mu_);
        asked_ = true;
        answered_ = false;
        done_ = false;
        cv_.notify_all();
        return cv_.wait_for(lock, limit, [this] { return answered_; });
    }
    // The band's pixels of the read last asked for (0x00RRGGBB, row by
    // row), once it is done; empty when the window could not be read or
    // the read was not done within `limit`.
    std::vector<std::uint32_t> take(std::chrono::milliseconds limit) {
        std::unique_lock lock(mu_);
        if (!cv_.wait_for(lock, limit, [this] { return done_; })) return {};
        return std::move(pixels_);
    }

private:
    void loop() {
        Display* d = XOpenDisplay(nullptr);
        std::unique_lock lock(mu_);
        for (;;) {
            cv_.wait(lock, [this] { return asked_ || stop_; });
            if (stop_) break;
            asked_ = false;
            lock.unlock();
            XImage* image = d != nullptr ? XGetImage(d, w_, band_.x0, band_.y0, static_cast<unsigned>(band_.x1 - band_.x0),
                                                     static_cast<unsigned>(band_.y1 - band_.y0), AllPlanes, ZPixmap)
                                         : nullptr;
            lock.lock();
            answered_ = true;
            cv_.notify_all();
            lock.unlock();
            std::vector<std::uint32_t> pixels;
            if (image != nullptr) {
                pixels.reserve(static_cast<std::size_t>(band_.area()));
                for (int y = 0; y < band_.y1 - band_.y0; ++y) {
                    for (int x = 0; x < band_.x1 - band_.x0; ++x) {
                        pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFFUL));
                    }
                }
                XDestroyImage(image);
            }
            lock.lock();
            pixels_ = std::move(pixels);
            done_ = true;
            cv_.notify_all();
        }
        lock.unlock();
        if (d != nullptr) XCloseDisplay(d);
    }

    Window w_;
    PixelRect band_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool asked_ = false;
    bool answered_ = false;
    bool done_ = false;
    bool stop_ = false;
    std::vector<std::uint32_t> pixels_;
    std::thread thread_;
};

// The pixels of `band` (window pixels) of a canvas of the window's size.
std::vector<std::uint32_t> band_of(const std::vector<std::uint32_t>& canvas, PixelRect band) {
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(band.area()));
    for (int y = band.y0; y < band.y1; ++y) {
        const auto row = canvas.begin() + static_cast<std::ptrdiff_t>(y) * WIDTH;
        for (int x = band.x0; x < band.x1; ++x) out.push_back(row[x] & 0xFFFFFFU);
    }
    return out;
}

// How long the presenter's thread waits for the server's answer to the
// reader right after a step's copies: far longer than a read of the band
// takes on a loaded machine.
constexpr auto READ_WAIT = std::chrono::milliseconds(500);
// Wheel steps read so: each costs a wait where the server is held.
constexpr int READ_STEPS = 3;

// Under a display of the outer test's (nothing covers the window).
TEST(WindowScrollInner, DISABLED_AWheelStepReadRightAfterItsCopies) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);

    const engine::ScanReport report = long_report();

    enum class Stage { Start, Steps } stage = Stage::Start;
    Window win = 0;
    PixelRect table{};  // window pixels
    // What the reader reads: a band down the window through the table's
    // first columns, where the rows show their names.
    PixelRect band{};
    std::unique_ptr<Reader> reader;
    float scroll_before = 0.0F;
    float scroll_after = 0.0F;
    int steps = 0;
    int frames_in_stage = 0;
    // The canvases of the last two frames shown: what the window showed
    // before the last frame, and after it.
    std::optional<std::vector<std::uint32_t>> before;
    std::optional<std::vector<std::uint32_t>> after;
    // Frames whose copies the reader looked at, and of them those it was
    // answered for while the presenter waited.
    int looked = 0;
    int answered_between = 0;
    bool asked = false;
    bool answered = false;
    std::optional<std::string> verdict;

    ui::toolkit::loop::RunnerOptions options;
    options.moved_from_pixels = 512.0F * 512.0F;
    options.after_copies = [&] {
        if (stage != Stage::Steps || reader == nullptr || verdict) return;
        asked = true;
        answered = reader->read_within(READ_WAIT);
    };
    options.after_frame = [&](std::uint64_t frame, ui::toolkit::Context& ctx) {
        ++frames_in_stage;
        ctx.request_repaint_after(0.02);
        const ImGuiWindow* scrolled = scrolled_window();
        const auto finish = [&](std::string v) {
            verdict = std::move(v);
            ctx.send_viewport_cmd(ui::toolkit::ViewportCommand::Close);
        };
        const auto next_shot = [&] {
            ctx.request_screenshot([&](const ui::toolkit::Screenshot& s) {
                before = std::move(after);
                after.emplace(s.pixels.begin(), s.pixels.end());
                if (s.width != WIDTH || s.height != HEIGHT) after->clear();
            });
        };
        if (verdict) return;
        if (frame > 2000) return finish("the frames did not settle");
        if (std::exchange(asked, false)) {
            ++looked;
            if (answered) ++answered_between;
            const std::vector<std::uint32_t> seen = reader->take(std::chrono::seconds(5));
            if (seen.empty()) return finish("the window could not be read");
            if (!before || !after || after->empty()) return finish("no canvas of the window's size was shown");
            // Read in the wait, the window may still show the frame before;
            // read after it, only the frame just shown.
            const std::vector<std::uint32_t> now = band_of(*after, band);
            if (seen != now && !(answered && seen == band_of(*before, band))) {
                const int w = band.x1 - band.x0;
                int rows = 0;
                for (int y = 0; y < band.y1 - band.y0; ++y) {
                    const auto row = static_cast<std::ptrdiff_t>(y) * w;
                    rows += std::equal(seen.begin() + row, seen.begin() + row + w, now.begin() + row) ? 0 : 1;
                }
                return finish(std::string("read ") + (answered ? "right after" : "after") + " the copies of step " +
                              std::to_string(steps) + ", the window showed neither the frame before nor the new " +
                              "one: " + std::to_string(rows) + " rows differ from the new one");
            }
        }
        switch (stage) {
            case Stage::Start: {
                const auto found = find_table(d, win, frames_in_stage, scrolled, ctx.pixel_scale());
                if (!found) return;
                if (!found->error.empty()) return finish(found->error);
                table = found->table;
                scroll_before = scrolled->Scroll.y;
                band = PixelRect{table.x0, 0, std::min(table.x0 + 320, WIDTH), HEIGHT};
                reader = std::make_unique<Reader>(win, band);
                XWarpPointer(d, 0, win, 0, 0, 0, 0, (table.x0 + table.x1) / 2, (table.y0 + table.y1) / 2);
                XFlush(d);
                stage = Stage::Steps;
                frames_in_stage = 0;
                break;
            }
            case Stage::Steps:
                if (frames_in_stage < FRAMES_A_STEP) break;
                if (steps == READ_STEPS) {
                    if (scrolled != nullptr) scroll_after = scrolled->Scroll.y;
                    return finish("");
                }
                testutil::send_wheel(d, win, (table.x0 + table.x1) / 2, (table.y0 + table.y1) / 2, 5);
                ++steps;
                frames_in_stage = 0;
                break;
        }
        next_shot();
    };
    const auto ran = run_review(options, report);
    reader.reset();
    XCloseDisplay(d);
    ASSERT_TRUE(ran.has_value()) << ran.error();
    ASSERT_TRUE(verdict.has_value()) << "the window closed before the steps were done";
    ASSERT_EQ(*verdict, "");
    EXPECT_GT(scroll_after, scroll_before) << "the wheel steps did not scroll the table";
    // Each step moved the table on the server: the reader looked at every one.
    EXPECT_EQ(looked, READ_STEPS) << answered_between << " of them answered while the presenter waited";
}

TEST(WindowScroll, AnotherClientSeesAWheelStepWholeOrNotYet) {
    if (!fs::exists(testutil::XVFB)) GTEST_SKIP() << "no Xvfb";
    run_through_both_paths("WindowScrollInner.DISABLED_AWheelStepReadRightAfterItsCopies");
}

}  // namespace
