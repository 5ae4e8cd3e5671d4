// The deleter on real test homes, run as the unprivileged account: the
// re-checks before every entry, the dry-run prediction, and real deletions
// compared by tree snapshots.
#include "engine/deleter.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <filesystem>

#include <gtest/gtest.h>

#include "engine/scan.hpp"
#include "fixture/fixture.hpp"
#include "support/clean_home.hpp"
#include "support/dataless.hpp"
#include "support/testutil.hpp"
#include "support/tree_snapshot.hpp"

namespace {

using engine::AppsSnapshot;
using engine::CategoryId;
using engine::CleanEvent;
using engine::CleanMode;
using engine::CleanReport;
using engine::FailReason;
using engine::ItemStatus;
using engine::PathError;
using engine::PathOp;
using engine::PlanEntry;
using engine::RootState;
using engine::SkipReason;
using testutil::CleanHome;
using testutil::NoApps;
using testutil::put;
using testutil::plan_entry;
using K = SkipReason::Kind;

// Reports the list of running applications as absent rather than empty, so entries guarded by an
// application check cannot be cleared, while unguarded ones are unaffected.
class AbsentApps final : public engine::RunningApps {
public:
    AppsSnapshot snapshot() const override { return AppsSnapshot::absent(); }
};

// Collects the report of one run together with every event it sent, kept in the order the callback
// received them.
struct Outcome {
    CleanReport report;
    std::vector<CleanEvent> events;

