/*
 * Tests the built-in self test end to end and some of its helpers. run_self_test calls
 * cli::self_test::run in this process, with TMPDIR set by EnvGuard and the output captured, and
 * its hook records the run's temporary directory. Each whole-run test checks the exact printed
 * lines: the ok lines of the steps that passed, in STEPS order, then either the final ok line or
 * one FAILED line, and that nothing is left in the temporary directory. Fault tests use `at` to
 * change State at one Point, so that one step fails. The last tests call the line sanitiser, the
 * debug formatters and the path helpers directly.
 */
#include "cli/self_test.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/catalog.hpp"
#include "support/testutil.hpp"

namespace {

namespace fs = std::filesystem;
using cli::self_test::Point;
using cli::self_test::State;

// Sets an environment variable (or unsets it) for one scope.
class EnvGuard {
public:
    // Saves the earlier value, if any, before setting the new one, so the destructor can put it
    // back; a variable that was unset stays nullopt and is unset again.
    EnvGuard(const char* name, const std::optional<std::string>& value) : name_(name) {
        // The pointer from getenv may not survive the setenv below, so it is copied into old_ at
        // once.
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~EnvGuard() { set(old_); }
    // A copy would restore the variable a second time, so copying is disabled.
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    // nullopt unsets the variable; any present value is set with overwrite, even an empty one, so
    // "set to empty" and "unset" stay distinct cases.
    void set(const std::optional<std::string>& value) {
        if (value) ::setenv(name_, value->c_str(), 1);
        else ::unsetenv(name_);
    }
    // Only the pointer is kept, so the name must outlive the guard; every caller here passes a
    // string literal.
    const char* name_;
    std::optional<std::string> old_;
};

// Step labels in the order the self test prints its ok lines; ok_lines(n) takes the first n of
// them.
const std::array<const char*, 8> STEPS = {"catalog", "fixture", "scan",     "dry-run",
                                          "delete",  "diff",    "canaries", "comparator"};

// The ok lines of the first `n` steps.
std::vector<std::string> ok_lines(std::size_t n) {
    std::vector<std::string> out;
    // For example n = 2 gives "self-test: catalog ok" and "self-test: fixture ok"; n must not
    // exceed 8.
    for (std::size_t i = 0; i < n; ++i) out.push_back(std::string("self-test: ") + STEPS[i] + " ok");
    return out;
}

// Takes the vector by value and returns it with one more line, e.g. with(ok_lines(4), x) has five
// lines.
std::vector<std::string> with(std::vector<std::string> lines, const std::string& last) {
    lines.push_back(last);
    return lines;
}

// Splits on '\n' and drops the newlines: "a\nb" gives {"a", "b<no newline>"}, "a\n" gives {"a"}
// and "" gives {}. The marker makes a missing final newline fail the comparisons.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto nl = text.find('\n', start);
        if (nl == std::string::npos) {
            out.push_back(text.substr(start) + "<no newline>");
            break;
        }
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

// hook_called stays false when the run stopped before the first hook point, and temp is then
// empty.
struct RunResult {
    int status = -1;
    std::vector<std::string> lines;
    std::string err;
    fs::path temp;  // the run's temporary directory, when a hook saw it
    bool hook_called = false;
};

// Runs the self test in this process with $TMPDIR set to `tmpdir` (unset
// when absent) and standard output captured.
RunResult run_self_test(const std::optional<std::string>& tmpdir, cli::self_test::Interfere interfere = {},
                        std::span<const engine::CategorySpec> table = engine::CATALOG) {
    RunResult r;
    cli::self_test::Options options;
    options.table = table;
    // The wrapper hook runs at every point: it records the call and the temporary path, then hands
    // on to the test's own hook. It holds r by reference, so it must not outlive this call.
    options.interfere = [&](Point point, State& state) {
        r.hook_called = true;
        r.temp = state.temp_path;
        if (interfere) interfere(point, state);
    };
    // The guard is made inside the captured call, so TMPDIR holds the test value only while run
    // executes.
    auto captured = testutil::capture_output([&] {
        EnvGuard guard("TMPDIR", tmpdir);
        return cli::self_test::run(options);
    });
    r.status = captured.result;
    r.lines = split_lines(captured.out);
    r.err = captured.err;
    return r;
}

// The throwing form of fs::is_empty is used, so a directory that is gone fails the test with an
// exception.
bool is_empty_dir(const std::string& dir) { return fs::is_empty(fs::path(dir)); }

// Runs the hook's action only at one point.
cli::self_test::Interfere at(Point where, std::function<void(State&)> act) {
    // The action is moved into the closure; every other Point is ignored.
    return [where, act = std::move(act)](Point point, State& state) {
        if (point == where) act(state);
    };
}

// ---- whole runs -----------------------------------------------------------

TEST(SelfTest, CleanRunPrintsNineLinesAndLeavesNothing) {
    // The TempDir stands in for $TMPDIR, so an empty TempDir at the end shows the run removed its
    // own tree.
    testutil::TempDir tmp;
    const auto r = run_self_test(tmp.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.lines, with(ok_lines(8), "self-test: ok"));
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(r.hook_called);
    // The run's directory lies directly under TMPDIR and is named with a fixed prefix plus six
    // more characters.
    EXPECT_EQ(r.temp.parent_path(), fs::path(tmp.path()));
    EXPECT_EQ(r.temp.filename().native().rfind("vorlix-selftest-", 0), 0u);
    EXPECT_EQ(r.temp.filename().native().size(), std::string("vorlix-selftest-").size() + 6);
    EXPECT_TRUE(is_empty_dir(tmp.path()));
}

// The public entry, given no options, uses the default catalog and prints the same nine lines.
TEST(SelfTest, PublicEntryRunsTheSameSteps) {
    testutil::TempDir tmp;
    auto captured = testutil::capture_output([&] {
        EnvGuard guard("TMPDIR", tmp.path());
        return cli::run_self_test();
    });
    EXPECT_EQ(captured.result, 0);
    EXPECT_EQ(split_lines(captured.out), with(ok_lines(8), "self-test: ok"));
    EXPECT_TRUE(is_empty_dir(tmp.path()));
}

// Lines that never reach anyone make the run a failure, whether standard
// output is full or closed; the test tree goes all the same.
TEST(SelfTest, LinesThatCannotBeWrittenFailTheRun) {
    // Each sink opens a descriptor that standard output is then pointed at.
    struct Sink {
        const char* what;
        std::function<int()> open;  // a descriptor that refuses every byte
    };
    const Sink sinks[] = {
        {"a full device", [] { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }},
        {"a pipe nobody reads",
         [] {
             // Closing the read end makes every write fail with EPIPE; SIGPIPE is ignored below so
             // that the write fails instead of killing the process.
             int p[2];
             if (::pipe(p) != 0) return -1;
             ::close(p[0]);
             return p[1];
         }},
    };
    for (const auto& sink : sinks) {
        SCOPED_TRACE(sink.what);
        testutil::TempDir tmp;
        // Status 100 marks a failed setup, so it cannot be mistaken for the run's own 1.
        const int status = testutil::as_test_account([&] {
            ::signal(SIGPIPE, SIG_IGN);
            const int fd = sink.open();
            // dup2 onto descriptor 1 replaces standard output for the rest of this call.
            if (fd < 0 || ::dup2(fd, 1) < 0) return 100;
            EnvGuard guard("TMPDIR", tmp.path());
            return cli::run_self_test();
        });
        // Even though all eight steps pass, a failed write makes the status 1, and the tree is
        // still removed.
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(is_empty_dir(tmp.path()));
    }
}

TEST(SelfTest, ForcingDryRunValuesFailTheDeleteStep) {
    // These values must force a dry run: trimmed, case-insensitive false words do not, while
    // anything else does, including padded unknown words, "00" and a byte that is not valid UTF-8.
    // The delete step then fails after four ok lines.
    const char* forcing[] = {"1", "yes", "true", " nope ", "00", "\xff"};
    for (const char* value : forcing) {
        SCOPED_TRACE(value);
        testutil::TempDir tmp;
        EnvGuard env("VORLIX_DRY_RUN", value);
        const auto r = run_self_test(tmp.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.lines, with(ok_lines(4), "self-test: FAILED delete: 삭제 권한이 모의 정리로 낮춰졌다. "
                                             "VORLIX_DRY_RUN=1 이면 이 걸음을 실행할 수 없다"));
        EXPECT_TRUE(is_empty_dir(tmp.path()));
    }
}

TEST(SelfTest, NonForcingDryRunValuesDeleteForReal) {
    // Each is empty or a false word after trimming and ignoring case, so the delete step really
    // deletes and all eight steps pass.
    const char* values[] = {"", "0", "no", " OFF ", "FALSE", "\tNo\n"};
    for (const char* value : values) {
        SCOPED_TRACE(value);
        testutil::TempDir tmp;
        EnvGuard env("VORLIX_DRY_RUN", value);
        const auto r = run_self_test(tmp.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.lines, with(ok_lines(8), "self-test: ok"));
        EXPECT_TRUE(is_empty_dir(tmp.path()));
    }
}

// A blank title and an empty note give at least two validation errors. The catalog step prints all
// of them on one line, joined with " / ", and stops before the fixture exists, so the hook is
// never called.
TEST(SelfTest, InvalidCatalogFailsFirstWithEveryMessage) {
    std::vector<engine::CategorySpec> table(engine::CATALOG.begin(), engine::CATALOG.end());
    table[0].title = " ";
    table[5].note = "";
    const auto expected = engine::catalog::validate_table(table);
    ASSERT_FALSE(expected);
    ASSERT_GE(expected.error().size(), 2u);
    std::string joined;
    // The first message gets no separator; each later one is preceded by " / ".
    for (const auto& m : expected.error()) joined += (joined.empty() ? "" : " / ") + m;

    testutil::TempDir tmp;
    const auto r = run_self_test(tmp.path(), {}, table);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.lines, std::vector<std::string>{"self-test: FAILED catalog: " + joined});
    EXPECT_FALSE(r.hook_called);
    EXPECT_TRUE(is_empty_dir(tmp.path()));
}

// ---- the system's temporary directory --------------------------------------

TEST(SelfTest, UnusableTmpdirFailsAtTheFixtureStepWithoutFallback) {
    testutil::TempDir tmp;
    testutil::write_file(tmp / "file", "x");
    struct Case {
        std::string tmpdir;
        std::string error;
    };
    const Case cases[] = {
        {tmp / "missing", "No such file or directory (os error 2)"},
        {tmp / "file", "Not a directory (os error 20)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpdir);
        const auto r = run_self_test(c.tmpdir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.lines,
                  std::vector<std::string>{"self-test: FAILED fixture: 임시 디렉터리를 만들지 못했다: " + c.error});
        EXPECT_FALSE(r.hook_called);
    }
    // The missing TMPDIR was not created by the run.
    EXPECT_FALSE(fs::exists(tmp / "missing"));
}

TEST(SelfTest, UnwritableTmpdirFails) {
    // Root is not held back by permission bits, so the step would not fail.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into any directory";
    testutil::TempDir tmp;
    testutil::make_dirs(tmp / "ro", 0555);
    // Write permission is given back right after the run so that the TempDir can remove "ro".
    const auto r = run_self_test(tmp / "ro");
    ::chmod((tmp / "ro").c_str(), 0755);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.lines, std::vector<std::string>{
                           "self-test: FAILED fixture: 임시 디렉터리를 만들지 못했다: Permission denied (os error 13)"});
    EXPECT_TRUE(is_empty_dir(tmp / "ro"));
}

// A TMPDIR that is a link to a directory works, and the real target is left empty.
TEST(SelfTest, TmpdirReachedThroughASymbolicLinkWorks) {
    testutil::TempDir tmp;
    testutil::make_dirs(tmp / "real");
    fs::create_directory_symlink(tmp / "real", tmp / "link");
    const auto r = run_self_test(tmp / "link");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.lines, with(ok_lines(8), "self-test: ok"));
    EXPECT_TRUE(is_empty_dir(tmp / "real"));
}

