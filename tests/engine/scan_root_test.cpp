// The scanner under conditions only root can prepare: other volumes (tmpfs
// and bind mounts) in a private mount namespace, entries of another owner,
// immutable and append-only entries. Each scan runs as the unprivileged
// account.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/home.hpp"
#include "engine/report.hpp"
#include "engine/scan.hpp"
#include "support/sandbox.hpp"
#include "support/testutil.hpp"

namespace {

using engine::BlockReason;
using engine::ItemState;
using engine::ScanItem;
using engine::ScanReport;
using testutil::Checks;
using testutil::make_dirs;
using testutil::TempDir;
using testutil::write_file;

using testutil::give_tree;

using testutil::set_inode_flags;

using testutil::alloc_of;

// Walks the report's items in order and returns the first whose display path matches exactly, or
// null. Callers pass the "~/..." form the report shows, and a null result becomes one recorded
// failure in check_item instead of a dereference.
const ScanItem* item_at(const ScanReport& r, const std::string& display_path) {
    for (const auto& item : r.items) {
        if (item.display_path == display_path) return &item;
    }
    return nullptr;
}

// Opens the path as a fixture home and scans it with an empty application list, a cancel flag that
// never turns true and no progress callback. If the home does not open, the failure goes into c
// and an empty report is returned, so every later lookup also fails visibly.
ScanReport scan_as_account(const std::string& home_path, Checks& c) {
    auto home = engine::Home::fixture(home_path);
    if (!home) {
        c.fail("the test home does not open");
        return {};
    }
    engine::FixedApps apps({});
    const std::atomic<bool> cancel{false};
    return engine::scan::scan(*home, apps, cancel, {});
}

// Compares the fields of an item that a case names.
struct Expect {
    // The display path in the report's "~/..." form, matched exactly by item_at.
    const char* path;
    ItemState state;
    // Entries of the item, counting the item itself: an item that is one mount point reports 1.
    std::uint64_t entries;
    bool partial;
    // Zero by default, so cases without stuck entries can leave it out.
    std::uint64_t stuck_entries = 0;
};

// Checks state, entries, partial and stuck entries against the case and also demands zero
// unreadable entries, which is not a field of Expect because no case here has any. A missing item
// records one failure and returns before the field checks.
void check_item(Checks& c, const ScanReport& r, const Expect& e) {
    const ScanItem* item = item_at(r, e.path);
    if (!item) return c.fail(std::string(e.path) + ": no item");
    c.expect(item->state == e.state, std::string(e.path) + ": state");
    c.expect(item->entries == e.entries, std::string(e.path) + ": entries " + std::to_string(item->entries));
    c.expect(item->partial == e.partial, std::string(e.path) + ": partial");
    c.expect(item->stuck_entries == e.stuck_entries,
             std::string(e.path) + ": stuck entries " + std::to_string(item->stuck_entries));
    c.expect(item->unreadable == 0, std::string(e.path) + ": unreadable " + std::to_string(item->unreadable));
}

TEST(ScanAsRoot, OtherVolumesAreNeitherEnteredNorTaken) {
    SKIP_UNLESS_ROOT("prepare mounts and owners");
    TempDir t;
    // The test home; src sits beside it, outside the home, and serves as the source of both bind
    // mounts.
    const std::string h = t / "h";
    make_dirs(t / "src");
    write_file(t / "src/inside", std::string(9000, 's'));
    make_dirs(h + "/Library/Logs/with-mounts/tmp");
    make_dirs(h + "/Library/Logs/with-mounts/bind");
    write_file(h + "/Library/Logs/with-mounts/plain.bin", std::string(9000, 'p'));
    make_dirs(h + "/Library/Logs/mnt-item");
    make_dirs(h + "/Library/Logs/bind-item");
    make_dirs(h + "/go/pkg/mod");
    // Written before give_tree, so the account owns this file like every other entry of the home.
    write_file(h + "/.vorlix-fixture", "vorlix fixture home v1\n");
    // Hands the home and src to the unprivileged account before any mount, so the scan later reads
    // its own files; the tmpfs volumes get the same owner through opts.
    give_tree(h, *account);
    give_tree(t / "src", *account);
    // Mount options that give each tmpfs root to the account with mode 0755; for an account with
    // uid and gid 1000 this reads "uid=1000,gid=1000,mode=0755".
    const std::string opts = "uid=" + std::to_string(account->uid) + ",gid=" + std::to_string(account->gid) +
                             ",mode=0755";

    // The first lambda prepares mounts inside a private mount namespace, the second runs the
    // checks; the returned string gathers the failures and is empty when all checks hold.
    auto failures = testutil::in_private_mounts(
        [&] {
            testutil::mount_tmpfs(h + "/Library/Logs/with-mounts/tmp", opts);
            // Written after the tmpfs mount, so "hidden" lives on the tmpfs and not on the home's
            // volume; its 9000 bytes must not reach with-mounts.
            write_file(h + "/Library/Logs/with-mounts/tmp/hidden", std::string(9000, 'h'));
            testutil::bind_mount(t / "src", h + "/Library/Logs/with-mounts/bind");
            testutil::mount_tmpfs(h + "/Library/Logs/mnt-item", opts);
            testutil::bind_mount(t / "src", h + "/Library/Logs/bind-item");
            // The guide category's root item is itself a mount point; the case expects it advice
            // only and partial rather than blocked.
            testutil::mount_tmpfs(h + "/go/pkg/mod", opts);
        },
        [&](Checks& c) {
            const ScanReport r = scan_as_account(h, c);
            const ItemState other_volume = ItemState::blocked(BlockReason::of(BlockReason::Kind::OtherVolume));
            // with-mounts counts 4 entries (itself, tmp, bind, plain.bin): the two mount points
            // are counted but not entered, which makes the item partial, and both are stuck. The
            // items that are themselves mount points are blocked with 1 entry.
            const Expect cases[] = {
                // The two mount points inside are counted as entries, not
                // entered, and stay: a removal leaves them.
                {"~/Library/Logs/with-mounts", ItemState::selectable(), 4, true, 2},
                {"~/Library/Logs/mnt-item", other_volume, 1, false},
                {"~/Library/Logs/bind-item", other_volume, 1, false},  // same device, other mount
                {"~/go/pkg/mod", ItemState::advice_only(), 1, true},
            };
            // Each case is checked on its own; a missing item fails once and the loop goes on to
            // the next case.
            for (const auto& e : cases) check_item(c, r, e);
            if (const ScanItem* w = item_at(r, "~/Library/Logs/with-mounts")) {
                // Only plain.bin's blocks count: tmp/hidden and src/inside seen through bind are
                // both 9000 bytes on other mounts and are excluded.
                c.expect(w->alloc_bytes == alloc_of(h + "/Library/Logs/with-mounts/plain.bin"),
                         "only the file on the home's volume counts");
            }
        });
    EXPECT_EQ(failures, "");
}

TEST(ScanAsRoot, OtherOwnersAndLockFlags) {
    SKIP_UNLESS_ROOT("prepare mounts and owners");
    TempDir t;
    const std::string h = t / "h";
    const std::string logs = h + "/Library/Logs";
    make_dirs(logs + "/rootowned");
    make_dirs(logs + "/mixed/rootdir");
    write_file(logs + "/mixed/rootdir/f", std::string(9000, 'f'));
    write_file(logs + "/mixed/rootfile", std::string(9000, 'r'));
    make_dirs(logs + "/frozen/a");
    make_dirs(logs + "/frozen/flagdir");
    write_file(logs + "/frozen/a/imm", std::string(9000, 'i'));
    write_file(logs + "/frozen/a/ok", std::string(9000, 'o'));
    write_file(logs + "/frozen/flagdir/x", std::string(9000, 'x'));
    write_file(logs + "/frozen/app", std::string(9000, 'a'));
    write_file(logs + "/immfile.log", std::string(9000, 'l'));
    write_file(h + "/.vorlix-fixture", "vorlix fixture home v1\n");
    give_tree(h, *account);
    // Ownership passes to root only after give_tree, so exactly these four entries belong to root
    // while the rest stays the account's.
    for (const std::string& p : {logs + "/rootowned", logs + "/mixed/rootdir", logs + "/mixed/rootdir/f",
                                logs + "/mixed/rootfile"}) {
        // lchown changes the entry itself and never follows a link.
        ASSERT_EQ(::lchown(p.c_str(), 0, 0), 0) << p;
    }
    // The first flag decides whether the file system takes inode flags at all: if not, the whole
    // test is skipped; once it worked, the later flags are asserted.
    if (int e = set_inode_flags(logs + "/frozen/a/imm", FS_IMMUTABLE_FL); e != 0) {
        GTEST_SKIP() << "this file system takes no immutable flag: " << std::strerror(e);
    }
    // An immutable directory: neither it nor its file x can be removed.
    ASSERT_EQ(set_inode_flags(logs + "/frozen/flagdir", FS_IMMUTABLE_FL), 0);
    // Append-only: app can grow but cannot be unlinked, so it counts as stuck.
    ASSERT_EQ(set_inode_flags(logs + "/frozen/app", FS_APPEND_FL), 0);
    ASSERT_EQ(set_inode_flags(logs + "/immfile.log", FS_IMMUTABLE_FL), 0);

    // No mounts are needed; the private namespace only provides the run as the account.
    auto failures = testutil::in_private_mounts(nullptr, [&](Checks& c) {
        const ScanReport r = scan_as_account(h, c);
        // mixed counts itself, rootdir, rootdir/f and rootfile. frozen counts itself, a, flagdir,
        // a/imm, a/ok, flagdir/x and app, which is 7, of which a/ok and frozen itself are not
        // stuck.
        const Expect cases[] = {
            {"~/Library/Logs/rootowned", ItemState::blocked(BlockReason::of(BlockReason::Kind::OtherOwner)), 1, false},
            // The root-owned directory keeps its file (EACCES) and so stays
            // itself; the root-owned file directly in the item can go.
            {"~/Library/Logs/mixed", ItemState::selectable(), 4, false, 2},
            // a/imm and a, flagdir/x and flagdir, and app.
            {"~/Library/Logs/frozen", ItemState::selectable(), 7, false, 5},
            {"~/Library/Logs/immfile.log", ItemState::selectable(), 1, false, 1},
        };
        for (const auto& e : cases) check_item(c, r, e);

        if (const ScanItem* m = item_at(r, "~/Library/Logs/mixed")) {
            // Only rootdir/f's bytes are stuck; rootfile counts toward the item's bytes but can be
            // removed.
            c.expect(m->stuck_alloc_bytes == alloc_of(logs + "/mixed/rootdir/f"), "mixed: stuck bytes");
            c.expect(m->alloc_bytes == alloc_of(logs + "/mixed/rootdir/f") + alloc_of(logs + "/mixed/rootfile"),
                     "mixed: bytes");
        }
        if (const ScanItem* f = item_at(r, "~/Library/Logs/frozen")) {
            // The stuck bytes are those of the immutable file, the file in the immutable directory
            // and the append-only file; a/ok is free.
            c.expect(f->stuck_alloc_bytes == alloc_of(logs + "/frozen/a/imm") + alloc_of(logs + "/frozen/flagdir/x") +
                                                 alloc_of(logs + "/frozen/app"),
                     "frozen: stuck bytes");
            // Inode flags make entries stuck but are not counted as locked directories: every
            // directory here keeps owner write.
            c.expect(f->locked_dirs == 0, "frozen: no locked directory");
        }
        if (const ScanItem* l = item_at(r, "~/Library/Logs/immfile.log")) {
            // The whole file is stuck, and the bytes compared are not zero, so the equality is not
            // met trivially.
            c.expect(l->stuck_alloc_bytes == l->alloc_bytes && l->alloc_bytes > 0, "immfile.log: stuck bytes");
        }

        // The first reason of a measurement: EPERM for a flag.
        int fd = ::open((logs + "/frozen/a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Measures frozen/a on its own, at depth 0 with a fresh link map, to read the reason of
        // its first stuck entry.
        auto st = engine::sys::stat_fd(fd);
        auto home = engine::Home::fixture(h);
        if (!st || !home) return c.fail("cannot open frozen/a");
        engine::scan::LinkMap links;
        const std::atomic<bool> cancel{false};
        auto totals = engine::scan::measure_dir(fd, *st, home->ref(), 0, links, cancel, {});
        ::close(fd);
        // An inode flag gives EPERM, where a directory without owner write gives EACCES.
        c.expect(totals.first_reason == EPERM, "frozen/a: first reason EPERM");
        // Only imm is stuck; ok can go and frozen/a itself is the measured directory.
        c.expect(totals.stuck_entries == 1, "frozen/a: one stuck entry");
    });
    // Any failure gathered inside the namespace shows here as a non-empty string.
    EXPECT_EQ(failures, "");
}

}  // namespace