    // The events reduced to their tags, in order. As the tests below use them, 0 is an item's
    // start, 1 its acceptance, 2 EnteringDir, 3 Progress and 4 the item's end, so a whole run can
    // be checked as one short sequence.
    std::vector<std::uint16_t> tags() const {
        std::vector<std::uint16_t> out;
        for (const auto& e : events) out.push_back(e.tag());
        return out;
    }
};

// Builds the plan and an authority for the mode from the same home, then runs them. Without a
// cancel flag a local flag that stays false is used. Each event is stored first and only then
// passed to the hook, so a hook that stops the run or changes the tree does it with the event
// already recorded.
Outcome run(CleanHome& home, std::vector<PlanEntry> entries, CleanMode mode, const engine::RunningApps& apps,
            std::atomic<bool>* cancel = nullptr, std::function<void(const CleanEvent&)> hook = {}) {
    std::atomic<bool> never{false};
    Outcome out;
    auto plan = testutil::plan_of(home, std::move(entries));
    out.report = engine::clean::execute(home.home(), plan, testutil::authority_for(home, mode), apps,
                                        cancel ? *cancel : never, [&](CleanEvent e) {
                                            out.events.push_back(e);
                                            if (hook) hook(e);
                                        });
    return out;
}

// The same run with NoApps, for tests where running applications do not matter.
Outcome run(CleanHome& home, std::vector<PlanEntry> entries, CleanMode mode) {
    NoApps apps;
    return run(home, std::move(entries), mode, apps);
}

// Creates dir and n empty files f0 to f(n-1) in it. Empty files allocate no blocks, so they add
// entries without adding bytes.
void touch_files(const std::string& dir, int n) {
    testutil::make_dirs(dir);
    for (int i = 0; i < n; ++i) {
        int fd = ::open((dir + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        // A failed open stops the calling test here; ASSERT in a void helper returns from the
        // helper only.
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
}

using testutil::alloc_of;
using testutil::exists;

// The first root's path of a category, relative to the home; the small-home cases use it to build
// the prefix of paths an item may remove.
std::string_view catalog_root(CategoryId category) { return engine::catalog::spec(category).roots[0].rel; }

// ---------------------------------------------------------------------------
// Checks before an entry is touched

TEST(Deleter, HomeOfAnotherScanSkipsEveryEntry) {
    CleanHome home;
    put(home / ".cache/a", "a");
    put(home / ".cache/b", "b");
    std::vector<PlanEntry> entries{plan_entry(home, CategoryId::XdgCache, 0, "a", 0),
                                   plan_entry(home, CategoryId::XdgCache, 0, "b", 1)};
    CleanHome other("vorlix-other-");
    NoApps apps;
    std::atomic<bool> never{false};
    // Each variant breaks the match between home, plan and authority in a different way: a plan
    // whose home inode is off by one, an authority made for another home, or a plan and authority
    // that agree with each other but not with the home being run.
    for (int variant = 0; variant < 3; ++variant) {
        auto plan = testutil::plan_of(home, entries);
        auto authority = testutil::authority_for(home, CleanMode::Delete);
        if (variant == 0) plan.home_ino += 1;                                      // the plan came from another home
        if (variant == 1) authority = testutil::authority_for(other, CleanMode::Delete);  // so did the authority
        if (variant == 2) {  // both agree, the home does not
            plan = testutil::plan_of(other, entries);
            authority = testutil::authority_for(other, CleanMode::Delete);
        }
        // In every variant both entries are skipped with HomeChanged. The report still says
        // deletion rather than dry run and still carries volume readings from before and after.
        auto report = engine::clean::execute(home.home(), plan, authority, apps, never, {});
        ASSERT_EQ(report.outcomes.size(), 2u);
        for (const auto& o : report.outcomes) EXPECT_EQ(o.status, ItemStatus::skipped(K::HomeChanged));
        EXPECT_EQ(report.counts.skipped, 2u);
        EXPECT_FALSE(report.dry_run);
        EXPECT_TRUE(report.volume_before.has_value());
        EXPECT_TRUE(report.volume_after.has_value());
    }
    // After all three variants both files are still there.
    EXPECT_TRUE(exists(home / ".cache/a"));
    EXPECT_TRUE(exists(home / ".cache/b"));
}

// An authority is only as good as the rule behind it: one that deletes for
// an origin that may not delete on this home is refused before the first
// entry, however it was made.
TEST(Deleter, AuthorityThatMayNotDeleteHereSkipsEveryEntry) {
    using engine::Origin;
    struct Row {
        const char* what;
        Origin origin;
        CleanMode mode;
        ItemStatus want;  // for both entries
    };
    // Only the command line deleting and an origin value outside the named ones are refused; the
    // command line's dry run predicts removal, and a self test or the window deleting on a test
    // home removes.
    const Row rows[] = {
        {"the command line deleting", Origin::Cli, CleanMode::Delete, ItemStatus::skipped(K::HomeChanged)},
        {"an unknown origin deleting", static_cast<Origin>(7), CleanMode::Delete, ItemStatus::skipped(K::HomeChanged)},
        {"the command line predicting", Origin::Cli, CleanMode::DryRun, ItemStatus::removed()},
        {"a self test deleting on a test home", Origin::SelfTest, CleanMode::Delete, ItemStatus::removed()},
        {"the window deleting", Origin::App, CleanMode::Delete, ItemStatus::removed()},
    };
    NoApps apps;
    std::atomic<bool> never{false};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CleanHome home;
        put(home / ".cache/a", "a");
        put(home / ".cache/b/f", "b");
        const auto plan = testutil::plan_of(home, {plan_entry(home, CategoryId::XdgCache, 0, "a", 0),
                                                   plan_entry(home, CategoryId::XdgCache, 0, "b", 1)});
        // The authority is made directly from the home's device and inode with the row's origin
        // and mode, so the check under test is the one made by the run itself.
        const auto authority =
            engine::AuthorityForge::make(home.home().dev(), home.home().ino(), row.origin, row.mode);
        const auto report = engine::clean::execute(home.home(), plan, authority, apps, never, {});
        ASSERT_EQ(report.outcomes.size(), 2u);
        for (const auto& o : report.outcomes) EXPECT_EQ(o.status, row.want);
        // Files must be gone only for a real deletion that reports removal. The command line's dry
        // run also reports removed, but must leave both files in place.
        const bool deleted = row.mode == CleanMode::Delete && row.want == ItemStatus::removed();
        EXPECT_EQ(exists(home / ".cache/a"), !deleted);
        EXPECT_EQ(exists(home / ".cache/b/f"), !deleted);
    }
}

TEST(Deleter, HomePathThatNowNamesAnotherDirectorySkipsEveryEntry) {
    CleanHome home;
    put(home / ".cache/a", "a");
    const auto& opened = home.home();
    auto entry = plan_entry(home, CategoryId::XdgCache, 0, "a", 0);
    testutil::TempDir aside{"vorlix-aside-"};
    // The opened home directory is renamed out of the way and an empty directory takes its path.
    // The path then names a different directory from the one the home was opened on.
    ASSERT_EQ(::rename(home.path().c_str(), (aside / "moved").c_str()), 0);
    testutil::make_dirs(home.path());
    // The entry is skipped with HomeChanged, and the file in the moved directory stays.
    auto out = run(home, {entry}, CleanMode::Delete);
    EXPECT_EQ(out.report.outcomes[0].status, ItemStatus::skipped(K::HomeChanged));
    EXPECT_TRUE(exists(aside / "moved/.cache/a"));
    (void)opened;
}

TEST(Deleter, EntriesThatAreNotCatalogItemsAreSkipped) {
    CleanHome home;
    testutil::make_dirs(home / "go/pkg/mod/x");
    testutil::make_dirs(home / ".npm/other");
    testutil::make_dirs(home / ".cache/ok");
    // Five entries, none of them a valid catalog item: a guide category, a name in NpmCache, a
    // root index changed after planning, a name holding a slash and dot-dot, and ".." itself. Each
    // is skipped with NotInCatalog and nothing is removed.
    auto guide = plan_entry(home, CategoryId::GuideGoModCache, 0, "mod", 0);
    auto not_picked = plan_entry(home, CategoryId::NpmCache, 0, "other", 1);
    auto bad_root = plan_entry(home, CategoryId::XdgCache, 0, "ok", 2);
    bad_root.root_index = 1;
    auto slash = plan_entry(home, CategoryId::XdgCache, 0, "ok", 3);
    slash.name = "ok/../ok";
    auto dotdot = plan_entry(home, CategoryId::XdgCache, 0, "ok", 4);
    dotdot.name = "..";
    auto out = run(home, {guide, not_picked, bad_root, slash, dotdot}, CleanMode::Delete);
    ASSERT_EQ(out.report.outcomes.size(), 5u);
    for (const auto& o : out.report.outcomes) EXPECT_EQ(o.status, ItemStatus::skipped(K::NotInCatalog));
    EXPECT_TRUE(exists(home / "go/pkg/mod/x"));
    EXPECT_TRUE(exists(home / ".npm/other"));
    EXPECT_TRUE(exists(home / ".cache/ok"));
}

TEST(Deleter, ChangedItemsAreSkippedWithTheirReason) {
    CleanHome home;
    testutil::TempDir outside{"vorlix-outside-"};
    put(outside / "target", "keep");
    // Each item is planned as it is now, then changed before the run.
    testutil::make_dirs(home / ".cache/to-link");
    testutil::make_dirs(home / ".cache/replaced");
    put(home / ".cache/gone", "x");
    put(home / ".cache/to-fifo", "x");
    testutil::make_dirs(home / ".cache/dir-to-file");
    testutil::make_dirs(home / "Library");
    testutil::make_dirs(outside / "caches");
    put(outside / "caches/com.example.x", "x");
    ASSERT_EQ(::symlink((outside / "caches").c_str(), (home / "Library/Caches").c_str()), 0);
    // Planned in this order, the wanted statuses match by index. dir-to-file becomes a file, gone
    // is unlinked, replaced is a new directory of the same name, to-fifo becomes a FIFO, and
    // to-link becomes a link to a file outside the home. com.example.x lies under Library/Caches,
    // which is a link to a directory outside the home.
    std::vector<PlanEntry> entries{
        plan_entry(home, CategoryId::XdgCache, 0, "dir-to-file", 0),
        plan_entry(home, CategoryId::XdgCache, 0, "gone", 1),
        plan_entry(home, CategoryId::XdgCache, 0, "replaced", 2),
        plan_entry(home, CategoryId::XdgCache, 0, "to-fifo", 3),
        plan_entry(home, CategoryId::XdgCache, 0, "to-link", 4),
        plan_entry(home, CategoryId::UserCaches, 0, "com.example.x", 5),
    };
    // The last entry's recorded identity is overwritten. The wanted status is still SymlinkInPath,
    // so the link in the root's path is what refuses it.
    entries[5].ident = {1, 1, engine::FileKind::File};
    ASSERT_EQ(::rmdir((home / ".cache/dir-to-file").c_str()), 0);
    put(home / ".cache/dir-to-file", "now a file");
    ASSERT_EQ(::unlink((home / ".cache/gone").c_str()), 0);
    ASSERT_EQ(::rename((home / ".cache/replaced").c_str(), (home / ".cache/old").c_str()), 0);
    testutil::make_dirs(home / ".cache/replaced");
    ASSERT_EQ(::unlink((home / ".cache/to-fifo").c_str()), 0);
    ASSERT_EQ(::mkfifo((home / ".cache/to-fifo").c_str(), 0644), 0);
    ASSERT_EQ(::rmdir((home / ".cache/to-link").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "target").c_str(), (home / ".cache/to-link").c_str()), 0);
    auto before = testutil::snapshot_tree(home.path());
    auto outside_before = testutil::snapshot_tree(outside.path());

    // Both modes must give the same six skips with no errors and nothing left counted. They must
    // also leave the home and the outside tree exactly as the snapshots taken before recorded
    // them.
    for (CleanMode mode : {CleanMode::DryRun, CleanMode::Delete}) {
        auto out = run(home, entries, mode);
        ASSERT_EQ(out.report.outcomes.size(), 6u);
        const ItemStatus want[] = {
            ItemStatus::skipped(K::IdentityChanged), ItemStatus::skipped(K::Gone),
            ItemStatus::skipped(K::IdentityChanged), ItemStatus::skipped(K::NotRegular),
            ItemStatus::skipped(K::BecameSymlink),
            ItemStatus::skipped(SkipReason::root_refused(RootState{RootState::Kind::SymlinkInPath, 0})),
        };
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(out.report.outcomes[i].status, want[i]) << i;
            EXPECT_EQ(out.report.outcomes[i].remaining_entries, 0u);
            EXPECT_TRUE(out.report.outcomes[i].errors.empty());
        }
        // Skipped entries send only their start and their end.
        std::vector<std::uint16_t> tags;
        // A skipped entry sends its start (0) and its end (4) and nothing between, so six entries
        // give twelve tags.
        for (int i = 0; i < 6; ++i) {
            tags.push_back(0);
            tags.push_back(4);
        }
        EXPECT_EQ(out.tags(), tags);
    }
    EXPECT_EQ(testutil::snapshot_tree(home.path()), before);
    EXPECT_EQ(testutil::snapshot_tree(outside.path()), outside_before);
}

TEST(Deleter, DatalessItemIsSkipped) {
    CleanHome home;
    put(home / ".cache/cloud", "x");
    auto entry = plan_entry(home, CategoryId::XdgCache, 0, "cloud", 0);
    // The file is marked dataless after planning. The run skips it with Dataless and leaves it in
    // place.
    testutil::DatalessMark mark(home / ".cache/cloud");
    auto out = run(home, {entry}, CleanMode::Delete);
    EXPECT_EQ(out.report.outcomes[0].status, ItemStatus::skipped(K::Dataless));
    EXPECT_TRUE(exists(home / ".cache/cloud"));
}

TEST(Deleter, RunningApplicationsAreAskedForEveryEntry) {
    CleanHome home;
    testutil::make_dirs(home / "Library/Caches/com.example.running");
    testutil::make_dirs(home / "Library/Caches/com.example.other");
    testutil::make_dirs(home / "Library/Caches/com.example.third");
    testutil::make_dirs(home / ".cache/free");
    std::vector<PlanEntry> entries{
        plan_entry(home, CategoryId::UserCaches, 0, "com.example.other", 0),
        plan_entry(home, CategoryId::UserCaches, 0, "com.example.running", 1),
        plan_entry(home, CategoryId::UserCaches, 0, "com.example.third", 2),
        plan_entry(home, CategoryId::XdgCache, 0, "free", 3),
    };

    // The list changes while the run goes on: the third item's application
    // starts after the first entries.
    class Changing final : public engine::RunningApps {
    public:
        // The counter is mutable because snapshot() is const. It counts one call per entry; the
        // run must make exactly four calls for four entries.
        mutable int calls = 0;
        AppsSnapshot snapshot() const override {
            ++calls;
            std::vector<engine::RunningApp> apps{{"com.example.running", std::nullopt, std::nullopt}};
            // From the third call on, com.example.third is also running. Traced: entry 0 gets call
            // 1 and is removed. Entry 1 gets call 2 and is skipped because com.example.running is
            // in the list. Entry 2 gets call 3, which now lists com.example.third, so it is
            // skipped. Entry 3 gets call 4; its XdgCache item is not guarded, so it is removed.
            if (calls >= 3) apps.push_back({"com.example.third", std::nullopt, std::nullopt});
            return AppsSnapshot::of(apps);
        }
    } changing;
    auto out = run(home, entries, CleanMode::Delete, changing);
    EXPECT_EQ(changing.calls, 4);
    EXPECT_EQ(out.report.outcomes[0].status, ItemStatus::removed());
    EXPECT_EQ(out.report.outcomes[1].status, ItemStatus::skipped(SkipReason::running_app("com.example.running")));
    EXPECT_EQ(out.report.outcomes[2].status, ItemStatus::skipped(SkipReason::running_app("com.example.third")));
    EXPECT_EQ(out.report.outcomes[3].status, ItemStatus::removed());
    EXPECT_TRUE(exists(home / "Library/Caches/com.example.running"));
    EXPECT_TRUE(exists(home / "Library/Caches/com.example.third"));

    // Without a list, guarded items are skipped and unguarded ones are not.
    testutil::make_dirs(home / ".cache/free2");
    // With the list absent, the guarded UserCaches entry is skipped as GuardUnknown, while the
    // XdgCache entry is still predicted removed.
    AbsentApps absent;
    auto out2 = run(home,
                    {plan_entry(home, CategoryId::UserCaches, 0, "com.example.running", 1),
                     plan_entry(home, CategoryId::XdgCache, 0, "free2", 4)},
                    CleanMode::DryRun, absent);
    EXPECT_EQ(out2.report.outcomes[0].status, ItemStatus::skipped(K::GuardUnknown));
    EXPECT_EQ(out2.report.outcomes[1].status, ItemStatus::removed());
}

TEST(Deleter, CancelledRunSkipsEveryEntry) {
    CleanHome home;
    put(home / ".cache/a", "a");
    put(home / ".cache/b", "b");
    // The flag is already set before the run starts, so no entry is touched. Both are skipped as
    // Cancelled and the report is marked cancelled.
    std::atomic<bool> cancel{true};
    NoApps apps;
    auto out = run(home,
                   {plan_entry(home, CategoryId::XdgCache, 0, "a", 0), plan_entry(home, CategoryId::XdgCache, 0, "b", 1)},
                   CleanMode::Delete, apps, &cancel);
    EXPECT_TRUE(out.report.cancelled);
    ASSERT_EQ(out.report.outcomes.size(), 2u);
    for (const auto& o : out.report.outcomes) EXPECT_EQ(o.status, ItemStatus::skipped(K::Cancelled));
    EXPECT_TRUE(exists(home / ".cache/a"));
}

// ---------------------------------------------------------------------------
// Dry-run prediction

TEST(DeleterDryRun, PredictsWithoutChangingAnything) {
    CleanHome home;
    put(home / ".cache/file", std::string(5000, 'x'));
    touch_files(home / ".cache/dir/sub", 3);
    put(home / ".cache/dir/big", std::string(20000, 'y'));
    testutil::make_dirs(home / ".cache/locked/inner");
    put(home / ".cache/locked/inner/a", "a");
    put(home / ".cache/locked/b", "b");
    // Removing a from the 0555 inner fails, so inner and locked cannot be emptied. The 0555 on
    // .npm keeps _cacache's own name from going, though its contents can.
    ASSERT_EQ(::chmod((home / ".cache/locked/inner").c_str(), 0555), 0);
    testutil::make_dirs(home / ".npm/_cacache");
    put(home / ".npm/_cacache/x", "x");
    ASSERT_EQ(::chmod((home / ".npm").c_str(), 0555), 0);
    auto before = testutil::snapshot_tree(home.path());

    std::vector<PlanEntry> entries{
        plan_entry(home, CategoryId::XdgCache, 0, "dir", 0),
        plan_entry(home, CategoryId::XdgCache, 0, "file", 1),
        plan_entry(home, CategoryId::XdgCache, 0, "locked", 2),
        plan_entry(home, CategoryId::NpmCache, 0, "_cacache", 3),
    };
    auto out = run(home, entries, CleanMode::DryRun);
    // The dry run changes nothing, even in the read-only parts; .npm gets its write permission
    // back only after this check.
    EXPECT_EQ(testutil::snapshot_tree(home.path()), before);
    ASSERT_EQ(::chmod((home / ".npm").c_str(), 0755), 0);
    const auto& r = out.report;
    EXPECT_TRUE(r.dry_run);
    EXPECT_FALSE(r.cancelled);
    ASSERT_EQ(r.outcomes.size(), 4u);

    EXPECT_EQ(r.outcomes[0].status, ItemStatus::removed());
    // The bytes wanted are big's alone: the three touched files are empty, and the directories add
    // nothing to this count.
    EXPECT_EQ(r.outcomes[0].removed_entries, 6u);  // dir, sub, three files, big
    EXPECT_EQ(r.outcomes[0].removed_alloc_bytes, alloc_of(home / ".cache/dir/big"));

    EXPECT_EQ(r.outcomes[1].status, ItemStatus::removed());
    EXPECT_EQ(r.outcomes[1].removed_entries, 1u);
    EXPECT_EQ(r.outcomes[1].removed_alloc_bytes, alloc_of(home / ".cache/file"));

    // inner's file is stuck, so inner is too; b can go; locked stays.
    EXPECT_EQ(r.outcomes[2].status, ItemStatus::partially_removed());
    // locked: only b goes; a, inner and locked itself remain, three in all.
    EXPECT_EQ(r.outcomes[2].removed_entries, 1u);
    EXPECT_EQ(r.outcomes[2].remaining_entries, 3u);

    // A directory whose root forbids removing it: its contents can go, the
    // directory itself stays.
    EXPECT_EQ(r.outcomes[3].status, ItemStatus::partially_removed());
    // _cacache: x goes (1), and _cacache itself remains (1).
    EXPECT_EQ(r.outcomes[3].removed_entries, 1u);
    EXPECT_EQ(r.outcomes[3].remaining_entries, 1u);

    // Two items removed and two partial give 6 + 1 + 1 + 1 = 9 predicted removals in the report
    // total.
    EXPECT_EQ(r.counts.removed, 2u);
    EXPECT_EQ(r.counts.partial, 2u);
    EXPECT_EQ(r.counts.failed, 0u);
    EXPECT_EQ(r.removed_entries, 6u + 1u + 1u + 1u);

    // Accepted entries send start, acceptance and end, and never EnteringDir.
    for (const auto& e : out.events) EXPECT_NE(e.tag(), 2u);
    // Four accepted entries, each start (0), acceptance (1) and end (4). A dry run sends no
    // EnteringDir (2) at all.
    EXPECT_EQ(out.tags(), (std::vector<std::uint16_t>{0, 1, 4, 0, 1, 4, 0, 1, 4, 0, 1, 4}));
}

// ForcedDryRun behaves like DryRun: the tree stays unchanged and the report says dry run. dir
// predicts four removals (dir, sub and its two files) and sends no EnteringDir.
TEST(DeleterDryRun, ForcedDryRunChangesNothingEither) {
    CleanHome home;
    put(home / ".cache/file", "x");
    touch_files(home / ".cache/dir/sub", 2);
    auto before = testutil::snapshot_tree(home.path());
    auto out = run(home,
                   {plan_entry(home, CategoryId::XdgCache, 0, "dir", 0),
                    plan_entry(home, CategoryId::XdgCache, 0, "file", 1)},
                   CleanMode::ForcedDryRun);
    EXPECT_EQ(testutil::snapshot_tree(home.path()), before);
    EXPECT_TRUE(out.report.dry_run);
    ASSERT_EQ(out.report.outcomes.size(), 2u);
    EXPECT_EQ(out.report.outcomes[0].status, ItemStatus::removed());
    EXPECT_EQ(out.report.outcomes[0].removed_entries, 4u);
    EXPECT_EQ(out.report.outcomes[1].status, ItemStatus::removed());
    for (const auto& e : out.events) EXPECT_NE(e.tag(), 2u);
}

TEST(DeleterDryRun, FileInARootWithoutWritePermission) {
    CleanHome home;
    put(home / ".npm/_logs", "log");
    ASSERT_EQ(::chmod((home / ".npm").c_str(), 0555), 0);
    // In the dry run, a file whose root directory has no write permission is predicted as an
    // AccessDenied failure, with the file counted as remaining. The permission is restored right
    // after the run.
    auto out = run(home, {plan_entry(home, CategoryId::NpmCache, 0, "_logs", 0)}, CleanMode::DryRun);
    ASSERT_EQ(::chmod((home / ".npm").c_str(), 0755), 0);
    EXPECT_EQ(out.report.outcomes[0].status, ItemStatus::failed(FailReason::of(FailReason::Kind::AccessDenied)));
    EXPECT_EQ(out.report.outcomes[0].remaining_entries, 1u);
    EXPECT_EQ(out.report.outcomes[0].removed_entries, 0u);
}

TEST(DeleterDryRun, ProgressAndAStopDuringTheLastMeasurementMarkTheRunCancelled) {
    CleanHome home;
    put(home / ".cache/first", "x");
    // 5000 files in last put its measurement past the 4,096-entry point where a Progress event is
    // sent; first has only one entry and sends none.
    touch_files(home / ".cache/last", 5000);
    std::atomic<bool> cancel{false};
    NoApps apps;
    auto out = run(home,
                   {plan_entry(home, CategoryId::XdgCache, 0, "first", 0),
                    plan_entry(home, CategoryId::XdgCache, 0, "last", 1)},
                   CleanMode::DryRun, apps, &cancel, [&](const CleanEvent& e) {
                       // The stop is raised on the first Progress event (tag 3). last's
                       // measurement then ends early and is reported partially removed, and the
                       // run is marked cancelled.
                       if (e.tag() == 3) cancel = true;
                   });
    const auto& r = out.report;
    ASSERT_EQ(r.outcomes.size(), 2u);
    EXPECT_EQ(r.outcomes[0].status, ItemStatus::removed());
    EXPECT_EQ(r.outcomes[1].status, ItemStatus::partially_removed());
    EXPECT_TRUE(r.cancelled);
    int progress = 0;
    for (const auto& e : out.events) {
        // Exactly one Progress event must come: for item 1, at 4,096 entries.
        if (auto* p = std::get_if<CleanEvent::Progress>(&e.data)) {
            ++progress;
            EXPECT_EQ(p->entries, 4096u);
            EXPECT_EQ(p->item, engine::ItemId{1});
        }
    }
    EXPECT_EQ(progress, 1);
}

// ---------------------------------------------------------------------------
// Real deletion

TEST(DeleterDelete, RemovesExactlyThePlannedItems) {
    CleanHome home;
    testutil::TempDir outside{"vorlix-outside-"};
    put(outside / "target", "keep");
    testutil::make_dirs(outside / "tree/sub");
    put(outside / "tree/sub/f", "keep");
    auto outside_before = testutil::snapshot_tree(outside.path());

    put(home / ".cache/file", std::string(3000, 'f'));
    touch_files(home / ".cache/dir/a/b", 10);
    put(home / ".cache/dir/a/data", std::string(9000, 'd'));
    // Two links point outside the home, one to a file and one to a directory, and a FIFO sits
    // beside them. All three are removed as names of their own, and nothing they point to is
    // touched.
    ASSERT_EQ(::symlink((outside / "target").c_str(), (home / ".cache/dir/link-file").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "tree").c_str(), (home / ".cache/dir/a/link-dir").c_str()), 0);
    ASSERT_EQ(::mkfifo((home / ".cache/dir/fifo").c_str(), 0644), 0);
    testutil::make_dirs(home / ".cache/unplanned");
    put(home / ".cache/unplanned/keep", "keep");
    put(home / ".cache/sibling", "keep");
    testutil::make_dirs(home / ".npm/_cacache/index");
    put(home / ".npm/_cacache/index/x", "x");
    put(home / ".npm/keep", "keep");
    // The bytes the run may free are those of the three non-empty files in planned items; the
    // touched files are empty.
    const std::uint64_t bytes = alloc_of(home / ".cache/file") + alloc_of(home / ".cache/dir/a/data") +
                                alloc_of(home / ".npm/_cacache/index/x");
    auto before = testutil::snapshot_tree(home.path());