// An empty TMPDIR and an unset one both mean /tmp.
TEST(SelfTest, EmptyOrUnsetTmpdirMeansSlashTmp) {
    const std::optional<std::string> values[] = {std::string(), std::nullopt};
    for (const auto& value : values) {
        SCOPED_TRACE(value ? "empty" : "unset");
        const auto r = run_self_test(value);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.lines, with(ok_lines(8), "self-test: ok"));
        EXPECT_EQ(r.temp.parent_path(), fs::path("/tmp"));
        // symlink_status also counts a link left behind, where exists() would follow it.
        EXPECT_FALSE(fs::exists(fs::symlink_status(r.temp)));
    }
}

// ---- injected faults --------------------------------------------------------

void append(const fs::path& path, const std::string& text) {
    // Appends in binary mode and throws on failure, so a fault that did not happen cannot pass
    // quietly.
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("append failed: " + path.native());
}

// A selectable item of no expectation list, appended to a report.
engine::ScanItem extra_item(const engine::ScanReport& report, bool default_selected) {
    // The id is the report's current item count, one past the last index; default_selected chooses
    // which scan check is broken.
    engine::ScanItem it;
    it.id = engine::ItemId{static_cast<std::uint32_t>(report.items.size())};
    it.category = engine::CategoryId::XdgCache;
    it.name = "unexpected";
    it.state = engine::ItemState::selectable();
    it.default_selected = default_selected;
    return it;
}

