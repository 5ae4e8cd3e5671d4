/*
 * Holds the window runner's terminate requester in one mutex-guarded slot; RunnerApplication's
 * request_terminate calls it.
 */
#include "platform/relaunch_port.hpp"

#include <mutex>
#include <utility>

#include "platform/main_thread.hpp"

namespace platform {
namespace {

std::mutex& requester_mu() {
    static std::mutex mu;
    return mu;
}

std::function<void()>& requester() {
    static std::function<void()> fn;
    return fn;
}

}  // namespace

void set_terminate_requester(std::function<void()> request) {
    // Declared before the lock, so the displaced requester is destroyed after the lock is let go.
    std::function<void()> old;
    std::lock_guard lock(requester_mu());
    old = std::exchange(requester(), std::move(request));
}

void clear_terminate_requester() { set_terminate_requester(nullptr); }

bool RunnerApplication::on_main_thread() const { return platform::on_main_thread(); }

bool RunnerApplication::request_terminate() {
    std::lock_guard lock(requester_mu());
    if (!requester()) return false;
    // Called under the lock, so a requester must not set or clear the requester itself.
    requester()();
    return true;
}

}  // namespace platform
