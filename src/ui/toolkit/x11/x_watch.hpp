// What GLFW does not take from the X connection, or takes wrongly, caught
// where Xlib turns the wire's events into XEvents (GLFW reads every event
// of the connection and drops those it does not know):
// - every key press counts. GLFW's input-method path drops a press of a key
//   stamped with the same millisecond as the press of that key before it,
//   taking it for an input method's copy; synthetic input, remote desktops
//   and on-screen keyboards send such presses, and the window has no text
//   fields. An input method's copies are put back into the queue by Xlib,
//   not read off the wire: they keep the stamp of the press they copy and
//   are still dropped.
// - the root window's size, which Xlib reads once at the start and GLFW
//   never follows (a monitor plugged in, a virtual machine's window made
//   larger), so that a screen that grew is drawn on as far as it goes.
// - a change of the desktop's resources (RESOURCE_MANAGER on the root),
//   where the desktop declares its density when the user picks another
//   scale: GLFW reads it once, at the start, and reports no change.
// One window a process, on the main thread (start and stop); the converters
// run on whichever thread reads the events, with the display locked.
#pragma once

#include <cstdint>
#include <optional>

namespace ui::toolkit::x11::x_watch {

// Starts watching on the display (an Xlib Display*) for the program's own
// window: its key presses, the root's size (asked once here) and its
// resources.
void start(void* display, std::uint64_t window);
// Stops watching; the display's converters go back as wire_events puts
// them back.
void stop();

struct ScreenSize {
    int width = 0;
    int height = 0;
};
// The root window's size as its last change reported it; 0 x 0 while
// nothing is watched.
ScreenSize screen_size();
// True once after the root's size changed.
bool take_screen_changed();

// True once after the root's resources were replaced or merged into.
bool take_resources_changed();
// The scale the desktop's resources declare now, "Xft.dpi" / 96 as GLFW
// takes it at the start, read from the root's RESOURCE_MANAGER as it is
// now (a round trip). None without the resource or a number above 0 in it.
std::optional<float> declared_scale(void* display);

// The time a key press at `time` is given, after the last press of that key
// was given `last` (0: none yet): its own when it is later, one millisecond
// after `last` otherwise, so that no press is stamped as the one before it.
// Later as GLFW judges it: less than 2^31 milliseconds ahead.
unsigned long press_time(unsigned long time, unsigned long last);

}  // namespace ui::toolkit::x11::x_watch