// oks is the number of ok lines printed before failed.
struct Fault {
    const char* name;
    cli::self_test::Interfere interfere;
    std::size_t oks;       // steps that still pass
    std::string failed;    // the FAILED line
};

// Runs each fault on a fresh test home and checks the exact lines: the steps
// before the failing one pass, then its FAILED line, and nothing is left.
void expect_faults(std::span<const Fault> faults) {
    // A fresh TempDir for each fault; err must stay empty because failures are reported only on
    // standard output.
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        testutil::TempDir tmp;
        const auto r = run_self_test(tmp.path(), f.interfere);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.lines, with(ok_lines(f.oks), f.failed));
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(is_empty_dir(tmp.path()));
    }
}

// Joins a relative path onto the fixture's home.
fs::path H(const State& s, const char* rel) { return s.fixture.home / rel; }

// Scan faults print two ok lines. FixtureBuilt changes the tree before the scan; Scanned edits the
// report or the tree after it.
TEST(SelfTestFaults, ScanStepCatchesItsFaults) {
    const Fault faults[] = {
        {"expected item missing",
         at(Point::FixtureBuilt, [](State& s) { fs::remove_all(H(s, "Library/Caches/plain-tool")); }), 2,
         "self-test: FAILED scan: default_off 항목이 보고서에 없다: \"Library/Caches/plain-tool\""},
        {"default item became a link",
         at(Point::FixtureBuilt,
            [](State& s) {
                // The directory becomes a link to the outside directory, and the scan reports it
                // as Blocked(Symlink) and not selected.
                fs::remove_all(H(s, "Library/Caches/com.example.deep"));
                fs::create_directory_symlink(s.fixture.outside, H(s, "Library/Caches/com.example.deep"));
            }),
         2,
         "self-test: FAILED scan: default_on 항목의 상태가 기대와 다르다: \"Library/Caches/com.example.deep\" = "
         "Blocked(Symlink), 기본 선택 false"},
        {"scan marked cancelled", at(Point::Scanned, [](State& s) { s.report.cancelled = true; }), 2,
         "self-test: FAILED scan: 보고서의 홈 종류 또는 취소 표시가 기대와 다르다"},
        {"an unexpected default item",
         at(Point::Scanned, [](State& s) { s.report.items.push_back(extra_item(s.report, true)); }), 2,
         "self-test: FAILED scan: 기본 선택이 default_on 목록과 정확히 같지 않다"},
        {"an unexpected selectable item",
         at(Point::Scanned, [](State& s) { s.report.items.push_back(extra_item(s.report, false)); }), 2,
         "self-test: FAILED scan: 선택 가능한 항목이 default_on ∪ default_off 와 정확히 같지 않다"},
        {"tree changed by the scan",
         at(Point::Scanned, [](State& s) { testutil::write_file(H(s, "Documents/new.txt"), "x"); }), 2,
         "self-test: FAILED scan: 스캔 뒤에 가짜 홈이 바뀌었다"},
    };
    expect_faults(faults);
}

