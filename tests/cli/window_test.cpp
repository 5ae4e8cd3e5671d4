// The window launch over a scripted window: exit statuses and standard-error
// lines, the quit hook cleared after every run, and the temporary test home
// of --demo removed once the window has closed.
#include "cli/window.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "cli/startup.hpp"
#include "support/testutil.hpp"

namespace {

namespace fs = std::filesystem;

// Records each call the launch code makes through the window ports and answers with scripted
// results, so a test can check what reached the window layer and how often.
struct Scripted {
    // What run returns; it defaults to a closed window, which the first case of the status table
    // maps to exit status 0.
    std::expected<ui::RunOutcome, std::string> result = ui::RunOutcome::closed();
    // Counts run and clear_quit_hook calls; the tests compare them to check that the hook is
    // cleared once per run, whatever the run returned.
    int runs = 0;
    int clears = 0;
    std::string title;
    // Left empty unless run is reached, so a test can tell that no window opened.
    std::optional<engine::HomeKind> kind;
    std::optional<engine::Origin> origin;
    bool had_installer = false;
    // Called from inside run, while the window counts as open; the demo test uses it to list the
    // temporary directory before it is removed.
    std::function<void()> during;
    std::optional<std::string> fatal_message;
    std::string fatal_title;
    ui::ThemeChoice fatal_theme = ui::ThemeChoice::System;
    // A default-constructed expected<void> holds a value, so run_fatal reports success until a
    // test sets an error.
    std::expected<void, std::string> fatal_result;

