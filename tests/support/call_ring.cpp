/*
 * Provides the refusal hook the engine checks, backed by a process-wide count of live
 * CallRingRefused objects, and two probes of io_uring: one counts the rings this process holds
 * open by reading the links in /proc/self/fd, the other asks the kernel for a fresh ring and
 * closes it at once.
 */
#include "support/call_ring.hpp"

#include <dirent.h>
#include <linux/io_uring.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace {

std::atomic<int> refusals{0};

}  // namespace

// A count rather than a flag, so with nested refusals the hook keeps refusing until the last
// object goes.
extern "C" bool vorlix_test_refuse_call_ring() { return refusals.load() > 0; }

namespace testutil {

CallRingRefused::CallRingRefused() { ++refusals; }
CallRingRefused::~CallRingRefused() { --refusals; }

int open_call_rings() {
    int rings = 0;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return -1;
    while (const dirent* e = ::readdir(d)) {
        char link[PATH_MAX];
        const std::string path = std::string("/proc/self/fd/") + e->d_name;
        // readlink does not add a terminator, so one byte is kept free for it; entries such as "."
        // and ".." fail and are skipped.
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
        if (n <= 0) continue;
        link[n] = '\0';
        if (std::strcmp(link, "anon_inode:[io_uring]") == 0) ++rings;
    }
    ::closedir(d);
    return rings;
}

}  // namespace testutil

namespace testutil {

bool kernel_gives_call_rings() {
    struct io_uring_params params {};
    // A four-entry ring is enough to learn whether setup succeeds; it is closed right away.
    const long fd = ::syscall(SYS_io_uring_setup, 4, &params);
    if (fd < 0) return false;
    ::close(static_cast<int>(fd));
    return true;
}

}  // namespace testutil
