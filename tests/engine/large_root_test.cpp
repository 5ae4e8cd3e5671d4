// The large-file finder and other volumes inside a searched folder: a tmpfs
// and a bind mount (which keeps the device), mounted as root in a private
// mount namespace and searched as the unprivileged account.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "engine/home.hpp"
#include "engine/large.hpp"
#include "support/sandbox.hpp"
#include "support/testutil.hpp"

namespace {

using testutil::Checks;
using testutil::TempDir;
using testutil::chown_to;

void allocate(const std::string& path, off_t len) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("create " + path);
    int rc = len > 0 ? ::posix_fallocate(fd, 0, len) : 0;
    ::close(fd);
    if (rc != 0) throw std::runtime_error("allocate " + path);
}

TEST(LargeFilesAsRoot, OtherVolumesAreNeitherListedNorEntered) {
    if (!testutil::is_root()) GTEST_SKIP() << "needs root to mount";
    auto account = testutil::test_account();
    if (!account) GTEST_SKIP() << "the unprivileged test account is missing";

    TempDir t;
    const std::string h = t / "home";
    for (const char* d : {"home", "home/Downloads/tmp", "home/Downloads/bound", "home/Downloads/plain", "src/deep"}) {
        testutil::make_dirs(t / d);
    }
    testutil::write_file(h + "/.vorlix-fixture", "vorlix fixture home v1\n");
    allocate(t / "src/deep/big", 64 * 1024);
    allocate(h + "/Downloads/plain/big", 64 * 1024);
    allocate(h + "/Downloads/file", 0);  // a bind mount of a large file lands on it
    for (const char* p : {"home", "home/.vorlix-fixture", "home/Downloads", "home/Downloads/tmp", "home/Downloads/bound",
                          "home/Downloads/plain", "home/Downloads/plain/big", "home/Downloads/file", "src", "src/deep", "src/deep/big"}) {
        chown_to(t / p, *account);
    }
    const std::string opts =
        "uid=" + std::to_string(account->uid) + ",gid=" + std::to_string(account->gid) + ",mode=0755";

    auto failures = testutil::in_private_mounts(
        [&] {
            testutil::mount_tmpfs(h + "/Downloads/tmp", opts);
            allocate(h + "/Downloads/tmp/big", 64 * 1024);
            chown_to(h + "/Downloads/tmp/big", *account);
            testutil::bind_mount(t / "src", h + "/Downloads/bound");
            testutil::bind_mount(t / "src/deep/big", h + "/Downloads/file");
        },
        [&](Checks& c) {
            auto home = engine::Home::fixture(h);
            if (!home) return c.fail("cannot open the test home");
            std::atomic<bool> cancel{false};
            const auto r = engine::large::scan_large_files(*home, {8 * 1024, 200}, cancel, {});
            c.expect(r.files.size() == 1, "exactly one file is listed, got " + std::to_string(r.files.size()));
            if (!r.files.empty()) {
                c.expect(r.files[0].display_path == "~/Downloads/plain/big", "listed: " + r.files[0].display_path);
            }
            // bound, file, plain, plain/big, tmp: the mount points are examined, not entered.
            c.expect(r.entries == 5, "entries " + std::to_string(r.entries));
        });
    EXPECT_EQ(failures, "");
}

}  // namespace
