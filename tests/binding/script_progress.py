"""How a script run under binding_support.run_bounded says that a long loop moves on. Apart from
binding_support, which imports the module: a script can say so before that import is done."""

import os
import time

# The variable naming the pipe run_bounded reads a script's progress from.
PROGRESS_VARIABLE = "SYNTH_PROGRESS_FD"
# Taken out of the environment: a program the script starts has no such pipe, and the number may
# name another file there.
_progress_fd = int(os.environ.pop(PROGRESS_VARIABLE, None) or -1)
_progress_noted = time.monotonic()


def note_progress():
    """Tells run_bounded, if this interpreter runs under it, that a long loop moves on; at
    most once a second."""
    global _progress_noted
    now = time.monotonic()
    if _progress_fd >= 0 and now - _progress_noted >= 1.0:
        _progress_noted = now
        try:
            os.write(_progress_fd, b".")
        except OSError:
            pass
