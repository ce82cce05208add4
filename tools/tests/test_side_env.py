"""Tests for what lets a test program run beside the others: the side
environment of tools/side_env.sh (its own display, Wine prefix and
wineserver, all gone after the run however it ends) and the driver's lock
per pair of service ports (tools/installer_driver.py).

The side environment needs Wine, Xvfb and a build folder (ORV_BUILD_DIR);
its prefix, BUILD/wineprefix-side-selftest, is made on the first run."""

import os
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(TOOLS)
SIDE_ENV_SH = os.path.join(TOOLS, "side_env.sh")
WINE_ENV_SH = os.path.join(ROOT, "cmake", "wine-env.sh")
BUILD = os.environ.get("ORV_BUILD_DIR", "")
NAME = "selftest"
# Making the prefix the first time takes a minute or more on a busy machine.
TIMEOUT = 900

# What the command reports, one "key=value" a line: its variables, whether
# its display answers, whether a wineserver answers for its prefix, whether
# WinINet's cookie store is there, and a registry value read through it.
REPORT = r'''
echo "display=$DISPLAY"
echo "orv_prefix=$ORV_WINEPREFIX"
echo "wine_prefix=$WINEPREFIX"
xdpyinfo >/dev/null 2>&1 && echo "display_answers=yes"
"$WINESERVER" -k0 2>/dev/null && echo "wineserver_answers=yes"
[ -s "$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/AppData/Local/Microsoft/Windows/INetCookies/index.dat" ] &&
  echo "cookie_store=yes"
"$WINELOADER" reg query 'HKLM\Software\Microsoft\Windows NT\CurrentVersion' /v CurrentVersion |
  tr -d '\r' | sed -n 's/.*CurrentVersion *REG_SZ *\(.*\)/windows=\1/p'
'''


def report(text):
    return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)


def display_answers(display):
    return subprocess.run(["xdpyinfo"], env=dict(os.environ, DISPLAY=display),
                          capture_output=True, timeout=60).returncode == 0


def wineserver_answers(prefix):
    """Whether a wineserver runs for |prefix| (-k0 signals nothing and
    starts none)."""
    script = '. "%s"; "$ORV_WINESERVER" -k0' % WINE_ENV_SH
    return subprocess.run(["bash", "-c", script], env=dict(os.environ, ORV_PREFIX=prefix),
                          capture_output=True, timeout=60).returncode == 0


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A child of ours that ended but was not yet reaped counts as gone.
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0] != "Z"


def wait_until(check, seconds):
    deadline = time.monotonic() + seconds
    while not check():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.2)
    return True


