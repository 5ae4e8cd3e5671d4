// The scanner and the directory measurement on small test homes built in
// real temporary directories: sizes and hard links, links and special
// files, unreadable and locked directories, the depth limit, odd names, the
// running-application guard, default picks, progress events, cancellation
// and the access probe.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/catalog.hpp"
#include "engine/home.hpp"
#include "engine/report.hpp"
#include "engine/scan.hpp"
#include "engine/sys.hpp"
#include "fixture/fixture.hpp"
#include "support/dataless.hpp"
#include "support/fda.hpp"
#include "support/sandbox.hpp"
#include "support/test_home.hpp"
#include "support/testutil.hpp"

namespace {

using engine::BlockReason;
using engine::CategoryId;
using engine::CategoryState;
using engine::FileKind;
using engine::ItemState;
using engine::ScanEvent;
using engine::ScanItem;
using engine::ScanReport;
using testutil::make_dirs;
using testutil::make_fifo;
using testutil::write_file;
namespace scan = engine::scan;

using BK = BlockReason::Kind;

using testutil::TestHome;

using testutil::alloc_of;

// Allocated bytes of the regular files below `path`, each inode once, and
// their logical sizes: an independent count to hold the scanner against.
struct Count {
    // st_blocks times 512 for each distinct regular file.
    std::uint64_t alloc = 0;
    // st_size summed over the same files, so a sparse file adds its full length.
    std::uint64_t logical = 0;
    std::uint64_t entries = 0;  // below `path`, not counting it
};
// std::filesystem's recursive iterator does not follow directory symlinks by default, so links are
// counted as entries like the scanner does. Regular files are found by lstat and each (device,
// inode) pair is added once; a file taking three 4096-byte blocks has st_blocks 24 and adds
// 12,288.
Count count_tree(const std::string& path) {
    namespace fs = std::filesystem;
    Count c;
    // A linear search is enough for the small trees built here.
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (auto it = fs::recursive_directory_iterator(path); it != fs::recursive_directory_iterator(); ++it) {
        c.entries += 1;
        struct stat st {};
        // An entry that fails lstat or is not a regular file is still counted as an entry, without
        // bytes.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        auto id = std::make_pair(st.st_dev, st.st_ino);
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
        seen.push_back(id);
        c.alloc += static_cast<std::uint64_t>(st.st_blocks) * 512;
        c.logical += static_cast<std::uint64_t>(st.st_size);
    }
    return c;
}

// Scans with a cancel flag that is never set; the defaults give an empty application list and no
// progress.
ScanReport run_scan(const engine::Home& home, const engine::RunningApps& apps = engine::FixedApps({}),
                    const engine::ScanProgress& progress = {}) {
    const std::atomic<bool> cancel{false};
    return scan::scan(home, apps, cancel, progress);
}

// First item whose display path equals the string, or null.
const ScanItem* item_at(const ScanReport& r, const std::string& display_path) {
    for (const auto& item : r.items) {
        if (item.display_path == display_path) return &item;
    }
    return nullptr;
}

// Finds a root by category and its index among the category's roots; null when that root was not
// recorded.
const engine::RootResult* root_at(const ScanReport& r, CategoryId c, std::uint8_t index = 0) {
    for (const auto& root : r.roots) {
        if (root.category == c && root.root_index == index) return &root;
    }
    return nullptr;
}

// Measures the directory at `path` as an item of `home`.
scan::WalkTotals measure(const engine::Home& home, const std::string& path, scan::LinkMap& links,
                         const std::atomic<bool>& cancel, const scan::WalkProgress& progress = {}) {
    // O_NOFOLLOW makes the open fail on a symlink, which throws here instead of measuring the
    // target.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("open " + path);
    // The stat comes from the same descriptor, so it describes the directory that is measured;
    // depth 0 measures it as an item.
    auto st = engine::sys::stat_fd(fd);
    auto totals = scan::measure_dir(fd, *st, home.ref(), 0, links, cancel, progress);
    ::close(fd);
    return totals;
}

// Uses a fresh link map and a never-set cancel; links met only once stay in that local map and are
// dropped with it.
scan::WalkTotals measure(const engine::Home& home, const std::string& path) {
    scan::LinkMap links;
    const std::atomic<bool> cancel{false};
    return measure(home, path, links, cancel);
}

// A listening-free socket bound at `path`; the descriptor is closed at once,
// the socket file stays.
void make_socket(const std::string& path) {
    // The descriptor is not needed after bind; the socket file on disk is what the tests scan.
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero that addr{} already put there, so a path of the
    // full capacity is refused.
    if (path.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long");
    std::copy(path.begin(), path.end(), addr.sun_path);
    // bind creates the socket file at the path.
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind " + path);
    ::close(s);
}

// ---------------------------------------------------------------------------
// Hard-link accounting

TEST(CountLink, EachFileCountsOnceAtItsLastLink) {
    // count_link returns nothing while links of a file are still to come and the Counted bytes
    // once the last link is met, removing the file's entry from the map.
    scan::LinkMap map;
    engine::FileStat one{.dev = 1, .ino = 10, .nlink = 1, .link_count = 1, .blocks = 8};
    // One link: counted at once as 8 × 512 = 4096 bytes, not stuck, and the map stays empty.
    EXPECT_EQ(scan::count_link(map, one), (scan::Counted{4096, false}));
    EXPECT_TRUE(map.empty());

    engine::FileStat three{.dev = 1, .ino = 11, .nlink = 3, .link_count = 3, .blocks = 16};
    // Three links: the first two wait in the map and unmatched_alloc reports 16 × 512 = 8192 bytes
    // as not yet matched; the third returns them.
    EXPECT_EQ(scan::count_link(map, three), std::nullopt);
    EXPECT_EQ(scan::count_link(map, three), std::nullopt);
    EXPECT_EQ(scan::unmatched_alloc(map), 8192u);
    EXPECT_EQ(scan::count_link(map, three), (scan::Counted{8192, false}));
    EXPECT_TRUE(map.empty());

    // The same inode number on another device is another file.
    engine::FileStat a{.dev = 1, .ino = 12, .nlink = 2, .link_count = 2, .blocks = 1};
    engine::FileStat b{.dev = 2, .ino = 12, .nlink = 2, .link_count = 2, .blocks = 2};
    EXPECT_EQ(scan::count_link(map, a), std::nullopt);
    EXPECT_EQ(scan::count_link(map, b), std::nullopt);
    EXPECT_EQ(map.size(), 2u);
    // 1 × 512 + 2 × 512 = 1536 bytes still waiting for further links.
    EXPECT_EQ(scan::unmatched_alloc(map), 1536u);

    // Links beyond the 16-bit display count are still counted one by one.
    engine::FileStat wide{.dev = 1, .ino = 13, .nlink = 65535, .link_count = 65537, .blocks = 8};
    // link_count, not nlink, decides: with link_count 65537 the first 65,536 calls wait and the
    // 65,537th returns 8 × 512 = 4096.
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(scan::count_link(map, wide), std::nullopt) << i;
    EXPECT_EQ(scan::count_link(map, wide), (scan::Counted{4096, false}));

    // One stuck link, whichever is met, makes the counted file stuck.
    for (int stuck_at = 0; stuck_at < 3; ++stuck_at) {
        engine::FileStat f{.dev = 1, .ino = 14, .nlink = 3, .link_count = 3, .blocks = 8};
        std::optional<scan::Counted> last;
        // The third argument marks that link as stuck; the stuck link moves from the first call to
        // the last across the loop.
        for (int i = 0; i < 3; ++i) last = scan::count_link(map, f, i == stuck_at);
        EXPECT_EQ(last, (scan::Counted{4096, true})) << stuck_at;
        // freed_bytes gives 0 for a stuck count, since none of its bytes would be freed.
        EXPECT_EQ(scan::freed_bytes(last), 0u);
    }
    // A single-link file passed as stuck is counted stuck at once.
    EXPECT_EQ(scan::count_link(map, one, true), (scan::Counted{4096, true}));

    // Sums of what is left saturate.
    scan::LinkMap huge;
    // Filling the map directly: UINT64_MAX - 1 plus 5 saturates at UINT64_MAX rather than wrapping
    // round to 3.
    huge[{1, 1}] = {.seen = 1, .nlink = 2, .alloc = UINT64_MAX - 1};
    huge[{1, 2}] = {.seen = 1, .nlink = 2, .alloc = 5};
    EXPECT_EQ(scan::unmatched_alloc(huge), UINT64_MAX);
}

TEST(Measure, HardLinksCountOnceInsideAndAsSharedAcrossTheEdge) {
    TestHome h;
    make_dirs(h / "item/sub");
    make_dirs(h / "elsewhere");
    // both has its two links inside the item and is counted once; half has one link inside and one
    // in elsewhere, so it stays unmatched.
    write_file(h / "item/both", std::string(10000, 'b'));
    ::link((h / "item/both").c_str(), (h / "item/sub/both2").c_str());
    write_file(h / "item/half", std::string(20000, 'h'));
    ::link((h / "item/half").c_str(), (h / "elsewhere/half2").c_str());
    write_file(h / "item/plain", std::string(3000, 'p'));
    auto home = h.open();

    scan::LinkMap links;
    const std::atomic<bool> cancel{false};
    // A shared map, so the unmatched link of half can be read after the walk.
    auto t = measure(home, h / "item", links, cancel);
    EXPECT_EQ(t.alloc, alloc_of(h / "item/both") + alloc_of(h / "item/plain"));
    EXPECT_EQ(t.logical, 10000u + 3000u);
    // The item's own directory is not counted by measure_dir; the scanner adds it.
    EXPECT_EQ(t.entries, 5u);  // both, half, plain, sub, sub/both2
    EXPECT_EQ(scan::unmatched_alloc(links), alloc_of(h / "item/half"));
    EXPECT_FALSE(t.partial);

    // Through the scanner: the shared bytes of the item.
    make_dirs(h / "Library/Caches");
    // The rename keeps the inodes, so the scanner must reach the same totals for the item under a
    // cache root.
    std::filesystem::rename(h / "item", h / "Library/Caches/com.example.links");
    auto r = run_scan(home);
    const ScanItem* item = item_at(r, "~/Library/Caches/com.example.links");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->alloc_bytes, t.alloc);
    EXPECT_EQ(item->logical_bytes, t.logical);
    // half's bytes are reported as shared: reachable from the item but also linked from outside
    // it.
    EXPECT_EQ(item->shared_bytes, alloc_of(h / "elsewhere/half2"));
    // The five entries of the walk plus the item itself.
    EXPECT_EQ(item->entries, 6u);
}

TEST(Measure, AFileWithOneLinkThatCannotGoIsStuckWhicheverLinkComesLast) {
    // Listed in byte order: the locked link is met first in one layout and
    // last in the other.
    for (const char* locked : {"a-locked", "z-locked"}) {
        SCOPED_TRACE(locked);
        TestHome h;
        make_dirs(h / "item" + "/" + locked);
        // A 100,000-byte file whose second link lives in the directory that loses owner write.
        write_file(h / "item/m-free", std::string(100000, 'l'));
        ::link((h / "item/m-free").c_str(), (h / "item/" + locked + "/link").c_str());
        ::chmod((h / "item/" + locked).c_str(), 0555);
        auto home = h.open();

        auto t = measure(home, h / "item");
        const std::uint64_t bytes = alloc_of(h / "item/m-free");
        EXPECT_EQ(t.alloc, bytes);
        // One stuck link is enough: all of the file's bytes are stuck though m-free itself could
        // go.
        EXPECT_EQ(t.stuck_alloc, bytes);
        EXPECT_EQ(t.stuck_entries, 2u);  // the locked link and its directory
        ::chmod((h / "item/" + locked).c_str(), 0755);
    }
}

TEST(Measure, SizesAreAllocatedBytesOfRegularFiles) {
    TestHome h;
    make_dirs(h / "item/a/b/c");
    write_file(h / "item/small", "x");
    write_file(h / "item/a/mid", std::string(70000, 'm'));
    write_file(h / "item/a/b/c/deep", std::string(5000, 'd'));
    // A sparse file: large logical size, few allocated blocks.
    {
        // Extends the file to 50,000,000 bytes and writes one byte in the middle, so only around
        // that byte are blocks allocated.
        int fd = ::open((h / "item/a/sparse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_EQ(::ftruncate(fd, 50'000'000), 0);
        ASSERT_EQ(::pwrite(fd, "z", 1, 25'000'000), 1);
        ::close(fd);
    }
    ::symlink("small", (h / "item/a/link").c_str());
    auto home = h.open();

    // Compared with the independent count: regular files once each, the symlink an entry without
    // bytes.
    auto t = measure(home, h / "item");
    const Count c = count_tree(h / "item");
    EXPECT_EQ(t.alloc, c.alloc);
    EXPECT_EQ(t.logical, c.logical);
    EXPECT_EQ(t.entries, c.entries);
    // The sparse file's allocated size stays far below its length, while the logical sum includes
    // it in full.
    EXPECT_LT(t.alloc, 50'000'000u);
    EXPECT_GE(t.logical, 50'000'000u);
    EXPECT_FALSE(t.partial);
    EXPECT_EQ(t.unreadable, 0u);
    EXPECT_EQ(t.locked_dirs, 0u);
    EXPECT_EQ(t.stuck_entries, 0u);
    // No stuck entry was met, so no first reason is recorded.
    EXPECT_EQ(t.first_reason, std::nullopt);
}

// ---------------------------------------------------------------------------
// Links and special files are never followed or read.

TEST(Measure, LinksAndSpecialFilesAreEntriesWithoutBytes) {
    TestHome h;
    make_dirs(h / "item");
    // The link targets hold 200,000 bytes outside the item; none of them may be counted.
    make_dirs(h / "outside/tree");
    write_file(h / "outside/big", std::string(100000, 'o'));
    write_file(h / "outside/tree/more", std::string(100000, 'o'));
    ::symlink((h / "outside/big").c_str(), (h / "item/to-file").c_str());
    ::symlink((h / "outside/tree").c_str(), (h / "item/to-dir").c_str());
    ::symlink("nowhere", (h / "item/dangling").c_str());
    make_fifo(h / "item/fifo");
    make_socket(h / "item/sock");
    auto home = h.open();

    auto t = measure(home, h / "item");
    // Three links, the fifo and the socket, each one entry with no bytes.
    EXPECT_EQ(t.entries, 5u);
    EXPECT_EQ(t.alloc, 0u);
    EXPECT_EQ(t.logical, 0u);
    EXPECT_FALSE(t.partial);
    EXPECT_EQ(t.unreadable, 0u);
}

// An item that is itself a link, fifo or socket is blocked under a cache root but only advice
// under a guide category, and is never entered.
TEST(Scan, ItemsThatAreLinksOrSpecialFilesAreBlockedOrAdviceOnly) {
    TestHome h;
    make_dirs(h / "Library/Caches");
    make_dirs(h / "go/pkg");
    make_dirs(h / "target");
    write_file(h / "target/data", std::string(50000, 't'));
    ::symlink((h / "target").c_str(), (h / "Library/Caches/com.example.link").c_str());
    make_fifo(h / "Library/Caches/com.example.fifo");
    make_socket(h / "Library/Caches/com.example.sock");
    ::symlink((h / "target").c_str(), (h / "go/pkg/mod").c_str());  // a guide category
    auto home = h.open();

    auto r = run_scan(home);
    struct Case {
        const char* path;
        ItemState state;
        FileKind kind;
    };
    const Case cases[] = {
        {"~/Library/Caches/com.example.link", ItemState::blocked(BlockReason::of(BK::Symlink)), FileKind::Symlink},
        {"~/Library/Caches/com.example.fifo", ItemState::blocked(BlockReason::of(BK::NotRegular)), FileKind::Other},
        {"~/Library/Caches/com.example.sock", ItemState::blocked(BlockReason::of(BK::NotRegular)), FileKind::Other},
        {"~/go/pkg/mod", ItemState::advice_only(), FileKind::Symlink},
    };
    for (const auto& c : cases) {
        const ScanItem* item = item_at(r, c.path);
        ASSERT_NE(item, nullptr) << c.path;
        EXPECT_EQ(item->state, c.state) << c.path;
        EXPECT_EQ(item->ident.kind, c.kind) << c.path;
        // The item keeps an identity and a modification time from its own entry, though nothing
        // behind it is read.
        EXPECT_NE(item->ident.ino, 0u) << c.path;
        EXPECT_EQ(item->entries, 1u) << c.path;
        EXPECT_EQ(item->alloc_bytes + item->logical_bytes + item->shared_bytes, 0u) << c.path;
        EXPECT_FALSE(item->partial) << c.path;
        EXPECT_FALSE(item->default_selected) << c.path;
        EXPECT_TRUE(item->modified_unix.has_value()) << c.path;
    }
}

// ---------------------------------------------------------------------------
// Unreadable and locked directories

TEST(Measure, UnreadableSubdirectoriesMakeThePartial) {
    TestHome h;
    make_dirs(h / "item/closed");
    make_dirs(h / "item/listable-only");
    write_file(h / "item/closed/inside", "x");
    write_file(h / "item/ok", std::string(9000, 'k'));
    ::chmod((h / "item/closed").c_str(), 0);
    ::chmod((h / "item/listable-only").c_str(), 0300);  // no read: cannot be opened for listing
    auto home = h.open();

    // Three entries: closed, listable-only and ok; closed/inside is never seen.
    auto t = measure(home, h / "item");
    EXPECT_EQ(t.entries, 3u);
    EXPECT_EQ(t.unreadable, 2u);
    EXPECT_TRUE(t.partial);
    EXPECT_EQ(t.alloc, alloc_of(h / "item/ok"));
    // Mode 0300 keeps owner write, mode 0 does not, so only one directory counts as locked.
    EXPECT_EQ(t.locked_dirs, 1u);  // the mode-0 one lacks owner write
    ::chmod((h / "item/closed").c_str(), 0755);
    ::chmod((h / "item/listable-only").c_str(), 0755);
}

// Entries directly in a directory without owner write cannot be unlinked; their parents keep them
// and so are stuck too.
TEST(Measure, LockedDirectoryMakesItsEntriesAndItsAncestorsStuck) {
    TestHome h;
    make_dirs(h / "item/a/locked/inner");
    write_file(h / "item/a/locked/f1", std::string(9000, '1'));
    write_file(h / "item/a/locked/inner/f2", std::string(9000, '2'));
    write_file(h / "item/free", "free");
    ::chmod((h / "item/a/locked").c_str(), 0555);
    auto home = h.open();

    // Six entries: a, locked, inner, f1, f2 and free; free and f2 can go.
    auto t = measure(home, h / "item");
    // Stuck: f1 and inner directly in the locked directory (EACCES), then
    // locked itself and a because they keep stuck entries. f2 can go.
    EXPECT_EQ(t.stuck_entries, 4u);
    EXPECT_EQ(t.stuck_alloc, alloc_of(h / "item/a/locked/f1"));
    EXPECT_EQ(t.first_reason, EACCES);
    // The locked directory found below the item is counted; compare the item's own mode in the
    // next test.
    EXPECT_EQ(t.locked_dirs, 1u);
    EXPECT_EQ(t.entries, 6u);
    EXPECT_FALSE(t.partial);
    ::chmod((h / "item/a/locked").c_str(), 0755);
}

// When the measured directory itself lacks owner write, its direct entries are stuck but deeper
// ones are not.
TEST(Measure, ItemWithoutOwnerWriteMakesItsChildrenStuck) {
    TestHome h;
    make_dirs(h / "item/sub");
    write_file(h / "item/f", std::string(9000, 'f'));
    write_file(h / "item/sub/g", std::string(9000, 'g'));
    ::chmod((h / "item").c_str(), 0555);
    auto home = h.open();

    // f and sub are stuck, g inside sub is free, so only f's bytes are stuck.
    auto t = measure(home, h / "item");
    EXPECT_EQ(t.stuck_entries, 2u);  // f and sub; sub/g can go
    EXPECT_EQ(t.stuck_alloc, alloc_of(h / "item/f"));
    EXPECT_EQ(t.first_reason, EACCES);
    EXPECT_EQ(t.locked_dirs, 0u);  // the item's own mode is the scanner's to count
    ::chmod((h / "item").c_str(), 0755);
}

// The same conditions as items of the user log root, now with states and the category's state.
TEST(Scan, UnreadableAndLockedItems) {
    TestHome h;
    make_dirs(h / "Library/Logs/closed");
    make_dirs(h / "Library/Logs/empty-closed");
    make_dirs(h / "Library/Logs/locked");
    make_dirs(h / "Library/Logs/partly/no");
    make_dirs(h / "Library/Logs/empty");
    write_file(h / "Library/Logs/closed/x", "x");
    write_file(h / "Library/Logs/locked/y", std::string(9000, 'y'));
    write_file(h / "Library/Logs/partly/z", std::string(9000, 'z'));
    ::chmod((h / "Library/Logs/closed").c_str(), 0);
    ::chmod((h / "Library/Logs/empty-closed").c_str(), 0300);
    ::chmod((h / "Library/Logs/locked").c_str(), 0555);
    ::chmod((h / "Library/Logs/partly/no").c_str(), 0);
    auto home = h.open();
    // The modes are restored right after the scan, before any assertion can stop the test.
    auto r = run_scan(home);
    for (const char* d : {"closed", "empty-closed", "locked", "partly/no"}) {
        ::chmod((h / ("Library/Logs/" + std::string(d))).c_str(), 0755);
    }

    // An item that cannot be listed at all is blocked as denied.
    const ItemState denied = ItemState::blocked(BlockReason::of(BK::Denied));
    struct Case {
        const char* name;
        ItemState state;
        std::uint64_t entries, unreadable, locked_dirs, stuck_entries;
        bool partial;
    };
    // closed has mode 0, lacking owner write, so it counts as one locked directory; empty-closed
    // at 0300 does not. locked counts itself and y, with y stuck. partly counts itself, no and z,
    // with no unreadable, locked and stuck.
    const Case cases[] = {
        {"closed", denied, 1, 1, 1, 0, true},
        {"empty-closed", denied, 1, 1, 0, 0, true},
        {"locked", ItemState::selectable(), 2, 0, 1, 1, false},
        {"partly", ItemState::selectable(), 3, 1, 1, 1, true},  // a removal cannot enter "no", so it stays
        {"empty", ItemState::selectable(), 1, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        const ScanItem* item = item_at(r, std::string("~/Library/Logs/") + c.name);
        ASSERT_NE(item, nullptr) << c.name;
        EXPECT_EQ(item->state, c.state) << c.name;
        EXPECT_EQ(item->entries, c.entries) << c.name;
        EXPECT_EQ(item->unreadable, c.unreadable) << c.name;
        EXPECT_EQ(item->locked_dirs, c.locked_dirs) << c.name;
        EXPECT_EQ(item->stuck_entries, c.stuck_entries) << c.name;
        EXPECT_EQ(item->partial, c.partial) << c.name;
        // An item is picked by default exactly when it is selectable in these cases.
        EXPECT_EQ(item->default_selected, c.state.is_selectable()) << c.name;
    }
    EXPECT_EQ(item_at(r, "~/Library/Logs/locked")->stuck_alloc_bytes, alloc_of(h / "Library/Logs/locked/y"));
    // With denied and partial items, the category reads Partial rather than Scanned.
    EXPECT_EQ(r.category_state(CategoryId::UserLogs), CategoryState::Partial);
}

// A root without owner write makes each item directly in it stuck, since its entry cannot be
// removed from the root.
TEST(Scan, RootWithoutOwnerWriteMakesItsItemsStuck) {
    TestHome h;
    make_dirs(h / "Library/Logs/dir/sub");
    write_file(h / "Library/Logs/file.log", std::string(9000, 'l'));
    write_file(h / "Library/Logs/dir/sub/f", "f");
    ::chmod((h / "Library/Logs").c_str(), 0555);
    auto home = h.open();
    auto r = run_scan(home);
    ::chmod((h / "Library/Logs").c_str(), 0755);

    const ScanItem* file = item_at(r, "~/Library/Logs/file.log");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->stuck_entries, 1u);
    // The file item is stuck in whole: its stuck bytes equal its bytes, and those are not zero.
    EXPECT_EQ(file->stuck_alloc_bytes, file->alloc_bytes);
    EXPECT_GT(file->alloc_bytes, 0u);
    const ScanItem* dir = item_at(r, "~/Library/Logs/dir");
    ASSERT_NE(dir, nullptr);
    // Only dir's own entry is stuck; sub and f inside it can go.
    EXPECT_EQ(dir->stuck_entries, 1u);  // the item itself; nothing inside is stuck
    EXPECT_EQ(dir->stuck_alloc_bytes, 0u);
    // dir, sub and f.
    EXPECT_EQ(dir->entries, 3u);
    EXPECT_TRUE(file->state.is_selectable());
}

// ---------------------------------------------------------------------------
// Depth limit: 64 levels below the item are listed, 65 are not.

TEST(Measure, DirectoriesDownTo64LevelsAreListed) {
    struct Case {
        int levels;
        bool partial;
        std::uint64_t entries;  // directories, plus the file when its directory was listed
    };
    // 63 levels give 63 directories and the leaf; 64 give 64 and the leaf; at 65 the deepest
    // directory is counted but not listed, so the leaf is missing, the walk is partial and no
    // bytes count.
    const Case cases[] = {{63, false, 64}, {64, false, 65}, {65, true, 65}};
    for (const auto& c : cases) {
        TestHome h;
        std::string rel = "item";
        // Builds "item/d/d/..." with one "d" per level below the item.
        for (int i = 1; i <= c.levels; ++i) rel += "/d";
        make_dirs(h / rel);
        write_file(h / (rel + "/leaf"), std::string(5000, 'l'));
        auto home = h.open();
        auto t = measure(home, h / "item");
        EXPECT_EQ(t.partial, c.partial) << c.levels;
        EXPECT_EQ(t.entries, c.entries) << c.levels;
        // Only a listed leaf contributes its bytes.
        EXPECT_EQ(t.alloc, c.partial ? 0u : alloc_of(h / (rel + "/leaf"))) << c.levels;
        EXPECT_EQ(t.unreadable, 0u) << c.levels;
    }
}

// ---------------------------------------------------------------------------
// Dataless entries (through the test seam) are counted but never entered.

TEST(Measure, DatalessEntriesAreNotCountedOrEntered) {
    TestHome h;
    make_dirs(h / "item/cloud");
    write_file(h / "item/cloud/inside", std::string(9000, 'c'));
    write_file(h / "item/remote", std::string(9000, 'r'));
    write_file(h / "item/local", std::string(9000, 'l'));
    auto home = h.open();
    // Each mark makes its entry read as dataless for as long as the mark lives.
    testutil::DatalessMark m1(h / "item/cloud");
    testutil::DatalessMark m2(h / "item/remote");

    auto t = measure(home, h / "item");
    // cloud, remote and local are counted; cloud/inside is never entered and remote adds no bytes.
    EXPECT_EQ(t.entries, 3u);
    EXPECT_EQ(t.alloc, alloc_of(h / "item/local"));
    // Skipping dataless entries makes the walk partial without counting them as unreadable.
    EXPECT_TRUE(t.partial);
    EXPECT_EQ(t.unreadable, 0u);
}

// A dataless item is blocked under a log root but stays advice only, partial, with one entry under
// a guide category.
TEST(Scan, DatalessItemIsBlockedOrPartialInAGuide) {
    TestHome h;
    make_dirs(h / "Library/Logs/cloud");
    make_dirs(h / "go/pkg/mod");
    write_file(h / "go/pkg/mod/x", "x");
    auto home = h.open();
    testutil::DatalessMark m1(h / "Library/Logs/cloud");
    testutil::DatalessMark m2(h / "go/pkg/mod");

    auto r = run_scan(home);
    const ScanItem* cloud = item_at(r, "~/Library/Logs/cloud");
    ASSERT_NE(cloud, nullptr);
    EXPECT_EQ(cloud->state, ItemState::blocked(BlockReason::of(BK::Dataless)));
    EXPECT_FALSE(cloud->partial);
    const ScanItem* mod = item_at(r, "~/go/pkg/mod");
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(mod->state, ItemState::advice_only());
    EXPECT_TRUE(mod->partial);
    EXPECT_EQ(mod->entries, 1u);
}

// ---------------------------------------------------------------------------
// Out of descriptors: partial, but not unreadable.

TEST(Measure, SubdirectoryThatCannotOpenForLackOfDescriptorsIsNotUnreadable) {
    TestHome h;
    make_dirs(h / "item/zz-sub");
    write_file(h / "item/zz-sub/x", "x");
    // 4096 files before the subdirectory, so that the progress call at the
    // 4096th entry comes right before it; there the test uses up every
    // descriptor.
    for (int i = 0; i < 4096; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "item/f%05d", i);
        write_file(h / name, "");
    }
    auto home = h.open();

    std::vector<int> hogs;
    // The descriptor duplicated until the limit is reached.
    const int base = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(base, 0);
    rlimit old{};
    ::getrlimit(RLIMIT_NOFILE, &old);
    rlimit low = old;
    // A soft limit of at most 256 keeps the duplication loop short.
    low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 256);
    ::setrlimit(RLIMIT_NOFILE, &low);
    scan::LinkMap links;
    const std::atomic<bool> cancel{false};
    int calls = 0;
    // At the 4,096-entry progress call, duplicates base until fcntl fails, so no descriptor is
    // left to open zz-sub.
    const scan::WalkProgress hog = [&](std::uint64_t entries, std::uint64_t) {
        ++calls;
        EXPECT_EQ(entries, 4096u);
        for (;;) {
            int fd = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
            if (fd < 0) break;
            hogs.push_back(fd);
        }
    };
    auto t = measure(home, h / "item", links, cancel, hog);
    // Frees the descriptors and restores the limit before checking, so the assertions run with
    // descriptors available.
    for (int fd : hogs) ::close(fd);
    ::close(base);
    ::setrlimit(RLIMIT_NOFILE, &old);

    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(hogs.empty());
    // 4,096 files and zz-sub; zz-sub/x is not reached.
    EXPECT_EQ(t.entries, 4097u);
    EXPECT_TRUE(t.partial);
    // A failure for lack of descriptors leaves the walk partial but is not an unreadable
    // directory.
    EXPECT_EQ(t.unreadable, 0u);
}

// Each multiple of 4,096 entries is reported once, also when the entry that
// reaches it is a directory (reported before its own entries are counted)
// and when the last entry inside a directory reaches it.
TEST(Measure, ProgressReportsEachMarkOnceAlsoAtADirectory) {
    TestHome h;
    make_dirs(h / "item/g");
    // f00000 to f04094, then g as the 4,096th entry; g's 4,096 files end at
    // the 8,192nd.
    for (int i = 0; i < 4095; ++i) write_file(h / ("item/f" + std::to_string(100000 + i).substr(1)), "");
    for (int i = 0; i < 4096; ++i) write_file(h / ("item/g/" + std::to_string(i)), "");
    auto home = h.open();
    scan::LinkMap links;
    const std::atomic<bool> cancel{false};
    std::vector<std::uint64_t> marks;
    const scan::WalkProgress progress = [&](std::uint64_t entries, std::uint64_t) { marks.push_back(entries); };
    auto t = measure(home, h / "item", links, cancel, progress);
    // 4,095 files, g, and g's 4,096 files.
    EXPECT_EQ(t.entries, 8192u);
    EXPECT_EQ(marks, (std::vector<std::uint64_t>{4096, 8192}));

    // With one entry counted before the walk, the marks come one entry
    // earlier: at the last file before g and at the last but one in g.
    marks.clear();
    int fd = ::open((h / "item").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto st = engine::sys::stat_fd(fd);
    ASSERT_TRUE(st);
    // The final argument starts the count at 1: 1 + 4,095 reaches 4,096 at the last file before g,
    // reported as 4,095.
    scan::measure_dir(fd, *st, home.ref(), 0, links, cancel, progress, 1);
    ::close(fd);
    EXPECT_EQ(marks, (std::vector<std::uint64_t>{4095, 8191}));
}

// ---------------------------------------------------------------------------
// Cancellation

TEST(Measure, CancelStopsBeforeTheNextEntry) {
    TestHome h;
    make_dirs(h / "item");
    write_file(h / "item/a", "a");
    auto home = h.open();
    scan::LinkMap links;
    const std::atomic<bool> cancel{true};
    auto t = measure(home, h / "item", links, cancel);
    EXPECT_TRUE(t.cancelled);
    EXPECT_TRUE(t.partial);
    EXPECT_EQ(t.entries, 0u);
}

// A home with two user-cache items, the second one big enough for progress.
struct CancelHome {
    TestHome h;
    CancelHome() {
        make_dirs(h / "Library/Caches/a.first");
        write_file(h / "Library/Caches/a.first/x", std::string(5000, 'x'));
        make_dirs(h / "Library/Caches/b.big");
        for (int i = 0; i < 5000; ++i) write_file(h / ("Library/Caches/b.big/" + std::to_string(i)), "");
        make_dirs(h / "Library/Logs/later");
    }
};

// Cancel is set at the first Walking event, inside b.big's walk.
TEST(Scan, CancelDuringAWalkDropsTheItemAndKeepsTheRest) {
    CancelHome ch;
    auto home = ch.h.open();
    std::atomic<bool> cancel{false};
    std::vector<ScanEvent> events;
    const engine::ScanProgress progress = [&](ScanEvent e) {
        events.push_back(e);
        if (e.kind == ScanEvent::Kind::Walking) cancel = true;
    };
    engine::FixedApps apps({});
    auto r = scan::scan(home, apps, cancel, progress);

    EXPECT_TRUE(r.cancelled);
    // b.big's unfinished walk is dropped; a.first stays complete.
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].display_path, "~/Library/Caches/a.first");
    ASSERT_EQ(r.roots.size(), 1u);
    EXPECT_EQ(r.roots[0].state, engine::RootState::ok());
    ASSERT_EQ(events.size(), 2u);
    // The user cache category is number 0 of the catalog's 23.
    EXPECT_EQ(events[0], ScanEvent::category_started(CategoryId::UserCaches, 0, 23));
    // The mark is the category's: the finished item's entries count toward
    // it, and its bytes are included.
    EXPECT_EQ(events[1], ScanEvent::walking(CategoryId::UserCaches, 4096, r.items[0].alloc_bytes));
    // The category it stopped in was not seen to the end, although its root
    // reads Ok and its finished item is complete.
    EXPECT_EQ(r.stopped_in, CategoryId::UserCaches);
    EXPECT_EQ(r.category_state(CategoryId::UserCaches), CategoryState::Partial);
    EXPECT_EQ(r.category_state(CategoryId::UserLogs), CategoryState::NotScanned);
    EXPECT_EQ(r.category_state(CategoryId::Trash), CategoryState::NotScanned);
}

