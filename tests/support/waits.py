"""How long a Python test peer waits for what it needs: the same knob as the
C++ tests' (tests/support/waits.h). Every deadline is sized for a machine
running four times as many busy processes as it has cores; a slower machine
widens all of them with KORVELL_TEST_WAIT_SCALE, a factor of at least 1."""

import os
import time


def scale():
    """KORVELL_TEST_WAIT_SCALE, or 1 when unset or not a number of at least 1."""
    try:
        f = float(os.environ.get("KORVELL_TEST_WAIT_SCALE", ""))
    except ValueError:
        return 1.0
    return f if 1.0 <= f <= 1000.0 else 1.0


def patience(seconds):
    """A deadline for a wait: `seconds` (sized for a busy machine) times the scale."""
    return seconds * scale()


def wait_for(ready, seconds, step=0.01):
    """Asks ready() until it gives something true (returned) or patience(seconds)
    has passed (ready() asked once more)."""
    end = time.monotonic() + patience(seconds)
    while True:
        got = ready()
        if got or time.monotonic() >= end:
            return got
        time.sleep(step)
