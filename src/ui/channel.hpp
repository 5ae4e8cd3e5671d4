// The window's message channel: unbounded, many senders, one receiver.
// Once the receiver is gone every send fails and the message is dropped.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "app/state.hpp"

namespace ui {

class MsgChannel {
    struct Shared {
        std::mutex mutex;
        std::deque<app::Msg> queue;
        bool open = true;
    };

public:
    class Sender {
    public:
        // False when the receiver is gone (the message is dropped).
        bool send(app::Msg msg) const {
            std::lock_guard lock(shared_->mutex);
            if (!shared_->open) return false;
            shared_->queue.push_back(std::move(msg));
            return true;
        }

    private:
        friend class MsgChannel;
        explicit Sender(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}
        std::shared_ptr<Shared> shared_;
    };

    class Receiver {
    public:
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&&) noexcept = default;
        Receiver(const Receiver&) = delete;
        Receiver& operator=(const Receiver&) = delete;
        ~Receiver() { close(); }

        // Everything available now, in arrival order; never waits.
        std::vector<app::Msg> drain() const {
            std::vector<app::Msg> out;
            std::lock_guard lock(shared_->mutex);
            out.reserve(shared_->queue.size());
            for (auto& m : shared_->queue) out.push_back(std::move(m));
            shared_->queue.clear();
            return out;
        }

        // Later sends fail; what is queued is dropped.
        void close() const {
            if (!shared_) return;
            std::deque<app::Msg> dropped;
            std::lock_guard lock(shared_->mutex);
            shared_->open = false;
            dropped.swap(shared_->queue);
        }

    private:
        friend class MsgChannel;
        explicit Receiver(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}
        std::shared_ptr<Shared> shared_;
    };

    static std::pair<Sender, Receiver> make() {
        auto shared = std::make_shared<Shared>();
        return {Sender(shared), Receiver(shared)};
    }
};

}  // namespace ui