// Cancel set at a category's start stops before any item; set at its end, it stops before the next
// category.
TEST(Scan, CancelIsReadBeforeEachCategoryAndEachItem) {
    CancelHome ch;
    auto home = ch.h.open();
    struct Case {
        const char* when;
        std::function<bool(const ScanEvent&)> trigger;
        std::size_t roots, items;
        std::optional<CategoryId> stopped_in;
        CategoryState caches;
    };
    // At its start the root is recorded but no item, and the category reads Partial rather than
    // empty; at its end both items are kept and nothing is named as stopped in.
    const Case cases[] = {
        // Before the first picked name: the root is recorded, no item, and
        // the category is not taken for an empty one.
        {"category started", [](const ScanEvent& e) { return e.kind == ScanEvent::Kind::CategoryStarted; }, 1, 0,
         CategoryId::UserCaches, CategoryState::Partial},
        // Before the next category: the first one is complete.
        {"category done", [](const ScanEvent& e) { return e.kind == ScanEvent::Kind::CategoryDone; }, 1, 2,
         std::nullopt, CategoryState::Scanned},
    };
    for (const auto& c : cases) {
        std::atomic<bool> cancel{false};
        std::vector<ScanEvent> events;
        const engine::ScanProgress progress = [&](ScanEvent e) {
            events.push_back(e);
            if (c.trigger(e)) cancel = true;
        };
        engine::FixedApps apps({});
        auto r = scan::scan(home, apps, cancel, progress);
        EXPECT_TRUE(r.cancelled) << c.when;
        EXPECT_EQ(r.roots.size(), c.roots) << c.when;
        EXPECT_EQ(r.items.size(), c.items) << c.when;
        // No event of a later category comes after the cancel.
        for (const auto& e : events) EXPECT_EQ(e.category, CategoryId::UserCaches) << c.when;
        EXPECT_EQ(r.stopped_in, c.stopped_in) << c.when;
        EXPECT_EQ(r.category_state(CategoryId::UserCaches), c.caches) << c.when;
        EXPECT_EQ(r.category_state(CategoryId::UserLogs), CategoryState::NotScanned) << c.when;
    }
}

