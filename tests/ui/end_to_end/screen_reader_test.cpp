// The window with Orca itself, run in a private D-Bus session under a
// private display. The user works by keys alone, as a blind user does:
// Orca's own commands answer in the window, every page is spoken as it
// opens, Tab and Return walk the flow, and flat review (the keypad) finds
// "영구 삭제" once it is armed and presses it with Orca's left click. The
// test home is then as the same clicks by pointer leave a second one.
// What Orca says is read from its debug log.
#include <atspi/atspi.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/startup.hpp"
#include "cli/window.hpp"
#include "engine/catalog.hpp"
#include "fixture/fixture.hpp"
#include "ports/backend.hpp"
#include "ports/services.hpp"
#include "support/bus_client.hpp"
#include "support/child.hpp"
#include "support/display.hpp"
#include "support/screen_reader.hpp"
#include "support/session.hpp"
#include "support/testutil.hpp"
#include "support/x_keys.hpp"
#include "ui/run.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef None
#undef Bool
#undef Status

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testutil::bus;

constexpr const char* WINDOW_TITLE = "Vorlix — 시험용 홈";
// Orca starts slowly on a busy machine (its scripts, the registry's first
// answers); every wait below is a limit, never a pause.
constexpr auto ORCA_START = 180s;
constexpr auto SPOKEN = 30s;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Whether the text is a time as Orca says it in English ("15:04:05").
bool is_time(const std::string& t) {
    if (t.size() < 7) return false;
    int digits = 0;
    int colons = 0;
    for (const char c : t) {
        if (c >= '0' && c <= '9') ++digits;
        else if (c == ':') ++colons;
        else if (c != ' ') return false;
    }
    return colons == 2 && digits >= 5;
}

// Every utterance, one a line, for a failure's message.
std::string listing(const std::vector<std::string>& said) {
    std::string out;
    for (const auto& u : said) out += "\n  '" + u + "'";
    return out;
}

// A test home made in the directory `name` of `base`.
fs::path made_home(const testutil::TempDir& base, const std::string& name) {
    const fs::path dir = fs::path(base.path()) / name;
    fs::create_directory(dir);
    const auto made = fixture::create(dir, base.path());
    if (!made) throw std::runtime_error("no test home in " + dir.string());
    return made->home;
}

// A user at the keyboard of the display, with Orca listening.
class User {
public:
    explicit User(testutil::ScreenReader& orca) : orca_(orca), d_(XOpenDisplay(nullptr)) {
        if (d_ == nullptr) throw std::runtime_error("no display");
    }
    ~User() { XCloseDisplay(d_); }
    User(const User&) = delete;
    User& operator=(const User&) = delete;

    std::size_t mark() const { return orca_.spoken().size(); }

    // Taps the keys (each held while the next goes down, all released in
    // the reverse order: Orca's modifier and a letter) and returns the
    // mark from before, to read what Orca said to them.
    std::size_t press(const std::vector<unsigned long>& chord) {
        const std::size_t before = mark();
        std::vector<testutil::KeyStroke> strokes;
        for (const unsigned long k : chord) strokes.push_back({k, true});
        for (auto it = chord.rbegin(); it != chord.rend(); ++it) strokes.push_back({*it, false});
        testutil::send_strokes(d_, strokes);
        return before;
    }

    // What Orca says after `since` that `heard` accepts.
    std::optional<std::string> hears(std::size_t since, const std::function<bool(const std::string&)>& heard,
                                     std::chrono::milliseconds limit = SPOKEN) {
        return orca_.wait_spoken(since, heard, limit);
    }

    // Taps `key` until Orca says something that `heard` accepts after a tap
    // (at most `taps` times): a user moving through the page.
    std::optional<std::string> move_until(unsigned long key, const std::function<bool(const std::string&)>& heard,
                                          int taps) {
        for (int i = 0; i < taps; ++i) {
            const std::size_t since = press({key});
            // Each tap is answered; a tap Orca says nothing to is a miss.
            if (!hears(since, [](const std::string&) { return true; }, 5s)) continue;
            std::this_thread::sleep_for(150ms);  // the rest of what it says to the tap
            for (const auto& u : orca_.spoken_since(since)) {
                if (heard(u)) return u;
            }
        }
        return std::nullopt;
    }

private:
    testutil::ScreenReader& orca_;
    Display* d_;
};

