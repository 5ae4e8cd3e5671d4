// The --scan command: the compact value text, the Korean text report line
// for line, and the command on real test homes (its output, its status when
// the report cannot be written, and that it changes nothing on disk).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "cli/json.hpp"
#include "cli/scan_cmd.hpp"
#include "cli/startup.hpp"
#include "engine/format.hpp"
#include "engine/home.hpp"
#include "engine/report.hpp"
#include "engine/scan.hpp"
#include "fixture/fixture.hpp"
#include "support/scan_stop.hpp"
#include "support/test_home.hpp"
#include "support/testutil.hpp"

namespace {

using Value = cli::JsonValue;
using engine::BlockReason;
using engine::CategoryId;
using engine::ItemState;
using engine::RootState;
using engine::ScanItem;
using engine::ScanReport;
using testutil::make_dirs;
using testutil::write_file;

using BK = BlockReason::Kind;
using RK = RootState::Kind;

// The legend line that every text report prints after its header lines; the expected texts splice
// it in so the four marks used on item lines stay tied to one definition.
const std::string LEGEND = "표시: [x] 기본 선택  [ ] 선택 가능(기본 꺼짐)  [-] 막힘  [i] 안내 전용\n";

// ---------------------------------------------------------------------------
// cli::value_text

TEST(ValueText, RendersSerialisedFormsCompactly) {
    // A nested error object, reused below to show that objects inside objects nest as name(...) at
    // each level: skipped(root_refused(error(errno=5))).
    const Value errno5 = {{"error", {{"errno", 5}}}};
    struct Case {
        Value value;
        std::string text;
    };
    // Each entry pairs a serialised value with its compact text. Enums and block reasons become
    // their bare name, and root states with a nonzero errno add (errno=N). Object members come out
    // sorted by name, with integers as name=number and everything else as name(inner). Each
    // control or escape character in a string, including a multi-byte one, becomes one '?'. Null,
    // booleans, bare numbers and arrays fall back to compact JSON, with JSON string escaping
    // inside arrays.
    const Case cases[] = {
        {cli::to_json(engine::FdaStatus::Granted), "granted"},
        {cli::to_json(engine::FdaStatus::Unknown), "unknown"},
        {cli::to_json(engine::CategoryState::NeedsPermission), "needs_permission"},
        {cli::to_json(RootState{RK::Denied, 13}), "denied(errno=13)"},
        {cli::to_json(RootState{RK::Error, 5}), "error(errno=5)"},
        {cli::to_json(RootState{RK::SymlinkInPath, 0}), "symlink_in_path"},
        {cli::to_json(RootState{RK::OtherOwner, 0}), "other_owner"},
        {cli::to_json(BlockReason::running_app("com.example.running")), "running_app(com.example.running)"},
        {cli::to_json(BlockReason::of(BK::GuardUnknown)), "guard_unknown"},
        {Value{{"skipped", {{"root_refused", errno5}}}}, "skipped(root_refused(error(errno=5)))"},
        // Members sorted by name; numbers as name=number, the rest nested.
        {Value{{"b", 1}, {"a", "x"}, {"c", Value::object()}}, "a(x), b=1, c()"},
        {Value{{"n", std::int64_t{-7}}, {"m", UINT64_MAX}}, "m=18446744073709551615, n=-7"},
        // Strings are sanitised; anything else is compact JSON.
        {Value("bad\x1b[0m\xe2\x80\xae"), "bad?[0m?"},
        {Value("csi\xc2\x9b" "2J osc\xc2\x9d" "0;t\xc2\x9c"), "csi?2J osc?0;t?"},
        {Value{{"running_app", "x\ty"}}, "running_app(x?y)"},
        {Value(nullptr), "null"},
        {Value(true), "true"},
        {Value(false), "false"},
        {Value(42), "42"},
        {Value::array({1, "a\"\x01", Value{{"k", nullptr}}}), "[1,\"a\\\"\\u0001\",{\"k\":null}]"},
        {Value::array(), "[]"},
    };
    // value_text is checked against every case, so one failing form does not hide the others.
    for (const auto& c : cases) EXPECT_EQ(cli::value_text(c.value), c.text);
}

// ---------------------------------------------------------------------------
// cli::render_scan on reports made by hand

ScanItem make_item(std::uint32_t id, CategoryId category, std::string path, ItemState state, std::uint64_t alloc) {
    // Builds an item with the given id, category, path, state and allocated size, and a single
    // entry. Every other field keeps its default, so each test sets only the flags it exercises.
    ScanItem item;
    item.id = engine::ItemId{id};
    item.category = category;
    item.display_path = std::move(path);
    item.state = std::move(state);
    item.alloc_bytes = alloc;
    item.entries = 1;
    return item;
}

// root_index tells apart several roots of one category, as with the two user_logs roots below
// (index 0 and 1).
engine::RootResult make_root(CategoryId category, std::uint8_t index, std::string path, RootState state) {
    return engine::RootResult{.category = category, .root_index = index, .display_path = std::move(path),
                              .state = state};
}

// Neither root has items, and neither failed in a reported way: the missing caches root and the ok
// logs root print no category section. Only the header, the legend and a footer with zero counts
// remain.
TEST(RenderScan, EmptyHome) {
    ScanReport r;
    r.home_display = "/Users/me";
    r.home_kind = engine::HomeKind::Live;
    r.fda = engine::FdaStatus::Granted;
    // The two values print in this order in the volume line, in decimal units with one decimal:
    // 500,000,000,000 gives "500.0 GB", and 123,456,789 gives "123.5 MB".
    r.volume = engine::VolumeSpace{500'000'000'000, 123'456'789};
    r.roots = {make_root(CategoryId::UserCaches, 0, "~/Library/Caches", RootState{RK::Missing, 0}),
               make_root(CategoryId::UserLogs, 0, "~/Library/Logs", RootState::ok())};
    r.elapsed_ms = 0;
    EXPECT_EQ(cli::render_scan(r),
              "Vorlix 살펴보기(읽기 전용) — 실제 홈: /Users/me\n"
              "전체 디스크 접근: granted\n"
              "볼륨: 전체 500.0 GB, 여유 123.5 MB\n" +
                  LEGEND +
                  "\n선택 가능 0개 0 B / 기본 선택 0개 0 B (지울 수 있을 것으로 예상한 크기)\n"
                  "소요 0 ms\n");
}

// One category per way a section can look. The caches category carries six items of mixed states.
// The logs category has a denied root, with its missing second root left unlisted. Xcode has a
// root error and no items. npm is ok but empty, so it does not show. The Go guide category carries
// an advice item.
TEST(RenderScan, BlocksNotesAndFooter) {
    ScanReport r;
    r.home_display = "/tmp/h";
    r.home_kind = engine::HomeKind::Fixture;
    r.fda = engine::FdaStatus::Missing;
    // A cancelled report adds the stopped-scan line just before the elapsed time.
    r.cancelled = true;
    r.elapsed_ms = 42;
    r.roots = {
        make_root(CategoryId::UserCaches, 0, "~/Library/Caches", RootState::ok()),
        make_root(CategoryId::UserLogs, 0, "~/Library/Logs", RootState{RK::Denied, 13}),
        make_root(CategoryId::UserLogs, 1, "~/Library/Logs/DiagnosticReports", RootState{RK::Missing, 0}),
        make_root(CategoryId::XcodeDerivedData, 0, "~/Library/Developer/Xcode/DerivedData", RootState{RK::Error, 5}),
        make_root(CategoryId::NpmCache, 0, "~/.npm", RootState::ok()),
        make_root(CategoryId::GuideGoModCache, 0, "~/go/pkg", RootState::ok()),
    };

    // 1,200,000 bytes prints as "1.2 MB". default_selected makes the mark [x] and counts the item
    // in both footer sums.
    ScanItem alpha = make_item(0, CategoryId::UserCaches, "~/Library/Caches/com.example.alpha",
                               ItemState::selectable(), 1'200'000);
    alpha.default_selected = true;
    // locked_dirs alone adds the partial-deletion note with no remaining size, because
    // stuck_alloc_bytes is still 0.
    ScanItem example = make_item(1, CategoryId::UserCaches, "~/Library/Caches/Example", ItemState::selectable(), 999);
    example.locked_dirs = 1;
    // Blocked items show [-], with their reason after the dash. They still count in the category
    // total (1,200,000+999+5,000+2,000,000+0+4,096 = 3,210,095, printed "3.2 MB") but in neither
    // footer sum.
    ScanItem running = make_item(2, CategoryId::UserCaches, "~/Library/Caches/com.example.running",
                                 ItemState::blocked(BlockReason::running_app("com.example.running")), 5000);
    // shared_bytes 8,192 prints as the "8.2 KB" shared note. partial adds the partially-read note
    // after it.
    running.shared_bytes = 8192;
    running.partial = true;
    // The 500,000 stuck bytes appear in the line's note and are taken off the footer sums:
    // selectable is 1,200,000+999+1,500,000+4,096 = 2,705,095 ("2.7 MB"), and default is
    // 1,200,000+1,500,000 ("2.7 MB").
    ScanItem locked = make_item(3, CategoryId::UserCaches, "~/Library/Caches/locked", ItemState::selectable(),
                                2'000'000);
    locked.default_selected = true;
    locked.stuck_alloc_bytes = 500'000;
    locked.stuck_entries = 2;
    locked.locked_dirs = 1;
    ScanItem closed = make_item(4, CategoryId::UserCaches, "~/Library/Caches/closed",
                                ItemState::blocked(BlockReason::of(BK::Denied)), 0);
    closed.partial = true;
    closed.unreadable = 1;
    // stuck_entries without locked_dirs gives the same note. With no stuck bytes, all 4,096 bytes
    // stay in the sums.
    ScanItem stuck_only = make_item(5, CategoryId::UserCaches, "~/Library/Caches/flagged", ItemState::selectable(),
                                    4096);
    stuck_only.stuck_entries = 1;
    // An advice-only item shows [i] and stays out of the footer. Its category prints the guide
    // command line before the items. 999,949 bytes prints as "999.9 KB".
    ScanItem mod = make_item(6, CategoryId::GuideGoModCache, "~/go/pkg/mod", ItemState::advice_only(), 999'949);
    r.items = {alpha, example, running, locked, closed, stuck_only, mod};

    EXPECT_EQ(cli::render_scan(r),
              "Vorlix 살펴보기(읽기 전용) — 시험용 홈: /tmp/h\n"
              "전체 디스크 접근: missing\n" +
                  LEGEND +
                  "\n앱 캐시 (user_caches) — partial, 항목 6개, 3.2 MB\n"
                  "  [x]    1.2 MB  ~/Library/Caches/com.example.alpha\n"
                  "  [ ]     999 B  ~/Library/Caches/Example  (일부만 지워질 수 있음)\n"
                  "  [-]    5.0 KB  ~/Library/Caches/com.example.running  — running_app(com.example.running)"
                  "  (지워도 남는 공유 8.2 KB)  (일부만 읽음)\n"
                  "  [x]    2.0 MB  ~/Library/Caches/locked  (일부만 지워질 수 있음, 남을 크기 500.0 KB)\n"
                  "  [-]       0 B  ~/Library/Caches/closed  — denied  (일부만 읽음)\n"
                  "  [ ]    4.1 KB  ~/Library/Caches/flagged  (일부만 지워질 수 있음)\n"
                  "\n로그와 진단 보고서 (user_logs) — needs_permission, 항목 0개, 0 B\n"
                  "  루트 ~/Library/Logs: denied(errno=13)\n"
                  "\nXcode DerivedData (xcode_derived_data) — partial, 항목 0개, 0 B\n"
                  "  루트 ~/Library/Developer/Xcode/DerivedData: error(errno=5)\n"
                  "\nGo 모듈 캐시 (guide_go_mod_cache) — scanned, 항목 1개, 999.9 KB\n"
                  "  안내 명령: go clean -modcache\n"
                  "  [i]  999.9 KB  ~/go/pkg/mod\n"
                  "\n선택 가능 4개 2.7 MB / 기본 선택 2개 2.7 MB (지울 수 있을 것으로 예상한 크기)\n"
                  "잠긴 폴더·잠금 플래그 때문에 남을 것으로 보이는 500.0 KB는 위 합에서 뺐습니다.\n"
                  "살펴보기가 중간에 멈췄습니다. 결과가 일부입니다.\n"
                  "소요 42 ms\n");
}

// Two items of UINT64_MAX bytes must not wrap. The category total stays at the maximum, which
// prints as "18.4 EB".
TEST(RenderScan, FooterSumsSaturateAndSkipItemsWithForeignIds) {
    ScanReport r;
    r.home_display = "/tmp/h";
    r.home_kind = engine::HomeKind::Fixture;
    r.fda = engine::FdaStatus::Unknown;
    r.roots = {make_root(CategoryId::UserLogs, 0, "~/Library/Logs", RootState::ok())};
    ScanItem a = make_item(0, CategoryId::UserLogs, "~/Library/Logs/a", ItemState::selectable(), UINT64_MAX);
    ScanItem b = make_item(1, CategoryId::UserLogs, "~/Library/Logs/b", ItemState::selectable(), UINT64_MAX);
    b.stuck_alloc_bytes = UINT64_MAX;  // nothing of b is expected to go
    // An item whose id is not its position is counted but adds no bytes.
    ScanItem c = make_item(9, CategoryId::UserLogs, "~/Library/Logs/c", ItemState::selectable(), 1000);
    // Although default-selected, c's bytes are skipped because its id is not its position, so the
    // default sum reads 0 B with a count of 1.
    c.default_selected = true;
    r.items = {a, b, c};
    const std::string text = cli::render_scan(r);
    // All three items are counted, and the byte total is held at UINT64_MAX.
    EXPECT_NE(text.find("\n로그와 진단 보고서 (user_logs) — scanned, 항목 3개, 18.4 EB\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n선택 가능 3개 18.4 EB / 기본 선택 1개 0 B (지울 수 있을 것으로 예상한 크기)\n"
                        "잠긴 폴더·잠금 플래그 때문에 남을 것으로 보이는 18.4 EB는 위 합에서 뺐습니다.\n"
                        "소요 0 ms\n"),
              std::string::npos)
        << text;
}

// ---------------------------------------------------------------------------
// cli::run_scan on real test homes

using testutil::TestHome;

using testutil::alloc_of;

// Everything about every entry beneath a directory that a read-only command
// must leave alone: kind, identity, size, mode, owner, contents' time and
// status-change time, link text.
using Tree = std::map<std::string, std::tuple<unsigned, ino_t, off_t, uid_t, long, long, long, long, std::string>>;
// Records every entry below root, but not root itself. Directories store size 0, so their size is
// never compared. Access times are not stored, so merely reading files during a scan does not
// count as a change.
Tree snapshot(const std::string& root) {
    namespace fs = std::filesystem;
    Tree t;
    // The iterator does not follow directory symlinks by default, so link-out is recorded as a
    // link and /etc is never walked.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        // lstat describes a symlink itself rather than its target, matching the link text read
        // just after.
        if (::lstat(it->path().c_str(), &st) != 0) throw std::runtime_error("lstat");
        std::string link;
        if (S_ISLNK(st.st_mode)) link = fs::read_symlink(it->path()).string();
        t[it->path().string()] = {st.st_mode, st.st_ino, S_ISDIR(st.st_mode) ? 0 : st.st_size, st.st_uid,
                                  st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec, link};
    }
    return t;
}

TEST(RunScan, PrintsTheReportAndChangesNothing) {
    TestHome h;
    make_dirs(h / "Library/Caches/com.example.alpha/sub");
    write_file(h / "Library/Caches/com.example.alpha/a.bin", std::string(8192, 'a'));
    write_file(h / "Library/Caches/com.example.alpha/sub/b.bin", std::string(12288, 'b'));
    make_dirs(h / "Library/Caches/Tool");
    write_file(h / "Library/Caches/Tool/t", std::string(4096, 't'));
    ::symlink("/etc", (h / "Library/Caches/link-out").c_str());
    make_dirs(h / "Library/Logs");
    write_file(h / "Library/Logs/app.log", std::string(100, 'l'));
    make_dirs(h / ".Trash/dir");
    write_file(h / ".Trash/dir/inner", std::string(4096, 'i'));
    make_dirs(h / "go/pkg/mod");
    // A plain file where the npm root should be gives the root state not_directory, making that
    // category partial with no items.
    write_file(h / ".npm", "not a directory");
    auto home = h.open();

    const Tree before = snapshot(h.path());
    cli::EmptyApps apps;
    // false selects the text report. capture_output returns the status with everything written to
    // standard output and standard error.
    auto captured = testutil::capture_output([&] { return cli::run_scan(home, apps, false); });
    // Comparing the full snapshots proves the scan changed no kind, inode, size, mode, owner,
    // content time, status-change time or link text.
    EXPECT_EQ(snapshot(h.path()), before);

    EXPECT_EQ(captured.result, 0);
    EXPECT_EQ(captured.err, "");

    const auto bytes = [](std::uint64_t n) { return engine::format::bytes(n); };
    // Right-aligns a size in the report's 9-column field: "0 B" gets six spaces, giving "      0
    // B". These sizes format to at most 9 characters.
    const auto field = [&](std::uint64_t n) {
        std::string s = bytes(n);
        return std::string(9 - s.size(), ' ') + s;
    };
    // Expected sizes come from the blocks the filesystem allocated, not from file lengths. alpha
    // is the sum over both of its files, including the one in sub.
    const std::uint64_t alpha = alloc_of(h / "Library/Caches/com.example.alpha/a.bin") +
                                alloc_of(h / "Library/Caches/com.example.alpha/sub/b.bin");
    const std::uint64_t tool = alloc_of(h / "Library/Caches/Tool/t");
    const std::uint64_t log = alloc_of(h / "Library/Logs/app.log");
    const std::uint64_t trash = alloc_of(h / ".Trash/dir/inner");

    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(h.path().c_str(), &vfs), 0);
    // The volume total is f_blocks times f_frsize. The free part is not predicted.
    const std::string volume_head = "볼륨: 전체 " + bytes(std::uint64_t(vfs.f_blocks) * vfs.f_frsize) + ", 여유 ";

    // The free space may move while the test runs: the volume line is held
    // to its total only.
    std::string out = captured.out;
    const std::size_t vol = out.find("\n볼륨: ");
    ASSERT_NE(vol, std::string::npos) << out;
    const std::size_t vol_end = out.find('\n', vol + 1);
    const std::string volume_line = out.substr(vol + 1, vol_end - vol);
    EXPECT_EQ(volume_line.rfind(volume_head, 0), 0u) << volume_line;
    // The removed span runs from the start of the volume line through its newline, so the
    // remaining text joins up cleanly.
    out.erase(vol + 1, vol_end - vol);
    // And the time to its form.
    const std::size_t time = out.rfind("소요 ");
    ASSERT_NE(time, std::string::npos);
    const std::string time_line = out.substr(time);
    out.erase(time);
    // The prefix takes 7 bytes in UTF-8 and " ms\n" takes 4, so what lies between them must be
    // only digits.
    EXPECT_TRUE(time_line.size() > 9 && time_line.ends_with(" ms\n") &&
                time_line.substr(7, time_line.size() - 11).find_first_not_of("0123456789") == std::string::npos)
        << time_line;

    // A test home reports full disk access as granted. Tool and the trash folder are selectable
    // but off by default. The footer counts four selectable items and two default ones (alpha and
    // the log), leaving out the blocked link and the advice-only Go item.
    const std::string expected =
        "Vorlix 살펴보기(읽기 전용) — 시험용 홈: " + h.path() + "\n" +
        "전체 디스크 접근: granted\n" + LEGEND +
        "\n앱 캐시 (user_caches) — scanned, 항목 3개, " + bytes(alpha + tool) + "\n" +
        "  [ ] " + field(tool) + "  ~/Library/Caches/Tool\n" +
        "  [x] " + field(alpha) + "  ~/Library/Caches/com.example.alpha\n" +
        "  [-]       0 B  ~/Library/Caches/link-out  — symlink\n" +
        "\n로그와 진단 보고서 (user_logs) — scanned, 항목 1개, " + bytes(log) + "\n" +
        "  [x] " + field(log) + "  ~/Library/Logs/app.log\n" +
        "\nnpm 캐시 (npm_cache) — partial, 항목 0개, 0 B\n" +
        "  루트 ~/.npm: not_directory\n" +
        "\n휴지통 (trash) — scanned, 항목 1개, " + bytes(trash) + "\n" +
        "  [ ] " + field(trash) + "  ~/.Trash/dir\n" +
        "\nGo 모듈 캐시 (guide_go_mod_cache) — scanned, 항목 1개, 0 B\n" +
        "  안내 명령: go clean -modcache\n" +
        "  [i]       0 B  ~/go/pkg/mod\n" +
        "\n선택 가능 4개 " + bytes(alpha + tool + log + trash) + " / 기본 선택 2개 " + bytes(alpha + log) +
        " (지울 수 있을 것으로 예상한 크기)\n";
    EXPECT_EQ(out, expected);
}

// The run happens in a child process as the test account, so replacing descriptor 1 does not touch
// the test's own output. Codes 100 and 101 mark setup failures, keeping them apart from the
// expected status 2.
TEST(RunScan, AFailedWriteGivesStatusTwo) {
    TestHome h;
    make_dirs(h / "Library/Logs");
    write_file(h / "Library/Logs/app.log", "log");
    // In a child: standard output is a device that takes no bytes.
    const int status = testutil::as_test_account([&] {
        // Every write to /dev/full fails with ENOSPC, so writing the report is bound to fail.
        int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (full < 0 || ::dup2(full, 1) < 0) return 100;
        auto home = engine::Home::fixture(h.path());
        if (!home) return 101;
        cli::EmptyApps apps;
        return cli::run_scan(*home, apps, false);
    });
    EXPECT_EQ(status, 2);
}

// A stop at a chosen point of the command's scan: the category it was in
// reads partial in the text and names itself in the JSON report, however
// little of it was recorded; the categories after it are not shown, and a
// stop between two categories leaves the finished one scanned.
TEST(RunScan, AStoppedScanShowsTheCategoryItStoppedInAsPartial) {
    TestHome h;
    make_dirs(h / "Library/Caches/com.example.a");
    write_file(h / "Library/Caches/com.example.a/x", std::string(5000, 'a'));
    make_dirs(h / "Library/Caches/com.example.b");
    // 5,000 empty files give the second item a long walk, so a Walking event can be met while it
    // is in progress.
    for (int i = 0; i < 5000; ++i) write_file(h / ("Library/Caches/com.example.b/" + std::to_string(i)), "");
    make_dirs(h / "Library/Logs");
    write_file(h / "Library/Logs/app.log", "log");
    auto home = h.open();
    const std::string a = engine::format::bytes(alloc_of(h / "Library/Caches/com.example.a/x"));

    using Kind = engine::ScanEvent::Kind;
    // stopped_in is the category name expected in the JSON report, or null when the stop falls
    // between categories. items is the expected length of the JSON items array.
    struct Case {
        const char* when;
        std::function<bool(const engine::ScanEvent&)> at;
        std::vector<std::string> headers;  // the category lines of the text report
        Value stopped_in;
        std::size_t items;
    };
    const Case cases[] = {
        {"in the walk of the second item", [](const auto& e) { return e.kind == Kind::Walking; },
         {"앱 캐시 (user_caches) — partial, 항목 1개, " + a}, "user_caches", 1},
        {"before the first item of the next category",
         [](const auto& e) { return e.kind == Kind::CategoryStarted && e.category == CategoryId::UserLogs; },
         {"앱 캐시 (user_caches) — scanned, 항목 2개, " + a, "로그와 진단 보고서 (user_logs) — partial, 항목 0개, 0 B"},
         "user_logs", 2},
        {"between two categories",
         [](const auto& e) { return e.kind == Kind::CategoryDone && e.category == CategoryId::UserCaches; },
         {"앱 캐시 (user_caches) — scanned, 항목 2개, " + a}, nullptr, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        cli::EmptyApps apps;
        // The stop is armed for the lifetime of this object, so both the text run and the JSON run
        // below stop at the same event.
        testutil::ScanStop stop(c.at);
        auto text = testutil::capture_output([&] { return cli::run_scan(home, apps, false); });
        auto json = testutil::capture_output([&] { return cli::run_scan(home, apps, true); });
        EXPECT_EQ(text.result, 0);
        EXPECT_EQ(json.result, 0);

        std::vector<std::string> headers;
        std::size_t at = 0;
        // Splits the output into lines. A category header is any line containing ") — " except the
        // first, because the title line also contains that text.
        for (std::size_t end; (end = text.out.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = text.out.substr(at, end - at);
            if (at > 0 && line.find(") — ") != std::string::npos) headers.push_back(line);  // not the title
        }
        EXPECT_EQ(headers, c.headers) << text.out;
        // Even a stop between two categories marks the run as stopped.
        EXPECT_NE(text.out.find("\n살펴보기가 중간에 멈췄습니다. 결과가 일부입니다.\n"), std::string::npos);

        const Value doc = Value::parse(json.out);
        EXPECT_EQ(doc["cancelled"], true);
        EXPECT_EQ(doc["stopped_in"], c.stopped_in);
        EXPECT_EQ(doc["items"].size(), c.items);
        // The new member comes last, after the one it qualifies.
        auto last = doc.end();
        --last;
        EXPECT_EQ(last.key(), "stopped_in");
        EXPECT_EQ((--last).key(), "cancelled");
    }
}

// The program itself on the builder's test home: the report's counts match
// what the builder promises, and nothing in the tree changes.
TEST(RunScan, TheBinaryOnABuiltTestHome) {
    testutil::TempDir t;
    make_dirs(t / "f");
    // The builder gets both the home folder and the enclosing directory. The snapshot covers the
    // whole temporary tree, so changes outside the home are caught too.
    auto f = fixture::create(t / "f", t.path());
    ASSERT_TRUE(f) << f.error().text();
    const Tree before = snapshot(t.path());
    // The real binary runs in its own process, with --home naming the built test home.
    auto r = testutil::run_vorlix({"--scan", "--home", f->home.string()});
    EXPECT_EQ(snapshot(t.path()), before);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The leading newline and the trailing "개 " anchor the count on both sides, so a count like 12
    // cannot match inside 112.
    const std::string selectable =
        "\n선택 가능 " + std::to_string(f->default_on.size() + f->default_off.size() + f->running.size()) + "개 ";
    const std::string defaults = " / 기본 선택 " + std::to_string(f->default_on.size() + f->running.size()) + "개 ";
    // A --home test home runs with no application in the way, so the
    // builder's "running" item is an ordinary default item here.
    const std::size_t footer = r.out.find(selectable);
    ASSERT_NE(footer, std::string::npos) << r.out;
    // The search starts at the footer, so only the footer's own default count can match.
    EXPECT_NE(r.out.find(defaults, footer), std::string::npos) << r.out;
    // The builder's home also holds a link-out symlink, which must show as blocked at 0 B.
    EXPECT_NE(r.out.find("  [-]       0 B  ~/Library/Caches/link-out  — symlink\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  안내 명령: go clean -modcache\n"), std::string::npos) << r.out;
}

}  // namespace
