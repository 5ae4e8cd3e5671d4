// The program as a user meets it: exit codes and the exact standard output
// and standard error of start-up.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/parse.hpp"
#include "cli/run_main.hpp"
#include "engine/catalog.hpp"
#include "support/testutil.hpp"

namespace {

using testutil::run_vorlix;

// Copies cli::USAGE into a std::string so it can be concatenated with messages and compared with
// captured output.
std::string usage() { return std::string(cli::USAGE); }
// The exact standard error of any parse failure: the prefix, the message, a blank line, then the
// usage text; since USAGE already ends in a newline (checked in parse_test), the extra newline
// leaves an empty last line.
std::string parse_error(const std::string& message) { return "vorlix: " + message + "\n\n" + usage() + "\n"; }

// Help and version succeed with status 0 and write only to standard output; --help prints the bare
// usage text with no prefix or blank line.
TEST(Startup, HelpAndVersion) {
    auto help = run_vorlix({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out, usage());
    EXPECT_EQ(help.err, "");

    auto version = run_vorlix({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "vorlix 0.1.1\n");
    EXPECT_EQ(version.err, "");
}

// Each case must exit 2, print nothing on standard output and put the message plus usage on
// standard error; the last two cases show controls and a right-to-left override echoed as one '?'
// each.
TEST(Startup, ParseErrorsGoToStandardErrorWithUsage) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--bogus"}, "모르는 인자입니다: --bogus"},
        {{"--scan", "--dry-run"}, "--scan 와 --dry-run 는 함께 쓸 수 없습니다"},
        {{"--home"}, "--home 뒤에 값이 필요합니다"},
        {{"--scan", "--theme", "dark"}, "--theme 는 --scan 에 쓸 수 없습니다"},
        {{"bad\nname\x1b"}, "모르는 인자입니다: bad?name?"},
        {{"--theme", "\xe2\x80\xae" "blue"}, "--theme 값은 system, light, dark 중 하나입니다: ?blue"},
    };
    // The message is streamed after the first two expectations so that a failing case names
    // itself.
    for (const auto& c : cases) {
        auto r = run_vorlix(c.args);
        EXPECT_EQ(r.exit_code, 2) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        EXPECT_EQ(r.err, parse_error(c.message));
    }
}

// The UTF-8 check comes before every other reading of the arguments: --help, --version, a --home
// value and even an earlier unknown argument do not change the reply.
TEST(Startup, NonUtf8ArgumentIsRefusedEvenAfterHelp) {
    // The message echoes no argument, so the one expected text fits every case and the refused
    // bytes never reach the terminal.
    const std::string expected = "vorlix: UTF-8 이 아닌 인자는 받지 않습니다.\n\n" + usage() + "\n";
    const std::vector<std::vector<std::string>> cases = {
        {"\xff"},
        {"--help", "\xff"},
        {"--help", "\xc0\xaf"},              // overlong "/"
        {"--version", "\xed\xa0\x80"},       // surrogate U+D800
        {"--home", "\xf4\x90\x80\x80"},      // above U+10FFFF
        {"--bogus", "x", "\xe2\x82"},        // truncated, after a parse error would arise
    };
    for (const auto& args : cases) {
        auto r = run_vorlix(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, expected);
    }
}

// With standard output closed, --help cannot write its usage; the process must still end through
// an exit status of 2, and signal 0 means no signal ended it.
TEST(Startup, ClosedStandardOutputGivesAStatusNotASignal) {
    testutil::RunOptions opts;
    opts.close_stdout = true;
    auto r = run_vorlix({"--help"}, opts);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 2);
}

