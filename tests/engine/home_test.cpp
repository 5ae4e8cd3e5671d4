// Opening the home, as the unprivileged account. The conditions that need
// root (another owner, a replaced password entry, bind mounts of the live
// home) are in home_root_test.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "engine/home.hpp"
#include "support/sandbox.hpp"
#include "support/testutil.hpp"

namespace {

using engine::Home;
using engine::HomeError;
using engine::HomeKind;
using HK = engine::HomeError::Kind;
using testutil::TempDir;
using testutil::make_symlink;

// The exact bytes Home::fixture demands in the marker file; MarkerMustBeExact shows that any other
// content, even a missing final line feed or a carriage return, is refused.
const std::string MARKER = "vorlix fixture home v1\n";

// Looks up the effective user's home through engine::sys::home_dir_of_uid; an empty string means
// no entry, which RefusesTheLiveHome treats as a failure and OpensTheAccountsHome treats as a
// reason to skip.
std::string live_home() {
    auto h = engine::sys::home_dir_of_uid(::geteuid());
    return h ? *h : std::string();
}

// Turns either outcome into text for failure messages: the opened path, or the error kind as its
// integer value followed by errno.
std::string describe(const std::expected<Home, HomeError>& r) {
    if (r) return "a home at " + r->path();
    return "kind " + std::to_string(int(r.error().kind)) + " errno " + std::to_string(r.error().err);
}

TEST(HomeFixture, OpensAMarkedTestHome) {
    TempDir t;
    testutil::make_dirs(t / "fx");
    testutil::write_file(t / "fx/.vorlix-fixture", MARKER);
    make_symlink("fx", t / "via-link");
    // The count is taken before the inner scope so the test can show that an open Home holds
    // exactly one descriptor and that destroying it releases that descriptor.
    const int before = testutil::open_fd_count();
    {
        // The path goes through a symbolic link and ends in a slash, yet path() must equal the
        // real path of fx, so the stored path is the resolved one and not the spelling passed in.
        auto h = Home::fixture(t / "via-link/");
        ASSERT_TRUE(h) << describe(h);
        EXPECT_EQ(h->path(), *engine::sys::realpath(t / "fx"));
        EXPECT_EQ(h->kind(), HomeKind::Fixture);
        EXPECT_EQ(h->uid(), ::geteuid());
        struct stat st {};
        ASSERT_EQ(::stat((t / "fx").c_str(), &st), 0);
        EXPECT_EQ(h->dev(), static_cast<std::uint64_t>(st.st_dev));
        EXPECT_EQ(h->ino(), static_cast<std::uint64_t>(st.st_ino));
        // The identity read back from the descriptor must match the recorded inode and mount id,
        // so the descriptor is the directory that was checked.
        auto by_fd = engine::sys::stat_fd(h->fd());
        ASSERT_TRUE(by_fd);
        EXPECT_EQ(by_fd->ino, h->ino());
        EXPECT_EQ(by_fd->mnt_id, h->mnt_id());
        // The descriptor must carry close-on-exec so it is not inherited across exec.
        EXPECT_NE(::fcntl(h->fd(), F_GETFD) & FD_CLOEXEC, 0);
        // ref() copies the descriptor number and identity without opening anything, since the
        // count stays at before + 1.
        const auto ref = h->ref();
        EXPECT_EQ(ref.fd, h->fd());
        EXPECT_EQ(ref.dev, h->dev());
        EXPECT_EQ(ref.mnt_id, h->mnt_id());
        EXPECT_EQ(ref.uid, h->uid());
        EXPECT_EQ(testutil::open_fd_count(), before + 1);

        // Moving hands the descriptor on; only the last owner closes it.
        Home moved = std::move(*h);
        EXPECT_EQ(moved.fd(), ref.fd);
        // A moved-from Home reports -1, so its destructor has nothing to close.
        EXPECT_EQ(h->fd(), -1);
        // second raises the count to before + 2; move-assigning it over moved must close the
        // descriptor moved held, which brings the count back to before + 1.
        auto second = Home::fixture(t / "fx");
        ASSERT_TRUE(second);
        moved = std::move(*second);
        EXPECT_EQ(testutil::open_fd_count(), before + 1);
    }
    // All three objects are gone here (h and second were moved from), so every descriptor opened
    // in the scope is closed.
    EXPECT_EQ(testutil::open_fd_count(), before);
}

TEST(HomeFixture, RefusesPathsThatAreNoTestHome) {
    TempDir t;
    testutil::write_file(t / "file", "");
    testutil::make_dirs(t / "fx");
    testutil::write_file(t / "fx/.vorlix-fixture", MARKER);
    make_symlink("/tmp", t / "to-tmp");
    make_symlink("fx/.vorlix-fixture", t / "to-file");
    struct Case {
        std::string path;
        HomeError error;
    };
    using namespace std::string_literals;
    // Depth is judged after resolution: "/tmp/.." becomes "/", and to-tmp resolves to /tmp, so
    // both fail as TooShallow. The "s" suffix keeps the embedded NUL in the std::string, so the
    // path reaches Home::fixture with it and is refused with EINVAL.
    const Case cases[] = {
        {"", {HK::NotAbsolute, 0}},
        {"relative/fx", {HK::NotAbsolute, 0}},
        {"./fx", {HK::NotAbsolute, 0}},
        {"/", {HK::TooShallow, 0}},
        {"/tmp", {HK::TooShallow, 0}},
        {"/tmp/..", {HK::TooShallow, 0}},
        {t / "to-tmp", {HK::TooShallow, 0}},
        {t / "missing", HomeError::io(ENOENT)},
        {t / "missing/fx", HomeError::io(ENOENT)},
        {t / "file", {HK::NotDirectory, 0}},
        {t / "to-file", {HK::NotDirectory, 0}},
        {t / "fx/.vorlix-fixture/x", HomeError::io(ENOTDIR)},
        {"/tmp/a\0b"s, HomeError::io(EINVAL)},
    };
    // Every refusal in the table must leave the descriptor count unchanged.
    const int before = testutil::open_fd_count();
    for (const auto& c : cases) {
        auto h = Home::fixture(c.path);
        ASSERT_FALSE(h) << c.path;
        EXPECT_EQ(h.error(), c.error) << c.path << ": " << describe(h);
    }
    EXPECT_EQ(testutil::open_fd_count(), before);
}

TEST(HomeFixture, RefusesTheLiveHome) {
    const std::string live = live_home();
    ASSERT_FALSE(live.empty());
    struct stat st {};
    // Skips rather than fails, since an account may be listed with a home that does not exist.
    if (::stat(live.c_str(), &st) != 0) GTEST_SKIP() << "the account's home " << live << " does not exist";
    TempDir t;
    make_symlink(live, t / "to-live");
    // Every spelling of the live home, with a trailing slash, "/." or through a link, must give
    // OverlapsLiveHome.
    for (const std::string& p : {live, live + "/", live + "/.", t / "to-live"}) {
        auto h = Home::fixture(p);
        ASSERT_FALSE(h) << p;
        EXPECT_EQ(h.error(), (HomeError{HK::OverlapsLiveHome, 0})) << p << ": " << describe(h);
    }
}

TEST(HomeFixture, MarkerMustBeExact) {
    TempDir t;
    testutil::write_file(t / "good", MARKER);
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        bool accepted;
    };
    // Returns a maker that writes the given bytes with the given mode; mode 0000 yields a marker
    // that exists but cannot be read.
    auto content = [](std::string c, mode_t mode = 0644) {
        return [c, mode](const std::string& m) { testutil::write_file(m, c, mode); };
    };
    const Case cases[] = {
        {"exact", content(MARKER), true},
        {"missing", [](const std::string&) {}, false},
        {"empty", content(""), false},
        {"no final line feed", content("vorlix fixture home v1"), false},
        {"a second line", content(MARKER + "second line\n"), false},
        {"an empty second line", content(MARKER + "\n"), false},
        {"other letter case", content("Vorlix fixture home v1\n"), false},
        {"another version", content("vorlix fixture home v2\n"), false},
        {"carriage return", content("vorlix fixture home v1\r\n"), false},
        {"more than 64 bytes", content(MARKER + std::string(100, 'x')), false},
        {"unreadable", content(MARKER, 0000), false},
        {"a symbolic link to a correct file", [&](const std::string& m) { make_symlink(t / "good", m); }, false},
        {"a directory", [](const std::string& m) { testutil::make_dirs(m); }, false},
        {"a FIFO", [](const std::string& m) { ASSERT_EQ(::mkfifo(m.c_str(), 0644), 0); }, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own directory (h0, h1, ...) so one case's marker cannot affect
        // another.
        const std::string home = t / ("h" + std::to_string(n++));
        testutil::make_dirs(home);
        c.make(home + "/.vorlix-fixture");
        // Counted after the setup so only descriptors opened by Home::fixture are measured.
        const int before = testutil::open_fd_count();
        {
            auto h = Home::fixture(home);
            if (c.accepted) {
                EXPECT_TRUE(h) << c.what << ": " << describe(h);
            } else {
                ASSERT_FALSE(h) << c.what;
                EXPECT_EQ(h.error(), (HomeError{HK::MissingFixtureMarker, 0})) << c.what << ": " << describe(h);
            }
        }
        EXPECT_EQ(testutil::open_fd_count(), before) << c.what;
    }
}

// The identity walk up by ".." holds the test home and at most 1,023
// ancestors.
TEST(HomeFixture, AncestorWalkIsBounded) {
    TempDir t;
    const std::string base = *engine::sys::realpath(t.path());
    std::size_t base_components = 0;
    for (char c : base) base_components += c == '/';
    // A directory k levels below base has k + base_components + 1
    // identities up to and including "/".
    const std::size_t fits = 1024 - base_components - 1;
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string path = base;
    // The loop builds one level past the bound, each directory created relative to the previous
    // one's descriptor, while path grows by "/d" per level for the later Home::fixture calls.
    for (std::size_t level = 1; level <= fits + 1; ++level) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(next, 0);
        ::close(fd);
        fd = next;
        path += "/d";
        // Both the deepest accepted level and the one below it get a marker, so the last home can
        // fail only because of depth.
        if (level >= fits) {
            int m = ::openat(fd, ".vorlix-fixture", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(m, 0);
            ASSERT_EQ(::write(m, MARKER.data(), MARKER.size()), static_cast<ssize_t>(MARKER.size()));
            ::close(m);
        }
        // Exactly at the bound the home is still accepted.
        if (level == fits) {
            auto h = Home::fixture(path);
            EXPECT_TRUE(h) << describe(h);
        }
    }
    ::close(fd);
    const int before = testutil::open_fd_count();
    auto h = Home::fixture(path);
    ASSERT_FALSE(h);
    // One level deeper the walk stops with ELOOP instead of a kind of its own, and must not leak
    // the descriptors it opened on the way.
    EXPECT_EQ(h.error(), HomeError::io(ELOOP)) << describe(h);
    EXPECT_EQ(testutil::open_fd_count(), before);
}

TEST(HomeLive, OpensTheAccountsHome) {
    const std::string live = live_home();
    struct stat st {};
    // Skips when the passwd entry is empty or its directory does not exist.
    if (live.empty() || ::stat(live.c_str(), &st) != 0) GTEST_SKIP() << "the account's home does not exist";
    auto h = Home::live_from_passwd();
    ASSERT_TRUE(h) << describe(h);
    EXPECT_EQ(h->kind(), HomeKind::Live);
    EXPECT_EQ(h->path(), *engine::sys::realpath(live));
    EXPECT_EQ(h->ino(), static_cast<std::uint64_t>(st.st_ino));
    EXPECT_EQ(h->uid(), ::geteuid());
}

TEST(HomeOverlaps, ComponentsCaseFolded) {
    struct Case {
        const char* a;
        const char* b;
        bool overlap;
    };
    const Case cases[] = {
        {"/Users/me", "/Users/me", true},
        {"/Users/me/sub", "/Users/me", true},
        {"/Users", "/Users/me/sub/deeper", true},
        {"/USERS/ME", "/users/me", true},
        {"/Users/me//sub/", "/Users/me/sub", true},
        {"/Users/./me", "/Users/me/x", true},
        {"/", "/Users/me", true},
        {"", "/Users/me", true},
        {"/Users/meme", "/Users/me", false},
        {"/Users/m", "/Users/me", false},
        {"/Users/you", "/Users/me", false},
        {"/tmp/Users/me", "/Users/me", false},
        {"/Users/\xc3\x84", "/Users/\xc3\xa4", false},  // no folding beyond A to Z
        {"/Users/me[", "/Users/me{", false},
    };
    // Every case is checked in both argument orders, so overlaps must be symmetric. "/Users/me["
    // and "/Users/me{" differ only by 0x20, like a letter pair, yet must not match, so folding is
    // limited to A to Z; the empty string overlaps everything, like "/".
    for (const auto& c : cases) {
        EXPECT_EQ(engine::home::overlaps(c.a, c.b), c.overlap) << c.a << " | " << c.b;
        EXPECT_EQ(engine::home::overlaps(c.b, c.a), c.overlap) << c.b << " | " << c.a;
    }
}

TEST(HomeParts, CanonicalPathAndOpening) {
    TempDir t;
    testutil::make_dirs(t / "a/b");
    testutil::write_file(t / "f", "");
    make_symlink("a", t / "la");
    const std::string canon = *engine::sys::realpath(t / "a/b");
    // The leading link, the "." component and the trailing slash all disappear in the canonical
    // form.
    EXPECT_EQ(*engine::home::canonical_home_path(t / "la/./b/"), canon);
    EXPECT_EQ(engine::home::canonical_home_path("a/b").error(), (HomeError{HK::NotAbsolute, 0}));
    EXPECT_EQ(engine::home::canonical_home_path("/").error(), (HomeError{HK::TooShallow, 0}));

    const int before = testutil::open_fd_count();
    // Returns the open descriptor along with its identity; the caller owns the descriptor and must
    // close it, as done below.
    auto opened = engine::home::open_home_dir(canon, ::geteuid());
    ASSERT_TRUE(opened);
    auto st = engine::sys::stat_fd(opened->fd);
    EXPECT_EQ(st->ino, opened->ino);
    EXPECT_EQ(st->dev, opened->dev);
    EXPECT_EQ(st->mnt_id, opened->mnt_id);
    ::close(opened->fd);
    EXPECT_EQ(engine::home::open_home_dir(canon, ::geteuid() + 1).error(), (HomeError{HK::NotOwnedByUser, 0}));
    // la is a link to a directory but is refused as NotDirectory, so the final component is not
    // followed.
    EXPECT_EQ(engine::home::open_home_dir(t / "la", ::geteuid()).error(), (HomeError{HK::NotDirectory, 0}));
    EXPECT_EQ(engine::home::open_home_dir(t / "f", ::geteuid()).error(), (HomeError{HK::NotDirectory, 0}));
    EXPECT_EQ(engine::home::open_home_dir(t / "nothing", ::geteuid()).error(), HomeError::io(ENOENT));
    // Neither the successful open (closed by hand) nor the four refusals leave a descriptor open.
    EXPECT_EQ(testutil::open_fd_count(), before);
}

}  // namespace
