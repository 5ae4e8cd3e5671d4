// The tree remover on real temporary directories, run as the unprivileged
// account.
#include "engine/remove.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/dataless.hpp"
#include "support/testutil.hpp"
#include "support/tree_snapshot.hpp"

namespace {

using engine::PathError;
using engine::PathOp;
using engine::clean::DirFrame;
using engine::clean::RemoveContext;
using engine::clean::RemoveTotals;
using testutil::exists;

// Device, inode and mount identity of an open descriptor, as the remover's frames and context
// expect them.
struct Ident {
    std::uint64_t dev = 0, ino = 0, mnt = 0;
};

// Reads the identity through engine::sys::stat_fd; the expectation marks the test failed when the
// stat yields nothing.
Ident ident_of(int fd) {
    auto st = engine::sys::stat_fd(fd);
    EXPECT_TRUE(st.has_value());
    return Ident{st->dev, st->ino, st->mnt_id};
}

// A root directory with one item directory in it, both open.
struct Item {
    // The item directory is made in the constructor but opened only by open(), so a test can
    // change the tree before or after the descriptors exist.
    testutil::TempDir root_dir{"vorlix-remove-"};
    std::string item = root_dir / "item";
    // -1 until open() runs, so the destructor closes only descriptors that were really opened.
    int root_fd = -1;
    int item_fd = -1;

    Item() { testutil::make_dirs(item); }
    ~Item() {
        if (item_fd >= 0) ::close(item_fd);
        if (root_fd >= 0) ::close(root_fd);
    }

