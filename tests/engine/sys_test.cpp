// The descriptor-relative file-system layer, on real temporary directories
// as the unprivileged account.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/sys.hpp"
#include "support/dataless.hpp"
#include "support/sandbox.hpp"
#include "support/testutil.hpp"

namespace {

namespace sys = engine::sys;
using engine::FileKind;
using engine::FileStat;
using engine::HomeRef;
using engine::RootState;
using RK = engine::RootState::Kind;
using testutil::TempDir;
using testutil::make_fifo;
using testutil::make_symlink;

// An open directory descriptor, closed at the end of the scope.
struct Dir {
    // Opening with O_DIRECTORY makes a path that is not a directory fail here instead of in a
    // later call. O_CLOEXEC keeps the descriptor out of any child process. The throw means a test
    // body never sees a negative descriptor.
    explicit Dir(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd < 0) throw std::runtime_error("open " + path);
    }
    ~Dir() { ::close(fd); }
    int fd;
};

// Builds the home's identity from the descriptor's own record: device, mount id and owner uid, the
// fields open_root later compares. The descriptor is stored as the same integer and not
// duplicated, so the caller still owns it and closes it.
HomeRef ref_of(int fd) {
    auto st = sys::stat_fd(fd);
    if (!st) throw std::runtime_error("stat_fd");
    return HomeRef{fd, st->dev, st->mnt_id, st->uid};
}

// component_cstring accepts exactly one path component. Empty, dot, dot-dot, anything with a slash
// and anything with an embedded NUL fail with EINVAL. Other bytes pass unchanged, including
// non-UTF-8 bytes, tabs and backslashes.
TEST(ComponentCstring, RefusesWhatIsNotOneComponent) {
    using namespace std::string_literals;
    // The s suffix builds std::string literals, so the embedded NUL bytes stay in the string. A
    // plain char array would stop at the first NUL, and "a\0b" would test only "a".
    for (std::string bad : {""s, "."s, ".."s, "a/b"s, "/"s, "a/"s, "a\0b"s, "\0"s}) {
        auto r = sys::component_cstring(bad);
        ASSERT_FALSE(r) << '"' << bad << '"';
        EXPECT_EQ(r.error(), EINVAL);
    }
    for (std::string good : {"a"s, "..."s, ".hidden"s, "with space"s, "\xff\xfe"s, "tab\there"s, "a\\b"s}) {
        auto r = sys::component_cstring(good);
        ASSERT_TRUE(r) << good;
        EXPECT_EQ(*r, good);
        // c_str() must give the same bytes followed by a terminator, because that form goes to the
        // descriptor-relative system calls.
        EXPECT_EQ(std::string(r->c_str()), good);
    }
}

// The values sit past narrow type limits. Major 5000 has bits above 0xfff, and makedev places
// those above bit 32. A uid of 4000000000 is larger than INT_MAX, and a negative mtime lies before
// the epoch.
TEST(FromStatx, ConvertsEveryField) {
    struct statx st {};
    st.stx_mask = STATX_BASIC_STATS | STATX_MNT_ID;
    st.stx_dev_major = 5000;
    st.stx_dev_minor = 70000;
    st.stx_ino = 0x1234567890ULL;
    st.stx_nlink = 3;
    st.stx_size = 5000;
    st.stx_blocks = 16;
    st.stx_mtime.tv_sec = -86400;
    st.stx_uid = 4000000000U;
    st.stx_mode = S_IFREG | 0640;
    st.stx_mnt_id = 77;
    FileStat f = sys::from_statx(st);
    EXPECT_EQ(f.dev, static_cast<std::uint64_t>(makedev(5000, 70000)));
    EXPECT_GT(f.dev, std::uint64_t{0xFFFFFFFF});  // the full 64-bit dev_t
    EXPECT_EQ(f.ino, 0x1234567890ULL);
    EXPECT_EQ(f.nlink, 3);
    EXPECT_EQ(f.link_count, 3u);
    EXPECT_EQ(f.size, 5000u);
    EXPECT_EQ(f.blocks, 16u);
    // Allocation is counted in 512-byte blocks and does not depend on size: 16 × 512 = 8192, even
    // though size is 5000.
    EXPECT_EQ(f.alloc_bytes(), 8192u);
    EXPECT_EQ(f.mtime, -86400);
    EXPECT_EQ(f.uid, 4000000000U);
    EXPECT_EQ(f.mode, S_IFREG | 0640);
    // Flags come only from stx_attributes, which the zeroed struct leaves empty.
    EXPECT_EQ(f.flags, 0u);
    EXPECT_EQ(f.kind, FileKind::File);
    EXPECT_EQ(f.mnt_id, 77u);

    // stx_mnt_id still holds 77, so a result of 0 shows that from_statx reads the mount id only
    // when the mask bit says the kernel filled it.
    st.stx_mask = STATX_BASIC_STATS;  // a kernel that gave no mount id
    EXPECT_EQ(sys::from_statx(st).mnt_id, 0u);
}