// Starts Orca in `dir` and waits for it; fails the test when it does not
// come up.
std::unique_ptr<testutil::ScreenReader> start_orca(const std::string& dir) {
    auto orca = std::make_unique<testutil::ScreenReader>(dir);
    EXPECT_TRUE(orca->wait_ready(ORCA_START)) << "Orca did not start:\n" << orca->log();
    return orca;
}

// The window on `home`, taken up by Orca: it speaks the window's frame.
std::unique_ptr<testutil::Child> open_window(testutil::ScreenReader& orca, const fs::path& home,
                                             const std::string& out) {
    const std::size_t before = orca.spoken().size();
    testutil::make_dirs(out);
    auto window = std::make_unique<testutil::Child>(
        std::vector<std::string>{testutil::vorlix_binary(), "--home", home.string()}, std::vector<std::string>{}, out);
    EXPECT_TRUE(orca.wait_spoken(before, [](const std::string& u) { return has(u, WINDOW_TITLE); }, ORCA_START))
        << "Orca never spoke the window" << listing(orca.spoken());
    return window;
}

void close_window(testutil::Child& window) {
    ASSERT_EQ(::kill(window.pid(), SIGTERM), 0);
    EXPECT_EQ(window.wait_for(20s), 0) << window.err();
}

// The outer half of every test below: a private display (none for a
// bench, which runs on the one it is given), a private D-Bus session whose
// places are inside a temporary directory, and the inner test run there;
// the account's home is as it was afterwards.
testutil::RunResult run_in_session(const std::string& inner, bool own_display = true) {
    const testutil::HomeWatch home_watch;
    testutil::RunResult ran;
    {
        std::optional<testutil::VirtualDisplay> display;
        if (own_display) display.emplace(testutil::DisplayOptions{});
        ran = testutil::run_in_private_session(inner, display ? std::optional(display->name()) : std::nullopt);
    }
    EXPECT_TRUE(home_watch.unchanged());
    return ran;
}

#define SKIP_WITHOUT_ORCA() \
    if (const char* tool = testutil::missing_session_tool({testutil::ORCA})) GTEST_SKIP() << "no " << tool

// What the tests below hear is read from Orca's log: each utterance whole,
// over as many lines as it was written on, and without what Orca writes
// after its text.
TEST(OrcaLog, UtterancesAreReadWholeAndWithoutTheirVoice) {
    const std::string log =
        "18:26:07.301870 - SPEECH OUTPUT: 'slash ' {'established': False}\n"
        "18:26:07.452118 - SPEECH OUTPUT: 'Vorlix — 시험용 홈 frame.'{'established': False}\n"
        "18:26:07.555789 - SPEECH OUTPUT: '디스크 여유 70.3 GB → 70.3 GB(참고)\n"
        "                  지움 13 · 일부만 지움 0 · 건너뜀 0 · 실패 0'{'established': False}\n"
        "18:26:07.556356 - BRAILLE: display message disabled\n"
        "18:26:07.084393 - SPEECH OUTPUT: '취소 영구 삭제'[{'established': False}]\n"
        "18:26:07.084393 - SPEECH OUTPUT: 'it's' voice=uppercase\n"
        "18:26:07.084393 - SPEECH OUTPUT: 'cut short";
    const std::vector<std::string> want = {
        "slash ",
        "Vorlix — 시험용 홈 frame.",
        "디스크 여유 70.3 GB → 70.3 GB(참고)\n지움 13 · 일부만 지움 0 · 건너뜀 0 · 실패 0",
        "취소 영구 삭제",
        "it's",
        "cut short",
    };
    EXPECT_EQ(testutil::utterances_of(log), want);
}

TEST(ScreenReader, OrcaTakesUpTheWindowAndSpeaksItsFrame) {
    SKIP_WITHOUT_ORCA();
    EXPECT_TRUE(testutil::passed_alone(run_in_session("ScreenReaderInner.DISABLED_WindowSpoken")));
}

TEST(ScreenReader, EachPageIsSpokenAsItOpensOnTheWayByTabAndReturn) {
    SKIP_WITHOUT_ORCA();
    EXPECT_TRUE(testutil::passed_alone(run_in_session("ScreenReaderInner.DISABLED_PagesSpoken")));
}

TEST(ScreenReader, AnOrcaCommandAnswersInTheWindow) {
    SKIP_WITHOUT_ORCA();
    EXPECT_TRUE(testutil::passed_alone(run_in_session("ScreenReaderInner.DISABLED_OrcaCommand")));
}

