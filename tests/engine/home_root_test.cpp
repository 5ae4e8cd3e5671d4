// Opening the home under conditions prepared as root: a password entry that
// points the live home into a temporary tree (through /etc/passwd replaced
// inside a private mount namespace), bind mounts of the live home and its
// parent, and directories of another owner. Each is checked as the
// unprivileged account.
#include <fcntl.h>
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
using testutil::Checks;
using testutil::TempDir;

// Contents written into the .vorlix-fixture file of each directory the setup marks as a test home.
const std::string MARKER = "vorlix fixture home v1\n";

// Renders a result for messages: the opened path, or the error kind as an integer together with
// its errno.
std::string describe(const std::expected<Home, HomeError>& r) {
    if (r) return "a home at " + r->path();
    return "error kind " + std::to_string(int(r.error().kind)) + " errno " + std::to_string(r.error().err);
}

// Records the result in `Checks` rather than with gtest macros. These checks run inside `run` as
// the account, and their failures come back as text that the test compares with "".
void expect_error(Checks& c, const std::expected<Home, HomeError>& r, HomeError want, const std::string& what) {
    c.expect(!r && r.error() == want, what + ": got " + describe(r) + ", want kind " +
                                          std::to_string(int(want.kind)) + " errno " + std::to_string(want.err));
}

// As root, every way of opening a home returns RunningAsRoot, even for a relative path that would
// otherwise fail. So the root check comes before any check of the path or the password entry.
TEST(HomeAsRoot, RootIsRefusedFirst) {
    if (!testutil::is_root()) GTEST_SKIP() << "needs root";
    TempDir t;
    testutil::write_file(t / ".vorlix-fixture", MARKER);
    EXPECT_EQ(Home::fixture(t.path()).error(), (HomeError{HK::RunningAsRoot, 0}));
    EXPECT_EQ(Home::fixture("relative").error(), (HomeError{HK::RunningAsRoot, 0}));
    EXPECT_EQ(Home::live_from_passwd().error(), (HomeError{HK::RunningAsRoot, 0}));
}

// A temporary tree that stands in for /Users: the live home T/Users/me and
// test homes around it, all owned by the account and marked unless noted.
class HomeTree : public ::testing::Test {
protected:
    // Skips unless the test runs as root with the test account present, because every case needs
    // to replace the password entry, mount, and change owners.
    void SetUp() override {
        if (!testutil::is_root()) GTEST_SKIP() << "needs root to replace the password entry and mount";
        auto a = testutil::test_account();
        if (!a) GTEST_SKIP() << "the unprivileged test account is missing";
        account = *a;
        // Canonicalizes the temporary directory so that expected paths built from `root` equal the
        // canonical paths Home reports.
        root = *engine::sys::realpath(t.path());
        // Creates the tree. "gone" is left empty so gone/me is missing, and "locked" stays closed
        // so locked/me cannot be reached.
        for (const char* d : {"Users/me/sub/deeper", "Users/sibling", "users/ME", "alt/me2", "alt2/U", "alt3/sub",
                              "alt4/home", "elsewhere/home", "gone", "rootowned", "locked/me", "etc", "Users/me/ext", "alt5/t"}) {
            testutil::make_dirs(root + "/" + d);
        }
        // Hands these directories to the account. "gone", "rootowned" and "locked" are not in this
        // list, so they keep root as owner.
        for (const char* d : {"Users", "Users/me", "Users/me/sub", "Users/me/sub/deeper", "Users/sibling", "users",
                              "users/ME", "alt", "alt/me2", "alt2", "alt2/U", "alt3", "alt3/sub", "alt4", "alt4/home",
                              "elsewhere", "elsewhere/home", "locked/me", "etc", "Users/me/ext", "alt5", "alt5/t"}) {
            own(root + "/" + d);
        }
        ::chmod((root + "/locked").c_str(), 0700);  // root's, closed to the account
        // Marks the directories used as test homes and gives each marker to the account.
        for (const char* d : {"Users", "Users/me", "Users/me/sub", "Users/me/sub/deeper", "Users/sibling", "users/ME",
                              "elsewhere/home", "rootowned"}) {
            const std::string m = root + "/" + d + "/.vorlix-fixture";
            testutil::write_file(m, MARKER);
            own(m);
        }
        ::lchown((root + "/rootowned/.vorlix-fixture").c_str(), 0, 0);
        // A plain file, used as a home that is not a directory.
        testutil::write_file(root + "/afile", "");
        own(root + "/afile");
        // The relative targets resolve inside `root`: link points into the live home's sub folder,
        // and livelink points at the live home itself.
        if (::symlink("Users/me/sub", (root + "/link").c_str()) != 0 ||
            ::symlink("Users/me", (root + "/livelink").c_str()) != 0) {
            throw std::runtime_error("symlink");
        }
    }

