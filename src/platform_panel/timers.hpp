// Repeating timers on the main thread's run loop. A callback may invalidate
// its own timer (the panel's tick stops itself when the user has closed the
// panel): the timer is gone at once, but its callback is released only
// after it has returned.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform_panel {

using TimerId = std::uint64_t;

class Timers {
public:
    virtual ~Timers() = default;
    virtual TimerId start(double interval_seconds, std::function<void()> fire) = 0;
    // Stops the timer; unknown or already stopped ids are ignored.
    virtual void invalidate(TimerId id) = 0;
};

// Timers driven by whoever owns the loop: advance_to fires every timer
// that is due by then, each at most once per call, in the order they were
// started. Timers started by a callback wait for the next call.
class SteppedTimers final : public Timers {
public:
    TimerId start(double interval_seconds, std::function<void()> fire) override;
    void invalidate(TimerId id) override;
    void advance_to(double now_seconds);

    std::size_t live() const { return timers_.size(); }
    double now() const { return now_; }

private:
    struct Timer {
        TimerId id;
        double interval;
        double next;
        std::shared_ptr<std::function<void()>> fire;
    };
    std::vector<Timer> timers_;
    TimerId next_id_ = 1;
    double now_ = 0;
};

}  // namespace platform_panel
