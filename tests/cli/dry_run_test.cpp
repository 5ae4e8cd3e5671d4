// The --dry-run command in-process on real test homes, and its text report.
#include "cli/dry_run_cmd.hpp"
#include "cli/json.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/scan_cmd.hpp"
#include "cli/startup.hpp"
#include "engine/deleter.hpp"
#include "engine/format.hpp"
#include "fixture/fixture.hpp"
#include "support/clean_home.hpp"
#include "support/testutil.hpp"
#include "support/tree_snapshot.hpp"

// Every removal call this executable makes passes through these, so a test
// can prove that a code path removes nothing at all.
namespace {
// Counting is off by default, so removals during a test's own setup and teardown never reach the
// counter. Only the windows a test brackets with true and false are counted.
std::atomic<bool> g_counting{false};
std::atomic<int> g_removals{0};
void count_removal() {
    if (g_counting.load()) ++g_removals;
}
}  // namespace

// These C-linkage definitions in the test executable replace the C library's entry points for
// calls that resolve to them. Each one counts and then issues the unlinkat system call directly.
// Return values and errno therefore behave as the real calls would: -1 with errno set on failure.
extern "C" int unlinkat(int fd, const char* path, int flag) noexcept {
    count_removal();
    return static_cast<int>(::syscall(SYS_unlinkat, fd, path, flag));
}
// unlink is the same operation as unlinkat relative to the current directory with no flags.
extern "C" int unlink(const char* path) noexcept {
    count_removal();
    return static_cast<int>(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}
// rmdir is unlinkat relative to the current directory with AT_REMOVEDIR, so directory removals are
// counted too.
extern "C" int rmdir(const char* path) noexcept {
    count_removal();
    return static_cast<int>(::syscall(SYS_unlinkat, AT_FDCWD, path, AT_REMOVEDIR));
}

namespace {

using engine::CategoryId;
using engine::ItemStatus;
using engine::SkipReason;
using testutil::CleanHome;

using testutil::put;

using testutil::alloc_of;

// Right-aligns a formatted size in a 9-character field, as the report's item lines do. A
// 6-character text gets 3 leading spaces, and a text of 9 or more characters is left unpadded.
std::string size_field(std::uint64_t bytes) {
    std::string s = engine::format::bytes(bytes);
    return std::string(s.size() < 9 ? 9 - s.size() : 0, ' ') + s;
}

// Runs the command in-process and returns its status together with everything it wrote to standard
// output and standard error.
testutil::Captured dry_run(CleanHome& home, const engine::RunningApps& apps,
                           cli::SelectionChoice selection = cli::SelectionChoice::Default) {
    return testutil::capture_output([&] { return cli::run_dry_run(home.home(), apps, selection, false); });
}

// The report's first line, naming the test home by its display form.
std::string header(CleanHome& home) {
    return "Vorlix 모의 정리 — 아무것도 지우지 않습니다. 시험용 홈: " + engine::format::display_name(home.home().path()) +
           "\n";
}

// The closing notice that every report in these tests ends with, before any cancellation line.
const std::string NOTICE = "복제 블록·스냅샷·열려 있는 파일은 세지 못합니다. 실제 확보량은 더 작을 수 있습니다.\n";

// With the default selection the trash item stays off. The plan is therefore empty, the status is
// 0, and the totals are all zero.
TEST(DryRunCommand, NothingSelectedPrintsTheEmptyReportAndSucceeds) {
    CleanHome home;
    put(home / ".Trash/old", "off by default");
    cli::EmptyApps apps;
    auto r = dry_run(home, apps);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, header(home) +
                         "선택된 항목이 없습니다.\n"
                         "\n예상 확보 0 B (파일·폴더 0개). 지워도 다른 하드링크가 남아 풀리지 않는 크기 0 B\n"
                         "예상 결과: 지워짐 0, 일부 0, 건너뜀 0, 실패 0\n" +
                         NOTICE);
    // The file is still there with its content, so the dry run left it alone.
    EXPECT_EQ(testutil::read_file(home / ".Trash/old"), "off by default");
}

// The expected size is the file's allocation as lstat counts it, not its 5000 logical bytes. Both
// the item line and the total use that allocation.
TEST(DryRunCommand, SelectAllPlansItemsThatAreOffByDefault) {
    CleanHome home;
    put(home / ".Trash/old", std::string(5000, 'o'));
    const std::uint64_t bytes = alloc_of(home / ".Trash/old");
    cli::EmptyApps apps;
    auto r = dry_run(home, apps, cli::SelectionChoice::All);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, header(home) + "  " + size_field(bytes) + "  ~/.Trash/old  — removed\n" +
                         "\n예상 확보 " + engine::format::bytes(bytes) +
                         " (파일·폴더 1개). 지워도 다른 하드링크가 남아 풀리지 않는 크기 0 B\n"
                         "예상 결과: 지워짐 1, 일부 0, 건너뜀 0, 실패 0\n" +
                         NOTICE);
    EXPECT_EQ(testutil::read_file(home / ".Trash/old"), std::string(5000, 'o'));
}