    auto out = run(home,
                   {plan_entry(home, CategoryId::NpmCache, 0, "_cacache", 0),
                    plan_entry(home, CategoryId::XdgCache, 0, "dir", 1),
                    plan_entry(home, CategoryId::XdgCache, 0, "file", 2)},
                   CleanMode::Delete);
    const auto& r = out.report;
    EXPECT_FALSE(r.dry_run);
    ASSERT_EQ(r.outcomes.size(), 3u);
    for (const auto& o : r.outcomes) {
        EXPECT_EQ(o.status, ItemStatus::removed()) << o.display_path;
        EXPECT_EQ(o.remaining_entries, 0u);
        EXPECT_TRUE(o.errors.empty());
    }
    // _cacache: the directory, index and x.
    EXPECT_EQ(r.outcomes[0].removed_entries, 3u);
    EXPECT_EQ(r.outcomes[1].removed_entries, 17u);  // dir, a, b, 10 files, data, 2 links, fifo
    EXPECT_EQ(r.outcomes[2].removed_entries, 1u);
    // 3 + 17 + 1 = 21 removals, with all bytes freed and none left shared.
    EXPECT_EQ(r.removed_entries, 21u);
    EXPECT_EQ(r.removed_alloc_bytes, bytes);
    EXPECT_EQ(r.counts.removed, 3u);
    EXPECT_EQ(r.shared_unfreed_bytes, 0u);

