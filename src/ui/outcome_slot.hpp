// Where the window self test's outcome is left for ui::run to take.
#pragma once

#include <mutex>
#include <optional>

#include "ui/run_outcome.hpp"

namespace ui {

// Where the self test's outcome is left for ui::run; written at most once.
class OutcomeSlot {
public:
    // Keeps the first outcome; later ones are discarded.
    void store(RunOutcome outcome);
    std::optional<RunOutcome> take();

private:
    std::mutex mutex_;
    std::optional<RunOutcome> outcome_;
};

}  // namespace ui
