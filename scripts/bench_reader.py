"""A screen reader's stand-in for scripts/bench-window --reader: listens to
every object and window event on the accessibility bus and reads the name
and states of each event's source, as a screen reader does. Writes a line to
the file named by its argument once it listens."""
import sys

import pyatspi


def heard(event):
    try:
        source = event.source
        _ = source.name
        _ = source.getState().getStates()
    except Exception:
        pass  # an object gone by the time it is read


pyatspi.Registry.registerEventListener(heard, "object:", "window:", "focus:")
with open(sys.argv[1], "w") as ready:
    ready.write("listening\n")
pyatspi.Registry.start()
