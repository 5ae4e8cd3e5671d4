/*
 * Holds at most one run outcome under a mutex: store fills the slot only while it is empty, and
 * take returns the content and leaves the slot empty.
 */
#include "ui/outcome_slot.hpp"

#include <utility>

namespace ui {

void OutcomeSlot::store(RunOutcome outcome) {
    std::lock_guard lock(mutex_);
    if (!outcome_) outcome_ = std::move(outcome);
}

std::optional<RunOutcome> OutcomeSlot::take() {
    std::lock_guard lock(mutex_);
    std::optional<RunOutcome> out;
    out.swap(outcome_);
    return out;
}

}  // namespace ui
