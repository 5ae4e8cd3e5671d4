"""A screen reader's stand-in for scripts/bench-window --reader: listens to
every object and window event on the accessibility bus and reads the name
and states of each event's source, and is offered every key the window gets
(a synchronous key listener, allowed to consume, that consumes none), as a
screen reader does. Writes a line to the file named by its argument once it
listens."""
import sys

import pyatspi


def heard(event):
    try:
        source = event.source
        _ = source.name
        _ = source.getState().getStates()
    except Exception:
        pass  # an object gone by the time it is read


def key(event):
    return False  # every key goes on to the window


pyatspi.Registry.registerEventListener(heard, "object:", "window:", "focus:")
# Without a modifier and under Shift, as the window's Tab and Shift+Tab come.
pyatspi.Registry.registerKeystrokeListener(
    key, mask=[0, 1], kind=(pyatspi.KEY_PRESSED_EVENT, pyatspi.KEY_RELEASED_EVENT), synchronous=True, preemptive=True
)
with open(sys.argv[1], "w") as ready:
    ready.write("listening\n")
pyatspi.Registry.start()
