// The engine's only way to the file system: descriptor-relative calls that
// never follow links and return the raw errno on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct statx;

namespace engine {

enum class FileKind : std::uint8_t { File, Dir, Symlink, Other };

// BSD file flags carried in FileStat::flags (from statx attributes here).
inline constexpr std::uint32_t SF_IMMUTABLE = 0x00020000;
inline constexpr std::uint32_t SF_APPEND = 0x00040000;
// No statx attribute sets these two; the removal masks name them so that
// their values say what they are made of.
inline constexpr std::uint32_t SF_RESTRICTED = 0x00080000;
inline constexpr std::uint32_t SF_NOUNLINK = 0x00100000;
inline constexpr std::uint32_t UF_IMMUTABLE = 0x00000002;
inline constexpr std::uint32_t UF_APPEND = 0x00000004;
// No file here is ever "not downloaded": Linux has no dataless files.
inline constexpr std::uint32_t SF_DATALESS = 0x40000000;

// One examined entry.
struct FileStat {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::uint16_t nlink = 0;  // saturates at 65,535: for display only
    // The full link count. Some file systems (tmpfs) go beyond 65,535, so
    // whatever counts links (the hard-link map) reads this one.
    std::uint64_t link_count = 0;
    std::uint64_t size = 0;
    std::uint64_t blocks = 0;  // 512-byte blocks
    std::int64_t mtime = 0;
    std::uint32_t uid = 0;
    std::uint16_t mode = 0;
    std::uint32_t flags = 0;
    FileKind kind = FileKind::Other;
    // Linux: the mount the entry lies on. A bind mount keeps st_dev, so the
    // engine compares this too wherever it asks "on the home's volume".
    std::uint64_t mnt_id = 0;

    // blocks x 512, saturating.
    std::uint64_t alloc_bytes() const {
        return blocks >= (std::uint64_t{1} << 55) ? UINT64_MAX : blocks * 512;
    }
    bool operator==(const FileStat&) const = default;
};

// The outcome of opening one catalog root.
struct RootState {
    enum class Kind : std::uint8_t { Ok, Missing, Denied, SymlinkInPath, NotDirectory, OtherVolume, OtherOwner, Error };
    Kind kind = Kind::Ok;
    int err = 0;  // meaningful for Denied and Error only

    static RootState ok() { return {Kind::Ok, 0}; }
    bool operator==(const RootState&) const = default;
};

// What open_root needs to know of the home.
struct HomeRef {
    int fd = -1;
    std::uint64_t dev = 0;
    std::uint64_t mnt_id = 0;
    std::uint32_t uid = 0;
};

namespace sys {

// Owns a descriptor and closes it when destroyed, unless released.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { close_now(); }
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd) {
        close_now();
        fd_ = fd;
    }

private:
    void close_now();
    int fd_ = -1;
};

}  // namespace sys

namespace sys {

// Linux has no dataless files, so the product never sets SF_DATALESS. Tests
// of the paths that skip dataless entries use a seam that exists only in
// test builds: the stat conversion holds a weak reference to
//
//     extern "C" bool vorlix_test_is_dataless(std::uint64_t dev, std::uint64_t ino);
//
// which nothing in the product defines, so there the reference is null and
// the conversion never calls it. A test executable that links a definition
// (tests/support/dataless.cpp, driven by testutil::DatalessMark) makes the
// conversion add SF_DATALESS to every entry for which it answers true.

// Whether an entry lies on the home's volume: the same device and, because a
// bind mount keeps the device here, the same mount. Every mount point inside
// the home therefore counts as another volume.
inline bool on_volume_of(const FileStat& st, const HomeRef& home) {
    return st.dev == home.dev && st.mnt_id == home.mnt_id;
}

template <class T>
using Result = std::expected<T, int>;  // errno on failure

class NameList;

// One name of a NameList: its bytes, followed in memory by a NUL, so the
// calls that take it need no copy. Only a NameList makes one.
class ListedName {
public:
    std::string_view bytes() const { return bytes_; }
    const char* c_str() const { return bytes_.data(); }
    operator std::string_view() const { return bytes_; }
    // Whether the listing itself said "directory". Only a hint of the moment
    // the directory was read: the name may be something else by now, and a
    // file system that does not say leaves it false.
    bool listed_as_dir() const { return listed_as_dir_; }

private:
    friend class NameList;
    ListedName(std::string_view bytes, bool listed_as_dir) : bytes_(bytes), listed_as_dir_(listed_as_dir) {}
    std::string_view bytes_;
    bool listed_as_dir_ = false;
};

// The child names of one directory in ascending byte order, without "." and
// "..", all kept in the one buffer the directory was read into. Filling it
// again reuses its memory, so a walk lists directory after directory
// without an allocation per name or per directory.
class NameList {
public:
    std::size_t size() const { return index_.size(); }
    bool empty() const { return index_.empty(); }
    ListedName operator[](std::size_t i) const {
        return ListedName(std::string_view(buf_.get() + index_[i].offset, index_[i].length), index_[i].dir);
    }