    auto after = testutil::snapshot_tree(home.path());
    std::vector<std::string> want_removed;
    // The paths expected gone are taken from the before snapshot, in its own order: everything
    // under .npm/_cacache or .cache/dir, and .cache/file. unplanned, sibling and .npm/keep must
    // stay, and nothing may be added or changed.
    for (const auto& [p, e] : before) {
        if (p.starts_with(".npm/_cacache") || p.starts_with(".cache/dir") || p == ".cache/file") {
            want_removed.push_back(p);
        }
    }
    EXPECT_EQ(testutil::removed_paths(before, after), want_removed);
    EXPECT_EQ(testutil::added_or_changed(before, after), std::vector<std::string>{});
    // The outside tree is unchanged, so neither link was followed.
    EXPECT_EQ(testutil::snapshot_tree(outside.path()), outside_before);

    // Events: EnteringDir for every listed directory of a directory item.
    int entering = 0;
    for (const auto& e : out.events) entering += e.tag() == 2;
    // EnteringDir comes for each directory of a directory item, the item itself included; the link
    // to a directory is not entered.
    EXPECT_EQ(entering, 2 + 3);  // _cacache, index; dir, a, b
}

TEST(DeleterDelete, ReadOnlySubdirectoryLeavesAPartialItem) {
    CleanHome home;
    testutil::make_dirs(home / ".cache/item/ro");
    put(home / ".cache/item/ro/one", "1");
    put(home / ".cache/item/ro/two", "2");
    put(home / ".cache/item/free", "3");
    // With ro at 0555, unlinking its files fails with EACCES. ro and item then cannot go, while
    // free, outside ro, is removed.
    ASSERT_EQ(::chmod((home / ".cache/item/ro").c_str(), 0555), 0);
    auto out = run(home, {plan_entry(home, CategoryId::XdgCache, 0, "item", 0)}, CleanMode::Delete);
    const auto& o = out.report.outcomes.at(0);
    EXPECT_EQ(o.status, ItemStatus::partially_removed());
    EXPECT_EQ(o.removed_entries, 1u);
    EXPECT_EQ(o.remaining_entries, 4u);  // one, two, ro, item
    ASSERT_EQ(o.errors.size(), 2u);
    // Errors are recorded in the order met, one and then two, each with its ~-relative display
    // path, errno and operation.
    EXPECT_EQ(o.errors[0], (PathError{"~/.cache/item/ro/one", EACCES, PathOp::Unlink}));
    EXPECT_EQ(o.errors[1], (PathError{"~/.cache/item/ro/two", EACCES, PathOp::Unlink}));
    EXPECT_EQ(out.report.counts.partial, 1u);
    EXPECT_TRUE(exists(home / ".cache/item/ro/one"));
    EXPECT_FALSE(exists(home / ".cache/item/free"));
}

