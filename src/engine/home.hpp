// The one home directory the engine works under.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sys.hpp"
#include "engine/home_kind.hpp"

namespace engine {

// Why a home cannot be opened, in variant order.
struct HomeError {
    enum class Kind : std::uint8_t {
        RunningAsRoot,
        NoPasswdEntry,
        NotAbsolute,
        TooShallow,
        NotDirectory,
        NotOwnedByUser,
        MissingFixtureMarker,
        OverlapsLiveHome,
        Io,
    };
    Kind kind = Kind::Io;
    int err = 0;  // errno for Io; 0 when the failure carried none

    static HomeError io(int e) { return HomeError{Kind::Io, e}; }
    bool operator==(const HomeError&) const = default;
};

}  // namespace engine

namespace engine {

// The opened home. Owns its directory descriptor; read-only after
// construction and safe to share between threads.
class Home {
public:
    static std::expected<Home, HomeError> live_from_passwd();
    static std::expected<Home, HomeError> fixture(std::string_view path);

    Home(Home&& other) noexcept;
    Home& operator=(Home&& other) noexcept;
    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;
    ~Home();

    const std::string& path() const { return path_; }  // canonical, raw bytes
    std::uint64_t dev() const { return dev_; }
    std::uint64_t ino() const { return ino_; }
    std::uint64_t mnt_id() const { return mnt_id_; }
    int fd() const { return fd_; }
    std::uint32_t uid() const { return uid_; }
    HomeKind kind() const { return kind_; }
    HomeRef ref() const { return HomeRef{fd_, dev_, mnt_id_, uid_}; }

    // For the home constructors only.
    Home(std::string path, std::uint64_t dev, std::uint64_t ino, std::uint64_t mnt_id, int fd, std::uint32_t uid,
         HomeKind kind);

private:
    std::string path_;
    std::uint64_t dev_ = 0;
    std::uint64_t ino_ = 0;
    std::uint64_t mnt_id_ = 0;
    int fd_ = -1;
    std::uint32_t uid_ = 0;
    HomeKind kind_ = HomeKind::Live;
};

namespace home {
std::expected<std::string, HomeError> canonical_home_path(std::string_view p);

struct OpenedDir {
    int fd = -1;
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::uint64_t mnt_id = 0;
};
std::expected<OpenedDir, HomeError> open_home_dir(std::string_view path, std::uint32_t uid);
bool overlaps(std::string_view a, std::string_view b);
// The named parts of a path; the root, "." and ".." are left out.
std::vector<std::string_view> normal_components(std::string_view path);
}  // namespace home

}  // namespace engine
