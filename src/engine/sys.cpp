/*
 * The Linux filesystem layer behind the engine: it stats with statx without following symlinks or
 * triggering automounts, opens directories one name component at a time, lists directories through
 * raw getdents64 into a sorted, offset-based name index, and walks a relative path down from a
 * home descriptor. Every name is checked to be a single component before any call, and failures
 * come back as the errno in a Result. Descriptors returned to callers are theirs to close;
 * intermediate ones opened while walking are closed here.
 */
#include "engine/sys.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

// Defined only by test executables; see the seam described in sys.hpp.
extern "C" bool vorlix_test_is_dataless(std::uint64_t dev, std::uint64_t ino) __attribute__((weak));

namespace engine::sys {

namespace {

// With AT_SYMLINK_NOFOLLOW a symlink is described itself, and AT_NO_AUTOMOUNT keeps a stat of an
// automount point from mounting it.
constexpr int NO_FOLLOW = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
constexpr unsigned WANTED = STATX_BASIC_STATS | STATX_MNT_ID;
// O_NOFOLLOW makes opening a symlink fail instead of opening its target, and O_DIRECTORY rejects
// anything but a directory.
constexpr int DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

using Fd = UniqueFd;

Result<FileStat> statx_of(int dirfd, const char* path, int extra_flags) {
    struct statx st {};
    // errno is read right after the failed call, before anything else can change it.
    if (::statx(dirfd, path, NO_FOLLOW | extra_flags, WANTED, &st) != 0) return std::unexpected(errno);
    return from_statx(st);
}

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Only a leading slash and no embedded NUL are required; the path is not otherwise normalised.
bool is_absolute_path(std::string_view s) { return !s.empty() && s.front() == '/' && !has_nul(s); }

// EACCES and EPERM both count as a permission denial; any other errno stays a plain error carrying
// that code.
RootState denied_or_error(int e) {
    if (e == EACCES || e == EPERM) return RootState{RootState::Kind::Denied, e};
    return RootState{RootState::Kind::Error, e};
}

}  // namespace

// Exactly one path component: "a/b", "", "." and ".." are rejected, while a name such as "..." is
// accepted.
bool is_component(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos && !has_nul(name);
}

FileStat from_statx(const struct ::statx& st) {
    FileStat f;
    f.dev = static_cast<std::uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor));
    f.ino = st.stx_ino;
    // nlink is clamped: a file with 70000 links reads 65535 here, while link_count keeps the full
    // count.
    f.nlink = static_cast<std::uint16_t>(std::min<std::uint32_t>(st.stx_nlink, 65535));
    f.link_count = st.stx_nlink;
    f.size = st.stx_size;
    f.blocks = st.stx_blocks;
    f.mtime = st.stx_mtime.tv_sec;
    f.uid = st.stx_uid;
    f.mode = st.stx_mode;
    // Only the immutable and append attributes are mapped, both onto the system flag bits.
    if (st.stx_attributes & STATX_ATTR_IMMUTABLE) f.flags |= SF_IMMUTABLE;
    if (st.stx_attributes & STATX_ATTR_APPEND) f.flags |= SF_APPEND;
    // The file type bits of the mode: symlink, regular file and directory each get their own kind,
    // and everything else (devices, FIFOs, sockets) is Other.
    switch (st.stx_mode & 0xF000) {
        case 0xA000: f.kind = FileKind::Symlink; break;
        case 0x8000: f.kind = FileKind::File; break;
        case 0x4000: f.kind = FileKind::Dir; break;
        default: f.kind = FileKind::Other; break;
    }
    // mnt_id is 0 when the kernel did not fill STATX_MNT_ID, so a zero must not be read as a real
    // mount.
    f.mnt_id = (st.stx_mask & STATX_MNT_ID) ? st.stx_mnt_id : 0;
    // An undefined weak symbol has a null address, so without it the check is skipped and
    // SF_DATALESS is never set.
    if (vorlix_test_is_dataless && vorlix_test_is_dataless(f.dev, f.ino)) f.flags |= SF_DATALESS;
    return f;
}

namespace {

// Returns the descriptor, or the negated errno, so success and failure fit in one int.
int open_dir_c(int dirfd, const char* name) {
    int fd = ::openat(dirfd, name, DIR_FLAGS);
    return fd < 0 ? -errno : fd;
}

}  // namespace

// The copy gives a NUL-terminated string for the system calls, which a string_view does not
// guarantee.
Result<std::string> component_cstring(std::string_view name) {
    if (!is_component(name)) return std::unexpected(EINVAL);
    return std::string(name);
}