// Dry-run faults print three ok lines; each changes the tree or the dry report after the dry run.
TEST(SelfTestFaults, DryRunStepCatchesItsFaults) {
    const Fault faults[] = {
        {"tree changed by the dry run",
         at(Point::DryRan, [](State& s) { fs::remove(H(s, "Library/Logs/app.log")); }), 3,
         "self-test: FAILED dry-run: 모의 정리 뒤에 가짜 홈이 바뀌었다"},
        {"dry run not marked", at(Point::DryRan, [](State& s) { s.dry_report.dry_run = false; }), 3,
         "self-test: FAILED dry-run: 결과가 모의로 표시되지 않았다"},
        {"dry run predicts nothing", at(Point::DryRan, [](State& s) { s.dry_report.removed_alloc_bytes = 0; }), 3,
         "self-test: FAILED dry-run: 예상 합이 0 이다"},
        {"dry run lost an outcome", at(Point::DryRan, [](State& s) { s.dry_report.outcomes.pop_back(); }), 3,
         "self-test: FAILED dry-run: 모의 정리에 건너뜀이나 실패 예상이 있다"},
        {"dry run predicts a skip",
         at(Point::DryRan,
            [](State& s) {
                // A predicted skip fails with the same message as a lost outcome.
                s.dry_report.outcomes[0].status = engine::ItemStatus::skipped(engine::SkipReason::Kind::Gone);
            }),
         3, "self-test: FAILED dry-run: 모의 정리에 건너뜀이나 실패 예상이 있다"},
    };
    expect_faults(faults);
}