TEST(ScreenReader, OrcaSpeaksEveryPageAndCleansByKeysAsThePointerDoes) {
    SKIP_WITHOUT_ORCA();
    EXPECT_TRUE(testutil::passed_alone(run_in_session("ScreenReaderInner.DISABLED_WholeFlowByKeys")));
}

TEST(ScreenReaderInner, DISABLED_WindowSpoken) {
    const testutil::TempDir base;
    const fs::path home = made_home(base, "home");
    auto orca = start_orca(base.path());
    ASSERT_TRUE(orca->running());
    EXPECT_TRUE(testutil::bus_in_runtime_dir());
    auto window = open_window(*orca, home, base / "window");
    close_window(*window);
}

TEST(ScreenReaderInner, DISABLED_OrcaCommand) {
    const testutil::TempDir base;
    const fs::path home = made_home(base, "home");
    auto orca = start_orca(base.path());
    auto window = open_window(*orca, home, base / "window");
    User user(*orca);
    // Orca+T: the time; "where am I" (KP_Enter): the window's frame, from
    // where the user is.
    std::size_t since = user.press({XK_Insert, XK_t});
    EXPECT_TRUE(user.hears(since, is_time)) << "no time for Orca+T" << listing(orca->spoken_since(since));
    since = user.press({XK_KP_Enter});
    EXPECT_TRUE(user.hears(since, [](const std::string& u) { return has(u, WINDOW_TITLE); }))
        << "no answer to where am I" << listing(orca->spoken_since(since));
    close_window(*window);
}

// The clean done by pointer at the places the bus gives, for the home the
// keys must leave alike.
void clean_by_pointer(const fs::path& home) {
    testutil::Child window({testutil::vorlix_binary(), "--home", home.string()}, {},
                           testutil::ChildOutput::ShownOnFailure);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Press click = press_by_pointer(d);
    Ref start = find(ATSPI_ROLE_PUSH_BUTTON, "살펴보기", 60s);
    ASSERT_TRUE(start) << "no start page";
    click(start.get());
    ASSERT_TRUE(wait_enabled(ATSPI_ROLE_PUSH_BUTTON, "비우기…", 60s)) << "no review";
    click(find(ATSPI_ROLE_PUSH_BUTTON, "비우기…").get());
    ASSERT_TRUE(wait_enabled(ATSPI_ROLE_PUSH_BUTTON, "영구 삭제", 30s)) << "never armed";
    click(find(ATSPI_ROLE_PUSH_BUTTON, "영구 삭제").get());
    EXPECT_TRUE(find(ATSPI_ROLE_LABEL, [](const std::string& n) { return n.starts_with("지움 "); }, 60s))
        << "no done page";
    XCloseDisplay(d);
    close_window(window);
}

// From the start page to the confirmation by Tab and Return, each page
// spoken as it opens: the review with its step and its figures, the
// confirmation from its heading, danger line and list down to "취소", where
// the focus lands.
void walk_to_confirmation(User& user, testutil::ScreenReader& orca) {
    const auto said_since = [&](std::size_t since) { return listing(orca.spoken_since(since)); };
    // The start page: Tab reaches "살펴보기", Return presses it, and the
    // review is spoken as it opens: its step and its figures.
    std::size_t since = user.mark();
    ASSERT_TRUE(user.move_until(XK_Tab, [](const std::string& u) { return u.starts_with("살펴보기"); }, 20))
        << "Tab never reached 살펴보기" << said_since(since);
    since = user.press({XK_Return});
    EXPECT_TRUE(user.hears(since, [](const std::string& u) { return has(u, "2단계 고르기"); }, 60s))
        << "the review's step unspoken" << said_since(since);
    EXPECT_TRUE(user.hears(since, [](const std::string& u) { return has(u, "찾음 ") && has(u, " · 선택 "); }))
        << "the review's figures unspoken" << said_since(since);

    // The review: Tab reaches "비우기…", Return opens the confirmation,
    // spoken from its heading, danger line and list down to "취소", where
    // the focus lands.
    since = user.mark();
    ASSERT_TRUE(user.move_until(XK_Tab, [](const std::string& u) { return u.starts_with("비우기…"); }, 80))
        << "Tab never reached 비우기…" << said_since(since);
    since = user.press({XK_Return});
    ASSERT_TRUE(user.hears(since, [](const std::string& u) { return has(u, "취소"); }))
        << "the confirmation's focus unspoken" << said_since(since);
    std::this_thread::sleep_for(500ms);  // the rest of what it says of the page
    // In order, whether said at once or in parts.
    std::string said;
    for (const auto& u : orca.spoken_since(since)) said += u + "\n";
    constexpr auto none = std::string::npos;
    const std::size_t heading = said.find("를 영구 삭제합니다");
    const std::size_t danger = said.find("휴지통을 거치지 않습니다. 되돌릴 수 없습니다.", heading == none ? 0 : heading);
    std::size_t row = none;
    for (const engine::CategorySpec& c : engine::CATALOG) {
        row = std::min(row, said.find(std::string(c.title), danger == none ? 0 : danger));
    }
    const std::size_t cancel = said.find("취소", row == none ? 0 : row);
    EXPECT_NE(heading, none) << "no heading:\n" << said;
    EXPECT_NE(danger, none) << "no danger line after the heading:\n" << said;
    EXPECT_NE(row, none) << "no row of the list after the danger line:\n" << said;
    EXPECT_NE(cancel, none) << "no 취소 after the list:\n" << said;
}