// A stop at the first root of a category with two: that root reads Ok
// although none of its names was looked at, the second is not recorded,
// and the category is partial, not scanned.
TEST(Scan, AStopAtTheFirstOfTwoRootsLeavesTheCategoryPartial) {
    TestHome h;
    make_dirs(h / "Library/Logs/app");
    write_file(h / "Library/Logs/app/a.log", "log");
    make_dirs(h / "Library/Logs/DiagnosticReports");
    write_file(h / "Library/Logs/DiagnosticReports/crash.ips", "crash");
    auto home = h.open();
    std::atomic<bool> cancel{false};
    engine::FixedApps apps({});
    std::vector<ScanEvent> events;
    // Cancel is set when the user log category starts; the earlier cache category has no root
    // directory here.
    auto r = scan::scan(home, apps, cancel, [&](ScanEvent e) {
        events.push_back(e);
        if (e.kind == ScanEvent::Kind::CategoryStarted && e.category == CategoryId::UserLogs) cancel = true;
    });
    // Cancelled before the first name of ~/Library/Logs: nothing of it kept.
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.stopped_in, CategoryId::UserLogs);
    // No Library/Caches was made, so that category reads Missing.
    EXPECT_EQ(r.category_state(CategoryId::UserCaches), CategoryState::Missing);
    EXPECT_EQ(r.category_state(CategoryId::UserLogs), CategoryState::Partial);
    EXPECT_EQ(r.items.size(), 0u);
    ASSERT_NE(root_at(r, CategoryId::UserLogs), nullptr);
    EXPECT_EQ(root_at(r, CategoryId::UserLogs)->state, engine::RootState::ok());
    EXPECT_EQ(root_at(r, CategoryId::UserLogs, 1), nullptr) << "the second root was never reached";
}