// Home errors are reported the same way for --scan, --dry-run and the plain window command: the
// missing directory gives the operating system's text, a relative path and "/" are refused, and a
// directory without the marker file is refused.
TEST(Startup, HomeErrorsOfScanAndDryRun) {
    testutil::TempDir dir;
    // A path inside the temporary directory that is never created.
    const std::string missing = dir / "missing";
    // The temporary directory exists but holds no marker file, so it stands for an unmarked home.
    const std::string unmarked = dir.path();
    struct Case {
        std::vector<std::string> args;
        std::string text;
    };
    const Case cases[] = {
        {{"--scan", "--home", missing}, "No such file or directory (os error 2) (errno 2)"},
        {{"--dry-run", "--home", missing}, "No such file or directory (os error 2) (errno 2)"},
        {{"--scan", "--home", "relative/dir"}, "절대 경로가 아닙니다"},
        {{"--scan", "--home", "/"}, "경로가 너무 얕습니다(구성 요소가 둘 이상이어야 합니다)"},
        {{"--scan", "--home", unmarked},
         "표지 파일(.vorlix-fixture)이 없거나 내용이 다릅니다. --home 은 시험용 홈만 받습니다"},
        {{"--dry-run", "--select", "all", "--home", unmarked},
         "표지 파일(.vorlix-fixture)이 없거나 내용이 다릅니다. --home 은 시험용 홈만 받습니다"},
        {{"--home", unmarked},
         "표지 파일(.vorlix-fixture)이 없거나 내용이 다릅니다. --home 은 시험용 홈만 받습니다"},
    };
    for (const auto& c : cases) {
        auto r = run_vorlix(c.args);
        EXPECT_EQ(r.exit_code, 2) << c.text;
        EXPECT_EQ(r.out, "");
        // Unlike parse errors, home errors carry no usage text after the message.
        EXPECT_EQ(r.err, "vorlix: 홈을 열 수 없습니다: " + c.text + "\n");
    }
}

// A broken table: every command, --help and --version included, prints the
// rule messages and ends with 2; parse errors still follow them.
TEST(Startup, InvalidCatalogRefusesEveryCommand) {
    // run_main is given an empty category table instead of the built-in catalog, so rule 1, which
    // wants each known id exactly once, fails for every id it checks.
    const std::vector<engine::CategorySpec> empty;
    const std::string head = "vorlix: 카탈로그 검증에 실패했습니다. 아무것도 실행하지 않습니다.\n";
    // Prepends "vorlix" as argv[0] and runs run_main in this process, capturing its return value,
    // standard output and standard error; the pointers are string literals, so args.data() stays
    // valid for the call.
    auto call = [&](std::vector<const char*> args) {
        args.insert(args.begin(), "vorlix");
        return testutil::capture_output(
            [&] { return cli::run_main(static_cast<int>(args.size()), args.data(), empty); });
    };
    for (const char* arg : {"--help", "--version", "--self-test"}) {
        auto c = call({arg});
        EXPECT_EQ(c.result, 2) << arg;
        EXPECT_EQ(c.out, "") << arg;
        ASSERT_TRUE(c.err.starts_with(head)) << c.err;
        // Only two ids are checked: one somewhere in the list and guide_pnpm_store as the very
        // last line, which shows nothing follows the rule messages.
        EXPECT_NE(c.err.find("  [규칙 1] user_caches: 표에 0번 있다(정확히 한 번이어야 한다)\n"), std::string::npos);
        EXPECT_TRUE(c.err.ends_with("  [규칙 1] guide_pnpm_store: 표에 0번 있다(정확히 한 번이어야 한다)\n"));
    }
    // An unknown argument still gets its parse error, but only after the catalog messages, as the
    // position check below confirms.
    auto bad = call({"--bogus"});
    EXPECT_EQ(bad.result, 2);
    ASSERT_TRUE(bad.err.starts_with(head));
    EXPECT_TRUE(bad.err.ends_with(parse_error("모르는 인자입니다: --bogus")));
    EXPECT_LT(bad.err.find("[규칙 1]"), bad.err.find("모르는 인자입니다"));
}

// Without a display the window commands say why the window did not open and
// exit with 1; --demo and --ui-self-test remove their temporary homes all
// the same.
TEST(Startup, WindowCommandsWithoutADisplayExit1) {
    // tmp becomes the child's TMPDIR so anything left behind by --demo or --ui-self-test would
    // show up there.
    testutil::TempDir tmp;
    testutil::TempDir home;
    // The marker file with this content makes the directory acceptable to --home, so the window
    // attempt is reached rather than a home error.
    testutil::write_file(home / ".vorlix-fixture", "vorlix fixture home v1\n");
    testutil::RunOptions no_display;
    // Leaves the child without DISPLAY and WAYLAND_DISPLAY, and points its temporary files at tmp.
    no_display.env = {"DISPLAY", "WAYLAND_DISPLAY", "TMPDIR=" + tmp.path()};
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--demo"}, {"--theme", "dark", "--demo"}, {"--home", home.path()}, {"--ui-self-test"}}) {
        auto r = run_vorlix(args, no_display);
        EXPECT_EQ(r.exit_code, 1) << args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("vorlix: 창을 열지 못했습니다: ")) << r.err;
        EXPECT_NE(r.err.find("DISPLAY"), std::string::npos) << r.err;
        EXPECT_TRUE(r.err.ends_with("\n"));
        // The first newline is the last character, so the reason is exactly one line.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        // Checked after each command, so a temporary home left by any one of them fails that case.
        EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << args[0];
    }
}