TEST(ScreenReaderInner, DISABLED_PagesSpoken) {
    const testutil::TempDir base;
    const fs::path home = made_home(base, "home");
    auto orca = start_orca(base.path());
    auto window = open_window(*orca, home, base / "window");
    User user(*orca);
    walk_to_confirmation(user, *orca);
    close_window(*window);
}

TEST(ScreenReaderInner, DISABLED_WholeFlowByKeys) {
    // The bus is asked only what a user sees (whether the confirmation has
    // armed); every step is taken by keys.
    ASSERT_EQ(atspi_init(), 0);
    const testutil::TempDir base;
    const fs::path by_keys = made_home(base, "keys");
    const fs::path by_pointer = made_home(base, "pointer");
    const Contents keys_start = contents(by_keys);
    const Contents pointer_start = contents(by_pointer);

    auto orca = start_orca(base.path());
    auto window = open_window(*orca, by_keys, base / "window");
    User user(*orca);
    const auto said_since = [&](std::size_t since) { return listing(orca->spoken_since(since)); };
    walk_to_confirmation(user, *orca);
    if (::testing::Test::HasFatalFailure()) return;

    // Once armed, flat review walks the lines (KP_7, KP_8, KP_9) to the one
    // that holds "영구 삭제", the words (KP_4, KP_5, KP_6) to it, and Orca's
    // left click (KP_Divide) presses it; the done page is spoken.
    ASSERT_TRUE(wait_enabled(ATSPI_ROLE_PUSH_BUTTON, "영구 삭제", 30s)) << "never armed";
    // (The heading says "영구 삭제합니다" too: the line sought is the
    // buttons'.)
    const auto buttons_line = [](const std::string& u) { return has(u, "취소") && has(u, "영구 삭제"); };
    std::size_t since = user.press({XK_KP_Up});
    ASSERT_TRUE(user.hears(since, [](const std::string&) { return true; })) << "flat review said nothing";
    if (!user.hears(since, buttons_line, 1s)) {
        const bool found = user.move_until(XK_KP_Page_Up, buttons_line, 20).has_value() ||
                           user.move_until(XK_KP_Home, buttons_line, 40).has_value();
        ASSERT_TRUE(found) << "flat review never reached 영구 삭제" << said_since(since);
    }
    since = user.mark();
    ASSERT_TRUE(user.move_until(XK_KP_Right, [](const std::string& u) { return u.starts_with("영구"); }, 20) ||
                user.move_until(XK_KP_Left, [](const std::string& u) { return u.starts_with("영구"); }, 40))
        << "flat review never stood on 영구 삭제" << said_since(since);
    since = user.press({XK_KP_Divide});
    EXPECT_TRUE(user.hears(since, [](const std::string& u) { return has(u, "확보(예상)"); }, 60s))
        << "the done page's heading unspoken" << said_since(since);
    EXPECT_TRUE(user.hears(since, [](const std::string& u) { return has(u, "지움 ") && has(u, " · 실패 "); }))
        << "the done page's outcome unspoken" << said_since(since);
    close_window(*window);

    clean_by_pointer(by_pointer);

    // Files hold bytes made from their whole path, so each home is compared
    // with its own start: the same paths gone, nothing else changed.
    const auto by_keys_gone = removed_from(keys_start, contents(by_keys));
    EXPECT_FALSE(by_keys_gone.empty()) << "nothing was removed";
    EXPECT_EQ(by_keys_gone, removed_from(pointer_start, contents(by_pointer)));
}

