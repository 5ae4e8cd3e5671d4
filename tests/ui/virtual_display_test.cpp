// The tests' virtual displays leave no file in /tmp, even when a test is
// killed with its server: local clients reach the server by its abstract
// socket.
#include <string>

#include <gtest/gtest.h>

#include "support/display.hpp"
#include "support/testutil.hpp"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>

namespace {

TEST(VirtualDisplay, MakesNoFileInTmpAndLocalClientsReachIt) {
    const testutil::VirtualDisplay display;
    const std::string number = display.name().substr(1);
    EXPECT_FALSE(testutil::exists("/tmp/.X11-unix/X" + number));
    EXPECT_FALSE(testutil::exists("/tmp/.X" + number + "-lock"));
    Display* d = XOpenDisplay(display.name().c_str());
    ASSERT_NE(d, nullptr) << display.name();
    XCloseDisplay(d);
}

}  // namespace
