// Where Xlib turns the wire's events into XEvents: GLFW reads every event
// of the connection and drops those it does not know, so what the toolkit
// must learn of them (key presses, the root's changes, the reports of the
// presenter's copies) is caught as they are converted. One converter a
// display and event type, set over whatever converter was there: it calls
// that one first, then each watcher of the type in turn, and puts it back
// when the last watcher goes.
#pragma once

namespace ui::toolkit::x11::wire_events {

// Called on whichever thread reads the events, inside Xlib with the display
// locked, with the event (an XEvent*) as the converter before made it: it
// may only record or wake another thread, never call Xlib. False drops the
// event (Xlib does not queue it): it is queued only when every watcher
// keeps it.
using Watcher = bool (*)(void* context, void* event);

// Calls `watcher` with `context` for each event of `type` on the display
// (an Xlib Display*) from now until unwatch(). The first watcher of a type
// sets the display's converter for it.
void watch(void* display, int type, Watcher watcher, void* context);

// Once this returns the watcher is called no more with that context. With
// the type's last watcher gone the converter it replaced is put back,
// unless another was set over this one since and calls it: then this one
// stays, and passes every event through.
void unwatch(void* display, int type, Watcher watcher, void* context);

}  // namespace ui::toolkit::x11::wire_events