Result<FileStat> stat_at(int dirfd, std::string_view name) {
    auto c = component_cstring(name);
    if (!c) return std::unexpected(c.error());
    return statx_of(dirfd, c->c_str(), 0);
}

// A listed name is already NUL-terminated; the component test still runs.
Result<FileStat> stat_at(int dirfd, ListedName name) {
    if (!is_component(name.bytes())) return std::unexpected(EINVAL);
    return statx_of(dirfd, name.c_str(), 0);
}

Result<int> open_dir_at(int dirfd, std::string_view name) {
    auto c = component_cstring(name);
    if (!c) return std::unexpected(c.error());
    int fd = open_dir_c(dirfd, c->c_str());
    if (fd < 0) return std::unexpected(-fd);
    return fd;
}

Result<int> open_dir_at(int dirfd, ListedName name) {
    if (!is_component(name.bytes())) return std::unexpected(EINVAL);
    int fd = open_dir_c(dirfd, name.c_str());
    if (fd < 0) return std::unexpected(-fd);
    return fd;
}

// openat2 refuses to cross a mount point or follow any symlink or magic link while resolving; only
// a kernel without openat2 (ENOSYS) falls back to plain openat, where O_NOFOLLOW still guards the
// single component.
Result<int> open_dir_beneath(int dirfd, ListedName name) {
    if (!is_component(name.bytes())) return std::unexpected(EINVAL);
    struct open_how how {};
    how.flags = DIR_FLAGS;
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, dirfd, name.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno != ENOSYS) return std::unexpected(errno);
    const int plain = open_dir_c(dirfd, name.c_str());
    if (plain < 0) return std::unexpected(-plain);
    return plain;
}

// An empty path with AT_EMPTY_PATH describes the descriptor itself, so the record matches exactly
// what was opened.
Result<FileStat> stat_fd(int fd) { return statx_of(fd, "", AT_EMPTY_PATH); }

// For a name listed as a directory, the directory is opened and its descriptor stated, so record
// and descriptor agree; if the open fails or the result is not a directory, `held` closes it,
// `opened` is left untouched and the name is stated instead.
Result<FileStat> stat_listed(int dirfd, ListedName name, bool open_dir, UniqueFd& opened) {
    if (open_dir && name.listed_as_dir()) {
        if (auto fd = open_dir_beneath(dirfd, name)) {
            UniqueFd held(*fd);
            if (auto st = stat_fd(held.get()); st && st->kind == FileKind::Dir) {
                opened.reset(held.release());
                return st;
            }
        }
    }
    return stat_at(dirfd, name);
}

namespace {

// The record getdents64 fills: a fixed head, then the NUL-terminated name,
// padded so that the next record is 8-byte aligned.
struct DirentHead {
    std::uint64_t ino;
    std::int64_t off;
    std::uint16_t reclen;
    std::uint8_t type;
};
// The name starts right after the type byte: ino, off and reclen take 18 bytes, so names begin at
// offset 19.
constexpr std::size_t NAME_AT = offsetof(DirentHead, type) + 1;

// A first read of this size takes most directories whole, so the listing
// costs two reads (the second one says the end); the buffer doubles when
// less than a record of the longest name is free.
constexpr std::size_t FIRST_BUFFER = 32 * 1024;
constexpr std::size_t MIN_FREE = 4 * 1024;

}  // namespace

// Fills a list from a directory descriptor, read from where it stands.
struct NameFill {
    static Result<void> from(int fd, NameList& out);
    static void drop(NameList& out) { out.index_.clear(); }
};

