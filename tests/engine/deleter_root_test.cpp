// The deleter under conditions only root can prepare (immutable files, a
// volume mounted inside an item, an item of another owner), each run and
// checked as the unprivileged account in a private mount namespace.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/deleter.hpp"
#include "engine/scan.hpp"
#include "support/clean_home.hpp"
#include "support/live_home.hpp"
#include "support/sandbox.hpp"
#include "support/testutil.hpp"
#include "support/tree_snapshot.hpp"

namespace {

using engine::CategoryId;
using engine::CleanMode;
using engine::CleanReport;
using engine::FailReason;
using engine::ItemStatus;
using engine::PathOp;
using engine::SkipReason;
using testutil::Checks;
using testutil::NoApps;
using testutil::put;
using testutil::status_text;

void set_immutable(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("open " + path);
    int flags = 0;
    int rc = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
    flags |= FS_IMMUTABLE_FL;
    if (rc == 0) rc = ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
    if (rc != 0) throw std::runtime_error("cannot make " + path + " immutable");
}

// A marked test home made by root and handed to the account.
struct RootHome {
    testutil::TempDir dir{"vorlix-clean-root-"};
    std::string path = dir.path();
    explicit RootHome() { put(path + "/.vorlix-fixture", testutil::FIXTURE_MARKER); }
    std::string operator/(const std::string& rel) const { return path + "/" + rel; }
};

// Runs the plan in both modes as the account; `dry` and `real` check them.
struct Both {
    CleanReport dry;
    CleanReport real;
};

bool run_both(Checks& c, const std::string& home_path, const std::vector<engine::PlanEntry>& entries, Both& out) {
    auto home = engine::Home::fixture(home_path);
    if (!home) {
        c.fail("the test home does not open");
        return false;
    }
    NoApps apps;
    std::atomic<bool> never{false};
    auto plan = testutil::plan_of(*home, entries);
    out.dry = engine::clean::execute(*home, plan, testutil::authority_for(*home, CleanMode::DryRun), apps, never, {});
    out.real = engine::clean::execute(*home, plan, testutil::authority_for(*home, CleanMode::Delete), apps, never, {});
    return out.dry.outcomes.size() == entries.size() && out.real.outcomes.size() == entries.size();
}

TEST(DeleterAsRoot, ImmutableFilesStay) {
    SKIP_UNLESS_ROOT("prepare immutable files and mounts");
    RootHome h;
    put(h / ".cache/item/a/b/stuck", std::string(8192, 's'));
    put(h / ".cache/item/a/free", "x");
    put(h / ".cache/item/other", "y");
    put(h / ".cache/lone", "z");
    testutil::give_tree(h.path, *account);
    set_immutable(h / ".cache/item/a/b/stuck");
    set_immutable(h / ".cache/lone");

    auto failures = testutil::in_private_mounts({}, [&](Checks& c) {
        std::vector<engine::PlanEntry> entries{
            testutil::plan_entry(h.path, CategoryId::XdgCache, 0, "item", 0),
            testutil::plan_entry(h.path, CategoryId::XdgCache, 0, "lone", 1),
        };
        Both r;
        if (!run_both(c, h.path, entries, r)) return c.fail("no outcomes");

        // Prediction: a, b, stuck, free, other measured; stuck, b and a stuck.
        const auto& pd = r.dry.outcomes[0];
        c.expect(pd.status == ItemStatus::partially_removed(), "dry item: " + status_text(pd.status));
        c.expect(pd.removed_entries == 2, "dry item removes free and other");
        c.expect(pd.remaining_entries == 4, "dry item keeps stuck, b, a and itself");
        c.expect(r.dry.outcomes[1].status == ItemStatus::failed(FailReason::of(FailReason::Kind::NotPermitted)),
                 "dry lone: " + status_text(r.dry.outcomes[1].status));

        // Deletion: the same.
        const auto& rd = r.real.outcomes[0];
        c.expect(rd.status == ItemStatus::partially_removed(), "real item: " + status_text(rd.status));
        c.expect(rd.removed_entries == 2, "real item removed free and other");
        c.expect(rd.remaining_entries == 4, "real item keeps stuck, b, a and itself");
        c.expect(!rd.errors.empty() && rd.errors[0].op == PathOp::Unlink && rd.errors[0].err == EPERM &&
                     rd.errors[0].display_path == "~/.cache/item/a/b/stuck",
                 "the immutable file fails to unlink with EPERM");
        const auto& lone = r.real.outcomes[1];
        c.expect(lone.status == ItemStatus::failed(FailReason::of(FailReason::Kind::NotPermitted)),
                 "real lone: " + status_text(lone.status));
        c.expect(lone.remaining_entries == 1, "lone remains");
        c.expect(testutil::read_file(h / ".cache/item/a/b/stuck") == std::string(8192, 's'), "stuck file intact");
        c.expect(testutil::read_file(h / ".cache/lone") == "z", "lone file intact");
        struct stat st {};
        c.expect(::lstat((h / ".cache/item/other").c_str(), &st) != 0, "other is gone");
    });
    EXPECT_EQ(failures, "");
}

TEST(DeleterAsRoot, MountsInsideAnItemAreLeft) {
    SKIP_UNLESS_ROOT("prepare immutable files and mounts");
    RootHome h;
    testutil::TempDir source{"vorlix-bind-src-"};
    put(source / "on-bind", "keep");
    put(h / ".cache/item/files/one", "1");
    testutil::make_dirs(h / ".cache/item/tmp");
    testutil::make_dirs(h / ".cache/item/bound");
    testutil::make_dirs(h / ".cache/only-mount/bound");
    testutil::give_tree(h.path, *account);
    testutil::give_tree(source.path(), *account);
    const std::string opts = "uid=" + std::to_string(account->uid) + ",gid=" + std::to_string(account->gid) +
                             ",mode=0755";

    auto failures = testutil::in_private_mounts(
        [&] {
            testutil::mount_tmpfs(h / ".cache/item/tmp", opts);
            put(h / ".cache/item/tmp/on-tmpfs", "keep");
            testutil::give_tree(h / ".cache/item/tmp", *account);
            testutil::bind_mount(source.path(), h / ".cache/item/bound");
            testutil::bind_mount(source.path(), h / ".cache/only-mount/bound");
        },
        [&](Checks& c) {
            const auto before_tmp = testutil::snapshot_tree(h / ".cache/item/tmp");
            const auto before_bound = testutil::snapshot_tree(source.path());
            Both r;
            if (!run_both(c, h.path,
                          {testutil::plan_entry(h.path, CategoryId::XdgCache, 0, "item", 0),
                           testutil::plan_entry(h.path, CategoryId::XdgCache, 0, "only-mount", 1)},
                          r)) {
                return c.fail("no outcomes");
            }
            // The prediction leaves the mount points and the item, as the
            // deletion does.
            for (const CleanReport* report : {&r.dry, &r.real}) {
                const std::string mode = report->dry_run ? "dry: " : "real: ";
                const auto& item = report->outcomes[0];
                c.expect(item.status == ItemStatus::partially_removed(), mode + status_text(item.status));
                c.expect(item.removed_entries == 2, mode + "files and one removed: " +
                                                        std::to_string(item.removed_entries));
                c.expect(item.remaining_entries == 3, mode + "two mount points and the item remain: " +
                                                          std::to_string(item.remaining_entries));
                const auto& only = report->outcomes[1];
                c.expect(only.status == ItemStatus::failed(FailReason::io(EXDEV)), mode + status_text(only.status));
                c.expect(only.removed_entries == 0 && only.remaining_entries == 2,
                         mode + "the mount point and its item stay");
            }
            const auto& o = r.real.outcomes[0];
            c.expect(o.status == ItemStatus::partially_removed(), "real: " + status_text(o.status));
            c.expect(o.removed_entries == 2, "files and one removed");
            c.expect(o.remaining_entries == 3, "two mount points and the item remain");
            c.expect(o.errors.size() == 2, "two volume failures");
            for (const auto& e : o.errors) {
                c.expect(e.op == PathOp::Volume && e.err == EXDEV, "volume failure for " + e.display_path);
            }
            c.expect(testutil::snapshot_tree(h / ".cache/item/tmp") == before_tmp, "tmpfs untouched");
            c.expect(testutil::snapshot_tree(source.path()) == before_bound, "bind source untouched");
        });
    EXPECT_EQ(failures, "");
}

// tmpfs counts links beyond 65,535 (ext4 stops at 65,000), so only there a
// file can have more links than the 16-bit count shows.
TEST(DeleterAsRoot, LinkCountsBeyondSixteenBits) {
    SKIP_UNLESS_ROOT("prepare immutable files and mounts");
    testutil::TempDir t{"vorlix-links-"};
    const std::string h = t / "home";
    testutil::make_dirs(h);
    if (::chown(h.c_str(), account->uid, account->gid) != 0) FAIL() << "chown";
    const std::string opts = "uid=" + std::to_string(account->uid) + ",gid=" + std::to_string(account->gid) +
                             ",mode=0755,nr_inodes=0";

    auto failures = testutil::in_private_mounts([&] { testutil::mount_tmpfs(h, opts); }, [&](Checks& c) {
        put(h + "/.vorlix-fixture", testutil::FIXTURE_MARKER);
        // over: 65,535 links inside the item and two outside it (65,537).
        // many: 66,000 links, all inside the item.
        auto links = [&](const std::string& first, const std::string& dir, int n) {
            testutil::make_dirs(dir);
            for (int i = 0; i < n; ++i) {
                if (::link(first.c_str(), (dir + "/l" + std::to_string(i)).c_str()) != 0) {
                    throw std::runtime_error("link " + std::to_string(i) + ": " + std::strerror(errno));
                }
            }
        };
        put(h + "/.cache/over/f", std::string(8192, 'o'));
        links(h + "/.cache/over/f", h + "/.cache/over/more", 65534);
        links(h + "/.cache/over/f", h + "/.cache/keep", 2);
        put(h + "/.cache/many/f", std::string(8192, 'm'));
        links(h + "/.cache/many/f", h + "/.cache/many/more", 65999);
        const std::uint64_t bytes = testutil::alloc_of(h + "/.cache/over/f");
        c.expect(bytes > 0, "the file takes room");

        auto home = engine::Home::fixture(h);
        if (!home) return c.fail("the test home does not open");
        engine::FixedApps apps({});
        std::atomic<bool> never{false};
        const auto scan = engine::scan::scan(*home, apps, never, {});
        for (const auto& item : scan.items) {
            if (item.display_path == "~/.cache/over") {
                c.expect(item.alloc_bytes == 0, "over: nothing of it is freed: " + std::to_string(item.alloc_bytes));
                c.expect(item.shared_bytes == bytes, "over: the file is shared: " + std::to_string(item.shared_bytes));
            } else if (item.display_path == "~/.cache/many") {
                c.expect(item.alloc_bytes == bytes, "many: the file counts once: " + std::to_string(item.alloc_bytes));
                c.expect(item.shared_bytes == 0, "many: nothing shared: " + std::to_string(item.shared_bytes));
            }
        }

        Both r;
        if (!run_both(c, h,
                      {testutil::plan_entry(h, CategoryId::XdgCache, 0, "over", 0),
                       testutil::plan_entry(h, CategoryId::XdgCache, 0, "many", 1)},
                      r)) {
            return c.fail("no outcomes");
        }
        for (const CleanReport* report : {&r.dry, &r.real}) {
            const std::string mode = report->dry_run ? "dry: " : "real: ";
            c.expect(report->outcomes[0].status == ItemStatus::removed(), mode + "over removed");
            c.expect(report->outcomes[1].status == ItemStatus::removed(), mode + "many removed");
            c.expect(report->outcomes[0].removed_alloc_bytes == 0,
                     mode + "over frees nothing: " + std::to_string(report->outcomes[0].removed_alloc_bytes));
            c.expect(report->outcomes[1].removed_alloc_bytes == bytes,
                     mode + "many frees its file: " + std::to_string(report->outcomes[1].removed_alloc_bytes));
            c.expect(report->shared_unfreed_bytes == bytes,
                     mode + "over's file stays: " + std::to_string(report->shared_unfreed_bytes));
        }
        c.expect(testutil::read_file(h + "/.cache/keep/l0") == std::string(8192, 'o'), "the outside link keeps it");
    });
    EXPECT_EQ(failures, "");
}

TEST(DeleterAsRoot, ItemsOfAnotherOwnerAreSkipped) {
    SKIP_UNLESS_ROOT("prepare immutable files and mounts");
    RootHome h;
    put(h / ".cache/roots/file", "x");
    testutil::make_dirs(h / ".cache");
    testutil::give_tree(h.path, *account);
    // The item and its contents stay root's.
    if (::lchown((h / ".cache/roots").c_str(), 0, 0) != 0 || ::lchown((h / ".cache/roots/file").c_str(), 0, 0) != 0) {
        FAIL() << "chown";
    }
    auto failures = testutil::in_private_mounts({}, [&](Checks& c) {
        Both r;
        if (!run_both(c, h.path, {testutil::plan_entry(h.path, CategoryId::XdgCache, 0, "roots", 0)}, r)) {
            return c.fail("no outcomes");
        }
        const auto want = ItemStatus::skipped(SkipReason::Kind::OtherOwner);
        c.expect(r.dry.outcomes[0].status == want, "dry: " + status_text(r.dry.outcomes[0].status));
        c.expect(r.real.outcomes[0].status == want, "real: " + status_text(r.real.outcomes[0].status));
        struct stat st {};
        c.expect(::lstat((h / ".cache/roots/file").c_str(), &st) == 0, "file stays");
    });
    EXPECT_EQ(failures, "");
}

}  // namespace