// nlink is a 16-bit display field that clamps at 65535, while link_count keeps the whole 32-bit
// value. For example, 70000 gives nlink 65535 but link_count 70000, so hard-link counting never
// loses precision.
TEST(FromStatx, LinkCountSaturatesForDisplayAndStaysWholeForCounting) {
    struct statx st {};
    for (auto [in, out] : {std::pair<std::uint32_t, std::uint16_t>{65534, 65534}, {65535, 65535}, {65536, 65535},
                           {70000, 65535}, {0xFFFFFFFF, 65535}}) {
        st.stx_nlink = in;
        EXPECT_EQ(sys::from_statx(st).nlink, out) << in;
        EXPECT_EQ(sys::from_statx(st).link_count, in) << in;
    }
}

// Only the symlink, regular and directory type bits map to their own kinds. FIFOs, sockets,
// character and block devices, and a mode of 0 all fall to Other.
TEST(FromStatx, KindFromTypeBits) {
    struct Case {
        std::uint16_t mode;
        FileKind kind;
    };
    for (auto c : {Case{S_IFLNK | 0777, FileKind::Symlink}, Case{S_IFREG, FileKind::File},
                   Case{S_IFDIR | 0755, FileKind::Dir}, Case{S_IFIFO, FileKind::Other}, Case{S_IFSOCK, FileKind::Other},
                   Case{S_IFCHR, FileKind::Other}, Case{S_IFBLK, FileKind::Other}, Case{0, FileKind::Other}}) {
        struct statx st {};
        st.stx_mode = c.mode;
        EXPECT_EQ(sys::from_statx(st).kind, c.kind) << std::hex << c.mode;
    }
}

// Only the immutable and append-only attributes become engine flags; compressed and nodump are
// dropped. Each case sets both the attribute and its mask bit, as a kernel reporting the attribute
// would.
TEST(FromStatx, FlagsFromAttributes) {
    struct Case {
        std::uint64_t attrs;
        std::uint32_t flags;
    };
    for (auto c : {Case{0, 0}, Case{STATX_ATTR_IMMUTABLE, engine::SF_IMMUTABLE}, Case{STATX_ATTR_APPEND, engine::SF_APPEND},
                   Case{STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND, engine::SF_IMMUTABLE | engine::SF_APPEND},
                   Case{STATX_ATTR_COMPRESSED | STATX_ATTR_NODUMP, 0}}) {
        struct statx st {};
        st.stx_attributes = c.attrs;
        st.stx_attributes_mask = c.attrs;
        EXPECT_EQ(sys::from_statx(st).flags, c.flags) << c.attrs;
    }
}

// alloc_bytes is blocks × 512 and saturates at UINT64_MAX. (2^55 − 1) × 512 = 2^64 − 512 still
// fits. 2^55 blocks would be exactly 2^64, which wraps to 0 without the clamp.
TEST(FileStat, AllocatedBytesSaturate) {
    FileStat f;
    f.blocks = (std::uint64_t{1} << 55) - 1;
    EXPECT_EQ(f.alloc_bytes(), ((std::uint64_t{1} << 55) - 1) * 512);
    f.blocks = std::uint64_t{1} << 55;
    EXPECT_EQ(f.alloc_bytes(), UINT64_MAX);
    f.blocks = UINT64_MAX;
    EXPECT_EQ(f.alloc_bytes(), UINT64_MAX);
}