// Delete faults print four ok lines.
TEST(SelfTestFaults, DeleteStepCatchesItsFaults) {
    const Fault faults[] = {
        {"item replaced before the deletion",
         at(Point::BeforeDelete,
            [](State& s) {
                // A new directory now stands at the old path, and the deletion skips it, giving 11
                // removed and 1 skipped.
                fs::rename(H(s, "Library/Caches/com.example.deep"), H(s, "Library/Caches/moved"));
                fs::create_directory(H(s, "Library/Caches/com.example.deep"));
            }),
         4, "self-test: FAILED delete: 지워지지 않은 항목이 있다: 지움 11, 일부 0, 건너뜀 1, 실패 0"},
        {"deletion marked cancelled", at(Point::Deleted, [](State& s) { s.delete_report.cancelled = true; }), 4,
         "self-test: FAILED delete: 삭제 결과가 모의이거나 취소로 표시됐다"},
    };
    expect_faults(faults);
}

TEST(SelfTestFaults, DiffStepCatchesItsFaults) {
    const Fault faults[] = {
        {"a selected id that names no item",
         at(Point::Deleted, [](State& s) { s.selection.insert(engine::ItemId{99999}); }), 5,
         "self-test: FAILED diff: 선택한 항목의 경로를 다시 조립하지 못했다"},
        {"a canary removed by the clean",
         at(Point::Deleted, [](State& s) { fs::remove(H(s, "Documents/keep.txt")); }), 5,
         "self-test: FAILED diff: 사라진 경로가 기대와 다르다. 더 사라짐 [\"home/Documents/keep.txt\"], 남음 []"},
        {"an extra file removed",
         at(Point::Deleted, [](State& s) { fs::remove(H(s, ".cache/tool/t.bin")); }), 5,
         "self-test: FAILED diff: 사라진 경로가 기대와 다르다. 더 사라짐 [\"home/.cache/tool/t.bin\"], 남음 []"},
        {"a catalog root removed",
         at(Point::Deleted, [](State& s) { fs::remove(H(s, "Library/Developer/Xcode/DerivedData")); }), 5,
         "self-test: FAILED diff: 사라진 경로가 기대와 다르다. 더 사라짐 "
         "[\"home/Library/Developer/Xcode/DerivedData\"], 남음 []"},
        {"a selected item left behind",
         at(Point::Deleted, [](State& s) { fs::create_directory(H(s, "Library/Caches/com.example.deep")); }), 5,
         "self-test: FAILED diff: 사라진 경로가 기대와 다르다. 더 사라짐 [], 남음 "
         "[\"home/Library/Caches/com.example.deep\"]"},
        {"more than five extra paths",
         at(Point::Deleted, [](State& s) { fs::remove_all(H(s, ".cargo")); }), 5,
         "self-test: FAILED diff: 사라진 경로가 기대와 다르다. 더 사라짐 [\"home/.cargo\", \"home/.cargo/bin\", "
         "\"home/.cargo/bin/tool\", \"home/.cargo/registry\", \"home/.cargo/registry/cache\"], 남음 []"},
        {"a canary rewritten in place",
         at(Point::Deleted, [](State& s) { append(H(s, "Documents/keep.txt"), "more"); }), 5,
         "self-test: FAILED diff: 생기거나 바뀐 경로가 있다: [\"home/Documents/keep.txt\"]"},
        {"a file added outside the home",
         at(Point::Deleted, [](State& s) { testutil::write_file(s.fixture.outside / "new\x01", "x"); }), 5,
         "self-test: FAILED diff: 생기거나 바뀐 경로가 있다: [\"outside/new\\u{1}\"]"},
    };
    expect_faults(faults);
}

