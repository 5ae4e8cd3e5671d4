#include "engine/home.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "engine/ascii.hpp"
#include "engine/mounts.hpp"

namespace engine {

namespace {

constexpr std::string_view MARKER_NAME = ".vorlix-fixture";
constexpr std::string_view MARKER_CONTENT = "vorlix fixture home v1\n";
constexpr std::size_t MARKER_READ_MAX = 64;
constexpr std::size_t MAX_CHAIN = 1024;

HomeError err(HomeError::Kind kind) { return HomeError{kind, 0}; }

using Fd = sys::UniqueFd;

struct Identity {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    bool operator==(const Identity&) const = default;
};

bool contains(const std::vector<Identity>& chain, const Identity& id) {
    return std::find(chain.begin(), chain.end(), id) != chain.end();
}

// The identities of a directory and of every directory above it, reached by
// "..", ending at the root, each with the mount it lies on.
struct Chain {
    std::vector<Identity> ids;
    std::vector<std::uint64_t> mounts;  // one per identity
};

std::expected<Chain, HomeError> chain_by_dotdot(int fd, Identity self, std::uint64_t self_mount) {
    Chain chain{{self}, {self_mount}};
    Fd current(-1);  // -1 stands for `fd`, which belongs to the caller
    for (;;) {
        int up = ::openat(current.get() >= 0 ? current.get() : fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (up < 0) return std::unexpected(HomeError::io(errno));
        current.reset(up);
        auto st = sys::stat_fd(current.get());
        if (!st) return std::unexpected(HomeError::io(st.error()));
        Identity id{st->dev, st->ino};
        if (id == chain.ids.back()) return chain;
        if (chain.ids.size() >= MAX_CHAIN) return std::unexpected(HomeError::io(ELOOP));
        chain.ids.push_back(id);
        chain.mounts.push_back(st->mnt_id);
    }
}

// Whether the test home, seen within the live home's file system, overlaps
// the live home. A folder of the live home bind-mounted elsewhere is the
// same folder under a path that does not overlap, and the ".." walk from
// the mount's root leaves the file system's tree at once: so wherever the
// walk crosses the root of a mount of the live home's volume, the test
// home's place within that volume (the mount's root in the table joined
// with the path below the mount point) is compared with the live home's.
// A mount table that does not match what the walk saw refuses with ESTALE.
std::expected<bool, HomeError> overlaps_through_mounts(std::string_view test_path, const Chain& chain,
                                                       std::string_view live_path) {
    auto live = sys::lstat_abs(live_path);
    if (!live) return std::unexpected(HomeError::io(live.error()));
    std::optional<std::vector<mounts::Mount>> table;  // read when first needed
    std::optional<std::string> live_place;
    const std::size_t live_depth = home::normal_components(live_path).size();
    for (std::size_t i = 0; i < chain.ids.size(); ++i) {
        const bool last = i + 1 == chain.ids.size();
        const bool mount_root =
            last || chain.mounts[i] != chain.mounts[i + 1] || chain.ids[i].dev != chain.ids[i + 1].dev;
        if (!mount_root) continue;
        if (!table) {
            auto read = mounts::read_own();
            if (!read) return std::unexpected(HomeError::io(read.error()));
            table = std::move(*read);
        }
        if (chain.ids[i].dev == live->dev) {
            if (!live_place) {
                live_place = mounts::position_in_fs(*table, live->mnt_id, live_path);
                if (!live_place) return std::unexpected(HomeError::io(ESTALE));
            }
            const auto place = mounts::position_in_fs(*table, chain.mounts[i], test_path);
            if (!place) return std::unexpected(HomeError::io(ESTALE));
            if (home::overlaps(*place, *live_place)) return true;
        }
        // Another file system can lie inside the live home too (a disk or a
        // tmpfs mounted in a folder of it): what that mount shows there is
        // its root, wherever else the same folder is mounted.
        for (const auto& inner : *table) {
            if (!home::overlaps(inner.point, live_path) || home::normal_components(inner.point).size() <= live_depth) {
                continue;
            }
            // By the table's device number: a mount point inside the home is
            // never touched, so a stale network mount there cannot stall this.
            if (inner.dev == 0 || inner.dev != chain.ids[i].dev) continue;
            const auto place = mounts::position_in_fs(*table, chain.mounts[i], test_path);
            if (!place) return std::unexpected(HomeError::io(ESTALE));
            if (home::overlaps(*place, inner.root)) return true;
        }
    }
    return false;
}

// The identities of a path and of each of its lexical parents up to "/".
// An empty chain when the path itself does not exist.
std::expected<std::vector<Identity>, HomeError> chain_by_path(std::string_view path) {
    std::vector<std::string_view> comps;
    {
        std::size_t start = 0;
        while (start <= path.size()) {
            std::size_t slash = path.find('/', start);
            if (slash == std::string_view::npos) slash = path.size();
            std::string_view part = path.substr(start, slash - start);
            if (!part.empty() && part != ".") comps.push_back(part);
            start = slash + 1;
        }
    }
    std::vector<Identity> chain;
    for (std::size_t n = comps.size() + 1; n-- > 0;) {
        std::string p(1, '/');
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0) p.push_back('/');
            p.append(comps[i]);
        }
        auto st = sys::lstat_abs(p);
        if (!st) {
            if (n == comps.size() && st.error() == ENOENT) return std::vector<Identity>{};
            return std::unexpected(HomeError::io(st.error()));
        }
        chain.push_back(Identity{st->dev, st->ino});
    }
    return chain;
}

}  // namespace

namespace home {

std::vector<std::string_view> normal_components(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view part = path.substr(start, slash - start);
        if (!part.empty() && part != "." && part != "..") out.push_back(part);
        start = slash + 1;
    }
    return out;
}

