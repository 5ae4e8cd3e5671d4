// A window manager that went away without removing its check from the root
// window (_NET_SUPPORTING_WM_CHECK, naming a window of its own) leaves a
// display on which GLFW 3.3 cannot open a window: reading that window's own
// check fails, GLFW returns without putting back the error handler it took
// for the read, and its next take of it, inside glfwCreateWindow, asserts
// (SIGABRT, no message). A check that names no checking window describes
// no window manager; taken away first, the display opens as one without a
// window manager does.
//
// The look needs a connection of its own, made before GLFW's: a server that
// resets when its last client goes (an Xvfb without -noreset whose only
// client is the window) would reset as that connection closed, and GLFW's
// connection, opened a moment later, would land in the reset and be
// refused. The connection is therefore handed back open, to be closed only
// once GLFW's own is.
#pragma once

#include <memory>

struct _XDisplay;

namespace ui::toolkit::x11 {

struct CloseDisplay {
    void operator()(_XDisplay* display) const;
};
// The check's connection; closed when released.
using HeldDisplay = std::unique_ptr<_XDisplay, CloseDisplay>;

// Looks at the root window of $DISPLAY under a server grab, so that a
// window manager starting meanwhile keeps its own check, and removes the
// check when the window it names is gone or does not name itself. Before
// glfwInit; keep what it returns until glfwInit has returned. Does nothing
// (and returns none) when the display cannot be opened.
[[nodiscard]] HeldDisplay drop_stale_wm_check();

}  // namespace ui::toolkit::x11