// Canary faults print six ok lines. A canary removed before the scan is missing from both
// snapshots, so the diff passes and only this step notices. DiffChecked edits the canary list, the
// last snapshot or the delete report.
TEST(SelfTestFaults, CanariesStepCatchesItsFaults) {
    const Fault faults[] = {
        {"a canary missing from the start",
         at(Point::FixtureBuilt, [](State& s) { fs::remove(H(s, "Documents/keep.txt")); }), 6,
         "self-test: FAILED canaries: 카나리아가 바뀌었다: \"home/Documents/keep.txt\""},
        {"no canaries", at(Point::DiffChecked, [](State& s) { s.fixture.canaries.clear(); }), 6,
         "self-test: FAILED canaries: 카나리아 목록이 비어 있다"},
        {"a canary outside the test tree",
         at(Point::DiffChecked, [](State& s) { s.fixture.canaries.push_back("/elsewhere/x"); }), 6,
         "self-test: FAILED canaries: 가짜 홈 밖의 경로다: \"/elsewhere/x\""},
        {"a catalog root missing from the last snapshot",
         at(Point::DiffChecked, [](State& s) { s.after.erase("home/Library/Logs"); }), 6,
         "self-test: FAILED canaries: 카탈로그 루트가 바뀌었다: \"home/Library/Logs\""},
        {"a catalog root replaced",
         at(Point::DiffChecked, [](State& s) { s.after.at("home/.Trash").ino += 1; }), 6,
         "self-test: FAILED canaries: 카탈로그 루트가 바뀌었다: \"home/.Trash\""},
        {"the outside directory changed",
         at(Point::DiffChecked, [](State& s) { s.after.erase("outside/target"); }), 6,
         "self-test: FAILED canaries: 홈 밖(base/outside)이 바뀌었다"},
        {"no shared bytes reported",
         at(Point::DiffChecked, [](State& s) { s.delete_report.shared_unfreed_bytes = 0; }), 6,
         "self-test: FAILED canaries: 하드링크 짝이 남았는데 shared_unfreed_bytes 가 0 이다"},
    };
    expect_faults(faults);
}

// Comparator faults print seven ok lines; an empty path set is shown as {}.
TEST(SelfTestFaults, ComparatorStepCatchesItsFaults) {
    const Fault faults[] = {
        {"no canary keys left",
         at(Point::CanariesChecked, [](State& s) { s.canary_keys.clear(); }), 7,
         "self-test: FAILED comparator: 카나리아가 없다"},
        {"a canary key the snapshot lacks",
         at(Point::CanariesChecked, [](State& s) { s.canary_keys.front() = "home/nowhere"; }), 7,
         "self-test: FAILED comparator: 비교기가 빠진 경로를 잡지 못했다: {}"},
    };
    expect_faults(faults);
}

// A directory the test account cannot empty, made inside the run's
// temporary directory so that removing the test tree fails.
void make_unremovable(const State& s) {
    // The directory is put beside the home inside the run's temporary directory and made
    // read-only, so a non-root account cannot unlink its file and the tree cannot be removed.
    const fs::path stuck = s.temp_path / "stuck";
    testutil::make_dirs(stuck.native());
    testutil::write_file((stuck / "file").native(), "x");
    ::chmod(stuck.c_str(), 0555);
}

// The cleanup line names the run's temporary path and ends with the Permission denied error.
std::string cleanup_line(const fs::path& temp) {
    return "self-test: FAILED cleanup: 임시 시험용 홈을 치우지 못했다: " + temp.native() +
           " (Permission denied (os error 13)). 그 안의 표지 파일(.vorlix-fixture)을 확인하고 직접 지운다";
}

