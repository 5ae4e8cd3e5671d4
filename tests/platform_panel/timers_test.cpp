// Stepped run-loop timers: due timers fire once per step, a callback may
// stop its own timer and is released only after it has returned.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform_panel/timers.hpp"

namespace {

using platform_panel::SteppedTimers;
using platform_panel::TimerId;

TEST(SteppedTimers, FiresWhatIsDueOncePerStep) {
    SteppedTimers timers;
    std::vector<std::string> fired;
    timers.start(0.5, [&] { fired.push_back("half"); });
    timers.start(1.0, [&] { fired.push_back("one"); });
    timers.advance_to(0.4);
    EXPECT_TRUE(fired.empty());
    timers.advance_to(0.5);
    EXPECT_EQ(fired, (std::vector<std::string>{"half"}));
    timers.advance_to(3.0);  // overdue by several intervals: once each
    EXPECT_EQ(fired, (std::vector<std::string>{"half", "half", "one"}));
    timers.advance_to(3.5);
    EXPECT_EQ(fired.back(), "half");
    EXPECT_EQ(fired.size(), 4u);
}

TEST(SteppedTimers, ACallbackStopsItselfAndLivesUntilItReturns) {
    SteppedTimers timers;
    auto token = std::make_shared<std::string>("captured");
    std::weak_ptr<std::string> alive = token;
    bool alive_after_stop = false;
    int runs = 0;
    TimerId self = 0;
    self = timers.start(0.5, [&, t = std::move(token)] {
        ++runs;
        timers.invalidate(self);
        alive_after_stop = !alive.expired() && *t == "captured";
    });
    timers.advance_to(0.5);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(alive_after_stop);
    EXPECT_TRUE(alive.expired()) << "released once it returned";
    EXPECT_EQ(timers.live(), 0u);
    timers.advance_to(5);
    EXPECT_EQ(runs, 1);
}

TEST(SteppedTimers, CallbacksStartingAndStoppingOthers) {
    SteppedTimers timers;
    std::vector<std::string> fired;
    TimerId second = 0;
    timers.start(0.5, [&] {
        fired.push_back("first");
        timers.invalidate(second);                                  // due too, but stopped before its turn
        timers.start(0.5, [&] { fired.push_back("started"); });     // waits for the next step
    });
    second = timers.start(0.5, [&] { fired.push_back("second"); });
    timers.advance_to(0.5);
    EXPECT_EQ(fired, (std::vector<std::string>{"first"}));
    timers.invalidate(12345);  // unknown ids are ignored
    timers.advance_to(1.0);
    EXPECT_EQ(fired, (std::vector<std::string>{"first", "first", "started"}));
}

}  // namespace
