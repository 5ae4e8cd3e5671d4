// The file-system layer under conditions only root can prepare: other
// volumes (a tmpfs, a bind mount) in a private mount namespace, directories
// of another owner, immutable and append-only files. Each is checked as the
// unprivileged account.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "engine/sys.hpp"
#include "support/sandbox.hpp"
#include "support/testutil.hpp"

namespace {

namespace sys = engine::sys;
using engine::RootState;
using RK = engine::RootState::Kind;
using testutil::Checks;
using testutil::TempDir;
using testutil::chown_to;

// Formats an open_root result for failure messages: "ok" on success, otherwise the numeric kind
// and the errno, as in "kind N errno E".
std::string state_text(const std::expected<int, RootState>& r) {
    if (r) return "ok";
    return "kind " + std::to_string(int(r.error().kind)) + " errno " + std::to_string(r.error().err);
}

TEST(OpenRootAsRoot, OtherVolumesAndOwners) {
    SKIP_UNLESS_ROOT("prepare mounts and owners");
    TempDir t;
    const std::string h = t / "h";
    // make_dirs also creates the missing parents, so "h/r/u" yields h/r and "h/deep/m2" yields
    // h/deep.
    for (const char* d : {"h", "h/m", "h/deep/m2", "h/b", "h/ok/inner", "h/r/u", "h/u/r2", "src/inside"}) {
        testutil::make_dirs(t / d);
    }
    // h/r is left out on purpose, so account-owned h/r/u sits under a root-owned directory, while
    // root's h/u/r2 sits under an account-owned one. The cases expect OtherOwner both when the
    // foreign owner is an ancestor and when it is the last component.
    for (const char* d : {"h", "h/m", "h/deep", "h/deep/m2", "h/b", "h/ok", "h/ok/inner", "h/r/u", "h/u", "src",
                          "src/inside"}) {
        chown_to(t / d, *account);
    }
    // h/r and h/u/r2 stay root's.
    const std::string owner_opts = "uid=" + std::to_string(account->uid) + ",gid=" + std::to_string(account->gid) +
                                   ",mode=0755";

    auto failures = testutil::in_private_mounts(
        [&] {
            testutil::mount_tmpfs(h + "/m", owner_opts);
            // m/x is made and chowned inside the mounted tmpfs, so it tests a path that continues
            // past the mount point.
            testutil::make_dirs(h + "/m/x");
            chown_to(h + "/m/x", *account);
            // The mount sits one level down, under h/deep on the home's own volume, so the other
            // volume appears only at the last component.
            testutil::mount_tmpfs(h + "/deep/m2", owner_opts);
            // src and src/inside belong to the account, so "b" and "b/inside" differ from the home
            // only by mount.
            testutil::bind_mount(t / "src", h + "/b");
        },
        [&](Checks& c) {
            int fd = ::open(h.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            auto st = sys::stat_fd(fd);
            if (!st) return c.fail("cannot open the home");
            // The descriptor and identity of h, taken after the mounts, are what every case below
            // is judged against.
            const engine::HomeRef home{fd, st->dev, st->mnt_id, st->uid};
            c.expect(st->uid == account->uid, "the home belongs to the account");

            // The bind mount keeps the device: only the mount id tells it apart.
            auto b = sys::stat_at(fd, "b");
            c.expect(b && b->dev == home.dev && b->mnt_id != home.mnt_id, "bind mount: same device, other mount");

            struct Case {
                const char* rel;
                RootState state;
            };
            const Case cases[] = {
                {"m", {RK::OtherVolume, 0}},       {"m/x", {RK::OtherVolume, 0}},
                {"deep/m2", {RK::OtherVolume, 0}}, {"b", {RK::OtherVolume, 0}},
                {"b/inside", {RK::OtherVolume, 0}}, {"r", {RK::OtherOwner, 0}},
                {"r/u", {RK::OtherOwner, 0}},      {"u/r2", {RK::OtherOwner, 0}},
            };
            // Counting descriptors before and after the cases catches any descriptor open_root
            // leaves behind on a failed open.
            const int before = testutil::open_fd_count();
            for (const auto& k : cases) {
                auto r = sys::open_root(home, k.rel);
                c.expect(!r && r.error() == k.state, std::string(k.rel) + ": " + state_text(r));
                // An unexpected success is closed here so it is not also reported as a leak by the
                // count check.
                if (r) ::close(*r);
            }
            // ok/inner is on the home's volume and owned by the account throughout, the one path
            // expected to open.
            auto ok = sys::open_root(home, "ok/inner");
            c.expect(ok.has_value(), "ok/inner opens: " + state_text(ok));
            if (ok) ::close(*ok);
            c.expect(testutil::open_fd_count() == before, "no descriptor left open");
            ::close(fd);
        });
    EXPECT_EQ(failures, "");
}

// A mount point the listing calls a directory is not opened: its record is
// the name's own (that of the mounted root, as stat_at gives it), and no
// descriptor of the other volume is handed out, for a tmpfs and for a bind
// mount of the same device alike.
TEST(StatListedAsRoot, DoesNotOpenAMountPoint) {
    SKIP_UNLESS_ROOT("prepare mounts and owners");
    TempDir t;
    const std::string h = t / "h";
    for (const char* d : {"h/m/inner", "h/b", "h/plain", "src/inside"}) testutil::make_dirs(t / d);
    for (const char* d : {"h", "h/m", "h/b", "h/plain", "src", "src/inside"}) chown_to(t / d, *account);
    auto failures = testutil::in_private_mounts(
        [&] {
            // The tmpfs covers h/m/inner, so the listing's "m" names the tmpfs root, not the
            // directory made beforehand.
            testutil::mount_tmpfs(h + "/m", "uid=" + std::to_string(account->uid) + ",mode=0755");
            testutil::bind_mount(t / "src", h + "/b");
        },
        [&](Checks& c) {
            int fd = ::open(h.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) return c.fail("cannot open the directory");
            sys::NameList list;
            if (!sys::read_names(fd, list)) return c.fail("cannot list the directory");
            for (const sys::ListedName name : list) {
                const std::string what(name.bytes());
                c.expect(name.listed_as_dir(), what + " is listed as a directory");
                sys::UniqueFd opened;
                // stat_listed may hand back a descriptor through opened; the checks require a
                // record equal to stat_at's and a descriptor only for "plain".
                auto st = sys::stat_listed(fd, name, true, opened);
                auto by_name = sys::stat_at(fd, name);
                c.expect(st && by_name && *st == *by_name, what + ": the record of the name");
                // Only "plain" shares the home's mount; "m" and "b" must leave opened empty.
                c.expect((opened.get() >= 0) == (what == "plain"), what + ": opened only on the same volume");
            }
            ::close(fd);
        });
    EXPECT_EQ(failures, "");
}

using testutil::set_inode_flags;

TEST(StatAsRoot, ImmutableAndAppendOnlyFlags) {
    SKIP_UNLESS_ROOT("prepare mounts and owners");
    TempDir t;
    for (const char* f : {"imm", "app", "both", "plain"}) testutil::write_file(t / f, "x");
    testutil::make_dirs(t / "immdir");
    // The first flag is a probe: if the file system refuses it, the whole test is skipped, while
    // later refusals fail as errors.
    if (int e = set_inode_flags(t / "imm", FS_IMMUTABLE_FL); e != 0) {
        GTEST_SKIP() << "this file system takes no immutable flag: " << std::strerror(e);
    }
    ASSERT_EQ(set_inode_flags(t / "app", FS_APPEND_FL), 0);
    ASSERT_EQ(set_inode_flags(t / "both", FS_APPEND_FL | FS_IMMUTABLE_FL), 0);
    ASSERT_EQ(set_inode_flags(t / "immdir", FS_IMMUTABLE_FL), 0);

    // No setup callback is passed, since these checks need no mounts.
    auto failures = testutil::in_private_mounts(nullptr, [&](Checks& c) {
        int fd = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return c.fail("cannot open the directory");
        struct Case {
            const char* name;
            std::uint32_t flags;
        };
        // SF_IMMUTABLE and SF_APPEND are checked as independent bits: "both" must carry their
        // union, and "plain" zero.
        for (auto k : {Case{"imm", engine::SF_IMMUTABLE}, Case{"app", engine::SF_APPEND},
                       Case{"both", engine::SF_IMMUTABLE | engine::SF_APPEND}, Case{"immdir", engine::SF_IMMUTABLE},
                       Case{"plain", 0}}) {
            auto by_name = sys::stat_at(fd, k.name);
            // The absolute-path lstat must give a record equal to the one read relative to the
            // directory descriptor.
            auto by_path = sys::lstat_abs(t / k.name);
            c.expect(by_name && by_name->flags == k.flags,
                     std::string(k.name) + ": flags " + (by_name ? std::to_string(by_name->flags) : "error"));
            c.expect(by_path && by_name && *by_path == *by_name, std::string(k.name) + ": lstat_abs agrees");
        }
        // A read-only open of an immutable file works, so the flag can also be read through a
        // descriptor by stat_fd.
        int file = ::openat(fd, "imm", O_RDONLY | O_CLOEXEC);
        auto by_fd = sys::stat_fd(file);
        c.expect(by_fd && by_fd->flags == engine::SF_IMMUTABLE, "stat_fd sees the immutable flag");
        ::close(file);
        ::close(fd);
    });
    // The test passes only if the checks reported no failure text.
    EXPECT_EQ(failures, "");
}

}  // namespace
