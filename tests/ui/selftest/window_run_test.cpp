// `vorlix --ui-self-test` as it runs in CI: the real window on a virtual
// display of its own, driven through a real deletion. Each run gets a fresh
// working directory and temporary directory, so that what it leaves behind
// (a test home, an imgui.ini) can be seen.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture/io_error.hpp"
#include "support/display.hpp"
#include "support/testutil.hpp"
#include "ui/selftest/picture.hpp"

namespace {

namespace fs = std::filesystem;
using testutil::u32_at;

constexpr const char* ENV = "/usr/bin/env";

// The removed count of the standard test home: its twelve default items and
// every path beneath them (see the driver's test, which counts them on the
// tree the builder makes).
constexpr int REMOVED_ON_STANDARD_HOME = 101;

struct WindowRun {
    testutil::RunResult result;
    std::vector<std::string> left_in_tmp;  // entries of the run's TMPDIR afterwards
    std::vector<std::string> left_in_cwd;  // entries of the run's working directory afterwards
};

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().native());
    return out;
}

// Runs vorlix with `args` on a private display of its own (declaring `dpi`
// when above 0), in a working directory and a TMPDIR of its own, so that
// anything it leaves behind shows.
WindowRun run_window(const std::vector<std::string>& args, std::vector<std::string> env = {}, int dpi = 0) {
    testutil::TempDir cwd("vorlix-uirun-cwd-");
    testutil::TempDir tmp("vorlix-uirun-tmp-");
    WindowRun run;
    env.push_back("TMPDIR=" + tmp.path());
    std::vector<std::string> argv = {ENV, "-C", cwd.path(), testutil::vorlix_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    testutil::RunOptions opts;
    opts.env = env;
    run.result = testutil::run_with_display(argv, opts, 24, dpi);
    run.left_in_tmp = entries(tmp.path());
    run.left_in_cwd = entries(cwd.path());
    return run;
}

// The header of one of the self test's screenshots, checked against its
// own size; returns the width and height.
std::pair<std::int32_t, std::int32_t> check_bmp(const fs::path& path) {
    const std::string bmp = testutil::read_file(path);
    EXPECT_GE(bmp.size(), 54u) << path;
    if (bmp.size() < 54) return {0, 0};
    const auto w = static_cast<std::int32_t>(u32_at(bmp, 18));
    const auto h = static_cast<std::int32_t>(u32_at(bmp, 22));
    EXPECT_EQ(bmp.substr(0, 2), "BM") << path;
    EXPECT_GT(w, 0) << path;
    EXPECT_LT(h, 0) << path << ": rows are stored top to bottom";
    const std::uint64_t stride = (3 * static_cast<std::uint64_t>(w) + 3) / 4 * 4;
    const std::uint64_t data = stride * static_cast<std::uint64_t>(-static_cast<std::int64_t>(h));
    EXPECT_EQ(u32_at(bmp, 2), 54 + data) << path;
    EXPECT_EQ(bmp.size(), 54 + data) << path;
    EXPECT_EQ(u32_at(bmp, 6), 0u);
    EXPECT_EQ(u32_at(bmp, 10), 54u);
    EXPECT_EQ(u32_at(bmp, 14), 40u);
    EXPECT_EQ(bmp[26], 1);
    EXPECT_EQ(bmp[27], 0);
    EXPECT_EQ(bmp[28], 24);
    EXPECT_EQ(bmp[29], 0);
    EXPECT_EQ(u32_at(bmp, 30), 0u);
    EXPECT_EQ(u32_at(bmp, 34), data);
    EXPECT_EQ(bmp.substr(38, 16), std::string(16, '\0'));
    return {w, h};
}

void expect_nothing_left(const WindowRun& run) {
    for (const auto& name : run.left_in_tmp) EXPECT_FALSE(name.starts_with("vorlix-uitest-")) << name;
    EXPECT_EQ(run.left_in_cwd, std::vector<std::string>{}) << "the working directory must stay empty (imgui.ini)";
}

TEST(UiSelfTestRun, PassesInBothThemesAndLeavesItsEvidence) {
    struct Case {
        const char* theme;
        std::vector<std::string> env;
    };
    // The dark run also shows that a VORLIX_DRY_RUN that does not force a
    // dry run leaves the deletion alone.
    for (const auto& c : {Case{"light", {"VORLIX_DRY_RUN"}}, Case{"dark", {"VORLIX_DRY_RUN= off "}}}) {
        SCOPED_TRACE(c.theme);
        testutil::TempDir out("vorlix-uirun-out-");
        const auto run = run_window({"--ui-self-test", "--out", out.path(), "--theme", c.theme}, c.env);
        const auto& r = run.result;
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        std::smatch m;
        const std::regex ok("ui-self-test: ok frames=([0-9]+) removed=([0-9]+) canaries=intact colors=([0-9]+) "
                            "apps=([0-9]+) launch=(Unknown|NotBundle|FromTerminal|Translocated|"
                            "Bundle\\((Team|AdHoc|Other)\\))\n");
        ASSERT_TRUE(std::regex_match(r.out, m, ok)) << r.out;
        EXPECT_GT(std::stoull(m[1]), 0u);
        EXPECT_EQ(std::stoi(m[2]), REMOVED_ON_STANDARD_HOME);
        EXPECT_GE(std::stoull(m[3]), 101u);
        EXPECT_GE(std::stoull(m[4]), 1u) << "the live list holds the program itself";
        EXPECT_EQ(r.err, "");

        std::vector<std::string> files = entries(out.path());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"done.bmp", "result.txt", "review.bmp", "running-apps.txt"}));
        EXPECT_EQ(testutil::read_file(fs::path(out.path()) / "result.txt"), r.out);
        // No running application has a bundle identifier here.
        EXPECT_EQ(testutil::read_file(fs::path(out.path()) / "running-apps.txt"), "");
        const auto review = check_bmp(fs::path(out.path()) / "review.bmp");
        const auto done = check_bmp(fs::path(out.path()) / "done.bmp");
        EXPECT_EQ(review, done);
        expect_nothing_left(run);
    }
}