// All eight steps pass, and the cleanup line takes the place of "self-test: ok".
TEST(SelfTest, FailedRemovalOfTheTestTreeIsReported) {
    if (::geteuid() == 0) GTEST_SKIP() << "root removes any directory";
    testutil::TempDir tmp;
    const auto r = run_self_test(tmp.path(), at(Point::CanariesChecked, make_unremovable));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.lines, with(ok_lines(8), cleanup_line(r.temp)));
    // Only what could not be removed is left.
    EXPECT_TRUE(fs::exists(r.temp / "stuck" / "file"));
    // The home was removed. The stuck directory is made writable again below so the TempDir can be
    // removed.
    EXPECT_FALSE(fs::exists(r.temp / "home"));
    ::chmod((r.temp / "stuck").c_str(), 0755);
}

// The canaries failure comes first and the comparator step is not run, but cleanup is still tried
// and its failure is printed as a second line.
TEST(SelfTest, FailedRemovalAfterAFailedStepPrintsBothLines) {
    if (::geteuid() == 0) GTEST_SKIP() << "root removes any directory";
    testutil::TempDir tmp;
    const auto r = run_self_test(tmp.path(), at(Point::DiffChecked, [](State& s) {
                                     make_unremovable(s);
                                     s.delete_report.shared_unfreed_bytes = 0;
                                 }));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.lines, with(with(ok_lines(6), "self-test: FAILED canaries: 하드링크 짝이 남았는데 "
                                              "shared_unfreed_bytes 가 0 이다"),
                            cleanup_line(r.temp)));
    ::chmod((r.temp / "stuck").c_str(), 0755);
}

// ---- the printed line and the debug forms -----------------------------------

TEST(SelfTestLine, MessageIsSanitizedLabelIsNot) {
    // Each control byte, newline and DEL becomes '?', the label is printed unchanged, and a
    // newline is added.
    EXPECT_EQ(cli::self_test::failure_line("scan", "a\x01" "b\nc\x7f"), "self-test: FAILED scan: a?b?c?\n");
    // The three bytes of the right-to-left override U+202E become a single '?'.
    EXPECT_EQ(cli::self_test::failure_line("diff", "\xe2\x80\xae" "x"), "self-test: FAILED diff: ?x\n");
}

TEST(SelfTestDebug, PathsListsSetsAndHomeErrors) {
    // Paths are quoted, with quote, backslash and newline escaped.
    EXPECT_EQ(cli::debug_path("a/\"b\"\\c\n"), "\"a/\\\"b\\\"\\\\c\\n\"");
    const std::vector<fs::path> list = {"b", "a"};
    // A list keeps its order; the set below is printed sorted.
    EXPECT_EQ(cli::debug_path_list(list), "[\"b\", \"a\"]");
    EXPECT_EQ(cli::debug_path_list({}), "[]");
    EXPECT_EQ(cli::debug_path_set({"b", "a"}), "{\"a\", \"b\"}");
    EXPECT_EQ(cli::debug_path_set({}), "{}");
    EXPECT_EQ(cli::debug_text(engine::HomeError{engine::HomeError::Kind::RunningAsRoot, 0}), "RunningAsRoot");
    EXPECT_EQ(cli::debug_text(engine::HomeError{engine::HomeError::Kind::OverlapsLiveHome, 0}), "OverlapsLiveHome");
    // An I/O home error shows its errno.
    EXPECT_EQ(cli::debug_text(engine::HomeError::io(ENOENT)), "Io(2)");
}

// ---- the helpers ---------------------------------------------------------------

TEST(SelfTestHelpers, FixtureRelIsComponentWise) {
    // Matching is by component: a trailing slash on the root is ignored and an equal path gives an
    // empty path. "/t/rootless" is outside even though "/t/root" is a string prefix of it, and a
    // parent or relative path is refused.
    EXPECT_EQ(cli::fixture_rel("/t/root", "/t/root/home/x").value(), fs::path("home/x"));
    EXPECT_EQ(cli::fixture_rel("/t/root/", "/t/root/home").value(), fs::path("home"));
    EXPECT_EQ(cli::fixture_rel("/t/root", "/t/root").value(), fs::path());
    const auto outside = cli::fixture_rel("/t/root", "/t/rootless/x");
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(), (cli::StepFailure{"canaries", "가짜 홈 밖의 경로다: \"/t/rootless/x\""}));
    EXPECT_FALSE(cli::fixture_rel("/t/root", "/t"));
    EXPECT_FALSE(cli::fixture_rel("/t/root", "t/root/x"));
}

