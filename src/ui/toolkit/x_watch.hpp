// What GLFW takes wrongly from the X connection, caught where Xlib turns the
// wire's events into XEvents (GLFW reads every event of the connection):
// every key press counts. GLFW's input-method path drops a press of a key
// stamped with the same millisecond as the press of that key before it,
// taking it for an input method's copy; synthetic input, remote desktops and
// on-screen keyboards send such presses, and the window has no text fields.
// An input method's copies are put back into the queue by Xlib, not read
// off the wire: they keep the stamp of the press they copy and are still
// dropped.
// One window a process, on the main thread (start and stop); the converters
// run on whichever thread reads the events, with the display locked.
#pragma once

#include <cstdint>

namespace ui::toolkit::x_watch {

// Starts watching on the display (an Xlib Display*) for the program's own
// window.
void start(void* display, std::uint64_t window);
// Puts back the converters it replaced (where none was set over them).
void stop();

// The time a key press at `time` is given, after the last press of that key
// was given `last` (0: none yet): its own when it is later, one millisecond
// after `last` otherwise, so that no press is stamped as the one before it.
// Later as GLFW judges it: less than 2^31 milliseconds ahead.
unsigned long press_time(unsigned long time, unsigned long last);

}  // namespace ui::toolkit::x_watch