// Builds one entry of each kind plus a hard link. It then checks that stat_at describes the entry
// itself, never a link target, and agrees with lstat on device and inode.
TEST(StatAt, ReportsTheEntryItself) {
    TempDir t;
    testutil::write_file(t / "f", std::string(5000, 'x'), 0640);
    ASSERT_EQ(::link((t / "f").c_str(), (t / "g").c_str()), 0);
    testutil::make_dirs(t / "d");
    make_symlink("f", t / "l");
    make_symlink("missing", t / "dangling");
    make_fifo(t / "p");
    // UTIME_OMIT leaves atime alone. mtime is set one day before the epoch, and
    // AT_SYMLINK_NOFOLLOW applies it to f itself, so a negative time must pass through unchanged.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {-86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (t / "f").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    Dir dir(t.path());
    auto self = sys::stat_fd(dir.fd);
    ASSERT_TRUE(self);

    auto f = sys::stat_at(dir.fd, "f");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, FileKind::File);
    EXPECT_EQ(f->size, 5000u);
    EXPECT_GE(f->alloc_bytes(), 5000u);
    // The count is 2 because g was made as a hard link to f.
    EXPECT_EQ(f->nlink, 2);
    EXPECT_EQ(f->mode, S_IFREG | 0640);
    EXPECT_EQ(f->uid, ::geteuid());
    EXPECT_EQ(f->mtime, -86400);
    // f lies in the opened directory, so its device and mount id match the directory's own record.
    // The next check makes sure the mount id was actually filled.
    EXPECT_EQ(f->dev, self->dev);
    EXPECT_EQ(f->mnt_id, self->mnt_id);
    EXPECT_NE(f->mnt_id, 0u);
    EXPECT_EQ(f->flags, 0u);
    struct stat plain {};
    ASSERT_EQ(::lstat((t / "f").c_str(), &plain), 0);
    EXPECT_EQ(f->dev, static_cast<std::uint64_t>(plain.st_dev));
    EXPECT_EQ(f->ino, static_cast<std::uint64_t>(plain.st_ino));
    EXPECT_EQ(sys::stat_at(dir.fd, "g")->ino, f->ino);

    EXPECT_EQ(sys::stat_at(dir.fd, "d")->kind, FileKind::Dir);
    EXPECT_EQ(sys::stat_at(dir.fd, "p")->kind, FileKind::Other);
    auto l = sys::stat_at(dir.fd, "l");
    ASSERT_TRUE(l);
    EXPECT_EQ(l->kind, FileKind::Symlink);
    EXPECT_NE(l->ino, f->ino);
    // A dangling link still reports as a link, which shows stat_at never follows the final
    // component.
    EXPECT_EQ(sys::stat_at(dir.fd, "dangling")->kind, FileKind::Symlink);

    EXPECT_EQ(sys::stat_at(dir.fd, "missing").error(), ENOENT);
    // Every name that is not a single component is refused with EINVAL before any lookup, even
    // "/etc", which exists.
    for (const char* bad : {".", "..", "", "d/x", "/etc"}) EXPECT_EQ(sys::stat_at(dir.fd, bad).error(), EINVAL) << bad;
}