// The frames a window in this process has drawn: when the last one ended
// that showed the keyboard focus somewhere new.
class FocusMoves {
public:
    void drawn(std::uint32_t focus) {
        {
            std::lock_guard lock(mu_);
            if (focus == focus_) return;
            focus_ = focus;
            moved_ = std::chrono::steady_clock::now();
        }
        cv_.notify_all();
    }
    // The end of the first frame after `from` that moved the focus, in
    // milliseconds after it.
    std::optional<double> first_after(std::chrono::steady_clock::time_point from) {
        std::unique_lock lock(mu_);
        if (!cv_.wait_for(lock, 5s, [&] { return moved_ > from; })) return std::nullopt;
        return std::chrono::duration<double, std::milli>(moved_ - from).count();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::uint32_t focus_ = 0;
    std::chrono::steady_clock::time_point moved_{};
};

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// scripts/bench-window --reader: with Orca connected to the window, a key's
// time from its press to the end of the frame that shows it (Tab moving the
// focus, median of 25), and the share of one core the window's process
// uses over 10 s while nothing changes.
TEST(XvfbBench, DISABLED_WithOrca) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    SKIP_WITHOUT_ORCA();
    const testutil::RunResult r = run_in_session("XvfbBenchInner.DISABLED_WithOrca", false);
    std::fputs(r.out.c_str(), stdout);
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(XvfbBenchInner, DISABLED_WithOrca) {
    const testutil::TempDir dir;
    auto orca = start_orca(dir.path());
    auto temp = cli::make_temp_fixture("vorlix-bench-");
    ASSERT_TRUE(temp.has_value()) << temp.error();
    auto backend = ports::EngineBackend::create(std::move(temp->home), std::make_unique<cli::EmptyApps>(),
                                                engine::Origin::App);
    ASSERT_TRUE(backend.has_value());
    ui::RunConfig config;
    config.title = WINDOW_TITLE;
    FocusMoves frames;
    ui::RunHooks hooks;
    // The focus as the window shows it: ImGui keeps a hidden one before the
    // first key.
    hooks.after_frame = [&frames](std::uint64_t, ui::toolkit::Context&) {
        frames.drawn(GImGui->NavDisableHighlight ? 0 : GImGui->NavId);
    };
    std::string failure;
    std::vector<double> keys;
    double idle_percent = -1.0;
    std::thread driver([&] {
        Display* x = XOpenDisplay(nullptr);
        std::optional<testutil::XWindowId> w;
        if (x != nullptr) w = testutil::wait_for_vorlix_window(x, [] { return true; }, 30000ms);
        if (!w) {
            failure = "the window did not appear";
        } else if (!orca->wait_spoken(0, [](const std::string& u) { return has(u, WINDOW_TITLE); }, ORCA_START)) {
            failure = "Orca never took up the window";
        } else {
            std::this_thread::sleep_for(2s);  // the first probe and frames settle
            for (int i = 0; i < 25 && failure.empty(); ++i) {
                std::this_thread::sleep_for(300ms);  // Orca has said what it says to the last
                const auto t0 = std::chrono::steady_clock::now();
                testutil::send_strokes(x, testutil::tap(XK_Tab));
                if (const auto ms = frames.first_after(t0)) keys.push_back(*ms);
                else failure = "a Tab moved no focus";
            }
            std::this_thread::sleep_for(2s);
            const double before = cpu_seconds();
            const auto t0 = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(10s);
            idle_percent = 100.0 * (cpu_seconds() - before) /
                           std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        if (w) testutil::request_close(x, *w);
        if (x != nullptr) XCloseDisplay(x);
    });
    auto ran = ui::run(std::make_shared<ports::EngineBackend>(std::move(*backend)),
                       std::make_unique<ports::SelfTestServices>(ports::LaunchInfo{}), std::move(config),
                       std::move(hooks));
    driver.join();
    ASSERT_TRUE(ran.has_value()) << ran.error();
    ASSERT_EQ(failure, "");
    std::sort(keys.begin(), keys.end());
    std::printf("orca-key-to-frame-ms: %.2f\n", keys[keys.size() / 2]);
    std::printf("orca-key-to-frame-all-ms:");
    for (const double k : keys) std::printf(" %.1f", k);
    std::printf("\norca-idle-cpu-percent: %.2f\n", idle_percent);
}

}  // namespace