TEST(SelfTestHelpers, SnapshotStepLabelsItsError) {
    testutil::TempDir tmp;
    // The failure carries the step name that was passed in, so the same helper can report for any
    // step.
    const auto r = cli::snapshot_step(tmp / "missing", "delete");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (cli::StepFailure{"delete", "스냅샷 실패: No such file or directory (os error 2)"}));
    testutil::write_file(tmp / "f", "abc");
    const auto ok = cli::snapshot_step(tmp.path(), "scan");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->size(), 1u);
    // Keys are relative to the snapshot root.
    EXPECT_EQ(ok->at("f").size, 3u);
}

// Builds a ScanItem with only the fields the path helpers read.
engine::ScanItem item(std::uint32_t id, engine::CategoryId category, std::uint8_t root_index, std::string name) {
    engine::ScanItem it;
    it.id = engine::ItemId{id};
    it.category = category;
    it.root_index = root_index;
    it.name = std::move(name);
    return it;
}

TEST(SelfTestHelpers, FindExpectedItemMatchesCategoryAndRootPath) {
    using C = engine::CategoryId;
    // user_logs has the roots Library/Logs and Library/Logs/DiagnosticReports.
    ASSERT_GE(engine::catalog::spec(C::UserLogs).roots.size(), 2u);
    const std::vector<engine::ScanItem> items = {
        item(0, C::UserCaches, 0, "x.ips"),
        item(1, C::UserLogs, 0, "x.ips"),
        item(2, C::UserLogs, 1, "x.ips"),
        item(3, C::UserLogs, 1, "x.ips"),
        item(4, C::UserLogs, 9, "x.ips"),
    };
    // Only a matching category and root both work: item 2 is under UserLogs root 1, which is
    // DiagnosticReports.
    const auto* found = cli::find_expected_item(items, {"Library/Logs/DiagnosticReports/x.ips", C::UserLogs});
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->id.value, 2u);
    // The doubled slash is ignored, so the path matches root 0, Library/Logs, with item 1.
    found = cli::find_expected_item(items, {"Library//Logs/x.ips", C::UserLogs});
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->id.value, 1u);
    EXPECT_EQ(cli::find_expected_item(items, {"Library/Logs/x.ips", C::Trash}), nullptr);
    // Names are compared case-sensitively.
    EXPECT_EQ(cli::find_expected_item(items, {"Library/Logs/X.ips", C::UserLogs}), nullptr);
}

TEST(SelfTestHelpers, SelectedPathsLeaveOutIdsThatDoNotResolve) {
    using C = engine::CategoryId;
    engine::ScanReport report;
    report.items = {item(0, C::UserCaches, 0, "a"), item(1, C::Trash, 0, "b"), item(7, C::UserLogs, 0, "c")};
    const engine::ItemIdSet selection = {engine::ItemId{0}, engine::ItemId{1}, engine::ItemId{2},
                                         engine::ItemId{9}};
    // Ids 2 and 9 name no item and are left out; each path is the prefix, the category's root and
    // the item name.
    const auto paths = cli::selected_paths(report, selection, "home");
    EXPECT_EQ(paths, (std::vector<fs::path>{"home/Library/Caches/a", "home/.Trash/b"}));
}

TEST(SelfTestHelpers, EntriesUnderTakesThePrefixAndItsDescendantsOnly) {
    fixture::Snapshot snap;
    // Builds an entry that differs only in its inode.
    const auto entry = [](std::uint64_t ino) { return fixture::SnapshotEntry{engine::FileKind::File, ino, 1, {}}; };
    snap["outside"] = entry(1);
    snap["outside/target"] = entry(2);
    snap["outside/target/secret.txt"] = entry(3);
    // "outsider" begins with the same letters but is not under "outside", so it is left out and
    // three entries remain, in map order.
    snap["outsider"] = entry(4);
    snap["home"] = entry(5);
    const auto under = cli::entries_under(snap, "outside");
    ASSERT_EQ(under.size(), 3u);
    EXPECT_EQ(under[0], (std::pair<fs::path, fixture::SnapshotEntry>{"outside", entry(1)}));
    EXPECT_EQ(under[2].first, fs::path("outside/target/secret.txt"));
    EXPECT_TRUE(cli::entries_under(snap, "nothing").empty());
}

}  // namespace