TEST(DeleterDelete, FailuresBeyondTwentyAreCounted) {
    CleanHome home;
    testutil::make_dirs(home / ".cache/item/ro");
    for (int i = 0; i < 25; ++i) {
        char name[8];
        // Names f00 to f24 are zero-padded; they fit the 8-byte buffer with room to spare.
        std::snprintf(name, sizeof name, "f%02d", i);
        put(home / ".cache/item/ro/" + name, "x");
    }
    ASSERT_EQ(::chmod((home / ".cache/item/ro").c_str(), 0555), 0);
    auto out = run(home, {plan_entry(home, CategoryId::XdgCache, 0, "item", 0)}, CleanMode::Delete);
    const auto& o = out.report.outcomes.at(0);
    // Nothing could go: the first failure decides.
    EXPECT_EQ(o.status, ItemStatus::failed(FailReason::of(FailReason::Kind::AccessDenied)));
    // Only the first 20 errors are kept and the other 5 are counted in more_errors. Remaining: 25
    // files, ro and item, 27 in all.
    EXPECT_EQ(o.errors.size(), 20u);
    EXPECT_EQ(o.more_errors, 5u);
    EXPECT_EQ(o.remaining_entries, 27u);
}

TEST(DeleterDelete, SixtyFiveLevelsLeaveTheDeepestWithADepthFailure) {
    CleanHome home;
    std::string deep = home / ".cache/deep";
    // deep holds 65 nested d directories with f in the deepest, so the walk reaches its depth
    // limit before the file.
    for (int i = 1; i <= 65; ++i) deep += "/d";
    testutil::make_dirs(deep);
    put(deep + "/f", "x");
    // mixed has the same depth of directories, but also top right in the item, which can still be
    // removed.
    testutil::make_dirs(home / ".cache/mixed");
    put(home / ".cache/mixed/top", "x");
    std::string mixed = home / ".cache/mixed";
    for (int i = 1; i <= 65; ++i) mixed += "/d";
    testutil::make_dirs(mixed);

    auto out = run(home,
                   {plan_entry(home, CategoryId::XdgCache, 0, "deep", 0),
                    plan_entry(home, CategoryId::XdgCache, 0, "mixed", 1)},
                   CleanMode::Delete);
    const auto& deep_out = out.report.outcomes.at(0);
    EXPECT_EQ(deep_out.status, ItemStatus::failed(FailReason::of(FailReason::Kind::TooDeep)));
    ASSERT_EQ(deep_out.errors.size(), 1u);
    EXPECT_EQ(deep_out.errors[0].op, PathOp::Depth);
    EXPECT_EQ(deep_out.errors[0].err, ENAMETOOLONG);
    // Remaining counts 65 directories and the item, 66. The file beyond the limit is not counted,
    // and it is left in place.
    EXPECT_EQ(deep_out.remaining_entries, 66u);  // the 65 directories and the item
    EXPECT_TRUE(exists(deep + "/f"));
    const auto& mixed_out = out.report.outcomes.at(1);
    EXPECT_EQ(mixed_out.status, ItemStatus::partially_removed());
    EXPECT_EQ(mixed_out.removed_entries, 1u);
    // Removing top makes mixed a partial removal rather than a failure, with the depth error still
    // recorded.
    EXPECT_EQ(mixed_out.errors.at(0).op, PathOp::Depth);
}

TEST(DeleterDelete, HardLinksCountOnceAndSharedBytesAreNotFreed) {
    CleanHome home;
    testutil::TempDir outside{"vorlix-outside-"};
    // One file linked from two planned items.
    put(home / ".cache/a/both", std::string(40000, 'b'));
    testutil::make_dirs(home / ".cache/b");
    // a/both and b/both are two names of one file. c/shared has a second name in keep, which is
    // not planned.
    ASSERT_EQ(::link((home / ".cache/a/both").c_str(), (home / ".cache/b/both").c_str()), 0);
    // One file with a link that stays outside the plan.
    put(home / ".cache/c/shared", std::string(30000, 's'));
    testutil::make_dirs(home / ".cache/keep");
    ASSERT_EQ(::link((home / ".cache/c/shared").c_str(), (home / ".cache/keep/shared").c_str()), 0);
    const std::uint64_t both = alloc_of(home / ".cache/a/both");
    const std::uint64_t shared = alloc_of(home / ".cache/c/shared");

    std::vector<PlanEntry> entries{plan_entry(home, CategoryId::XdgCache, 0, "a", 0),
                                   plan_entry(home, CategoryId::XdgCache, 0, "b", 1),
                                   plan_entry(home, CategoryId::XdgCache, 0, "c", 2)};
    // The prediction and the deletion agree.
    for (CleanMode mode : {CleanMode::DryRun, CleanMode::Delete}) {
        auto out = run(home, entries, mode);
        const auto& r = out.report;
        ASSERT_EQ(r.outcomes.size(), 3u);
        for (const auto& o : r.outcomes) EXPECT_EQ(o.status, ItemStatus::removed());
        // a gives up a name but the file still has its link in b, so a frees nothing. b removes
        // the last name and frees the whole file. c's file keeps its outside name, so its bytes
        // are counted as shared and not freed.
        EXPECT_EQ(r.outcomes[0].removed_alloc_bytes, 0u);
        EXPECT_EQ(r.outcomes[1].removed_alloc_bytes, both);  // meets the last link
        EXPECT_EQ(r.outcomes[2].removed_alloc_bytes, 0u);
        EXPECT_EQ(r.removed_alloc_bytes, both);
        EXPECT_EQ(r.shared_unfreed_bytes, shared);
    }
    EXPECT_EQ(testutil::read_file(home / ".cache/keep/shared"), std::string(30000, 's'));
}

// One file linked from two planned items, one link in a read-only folder:
// the file stays, so neither item frees its bytes.
TEST(DeleterDelete, AFileKeptByAStuckLinkInAnotherItemFreesNothing) {
    CleanHome home;
    put(home / ".cache/b/file", std::string(100000, 'k'));
    testutil::make_dirs(home / ".cache/a/ro");
    ASSERT_EQ(::link((home / ".cache/b/file").c_str(), (home / ".cache/a/ro/file").c_str()), 0);
    // The 0555 on a/ro keeps a/ro/file from being unlinked, so a fails with AccessDenied, since
    // nothing in it can go. b is processed after a and removes its own name, but that name was not
    // the file's last.
    ASSERT_EQ(::chmod((home / ".cache/a/ro").c_str(), 0555), 0);
    std::vector<PlanEntry> entries{plan_entry(home, CategoryId::XdgCache, 0, "a", 0),
                                   plan_entry(home, CategoryId::XdgCache, 0, "b", 1)};
    for (CleanMode mode : {CleanMode::DryRun, CleanMode::Delete}) {
        SCOPED_TRACE(mode == CleanMode::DryRun ? "dry run" : "deletion");
        auto out = run(home, entries, mode);
        const auto& r = out.report;
        ASSERT_EQ(r.outcomes.size(), 2u);
        EXPECT_EQ(r.outcomes[0].status, ItemStatus::failed(FailReason::of(FailReason::Kind::AccessDenied)));
        EXPECT_EQ(r.outcomes[1].status, ItemStatus::removed());
        // Because the stuck link is known by the time b removes its name, neither item frees the
        // file's bytes, in the prediction as in the deletion.
        EXPECT_EQ(r.outcomes[0].removed_alloc_bytes, 0u);
        EXPECT_EQ(r.outcomes[1].removed_alloc_bytes, 0u);
        EXPECT_EQ(r.removed_alloc_bytes, 0u);
    }
    EXPECT_EQ(testutil::read_file(home / ".cache/a/ro/file"), std::string(100000, 'k'));
    ::chmod((home / ".cache/a/ro").c_str(), 0755);
}

