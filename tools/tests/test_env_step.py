"""Tests for the test environment steps: the retry rule of tools/env_step.sh
and tools/env_step.py (one table for both), with_service.sh's readiness
check, and the small volume of tests/net/with_small_volume.sh on a real
tmpfs (as root) in a folder laid out as a Wine prefix."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(TOOLS)
if TOOLS not in sys.path:
    sys.path.insert(0, TOOLS)

import env_step  # noqa: E402

STEP_SH = os.path.join(TOOLS, "env_step.sh")
SMALL_VOLUME_SH = os.path.join(ROOT, "tests", "net", "with_small_volume.sh")
WITH_SERVICE_SH = os.path.join(TOOLS, "with_service.sh")
TIMEOUT = 60

# A step whose probe fails |failures| times, then passes; three tries.
# (failures, ORV_STEP_FAULT, comes up, tries made, lines it says)
RETRY_CASES = [
    (0, "", True, 1, ["probe: starting (try 1 of 3)", "probe: up (try 1 looked)"]),
    (1, "", True, 2, ["probe: try 1 of 3 failed, saw: try 1 looked; trying again",
                      "probe: up (try 2 looked)"]),
    (3, "", False, 3, ["probe: try 2 of 3 failed, saw: try 2 looked; trying again",
                       "probe: FAILED after 3 tries, the last saw: try 3 looked"]),
    # The fault hook fails a first try the probe passed, and only that one.
    (0, "other,probe", True, 2,
     ["probe: try 1 of 3 failed, saw: a fault made by ORV_STEP_FAULT=other,probe "
      "(the probe saw: try 1 looked); trying again", "probe: up (try 2 looked)"]),
    (0, "other", True, 1, ["probe: up (try 1 looked)"]),
]


def run_shell_step(failures, fault):
    """The case through env_step.sh: (came up, tries, undos, stderr)."""
    script = '''
. "$1"
failures="$2"; tries=0; undos=0
start() { tries=$((tries + 1)); }
probe() { ENV_STEP_SAW="try $tries looked"; [ "$tries" -gt "$failures" ]; }
undo() { undos=$((undos + 1)); }
env_step probe 3 start probe undo
up=$?
echo "$up $tries $undos"
'''
    out = subprocess.run(["bash", "-c", script, "bash", STEP_SH, str(failures)],
                         env=dict(os.environ, ORV_STEP_FAULT=fault), capture_output=True,
                         text=True, timeout=TIMEOUT)
    up, tries, undos = out.stdout.split()
    return up == "0", int(tries), int(undos), out.stderr


def run_python_step(failures, fault):
    """The case through env_step.py: (came up, tries, undos, stderr)."""
    code = '''
import sys
sys.path.insert(0, sys.argv[1])
import env_step
count = {"tries": 0, "undos": 0}
def start():
    count["tries"] += 1
def probe():
    return count["tries"] > int(sys.argv[2]), "try %d looked" % count["tries"]
def undo():
    count["undos"] += 1
try:
    env_step.step("probe", 3, start, probe, undo)
    up = True
except env_step.StepError as error:
    up = False
    assert "'probe' failed after 3 tries, the last saw: try 3 looked" in str(error), error
print(up, count["tries"], count["undos"])
'''
    out = subprocess.run([sys.executable, "-c", code, TOOLS, str(failures)],
                         env=dict(os.environ, ORV_STEP_FAULT=fault), capture_output=True,
                         text=True, timeout=TIMEOUT)
    if out.returncode != 0:
        raise AssertionError(out.stderr)
    up, tries, undos = out.stdout.split()
    return up == "True", int(tries), int(undos), out.stderr


class RetryRuleTest(unittest.TestCase):
    def test_shell_and_python_steps(self):
        for name, run in (("env_step.sh", run_shell_step), ("env_step.py", run_python_step)):
            for failures, fault, up, tries, lines in RETRY_CASES:
                with self.subTest(name, failures=failures, fault=fault):
                    got_up, got_tries, undos, said = run(failures, fault)
                    self.assertEqual((got_up, got_tries), (up, tries), said)
                    # Every failed try is undone before the next or the end.
                    self.assertEqual(undos, tries - 1 if up else tries, said)
                    for line in lines:
                        self.assertIn("env_step " + line + "\n", said)


def wine_prefix_layout(test):
    """A folder laid out as a Wine prefix as far as drive letters go."""
    prefix = tempfile.mkdtemp(prefix="orv-env-step-test-")
    test.addCleanup(shutil.rmtree, prefix, ignore_errors=True)
    os.makedirs(os.path.join(prefix, "dosdevices"))
    return prefix


def fake_program(test, name, body):
    """A folder holding an executable |name| that runs the sh |body|, for PATH."""
    folder = tempfile.mkdtemp(prefix="orv-env-step-bin-")
    test.addCleanup(shutil.rmtree, folder, ignore_errors=True)
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body + "\n")
    os.chmod(path, 0o755)
    return folder


def remove_mount(folder):
    """Removes a mount a failed test may have left."""
    if os.path.ismount(folder):
        subprocess.run(["umount", "-l", folder], timeout=TIMEOUT)
    if os.path.isdir(folder):
        os.rmdir(folder)


# What the command run on the small volume reports: the variables it got,
# where S: leads, and the filesystem and size there.
REPORT = '''
echo "volume=${ORV_SMALL_VOLUME:-none}"
target="$(readlink -f "$ORV_WINEPREFIX/dosdevices/s:")"
echo "unix=${ORV_SMALL_VOLUME_UNIX:-none} s=${target:-none}"
[ -z "$target" ] || df --output=fstype,size -B1 "$target" | tail -n 1
'''


@unittest.skipUnless(os.geteuid() == 0, "mounting a tmpfs needs root")
class SmallVolumeTest(unittest.TestCase):
    def run_volume(self, prefix, path_dir=None, command=REPORT):
        env = dict(os.environ, ORV_WINEPREFIX=prefix)
        if path_dir:
            env["PATH"] = path_dir + os.pathsep + env["PATH"]
        return subprocess.run([SMALL_VOLUME_SH, "bash", "-c", command], env=env,
                              capture_output=True, text=True, timeout=TIMEOUT)

    def assert_volume_given(self, out):
        self.assertEqual(out.returncode, 0, out.stderr)
        lines = out.stdout.splitlines()
        self.assertEqual(lines[0], "volume=S:\\", out.stderr)
        unix = lines[1].split()[0].split("=", 1)[1]
        self.assertEqual(lines[1], "unix=%s s=%s" % (unix, unix))
        self.assertEqual(lines[2].split(), ["tmpfs", "1048576"])
        return unix

    def assert_nothing_left(self, prefix, unix):
        self.assertFalse(os.path.lexists(os.path.join(prefix, "dosdevices", "s:")))
        self.assertFalse(os.path.ismount(unix))
        self.assertFalse(os.path.exists(unix))

    def test_volume_mapped_while_the_command_runs_and_removed_after(self):
        prefix = wine_prefix_layout(self)
        out = self.run_volume(prefix)
        unix = self.assert_volume_given(out)
        self.assertIn("env_step small-volume: up (S: is %s, a tmpfs of 1048576 bytes, "
                      "writable)" % unix, out.stderr)
        self.assert_nothing_left(prefix, unix)

    def test_a_killed_run_leaves_nothing_in_the_way(self):
        # What a run killed before its clean-up leaves: the link to its
        # folder, with the tmpfs still mounted there or the folder gone.
        for mounted in (True, False):
            with self.subTest(mounted=mounted):
                prefix = wine_prefix_layout(self)
                left = tempfile.mkdtemp(prefix="orv-small-volume.")
                if mounted:
                    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", left],
                                   check=True, timeout=TIMEOUT)
                    self.addCleanup(remove_mount, left)
                else:
                    os.rmdir(left)
                os.symlink(left, os.path.join(prefix, "dosdevices", "s:"))
                out = self.run_volume(prefix)
                unix = self.assert_volume_given(out)
                self.assertNotEqual(unix, left)
                self.assertIn("removing S: -> %s left by an earlier run" % left, out.stderr)
                self.assertFalse(os.path.exists(left))
                self.assert_nothing_left(prefix, unix)

    def test_mount_failures(self):
        # (what the mount says, exit status, the command runs with the volume,
        #  what the script says)
        cases = [
            # Not allowed here: the disk-space tests skip, as documented.
            ("mount: only root can use \"--types\" option (permission denied)", 0, False,
             "mounting is not allowed here; the small-volume tests skip"),
            # Allowed but broken: the test fails, naming the step.
            ("mount: wrong fs type, bad option, bad superblock on tmpfs", 1, None,
             "env_step small-volume: FAILED after 3 tries, the last saw: its start failed: "
             "mount said: mount: wrong fs type, bad option, bad superblock on tmpfs"),
        ]
        for said, status, runs, message in cases:
            with self.subTest(said):
                prefix = wine_prefix_layout(self)
                bin_dir = fake_program(self, "mount", "echo '%s' >&2; exit 32" % said)
                out = self.run_volume(prefix, bin_dir)
                self.assertEqual(out.returncode, status, out.stderr)
                self.assertIn(message, out.stderr)
                if runs is None:
                    self.assertEqual(out.stdout, "")  # the command never ran
                else:
                    self.assertIn("volume=none", out.stdout)
                self.assertEqual(os.listdir(os.path.join(prefix, "dosdevices")), [])

    def test_command_status_comes_back_and_is_said(self):
        prefix = wine_prefix_layout(self)
        out = self.run_volume(prefix, command="exit 7")
        self.assertEqual(out.returncode, 7)
        self.assertIn("with_small_volume: the command ended with status 7", out.stderr)


class WithServiceTest(unittest.TestCase):
    def test_command_runs_once_the_service_answers(self):
        package = os.path.join(tempfile.mkdtemp(prefix="orv-env-step-pkg-"), "p.zip")
        self.addCleanup(shutil.rmtree, os.path.dirname(package), ignore_errors=True)
        with open(package, "wb") as f:
            f.write(b"PK\x05\x06" + bytes(18))  # an empty archive
        # The command asks the records itself: the service was up for it.
        command = ('exec 3<>"/dev/tcp/127.0.0.1/$ORV_SERVICE_PORT" && '
                   'printf "GET /_records HTTP/1.0\\r\\n\\r\\n" >&3 && head -n 1 <&3')
        out = subprocess.run([WITH_SERVICE_SH, "--package", package, "--", "bash", "-c", command],
                             env=dict(os.environ, ORV_STEP_FAULT="service"),
                             capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertTrue(out.stdout.startswith("HTTP/1.1 200"), out.stdout)
        self.assertIn("env_step service: try 1 of 3 failed, saw: a fault made by "
                      "ORV_STEP_FAULT=service", out.stderr)
        self.assertRegex(out.stderr, r"env_step service: up \(127\.0\.0\.1:\d+ answered "
                                     r"GET /_records with \"HTTP/1\.1 200 OK\"\)")

    def test_a_service_that_never_starts_fails_by_name(self):
        out = subprocess.run([WITH_SERVICE_SH, "--package", "/nonexistent.zip", "--", "true"],
                             capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(out.returncode, 1)
        self.assertIn("env_step service: FAILED after 3 tries, the last saw: the service "
                      "ended: download_service: package not found: /nonexistent.zip",
                      out.stderr)


if __name__ == "__main__":
    unittest.main()