// The Walking events of one category, for items of many shapes: the
// category's running count (its finished items, each with everything in
// it, plus the walk under way) reports each multiple of 4,096 once, in the
// middle of a walk or at the item that reaches it, with the bytes of every
// entry counted so far.
TEST(Scan, WalkingReportsEachMultipleOfTheCategorysRunningCount) {
    struct Item {
        std::string name;
        int files;  // empty files in the item directory; -1: the item is a file of 5,000 bytes
    };
    // Names such as "d000" to "d044", each item with the same number of files.
    auto dirs = [](const std::string& prefix, int count, int files) {
        std::vector<Item> out;
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%s%03d", prefix.c_str(), i);
            out.push_back({name, files});
        }
        return out;
    };
    // Joins item lists in order, keeping byte order since the parts are given sorted.
    auto join = [](std::initializer_list<std::vector<Item>> parts) {
        std::vector<Item> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        const char* what;
        std::vector<Item> items;  // in byte order of their names
        std::size_t walking;      // events expected
    };
    // Big: 9,001 entries give marks 4,096 and 8,192. Small: 45 × 200 = 9,000 give two. Mix: a=1, b
    // brings 4,096, c reaches 8,097, f000 to f094 end at 8,192, g passes 12,288. Twenty items of
    // 11 give 220, no mark.
    const Case cases[] = {
        // 9,001 entries in one walk: two marks, both inside it.
        {"one big item", {{"big", 9000}}, 2},
        // 45 items of 200 entries: no walk reaches 4,096 by itself, the
        // category passes it twice.
        {"many small items", dirs("d", 45, 199), 2},
        // A file (1), a directory whose own entry is the 4,096th, one of
        // 4,001, 95 files of which the last is the 8,192nd, and a walk that
        // passes 12,288 in its middle.
        {"a mix",
         join({{{"a", -1}, {"b", 4094}, {"c", 4000}}, dirs("f", 95, -1), {{"g", 5000}}}), 3},
        // Fewer than 4,096 entries in all: no Walking event.
        {"a small category", dirs("d", 20, 10), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestHome h;
        make_dirs(h / "Library/Logs");
        for (const auto& item : c.items) {
            const std::string path = h / ("Library/Logs/" + item.name);
            if (item.files < 0) {
                write_file(path, std::string(5000, 'x'));
                continue;
            }
            make_dirs(path);
            for (int i = 0; i < item.files; ++i) write_file(path + "/" + std::to_string(i), "");
        }
        auto home = h.open();

        // What the category's running count passes, entry by entry.
        std::vector<ScanEvent> expected;
        std::uint64_t count = 0, alloc = 0;
        // Advances the category's running count by one and expects an event at each multiple of
        // 4,096, with the bytes counted so far.
        auto step = [&] {
            if (++count % 4096 == 0) expected.push_back(ScanEvent::walking(CategoryId::UserLogs, count, alloc));
        };
        for (const auto& item : c.items) {
            // An item's files come before its own entry; a file item adds its bytes before its
            // step.
            for (int i = 0; i < item.files; ++i) step();
            if (item.files < 0) alloc += alloc_of(h / ("Library/Logs/" + item.name));
            step();  // the item itself
        }
        ASSERT_EQ(expected.size(), c.walking);

        std::vector<ScanEvent> events;
        auto r = run_scan(home, engine::FixedApps({}), [&](ScanEvent e) {
            if (e.category == CategoryId::UserLogs) events.push_back(e);
        });
        // The expected Walking events plus the start and done events of the category.
        ASSERT_EQ(events.size(), c.walking + 2);
        // The user log category is number 1 of 23.
        EXPECT_EQ(events.front(), ScanEvent::category_started(CategoryId::UserLogs, 1, 23));
        EXPECT_EQ(std::vector<ScanEvent>(events.begin() + 1, events.end() - 1), expected);
        // Done reports the number of items and their total bytes, all from the file items here.
        EXPECT_EQ(events.back(), ScanEvent::category_done(CategoryId::UserLogs,
                                                          static_cast<std::uint32_t>(c.items.size()), alloc));
        EXPECT_EQ(r.items.size(), c.items.size());
    }
}

