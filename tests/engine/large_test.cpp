// The large-file finder on real test homes, as the unprivileged account.
// Sizes are allocated bytes, so every expectation is taken from the blocks
// the file system actually gave a file; most cases pass a small threshold so
// that the files stay small. Other volumes are in large_root_test.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/home.hpp"
#include "engine/large.hpp"
#include "support/dataless.hpp"
#include "support/sandbox.hpp"
#include "support/test_home.hpp"
#include "support/testutil.hpp"

namespace {

using engine::Home;
using engine::RootState;
using engine::large::LargeFile;
using engine::large::LargeRoot;
using engine::large::LargeScanOptions;
using engine::large::LargeScanReport;
using engine::large::scan_large_files;
using RK = engine::RootState::Kind;
using testutil::TempDir;
using testutil::TestHome;
using testutil::make_symlink;

constexpr std::uint64_t KIB = 1024;

struct FileInfo {
    std::uint64_t alloc = 0;
    std::uint64_t logical = 0;
    std::int64_t mtime = 0;
};

FileInfo info_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat " + path);
    return FileInfo{static_cast<std::uint64_t>(st.st_blocks) * 512, static_cast<std::uint64_t>(st.st_size),
                    st.st_mtime};
}

// A file of `logical` bytes of which `allocated` are really allocated (the
// rest is a hole). Returns what the file system made of it.
FileInfo make_file(const std::string& path, std::uint64_t allocated, std::uint64_t logical = 0) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("create " + path);
    int rc = 0;
    if (allocated > 0) rc = ::posix_fallocate(fd, 0, static_cast<off_t>(allocated));
    if (rc == 0 && logical > allocated) rc = ::ftruncate(fd, static_cast<off_t>(logical)) == 0 ? 0 : errno;
    ::close(fd);
    if (rc != 0) throw std::runtime_error("allocate " + path);
    return info_of(path);
}

LargeScanReport search(const Home& home, LargeScanOptions options = {}) {
    std::atomic<bool> cancel{false};
    return scan_large_files(home, options, cancel, [](std::uint64_t) {});
}

LargeScanOptions small(std::uint64_t min_alloc, std::size_t limit = 200) { return LargeScanOptions{min_alloc, limit}; }

std::vector<std::string> display_paths(const LargeScanReport& r) {
    std::vector<std::string> out;
    for (const LargeFile& f : r.files) out.push_back(f.display_path);
    return out;
}

const std::vector<LargeRoot> ALL_OK = {
    {"~/Downloads", RootState::ok()}, {"~/Documents", RootState::ok()}, {"~/Movies", RootState::ok()}};

TEST(LargeFiles, AtTheRealThresholdOnlyFilesOfAtLeastItsAllocationAreListed) {
    TestHome h;
    for (const char* d : {"Downloads", "Documents", "Movies"}) testutil::make_dirs(h / d);
    // Allocation comes in blocks, so the threshold falls between two block
    // counts: one file just above it (with a hole making it 150,000,000
    // bytes long), one just below it and 99,999,999 bytes long.
    const std::uint64_t unit = 4096;
    const std::uint64_t below = engine::large::DEFAULT_MIN_ALLOC_BYTES / unit * unit;
    const FileInfo big = make_file(h / "Downloads/big.dmg", below + unit, 150'000'000);
    const FileInfo almost = make_file(h / "Movies/almost.mov", below, 99'999'999);
    ASSERT_GE(big.alloc, engine::large::DEFAULT_MIN_ALLOC_BYTES);
    ASSERT_LT(almost.alloc, engine::large::DEFAULT_MIN_ALLOC_BYTES) << "the file system allocated more than asked";

    Home home = h.open();
    const LargeScanReport r = search(home);
    ::unlink((h / "Downloads/big.dmg").c_str());
    ::unlink((h / "Movies/almost.mov").c_str());

    EXPECT_EQ(r.roots, ALL_OK);
    ASSERT_EQ(r.files.size(), 1u);
    const LargeFile& f = r.files[0];
    EXPECT_EQ(f.display_path, "~/Downloads/big.dmg");
    EXPECT_EQ(f.path, home.path() + "/Downloads/big.dmg");
    EXPECT_EQ(f.alloc_bytes, big.alloc);
    EXPECT_EQ(f.logical_bytes, 150'000'000u);
    EXPECT_EQ(f.modified_unix, big.mtime);
    EXPECT_EQ(r.entries, 2u);
    EXPECT_FALSE(r.cancelled);
}