// The driver finds its way in points, so its flow is the same on a screen
// of two pixels a point; what it captures is the window's pixels.
TEST(UiSelfTestRun, PassesOnADenseScreenWithScreenshotsAsManyTimesLarger) {
    const struct {
        int dpi;  // 0: none declared
        std::pair<std::int32_t, std::int32_t> shot;
    } cases[] = {{0, {960, -640}}, {testutil::DOUBLE_DENSITY_DPI, {1920, -1280}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        testutil::TempDir out("vorlix-uirun-out-");
        const auto run = run_window({"--ui-self-test", "--out", out.path()}, {}, c.dpi);
        ASSERT_EQ(run.result.exit_code, 0) << run.result.out << run.result.err;
        EXPECT_NE(run.result.out.find(" removed=" + std::to_string(REMOVED_ON_STANDARD_HOME) + " canaries=intact "),
                  std::string::npos)
            << run.result.out;
        EXPECT_EQ(check_bmp(fs::path(out.path()) / "review.bmp"), c.shot);
        EXPECT_EQ(check_bmp(fs::path(out.path()) / "done.bmp"), c.shot);
        expect_nothing_left(run);
    }
}

TEST(UiSelfTestRun, PassesWithoutAnOutDirectory) {
    const auto run = run_window({"--ui-self-test"});
    ASSERT_EQ(run.result.exit_code, 0) << run.result.out << run.result.err;
    EXPECT_TRUE(run.result.out.starts_with("ui-self-test: ok frames=")) << run.result.out;
    expect_nothing_left(run);
}

TEST(UiSelfTestRun, AnOutDirectoryHoldingAnEarlierResultFailsAtOnceAndKeepsIt) {
    for (const char* name : {"result.txt", "running-apps.txt", "review.bmp", "done.bmp"}) {
        SCOPED_TRACE(name);
        testutil::TempDir out("vorlix-uirun-out-");
        const fs::path existing = fs::path(out.path()) / name;
        const std::string earlier = std::string("earlier ") + name + "\n\x01\xff";
        testutil::write_file(existing, earlier);
        const auto run = run_window({"--ui-self-test", "--out", out.path()});
        const std::string message = std::string("out: ") + name + " 이 이미 있습니다. 덮어쓰지 않습니다";
        EXPECT_EQ(run.result.exit_code, 1);
        EXPECT_EQ(run.result.out, "ui-self-test: FAILED " + message + "\n");
        EXPECT_EQ(run.result.err, "vorlix: 창 자체 검사 실패: " + message + "\n");
        EXPECT_EQ(testutil::read_file(existing), earlier);
        const auto files = entries(out.path());
        EXPECT_EQ(files.size(), std::string_view(name) == "result.txt" ? 1u : 2u);
        expect_nothing_left(run);
    }
}

TEST(UiSelfTestRun, AnOutDirectoryThatIsNoDirectoryFails) {
    testutil::TempDir base("vorlix-uirun-out-");
    testutil::write_file(base / "plain", "x");
    for (const std::string& out : {base / "missing", base / "plain"}) {
        SCOPED_TRACE(out);
        const auto run = run_window({"--ui-self-test", "--out", out});
        EXPECT_EQ(run.result.exit_code, 1);
        EXPECT_EQ(run.result.out, "ui-self-test: FAILED out: 디렉터리가 없습니다: " + out + "\n");
        EXPECT_EQ(run.result.err, "vorlix: 창 자체 검사 실패: out: 디렉터리가 없습니다: " + out + "\n");
        expect_nothing_left(run);
    }
    EXPECT_EQ(testutil::read_file(base / "plain"), "x");
}

// The --out path is echoed in the failure on both streams, sanitised; one
// that is not UTF-8 is refused with the usage text and never echoed.
TEST(UiSelfTestRun, AnOutDirectoryIsEchoedSanitised) {
    testutil::TempDir base("vorlix-uirun-out-");
    struct Case {
        const char* what;
        std::string name;
        std::string shown;  // empty: refused before the window
    };
    const Case cases[] = {
        {"an escape sequence", "\x1b]0;title\x07\x1b[2J", "?]0;title??[2J"},
        {"a bell and a line feed", "ring\a\nline", "ring??line"},
        {"a right-to-left override", "\u202Etxt.exe", "?txt.exe"},
        {"bytes that are not UTF-8", "\xff\xc3(", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = base / c.name;
        const auto run = run_window({"--ui-self-test", "--out", out});
        if (c.shown.empty()) {
            EXPECT_EQ(run.result.exit_code, 2);
            EXPECT_EQ(run.result.out, "");
            EXPECT_TRUE(run.result.err.starts_with("vorlix: UTF-8 이 아닌 인자는 받지 않습니다.\n")) << run.result.err;
            EXPECT_EQ(run.result.err.find(c.name), std::string::npos);
            continue;
        }
        const std::string message = "out: 디렉터리가 없습니다: " + base.path() + "/" + c.shown;
        EXPECT_EQ(run.result.exit_code, 1);
        EXPECT_EQ(run.result.out, "ui-self-test: FAILED " + message + "\n");
        EXPECT_EQ(run.result.err, "vorlix: 창 자체 검사 실패: " + message + "\n");
        expect_nothing_left(run);
    }
    EXPECT_EQ(entries(base.path()), std::vector<std::string>{});
}

TEST(UiSelfTestRun, AForcedDryRunFailsTheClean) {
    testutil::TempDir out("vorlix-uirun-out-");
    const auto run = run_window({"--ui-self-test", "--out", out.path()}, {"VORLIX_DRY_RUN=1"});
    const std::string message = "clean: 모의 정리로 실행되어 삭제를 확인할 수 없습니다";
    EXPECT_EQ(run.result.exit_code, 1);
    EXPECT_EQ(run.result.out, "ui-self-test: FAILED " + message + "\n");
    EXPECT_EQ(run.result.err, "vorlix: 창 자체 검사 실패: " + message + "\n");
    EXPECT_EQ(testutil::read_file(fs::path(out.path()) / "result.txt"), run.result.out);
    expect_nothing_left(run);
}

// Before any window: no display is needed to report it.
TEST(UiSelfTestRun, ATestHomeThatCannotBeMadeIsTheResult) {
    testutil::TempDir out("vorlix-uirun-out-");
    testutil::TempDir base("vorlix-uirun-tmp-");
    testutil::RunOptions opts;
    opts.env = {"TMPDIR=" + (base / "missing"), "DISPLAY", "WAYLAND_DISPLAY"};
    const auto r = testutil::run_vorlix({"--ui-self-test", "--out", out.path()}, opts);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "ui-self-test: FAILED fixture: 임시 디렉터리를 만들지 못했습니다: " +
                         fixture::IoError::os(ENOENT).text() + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testutil::read_file(fs::path(out.path()) / "result.txt"), r.out);
}

}  // namespace
