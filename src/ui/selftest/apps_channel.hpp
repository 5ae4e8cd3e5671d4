// A one-value channel from the running-applications probe thread to the
// driver. The sender that goes away without sending closes it, so a thread
// that ended early is told apart from one that is still listing.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "engine/running_apps.hpp"

namespace ui::selftest {

namespace detail {
struct AppsShared {
    std::mutex mutex;
    std::optional<engine::AppsSnapshot> value;
    bool closed = false;
};
}  // namespace detail

class AppsSender {
public:
    explicit AppsSender(std::shared_ptr<detail::AppsShared> shared) : shared_(std::move(shared)) {}
    AppsSender(AppsSender&&) noexcept = default;
    AppsSender& operator=(AppsSender&&) = delete;
    AppsSender(const AppsSender&) = delete;
    AppsSender& operator=(const AppsSender&) = delete;
    ~AppsSender() { close(); }

    // Only the first value counts; the channel is closed afterwards.
    void send(engine::AppsSnapshot snapshot) {
        if (!shared_) return;
        const std::lock_guard lock(shared_->mutex);
        if (!shared_->closed) shared_->value = std::move(snapshot);
        shared_->closed = true;
    }

private:
    void close() {
        if (!shared_) return;
        const std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
    }
    std::shared_ptr<detail::AppsShared> shared_;
};

class AppsReceiver {
public:
    enum class Status { Pending, Received, Closed };
    struct Poll {
        Status status = Status::Pending;
        std::optional<engine::AppsSnapshot> value;  // Received only
    };

    explicit AppsReceiver(std::shared_ptr<detail::AppsShared> shared) : shared_(std::move(shared)) {}

    // Never blocks longer than the sender's one store.
    Poll try_receive() {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->value) return Poll{Status::Received, std::exchange(shared_->value, std::nullopt)};
        return Poll{shared_->closed ? Status::Closed : Status::Pending, std::nullopt};
    }

private:
    std::shared_ptr<detail::AppsShared> shared_;
};

// A connected pair.
inline std::pair<AppsSender, AppsReceiver> apps_channel() {
    auto shared = std::make_shared<detail::AppsShared>();
    return {AppsSender(shared), AppsReceiver(shared)};
}

}  // namespace ui::selftest
