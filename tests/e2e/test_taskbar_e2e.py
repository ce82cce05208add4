"""End-to-end rows for the taskbar button: its progress follows a whole
installation, and a failed one turns it red before its message.

Wine's own taskbar list draws nothing a test can read, so for this group's
run taskbar_recorder.dll (taskbar_recorder.cc) is registered as the taskbar
list's class in the prefix and writes every call it gets into a log that a
row reads while the installer runs. The registration goes under HKLM: Wine
8's COM reads classes from the machine's hive only and does not see a
per-user one (HKCU\\Software\\Classes). Wine under Xvfb has no taskbar and
never sends "TaskbarButtonCreated", so every row plays the shell's part with
taskbar_button_created.exe once the window is up and before the first user
action; every call must name the window that message went to.

    ORV_BUILD_DIR=build python3 -m unittest discover -s tests/e2e -t tests/e2e -p test_taskbar*
"""
import itertools
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import *  # noqa: E402,F401,F403  texts, paths, InstallerTestCase
from e2e_support import ROOT, drv, open_session, close_session  # noqa: E402

UNABLE_CONNECT = "Unable connect to server"
TASKBAR_LIST = r"HKLM\Software\Classes\CLSID\{56FDF344-FD6D-11d0-958A-006097C9A090}"
SERVER_KEY = TASKBAR_LIST + r"\InprocServer32"
WINDOW_CLASS = "VelmoraSkinWindow"  # the main window's class, as the toolkit registers it
WINDOW_TITLE = "Velmora"
# Bytes a second for the paced download: the small package takes a few
# seconds, time for many progress steps and a look in the middle.
PACED_RATE = 400000
# The taskbar's share of the download and the value once unpacked.
DOWNLOAD_END = 80
UNPACKED = 95

session = None
packages = {}
_logs = itertools.count(1)


def setUpModule():
    global session
    for fixture in ("taskbar_recorder.dll", "taskbar_button_created.exe"):
        if not os.path.isfile(os.path.join(BUILD, fixture)):
            raise RuntimeError("no %s in %s: build its target" % (fixture, BUILD))
    session = open_session(lambda work: make_sample_packages(work, packages))
    registration = TaskbarListRegistration()
    # Also after a registration that failed half-way.
    unittest.addModuleCleanup(registration.restore)
    registration.register()


def tearDownModule():
    close_session()


def reg(*args):
    """Runs `reg ARGS...` in the session's prefix; raises when it fails
    (a start Wine could not make is tried again, as in reg_query)."""
    for _ in range(REG_STARTS):
        out = drv.run_wine(session, "reg", *args)
        said = (out.stdout + out.stderr).strip()
        if out.returncode == 0:
            return
        if said and "could not be started" not in said:
            break
    raise drv.DriverError("reg %s failed (%d): %s" % (" ".join(args), out.returncode, said))


class TaskbarListRegistration:
    """taskbar_recorder.dll as the taskbar list's in-process server of the
    session's prefix, and Wine's own server put back afterwards. The
    original key is exported into the prefix first (empty: there was none);
    a run killed before restore() leaves that copy, and the next run
    restores from it instead of saving the recorder as the original."""

    def __init__(self):
        self.saved = os.path.join(session.prefix, "orv-taskbar-list.reg")

    def register(self):
        if not os.path.exists(self.saved):
            draft = self.saved + ".draft"
            if reg_query(SERVER_KEY) is None:
                open(draft, "w").close()
            else:
                reg("export", SERVER_KEY, unix_in_wine(draft), "/y")
            os.replace(draft, self.saved)
        dll = unix_in_wine(os.path.join(BUILD, "taskbar_recorder.dll"))
        reg("add", SERVER_KEY, "/ve", "/d", dll, "/f")
        reg("add", SERVER_KEY, "/v", "ThreadingModel", "/d", "Apartment", "/f")

    def restore(self):
        if not os.path.exists(self.saved):
            return
        reg("delete", SERVER_KEY, "/f")
        if os.path.getsize(self.saved):
            reg("import", unix_in_wine(self.saved))
        os.remove(self.saved)