// Entries that vanish between the listing and their stat leave no trace.
TEST(Scan, VanishedEntriesLeaveNoTraceAndNoGap) {
    TestHome h;
    make_dirs(h / "Library/Logs/a");
    // 4,100 files; f04099 is the last in byte order, still to come when the first Walking event
    // arrives.
    for (int i = 0; i < 4100; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Library/Logs/a/f%05d", i);
        write_file(h / name, "");
    }
    make_dirs(h / "Library/Logs/b");
    make_dirs(h / "Library/Logs/c");
    auto home = h.open();
    // While a is walked (after its 4096th entry): a file of a that is still
    // to come, and the next item b, go away.
    auto r = run_scan(home, engine::FixedApps({}), [&](ScanEvent e) {
        if (e.kind != ScanEvent::Kind::Walking) return;
        std::filesystem::remove(h / "Library/Logs/a/f04099");
        std::filesystem::remove(h / "Library/Logs/b");
    });
    ASSERT_EQ(r.items.size(), 2u);
    EXPECT_EQ(r.items[0].display_path, "~/Library/Logs/a");
    // The vanished file is not counted, and it makes a neither partial nor unreadable.
    EXPECT_EQ(r.items[0].entries, 4100u);  // a itself and 4099 files
    EXPECT_FALSE(r.items[0].partial);
    EXPECT_EQ(r.items[0].unreadable, 0u);
    EXPECT_EQ(r.items[1].display_path, "~/Library/Logs/c");
    // c takes id 1: the vanished item b leaves no gap in the ids.
    EXPECT_EQ(r.items[1].id.value, 1u);
}