// The descriptor, relative-name and absolute-path routes must produce equal records for the same
// object. lstat_abs also needs an absolute path without NUL bytes.
TEST(StatFdAndLstatAbs, SameRecordAsStatAt) {
    TempDir t;
    testutil::write_file(t / "f", "abc");
    make_symlink("f", t / "l");
    Dir dir(t.path());
    int fd = ::openat(dir.fd, "f", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto by_fd = sys::stat_fd(fd);
    ::close(fd);
    ASSERT_TRUE(by_fd);
    EXPECT_EQ(*by_fd, *sys::stat_at(dir.fd, "f"));
    EXPECT_EQ(*sys::lstat_abs(t / "f"), *by_fd);
    EXPECT_EQ(sys::lstat_abs(t / "l")->kind, FileKind::Symlink);
    EXPECT_EQ(sys::lstat_abs(t / "nothing").error(), ENOENT);
    // A descriptor of -1 reaches the kernel and fails there with EBADF, not with the EINVAL of
    // argument checks.
    EXPECT_EQ(sys::stat_fd(-1).error(), EBADF);
    using namespace std::string_literals;
    for (std::string bad : {""s, "relative"s, "./f"s, "/tmp/a\0b"s}) EXPECT_EQ(sys::lstat_abs(bad).error(), EINVAL);
}

// DatalessMark marks one path for the length of its scope. Both stat routes must report
// SF_DATALESS alone for that path, the sibling must stay at 0, and the mark must be gone after the
// scope ends.
TEST(DatalessSeam, MarksOnlyTheChosenEntry) {
    TempDir t;
    testutil::write_file(t / "a", "x");
    testutil::write_file(t / "b", "x");
    Dir dir(t.path());
    {
        testutil::DatalessMark mark(t / "a");
        EXPECT_EQ(sys::stat_at(dir.fd, "a")->flags, engine::SF_DATALESS);
        EXPECT_EQ(sys::lstat_abs(t / "a")->flags, engine::SF_DATALESS);
        EXPECT_EQ(sys::stat_at(dir.fd, "b")->flags, 0u);
    }
    EXPECT_EQ(sys::stat_at(dir.fd, "a")->flags, 0u);
}

// list_names returns the entries sorted by raw bytes, without "." and "..". Files, a directory and
// a dangling link all appear.
TEST(ListNames, ByteOrderWithoutDots) {
    TempDir t;
    Dir empty_dir(t.path());
    auto empty = sys::list_names(empty_dir.fd);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    for (const char* n : {"b", "B", "a", "ab", "\xc3\xa9", "\xff", "_", ".x"}) testutil::write_file(t / n, "");
    testutil::make_dirs(t / "A");
    make_symlink("nowhere", t / "Z");
    Dir dir(t.path());
    // "." (0x2E) sorts before "A" (0x41), "_" (0x5F) falls between upper and lower case, and bytes
    // 0xC3 and 0xFF come after all ASCII.
    const std::vector<std::string> want{".x", "A", "B", "Z", "_", "a", "ab", "b", "\xc3\xa9", "\xff"};
    EXPECT_EQ(*sys::list_names(dir.fd), want);
    // The caller's descriptor is not consumed: a second listing sees the same.
    EXPECT_EQ(*sys::list_names(dir.fd), want);
}

// list_names reports the errno of whichever step fails. Comparing the process's open descriptor
// count shows nothing leaks on any path, success included.
TEST(ListNames, ErrorsAndDescriptors) {
    TempDir t;
    testutil::write_file(t / "f", "");
    testutil::make_dirs(t / "locked", 0000);
    const int before = testutil::open_fd_count();

    int file = ::open((t / "f").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    EXPECT_EQ(sys::list_names(file).error(), ENOTDIR);
    ::close(file);

    // O_PATH yields a descriptor even for the 0000 directory. Listing needs a readable open of it,
    // and that open fails with EACCES.
    int locked = ::open((t / "locked").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(locked, 0);
    EXPECT_EQ(sys::list_names(locked).error(), EACCES);
    ::close(locked);

    EXPECT_EQ(sys::list_names(-1).error(), EBADF);
    {
        Dir dir(t.path());
        ASSERT_TRUE(sys::list_names(dir.fd));
    }
    EXPECT_EQ(testutil::open_fd_count(), before);
}

// The names of a listing as strings, in its order.
std::vector<std::string> strings_of(const sys::NameList& list) {
    // Copies each name's bytes out, so the result can still be compared after the NameList is
    // refilled.
    std::vector<std::string> out;
    for (const sys::ListedName name : list) out.emplace_back(name.bytes());
    return out;
}

// One list filled again and again, as a walk does: each filling holds only
// the directory just read, whatever was read before, however far the
// descriptor had been read, and however large the directory is.
TEST(ReadNames, EachFillingHoldsOneWholeDirectory) {
    TempDir t;
    testutil::make_dirs(t / "big");
    testutil::make_dirs(t / "small");
    testutil::make_dirs(t / "empty");
    // Far more than one read's worth: long names, in an order unlike the
    // directory's own.
    std::vector<std::string> big;
    // Creates 3000 names of about 204 bytes each, roughly 600 KB of entries, far more than one
    // getdents64 batch. They are created in descending numeric order, so creation order differs
    // from sorted order.
    for (int i = 2999; i >= 0; --i) {
        std::string name = std::to_string(i) + std::string(200, 'n');
        testutil::write_file(t / "big/" + name, "");
        big.push_back(name);
    }
    // The expected order is string order, so "10…" comes before "2…": lexicographic, not numeric.
    std::sort(big.begin(), big.end());
    for (const char* n : {"b", "a", "\xff", "A"}) testutil::write_file(t / "small/" + n, "");
    const std::vector<std::string> small{"A", "a", "b", "\xff"};

    sys::NameList list;
    Dir big_dir(t / "big");
    ASSERT_TRUE(sys::read_names(big_dir.fd, list));
    EXPECT_EQ(strings_of(list), big);

    Dir small_dir(t / "small");
    // Refilling the same list must replace the 3000 big names completely.
    ASSERT_TRUE(sys::read_names(small_dir.fd, list));
    EXPECT_EQ(strings_of(list), small);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(std::string_view(list[3]), "\xff");
    // For the single byte 0xFF, the terminator sits at index 1.
    EXPECT_EQ(list[3].c_str()[1], '\0');  // what the system calls get, without a copy

    // Someone else read part of the directory: the next listing still
    // starts at its beginning.
    char buf[1024];
    // A rewind followed by one raw getdents64 batch leaves the descriptor's offset in the middle
    // of the directory. The full result that follows shows read_names does not depend on the
    // caller's offset.
    ASSERT_EQ(::lseek(big_dir.fd, 0, SEEK_SET), 0);
    ASSERT_GT(::syscall(SYS_getdents64, big_dir.fd, buf, sizeof buf), 0);
    ASSERT_TRUE(sys::read_names(big_dir.fd, list));
    EXPECT_EQ(strings_of(list), big);

    Dir empty_dir(t / "empty");
    ASSERT_TRUE(sys::read_names(empty_dir.fd, list));
    EXPECT_TRUE(list.empty());

    // A descriptor that cannot be read itself is listed through its own.
    int path_only = ::open((t / "small").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // A plain getdents64 on this O_PATH descriptor would fail; the expected full listing shows
    // read_names reaches the directory through it anyway.
    ASSERT_GE(path_only, 0);
    ASSERT_TRUE(sys::read_names(path_only, list));
    EXPECT_EQ(strings_of(list), small);
    ::close(path_only);

    // A failure leaves no names of the earlier filling behind.
    ASSERT_TRUE(sys::read_names(small_dir.fd, list));
    // The fill just before left four names in the list; the failing call must clear them while
    // returning EBADF.
    EXPECT_EQ(sys::read_names(-1, list).error(), EBADF);
    EXPECT_TRUE(list.empty());
}

// One entry of each kind: a directory d, a file f, a link l to d, a FIFO p.
void make_each_kind(const TempDir& t) {
    // The link's target is the relative name "d", so it resolves inside t.
    testutil::make_dirs(t / "d");
    testutil::write_file(t / "f", "");
    make_symlink("d", t / "l");
    make_fifo(t / "p");
}

// The listing tells directories apart, and a descriptor just opened is
// listed as it stands, with the same names as a rewound one.
TEST(ReadNames, SaysWhichNamesWereListedAsDirectories) {
    // read_new_names lists a descriptor just opened, from where it stands. listed_as_dir is true
    // only for d; the link to d reports false, so the flag describes the entry itself, not its
    // target.
    TempDir t;
    make_each_kind(t);
    sys::NameList list;
    Dir dir(t.path());
    ASSERT_TRUE(sys::read_new_names(dir.fd, list));
    std::vector<std::pair<std::string, bool>> got;
    for (const sys::ListedName name : list) got.emplace_back(std::string(name.bytes()), name.listed_as_dir());
    const std::vector<std::pair<std::string, bool>> want{{"d", true}, {"f", false}, {"l", false}, {"p", false}};
    EXPECT_EQ(got, want);
    // The descriptor has now been read to its end. read_names still returns every name, so it
    // starts again from the beginning.
    ASSERT_TRUE(sys::read_names(dir.fd, list));
    EXPECT_EQ(strings_of(list), (std::vector<std::string>{"d", "f", "l", "p"}));
}

// A name listed as a directory is opened first and judged by its
// descriptor; whatever the name has become since the listing, nothing but
// that directory is opened, and the record is what the name is now.
TEST(StatListed, OpensOnlyTheDirectoryTheNameStillIs) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> after_listing;  // given the entry's path
        // Whether stat_listed may open the name as a directory.
        bool open_dir;
        int err;  // 0: a record is expected
        FileKind kind;
        // Whether the out-parameter must hold a descriptor afterwards.
        bool opened;
    };
    const Case cases[] = {
        {"still the directory", {}, true, 0, FileKind::Dir, true},
        {"not to be opened", {}, false, 0, FileKind::Dir, false},
        // A relative link, which stays on the volume: only refusing links
        // keeps it from being followed.
        {"a link to a directory in its place",
         [](const std::string& p) {
             ASSERT_EQ(::rename(p.c_str(), (p + "-moved").c_str()), 0);
             make_symlink("d-moved", p);
         },
         true, 0, FileKind::Symlink, false},
        {"a file in its place",
         [](const std::string& p) {
             testutil::remove_tree_by_path(p);
             testutil::write_file(p, "file");
         },
         true, 0, FileKind::File, false},
        {"gone", [](const std::string& p) { testutil::remove_tree_by_path(p); }, true, ENOENT, FileKind::Other, false},
    };
    // Each case gets its own tree, so one case's replacement of d cannot leak into another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        testutil::make_dirs(t / "d");
        testutil::write_file(t / "d/inner", "x");
        Dir dir(t.path());
        sys::NameList list;
        ASSERT_TRUE(sys::read_names(dir.fd, list));
        ASSERT_EQ(list.size(), 1u);
        ASSERT_TRUE(list[0].listed_as_dir());
        // The change comes after the listing recorded d as a directory: this is the window
        // stat_listed must handle.
        if (c.after_listing) c.after_listing(t / "d");

        sys::UniqueFd opened;
        // The name is opened only when open_dir allows it and the entry is still a directory. A
        // link or file in its place yields that kind with opened left empty, and a vanished name
        // gives ENOENT.
        auto st = sys::stat_listed(dir.fd, list[0], c.open_dir, opened);
        if (c.err != 0) {
            ASSERT_FALSE(st);
            EXPECT_EQ(st.error(), c.err);
        } else {
            ASSERT_TRUE(st);
            EXPECT_EQ(st->kind, c.kind);
            // Equality with a fresh stat_at of the same name shows the record describes the entry
            // as it is now, not as it was listed.
            EXPECT_EQ(*st, *sys::stat_at(dir.fd, "d"));
        }
        EXPECT_EQ(opened.get() >= 0, c.opened);
        if (opened.get() >= 0) {
            EXPECT_EQ(*sys::stat_fd(opened.get()), *st);
            // The returned descriptor carries close-on-exec and can be listed from its start,
            // giving only "inner".
            EXPECT_NE(::fcntl(opened.get(), F_GETFD) & FD_CLOEXEC, 0);
            ASSERT_TRUE(sys::read_new_names(opened.get(), list));
            EXPECT_EQ(strings_of(list), std::vector<std::string>{"inner"});
        }
    }
}

// open_dir_at opens only a directory directly under the descriptor. A file, a link or a FIFO gives
// ENOTDIR; the link is refused even though its target is a directory.
TEST(OpenDirAt, DirectoriesOnly) {
    TempDir t;
    make_each_kind(t);
    Dir dir(t.path());
    auto d = sys::open_dir_at(dir.fd, "d");
    ASSERT_TRUE(d);
    EXPECT_EQ(sys::stat_fd(*d)->ino, sys::stat_at(dir.fd, "d")->ino);
    EXPECT_NE(::fcntl(*d, F_GETFD) & FD_CLOEXEC, 0);
    ::close(*d);
    EXPECT_EQ(sys::open_dir_at(dir.fd, "f").error(), ENOTDIR);
    EXPECT_EQ(sys::open_dir_at(dir.fd, "l").error(), ENOTDIR);  // how Linux refuses a link here
    EXPECT_EQ(sys::open_dir_at(dir.fd, "p").error(), ENOTDIR);  // and did not block
    EXPECT_EQ(sys::open_dir_at(dir.fd, "missing").error(), ENOENT);
    // "d/." contains a slash, so it is not one component and is refused before any lookup.
    for (const char* bad : {".", "..", "", "d/."}) EXPECT_EQ(sys::open_dir_at(dir.fd, bad).error(), EINVAL) << bad;
}

// read_small_file_at reads at most the given count from a regular file directly under the
// descriptor. For example, 100 bytes with a limit of 64 give 64 bytes, and a limit of 0 gives an
// empty string. Any other kind, including a link to a regular file, gives EINVAL.
TEST(ReadSmallFileAt, RegularFilesOnly) {
    TempDir t;
    testutil::write_file(t / "m23", "vorlix fixture home v1\n");
    testutil::write_file(t / "m100", std::string(100, 'q'));
    testutil::write_file(t / "empty", "");
    // Mode 0000 makes the open fail with EACCES for the unprivileged account the tests run as.
    testutil::write_file(t / "secret", "s", 0000);
    testutil::make_dirs(t / "d");
    make_symlink("m23", t / "l");
    make_fifo(t / "p");
    Dir dir(t.path());
    const int before = testutil::open_fd_count();

    EXPECT_EQ(*sys::read_small_file_at(dir.fd, "m23", 64), "vorlix fixture home v1\n");
    EXPECT_EQ(*sys::read_small_file_at(dir.fd, "m100", 64), std::string(64, 'q'));
    EXPECT_EQ(*sys::read_small_file_at(dir.fd, "m100", 100), std::string(100, 'q'));
    EXPECT_EQ(*sys::read_small_file_at(dir.fd, "m23", 0), "");
    EXPECT_EQ(*sys::read_small_file_at(dir.fd, "empty", 64), "");
    for (const char* refused : {"d", "l", "p", ".", "..", "", "d/x"}) {
        EXPECT_EQ(sys::read_small_file_at(dir.fd, refused, 64).error(), EINVAL) << refused;
    }
    EXPECT_EQ(sys::read_small_file_at(dir.fd, "missing", 64).error(), ENOENT);
    EXPECT_EQ(sys::read_small_file_at(dir.fd, "secret", 64).error(), EACCES);
    EXPECT_EQ(testutil::open_fd_count(), before);
}

// A name that keeps being swapped between a regular file and a FIFO or a
// directory: whatever the interleaving, the result is the file's content
// or EINVAL, never a blocked open, an empty read of the FIFO or a read error
// of the directory.
TEST(ReadSmallFileAt, RefusesANameReplacedBetweenStatAndOpen) {
    // The test counts outcomes while another thread keeps swapping the name; both kinds of outcome
    // must occur, and nothing else may.
    TempDir t;
    testutil::write_file(t / "m", "content");
    make_fifo(t / "fifo");
    testutil::make_dirs(t / "dir");
    Dir dir(t.path());
    const int before = testutil::open_fd_count();

    // stop is only polled for its eventual value, so relaxed order is enough; join orders
    // everything after it.
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const char* others[] = {"fifo", "dir"};
        // RENAME_EXCHANGE swaps two names atomically. (i / 2) % 2 picks fifo for i = 0 and 1, then
        // dir for i = 2 and 3, and so on. Each pair of swaps with the same partner puts the file
        // back, so "m" cycles file, FIFO, file, directory.
        for (unsigned i = 0; !stop.load(std::memory_order_relaxed); ++i) {
            ::renameat2(dir.fd, "m", dir.fd, others[(i / 2) % 2], RENAME_EXCHANGE);
        }
    });
    ::alarm(30);  // a blocked open would otherwise hang the run
    int content = 0, refused = 0, other = 0;
    std::string unexpected;
    // 400 ms of calls gives room for many interleavings on both sides of each swap.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < until) {
        auto r = sys::read_small_file_at(dir.fd, "m", 64);
        // Only the full content or EINVAL is accepted. Anything else is counted, and its detail is
        // kept for the failure message.
        if (r && *r == "content") {
            ++content;
        } else if (!r && r.error() == EINVAL) {
            ++refused;
        } else {
            ++other;
            unexpected = r ? "content \"" + *r + "\"" : "errno " + std::to_string(r.error());
        }
    }
    // stop must be set before join, or the swapper never leaves its loop; the alarm is cancelled
    // only afterwards.
    stop = true;
    swapper.join();
    ::alarm(0);
    EXPECT_EQ(other, 0) << unexpected;
    // Both counts must be positive, showing the race was hit from the file side and the replaced
    // side.
    EXPECT_GT(content, 0);
    EXPECT_GT(refused, 0);
    EXPECT_EQ(testutil::open_fd_count(), before);
}