// The Logs tree gives one fully removable item (fine) and one partial item (locked). The cache
// folder named after an application gives an item that is skipped because that application is
// running. Any predicted partial or skipped item makes the status 1.
TEST(DryRunCommand, PredictedPartialAndSkippedItemsFailTheCheck) {
    CleanHome home;
    put(home / "Library/Logs/fine/file", std::string(3000, 'f'));
    put(home / "Library/Logs/locked/ro/kept", "k");
    put(home / "Library/Logs/locked/goes", "g");
    // Without write permission on ro, its entry kept cannot be unlinked. The dry run must foresee
    // this and report locked as partially removed without trying.
    ASSERT_EQ(::chmod((home / "Library/Logs/locked/ro").c_str(), 0555), 0);
    put(home / "Library/Caches/com.example.running/data", "d");

    // Nothing runs while the home is scanned; the application starts before
    // the deleter checks its item.
    class StartsLater final : public engine::RunningApps {
    public:
        // The first snapshot request reports nothing running, and every later one reports the
        // application. The test relies on the scan taking exactly one snapshot before the
        // deleter's check takes another.
        mutable std::atomic<int> calls{0};
        engine::AppsSnapshot snapshot() const override {
            if (calls++ == 0) return engine::AppsSnapshot::of({});
            return engine::AppsSnapshot::of({{"com.example.running", std::nullopt, std::nullopt}});
        }
    } apps;
    auto r = dry_run(home, apps);
    EXPECT_EQ(r.result, 1);
    EXPECT_NE(r.out.find("~/Library/Caches/com.example.running  — skipped(running_app(com.example.running))\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("~/Library/Logs/locked  — partially_removed\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("~/Library/Logs/fine  — removed\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("예상 결과: 지워짐 1, 일부 1, 건너뜀 1, 실패 0\n"), std::string::npos) << r.out;
}

// The output and status must not depend on VORLIX_DRY_RUN at all. Values that look true, false or
// invalid (including a lone 0xff byte) all give the plain result. The variable is removed
// afterwards so later tests run without it.
TEST(DryRunCommand, ForcingVariableChangesNothing) {
    CleanHome home;
    put(home / ".cache/a/file", "a");
    put(home / ".npm/_cacache/x", "x");
    cli::EmptyApps apps;
    ::unsetenv("VORLIX_DRY_RUN");
    auto plain = dry_run(home, apps);
    for (const char* v : {"1", "0", "yes", "\xff"}) {
        ::setenv("VORLIX_DRY_RUN", v, 1);
        auto forced = dry_run(home, apps);
        EXPECT_EQ(forced.out, plain.out) << v;
        EXPECT_EQ(forced.result, plain.result) << v;
    }
    ::unsetenv("VORLIX_DRY_RUN");
    EXPECT_EQ(plain.result, 0);
}

// The full fixture is run under both selections while every removal call is counted. Status 2 is
// ruled out, but 0 or 1 are both accepted, since the fixture may predict partial or skipped items.
// Afterwards the counter must still be zero and the tree snapshot unchanged.
TEST(DryRunCommand, RemovesNothingOnDisk) {
    testutil::TempDir base{"vorlix-dry-fixture-"};
    testutil::make_dirs(base / "t");
    auto fx = fixture::create(base / "t", base.path());
    ASSERT_TRUE(fx.has_value());
    auto home = engine::Home::fixture(fx->home.string());
    ASSERT_TRUE(home.has_value());
    const auto before = testutil::snapshot_tree(fx->root.string());
    cli::EmptyApps apps;
    // Reset so the counter covers only the dry runs below.
    g_removals = 0;
    for (auto selection : {cli::SelectionChoice::Default, cli::SelectionChoice::All}) {
        g_counting = true;
        auto r = testutil::capture_output([&] { return cli::run_dry_run(*home, apps, selection, false); });
        g_counting = false;
        EXPECT_NE(r.result, 2) << r.err;
        // The header must appear, so each run actually produced its report and did not stop early.
        EXPECT_TRUE(r.out.starts_with("Vorlix 모의 정리 — 아무것도 지우지 않습니다. 시험용 홈: ")) << r.out;
    }
    EXPECT_EQ(g_removals.load(), 0);
    EXPECT_EQ(testutil::snapshot_tree(fx->root.string()), before);

    // The counters see removals: a real deletion through the deleter makes them.
    testutil::make_dirs(fx->home.string() + "/.cache/scratch-for-count");
    auto scratch = testutil::plan_entry(fx->home.string(), CategoryId::XdgCache, 0, "scratch-for-count", 0);
    // A flag that stays false throughout the real run.
    std::atomic<bool> never{false};
    g_counting = true;
    auto real = engine::clean::execute(*home, testutil::plan_of(*home, {scratch}),
                                       testutil::authority_for(*home, engine::CleanMode::Delete), apps, never, {});
    g_counting = false;
    EXPECT_EQ(real.outcomes.at(0).status, ItemStatus::removed());
    EXPECT_EQ(g_removals.load(), 1);
}

// Every write to /dev/full fails, so the report cannot be written. The command must return 2 and
// print nothing on standard error.
TEST(DryRunCommand, FailedWriteIsStatusTwo) {
    CleanHome home;
    put(home / ".cache/a/file", "a");
    cli::EmptyApps apps;
    auto r = testutil::capture_output([&] {
        // Standard output is swapped inside the captured call and then restored from the saved
        // duplicate. This way capture_output gets its own descriptor back afterwards.
        int saved = ::dup(1);
        int devfull = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ::dup2(devfull, 1);
        ::close(devfull);
        int status = cli::run_dry_run(home.home(), apps, cli::SelectionChoice::Default, false);
        ::dup2(saved, 1);
        ::close(saved);
        return status;
    });
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.err, "");
}

// ---------------------------------------------------------------------------
// The text report

engine::ItemOutcome outcome(std::uint32_t id, std::string path, ItemStatus status, std::uint64_t bytes = 0) {
    // Only the identifier, path, status and removed bytes are set. Every other field keeps its
    // default, such as zero removed entries.
    engine::ItemOutcome o;
    o.item = engine::ItemId{id};
    o.display_path = std::move(path);
    o.status = std::move(status);
    o.removed_alloc_bytes = bytes;
    return o;
}

// One outcome of each status kind is rendered against a live home, so the header says 실제 홈 and
// shows the home's display text. The cancelled flag adds the final stopped line after the notice.
// Item g carries 20 listed errors plus a count of 5 more, which are printed as 20 indented lines
// and one summary line.
TEST(DryRunReport, LinesForEveryKindOfOutcome) {
    engine::ScanReport scan;
    scan.home_display = "/Users/someone";
    scan.home_kind = engine::HomeKind::Live;
    engine::CleanReport report;
    report.dry_run = true;
    report.cancelled = true;
    using FR = engine::FailReason;
    report.add_outcome(outcome(0, "~/a", ItemStatus::removed(), 1200000));
    report.add_outcome(outcome(1, "~/b", ItemStatus::partially_removed(), 123456789012345ULL));
    report.add_outcome(outcome(2, "~/c", ItemStatus::skipped(SkipReason::Kind::Gone)));
    report.add_outcome(outcome(3, "~/d", ItemStatus::skipped(SkipReason::running_app("com.example.running"))));
    report.add_outcome(outcome(4, "~/e", ItemStatus::skipped(SkipReason::root_refused({engine::RootState::Kind::Denied, 13}))));
    report.add_outcome(outcome(5, "~/f", ItemStatus::failed(FR::of(FR::Kind::AccessDenied))));
    auto failing = outcome(6, "~/g", ItemStatus::failed(FR::io(5)));
    for (int i = 0; i < 20; ++i) {
        failing.errors.push_back({"~/g/f" + std::to_string(i), EACCES, engine::PathOp::Unlink});
    }
    failing.more_errors = 5;
    report.add_outcome(std::move(failing));
    // This value appears at the end of the first totals line as the size that stays held by other
    // hard links.
    report.shared_unfreed_bytes = 4096;

    std::string want =
        "Vorlix 모의 정리 — 아무것도 지우지 않습니다. 실제 홈: /Users/someone\n"
        "     1.2 MB  ~/a  — removed\n"
        "  " + size_field(123456789012345ULL) + "  ~/b  — partially_removed\n"
        "        0 B  ~/c  — skipped(gone)\n"
        "        0 B  ~/d  — skipped(running_app(com.example.running))\n"
        "        0 B  ~/e  — skipped(root_refused(denied(errno=13)))\n"
        "        0 B  ~/f  — failed(access_denied)\n"
        "        0 B  ~/g  — failed(io(errno=5))\n";
    // Error lines are indented 13 spaces and give the operation, the path and the errno number.
    for (int i = 0; i < 20; ++i) want += "             unlink ~/g/f" + std::to_string(i) + ": errno 13\n";
    want += "             그 밖의 오류 5건\n";
    // The predicted total adds the removed bytes of the removed and the partial items, 1200000 +
    // 123456789012345. The entry count is 0 because no outcome sets removed entries. The counts
    // come to 1 removed, 1 partial, 3 skipped and 2 failed.
    want += "\n예상 확보 " + engine::format::bytes(1200000 + 123456789012345ULL) +
            " (파일·폴더 0개). 지워도 다른 하드링크가 남아 풀리지 않는 크기 " + engine::format::bytes(4096) + "\n"
            "예상 결과: 지워짐 1, 일부 1, 건너뜀 3, 실패 2\n" +
            NOTICE + "모의 정리가 중간에 멈췄습니다.\n";
    EXPECT_EQ(cli::render_dry_run(scan, report), want);
}

// The text of a status is its JSON form rendered by value_text, the same compact form the report
// lines use. Errno values are printed as given, including 0 and negative ones. symlink_in_path
// shows no errno even though one is stored.
TEST(DryRunReport, StatusValues) {
    using FR = engine::FailReason;
    struct Case {
        ItemStatus status;
        const char* text;
    };
    const Case cases[] = {
        {ItemStatus::removed(), "removed"},
        {ItemStatus::skipped(SkipReason::Kind::HomeChanged), "skipped(home_changed)"},
        {ItemStatus::skipped(SkipReason::root_refused({engine::RootState::Kind::Error, 5})),
         "skipped(root_refused(error(errno=5)))"},
        {ItemStatus::skipped(SkipReason::root_refused({engine::RootState::Kind::SymlinkInPath, 0})),
         "skipped(root_refused(symlink_in_path))"},
        {ItemStatus::skipped(SkipReason::Kind::Cancelled), "skipped(cancelled)"},
        {ItemStatus::failed(FR::of(FR::Kind::TooDeep)), "failed(too_deep)"},
        {ItemStatus::failed(FR::io(0)), "failed(io(errno=0))"},
        {ItemStatus::failed(FR::io(-3)), "failed(io(errno=-3))"},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::value_text(cli::to_json(c.status)), c.text);
}

}  // namespace