    // Uses lchown so that a symbolic link is reowned itself rather than its target.
    void own(const std::string& p) const {
        if (::lchown(p.c_str(), account.uid, account.gid) != 0) throw std::runtime_error("chown " + p);
    }

    // Builds one password line: name:x:uid:gid:gecos:home:shell. The gecos field is used to make
    // an entry long.
    std::string passwd_line(const std::string& home, const std::string& gecos = "") const {
        return account.name + ":x:" + std::to_string(account.uid) + ":" + std::to_string(account.gid) + ":" + gecos +
               ":" + home + ":/usr/sbin/nologin\n";
    }

    // Runs `check` as the account with /etc/passwd holding `passwd` and the
    // bind mounts of the live home (alt/me2), of its parent (alt2/U), of a
    // folder inside it (alt3/sub), of an unrelated test home (alt4/home), and
    // of a marked folder (alt5/t) of a tmpfs mounted inside it (Users/me/ext).
    std::string run(const std::string& passwd, const std::function<void(Checks&)>& check) {
        // The setup lambda runs first, inside the private mount namespace. The mounts therefore
        // disappear when `check` returns, and each test starts from the same tree.
        return testutil::in_private_mounts(
            [&] {
                testutil::replace_passwd(root + "/etc", "root:x:0:0:root:/root:/bin/sh\n" + passwd);
                testutil::bind_mount(root + "/Users/me", root + "/alt/me2");
                testutil::bind_mount(root + "/Users", root + "/alt2/U");
                testutil::bind_mount(root + "/Users/me/sub", root + "/alt3/sub");
                testutil::bind_mount(root + "/elsewhere/home", root + "/alt4/home");
                // The tmpfs is owned by the account, so its folder t lies on another file system
                // inside the live home. Its bind mount at alt5/t meets the live home neither by
                // path nor by device.
                testutil::mount_tmpfs(root + "/Users/me/ext", "mode=0755,uid=" + std::to_string(account.uid));
                testutil::make_dirs(root + "/Users/me/ext/t");
                own(root + "/Users/me/ext/t");
                testutil::write_file(root + "/Users/me/ext/t/.vorlix-fixture", MARKER);
                own(root + "/Users/me/ext/t/.vorlix-fixture");
                testutil::bind_mount(root + "/Users/me/ext/t", root + "/alt5/t");
            },
            check);
    }

    // `t` owns the temporary tree, `root` is its canonical path, and `account` is the unprivileged
    // account whose identifiers every owned entry carries.
    TempDir t;
    std::string root;
    testutil::Account account;
};