// home_dir_of_uid looks up the password database. The effective uid must have an absolute home,
// matching the test account when the run uses it. A uid with no entry gives ENOENT.
TEST(HomeDirOfUid, PasswordDatabase) {
    auto own = sys::home_dir_of_uid(::geteuid());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->front(), '/');
    if (auto acct = testutil::test_account(); acct && acct->uid == ::geteuid()) {
        EXPECT_EQ(*own, acct->home);
    }
    EXPECT_EQ(sys::home_dir_of_uid(2999999).error(), ENOENT);
}

// Besides refusing a final link, open_abs_dir refuses empty, relative, "./" and NUL-containing
// paths with EINVAL before any open.
TEST(OpenAbsDir, AbsoluteDirectoriesOnly) {
    TempDir t;
    testutil::write_file(t / "f", "");
    testutil::make_dirs(t / "d");
    make_symlink("d", t / "l");
    auto d = sys::open_abs_dir(t / "d");
    ASSERT_TRUE(d);
    EXPECT_EQ(sys::stat_fd(*d)->kind, FileKind::Dir);
    ::close(*d);
    EXPECT_EQ(sys::open_abs_dir(t / "l").error(), ENOTDIR);  // the link is not followed
    EXPECT_EQ(sys::open_abs_dir(t / "f").error(), ENOTDIR);
    EXPECT_EQ(sys::open_abs_dir(t / "missing").error(), ENOENT);
    using namespace std::string_literals;
    for (std::string bad : {""s, "tmp"s, "./d"s, "/tmp\0/x"s}) EXPECT_EQ(sys::open_abs_dir(bad).error(), EINVAL);
}

