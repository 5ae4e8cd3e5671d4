// A window manager that went away without removing its check from the root
// window (_NET_SUPPORTING_WM_CHECK, naming a window of its own) leaves a
// display on which GLFW 3.3 cannot open a window: reading that window's own
// check fails, GLFW returns without putting back the error handler it took
// for the read, and its next take of it, inside glfwCreateWindow, asserts
// (SIGABRT, no message). A check that names no checking window describes
// no window manager; taken away first, the display opens as one without a
// window manager does.
#pragma once

namespace ui::toolkit {

// Looks at the root window of $DISPLAY under a server grab, so that a
// window manager starting meanwhile keeps its own check, and removes the
// check when the window it names is gone or does not name itself. Before
// glfwInit; does nothing when the display cannot be opened.
void drop_stale_wm_check();

}  // namespace ui::toolkit