// ---------------------------------------------------------------------------
// The whole catalog, its events, the default picks and the guard

TEST(Scan, EveryCategoryReportsStartAndDoneInCatalogOrder) {
    TestHome h;
    make_dirs(h / "Library/Caches/com.example.one");
    write_file(h / "Library/Caches/com.example.one/f", std::string(9000, 'o'));
    write_file(h / "Library/Caches/com.example.two", std::string(3000, 't'));
    auto home = h.open();
    std::vector<ScanEvent> events;
    auto r = run_scan(home, engine::FixedApps({}), [&](ScanEvent e) { events.push_back(e); });

    // Each of the 23 categories gives a start and a done event, in catalog order.
    ASSERT_EQ(events.size(), 46u);
    for (std::uint32_t i = 0; i < 23; ++i) {
        const CategoryId c = engine::ALL_CATEGORIES[i];
        EXPECT_EQ(events[2 * i], ScanEvent::category_started(c, i, 23));
        EXPECT_EQ(events[2 * i + 1].kind, ScanEvent::Kind::CategoryDone);
        EXPECT_EQ(events[2 * i + 1].category, c);
    }
    const std::uint64_t caches = alloc_of(h / "Library/Caches/com.example.one/f") +
                                 alloc_of(h / "Library/Caches/com.example.two");
    // Two items for user caches: one directory and one file, with the bytes of both files.
    EXPECT_EQ(events[1], ScanEvent::category_done(CategoryId::UserCaches, 2, caches));
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(r.home_kind, engine::HomeKind::Fixture);
    EXPECT_EQ(r.home_dev, home.dev());
    EXPECT_EQ(r.home_ino, home.ino());
    EXPECT_EQ(r.home_display, home.path());
    EXPECT_TRUE(r.volume.has_value());
    // Every root of the catalog is recorded once, in catalog order.
    std::size_t k = 0;
    for (const auto& spec : engine::CATALOG) {
        for (std::size_t i = 0; i < spec.roots.size(); ++i, ++k) {
            ASSERT_LT(k, r.roots.size());
            EXPECT_EQ(r.roots[k].category, spec.id);
            EXPECT_EQ(r.roots[k].root_index, i);
        }
    }
    EXPECT_EQ(k, r.roots.size());
    EXPECT_EQ(root_at(r, CategoryId::UserCaches)->state, engine::RootState::ok());
    EXPECT_EQ(root_at(r, CategoryId::Trash)->state.kind, engine::RootState::Kind::Missing);
    EXPECT_EQ(root_at(r, CategoryId::Trash)->display_path, "~/.Trash");
    // Item ids equal their positions in the report.
    for (std::size_t i = 0; i < r.items.size(); ++i) EXPECT_EQ(r.items[i].id.value, i);
}