TEST(LargeFiles, OrderAndTiesWhenTheListIsFull) {
    TestHome h;
    testutil::make_dirs(h / "Downloads/a");
    testutil::make_dirs(h / "Documents");
    // Same allocation, different paths: compared component by component
    // "a/b" comes before "a.b", though '/' is the greater byte.
    const FileInfo ab = make_file(h / "Downloads/a/b", 16 * KIB);
    const FileInfo adotb = make_file(h / "Downloads/a.b", 16 * KIB);
    ASSERT_EQ(ab.alloc, adotb.alloc);
    const FileInfo large = make_file(h / "Documents/large", 64 * KIB);
    const FileInfo mid = make_file(h / "Downloads/mid", 32 * KIB);
    make_file(h / "Documents/tiny", 4 * KIB);
    Home home = h.open();

    const LargeScanReport all = search(home, small(8 * KIB));
    EXPECT_EQ(display_paths(all), (std::vector<std::string>{"~/Documents/large", "~/Downloads/mid",
                                                            "~/Downloads/a/b", "~/Downloads/a.b"}));
    EXPECT_EQ(all.files[0].alloc_bytes, large.alloc);
    EXPECT_EQ(all.files[1].alloc_bytes, mid.alloc);

    // With room for three, of the two tied files the one whose path sorts
    // first stays, whichever was met first.
    EXPECT_EQ(display_paths(search(home, small(8 * KIB, 3))),
              (std::vector<std::string>{"~/Documents/large", "~/Downloads/mid", "~/Downloads/a/b"}));
    EXPECT_EQ(display_paths(search(home, small(8 * KIB, 1))), (std::vector<std::string>{"~/Documents/large"}));
    EXPECT_TRUE(search(home, small(8 * KIB, 0)).files.empty());

    // The threshold is inclusive.
    EXPECT_EQ(display_paths(search(home, small(large.alloc))), (std::vector<std::string>{"~/Documents/large"}));
    EXPECT_TRUE(search(home, small(large.alloc + 1)).files.empty());
}

TEST(LargeFiles, KeepsTheTwoHundredLargestOf201) {
    TestHome h;
    testutil::make_dirs(h / "Downloads");
    testutil::make_dirs(h / "Movies");
    // 200 files of 8 KiB and one of 12 KiB in Movies; among the 8 KiB files
    // the one that sorts last (Downloads/f199) falls off the list.
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d", i);
        make_file(h / ("Downloads/" + std::string(name)), 8 * KIB);
        names.push_back("~/Downloads/" + std::string(name));
    }
    make_file(h / "Movies/m", 12 * KIB);
    Home home = h.open();

    const LargeScanReport r = search(home, small(8 * KIB));
    std::vector<std::string> expected = {"~/Movies/m"};
    expected.insert(expected.end(), names.begin(), names.end() - 1);
    EXPECT_EQ(display_paths(r), expected);
    EXPECT_EQ(r.entries, 201u);
}

TEST(LargeFiles, RootStatesAndWhatIsNotListed) {
    TestHome h;
    TempDir elsewhere;
    testutil::make_dirs(h / "Downloads/sub/deeper");
    testutil::make_dirs(h / "Documents/locked");
    // Movies is missing.
    const FileInfo deep = make_file(h / "Downloads/sub/deeper/x\tname", 16 * KIB);
    make_file(h / "Documents/locked/hidden", 16 * KIB);
    make_file(elsewhere / "target", 16 * KIB);
    make_symlink(elsewhere / "target", h / "Documents/link");
    make_symlink(elsewhere.path(), h / "Documents/dirlink");
    ::mkfifo((h / "Documents/fifo").c_str(), 0644);
    // A second link to a listed file is listed again under its own path.
    ASSERT_EQ(::link((h / "Downloads/sub/deeper/x\tname").c_str(), (h / "Downloads/hard").c_str()), 0);
    ASSERT_EQ(::chmod((h / "Documents/locked").c_str(), 0), 0);
    Home home = h.open();

    const int fds = testutil::open_fd_count();
    const LargeScanReport r = search(home, small(8 * KIB));
    EXPECT_EQ(testutil::open_fd_count(), fds);
    ::chmod((h / "Documents/locked").c_str(), 0755);

    EXPECT_EQ(r.roots, (std::vector<LargeRoot>{{"~/Downloads", RootState::ok()},
                                               {"~/Documents", RootState::ok()},
                                               {"~/Movies", RootState{RK::Missing, 0}}}));
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[0].display_path, "~/Downloads/hard");
    EXPECT_EQ(r.files[1].display_path, "~/Downloads/sub/deeper/x?name");
    EXPECT_EQ(r.files[1].path, home.path() + "/Downloads/sub/deeper/x\tname");
    EXPECT_EQ(r.files[1].alloc_bytes, deep.alloc);
    // Downloads: hard, sub, sub/deeper, the file; Documents: dirlink, fifo,
    // link, locked (examined, not listed).
    EXPECT_EQ(r.entries, 8u);
}

TEST(LargeFiles, RootsThatCannotBeSearched) {
    TestHome h;
    TempDir elsewhere;
    testutil::make_dirs(elsewhere / "Documents");
    make_file(elsewhere / "Documents/big", 16 * KIB);
    make_symlink(elsewhere / "Documents", h / "Documents");
    testutil::write_file(h / "Movies", "not a folder");
    testutil::make_dirs(h / "Downloads");
    make_file(h / "Downloads/big", 16 * KIB);
    ASSERT_EQ(::chmod((h / "Downloads").c_str(), 0), 0);
    Home home = h.open();

    const LargeScanReport r = search(home, small(8 * KIB));
    ::chmod((h / "Downloads").c_str(), 0755);
    EXPECT_EQ(r.roots, (std::vector<LargeRoot>{{"~/Downloads", RootState{RK::Denied, EACCES}},
                                               {"~/Documents", RootState{RK::SymlinkInPath, 0}},
                                               {"~/Movies", RootState{RK::NotDirectory, 0}}}));
    EXPECT_TRUE(r.files.empty());
    EXPECT_EQ(r.entries, 0u);
}