class TaskbarButtonTest(InstallerTestCase):
    def start_with_button(self):
        """Starts the installer with a fresh recorder log and sends its
        window TaskbarButtonCreated (that window's handle in
        self.window_handle); the button is then made and shows normal
        progress."""
        self.log = os.path.join(session.work, "taskbar-%d.log" % next(_logs))
        self.start({"ORV_TASKBAR_LOG": unix_in_wine(self.log)})
        sent = subprocess.run(
            [os.path.join(ROOT, "cmake", "wine-run.sh"),
             os.path.join(BUILD, "taskbar_button_created.exe"), WINDOW_CLASS, WINDOW_TITLE],
            env=session.env, capture_output=True, text=True, timeout=120)
        self.assertEqual(sent.returncode, 0, "taskbar_button_created.exe: %s" % sent.stderr)
        self.window_handle = sent.stdout.strip()
        self.assertEqual(self.calls(), [("HrInit", {}),
                                        ("SetProgressState", {"hwnd": self.window_handle,
                                                              "state": "NORMAL"})],
                         self.described())

    def calls(self):
        """[(method, {argument: value})] the recorder wrote so far."""
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            lines = [line.rstrip("\r\n").split("\t") for line in f if line.strip()]
        return [(fields[0], dict(field.split("=", 1) for field in fields[1:]))
                for fields in lines]

    def wait_calls(self, predicate, timeout, what):
        """Waits until predicate(calls) holds; returns the calls it held for."""
        try:
            return drv.wait_for(lambda: (lambda c: predicate(c) and (c,))(self.calls()),
                                timeout, what=what)[0]
        except drv.DriverError as error:
            self.fail("%s; %s" % (error, self.described()))

    def described(self, calls=None):
        """The calls on one line, for a failure to say what the log held."""
        return "the taskbar list got: " + "; ".join(
            " ".join([method] + ["%s=%s" % item for item in sorted(args.items())])
            for method, args in (self.calls() if calls is None else calls))

    def states(self, calls):
        return [args["state"] for method, args in calls if method == "SetProgressState"]

    def values(self, calls):
        return [(int(args["completed"]), int(args["total"]))
                for method, args in calls if method == "SetProgressValue"]

    def assert_main_window_named(self, calls):
        windows = {args["hwnd"] for _, args in calls if "hwnd" in args}
        self.assertEqual(windows, {self.window_handle}, self.described(calls))

    def test_progress_follows_a_paced_installation(self):
        session.control("rate=%d" % PACED_RATE)
        self.start_with_button()
        session.click("install_now")
        self.wait_partial_package()

        # The log first, the milestones after: a download not done by then
        # was running when the log was read.
        def mid_download(calls):
            values = self.values(calls)
            return values and 0 < values[-1][0] < DOWNLOAD_END
        calls = self.wait_calls(mid_download, 60, "a progress value inside the download")
        self.assertNotIn("download_done", [e for e, _ in self.milestones()],
                         "the download ended before a value inside it: pace it slower")
        self.assertEqual(self.states(calls), ["NORMAL"], self.described(calls))

        self.wait_marker()
        session.click("complete")
        self.assert_exit(1)
        calls = self.calls()
        why = self.described(calls)
        self.assert_main_window_named(calls)
        self.assertEqual(self.states(calls), ["NORMAL", "NOPROGRESS"], why)
        self.assertEqual(calls[-1], ("SetProgressState", {"hwnd": self.window_handle,
                                                          "state": "NOPROGRESS"}), why)
        values = self.values(calls)
        self.assertEqual({total for _, total in values}, {100}, why)
        completed = [value for value, _ in values]
        self.assertEqual(completed[-1], UNPACKED, why)
        download = completed[:-1]
        # Steps of the bar, only changes sent, never back within the attempt.
        self.assertEqual(download, sorted(set(download)), why)
        self.assertEqual(download[-1], DOWNLOAD_END, why)
        self.assertGreaterEqual(len([v for v in download if 0 < v < DOWNLOAD_END]), 4, why)

    def test_failure_turns_the_button_red_before_its_message(self):
        def digest_never_matches():
            session.control("sha256=" + "0" * 64)

        def folder_taken_by_a_file():
            taken = self.folder()
            shutil.rmtree(taken, ignore_errors=True)
            with open(taken, "w") as f:
                f.write("in the way\n")
            self.addCleanup(lambda: os.path.isfile(taken) and os.remove(taken))

        for name, arrange, message, downloads in [
            # Three whole packages with the wrong digest end the retries.
            ("digest", digest_never_matches, UNABLE_CONNECT, True),
            # The install folder cannot be made: nothing is downloaded.
            ("occupied", folder_taken_by_a_file, FILE_OCCUPIED, False),
        ]:
            with self.subTest(failure=name):
                session.control("reset=1")
                arrange()
                self.start_with_button()
                session.click("install_now")
                pattern = "^%s$" % re.escape(message)
                session.find_dialog(pattern, timeout=60)
                shown = self.calls()
                why = self.described(shown)
                self.assertEqual(self.states(shown), ["NORMAL", "ERROR"], why)
                self.assertEqual(shown[-1], ("SetProgressState", {"hwnd": self.window_handle,
                                                                  "state": "ERROR"}), why)
                self.assertEqual(bool(self.values(shown)), downloads, why)
                self.assertTrue(all(v <= DOWNLOAD_END and t == 100
                                    for v, t in self.values(shown)), why)
                self.assertEqual(self.dismiss(pattern), message)
                self.assert_exit(1)
                # Nothing while the message was up, nor after.
                self.assertEqual(self.calls(), shown, self.described())
                self.assert_main_window_named(shown)
                session.stop_installer()