TEST(Scan, ReportIdsCountUp) {
    TestHome h;
    auto home = h.open();
    // Two scans of the same home get consecutive report ids, the first at least 1.
    auto a = run_scan(home);
    auto b = run_scan(home);
    EXPECT_GE(a.id, 1u);
    EXPECT_EQ(b.id, a.id + 1);
}

TEST(Scan, DefaultPicksFollowTheCategory) {
    TestHome h;
    for (const char* d : {"Library/Caches/com.example.app", "Library/Caches/Example", "Library/Caches/\xff.bad",
                          "Library/Caches/com.apple.skipped", "Library/Logs/app", ".cargo/registry/cache",
                          "go/pkg/mod"}) {
        make_dirs(h / d);
    }
    auto home = h.open();
    // Only the default pick differs among the selectable cache items; the guide item is neither
    // selectable nor picked.
    auto r = run_scan(home);
    struct Case {
        const char* path;
        bool selectable, default_selected;
    };
    const Case cases[] = {
        {"~/Library/Caches/com.example.app", true, true},
        {"~/Library/Caches/Example", true, false},
        {"~/Library/Caches/\xef\xbf\xbd.bad", true, false},
        {"~/Library/Logs/app", true, true},
        {"~/.cargo/registry/cache", true, false},
        {"~/go/pkg/mod", false, false},
    };
    for (const auto& c : cases) {
        const ScanItem* item = item_at(r, c.path);
        ASSERT_NE(item, nullptr) << c.path;
        EXPECT_EQ(item->state.is_selectable(), c.selectable) << c.path;
        EXPECT_EQ(item->default_selected, c.default_selected) << c.path;
    }
    // This name yields no item at all.
    EXPECT_EQ(item_at(r, "~/Library/Caches/com.apple.skipped"), nullptr);
    EXPECT_TRUE(item_at(r, "~/go/pkg/mod")->state.is_advice_only());
}

// A source whose list is never available.
class CountingNoApps final : public engine::RunningApps {
public:
    // Counts each request; the snapshot is always absent.
    engine::AppsSnapshot snapshot() const override {
        calls.fetch_add(1);
        return engine::AppsSnapshot::absent();
    }
    mutable std::atomic<int> calls{0};
};

TEST(Scan, TheGuardBlocksRunningAndUnknownItems) {
    TestHome h;
    make_dirs(h / "Library/Caches/com.example.running");
    make_dirs(h / "Library/Caches/com.example.closed");
    make_dirs(h / "Library/Caches/com.example.idle");
    make_dirs(h / "Library/Logs/log");
    make_dirs(h / "go/pkg/mod");
    ::chmod((h / "Library/Caches/com.example.closed").c_str(), 0);
    auto home = h.open();

    auto running = engine::FixedApps::bundle_ids({"com.example.running", "com.example.closed"});
    auto r = run_scan(home, running);
    CountingNoApps none;
    auto u = run_scan(home, none);
    ::chmod((h / "Library/Caches/com.example.closed").c_str(), 0755);
    // One scan asks the source once.
    EXPECT_EQ(none.calls.load(), 1);

    const ItemState unknown = ItemState::blocked(BlockReason::of(BK::GuardUnknown));
    struct Case {
        const char* path;
        ItemState with_list, without_list;
    };
    // With no list, every cache item is blocked as unknown; the log and guide items are unaffected
    // by the guard either way.
    const Case cases[] = {
        {"~/Library/Caches/com.example.running",
         ItemState::blocked(BlockReason::running_app("com.example.running")), unknown},
        // A running application wins over an unreadable item.
        {"~/Library/Caches/com.example.closed", ItemState::blocked(BlockReason::running_app("com.example.closed")),
         unknown},
        {"~/Library/Caches/com.example.idle", ItemState::selectable(), unknown},
        {"~/Library/Logs/log", ItemState::selectable(), ItemState::selectable()},
        {"~/go/pkg/mod", ItemState::advice_only(), ItemState::advice_only()},
    };
    for (const auto& c : cases) {
        const ScanItem* a = item_at(r, c.path);
        const ScanItem* b = item_at(u, c.path);
        ASSERT_TRUE(a && b) << c.path;
        EXPECT_EQ(a->state, c.with_list) << c.path;
        EXPECT_EQ(b->state, c.without_list) << c.path;
        EXPECT_EQ(a->default_selected, a->state.is_selectable()) << c.path;
    }
    // The running item is still measured: its unreadable contents leave it partial.
    EXPECT_TRUE(item_at(r, "~/Library/Caches/com.example.closed")->partial);
}

// The builder's test home: every item it promises, in its state, and no
// other; sizes as an independent count gives them.
TEST(Scan, TheBuiltTestHomeYieldsItsExpectedItems) {
    testutil::TempDir t;
    make_dirs(t / "f");
    // The builder records which items it made in each group and the path of the outside link peer.
    auto f = fixture::create(t / "f", t.path());
    ASSERT_TRUE(f) << f.error().text();
    auto opened = engine::Home::fixture(f->home.string());
    ASSERT_TRUE(opened);
    auto running = engine::FixedApps::bundle_ids({"com.example.running"});
    auto r = run_scan(*opened, running);

    struct Group {
        const std::vector<fixture::ExpectedItem>* items;
        const char* what;
    };
    std::size_t promised = 0;
    // Each group names the state its items must have.
    for (const auto& [items, what] : {Group{&f->default_on, "default on"}, Group{&f->default_off, "default off"},
                                      Group{&f->blocked, "blocked"}, Group{&f->running, "running"},
                                      Group{&f->advice, "advice"}}) {
        for (const auto& e : *items) {
            ++promised;
            const ScanItem* item = item_at(r, "~/" + e.rel.string());
            ASSERT_NE(item, nullptr) << e.rel;
            EXPECT_EQ(item->category, e.category) << e.rel;
            const std::string w = what;
            if (w == "default on" || w == "default off") {
                EXPECT_TRUE(item->state.is_selectable()) << e.rel;
                EXPECT_EQ(item->default_selected, w == "default on") << e.rel;
            } else if (w == "blocked") {
                EXPECT_TRUE(item->state.is_blocked()) << e.rel;
            } else if (w == "running") {
                EXPECT_EQ(item->state, ItemState::blocked(BlockReason::running_app("com.example.running"))) << e.rel;
            } else {
                EXPECT_TRUE(item->state.is_advice_only()) << e.rel;
            }
            // Complete directories are held against count_tree: the item's own and shared bytes
            // together match the tree's allocated bytes, and the entries add the item itself.
            if (item->ident.kind == FileKind::Dir && !item->partial) {
                const Count c = count_tree((f->home / e.rel).string());
                EXPECT_EQ(item->alloc_bytes + item->shared_bytes, c.alloc) << e.rel;
                EXPECT_EQ(item->entries, c.entries + 1) << e.rel;
            }
        }
    }
    // Every item found was promised; nothing else appears.
    EXPECT_EQ(r.items.size(), promised);
    // The hard link to a file outside every item is shared, not counted.
    const ScanItem* alpha = item_at(r, "~/Library/Caches/com.example.alpha");
    ASSERT_NE(alpha, nullptr);
    // alpha's file linked from outside every item is reported as shared.
    EXPECT_EQ(alpha->shared_bytes, alloc_of(f->link_peer.string()));
    EXPECT_FALSE(alpha->partial);
    EXPECT_EQ(r.fda, engine::FdaStatus::Granted);
}