namespace {

TEST(DeleterAsRoot, RunningAsRootSkipsEverything) {
    if (!testutil::is_root()) GTEST_SKIP() << "needs root";
    // The home constructors refuse root, so the record is made by hand here:
    // the deleter itself must refuse as well.
    testutil::TempDir dir{"vorlix-clean-asroot-"};
    put(dir / ".cache/item/file", "x");
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto st = engine::sys::stat_fd(fd);
    ASSERT_TRUE(st.has_value());
    engine::Home home(dir.path(), st->dev, st->ino, st->mnt_id, fd, 0, engine::HomeKind::Fixture);
    auto entry = testutil::plan_entry(dir.path(), CategoryId::XdgCache, 0, "item", 0);
    NoApps apps;
    std::atomic<bool> never{false};
    auto report = engine::clean::execute(home, testutil::plan_of(home, {entry}),
                                         testutil::authority_for(home, CleanMode::Delete), apps, never, {});
    ASSERT_EQ(report.outcomes.size(), 1u);
    EXPECT_EQ(report.outcomes[0].status, ItemStatus::skipped(SkipReason::Kind::HomeChanged));
    EXPECT_EQ(testutil::read_file(dir / ".cache/item/file"), "x");
}

}  // namespace

namespace {

// On the account's own home only the window deletes: an authority that
// deletes for the command line or a self test is refused before its first
// entry, however it was made, and the command line's dry run only predicts.
TEST(DeleterAsRoot, OnTheLiveHomeOnlyTheWindowDeletes) {
    SKIP_UNLESS_ROOT("prepare immutable files and mounts");
    testutil::LiveHome live;
    using engine::Origin;
    struct Row {
        const char* what;
        std::optional<engine::Authority> (*make)(const engine::Home&);
        ItemStatus want;
        bool deleted;
    };
    const Row rows[] = {
        {"the window, resolved",
         [](const engine::Home& h) {
             auto a = engine::Authority::resolve(h, Origin::App, false, std::nullopt);
             return a ? std::optional(*a) : std::nullopt;
         },
         ItemStatus::removed(), true},
        {"the command line's dry run, resolved",
         [](const engine::Home& h) {
             auto a = engine::Authority::resolve(h, Origin::Cli, true, std::nullopt);
             return a ? std::optional(*a) : std::nullopt;
         },
         ItemStatus::removed(), false},
        {"a self test deleting, made by hand",
         [](const engine::Home& h) {
             return std::optional(engine::AuthorityForge::make(h.dev(), h.ino(), Origin::SelfTest, CleanMode::Delete));
         },
         ItemStatus::skipped(SkipReason::Kind::HomeChanged), false},
        {"the command line deleting, made by hand",
         [](const engine::Home& h) {
             return std::optional(engine::AuthorityForge::make(h.dev(), h.ino(), Origin::Cli, CleanMode::Delete));
         },
         ItemStatus::skipped(SkipReason::Kind::HomeChanged), false},
    };
    auto failures = live.run([&](Checks& c) {
        auto home = engine::Home::live_from_passwd();
        if (!home || home->path() != live.path()) return c.fail("the live home does not open");
        NoApps apps;
        std::atomic<bool> never{false};
        for (const auto& row : rows) {
            put(live / ".cache/item/file", "x");
            const auto authority = row.make(*home);
            if (!authority) {
                c.fail(std::string(row.what) + ": no authority");
                continue;
            }
            auto entry = testutil::plan_entry(live.path(), CategoryId::XdgCache, 0, "item", 0);
            auto report = engine::clean::execute(*home, testutil::plan_of(*home, {entry}), *authority, apps, never, {});
            c.expect(report.outcomes.size() == 1 && report.outcomes[0].status == row.want,
                     std::string(row.what) + ": " +
                         (report.outcomes.empty() ? "no outcome" : status_text(report.outcomes[0].status)));
            struct stat st {};
            const bool gone = ::lstat((live / ".cache/item").c_str(), &st) != 0;
            c.expect(gone == row.deleted, std::string(row.what) + (gone ? ": the item went" : ": the item stayed"));
        }
    });
    EXPECT_EQ(failures, "");
}

}  // namespace