// The window system's reason names the display it was given; a DISPLAY
// that would steer the terminal reaches it sanitised.
TEST(Startup, ADisplayThatCannotBeOpenedIsNamedSanitised) {
    testutil::TempDir tmp;
    struct Case {
        const char* what;
        std::string display;
        std::string shown;
    };
    // Controls and the override become '?', while bytes that are not UTF-8 become U+FFFD, one per
    // bad byte: in ":7\xff\xc3(" the lone \xc3 cannot start a character before "(", so two
    // replacements precede "(".
    const Case cases[] = {
        {"an escape sequence", ":7\x1b]0;title\x07\x1b[2J", ":7?]0;title??[2J"},
        {"a bell", ":7\a", ":7?"},
        {"a right-to-left override", ":7\u202Elanigiro", ":7?lanigiro"},
        {"bytes that are not UTF-8", ":7\xff\xc3(", ":7\uFFFD\uFFFD("},
    };
    for (const Case& c : cases) {
        for (const char* mode : {"--demo", "--ui-self-test"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + mode);
            testutil::RunOptions opts;
            // An unusable DISPLAY makes the X11 connection fail, and its reason text carries the
            // display name that is being sanitised.
            opts.env = {"DISPLAY=" + c.display, "WAYLAND_DISPLAY", "TMPDIR=" + tmp.path()};
            const auto r = run_vorlix({mode}, opts);
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "vorlix: 창을 열지 못했습니다: X11: Failed to open display " + c.shown + "\n");
        }
    }
}

}  // namespace

namespace {

// --scan on a marked test home runs with no running application in the way
// and exits 0; a report that cannot be written exits 2.
TEST(Startup, ScanOfATestHome) {
    testutil::TempDir home;
    testutil::write_file(home / ".vorlix-fixture", "vorlix fixture home v1\n");
    // An empty directory, so its line reports 0 B.
    testutil::make_dirs(home / "Library/Caches/com.example.running");
    // A name carrying C1 controls (CSI, OSC) must not reach the terminal as they are.
    testutil::make_dirs(home / "Library/Caches/csi\xc2\x9b" "2J osc\xc2\x9d" "0;t\xc2\x9c");
    auto r = run_vorlix({"--scan", "--home", home.path()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with("Vorlix 살펴보기(읽기 전용) — 시험용 홈: " + home.path() + "\n")) << r.out;
    EXPECT_NE(r.out.find("  [x]       0 B  ~/Library/Caches/com.example.running\n"), std::string::npos) << r.out;
    // Each C1 control in the directory name is shown as one '?', and this entry is listed
    // unchecked.
    EXPECT_NE(r.out.find("  [ ]       0 B  ~/Library/Caches/csi?2J osc?0;t?\n"), std::string::npos) << r.out;
    // The raw CSI bytes appear nowhere in the report.
    EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos);

    // The same scan with standard output closed: the failed write gives status 2 with no signal
    // and adds nothing to standard error.
    testutil::RunOptions closed;
    closed.close_stdout = true;
    auto c = run_vorlix({"--scan", "--home", home.path()}, closed);
    EXPECT_EQ(c.signal, 0);
    EXPECT_EQ(c.exit_code, 2);
    EXPECT_EQ(c.err, "");
}

}  // namespace

#include "fixture/snapshot.hpp"