// ---------------------------------------------------------------------------
// Names that are not UTF-8 or hold control or bidirectional characters

TEST(Scan, OddNamesAreMeasuredAndShownSanitised) {
    TestHome h;
    make_dirs(h / "Library/Logs");
    struct Case {
        std::string raw;
        std::string shown;
    };
    // Invalid bytes become replacement characters, control characters and the bidirectional marks
    // become "?", and the Korean name passes unchanged.
    const Case cases[] = {
        {"bad\xff\xfe", "bad\xef\xbf\xbd\xef\xbf\xbd"},
        {"esc\x1b[31m", "esc?[31m"},
        {"tab\tnl\n", "tab?nl?"},
        {"rtl\xe2\x80\xae" "exe.txt", "rtl?exe.txt"},
        {"iso\xe2\x81\xa6x", "iso?x"},
        {"\xed\x9c\xb4\xec\xa7\x80\xed\x86\xb5", "\xed\x9c\xb4\xec\xa7\x80\xed\x86\xb5"},  // Korean, unchanged
    };
    for (const auto& c : cases) {
        make_dirs(h / ("Library/Logs/" + c.raw));
        // Each item holds a file of the same odd name, so entries are 2.
        write_file(h / ("Library/Logs/" + c.raw + "/" + c.raw), std::string(9000, 'n'));
    }
    auto home = h.open();
    auto r = run_scan(home);
    for (const auto& c : cases) {
        const ScanItem* item = nullptr;
        for (const auto& i : r.items) {
            // Matched by the raw name, since the display name differs from it.
            if (i.name == c.raw) item = &i;
        }
        ASSERT_NE(item, nullptr) << c.shown;
        EXPECT_EQ(item->display_name, c.shown);
        EXPECT_EQ(item->display_path, "~/Library/Logs/" + c.shown);
        EXPECT_EQ(item->alloc_bytes, alloc_of(h / ("Library/Logs/" + c.raw + "/" + c.raw))) << c.shown;
        EXPECT_EQ(item->entries, 2u) << c.shown;
        EXPECT_TRUE(item->state.is_selectable()) << c.shown;
    }
}

// ---------------------------------------------------------------------------
// Roots

TEST(Scan, RootStatesAndEmptyRoots) {
    TestHome h;
    make_dirs(h / "Library/Caches");                      // listed, nothing in it
    make_dirs(h / "real-logs/x");
    ::symlink((h / "real-logs").c_str(), (h / "Library/Logs").c_str());
    // A plain file where a directory root is expected reads NotDirectory.
    write_file(h / ".npm", "not a directory");
    make_dirs(h / ".Trash");
    ::chmod((h / ".Trash").c_str(), 0);
    auto home = h.open();
    auto r = run_scan(home);
    ::chmod((h / ".Trash").c_str(), 0755);

    EXPECT_EQ(root_at(r, CategoryId::UserCaches)->state, engine::RootState::ok());
    EXPECT_EQ(root_at(r, CategoryId::UserLogs, 0)->state.kind, engine::RootState::Kind::SymlinkInPath);
    EXPECT_EQ(root_at(r, CategoryId::UserLogs, 1)->state.kind, engine::RootState::Kind::SymlinkInPath);
    EXPECT_EQ(root_at(r, CategoryId::NpmCache)->state.kind, engine::RootState::Kind::NotDirectory);
    EXPECT_EQ(root_at(r, CategoryId::Trash)->state, (engine::RootState{engine::RootState::Kind::Denied, EACCES}));
    EXPECT_EQ(root_at(r, CategoryId::PipCache)->state.kind, engine::RootState::Kind::Ok);
    EXPECT_EQ(root_at(r, CategoryId::XcodeDerivedData)->state.kind, engine::RootState::Kind::Missing);
    // No root holds an item: Caches is empty and the other roots are missing or refused.
    EXPECT_TRUE(r.items.empty());
    EXPECT_EQ(r.category_state(CategoryId::UserCaches), CategoryState::Scanned);
    EXPECT_EQ(r.category_state(CategoryId::XcodeDerivedData), CategoryState::Missing);
    EXPECT_EQ(r.category_state(CategoryId::Trash), CategoryState::NeedsPermission);
    EXPECT_EQ(r.category_state(CategoryId::UserLogs), CategoryState::Partial);
    // The EACCES on the Trash leaves the access probe at Unknown.
    EXPECT_EQ(r.fda, engine::FdaStatus::Unknown);
}

// ---------------------------------------------------------------------------
// The access probe

TEST(ProbeFda, TrashListsOrNot) {
    {
        TestHome h;
        auto home = h.open();
        // With no Trash to list, access cannot be judged.
        EXPECT_EQ(scan::probe_fda(home), engine::FdaStatus::Unknown);  // no Trash at all
    }
    {
        TestHome h;
        make_dirs(h / ".Trash/old");
        auto home = h.open();
        EXPECT_EQ(scan::probe_fda(home), engine::FdaStatus::Granted);
        EXPECT_EQ(run_scan(home).fda, engine::FdaStatus::Granted);
        {
            // A refusal with EPERM while listing the Trash reads as missing access, in the probe
            // and in a scan.
            testutil::TrashRefusal refuse(EPERM);
            EXPECT_EQ(scan::probe_fda(home), engine::FdaStatus::Missing);
            EXPECT_EQ(run_scan(home).fda, engine::FdaStatus::Missing);
        }
        {
            // EACCES is a mode refusal, not an access verdict, so it reads Unknown.
            testutil::TrashRefusal refuse(EACCES);
            EXPECT_EQ(scan::probe_fda(home), engine::FdaStatus::Unknown);
        }
        // Once the refusal is gone, the probe reads Granted again.
        EXPECT_EQ(scan::probe_fda(home), engine::FdaStatus::Granted);
        ::chmod((h / ".Trash").c_str(), 0);
        EXPECT_EQ(scan::probe_fda(home), engine::FdaStatus::Unknown);  // EACCES
        ::chmod((h / ".Trash").c_str(), 0755);
    }
    {
        TestHome h;
        write_file(h / ".Trash", "a file");
        auto home = h.open();
        // A file in the Trash's place cannot be listed either, so it reads Unknown.
        EXPECT_EQ(scan::probe_fda(home), engine::FdaStatus::Unknown);
    }
}

// ---------------------------------------------------------------------------
// Descriptors

TEST(Scan, LeavesNoDescriptorOpen) {
    CancelHome ch;
    make_dirs(ch.h / "Library/Caches/c.deep/a/b/c");
    auto home = ch.h.open();
    // Counted before a full scan and a scan cancelled mid-walk; both must close everything they
    // open.
    const int before = testutil::open_fd_count();
    run_scan(home);
    std::atomic<bool> cancel{false};
    engine::FixedApps apps({});
    scan::scan(home, apps, cancel, [&](ScanEvent e) {
        if (e.kind == ScanEvent::Kind::Walking) cancel = true;
    });
    EXPECT_EQ(testutil::open_fd_count(), before);
}

// open_subdir_verified opens a name and checks it against an earlier stat; after the renames "d"
// is another directory, and the open is refused with ESTALE.
TEST(OpenSubdirVerified, RefusesAReplacedDirectory) {
    TestHome h;
    make_dirs(h / "d");
    make_dirs(h / "other");
    int home_fd = ::open(h.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto st = engine::sys::stat_at(home_fd, "d");
    ASSERT_TRUE(st);
    auto fd = scan::open_subdir_verified(home_fd, "d", *st);
    ASSERT_TRUE(fd);
    ::close(*fd);
    std::filesystem::rename(h / "d", h / "d-old");
    std::filesystem::rename(h / "other", h / "d");
    // The old stat still describes the directory now named d-old.
    EXPECT_EQ(scan::open_subdir_verified(home_fd, "d", *st), std::unexpected(ESTALE));
    ::close(home_fd);
}

}  // namespace