// The buffer and its capacity are kept across calls; index entries are offsets rather than
// pointers, so moving the bytes into a grown buffer keeps them valid.
Result<void> NameFill::from(int fd, NameList& out) {
    out.index_.clear();
    std::size_t used = 0;
    for (;;) {
        // Growth example: capacity 32768 with 30000 bytes used leaves 2768 free, under MIN_FREE,
        // so the buffer doubles to 65536 and keeps the 30000 bytes.
        if (out.capacity_ - used < MIN_FREE) {
            const std::size_t grown = std::max(FIRST_BUFFER, out.capacity_ * 2);
            auto buf = std::make_unique_for_overwrite<char[]>(grown);
            if (used > 0) std::memcpy(buf.get(), out.buf_.get(), used);
            out.buf_ = std::move(buf);
            out.capacity_ = grown;
        }
        // getdents64 continues from the descriptor's current position and returns 0 once the
        // directory is exhausted.
        const long n = ::syscall(SYS_getdents64, fd, out.buf_.get() + used, out.capacity_ - used);
        if (n < 0) {
            const int e = errno;
            // The index is emptied on error, so a half-read listing is never seen as complete.
            out.index_.clear();
            return std::unexpected(e);
        }
        if (n == 0) break;
        const std::size_t end = used + static_cast<std::size_t>(n);
        while (used < end) {
            DirentHead head;
            std::memcpy(&head, out.buf_.get() + used, sizeof head);
            const char* name = out.buf_.get() + used + NAME_AT;
            const std::size_t length = std::strlen(name);
            const bool dots = name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'));
            if (!dots) {
                // Only a DT_DIR type marks an entry as listed as a directory; a filesystem that
                // reports DT_UNKNOWN leaves it false, and stat_listed then stats by name.
                out.index_.push_back({used + NAME_AT, static_cast<std::uint32_t>(length), head.type == DT_DIR});
            }
            // reclen includes the padding, so adding it lands on the next aligned record.
            used += head.reclen;
        }
    }

    // Plain byte order: unsigned bytes, a name before any longer one it begins.
    const char* base = out.buf_.get();
    std::sort(out.index_.begin(), out.index_.end(), [base](const NameList::Entry& a, const NameList::Entry& b) {
        const int c = std::memcmp(base + a.offset, base + b.offset, std::min(a.length, b.length));
        // Equal prefixes fall back to length, so "ab" sorts before "abc".
        return c != 0 ? c < 0 : a.length < b.length;
    });
    return {};
}

Result<void> read_names(int dirfd, NameList& out) {
    // Read the given descriptor itself, from its start. One that cannot be
    // positioned (an O_PATH descriptor, a bad one) is listed through a
    // private descriptor, which also gives the errors a reopening of "."
    // gives (EACCES for an unreadable directory, EBADF, ENOTDIR).
    if (::lseek(dirfd, 0, SEEK_SET) >= 0) return NameFill::from(dirfd, out);
    // The index is cleared first, so a failure of the reopen leaves an empty list rather than a
    // stale one.
    NameFill::drop(out);
    const int opened = open_dir_c(dirfd, ".");
    if (opened < 0) return std::unexpected(-opened);
    UniqueFd own(opened);
    return NameFill::from(own.get(), out);
}

// No seek is done, so the descriptor must still stand at the start of the directory.
Result<void> read_new_names(int fresh_dirfd, NameList& out) { return NameFill::from(fresh_dirfd, out); }

Result<std::vector<std::string>> list_names(int dirfd) {
    NameList list;
    if (auto read = read_names(dirfd, list); !read) return std::unexpected(read.error());
    std::vector<std::string> names;
    names.reserve(list.size());
    // Each name is copied out, because the views point into the list's buffer, which dies on
    // return.
    for (const ListedName name : list) names.emplace_back(name.bytes());
    return names;
}