namespace {

// --dry-run on a marked test home predicts and deletes nothing; the forced
// dry run of the environment changes neither the report nor the status.
TEST(Startup, DryRunOfATestHomeChangesNothing) {
    testutil::TempDir home;
    testutil::write_file(home / ".vorlix-fixture", "vorlix fixture home v1\n");
    testutil::make_dirs(home / "Library/Caches/com.example.alpha");
    // 10000 bytes, so the cache entry has a non-zero size to predict.
    testutil::write_file(home / "Library/Caches/com.example.alpha/blob", std::string(10000, 'x'));
    testutil::make_dirs(home / ".Trash");
    testutil::write_file(home / ".Trash/old", "old");
    // A record of the whole tree, compared at the end to prove neither run changed anything.
    auto before = fixture::snapshot(home.path());
    ASSERT_TRUE(before.has_value());

    auto plain = run_vorlix({"--dry-run", "--select", "all", "--home", home.path()});
    EXPECT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_TRUE(plain.out.starts_with("Vorlix 모의 정리 — 아무것도 지우지 않습니다. 시험용 홈: ")) << plain.out;
    // With --select all the summary predicts 2 deletions and no partial, skipped or failed
    // entries.
    EXPECT_NE(plain.out.find("예상 결과: 지워짐 2, 일부 0, 건너뜀 0, 실패 0\n"), std::string::npos) << plain.out;

    testutil::RunOptions forced;
    // Forces dry-run mode from the environment; --dry-run already deletes nothing, so output and
    // status must match byte for byte.
    forced.env = {"VORLIX_DRY_RUN=1"};
    auto again = run_vorlix({"--dry-run", "--select", "all", "--home", home.path()}, forced);
    EXPECT_EQ(again.exit_code, plain.exit_code);
    EXPECT_EQ(again.out, plain.out);

    auto after = fixture::snapshot(home.path());
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*before, *after);
}

}  // namespace

namespace {

// std::filesystem::is_empty throws if the path does not exist, so a removed tmp fails the test
// rather than passing.
bool dir_is_empty(const std::string& path) {
    return std::filesystem::is_empty(path);
}

// The nine lines in their fixed order; each step prints its line before the next runs.
const char* const OK_LINES =
    "self-test: catalog ok\n"
    "self-test: fixture ok\n"
    "self-test: scan ok\n"
    "self-test: dry-run ok\n"
    "self-test: delete ok\n"
    "self-test: diff ok\n"
    "self-test: canaries ok\n"
    "self-test: comparator ok\n"
    "self-test: ok\n";

// The self test through the binary: its nine lines, nothing on standard
// error, and nothing left in the temporary directory.
TEST(Startup, SelfTestPassesAndLeavesNothingBehind) {
    testutil::TempDir tmp;
    testutil::RunOptions opts;
    // Removes VORLIX_DRY_RUN so an inherited forced dry run cannot fail the delete step, as the
    // next test shows it would.
    opts.env = {"TMPDIR=" + tmp.path(), "VORLIX_DRY_RUN"};
    auto r = run_vorlix({"--self-test"}, opts);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, OK_LINES);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(dir_is_empty(tmp.path()));

    // Lines that cannot be written are no success.
    opts.close_stdout = true;
    auto closed = run_vorlix({"--self-test"}, opts);
    EXPECT_EQ(closed.signal, 0);
    // A self test whose lines cannot be written fails with 1, not the 2 that --help and --scan
    // give for the same closed output.
    EXPECT_EQ(closed.exit_code, 1);
    EXPECT_EQ(closed.err, "");
    EXPECT_TRUE(dir_is_empty(tmp.path()));
}

TEST(Startup, SelfTestCannotProveDeletionInAForcedDryRun) {
    testutil::TempDir tmp;
    testutil::RunOptions opts;
    // A value with surrounding blanks and mixed case still forces dry-run mode.
    opts.env = {"TMPDIR=" + tmp.path(), "VORLIX_DRY_RUN= On "};
    auto r = run_vorlix({"--self-test"}, opts);
    EXPECT_EQ(r.exit_code, 1);
    // Output stops at the failing delete step: the diff, canaries and comparator steps never
    // print, and no final ok line appears.
    EXPECT_EQ(r.out,
              "self-test: catalog ok\n"
              "self-test: fixture ok\n"
              "self-test: scan ok\n"
              "self-test: dry-run ok\n"
              "self-test: FAILED delete: 삭제 권한이 모의 정리로 낮춰졌다. VORLIX_DRY_RUN=1 이면 이 걸음을 실행할 수 "
              "없다\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(dir_is_empty(tmp.path()));
}

TEST(Startup, SelfTestWithAnUnusableTemporaryDirectoryFailsAtTheFixture) {
    testutil::TempDir tmp;
    testutil::RunOptions opts;
    // TMPDIR names a directory that does not exist, so building the fixture home fails first.
    opts.env = {"TMPDIR=" + (tmp / "missing"), "VORLIX_DRY_RUN"};
    auto r = run_vorlix({"--self-test"}, opts);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.out.starts_with("self-test: FAILED fixture: ")) << r.out;
    // Only the fixture failure line is printed, and the program does not create the missing
    // directory.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    EXPECT_FALSE(std::filesystem::exists(tmp / "missing"));
}

}  // namespace
