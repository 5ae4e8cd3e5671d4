/*
 * Keeps at most one live AroundUnlink in a process-wide atomic pointer and forwards each call of
 * the C hook vorlix_test_around_unlink to its before or after callback. Construction claims the
 * slot and destruction empties it.
 */
#include "support/unlink_seam.hpp"

#include <atomic>
#include <stdexcept>
#include <utility>

namespace testutil {

namespace {

std::atomic<AroundUnlink*> current{nullptr};

}  // namespace

void run_unlink_hook(int dir, const char* name, bool remove_dir, bool done) {
    AroundUnlink* hooks = current.load();
    if (!hooks) return;
    // done selects after_ over before_, and an empty Hook is skipped.
    const AroundUnlink::Hook& hook = done ? hooks->after_ : hooks->before_;
    if (hook) hook(dir, name, remove_dir);
}

AroundUnlink::AroundUnlink(Hook before, Hook after) : before_(std::move(before)), after_(std::move(after)) {
    AroundUnlink* none = nullptr;
    // The exchange succeeds only while the slot is null, so a second live instance throws and
    // leaves the first installed.
    if (!current.compare_exchange_strong(none, this)) throw std::logic_error("another AroundUnlink is alive");
}

AroundUnlink::~AroundUnlink() { current.store(nullptr); }

}  // namespace testutil

extern "C" void vorlix_test_around_unlink(int dir, const char* name, bool remove_dir, bool done) {
    testutil::run_unlink_hook(dir, name, remove_dir, done);
}