TEST(DeleterDelete, StopDuringTheThirdOfFiveEntries) {
    CleanHome home;
    std::vector<PlanEntry> entries;
    // Five items, each with d1 and d2 holding three files each.
    for (int i = 0; i < 5; ++i) {
        std::string name = "item" + std::to_string(i);
        touch_files(home / ".cache/" + name + "/d1", 3);
        touch_files(home / ".cache/" + name + "/d2", 3);
        entries.push_back(plan_entry(home, CategoryId::XdgCache, 0, name, static_cast<std::uint32_t>(i)));
    }
    std::atomic<bool> cancel{false};
    NoApps apps;
    // Stop when the third item's second subdirectory is entered: d1 is gone
    // by then.
    int entered_third = 0;
    auto out = run(home, entries, CleanMode::Delete, apps, &cancel, [&](const CleanEvent& e) {
        // Item 2 enters its own directory first, then d1, then d2. The third EnteringDir is d2,
        // and by then d1 and its three files, four entries, are already removed.
        if (auto* d = std::get_if<CleanEvent::EnteringDir>(&e.data); d && d->item == engine::ItemId{2}) {
            if (++entered_third == 3) cancel = true;
        }
    });
    const auto& r = out.report;
    ASSERT_EQ(r.outcomes.size(), 5u);
    EXPECT_EQ(r.outcomes[0].status, ItemStatus::removed());
    EXPECT_EQ(r.outcomes[1].status, ItemStatus::removed());
    EXPECT_EQ(r.outcomes[2].status, ItemStatus::partially_removed());
    EXPECT_EQ(r.outcomes[2].removed_entries, 4u);
    // After the stop, item 2 keeps d2's three files, d2 and itself. Items 3 and 4 are skipped as
    // Cancelled and are left whole.
    EXPECT_EQ(r.outcomes[2].remaining_entries, 3u + 1u + 1u);  // d2's files, d2, the item
    EXPECT_EQ(r.outcomes[3].status, ItemStatus::skipped(K::Cancelled));
    EXPECT_EQ(r.outcomes[4].status, ItemStatus::skipped(K::Cancelled));
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(exists(home / ".cache/item2/d2/f0"));
    EXPECT_TRUE(exists(home / ".cache/item4/d1/f0"));

    // A stop before anything of the entry went skips it as cancelled.
    std::atomic<bool> cancel2{false};
    auto out2 = run(home, {plan_entry(home, CategoryId::XdgCache, 0, "item3", 3)}, CleanMode::Delete, apps, &cancel2,
                    [&](const CleanEvent& e) {
                        // A stop raised at the acceptance event (tag 1), before anything was
                        // removed, makes the entry a Cancelled skip rather than a partial removal.
                        if (e.tag() == 1) cancel2 = true;
                    });
    EXPECT_EQ(out2.report.outcomes[0].status, ItemStatus::skipped(K::Cancelled));
    EXPECT_TRUE(out2.report.cancelled);
}

TEST(DeleterDelete, ItemDirectoryMovedAwayDuringTheRemoval) {
    CleanHome home;
    testutil::TempDir away{"vorlix-away-"};
    touch_files(home / ".cache/item/sub", 3);
    auto entry = plan_entry(home, CategoryId::XdgCache, 0, "item", 0);
    NoApps apps;
    std::atomic<bool> never{false};
    auto out = run(home, {entry}, CleanMode::Delete, apps, &never, [&](const CleanEvent& e) {
        if (e.tag() == 2) {
            // On entering sub (depth 1) the whole item is moved out of the home. The run then
            // finds its name gone, skips the item as Gone with a Moved error, and removes nothing
            // more. The moved tree still holds all five entries its snapshot counts.
            if (std::get<CleanEvent::EnteringDir>(e.data).depth == 1) {
                ::rename((home / ".cache/item").c_str(), (away / "item").c_str());
            }
        }
    });
    const auto& o = out.report.outcomes.at(0);
    // Nothing was removed; the name is gone from the root.
    EXPECT_EQ(o.status, ItemStatus::skipped(K::Gone));
    EXPECT_EQ(o.remaining_entries, 0u);
    EXPECT_EQ(o.errors.at(0).op, PathOp::Moved);
    EXPECT_EQ(testutil::snapshot_tree(away / "item").size(), 5u);
}

TEST(DeleterDelete, ItemDirectoryRenamedInsideItsRootIsNotReportedRemoved) {
    CleanHome home;
    touch_files(home / ".cache/item/sub", 2);
    auto entry = plan_entry(home, CategoryId::XdgCache, 0, "item", 0);
    NoApps apps;
    std::atomic<bool> never{false};
    // The rename keeps the item below its root, so no ancestor check sees
    // it; only the name is gone when the emptied directory is to go.
    auto out = run(home, {entry}, CleanMode::Delete, apps, &never, [&](const CleanEvent& e) {
        // The rename at depth 1 keeps the item inside .cache. sub and its two files are still
        // removed, three in all. Only the final removal of the emptied directory by its old name
        // fails, with ESTALE and Moved, so it is not reported removed.
        if (e.tag() == 2 && std::get<CleanEvent::EnteringDir>(e.data).depth == 1) {
            ::rename((home / ".cache/item").c_str(), (home / ".cache/renamed").c_str());
        }
    });
    ASSERT_TRUE(exists(home / ".cache/renamed"));
    const auto& o = out.report.outcomes.at(0);
    EXPECT_EQ(o.status, ItemStatus::partially_removed());
    EXPECT_EQ(o.removed_entries, 3u);  // the two files and sub
    EXPECT_EQ(o.remaining_entries, 1u);
    ASSERT_EQ(o.errors.size(), 1u);
    EXPECT_EQ(o.errors[0], (PathError{"~/.cache/item", ESTALE, PathOp::Moved}));
}

// POSIX removes only by name. Another process of the same account swaps a
// leaf directory with an empty decoy through RENAME_EXCHANGE right after the
// 4,096th removal: the leaf's own names are then past their last position
// check (every 64th), so the leaf is emptied at its new place, and the decoy
// now holds its name. The decoy must survive and the planned directory is
// reported moved, not removed.
TEST(DeleterDelete, LeafExchangedWithADecoyAfterItsLastCheckIsMovedAndTheDecoyStays) {
    CleanHome home;
    // Removal count traced: a's 4,000 files and a itself make 4,001, so b's 95th file is removal
    // 4,096, where the Progress event fires.
    touch_files(home / ".cache/item/a", 4000);  // 4,001 removals with a itself
    touch_files(home / ".cache/item/b", 100);   // the 95th of b's files is the 4,096th removal
    testutil::make_dirs(home / ".cache/decoy");
    struct stat decoy {};
    ASSERT_EQ(::lstat((home / ".cache/decoy").c_str(), &decoy), 0);
    NoApps apps;
    std::atomic<bool> never{false};
    bool exchanged = false;
    auto out = run(home, {plan_entry(home, CategoryId::XdgCache, 0, "item", 0)}, CleanMode::Delete, apps, &never,
                   [&](const CleanEvent& e) {
                       auto* p = std::get_if<CleanEvent::Progress>(&e.data);
                       if (!p || p->entries != 4096) return;
                       // RENAME_EXCHANGE swaps the two names atomically: item/b now names the
                       // empty decoy, and decoy names the planned b with its five files left.
                       exchanged = ::renameat2(AT_FDCWD, (home / ".cache/item/b").c_str(), AT_FDCWD,
                                               (home / ".cache/decoy").c_str(), RENAME_EXCHANGE) == 0;
                   });
    ASSERT_TRUE(exchanged);
    struct stat now {};
    // item/b must still exist and be the decoy's inode, not removed by the run.
    ASSERT_EQ(::lstat((home / ".cache/item/b").c_str(), &now), 0) << "the decoy was removed";
    EXPECT_EQ(now.st_ino, decoy.st_ino);
    EXPECT_TRUE(exists(home / ".cache/decoy"));  // the planned b, emptied where it went

    const auto& o = out.report.outcomes.at(0);
    EXPECT_EQ(o.status, ItemStatus::partially_removed());
    // 4,001 + 100 = 4,101 removals, since b's last five files were removed at b's new place. b and
    // the item remain, and b is reported Moved with ESTALE.
    EXPECT_EQ(o.removed_entries, 4101u);  // a with its files, and b's files
    EXPECT_EQ(o.remaining_entries, 2u);   // b and the item
    ASSERT_EQ(o.errors.size(), 1u);
    EXPECT_EQ(o.errors[0], (PathError{"~/.cache/item/b", ESTALE, PathOp::Moved}));
}

