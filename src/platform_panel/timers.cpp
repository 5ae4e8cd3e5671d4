#include "platform_panel/timers.hpp"

#include <algorithm>

namespace platform_panel {

TimerId SteppedTimers::start(double interval_seconds, std::function<void()> fire) {
    const TimerId id = next_id_++;
    timers_.push_back({id, interval_seconds, now_ + interval_seconds,
                       std::make_shared<std::function<void()>>(std::move(fire))});
    return id;
}

void SteppedTimers::invalidate(TimerId id) {
    std::erase_if(timers_, [id](const Timer& t) { return t.id == id; });
}

void SteppedTimers::advance_to(double now_seconds) {
    now_ = std::max(now_, now_seconds);
    // The ids due now, taken first: callbacks may start and stop timers.
    std::vector<TimerId> due;
    for (const auto& t : timers_) {
        if (t.next <= now_) due.push_back(t.id);
    }
    for (const TimerId id : due) {
        const auto it = std::find_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
        if (it == timers_.end()) continue;  // stopped by an earlier callback
        it->next = now_ + it->interval;
        // This reference keeps the callback alive if it stops its own timer.
        const std::shared_ptr<std::function<void()>> fire = it->fire;
        (*fire)();
    }
}

}  // namespace platform_panel
