/*
 * A process-wide atomic pointer holds the newest live `ScanStop`. Each one restores the previous
 * on destruction, so they nest and must end in reverse order, and the weak hook asks the current
 * one.
 */
#include "support/scan_stop.hpp"

#include <atomic>
#include <utility>

namespace {
std::atomic<testutil::ScanStop*> current{nullptr};
}  // namespace

namespace testutil {

ScanStop::ScanStop(std::function<bool(const engine::ScanEvent&)> when)
    : when_(std::move(when)), previous_(current.exchange(this)) {}

ScanStop::~ScanStop() { current.store(previous_); }

}  // namespace testutil

extern "C" bool vorlix_test_stop_scan(const engine::ScanEvent* event) {
    testutil::ScanStop* stop = current.load();
    return stop != nullptr && stop->asks_to_stop(*event);
}