// Removed by someone else as its emptying began: the directory is gone, not
// moved (a removed directory's ".." may still resolve here, so the held
// directory itself is what tells), and nothing was removed by this run.
TEST(DeleterDelete, ItemDirectoryRemovedMeanwhileCountsAsGone) {
    CleanHome home;
    touch_files(home / ".cache/item", 1);
    auto entry = plan_entry(home, CategoryId::XdgCache, 0, "item", 0);
    NoApps apps;
    std::atomic<bool> never{false};
    auto out = run(home, {entry}, CleanMode::Delete, apps, &never, [&](const CleanEvent& e) {
        // When the item's own directory is entered (depth 0), the whole item is removed from
        // outside the run.
        if (e.tag() == 2 && std::get<CleanEvent::EnteringDir>(e.data).depth == 0) {
            std::filesystem::remove_all(home / ".cache/item");
        }
    });
    EXPECT_FALSE(exists(home / ".cache/item"));
    const auto& o = out.report.outcomes.at(0);
    // The run counts nothing as removed by itself and records no error; the item is a Gone skip.
    EXPECT_EQ(o.status, ItemStatus::skipped(engine::SkipReason::Kind::Gone));
    EXPECT_EQ(o.removed_entries, 0u);
    EXPECT_EQ(o.remaining_entries, 0u);
    EXPECT_TRUE(o.errors.empty());
}

TEST(DeleterDelete, FileItemAndItsEvents) {
    CleanHome home;
    put(home / ".Trash/old.txt", std::string(2000, 'o'));
    const std::uint64_t bytes = alloc_of(home / ".Trash/old.txt");
    // A file item sends only start, acceptance and end; no directory is entered.
    auto out = run(home, {plan_entry(home, CategoryId::Trash, 0, "old.txt", 0)}, CleanMode::Delete);
    EXPECT_EQ(out.report.outcomes.at(0).status, ItemStatus::removed());
    EXPECT_EQ(out.report.outcomes.at(0).removed_alloc_bytes, bytes);
    EXPECT_EQ(out.tags(), (std::vector<std::uint16_t>{0, 1, 4}));
    // ItemStarted carries the entry's index, the total and the display path. ItemDone repeats the
    // bytes freed and the final status.
    const auto& started = std::get<CleanEvent::ItemStarted>(out.events[0].data);
    EXPECT_EQ(started.index, 0u);
    EXPECT_EQ(started.total, 1u);
    EXPECT_EQ(started.display_path, "~/.Trash/old.txt");
    const auto& done = std::get<CleanEvent::ItemDone>(out.events[2].data);
    EXPECT_EQ(done.removed_alloc_bytes, bytes);
    EXPECT_EQ(done.status, ItemStatus::removed());
    EXPECT_FALSE(exists(home / ".Trash/old.txt"));
    EXPECT_EQ(out.report.scan_id, 7u);
}

}  // namespace

// ---------------------------------------------------------------------------
// The whole road on a built test home: scan, default plan, dry run, deletion

namespace {

TEST(DeleterOnTestHome, DeletesExactlyTheDefaultItemsAndNothingElse) {
    testutil::TempDir base{"vorlix-clean-fixture-"};
    testutil::make_dirs(base / "t");
    // The fixture builds a full test home with its own default items and canaries, and returns the
    // home path, root and those lists.
    auto fx = fixture::create(base / "t", base.path());
    ASSERT_TRUE(fx.has_value()) << fx.error().text();
    auto home = engine::Home::fixture(fx->home.string());
    ASSERT_TRUE(home.has_value());
    // One bundle id is reported running, so the scan and the run see the same application list.
    auto apps = engine::FixedApps::bundle_ids({"com.example.running"});
    std::atomic<bool> never{false};

    const auto scan = engine::scan::scan(*home, apps, never, {});
    // The default selection must yield exactly the fixture's default-on items as plan entries.
    auto plan = engine::CleanPlan::build(scan, scan.default_selection());
    ASSERT_TRUE(plan.has_value());
    ASSERT_EQ(plan->entries.size(), fx->default_on.size());
    const auto before = testutil::snapshot_tree(fx->root.string());

    // The dry run, on the same plan and apps, must leave the fixture's whole tree unchanged before
    // the deletion runs.
    auto dry = engine::clean::execute(*home, *plan, testutil::authority_for(*home, CleanMode::DryRun), apps, never, {});
    EXPECT_EQ(testutil::snapshot_tree(fx->root.string()), before);
    auto real = engine::clean::execute(*home, *plan, testutil::authority_for(*home, CleanMode::Delete), apps, never, {});
    ASSERT_EQ(real.outcomes.size(), plan->entries.size());
    // Each entry must be removed in both modes, with the same entry and byte counts, so the
    // prediction matches the deletion item by item.
    for (std::size_t i = 0; i < real.outcomes.size(); ++i) {
        EXPECT_EQ(real.outcomes[i].status, ItemStatus::removed()) << real.outcomes[i].display_path;
        EXPECT_EQ(dry.outcomes[i].status, ItemStatus::removed()) << dry.outcomes[i].display_path;
        EXPECT_EQ(dry.outcomes[i].removed_entries, real.outcomes[i].removed_entries) << real.outcomes[i].display_path;
        EXPECT_EQ(dry.outcomes[i].removed_alloc_bytes, real.outcomes[i].removed_alloc_bytes)
            << real.outcomes[i].display_path;
    }
    EXPECT_EQ(dry.shared_unfreed_bytes, real.shared_unfreed_bytes);
    // Some bytes stay shared, since the fixture links a file from outside every item.
    EXPECT_GT(real.shared_unfreed_bytes, 0u);  // the file linked from outside every item

    const auto after = testutil::snapshot_tree(fx->root.string());
    std::vector<std::string> want;
    // A path is expected gone when it is a default-on item's path under home/ or lies below it.
    // Everything else in the fixture must stay, and each canary must still exist.
    for (const auto& [p, e] : before) {
        for (const auto& item : fx->default_on) {
            const std::string rel = "home/" + item.rel.string();
            if (p == rel || p.starts_with(rel + "/")) {
                want.push_back(p);
                break;
            }
        }
    }
    EXPECT_EQ(testutil::removed_paths(before, after), want);
    EXPECT_EQ(testutil::added_or_changed(before, after), std::vector<std::string>{});
    for (const auto& canary : fx->canaries) EXPECT_TRUE(exists(canary.string())) << canary;
}

}  // namespace

// ---------------------------------------------------------------------------
// Small homes: what the dry run predicts, and what the deletion then does

