/*
 * Each TrashRefusal swaps its errno into one atomic the hook reads, restoring the previous value
 * when destroyed.
 */
#include "support/fda.hpp"

#include <atomic>

namespace {
std::atomic<int> refusal{0};
}  // namespace

extern "C" int vorlix_test_trash_errno() { return refusal.load(); }

namespace testutil {

TrashRefusal::TrashRefusal(int err) : previous_(refusal.exchange(err)) {}

TrashRefusal::~TrashRefusal() { refusal.store(previous_); }

}  // namespace testutil