// realpath has no fixed length limit. The target path is over 2000 bytes, reached through an
// absolute link, and the trailing "./" is resolved away.
TEST(Realpath, ResolvesLinksWithoutALengthLimit) {
    TempDir t;
    std::string deep = t.path();
    while (deep.size() < 2000) deep += "/" + std::string(200, 'd');
    testutil::make_dirs(deep);
    make_symlink(deep, t / "to-deep");
    auto r = sys::realpath(t / "to-deep/./");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, *sys::realpath(deep));
    EXPECT_GT(r->size(), 2000u);
    EXPECT_EQ(sys::realpath(t / "missing").error(), ENOENT);
    using namespace std::string_literals;
    EXPECT_EQ(sys::realpath("/tmp\0x"s).error(), EINVAL);
}

// The fixture holds nested directories, files, a relative link to a sibling directory, a link
// inside a deeper path and a FIFO. It also has two directories the unprivileged account cannot
// pass through: locked (0000) and noexec.
class OpenRoot : public ::testing::Test {
protected:
    void SetUp() override {
        testutil::make_dirs(t / "home/a/b/c");
        testutil::write_file(t / "home/file", "");
        testutil::write_file(t / "home/a/file", "");
        testutil::make_dirs(t / "home/target");
        make_symlink("target", t / "home/link");
        make_symlink("c", t / "home/a/b/lc");
        make_fifo(t / "home/a/fifo");
        testutil::make_dirs(t / "home/locked", 0000);
        testutil::make_dirs(t / "home/noexec/inner");
        ::chmod((t / "home/noexec").c_str(), 0600);
        // The chmod to 0600 happens after inner exists. noexec stays readable but loses its search
        // bit, so inner cannot be reached.
        home = ::open((t / "home").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(home, 0);
    }
    void TearDown() override { ::close(home); }
    TempDir t;
    int home = -1;
};

// open_root walks the relative path one component at a time from the home and returns a new
// descriptor for the last component. Exactly one extra descriptor stays open, so every
// intermediate one is closed.
TEST_F(OpenRoot, OpensEveryComponentBeneathTheHome) {
    const int before = testutil::open_fd_count();
    auto r = sys::open_root(ref_of(home), "a/b/c");
    ASSERT_TRUE(r);
    EXPECT_EQ(sys::stat_fd(*r)->ino, sys::lstat_abs(t / "home/a/b/c")->ino);
    EXPECT_EQ(testutil::open_fd_count(), before + 1);
    ::close(*r);
    auto one = sys::open_root(ref_of(home), "a");
    ASSERT_TRUE(one);
    // Even for a single component, open_root returns a new descriptor, not the home's own.
    EXPECT_NE(*one, home);
    ::close(*one);
    EXPECT_EQ(testutil::open_fd_count(), before);
    EXPECT_GE(::fcntl(home, F_GETFD), 0);  // the home's descriptor stays open
}

// Each refusal names its reason. A link anywhere, including the last component, gives
// SymlinkInPath. An absent component gives Missing, and a file or FIFO gives NotDirectory. Lack of
// permission gives Denied with EACCES. A malformed path (empty, absolute, trailing or doubled
// slash, dot or dot-dot) gives Error with EINVAL. Every other state carries errno 0.
TEST_F(OpenRoot, RefusesWithTheState) {
    struct Case {
        const char* rel;
        RootState state;
    };
    const Case cases[] = {
        {"link", {RK::SymlinkInPath, 0}},
        {"link/x", {RK::SymlinkInPath, 0}},
        {"a/b/lc", {RK::SymlinkInPath, 0}},
        {"missing", {RK::Missing, 0}},
        {"a/missing/c", {RK::Missing, 0}},
        {"file", {RK::NotDirectory, 0}},
        {"a/file/x", {RK::NotDirectory, 0}},
        {"a/fifo", {RK::NotDirectory, 0}},
        {"locked", {RK::Denied, EACCES}},
        {"locked/x", {RK::Denied, EACCES}},
        {"noexec/inner", {RK::Denied, EACCES}},
        {"", {RK::Error, EINVAL}},
        {"/a", {RK::Error, EINVAL}},
        {"a/", {RK::Error, EINVAL}},
        {"a//b", {RK::Error, EINVAL}},
        {".", {RK::Error, EINVAL}},
        {"a/./b", {RK::Error, EINVAL}},
        {"a/../a", {RK::Error, EINVAL}},
        {"..", {RK::Error, EINVAL}},
    };
    // One reference to the home is built once and serves every case.
    const HomeRef ref = ref_of(home);
    const int before = testutil::open_fd_count();
    for (const auto& c : cases) {
        auto r = sys::open_root(ref, c.rel);
        ASSERT_FALSE(r) << c.rel;
        EXPECT_EQ(r.error(), c.state) << c.rel << " gave kind " << int(r.error().kind) << " errno " << r.error().err;
    }
    EXPECT_EQ(testutil::open_fd_count(), before);
}

// open_root checks the live home against the reference. A changed device or mount id gives
// OtherVolume, a changed uid gives OtherOwner, and neither leaks a descriptor.
TEST_F(OpenRoot, ChecksTheHomesIdentityFields) {
    const HomeRef real = ref_of(home);
    HomeRef other_dev = real;
    // XOR with 1 flips the lowest bit, so the device differs from the real one whatever its value.
    other_dev.dev ^= 1;
    HomeRef other_mount = real;
    other_mount.mnt_id += 1;
    HomeRef other_uid = real;
    other_uid.uid += 1;
    const int before = testutil::open_fd_count();
    EXPECT_EQ(sys::open_root(other_dev, "a/b").error(), (RootState{RK::OtherVolume, 0}));
    EXPECT_EQ(sys::open_root(other_mount, "a/b").error(), (RootState{RK::OtherVolume, 0}));
    EXPECT_EQ(sys::open_root(other_uid, "a/b").error(), (RootState{RK::OtherOwner, 0}));
    EXPECT_EQ(testutil::open_fd_count(), before);
}

}  // namespace
