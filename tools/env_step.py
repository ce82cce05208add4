"""One environment step of a test run (a display, a service...) brought up,
checked by a real probe, and brought up again a bounded number of times
when the probe fails: the Python side of tools/env_step.sh, with the same
messages on stderr and the same ORV_STEP_FAULT hook. Only the environment
is retried here, never a test."""
import os
import sys
import time


class StepError(Exception):
    pass


def say(text):
    sys.stderr.write("env_step %s\n" % text)
    sys.stderr.flush()


def faulted(name):
    """True when ORV_STEP_FAULT (NAME[,NAME...] or "all") names the step."""
    names = os.environ.get("ORV_STEP_FAULT", "").split(",")
    return "all" in names or name in names


def step(name, tries, start, probe, undo=None):
    """Runs start(), then probe(), which returns (up, what it saw); after a
    failed try runs undo() and tries again, |tries| times in all. Returns
    what the probe saw when up; raises StepError naming the step and what
    its last try saw."""
    saw = ""
    for attempt in range(1, tries + 1):
        say("%s: starting (try %d of %d)" % (name, attempt, tries))
        try:
            start()
            up, saw = probe()
        except Exception as error:  # any failure of the step is a failed try
            up, saw = False, "%s: %s" % (type(error).__name__, error)
        if up and attempt == 1 and faulted(name):
            up, saw = False, ("a fault made by ORV_STEP_FAULT=%s (the probe saw: %s)"
                              % (os.environ["ORV_STEP_FAULT"], saw))
        if up:
            say("%s: up (%s)" % (name, saw))
            return saw
        if attempt < tries:
            say("%s: try %d of %d failed, saw: %s; trying again" % (name, attempt, tries, saw))
        else:
            say("%s: FAILED after %d tries, the last saw: %s" % (name, tries, saw))
        if undo:
            undo()
        if attempt < tries:
            time.sleep(attempt)  # a moment for whatever got in the way to pass
    raise StepError("environment step %r failed after %d tries, the last saw: %s"
                    % (name, tries, saw))