    // O_DIRECTORY makes either open fail on anything but a directory; both descriptors stay open
    // until the Item is destroyed.
    void open() {
        root_fd = ::open(root_dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        item_fd = ::open(item.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(root_fd, 0);
        ASSERT_GE(item_fd, 0);
    }
};

// Runs the remover on the item with counters for its callbacks.
struct Removal {
    // Shared with the remover through the context: the cancel test sets it from on_enter while the
    // removal is running and expects the remover to see it.
    std::atomic<bool> cancel{false};
    RemoveTotals totals;
    // Depth of each directory the remover enters, in the order it enters them.
    std::vector<std::uint16_t> entered;
    // One (entries, bytes) pair for each progress call.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    // Optional extra hook run after the depth is recorded; tests use it to cancel or to rearrange
    // the tree at a chosen depth.
    std::function<void(std::uint16_t)> on_enter;

    // Opens the item, builds the context from the root's device and mount, and removes everything
    // below the item, collecting results in totals.
    void remove(Item& item) {
        item.open();
        Ident root = ident_of(item.root_fd);
        // The size callback counts a file's allocation only when it has a single link, so removing
        // one name of a hard-linked file adds nothing to removed_alloc.
        RemoveContext ctx{cancel, root.dev, root.mnt,
                          [](const engine::FileStat& st) { return st.link_count > 1 ? 0 : st.alloc_bytes(); },
                          [this](std::uint16_t d) {
                              entered.push_back(d);
                              if (on_enter) on_enter(d);
                          },
                          [this](std::uint64_t e, std::uint64_t b) { progress.emplace_back(e, b); }};
        // The item's own identity, used with the root's device and inode to check that the item
        // still sits under the root.
        const Ident self = ident_of(item.item_fd);
        // The frame is the item's descriptor, the identity of the parent it must still be under,
        // no parent frame, and its own identity.
        DirFrame frame{item.item_fd, root.dev, root.ino, nullptr, self.dev, self.ino};
        // "~/item" prefixes every display path in totals.errors, and 0 is the starting depth,
        // which is why entered begins with 0.
        engine::clean::remove_tree(frame, "~/item", 0, ctx, totals);
    }
};

// Lists the relative paths of a snapshot; an emptied directory yields only ".", its own entry.
std::vector<std::string> entries_of(const std::string& dir) {
    auto snap = testutil::snapshot_tree(dir);
    std::vector<std::string> out;
    for (const auto& [p, e] : snap) out.push_back(p);
    return out;
}

// 10 directories of 1,000 files give 10,000 files plus 10 directories; progress fires at 4096 and
// 8192, and the next step, 12288, lies beyond 10,010, so there are exactly two calls.
TEST(RemoveTree, EmptiesALargeTreeWithProgressEvery4096) {
    Item item;
    // 10 directories of 1,000 files each: 10,010 entries below the item.
    for (int d = 0; d < 10; ++d) {
        std::string dir = item.item + "/d" + std::to_string(d);
        testutil::make_dirs(dir);
        for (int f = 0; f < 1000; ++f) {
            int fd = ::open((dir + "/f" + std::to_string(f)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }
    Removal run;
    run.remove(item);
    EXPECT_EQ(run.totals.removed_entries, 10010u);
    EXPECT_EQ(run.totals.remaining_entries, 0u);
    EXPECT_TRUE(run.totals.errors.empty());
    EXPECT_FALSE(run.totals.aborted);
    EXPECT_FALSE(run.totals.moved);
    ASSERT_EQ(run.progress.size(), 2u);
    EXPECT_EQ(run.progress[0].first, 4096u);
    EXPECT_EQ(run.progress[1].first, 8192u);
    // Depth 0 for the item, then depth 1 once for each of the ten subdirectories.
    std::vector<std::uint16_t> want{0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(run.entered, want);
    // The item directory itself stays: the deleter removes it.
    EXPECT_EQ(entries_of(item.item), std::vector<std::string>{"."});
}

// Links to a file and to a directory outside the item must be unlinked without their targets being
// touched; the outside tree is snapshotted first to prove that.
TEST(RemoveTree, CountsBytesOfRemovedFilesAndUnlinksLinksWithoutFollowing) {
    Item item;
    testutil::TempDir outside{"vorlix-outside-"};
    testutil::write_file(outside / "target.txt", "keep me");
    testutil::make_dirs(outside / "dir");
    testutil::write_file(outside / "dir/inner", "inner");
    auto before = testutil::snapshot_tree(outside.path());

    testutil::write_file(item.item + "/data", std::string(10000, 'x'));
    ASSERT_EQ(::symlink((outside / "target.txt").c_str(), (item.item + "/to-file").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "dir").c_str(), (item.item + "/to-dir").c_str()), 0);
    ASSERT_EQ(::mkfifo((item.item + "/fifo").c_str(), 0644), 0);
    // Taken before the removal, because the file is gone afterwards.
    struct stat st {};
    ASSERT_EQ(::lstat((item.item + "/data").c_str(), &st), 0);

    Removal run;
    run.remove(item);
    // data, to-file, to-dir and fifo.
    EXPECT_EQ(run.totals.removed_entries, 4u);
    // st_blocks counts 512-byte units, so the expected total is the data file's allocation.
    EXPECT_EQ(run.totals.removed_alloc, static_cast<std::uint64_t>(st.st_blocks) * 512);
    EXPECT_EQ(run.totals.remaining_entries, 0u);
    EXPECT_EQ(entries_of(item.item), std::vector<std::string>{"."});
    // An unchanged outside tree shows that neither link was followed.
    EXPECT_EQ(testutil::snapshot_tree(outside.path()), before);
}

TEST(RemoveTree, ReadOnlySubdirectoryKeepsItsFilesAndEveryDirectoryAbove) {
    Item item;
    testutil::make_dirs(item.item + "/a/locked");
    testutil::write_file(item.item + "/a/locked/one", "1");
    testutil::write_file(item.item + "/a/locked/two", "2");
    testutil::write_file(item.item + "/a/free", "3");
    testutil::write_file(item.item + "/b", "4");
    // 0555 leaves locked readable but not writable, so its listing works while each unlink inside
    // it fails with EACCES.
    ASSERT_EQ(::chmod((item.item + "/a/locked").c_str(), 0555), 0);

    Removal run;
    run.remove(item);
    // one, two, locked and a stay; free and b go.
    EXPECT_EQ(run.totals.removed_entries, 2u);
    EXPECT_EQ(run.totals.remaining_entries, 4u);
    // Only the two unlinks are errors; the non-empty directories locked and a that stay above them
    // add no error of their own.
    ASSERT_EQ(run.totals.errors.size(), 2u);
    EXPECT_EQ(run.totals.errors[0], (PathError{"~/item/a/locked/one", EACCES, PathOp::Unlink}));
    EXPECT_EQ(run.totals.errors[1], (PathError{"~/item/a/locked/two", EACCES, PathOp::Unlink}));
    EXPECT_TRUE(exists(item.item + "/a/locked/one"));
    EXPECT_FALSE(exists(item.item + "/a/free"));
    EXPECT_FALSE(exists(item.item + "/b"));
}

// 25 failures: only the first 20 paths are kept, and the other 5 are counted in more_errors.
TEST(RemoveTree, KeepsTwentyFailedPathsAndCountsTheRest) {
    Item item;
    testutil::make_dirs(item.item + "/locked");
    for (int i = 0; i < 25; ++i) {
        // Room for "f24" and its terminator; %02d keeps the names two digits wide.
        char name[16];
        std::snprintf(name, sizeof name, "f%02d", i);
        testutil::write_file(item.item + "/locked/" + name, "x");
    }
    ASSERT_EQ(::chmod((item.item + "/locked").c_str(), 0555), 0);

    Removal run;
    run.remove(item);
    ASSERT_EQ(run.totals.errors.size(), 20u);
    EXPECT_EQ(run.totals.more_errors, 5u);
    EXPECT_EQ(run.totals.errors.front().display_path, "~/item/locked/f00");
    EXPECT_EQ(run.totals.errors.back().display_path, "~/item/locked/f19");
    // The 25 files plus the locked directory.
    EXPECT_EQ(run.totals.remaining_entries, 26u);
}

TEST(RemoveTree, DirectoryThatCannotBeOpenedStays) {
    Item item;
    testutil::make_dirs(item.item + "/closed");
    testutil::write_file(item.item + "/closed/x", "x");
    testutil::write_file(item.item + "/open", "x");
    // 0300 grants write and search but not read, so the directory cannot be opened for listing.
    ASSERT_EQ(::chmod((item.item + "/closed").c_str(), 0300), 0);  // not readable

    Removal run;
    run.remove(item);
    EXPECT_EQ(run.totals.removed_entries, 1u);
    // Only closed itself counts as remaining; x is never listed, so it is not counted.
    EXPECT_EQ(run.totals.remaining_entries, 1u);
    ASSERT_EQ(run.totals.errors.size(), 1u);
    EXPECT_EQ(run.totals.errors[0], (PathError{"~/item/closed", EACCES, PathOp::Open}));
    EXPECT_TRUE(exists(item.item + "/closed/x"));
}

// 65 nested directories: the 65th is past the allowed depth and fails with a Depth error reported
// as ENAMETOOLONG.
TEST(RemoveTree, StopsSixtyFiveLevelsDownWithADepthFailure) {
    Item item;
    std::string path = item.item;
    for (int i = 1; i <= 65; ++i) path += "/d";
    testutil::make_dirs(path);
    testutil::write_file(path + "/deepest", "x");

    Removal run;
    run.remove(item);
    // Levels 1..64 are emptied down to the 65th directory, which stays with
    // its file; so do the 64 directories above it.
    ASSERT_EQ(run.totals.errors.size(), 1u);
    EXPECT_EQ(run.totals.errors[0].op, PathOp::Depth);
    EXPECT_EQ(run.totals.errors[0].err, ENAMETOOLONG);
    std::string shown = "~/item";
    for (int i = 1; i <= 65; ++i) shown += "/d";
    EXPECT_EQ(run.totals.errors[0].display_path, shown);
    // The 65 directories; deepest is never listed, so it is not counted.
    EXPECT_EQ(run.totals.remaining_entries, 65u);
    EXPECT_EQ(run.totals.removed_entries, 0u);
    EXPECT_TRUE(exists(path + "/deepest"));
}

// The boundary case: 64 levels are within the limit, giving 64 directories plus one file removed.
TEST(RemoveTree, SixtyFourLevelsAreRemovedCompletely) {
    Item item;
    std::string path = item.item;
    for (int i = 1; i <= 64; ++i) path += "/d";
    testutil::make_dirs(path);
    testutil::write_file(path + "/deepest", "x");

    Removal run;
    run.remove(item);
    EXPECT_TRUE(run.totals.errors.empty());
    EXPECT_EQ(run.totals.removed_entries, 65u);
    EXPECT_EQ(entries_of(item.item), std::vector<std::string>{"."});
}

TEST(RemoveTree, DatalessEntriesAreLeft) {
    Item item;
    testutil::write_file(item.item + "/cloud", "not here");
    testutil::write_file(item.item + "/local", "here");
    // Marks cloud as dataless for the rest of the test; the remover must leave it and report
    // ENOTSUP with a Dataless error.
    testutil::DatalessMark mark(item.item + "/cloud");

    Removal run;
    run.remove(item);
    EXPECT_EQ(run.totals.removed_entries, 1u);
    EXPECT_EQ(run.totals.remaining_entries, 1u);
    ASSERT_EQ(run.totals.errors.size(), 1u);
    EXPECT_EQ(run.totals.errors[0], (PathError{"~/item/cloud", ENOTSUP, PathOp::Dataless}));
    EXPECT_TRUE(exists(item.item + "/cloud"));
}

// Cancelling while b is entered must stop every level before its next name, so nothing at all is
// removed, and cancelling is not an error.
TEST(RemoveTree, CancelStopsBeforeTheNextNameAtEveryLevel) {
    Item item;
    testutil::make_dirs(item.item + "/a/b");
    testutil::write_file(item.item + "/a/b/f1", "1");
    testutil::write_file(item.item + "/a/b/f2", "2");
    testutil::write_file(item.item + "/a/c", "3");
    testutil::write_file(item.item + "/z", "4");

    Removal run;
    // Depth 2 is reached on entering a/b, after the item and a have already been listed.
    run.on_enter = [&](std::uint16_t depth) {
        if (depth == 2) {
            run.cancel = true;
        }
    };
    run.remove(item);
    EXPECT_TRUE(run.totals.aborted);
    EXPECT_EQ(run.totals.removed_entries, 0u);
    // f1, f2 at depth 2; b (stays) and c at depth 1; a (stays) and z at depth 0.
    EXPECT_EQ(run.totals.remaining_entries, 6u);
    EXPECT_TRUE(run.totals.errors.empty());
    EXPECT_TRUE(exists(item.item + "/a/b/f1"));
    EXPECT_TRUE(exists(item.item + "/z"));
}

// A subdirectory is opened by the name its listing called a directory: a
// link put in its place after the listing is unlinked, never entered, and
// the directory moved away is left as it is.
TEST(RemoveTree, SubdirectorySwappedForALinkAfterItsListingIsNotEntered) {
    Item item;
    testutil::TempDir outside{"vorlix-outside-"};
    testutil::make_dirs(item.item + "/a");
    testutil::make_dirs(outside / "canary");
    for (const char* f : {"f0", "f1", "f2"}) {
        testutil::write_file(item.item + "/a/" + f, "planned");
        testutil::write_file(outside / "canary/" + f, "canary");
    }
    testutil::write_file(item.item + "/z", "z");
    const auto canary = testutil::snapshot_tree(outside / "canary");

    Removal run;
    // Fires once, on entering the item, after the item's listing has named a as a directory.
    run.on_enter = [&](std::uint16_t depth) {
        if (depth != 0) return;
        // The real directory a leaves for outside with its three files and is replaced by a link.
        ASSERT_EQ(::rename((item.item + "/a").c_str(), (outside / "a").c_str()), 0);
        // Relative, so that it stays on the volume.
        const std::string link = "../../" + outside.path().substr(outside.path().rfind('/') + 1) + "/canary";
        ASSERT_EQ(::symlink(link.c_str(), (item.item + "/a").c_str()), 0);
    };
    run.remove(item);
    // Only the item was entered; the link was never opened as a directory.
    EXPECT_EQ(run.entered, std::vector<std::uint16_t>{0});
    EXPECT_EQ(run.totals.removed_entries, 2u);  // the link and z
    EXPECT_EQ(run.totals.remaining_entries, 0u);
    EXPECT_TRUE(run.totals.errors.empty());
    EXPECT_EQ(testutil::snapshot_tree(outside / "canary"), canary);
    // ".", f0, f1 and f2, left as they were.
    EXPECT_EQ(entries_of(outside / "a").size(), 4u);  // a and its three files
}

TEST(RemoveTree, SubdirectoryMovedAwayStopsTheRemoval) {
    Item item;
    testutil::TempDir away{"vorlix-away-"};
    testutil::make_dirs(item.item + "/a/b");
    for (int i = 0; i < 5; ++i) testutil::write_file(item.item + "/a/b/f" + std::to_string(i), "x");
    testutil::write_file(item.item + "/z", "z");

    Removal run;
    // Once "b" has been listed, move its parent "a" out of the item.
    run.on_enter = [&](std::uint16_t depth) {
        if (depth == 2) {
            ASSERT_EQ(::rename((item.item + "/a").c_str(), (away / "a").c_str()), 0);
        }
    };
    run.remove(item);
    EXPECT_TRUE(run.totals.moved);
    ASSERT_FALSE(run.totals.errors.empty());
    // The change is noticed at b, whose parent is no longer where it was, and the whole removal
    // stops, so even z at depth 0 is left.
    EXPECT_EQ(run.totals.errors[0], (PathError{"~/item/a/b", ESTALE, PathOp::Moved}));
    EXPECT_EQ(run.totals.removed_entries, 0u);
    // f0..f4, then b, then a and z.
    EXPECT_EQ(run.totals.remaining_entries, 8u);
    EXPECT_EQ(entries_of(away / "a").size(), 7u);  // a, b and five files untouched
    EXPECT_TRUE(exists(item.item + "/z"));
}

// An empty subdirectory holds no name of its own to check at, so the check
// its parent owes is made before its rmdir: moved with its parent while it
// was listed, it stays.
TEST(RemoveTree, EmptySubdirectoryMovedWithItsParentWhileListedStays) {
    Item item;
    testutil::TempDir away{"vorlix-away-"};
    // b and c are empty, so neither holds a name at which the move could be noticed.
    testutil::make_dirs(item.item + "/a/b");
    testutil::make_dirs(item.item + "/a/c");

    Removal run;
    run.on_enter = [&](std::uint16_t depth) {
        if (depth == 2) {
            ASSERT_EQ(::rename((item.item + "/a").c_str(), (away / "a").c_str()), 0);
        }
    };
    run.remove(item);
    EXPECT_TRUE(run.totals.moved);
    EXPECT_EQ(run.totals.removed_entries, 0u);
    EXPECT_EQ(run.totals.remaining_entries, 3u);  // b and c, then a
    ASSERT_FALSE(run.totals.errors.empty());
    // The error names a, where the parent's owed check found the move.
    EXPECT_EQ(run.totals.errors[0], (PathError{"~/item/a", ESTALE, PathOp::Moved}));
    EXPECT_TRUE(exists(away / "a/b"));
    EXPECT_TRUE(exists(away / "a/c"));
}

// Once "b" has been listed, another process renames it inside its parent,
// or removes it: only a directory really removed counts as gone.
TEST(RemoveTree, SubdirectoryRenamedInsideItsParentIsMovedNotGone) {
    // Each case renames or removes b after it has been listed, and compares the totals.
    struct Case {
        const char* what;
        bool rename;
        bool moved;
        std::uint64_t removed, remaining;
    };
    const Case cases[] = {
        // b's five files go; b (renamed), a and z stay.
        {"renamed", true, true, 5, 3},
        // b and its files went by other hands; a and z go.
        {"removed", false, false, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Item item;
        testutil::make_dirs(item.item + "/a/b");
        for (int i = 0; i < 5; ++i) testutil::write_file(item.item + "/a/b/f" + std::to_string(i), "x");
        testutil::write_file(item.item + "/z", "z");

        Removal run;
        run.on_enter = [&](std::uint16_t depth) {
            if (depth != 2) return;
            if (c.rename) {
                ASSERT_EQ(::rename((item.item + "/a/b").c_str(), (item.item + "/a/b2").c_str()), 0);
            } else {
                // The unlink results are not checked, but the rmdir assertion fails if any file
                // was left.
                for (int i = 0; i < 5; ++i) ::unlink((item.item + "/a/b/f" + std::to_string(i)).c_str());
                ASSERT_EQ(::rmdir((item.item + "/a/b").c_str()), 0);
            }
        };
        run.remove(item);
        EXPECT_EQ(run.totals.moved, c.moved);
        EXPECT_EQ(run.totals.removed_entries, c.removed);
        EXPECT_EQ(run.totals.remaining_entries, c.remaining);
        if (c.moved) {
            ASSERT_EQ(run.totals.errors.size(), 1u);
            EXPECT_EQ(run.totals.errors[0], (PathError{"~/item/a/b", ESTALE, PathOp::Moved}));
            // The renamed directory is empty but stays.
            EXPECT_EQ(entries_of(item.item + "/a/b2"), std::vector<std::string>{"."});
            EXPECT_TRUE(exists(item.item + "/z"));
        } else {
            EXPECT_TRUE(run.totals.errors.empty());
            EXPECT_EQ(entries_of(item.item), std::vector<std::string>{"."});
        }
    }
}

// The item is moved after its descriptors are opened, so the parent identity recorded in the frame
// no longer matches.
TEST(RemoveTree, ItemDirectoryMovedOutOfItsRootIsNotEmptied) {
    Item item;
    testutil::TempDir away{"vorlix-away-"};
    testutil::write_file(item.item + "/f", "x");
    item.open();
    ASSERT_EQ(::rename(item.item.c_str(), (away / "item").c_str()), 0);

    std::atomic<bool> cancel{false};
    RemoveTotals totals;
    Ident root = ident_of(item.root_fd);
    // None of the three callbacks is set; the remover must run without them.
    RemoveContext ctx{cancel, root.dev, root.mnt, {}, {}, {}};
    const Ident self = ident_of(item.item_fd);
    engine::clean::remove_tree(DirFrame{item.item_fd, root.dev, root.ino, nullptr, self.dev, self.ino}, "~/item", 0,
                               ctx, totals);
    EXPECT_TRUE(totals.moved);
    // f is still counted, and it stays in its new place.
    EXPECT_EQ(totals.remaining_entries, 1u);
    EXPECT_TRUE(exists(away / "item/f"));
}

// unlink_at must reject empty, ".", "..", names with a slash and names with a NUL byte, all with
// EINVAL and before touching anything.
TEST(UnlinkAt, RefusesNamesThatAreNotOneComponent) {
    testutil::TempDir dir;
    testutil::make_dirs(dir / "a");
    testutil::write_file(dir / "a/b", "x");
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The explicit length keeps the NUL inside the view; the literal alone would end at "a".
    for (std::string_view bad : std::vector<std::string_view>{"", ".", "..", "a/b", std::string_view("a\0b", 3)}) {
        auto r = engine::clean::unlink_at(fd, bad, false);
        ASSERT_FALSE(r.has_value()) << bad;
        EXPECT_EQ(r.error(), EINVAL);
    }
    EXPECT_TRUE(exists(dir / "a/b"));
    // b lives in a, not at the top level.
    EXPECT_TRUE(engine::clean::unlink_at(fd, "b", false).error() == ENOENT);
    // With the third argument false, a directory is refused with EISDIR.
    EXPECT_TRUE(engine::clean::unlink_at(fd, "a", false).error() == EISDIR);
    int afd = ::open((dir / "a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(afd, 0);
    EXPECT_TRUE(engine::clean::unlink_at(afd, "b", false).has_value());
    ::close(afd);
    // With the third argument true, the now-empty directory is removed.
    EXPECT_TRUE(engine::clean::unlink_at(fd, "a", true).has_value());
    EXPECT_FALSE(exists(dir / "a"));
    ::close(fd);
}

// parent_is compares the parent of an open directory with a device and inode pair.
TEST(ParentIs, ComparesTheParentOfAnOpenDirectory) {
    testutil::TempDir dir;
    testutil::make_dirs(dir / "sub");
    int top = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int sub = ::open((dir / "sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(top, 0);
    ASSERT_GE(sub, 0);
    Ident t = ident_of(top);
    Ident s = ident_of(sub);
    EXPECT_TRUE(engine::clean::parent_is(sub, t.dev, t.ino));
    // sub's own identity is not its parent's.
    EXPECT_FALSE(engine::clean::parent_is(sub, s.dev, s.ino));
    // A removed directory still names the parent it was removed from.
    ASSERT_EQ(::rmdir((dir / "sub").c_str()), 0);
    // Still true after the rmdir, so this check alone cannot tell a removed directory from one
    // still in place.
    EXPECT_TRUE(engine::clean::parent_is(sub, t.dev, t.ino));
    ::close(sub);
    ::close(top);
}

}  // namespace
