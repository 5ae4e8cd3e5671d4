// Repaint requests shared between the window's thread and its workers.
#include "ui/toolkit/repaint.hpp"

#include <utility>

namespace ui::toolkit {

RepaintHandle::RepaintHandle() : shared_(std::make_shared<Shared>()) {}

void RepaintHandle::request() const { request_at(Clock::now()); }

void RepaintHandle::request_after(double seconds) const {
    if (!(seconds > 0.0)) {
        request();
        return;
    }
    // Beyond a day nothing is worth waking for; the clamp keeps the duration cast finite.
    const double capped = seconds < 86400.0 ? seconds : 86400.0;
    request_at(Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(capped)));
}

void RepaintHandle::request_at(Clock::time_point when) const {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->due || when < *shared_->due) shared_->due = when;
    // Under the lock: once detach has returned no waker runs any more, so a
    // late request never reaches a window that is being destroyed.
    if (shared_->attached && shared_->waker) shared_->waker();
}

void RepaintHandle::attach(std::function<void()> waker) const {
    std::lock_guard lock(shared_->mutex);
    shared_->waker = std::move(waker);
    shared_->attached = true;
}

void RepaintHandle::detach() const {
    std::lock_guard lock(shared_->mutex);
    shared_->waker = nullptr;
    shared_->attached = false;
}

bool RepaintHandle::attached() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->attached;
}

void RepaintHandle::satisfy(Clock::time_point now) const {
    std::lock_guard lock(shared_->mutex);
    if (shared_->due && *shared_->due <= now) shared_->due.reset();
}

void RepaintHandle::request_quit() const {
    std::lock_guard lock(shared_->mutex);
    shared_->quit = true;
    if (!shared_->due) shared_->due = Clock::now();
    if (shared_->attached && shared_->waker) shared_->waker();
}

bool RepaintHandle::take_quit_request() const {
    std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->quit, false);
}

std::optional<RepaintHandle::Clock::time_point> RepaintHandle::due() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->due;
}

}  // namespace ui::toolkit