TEST_F(HomeTree, FixtureNeverOverlapsTheLiveHome) {
    auto failures = run(passwd_line(root + "/Users/me"), [&](Checks& c) {
        // Counts open descriptors before the refusals, so the check below can show that each
        // failed open closed what it opened.
        const int before = testutil::open_fd_count();
        const HomeError overlap{HK::OverlapsLiveHome, 0};
        // By path: the live home, inside it, around it, in other letter case,
        // and through a link.
        expect_error(c, Home::fixture(root + "/Users/me"), overlap, "the live home");
        expect_error(c, Home::fixture(root + "/Users/me/sub"), overlap, "inside the live home");
        expect_error(c, Home::fixture(root + "/Users"), overlap, "around the live home");
        expect_error(c, Home::fixture(root + "/users/ME"), overlap, "the live home's path in other letter case");
        expect_error(c, Home::fixture(root + "/link"), overlap, "a link into the live home");
        // By identity: bind mounts whose paths do not overlap.
        expect_error(c, Home::fixture(root + "/alt/me2"), overlap, "a bind mount of the live home");
        expect_error(c, Home::fixture(root + "/alt/me2/sub"), overlap, "inside a bind mount of the live home");
        expect_error(c, Home::fixture(root + "/alt2/U"), overlap, "a bind mount of the live home's parent");
        expect_error(c, Home::fixture(root + "/alt2/U/me"), overlap, "the live home under a bind mount");
        // Through mounts: a folder of the live home mounted elsewhere, whose
        // ".." walk never meets the live home.
        expect_error(c, Home::fixture(root + "/alt3/sub"), overlap, "a bind mount of a folder inside the live home");
        expect_error(c, Home::fixture(root + "/alt3/sub/deeper"), overlap,
                     "inside a bind mount of a folder inside the live home");
        expect_error(c, Home::fixture(root + "/alt5/t"), overlap,
                     "a bind mount of a folder of another file system mounted inside the live home");
        c.expect(testutil::open_fd_count() == before, "no descriptor left open by the refusals");

        auto ok = Home::fixture(root + "/elsewhere/home");
        c.expect(ok && ok->kind() == HomeKind::Fixture && ok->path() == root + "/elsewhere/home",
                 "an unrelated test home opens: " + describe(ok));
        // alt4/home is a bind mount of elsewhere/home, and alt2/U/sibling reaches Users/sibling
        // through the bind of the live home's parent. Both share mounts with the tree but not with
        // the live home, so they open.
        for (const char* beside : {"/alt4/home", "/alt2/U/sibling", "/Users/sibling"}) {
            auto r = Home::fixture(root + beside);
            c.expect(r.has_value(), std::string(beside) + ", not overlapping through its mount, opens: " + describe(r));
        }
        auto live = Home::live_from_passwd();
        c.expect(live && live->kind() == HomeKind::Live && live->path() == root + "/Users/me",
                 "the live home opens: " + describe(live));
    });
    EXPECT_EQ(failures, "");
}

// The password entry names livelink. Overlap is judged against the resolved Users/me, and
// live_from_passwd reports that resolved path rather than the link.
TEST_F(HomeTree, LiveHomeThroughALink) {
    auto failures = run(passwd_line(root + "/livelink"), [&](Checks& c) {
        const HomeError overlap{HK::OverlapsLiveHome, 0};
        // The text of the entry does not overlap; its resolved path does.
        expect_error(c, Home::fixture(root + "/Users/me/sub"), overlap, "inside the resolved live home");
        expect_error(c, Home::fixture(root + "/alt/me2"), overlap, "a bind mount of the resolved live home");
        auto live = Home::live_from_passwd();
        c.expect(live && live->path() == root + "/Users/me", "the live home is canonical: " + describe(live));
        c.expect(Home::fixture(root + "/elsewhere/home").has_value(), "an unrelated test home opens");
    });
    EXPECT_EQ(failures, "");
}

// The live home itself reached through a bind mount of a folder (alt3/sub
// shows Users/me/sub): a test home that contains that folder on its volume
// overlaps it, although neither the paths nor the ".." walks meet.
TEST_F(HomeTree, LiveHomeThroughABindMount) {
    // The live home is alt3/sub, which shows Users/me/sub. Users/me therefore contains it on the
    // same volume and overlaps, while Users/sibling does not.
    auto failures = run(passwd_line(root + "/alt3/sub"), [&](Checks& c) {
        const HomeError overlap{HK::OverlapsLiveHome, 0};
        expect_error(c, Home::fixture(root + "/Users/me"), overlap, "the folder that holds the mounted live home");
        expect_error(c, Home::fixture(root + "/Users/me/sub/deeper"), overlap, "inside the mounted live home");
        expect_error(c, Home::fixture(root + "/alt3/sub/deeper"), overlap, "inside it by its mounted path");
        auto live = Home::live_from_passwd();
        c.expect(live && live->path() == root + "/alt3/sub", "the live home opens: " + describe(live));
        auto ok = Home::fixture(root + "/Users/sibling");
        c.expect(ok.has_value(), "a test home beside it opens: " + describe(ok));
    });
    EXPECT_EQ(failures, "");
}

// With rootowned as the live home, a test home there fails on overlap rather than on ownership, so
// overlap is checked first. The live home itself fails on ownership. With a normal live home,
// rootowned as a test home fails on ownership alone.
TEST_F(HomeTree, OtherOwners) {
    auto failures = run(passwd_line(root + "/rootowned"), [&](Checks& c) {
        expect_error(c, Home::fixture(root + "/rootowned"), {HK::OverlapsLiveHome, 0}, "the root-owned live home");
        expect_error(c, Home::live_from_passwd(), {HK::NotOwnedByUser, 0}, "a live home of another owner");
    });
    EXPECT_EQ(failures, "");
    failures = run(passwd_line(root + "/Users/me"), [&](Checks& c) {
        const int before = testutil::open_fd_count();
        expect_error(c, Home::fixture(root + "/rootowned"), {HK::NotOwnedByUser, 0}, "a test home of another owner");
        c.expect(testutil::open_fd_count() == before, "no descriptor left open");
    });
    EXPECT_EQ(failures, "");
}

