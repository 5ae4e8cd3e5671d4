// The engine's only way to the file system: descriptor-relative calls that
// never follow links and return the raw errno on failure.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class FileKind : std::uint8_t { File, Dir, Symlink, Other };

// BSD file flags carried in FileStat::flags (from statx attributes here).
inline constexpr std::uint32_t SF_IMMUTABLE = 0x00020000;
inline constexpr std::uint32_t SF_APPEND = 0x00040000;
inline constexpr std::uint32_t UF_IMMUTABLE = 0x00000002;
inline constexpr std::uint32_t UF_APPEND = 0x00000004;
inline constexpr std::uint32_t SF_DATALESS = 0x40000000;

// One examined entry.
struct FileStat {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::uint16_t nlink = 0;  // saturates at 65,535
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

template <class T>
using Result = std::expected<T, int>;  // errno on failure

Result<std::vector<std::string>> list_names(int dirfd);
Result<FileStat> stat_at(int dirfd, std::string_view name);
Result<int> open_dir_at(int dirfd, std::string_view name);
Result<std::string> read_small_file_at(int dirfd, std::string_view name, std::size_t max);
Result<FileStat> stat_fd(int fd);
Result<std::string> home_dir_of_uid(std::uint32_t uid);
Result<int> open_abs_dir(std::string_view path);
std::expected<int, RootState> open_root(const HomeRef& home, std::string_view rel);
Result<std::string> component_cstring(std::string_view name);
Result<std::string> realpath(std::string_view path);
Result<FileStat> lstat_abs(std::string_view path);

}  // namespace sys
}  // namespace engine