namespace {

// One case: how to build its home, the entry to plan, and the status, removal and remaining counts
// wanted from the dry run and then from the deletion.
struct SmallHome {
    const char* what;
    std::function<void(CleanHome&)> build;
    CategoryId category;
    const char* name;
    ItemStatus predicted;
    std::uint64_t predicted_removed, predicted_remaining;
    ItemStatus outcome;
    std::uint64_t removed, remaining;
};

TEST(DeleterSmallHomes, PredictionThenDeletion) {
    using FR = FailReason;
    const ItemStatus removed = ItemStatus::removed();
    const ItemStatus partial = ItemStatus::partially_removed();
    const ItemStatus denied = ItemStatus::failed(FR::of(FR::Kind::AccessDenied));
    const ItemStatus too_deep = ItemStatus::failed(FR::of(FR::Kind::TooDeep));
    const ItemStatus not_here = ItemStatus::failed(FR::io(ENOTSUP));
    std::vector<std::unique_ptr<testutil::DatalessMark>> marks;  // live for one case
    // DatalessMark objects are kept here, so a mark stays in force until marks.clear() at the end
    // of its case.
    auto mark_dataless = [&marks](const std::string& path) {
        marks.push_back(std::make_unique<testutil::DatalessMark>(path));
    };
    const SmallHome cases[] = {
        {"a directory with a subdirectory",
         [](CleanHome& h) {
             put(h / ".cache/item/f1", "1");
             put(h / ".cache/item/f2", "2");
             put(h / ".cache/item/sub/f3", "3");
         },
         CategoryId::XdgCache, "item", removed, 5, 0, removed, 5, 0},
        {"an empty directory", [](CleanHome& h) { testutil::make_dirs(h / ".cache/item"); }, CategoryId::XdgCache,
         "item", removed, 1, 0, removed, 1, 0},
        {"a file", [](CleanHome& h) { put(h / ".cache/item", "f"); }, CategoryId::XdgCache, "item", removed, 1, 0,
         removed, 1, 0},
        {"a read-only subdirectory",
         [](CleanHome& h) {
             // y goes; x, ro and item remain.
             put(h / ".cache/item/ro/x", "x");
             put(h / ".cache/item/y", "y");
             ::chmod((h / ".cache/item/ro").c_str(), 0555);
         },
         CategoryId::XdgCache, "item", partial, 1, 3, partial, 1, 3},
        {"a read-only item directory",
         [](CleanHome& h) {
             // The item's own 0555 keeps x and y from going, so nothing is removed: AccessDenied,
             // with x, y and item remaining.
             put(h / ".cache/item/x", "x");
             put(h / ".cache/item/y", "y");
             ::chmod((h / ".cache/item").c_str(), 0555);
         },
         CategoryId::XdgCache, "item", denied, 0, 3, denied, 0, 3},
        {"a file in a read-only root",
         [](CleanHome& h) {
             put(h / ".npm/_logs", "log");
             ::chmod((h / ".npm").c_str(), 0555);
         },
         CategoryId::NpmCache, "_logs", denied, 0, 1, denied, 0, 1},
        {"a directory in a read-only root",
         [](CleanHome& h) {
             // x goes, while _cacache's own name in the 0555 root stays.
             put(h / ".npm/_cacache/x", "x");
             ::chmod((h / ".npm").c_str(), 0555);
         },
         CategoryId::NpmCache, "_cacache", partial, 1, 1, partial, 1, 1},
        // The locked link comes first: the file stays whichever link is last.
        {"a file with a second link in a read-only subdirectory",
         [](CleanHome& h) {
             // a-ro sorts before z-free. z-free's name goes (1), while link, a-ro and item remain
             // (3).
             put(h / ".cache/item/z-free", std::string(100000, 'l'));
             testutil::make_dirs(h / ".cache/item/a-ro");
             ::link((h / ".cache/item/z-free").c_str(), (h / ".cache/item/a-ro/link").c_str());
             ::chmod((h / ".cache/item/a-ro").c_str(), 0555);
         },
         CategoryId::XdgCache, "item", partial, 1, 3, partial, 1, 3},
        // Entries a removal cannot enter stay, with the directories above.
        {"a subdirectory that cannot be opened",
         [](CleanHome& h) {
             // closed cannot be opened, so x inside it is neither removed nor counted. free goes;
             // closed and item remain.
             put(h / ".cache/item/closed/x", "x");
             put(h / ".cache/item/free", "f");
             ::chmod((h / ".cache/item/closed").c_str(), 0);
         },
         CategoryId::XdgCache, "item", partial, 1, 2, partial, 1, 2},
        {"nothing but a subdirectory that cannot be opened",
         [](CleanHome& h) {
             // With nothing removable, the result is AccessDenied with closed and item remaining.
             put(h / ".cache/item/closed/x", "x");
             ::chmod((h / ".cache/item/closed").c_str(), 0);
         },
         CategoryId::XdgCache, "item", denied, 0, 2, denied, 0, 2},
        {"a subdirectory that cannot be opened two levels down",
         [](CleanHome& h) {
             // free goes; closed, a and item remain.
             put(h / ".cache/item/a/closed/x", "x");
             put(h / ".cache/item/a/free", "f");
             ::chmod((h / ".cache/item/a/closed").c_str(), 0);
         },
         CategoryId::XdgCache, "item", partial, 1, 3, partial, 1, 3},
        {"directories beyond the depth limit",
         [](CleanHome& h) {
             // As in the sixty-five-level test: a TooDeep failure, with the 65 directories and the
             // item remaining.
             std::string deep = h / ".cache/item";
             for (int i = 1; i <= 65; ++i) deep += "/d";
             put(deep + "/f", "x");
         },
         CategoryId::XdgCache, "item", too_deep, 0, 66, too_deep, 0, 66},
        {"a dataless file",
         [&](CleanHome& h) {
             put(h / ".cache/item/cloud", "c");
             put(h / ".cache/item/local", "l");
             // The dataless file stays and local goes, giving a partial removal with cloud and
             // item remaining.
             mark_dataless(h / ".cache/item/cloud");
         },
         CategoryId::XdgCache, "item", partial, 1, 2, partial, 1, 2},
        {"nothing but a dataless directory",
         [&](CleanHome& h) {
             put(h / ".cache/item/cloud/x", "c");
             // A dataless directory as the only content gives an ENOTSUP failure, with cloud and
             // item remaining.
             mark_dataless(h / ".cache/item/cloud");
         },
         CategoryId::XdgCache, "item", not_here, 0, 2, not_here, 0, 2},
        {"a link to a directory outside the home",
         [](CleanHome& h) {
             // The link is removed as a name and the directory it points to is not entered: the
             // link and the item, two removals.
             testutil::make_dirs(h / ".cache/item");
             ::symlink("/usr", (h / ".cache/item/usr").c_str());
         },
         CategoryId::XdgCache, "item", removed, 2, 0, removed, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CleanHome home;
        c.build(home);
        auto entry = plan_entry(home, c.category, 0, c.name, 0);
        const auto before = testutil::snapshot_tree(home.path());

        auto dry = run(home, {entry}, CleanMode::DryRun);
        // The dry run must leave the home unchanged, so the deletion that follows starts from the
        // same tree.
        EXPECT_EQ(testutil::snapshot_tree(home.path()), before);
        const auto& p = dry.report.outcomes.at(0);
        EXPECT_EQ(p.status, c.predicted);
        EXPECT_EQ(p.removed_entries, c.predicted_removed);
        EXPECT_EQ(p.remaining_entries, c.predicted_remaining);

        auto real = run(home, {entry}, CleanMode::Delete);
        const auto& o = real.report.outcomes.at(0);
        EXPECT_EQ(o.status, c.outcome);
        EXPECT_EQ(o.removed_entries, c.removed);
        EXPECT_EQ(o.remaining_entries, c.remaining);
        // The bytes promised are the bytes freed.
        EXPECT_EQ(p.removed_alloc_bytes, o.removed_alloc_bytes);
        // Only the item's own entries are gone.
        const std::string prefix = std::string(catalog_root(c.category)) + "/" + c.name;
        for (const auto& path : testutil::removed_paths(before, testutil::snapshot_tree(home.path()))) {
            EXPECT_TRUE(path == prefix || path.starts_with(prefix + "/")) << path;
        }
        ::chmod((home / ".npm").c_str(), 0755);
        // Dropping the marks here lets the next case start with no mark left in force.
        marks.clear();
    }
}

}  // namespace