TEST_F(HomeTree, UnusablePasswordEntries) {
    struct Case {
        std::string what;
        std::string passwd;
        HomeError live;     // from live_from_passwd
        HomeError fixture;  // from fixture(elsewhere/home); Io 0 stands for success
    };
    // Io with errno 0 marks a case where the test home should open. Likewise, errno -1 in `live`
    // marks a case where the live home should open.
    const HomeError ok = HomeError::io(0);
    // Takes the first component of the temporary path, for example "/tmp" from "/tmp/abc". If
    // there is no second slash, find gives npos and the whole of `root` is kept.
    const std::string shallow = root.substr(0, root.find('/', 1));  // "/tmp" as a rule
    // Opening a test home also reads the password entry. Without a usable entry it gives
    // NoPasswdEntry. A relative home gives NotAbsolute for the live home but NoPasswdEntry for a
    // test home. A root or shallow home overlaps every test home. A missing or non-directory live
    // home does not stop a test home, but a closed parent blocks both.
    const Case cases[] = {
        {"no entry", "", {HK::NoPasswdEntry, 0}, {HK::NoPasswdEntry, 0}},
        {"an empty home", passwd_line(""), {HK::NoPasswdEntry, 0}, {HK::NoPasswdEntry, 0}},
        {"a relative home", passwd_line("Users/me"), {HK::NotAbsolute, 0}, {HK::NoPasswdEntry, 0}},
        {"the root as home", passwd_line("/"), {HK::TooShallow, 0}, {HK::OverlapsLiveHome, 0}},
        {"a shallow home", passwd_line(shallow), {HK::TooShallow, 0}, {HK::OverlapsLiveHome, 0}},
        {"a missing home", passwd_line(root + "/gone/me"), HomeError::io(ENOENT), ok},
        {"a file as home", passwd_line(root + "/afile"), {HK::NotDirectory, 0}, ok},
        {"a home behind a closed directory", passwd_line(root + "/locked/me"), HomeError::io(EACCES),
         HomeError::io(EACCES)},
        {"a long entry", passwd_line(root + "/Users/me", std::string(20000, 'g')), {HK::Io, -1}, ok},
    };
    for (const auto& k : cases) {
        auto failures = run(k.passwd, [&](Checks& c) {
            auto live = Home::live_from_passwd();
            // The long entry is expected to open, so the error comparison is skipped for it.
            if (k.live.err == -1) {
                c.expect(live.has_value(), k.what + ": the live home opens: " + describe(live));
            } else {
                expect_error(c, live, k.live, k.what + ", live home");
            }
            auto fx = Home::fixture(root + "/elsewhere/home");
            if (k.fixture == ok) {
                c.expect(fx.has_value(), k.what + ": the test home opens: " + describe(fx));
            } else {
                expect_error(c, fx, k.fixture, k.what + ", test home");
            }
        });
        EXPECT_EQ(failures, "") << k.what;
    }
}

// An entry of 900,000 bytes still fits the largest password buffer tried. One of 1,100,000 bytes
// exceeds 1,048,576 and yields ERANGE, which live_from_passwd reports as NoPasswdEntry.
TEST_F(HomeTree, PasswordBufferGrowsToItsLimit) {
    const std::string near = passwd_line(root + "/Users/me", std::string(900000, 'g'));
    auto failures = run(near, [&](Checks& c) {
        auto dir = engine::sys::home_dir_of_uid(account.uid);
        c.expect(dir && *dir == root + "/Users/me", "an entry of 900,000 bytes fits the largest buffer");
    });
    EXPECT_EQ(failures, "");
    const std::string beyond = passwd_line(root + "/Users/me", std::string(1100000, 'g'));
    failures = run(beyond, [&](Checks& c) {
        auto dir = engine::sys::home_dir_of_uid(account.uid);
        c.expect(!dir && dir.error() == ERANGE, "an entry beyond 1,048,576 bytes gives ERANGE");
        expect_error(c, Home::live_from_passwd(), {HK::NoPasswdEntry, 0}, "live home of an oversized entry");
    });
    EXPECT_EQ(failures, "");
}

}  // namespace