    class iterator {
    public:
        iterator(const NameList* list, std::size_t i) : list_(list), i_(i) {}
        ListedName operator*() const { return (*list_)[i_]; }
        iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const iterator&) const = default;

    private:
        const NameList* list_;
        std::size_t i_;
    };
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, index_.size()}; }

private:
    friend struct NameFill;  // the reading behind read_names and read_new_names
    struct Entry {
        std::size_t offset;  // of the name in buf_
        std::uint32_t length;
        bool dir;  // listed as a directory
    };
    std::unique_ptr<char[]> buf_;  // the directory's records as read
    std::size_t capacity_ = 0;
    std::vector<Entry> index_;
};

// One NameList per level of a walk, filled again for every directory met at
// that level, so that walking a tree costs no allocation per directory and
// its memory follows the largest directory, not the number of entries. A
// level's list stays where it is while deeper levels are added.
class LevelListings {
public:
    NameList& at(std::size_t level) {
        while (lists_.size() <= level) lists_.emplace_back();
        return lists_[level];
    }

private:
    std::deque<NameList> lists_;
};

// Names are single components: component_cstring refuses the rest with
// EINVAL before any system call. Descriptors returned belong to the caller;
// descriptors passed in are never closed.

// Lists the directory open as `dirfd` into `out` (its earlier names are
// dropped, also on failure). Reads that descriptor itself, from its start,
// so listing it again sees the same names; the descriptor's position is
// therefore shared, and one descriptor is never listed by two threads at
// once. A descriptor that cannot be read (O_PATH) is listed through a
// private one opened on it.
Result<void> read_names(int dirfd, NameList& out);
// The same for a directory descriptor the caller has just opened with
// open_dir_at or open_dir_beneath and not read yet: it is at its start
// already, so it is read as it is, without being rewound.
Result<void> read_new_names(int fresh_dirfd, NameList& out);
// The same names as separate strings.
Result<std::vector<std::string>> list_names(int dirfd);
// The entry itself (links are not followed).
Result<FileStat> stat_at(int dirfd, std::string_view name);
Result<FileStat> stat_at(int dirfd, ListedName name);
// A child directory; a link in its place fails.
Result<int> open_dir_at(int dirfd, std::string_view name);
Result<int> open_dir_at(int dirfd, ListedName name);
// The same, and the name must not be a mount point either (EXDEV): what is
// opened lies on the volume and the mount of `dirfd`, so that the caller
// can take its record from the descriptor alone. A kernel that cannot say
// (no openat2) opens as open_dir_at does, and the caller's check of the
// descriptor's volume still holds.
Result<int> open_dir_beneath(int dirfd, ListedName name);
// The record of a listed entry. With `open_dir`, a name the listing calls a
// directory is opened first (open_dir_beneath) and its record is taken from
// the descriptor, which is left in `opened`: the record is then that of the
// very directory held, with no moment between the look and the opening in
// which the name could be exchanged. Otherwise, or when that opening or its
// record fails, the name itself is stat-ed as stat_at does and `opened`
// stays empty.
Result<FileStat> stat_listed(int dirfd, ListedName name, bool open_dir, UniqueFd& opened);
// At most `max` bytes of a regular file. Anything else, or a name replaced
// between the stat and the open, gives EINVAL; special files never block.
Result<std::string> read_small_file_at(int dirfd, std::string_view name, std::size_t max);
Result<FileStat> stat_fd(int fd);
// The home directory of a user in the password database; ENOENT when the
// user has none.
Result<std::string> home_dir_of_uid(std::uint32_t uid);
// An absolute directory path; only its last component is guarded against
// links, so callers resolve the path first.
Result<int> open_abs_dir(std::string_view path);
// A home-relative root opened one component at a time: every directory on
// the way must be a real directory on the home's volume (same device and
// same mount) owned by the home's owner.
std::expected<int, RootState> open_root(const HomeRef& home, std::string_view rel);
// A NUL-terminated copy of a single component, or EINVAL.
Result<std::string> component_cstring(std::string_view name);
// Not empty, not "." or "..", no "/" and no NUL byte.
bool is_component(std::string_view name);
Result<std::string> realpath(std::string_view path);
// The absolute path itself (links are not followed).
Result<FileStat> lstat_abs(std::string_view path);

// The path the kernel shows for an open descriptor (its link in
// /proc/self/fd): the object's path at this moment or, once the name it was
// opened by has been removed, that old path followed by " (deleted)". Fails
// with the errno of the read, ENOENT among others when /proc is missing.
Result<std::string> fd_path(int fd);
// Whether removing a name from the volume of the open descriptor lowers the
// link count of the object it named. Not on an overlay, whose lower-layer
// objects keep their count; assumed when the volume cannot be asked.
bool link_counts_fall(int fd);

// The one conversion behind stat_at, stat_fd and lstat_abs.
FileStat from_statx(const struct ::statx& st);

}  // namespace sys
}  // namespace engine
