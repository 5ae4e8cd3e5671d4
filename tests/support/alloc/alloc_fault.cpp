// The replaced operator new and delete, and the one failure a test arms.
#include "support/alloc/alloc_fault.hpp"

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

// The armed flag is set by the constructor and cleared by the destructor or by the one failing
// allocation; g_failed records that the failure happened, g_from_bytes is the smallest size that
// may fail, and g_owner is the thread that is never failed.
std::atomic<bool> g_armed{false};
std::atomic<bool> g_failed{false};
std::atomic<std::size_t> g_from_bytes{1};
std::atomic<pthread_t> g_owner{};

// Whether this allocation is the one to fail; only one thread wins it.
bool fail_now(std::size_t bytes) {
    // The checks run cheapest first, and only the exchange below changes state, so a call that
    // returns early leaves the seam armed.
    if (!g_armed.load(std::memory_order_acquire)) return false;
    if (bytes < g_from_bytes.load(std::memory_order_relaxed)) return false;
    // Allocations on the thread that armed the seam always go through, so the test's own work
    // never fails.
    if (pthread_equal(pthread_self(), g_owner.load(std::memory_order_relaxed)) != 0) return false;
    // Exchanging the flag to false lets exactly one racing thread see true and fail; the others
    // find it already cleared and allocate normally.
    if (!g_armed.exchange(false, std::memory_order_acq_rel)) return false;
    g_failed.store(true, std::memory_order_release);
    return true;
}

void* allocate(std::size_t bytes) {
    if (fail_now(bytes)) return nullptr;
    for (;;) {
        // malloc(0) may return null, so a zero-byte request asks for 1 byte and still gets a
        // non-null block.
        if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
        // As the standard operator new does, a failed malloc calls the installed new handler and
        // retries, giving up only when no handler is set.
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) return nullptr;
        handler();
    }
}

void* allocate_or_throw(std::size_t bytes) {
    void* p = allocate(bytes);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t bytes) { return allocate_or_throw(bytes); }
void* operator new[](std::size_t bytes) { return allocate_or_throw(bytes); }
// A new handler may throw std::bad_alloc; the nothrow forms turn that into a null return.
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    try {
        return allocate(bytes);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    try {
        return allocate(bytes);
    } catch (...) {
        return nullptr;
    }
}
// Every block came from malloc, so every form of delete frees it; the sized forms ignore the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace testutil {

FailAllocationElsewhere::FailAllocationElsewhere(std::size_t bytes) {
    // The size and owner are stored before the release store of g_armed, so a thread whose acquire
    // load sees it armed also sees them.
    g_failed.store(false);
    g_from_bytes.store(bytes);
    g_owner.store(pthread_self());
    g_armed.store(true, std::memory_order_release);
}

// Disarming leaves g_failed as it is; the next constructor clears it.
FailAllocationElsewhere::~FailAllocationElsewhere() { g_armed.store(false, std::memory_order_release); }

bool FailAllocationElsewhere::failed() const { return g_failed.load(std::memory_order_acquire); }

bool FailAllocationElsewhere::wait_failed(std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!failed() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The flag is read once more after the deadline, so a failure right at the limit still counts.
    return failed();
}

}  // namespace testutil