std::expected<std::string, HomeError> canonical_home_path(std::string_view p) {
    using K = HomeError::Kind;
    if (p.empty() || p.front() != '/') return std::unexpected(err(K::NotAbsolute));
    auto resolved = sys::realpath(p);
    if (!resolved) return std::unexpected(HomeError::io(resolved.error()));
    if (resolved->empty() || resolved->front() != '/') return std::unexpected(err(K::NotAbsolute));
    if (home::normal_components(*resolved).size() < 2) return std::unexpected(err(K::TooShallow));
    return std::move(*resolved);
}

std::expected<OpenedDir, HomeError> open_home_dir(std::string_view path, std::uint32_t uid) {
    using K = HomeError::Kind;
    auto opened = sys::open_abs_dir(path);
    if (!opened) {
        int e = opened.error();
        if (e == ENOTDIR || e == ELOOP) return std::unexpected(err(K::NotDirectory));
        return std::unexpected(HomeError::io(e));
    }
    Fd fd(*opened);
    auto st = sys::stat_fd(fd.get());
    if (!st) return std::unexpected(HomeError::io(st.error()));
    if (st->kind != FileKind::Dir) return std::unexpected(err(K::NotDirectory));
    if (st->uid != uid) return std::unexpected(err(K::NotOwnedByUser));
    return OpenedDir{fd.release(), st->dev, st->ino, st->mnt_id};
}

bool overlaps(std::string_view a, std::string_view b) {
    auto ca = normal_components(a);
    auto cb = normal_components(b);
    std::size_t n = std::min(ca.size(), cb.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!ascii_ieq(ca[i], cb[i])) return false;
    }
    return true;
}

}  // namespace home

Home::Home(std::string path, std::uint64_t dev, std::uint64_t ino, std::uint64_t mnt_id, int fd, std::uint32_t uid,
           HomeKind kind)
    : path_(std::move(path)), dev_(dev), ino_(ino), mnt_id_(mnt_id), fd_(fd), uid_(uid), kind_(kind) {}

Home::Home(Home&& other) noexcept
    : path_(std::move(other.path_)),
      dev_(other.dev_),
      ino_(other.ino_),
      mnt_id_(other.mnt_id_),
      fd_(std::exchange(other.fd_, -1)),
      uid_(other.uid_),
      kind_(other.kind_) {}

Home& Home::operator=(Home&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        path_ = std::move(other.path_);
        dev_ = other.dev_;
        ino_ = other.ino_;
        mnt_id_ = other.mnt_id_;
        fd_ = std::exchange(other.fd_, -1);
        uid_ = other.uid_;
        kind_ = other.kind_;
    }
    return *this;
}

Home::~Home() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<Home, HomeError> Home::live_from_passwd() {
    using K = HomeError::Kind;
    const std::uint32_t uid = ::geteuid();
    if (uid == 0) return std::unexpected(err(K::RunningAsRoot));
    auto dir = sys::home_dir_of_uid(uid);
    if (!dir) return std::unexpected(err(K::NoPasswdEntry));
    auto canonical = home::canonical_home_path(*dir);
    if (!canonical) return std::unexpected(canonical.error());
    auto opened = home::open_home_dir(*canonical, uid);
    if (!opened) return std::unexpected(opened.error());
    return Home(std::move(*canonical), opened->dev, opened->ino, opened->mnt_id, opened->fd, uid, HomeKind::Live);
}

std::expected<Home, HomeError> Home::fixture(std::string_view path) {
    using K = HomeError::Kind;
    const std::uint32_t uid = ::geteuid();
    if (uid == 0) return std::unexpected(err(K::RunningAsRoot));
    auto live = sys::home_dir_of_uid(uid);
    if (!live) return std::unexpected(err(K::NoPasswdEntry));
    auto canonical = home::canonical_home_path(path);
    if (!canonical) return std::unexpected(canonical.error());
    if (live->empty() || live->front() != '/') return std::unexpected(err(K::NoPasswdEntry));

    // A live home that cannot be resolved stands in unresolved.
    auto live_resolved = sys::realpath(*live);
    const std::string& live_path = live_resolved ? *live_resolved : *live;

    if (home::overlaps(*canonical, *live) || (live_resolved && home::overlaps(*canonical, *live_resolved))) {
        return std::unexpected(err(K::OverlapsLiveHome));
    }

    auto opened = home::open_home_dir(*canonical, uid);
    if (!opened) return std::unexpected(opened.error());
    Fd fd(opened->fd);

    // The same directory can hide behind a path that does not overlap (a
    // bind mount, a second mount of the volume): compare identities too.
    const Identity self{opened->dev, opened->ino};
    auto test_chain = chain_by_dotdot(fd.get(), self, opened->mnt_id);
    if (!test_chain) return std::unexpected(test_chain.error());
    auto live_chain = chain_by_path(live_path);
    if (!live_chain) return std::unexpected(live_chain.error());
    if (!live_chain->empty() && (contains(test_chain->ids, live_chain->front()) || contains(*live_chain, self))) {
        return std::unexpected(err(K::OverlapsLiveHome));
    }
    if (!live_chain->empty()) {
        auto through = overlaps_through_mounts(*canonical, *test_chain, live_path);
        if (!through) return std::unexpected(through.error());
        if (*through) return std::unexpected(err(K::OverlapsLiveHome));
    }

    auto marker = sys::read_small_file_at(fd.get(), MARKER_NAME, MARKER_READ_MAX);
    if (!marker || *marker != MARKER_CONTENT) return std::unexpected(err(K::MissingFixtureMarker));

    return Home(std::move(*canonical), opened->dev, opened->ino, opened->mnt_id, fd.release(), uid,
                HomeKind::Fixture);
}

}  // namespace engine