TEST(LargeFiles, DescendsSixtyFourLevelsAndNoFurther) {
    TestHome h;
    // Documents/d/d/.../d: directories at levels 1 to 65 below the folder,
    // a file in the 64th (listed) and in the 65th (never listed).
    std::string rel = "Documents";
    for (int level = 1; level <= 65; ++level) {
        rel += "/d";
        testutil::make_dirs(h / rel);
        if (level == 64) make_file(h / (rel + "/in64"), 16 * KIB);
        if (level == 65) make_file(h / (rel + "/in65"), 16 * KIB);
    }
    Home home = h.open();
    const LargeScanReport r = search(home, small(8 * KIB));
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_TRUE(r.files[0].display_path.ends_with("/d/in64")) << r.files[0].display_path;
    // 65 directories and the file in the 64th; the 65th level is examined
    // but not entered.
    EXPECT_EQ(r.entries, 66u);
}

TEST(LargeFiles, DatalessDirectoriesAreNotEntered) {
    TestHome h;
    testutil::make_dirs(h / "Downloads/remote");
    testutil::make_dirs(h / "Downloads/local");
    make_file(h / "Downloads/remote/big", 16 * KIB);
    make_file(h / "Downloads/local/big", 16 * KIB);
    Home home = h.open();
    testutil::DatalessMark mark(h / "Downloads/remote");
    EXPECT_EQ(display_paths(search(home, small(8 * KIB))), (std::vector<std::string>{"~/Downloads/local/big"}));
}

TEST(LargeFiles, CancelBeforeAndDuringTheSearch) {
    TestHome h;
    testutil::make_dirs(h / "Downloads/many");
    testutil::make_dirs(h / "Documents");
    make_file(h / "Downloads/a-big", 16 * KIB);
    for (int i = 0; i < 5000; ++i) testutil::write_file(h / ("Downloads/many/" + std::to_string(i)), "");
    make_file(h / "Documents/big", 16 * KIB);
    Home home = h.open();

    {
        std::atomic<bool> cancel{true};
        int calls = 0;
        const LargeScanReport r = scan_large_files(home, small(8 * KIB), cancel, [&](std::uint64_t) { ++calls; });
        EXPECT_TRUE(r.roots.empty());
        EXPECT_TRUE(r.files.empty());
        EXPECT_EQ(r.entries, 0u);
        EXPECT_TRUE(r.cancelled);
        EXPECT_EQ(calls, 0);
    }
    {
        // Progress comes every 4096 entries; cancelling there stops the
        // search at once, keeps what was found and reaches no further root.
        std::atomic<bool> cancel{false};
        std::vector<std::uint64_t> seen;
        const LargeScanReport r = scan_large_files(home, small(8 * KIB), cancel, [&](std::uint64_t n) {
            seen.push_back(n);
            cancel = true;
        });
        EXPECT_EQ(seen, (std::vector<std::uint64_t>{4096}));
        EXPECT_EQ(r.entries, 4096u);
        EXPECT_TRUE(r.cancelled);
        EXPECT_EQ(r.roots, (std::vector<LargeRoot>{{"~/Downloads", RootState::ok()}}));
        EXPECT_EQ(display_paths(r), (std::vector<std::string>{"~/Downloads/a-big"}));
    }
    {
        std::vector<std::uint64_t> seen;
        std::atomic<bool> cancel{false};
        const LargeScanReport r =
            scan_large_files(home, small(8 * KIB), cancel, [&](std::uint64_t n) { seen.push_back(n); });
        EXPECT_EQ(seen, (std::vector<std::uint64_t>{4096}));
        EXPECT_EQ(r.entries, 5003u);
        EXPECT_FALSE(r.cancelled);
        EXPECT_EQ(r.roots, (std::vector<LargeRoot>{{"~/Downloads", RootState::ok()},
                                                   {"~/Documents", RootState::ok()},
                                                   {"~/Movies", RootState{RK::Missing, 0}}}));
        EXPECT_EQ(display_paths(r), (std::vector<std::string>{"~/Documents/big", "~/Downloads/a-big"}));
    }
}

TEST(ComparePaths, ComponentByComponent) {
    using engine::large::compare_paths;
    EXPECT_LT(compare_paths("a/b", "a.b"), 0);
    EXPECT_GT(compare_paths("a.b", "a/b"), 0);
    EXPECT_EQ(compare_paths("a/b", "a/b"), 0);
    EXPECT_LT(compare_paths("a", "a/b"), 0);
    EXPECT_GT(compare_paths("a/b/c", "a/b"), 0);
    EXPECT_LT(compare_paths("B/z", "a/a"), 0);        // byte order: upper case first
    EXPECT_LT(compare_paths("a/x", "a/\xc3\xa9"), 0);  // bytes compare unsigned
}

}  // namespace
