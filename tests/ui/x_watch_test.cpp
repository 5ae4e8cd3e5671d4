// The stamps key presses are given as they come off the wire: a press is
// never stamped as the press of that key before it, so that GLFW counts
// each, while a press that comes later keeps its own stamp.
#include "ui/toolkit/x_watch.hpp"

#include <gtest/gtest.h>

namespace {

using ui::toolkit::x_watch::press_time;

TEST(PressTime, APressIsStampedLaterThanThePressOfItsKeyBefore) {
    constexpr unsigned long HALF = 1UL << 31;
    const struct {
        const char* name;
        unsigned long time;
        unsigned long last;
        unsigned long given;
    } cases[] = {
        {"the first press of a key", 5000, 0, 5000},
        {"a later press", 5003, 5000, 5003},
        {"one millisecond later", 5001, 5000, 5001},
        {"the same millisecond", 5000, 5000, 5001},
        {"after presses moved on past its own stamp", 5001, 5004, 5005},
        {"a stamp as far ahead as a later one can be", 5000 + HALF - 1, 5000, 5000 + HALF - 1},
        {"a stamp too far ahead to be later", 5000 + HALF, 5000, 5001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(press_time(c.time, c.last), c.given);
    }
}

}  // namespace
