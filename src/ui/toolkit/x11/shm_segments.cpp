// The segments not yet marked for removal, noted for a lost connection.
#include "ui/toolkit/x11/shm_segments.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <mutex>
#include <new>
#include <vector>

namespace ui::toolkit::x11::shm_segments {

namespace {

// Never held around a call into Xlib: the lost path takes it on whichever
// thread Xlib calls it.
std::mutex g_mu;
std::vector<int> g_unmarked;

}  // namespace

int make(std::size_t bytes) {
    // Made and noted under the lock: a lost connection found meanwhile on
    // another thread waits for the note, and then removes the segment.
    std::lock_guard lock(g_mu);
    const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return -1;
    try {
        g_unmarked.push_back(id);
    } catch (const std::bad_alloc&) {
        (void)::shmctl(id, IPC_RMID, nullptr);
        errno = ENOMEM;
        return -1;
    }
    return id;
}

void mark(int id) {
    std::lock_guard lock(g_mu);
    (void)::shmctl(id, IPC_RMID, nullptr);
    std::erase(g_unmarked, id);
}

void remove_unmarked() {
    std::lock_guard lock(g_mu);
    for (const int id : g_unmarked) (void)::shmctl(id, IPC_RMID, nullptr);
    g_unmarked.clear();
}

}  // namespace ui::toolkit::x11::shm_segments