@unittest.skipUnless(BUILD and os.path.isdir(BUILD), "needs ORV_BUILD_DIR, a build folder")
class SideEnvTest(unittest.TestCase):
    prefix = os.path.join(os.path.abspath(BUILD), "wineprefix-side-" + NAME) if BUILD else ""

    def test_command_gets_its_own_environment_and_its_status_comes_back(self):
        # DISPLAY and WINEPREFIX of the run that started it are never used.
        env = dict(os.environ, DISPLAY=":4242", WINEPREFIX="/nonexistent-prefix")
        out = subprocess.run([SIDE_ENV_SH, BUILD, NAME, "bash", "-c", REPORT + "exit 7"],
                             env=env, capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(out.returncode, 7, out.stderr)
        got = report(out.stdout)
        self.assertNotEqual(got.get("display"), ":4242", out.stdout)
        self.assertEqual((got.get("orv_prefix"), got.get("wine_prefix")),
                         (self.prefix, self.prefix), out.stdout)
        self.assertEqual([got.get(k) for k in ("display_answers", "wineserver_answers",
                                               "cookie_store")],
                         ["yes"] * 3, out.stdout + out.stderr)
        self.assertRegex(got.get("windows", ""), r"^\d+\.\d+$", out.stdout)
        self.assertIn("side_env %s: the command ended with status 7" % NAME, out.stderr)
        # Stopped with the command.
        self.assertFalse(display_answers(got["display"]), "the display still answers")
        self.assertFalse(wineserver_answers(self.prefix), "the wineserver still runs")

    def test_a_stopped_run_ends_the_command_and_leaves_nothing(self):
        """SIGTERM (ctest's timeout, a ^C) while the command runs with a
        process of its own beside it, as a test runs its service."""
        said = os.path.join(tempfile.mkdtemp(prefix="orv-side-env-test-"), "said")
        command = ('{ %s sleep 600 & echo "helper=$!"; echo "command=$$"; } >"$1.part" && '
                   'mv "$1.part" "$1" && sleep 600' % REPORT)
        run = subprocess.Popen([SIDE_ENV_SH, BUILD, NAME, "bash", "-c", command, "bash", said],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.addCleanup(run.stderr.close)
        self.addCleanup(run.kill)
        self.assertTrue(wait_until(lambda: os.path.exists(said) or run.poll() is not None,
                                   TIMEOUT), "the command never ran")
        if run.poll() is not None:
            self.fail("side_env ended early: %s" % run.stderr.read())
        with open(said) as f:
            got = report(f.read())
        self.assertEqual(got.get("wineserver_answers"), "yes", got)
        run.send_signal(signal.SIGTERM)
        self.assertEqual(run.wait(120), 128 + signal.SIGTERM)
        for what in ("helper", "command"):
            self.assertFalse(alive(int(got[what])), "the %s still runs" % what)
        self.assertFalse(display_answers(got["display"]), "the display still answers")
        self.assertFalse(wineserver_answers(self.prefix), "the wineserver still runs")


def holder(pair, tmp):
    """A process that takes the driver's lock for the service ports |pair|
    (in the temporary folder |tmp|), says "held <lock file>" and keeps the
    lock until its input ends."""
    code = '''
import sys
sys.path.insert(0, sys.argv[1])
import installer_driver as drv
drv.hold_ports()
print("held", drv.PORTS_LOCK, flush=True)
sys.stdin.read()
'''
    env = dict(os.environ, TMPDIR=tmp, ORV_E2E_SERVICE_PORT=str(pair[0]),
               ORV_E2E_TLS_PORT=str(pair[1]))
    env.pop("ORV_E2E_PORTS_LOCK", None)
    return subprocess.Popen([sys.executable, "-c", code, TOOLS], env=env,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def end(process):
    process.kill()
    process.wait(60)
    for pipe in (process.stdin, process.stdout, process.stderr):
        pipe.close()


def said(process, seconds=60):
    """The holder's first line as words; if none comes within |seconds|,
    what it said on stderr."""
    if select.select([process.stdout], [], [], seconds)[0]:
        line = process.stdout.readline()
        if line:
            return line.split()
    process.kill()
    return ["no line within %d s:" % seconds, process.stderr.read()]


def release(process):
    process.stdin.close()
    return process.wait(60)


class PortsLockTest(unittest.TestCase):
    def test_one_lock_per_pair_of_ports(self):
        tmp = tempfile.mkdtemp(prefix="orv-ports-lock-test-")
        first = holder((8610, 8653), tmp)
        self.addCleanup(end, first)
        self.assertEqual(said(first)[:1], ["held"])
        # (ports, lock file): other pairs take theirs at once; the default
        # pair keeps the name older code takes.
        for pair, lock in [((8600, 8643), "orv-service-ports.lock"),
                           ((8611, 8653), "orv-service-ports-8611-8653.lock")]:
            with self.subTest(pair=pair):
                other = holder(pair, tmp)
                self.addCleanup(end, other)
                self.assertEqual(said(other), ["held", os.path.join(tmp, lock)])
                self.assertEqual(release(other), 0)
        # The same pair waits, says so, and takes the lock once it is left.
        same = holder((8610, 8653), tmp)
        self.addCleanup(end, same)
        self.assertIn("waiting up to", same.stderr.readline())
        self.assertEqual(release(first), 0)
        self.assertEqual(said(same),
                         ["held", os.path.join(tmp, "orv-service-ports-8610-8653.lock")])
        self.assertEqual(release(same), 0)


if __name__ == "__main__":
    unittest.main()