    // Each lambda captures this, so the Scripted must outlive the returned ports; every test keeps
    // both in the same scope.
    cli::WindowPorts ports() {
        cli::WindowPorts p;
        // The services argument is ignored; only the backend's home kind and origin and the
        // config's title and installer are recorded.
        p.run = [this](std::shared_ptr<ports::Backend> backend, std::unique_ptr<ports::Services>,
                       ui::RunConfig config) -> std::expected<ui::RunOutcome, std::string> {
            ++runs;
            title = config.title;
            kind = backend->home_kind();
            origin = backend->origin();
            had_installer = config.quit_guard_installer.has_value();
            if (during) during();
            return result;
        };
        p.run_fatal = [this](std::string_view t, ui::ThemeChoice theme, std::string message)
            -> std::expected<void, std::string> {
            fatal_title = std::string(t);
            fatal_theme = theme;
            fatal_message = std::move(message);
            return fatal_result;
        };
        p.clear_quit_hook = [this] { ++clears; };
        // Returns fresh services on each call; the tests pass ports.services() straight into
        // launch_window.
        p.services = [] { return std::make_unique<ports::SelfTestServices>(ports::LaunchInfo{}); };
        return p;
    }
};

// Writes the marker file before Home::fixture; without it the open fails, as the no-marker test
// below shows with exit status 2. A failed open throws, which fails the calling test.
engine::Home test_home(const testutil::TempDir& dir) {
    testutil::write_file(dir / ".vorlix-fixture", "vorlix fixture home v1\n");
    auto home = engine::Home::fixture(dir.path());
    if (!home) throw std::runtime_error("test home: " + cli::home_error_text(home.error()));
    return std::move(*home);
}

// Maps each way run can end to a status and standard-error text: closed and passed give 0 and no
// output, a failed self test gives 1, a timeout gives 2, and an error from run itself gives 1.
TEST(LaunchWindow, StatusAndStandardErrorForEveryWayTheWindowEnds) {
    struct Case {
        std::expected<ui::RunOutcome, std::string> result;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {ui::RunOutcome::closed(), 0, ""},
        {ui::RunOutcome::passed(), 0, ""},
        {ui::RunOutcome::failed("clean: 모의 정리로 실행되어 삭제를 확인할 수 없습니다"), 1,
         "vorlix: 창 자체 검사 실패: clean: 모의 정리로 실행되어 삭제를 확인할 수 없습니다\n"},
        {ui::RunOutcome::timed_out(), 2, "vorlix: 창 자체 검사가 제한 시간 안에 끝나지 않았습니다.\n"},
        {std::unexpected(std::string("X11: The DISPLAY environment variable is missing")), 1,
         "vorlix: 창을 열지 못했습니다: X11: The DISPLAY environment variable is missing\n"},
    };
    // A fresh directory and Scripted for each case, so the counters start at zero.
    for (const Case& c : cases) {
        testutil::TempDir dir;
        Scripted window;
        window.result = c.result;
        const auto ports = window.ports();
        const auto got = testutil::capture_output([&] {
            return cli::launch_window(test_home(dir), std::make_unique<cli::EmptyApps>(), engine::Origin::App,
                                      ports.services(), cli::TEST_HOME_TITLE, cli::ThemeChoice::Dark, std::nullopt,
                                      ports);
        });
        EXPECT_EQ(got.result, c.status) << c.err;
        EXPECT_EQ(got.err, c.err);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(window.runs, 1);
        // Expected once even for the error case, so the hook is cleared on every path out of the
        // run.
        EXPECT_EQ(window.clears, 1) << "the hook is cleared whatever the run returned";
        EXPECT_EQ(window.title, "Vorlix — 시험용 홈");
        EXPECT_TRUE(window.had_installer);
    }
}

// With the Cli origin, the authority table in the engine tests refuses with CliDeleteNotAllowed;
// launch_window then exits 2, prints that debug name and never calls run.
TEST(LaunchWindow, ABackendThatRefusesTheHomeOpensNoWindow) {
    testutil::TempDir dir;
    Scripted window;
    const auto ports = window.ports();
    const auto got = testutil::capture_output([&] {
        return cli::launch_window(test_home(dir), std::make_unique<cli::EmptyApps>(), engine::Origin::Cli,
                                  ports.services(), cli::TEST_HOME_TITLE, cli::ThemeChoice::System, std::nullopt,
                                  ports);
    });
    EXPECT_EQ(got.result, 2);
    EXPECT_EQ(got.err, "vorlix: 이 홈에서는 시작할 수 없습니다: CliDeleteNotAllowed\n");
    EXPECT_EQ(window.runs, 0);
}

TEST(LaunchWindow, WindowOnATestHomeUsesTheTestHomeTitleAndTheAppOrigin) {
    testutil::TempDir dir;
    // The returned home is discarded; the call only writes the marker file that run_window_command
    // needs to open the directory.
    test_home(dir);
    Scripted window;
    const auto got = testutil::capture_output(
        [&] { return cli::run_window_command(cli::command::Window{cli::ThemeChoice::Light, dir.path()}, window.ports()); });
    // run_window_command opens the given directory as a fixture home and launches with the App
    // origin, as the checks below show.
    EXPECT_EQ(got.result, 0) << got.err;
    EXPECT_EQ(window.title, "Vorlix — 시험용 홈");
    EXPECT_EQ(window.kind, engine::HomeKind::Fixture);
    EXPECT_EQ(window.origin, engine::Origin::App);
}

// show_fatal_window always uses the title checked below; on success it prints nothing, and a
// failure from run_fatal becomes one standard-error line.
TEST(FatalWindow, ShowsTheMessageUnderTheTitleVorlixAndReportsAWindowThatCannotOpen) {
    Scripted window;
    auto ports = window.ports();
    auto got = testutil::capture_output([&] {
        cli::show_fatal_window(cli::ThemeChoice::Dark, "카탈로그 검증에 실패했습니다.", ports);
        return 0;
    });
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(window.fatal_message, std::optional<std::string>("카탈로그 검증에 실패했습니다."));
    EXPECT_EQ(window.fatal_title, "Vorlix");
    EXPECT_EQ(window.fatal_theme, ui::ThemeChoice::Dark);

    // Changing fatal_result after ports() takes effect because the lambdas read it through this.
    window.fatal_result = std::unexpected(std::string("X11: The DISPLAY environment variable is missing"));
    got = testutil::capture_output([&] {
        cli::show_fatal_window(cli::ThemeChoice::System, "홈을 열 수 없습니다: x", ports);
        return 0;
    });
    EXPECT_EQ(got.err, "vorlix: 창을 열지 못했습니다: X11: The DISPLAY environment variable is missing\n");

    // The reason names what the window system was given.
    window.fatal_result = std::unexpected(std::string("X11: Failed to open display :7\x1b[2J\a\u202E\xff"));
    got = testutil::capture_output([&] {
        cli::show_fatal_window(cli::ThemeChoice::System, "홈을 열 수 없습니다: x", ports);
        return 0;
    });
    // The reason passes through the same sanitising as other text: control and direction
    // characters become '?' and the invalid byte becomes U+FFFD.
    EXPECT_EQ(got.err, "vorlix: 창을 열지 못했습니다: X11: Failed to open display :7?[2J??\uFFFD\n");
}

// The directory has no marker, so opening the home fails with exit 2 before either run or
// run_fatal is called.
TEST(FatalWindow, ATestHomeThatCannotBeOpenedShowsNoWindow) {
    testutil::TempDir dir;  // no marker file
    Scripted window;
    const auto got = testutil::capture_output(
        [&] { return cli::run_window_command(cli::command::Window{cli::ThemeChoice::System, dir.path()}, window.ports()); });
    EXPECT_EQ(got.result, 2);
    EXPECT_TRUE(got.err.starts_with("vorlix: 홈을 열 수 없습니다: ")) << got.err;
    EXPECT_FALSE(window.fatal_message.has_value());
    EXPECT_EQ(window.runs, 0);
}

// Runs `fn` with $TMPDIR set to `dir`, restoring it afterwards.
template <class Fn>
auto with_tmpdir(const std::string& dir, Fn&& fn) {
    // getenv's pointer can be overwritten by a later setenv, so the old value is copied into a
    // string first.
    const char* old = std::getenv("TMPDIR");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TMPDIR", dir.c_str(), 1);
    auto result = fn();
    if (saved) {
        ::setenv("TMPDIR", saved->c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    // fn's result is returned only after TMPDIR is put back or unset.
    return result;
}

// Both a closed window and a failed run must leave the temporary directory empty once run_demo
// returns.
TEST(Demo, RunsOnATemporaryTestHomeAndLeavesNothingBehind) {
    testutil::TempDir tmp;
    for (const auto& result : {std::expected<ui::RunOutcome, std::string>(ui::RunOutcome::closed()),
                               std::expected<ui::RunOutcome, std::string>(std::unexpected(std::string("no display")))}) {
        Scripted window;
        window.result = result;
        std::vector<std::string> during;
        // Lists the entries of tmp while the window is open, proving the demo home exists during
        // the run.
        window.during = [&] {
            for (const auto& e : fs::directory_iterator(tmp.path())) during.push_back(e.path().filename().string());
        };
        const auto got = with_tmpdir(tmp.path(), [&] {
            return testutil::capture_output([&] { return cli::run_demo(cli::command::Demo{}, window.ports()); });
        });
        // A run error gives status 1, as in the launch table.
        EXPECT_EQ(got.result, result ? 0 : 1) << got.err;
        ASSERT_EQ(during.size(), 1U);
        EXPECT_TRUE(during[0].starts_with("vorlix-demo-")) << during[0];
        // The name is the prefix plus six more characters.
        EXPECT_EQ(during[0].size(), std::string("vorlix-demo-").size() + 6);
        EXPECT_EQ(window.kind, engine::HomeKind::Fixture);
        EXPECT_EQ(window.origin, engine::Origin::App);
        EXPECT_EQ(window.title, "Vorlix — 시험용 홈");
        EXPECT_EQ(window.clears, 1);
        EXPECT_TRUE(fs::is_empty(tmp.path()));
    }
}

// TMPDIR points at a directory that does not exist, so the demo home cannot be made: exit 2, an OS
// error 2 text at the end of the line, and no run.
TEST(Demo, ATemporaryDirectoryThatCannotBeMadeExits2) {
    testutil::TempDir tmp;
    Scripted window;
    // Captured outside: the capture itself needs a temporary directory.
    const auto got = testutil::capture_output(
        [&] { return with_tmpdir(tmp / "missing", [&] { return cli::run_demo(cli::command::Demo{}, window.ports()); }); });
    EXPECT_EQ(got.result, 2);
    EXPECT_TRUE(got.err.starts_with("vorlix: 임시 디렉터리를 만들지 못했습니다: ")) << got.err;
    EXPECT_TRUE(got.err.ends_with("(os error 2)\n")) << got.err;
    EXPECT_EQ(window.runs, 0);
}

}  // namespace