// The name is stated, then opened, and the descriptor stated again; a different device or inode in
// between means the entry was replaced, and EINVAL is returned.
Result<std::string> read_small_file_at(int dirfd, std::string_view name, std::size_t max) {
    auto c = component_cstring(name);
    if (!c) return std::unexpected(c.error());
    auto before = statx_of(dirfd, c->c_str(), 0);
    if (!before) return std::unexpected(before.error());
    if (before->kind != FileKind::File) return std::unexpected(EINVAL);

    // O_NONBLOCK keeps the open from hanging if the entry was swapped for a FIFO after the first
    // stat.
    Fd fd(::openat(dirfd, c->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(errno);
    auto after = stat_fd(fd.get());
    if (!after) return std::unexpected(after.error());
    if (after->kind != FileKind::File || after->dev != before->dev || after->ino != before->ino) {
        return std::unexpected(EINVAL);
    }

    std::string buf(max, '\0');
    std::size_t got = 0;
    while (got < max) {
        ssize_t n = ::read(fd.get(), buf.data() + got, max - got);
        if (n < 0) return std::unexpected(errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // A file longer than `max` is silently cut to its first `max` bytes; `max` of 0 yields an
    // empty string.
    buf.resize(got);
    return buf;
}

Result<std::string> home_dir_of_uid(std::uint32_t uid) {
    std::size_t size = 1024;
    for (;;) {
        std::vector<char> buf(size, '\0');
        struct passwd pw {};
        struct passwd* found = nullptr;
        int rc = ::getpwuid_r(static_cast<uid_t>(uid), &pw, buf.data(), buf.size(), &found);
        if (rc == ERANGE) {
            // Sizes tried are 1024, 4096, 16384, 65536, 262144 and 1048576; ERANGE at the last one
            // is returned.
            if (size > 1048575) return std::unexpected(ERANGE);
            size *= 4;
            continue;
        }
        if (rc != 0) return std::unexpected(rc);
        // A uid with no entry, or an entry without a home directory, is reported as ENOENT.
        if (!found || !pw.pw_dir || pw.pw_dir[0] == '\0') return std::unexpected(ENOENT);
        return std::string(pw.pw_dir);
    }
}

Result<int> open_abs_dir(std::string_view path) {
    if (!is_absolute_path(path)) return std::unexpected(EINVAL);
    std::string c(path);
    int fd = ::open(c.c_str(), DIR_FLAGS);
    if (fd < 0) return std::unexpected(errno);
    return fd;
}

Result<std::string> realpath(std::string_view path) {
    if (has_nul(path)) return std::unexpected(EINVAL);
    std::string c(path);
    // The result of ::realpath is allocated with malloc, hence the free deleter.
    std::unique_ptr<char, void (*)(void*)> resolved(::realpath(c.c_str(), nullptr), std::free);
    if (!resolved) return std::unexpected(errno);
    return std::string(resolved.get());
}

Result<FileStat> lstat_abs(std::string_view path) {
    if (!is_absolute_path(path)) return std::unexpected(EINVAL);
    std::string c(path);
    return statx_of(AT_FDCWD, c.c_str(), 0);
}

// `rel` is opened one component at a time, for example "Library/Caches" as Library, then Caches.
// Each step must be a directory on the home's volume owned by home.uid. home.fd itself is never
// closed, and an empty, trailing-slash or dot component gives EINVAL.
std::expected<int, RootState> open_root(const HomeRef& home, std::string_view rel) {
    using K = RootState::Kind;
    int current = home.fd;
    auto fail = [&](RootState state) -> std::expected<int, RootState> {
        if (current != home.fd) ::close(current);
        return std::unexpected(state);
    };

    std::size_t start = 0;
    for (;;) {
        std::size_t slash = rel.find('/', start);
        std::string_view comp = rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (comp.empty() || comp == "." || comp == "..") return fail(RootState{K::Error, EINVAL});

        auto opened = open_dir_at(current, comp);
        if (!opened) {
            int e = opened.error();
            // When the open fails for a reason other than ENOENT, the entry is stated to say why:
            // a symlink, a non-directory, or otherwise the open's own errno sorted as denied or
            // error.
            if (e == ENOENT) return fail(RootState{K::Missing, 0});
            auto st = stat_at(current, comp);
            if (!st) return fail(st.error() == ENOENT ? RootState{K::Missing, 0} : denied_or_error(e));
            if (st->kind == FileKind::Symlink) return fail(RootState{K::SymlinkInPath, 0});
            if (st->kind != FileKind::Dir) return fail(RootState{K::NotDirectory, 0});
            return fail(denied_or_error(e));
        }

        Fd next(*opened);
        auto st = stat_fd(next.get());
        if (!st) return fail(RootState{K::Error, st.error()});
        if (st->kind != FileKind::Dir) return fail(RootState{K::NotDirectory, 0});
        if (!on_volume_of(*st, home)) return fail(RootState{K::OtherVolume, 0});
        if (st->uid != home.uid) return fail(RootState{K::OtherOwner, 0});

        // The previous level is closed only once the next one is checked and held.
        if (current != home.fd) ::close(current);
        current = next.release();
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return current;
}

Result<std::string> fd_path(int fd) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // A path is at most PATH_MAX bytes; a full buffer means it was cut.
    std::string out(PATH_MAX + 16, '\0');
    // readlink does not NUL-terminate, and the resize keeps just the bytes it wrote.
    const ssize_t n = ::readlink(link, out.data(), out.size());
    if (n < 0) return std::unexpected(errno);
    // A result that fills the whole buffer may have been cut, so it is refused.
    if (static_cast<std::size_t>(n) >= out.size()) return std::unexpected(ENAMETOOLONG);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Returns false only when fstatfs succeeds and names overlayfs; a failing fstatfs counts as true.
bool link_counts_fall(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return true;
    return static_cast<unsigned long>(fs.f_type) != OVERLAYFS_SUPER_MAGIC;
}

// Resetting to -1 makes a second call, or a later destruction, a no-op.
void UniqueFd::close_now() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace engine::sys
