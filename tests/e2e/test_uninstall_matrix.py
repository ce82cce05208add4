"""Uninstall matrix: the game's registration among installed programs and
its removal. Every row installs the sample package as a user would, then
runs the registered uninstall command as the system's list of programs
does (run_command.exe), answers what it asks and checks what is left: the
install folder, the shortcuts, the Run value, the registration, the
uninstaller's copy in the temporary folder and its processes.

    cd tests/e2e && ORV_BUILD_DIR=../../build python3 -m unittest test_uninstall_matrix
"""
import glob
import itertools
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import typing

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (BUILD, LAUNCHER, LOCATION_LABEL, MARKER, ROOT,  # noqa: E402
                         WIN_FOLDER, InstallerTestCase, close_session, differences, drv,
                         make_sample_packages, open_session, reg_query, select_field_text,
                         snapshot)

REGISTRATION_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ORVChina"
UNINSTALLER = "uninstall.exe"
# The copy the uninstaller runs from the temporary folder.
TEMP_COPY = "ORVChina-uninstall-*.exe"
# Processes of the uninstaller: its first one, its copy, and the hidden
# cmd.exe that deletes the copy (it names the copy).
UNINSTALLER_PROCESS = r"ORVChina-uninstall-|\\uninstall\.exe"

QUESTION_EN = "Are you sure to uninstall?"
QUESTION_ZH = "\u786e\u5b9a\u8981\u5378\u8f7d\u5417\uff1f"
IN_USE_EN = "Some files are in use. Close the game, then uninstall again."
IN_USE_ZH = ("\u90e8\u5206\u6587\u4ef6\u6b63\u5728\u4f7f\u7528\u4e2d\uff0c\u8bf7\u5173\u95ed"
             "\u6e38\u620f\u540e\u518d\u6b21\u5378\u8f7d\u3002")
NOT_INSTALLED = "The game is not installed in this folder. Nothing was removed."
FOLDER_STAYS = (r"^The folder (.*) could not be removed\. "
                r"Close any program that uses it, then uninstall again\.$")
FOLDER_BUSY = ("The game is being installed or removed in this folder. "
               "Try again when that has finished.")
# C.UTF-8 gives the English system (and Wine a UTF-8 locale for file names).
EN = {"LC_ALL": "C.UTF-8"}
ZH = {"LC_ALL": "zh_CN.UTF-8"}
SKIN = {"C.UTF-8": "ENGUICANNOTDOWN", "zh_CN.UTF-8": "UICANNOTDOWN"}

# The uninstaller's copy removes the rest once the first process has
# ended: how long a row waits for that.
REMOVAL_SECONDS = 60
# A file of the sample package, held open in the file-in-use rows.
HELD_ENTRY = "config\\settings.ini"
CUSTOM_FOLDER = "VelmoraCustom"
CUSTOM_LOCATION = "C:\\%s\\" % CUSTOM_FOLDER
# Folders beside the game's: what links point at, another copy of the game,
# a folder a registration names that is not the game's.
OUTSIDE = "VelmoraOutside"
OTHER_GAME = "VelmoraOther"
NOT_THE_GAME = "VelmoraElsewhere"
LAUNCHER_LOG = "velmora_uninstall_launchers"

session = None
packages = {}
temp_folders = []  # the Linux paths of the prefix's %TEMP% and %TMP%
_runs = itertools.count(1)


def cache_value(name):
    """The value of |name| in the build's CMakeCache.txt."""
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            if key.split(":")[0] == name:
                return value
    raise KeyError("%s is not in %s/CMakeCache.txt" % (name, BUILD))


def linux_path(windows_path):
    """The Linux path of a C: path of the prefix."""
    drive, _, rest = windows_path.partition("\\")
    if drive.upper() != "C:":
        raise ValueError("not on C: %s" % windows_path)
    return session.wine_path(*filter(None, rest.split("\\")))


def setUpModule():
    global session
    session = open_session(lambda work: make_sample_packages(work, packages))
    for name in ("TEMP", "TMP"):
        out = drv.run_wine(session, "cmd", "/c", "echo %%%s%%" % name)
        folder = linux_path(out.stdout.strip())
        if folder not in temp_folders:
            temp_folders.append(folder)


def tearDownModule():
    close_session()


def prefix_processes(pattern):
    """[(pid, command line)] of the processes of the session's prefix whose
    command line matches the regex |pattern| (case ignored)."""
    mine = b"WINEPREFIX=" + session.prefix.encode()
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                environ = f.read().split(b"\0")
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                command = f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
        except OSError:
            continue
        if mine in environ and re.search(pattern, command, re.IGNORECASE):
            found.append((int(pid), command))
    return found


def end_processes(pattern):
    for pid, _ in prefix_processes(pattern):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def temp_copies():
    return [path for folder in temp_folders for path in glob.glob(os.path.join(folder, TEMP_COPY))]


def registration():
    """{value name: (type, data)} of the game's registration, REG_DWORD data
    as a number; None when there is no registration."""
    out = reg_query(REGISTRATION_KEY)
    if out is None:
        return None
    values = {}
    for line in out.splitlines():
        # "    <name>    <type>    <data>"; the data may be empty.
        match = re.match(r"^    (\S.*?)    (REG_[A-Z_]+)(?:    (.*))?$", line)
        if match:
            name, kind, data = match.group(1), match.group(2), match.group(3) or ""
            values[name] = (kind, int(data, 16) if kind == "REG_DWORD" else data)
    return values


def expected_registration(folder, ins_size):
    """The registration of an installation in the Windows |folder| whose
    service answer announced |ins_size| bytes; InstallDate apart."""
    uninstaller = '"%s\\%s"' % (folder, UNINSTALLER)
    return {
        "DisplayName": ("REG_SZ", "Velmora"),
        "DisplayIcon": ("REG_SZ", "%s\\%s" % (folder, LAUNCHER)),
        "DisplayVersion": ("REG_SZ", cache_value("CMAKE_PROJECT_VERSION")),
        "Publisher": ("REG_SZ", "Velmora"),
        "InstallLocation": ("REG_SZ", folder),
        "UninstallString": ("REG_SZ", uninstaller + " /uninstall"),
        "QuietUninstallString": ("REG_SZ", uninstaller + " /uninstall /quiet"),
        "ModifyPath": ("REG_SZ", uninstaller + " /repair"),
        "URLInfoAbout": ("REG_SZ", cache_value("ORV_WEB_SITE")),
        "EstimatedSize": ("REG_DWORD", -(-ins_size // 1024)),
        "NoModify": ("REG_DWORD", 0),
        "NoRepair": ("REG_DWORD", 1),
    }


def entries_under(folder):
    """The files and links under |folder|, links not followed."""
    found = []
    for parent, dirs, files in os.walk(folder):
        found += [os.path.join(parent, name) for name in files]
        found += [os.path.join(parent, name) for name in dirs
                  if os.path.islink(os.path.join(parent, name))]
    return sorted(os.path.relpath(path, folder) for path in found)


class Answer(typing.NamedTuple):
    name: str
    env: dict        # the uninstaller's locale
    question: str    # the question it asks; None: the quiet command, which asks nothing
    button: str      # the answer
    code: int        # the exit code of the uninstall command
    removed: bool    # everything goes; else nothing changes


ANSWERS = [
    Answer("no_changes_nothing", EN, QUESTION_EN, "dialog_no", 1, False),
    Answer("yes_removes_everything", EN, QUESTION_EN, "dialog_yes", 0, True),
    Answer("yes_removes_everything_in_chinese", ZH, QUESTION_ZH, "dialog_yes", 0, True),
    Answer("quiet_asks_nothing_and_removes_everything", EN, None, None, 0, True),
]


class InUse(typing.NamedTuple):
    name: str
    env: dict
    question: str
    message: str


IN_USE = [
    InUse("file_in_use_keeps_the_registration_until_released", EN, QUESTION_EN, IN_USE_EN),
    InUse("file_in_use_message_in_chinese", ZH, QUESTION_ZH, IN_USE_ZH),
]


class Refusal(typing.NamedTuple):
    name: str
    quiet: bool
    folder: str      # NO_MARKER: an installation whose marker was deleted;
                     # OTHER_NAME: a registration naming a folder not called
                     # ORVChina, with everything an installation holds


NO_MARKER, OTHER_NAME = "no marker", "other name"
REFUSALS = [
    Refusal("folder_without_the_marker_is_refused", False, NO_MARKER),
    Refusal("folder_without_the_marker_is_refused_quietly", True, NO_MARKER),
    Refusal("folder_not_named_for_the_game_is_refused", False, OTHER_NAME),
]


class Link(typing.NamedTuple):
    name: str
    target: str      # what the link points at, in the folder OUTSIDE
    where: str       # the link, in the install folder


# OUTSIDE holds saves/slot1.sav, keep.txt and the folder empty. What Wine 8
# does with a Unix link, as measured: the system calls that remove a name
# act on the link's target or fail, never on the link itself.
LINKS = [
    # A reparse point folder (0x410); RemoveDirectoryW and DeleteFileW fail
    # on it (the former finds the target not empty).
    Link("link_to_a_folder_outside_is_not_followed", "saves", "data/linked_folder"),
    # RemoveDirectoryW on it removes the outside folder and keeps the link.
    Link("link_to_an_empty_folder_outside_is_not_followed", "empty", "data/linked_empty"),
    # A plain file to the system (0x20); DeleteFileW on it deletes keep.txt.
    Link("link_to_a_file_outside_is_not_followed", "keep.txt", "linked_file.txt"),
]


# EstimatedSize is the announced size in KiB, rounded up: one byte over a
# whole KiB, and a whole KiB.
ANNOUNCED_SIZES = [3000 * 1024 + 1, 3000 * 1024]


class UninstallMatrixTest(InstallerTestCase):
    maxDiff = None

    def setUp(self):
        super().setUp()
        self.addCleanup(self.reset)
        self.reset()

    def reset(self):
        """No uninstaller running, no copy of it, no registration, none of
        the folders the rows make."""
        end_processes(UNINSTALLER_PROCESS)
        drv.wait_for(lambda: not prefix_processes(UNINSTALLER_PROCESS), 10,
                     what="the uninstaller's processes to end")
        for copy in temp_copies():
            os.remove(copy)
        drv.run_wine(session, "reg", "delete", REGISTRATION_KEY, "/f")
        for name in (CUSTOM_FOLDER, OUTSIDE, OTHER_GAME, NOT_THE_GAME, LAUNCHER_LOG):
            shutil.rmtree(session.wine_path(name), ignore_errors=True)

    # --- the rows --------------------------------------------------------------

    def run_answer(self, row):
        folder = self.install()
        before = self.state(folder)
        self.uninstall(row.env, quiet=row.question is None)
        if row.question:
            self.assertEqual(self.dismiss("^%s$" % re.escape(row.question), row.button),
                             row.question)
            self.assertEqual(self.dialog_skin, SKIN[row.env["LC_ALL"]])
            self.assert_uninstall_exit(row.code)
        else:
            self.assert_quiet_exit(row.code)
        if row.removed:
            self.assert_removed(folder)
        else:
            self.assert_settled()
            self.assert_state(before, self.state(folder))

    def run_in_use(self, row):
        folder = self.install()
        release = self.hold(WIN_FOLDER + "\\" + HELD_ENTRY)
        before = registration()
        self.uninstall(row.env)
        self.assertEqual(self.dismiss("^%s$" % re.escape(row.question), "dialog_yes"),
                         row.question)
        self.assertEqual(self.dismiss("^%s$" % re.escape(row.message), "dialog_quit"),
                         row.message)
        self.assertEqual(self.dialog_skin, SKIN[row.env["LC_ALL"]])
        self.assert_uninstall_exit(1)
        self.assert_settled()
        # Everything else went; what lets a second uninstall finish stays.
        self.assertEqual(entries_under(folder), sorted([HELD_ENTRY.replace("\\", os.sep),
                                                      MARKER, UNINSTALLER]))
        self.assertEqual(registration(), before)
        self.assert_links_and_run_value_gone()

        release()
        self.uninstall(row.env, quiet=True)
        self.assert_quiet_exit(0)
        self.assert_removed(folder)

    def run_refusal(self, row):
        if row.folder == NO_MARKER:
            folder = self.install()
            os.remove(os.path.join(folder, MARKER))
        else:
            folder = self.register_other_folder()
        before = self.state(folder)
        self.uninstall(EN, quiet=row.quiet)
        if row.quiet:
            self.assert_quiet_exit(1)
        else:
            # The check may come before the question or after "Yes".
            either = "^(%s|%s)$" % (re.escape(QUESTION_EN), re.escape(NOT_INSTALLED))
            first = session.window_name(session.find_dialog(either, timeout=60))
            if first == QUESTION_EN:
                self.dismiss("^%s$" % re.escape(QUESTION_EN), "dialog_yes")
            self.assertEqual(self.dismiss("^%s$" % re.escape(NOT_INSTALLED), "dialog_quit"),
                             NOT_INSTALLED)
            self.assert_uninstall_exit(1)
        self.assert_settled()
        self.assert_state(before, self.state(folder))

    def run_link(self, row):
        folder = self.install()
        outside = session.wine_path(OUTSIDE)
        os.makedirs(os.path.join(outside, "saves"))
        os.makedirs(os.path.join(outside, "empty"))
        for name, data in [("saves/slot1.sav", b"a saved game\r\n"), ("keep.txt", b"mine\r\n")]:
            with open(os.path.join(outside, name), "wb") as f:
                f.write(data)
        # Made from Linux: Wine reports a link to a folder as a reparse
        # point, as a junction would be.
        link = os.path.join(folder, *row.where.split("/"))
        os.symlink(os.path.join(outside, row.target), link)
        before = snapshot(outside)
        self.uninstall(EN, quiet=True)
        code = self.quiet_exit()
        self.assert_settled()
        self.assertEqual(differences(before, snapshot(outside)), [],
                         "the uninstaller reached through the link (it ended with %d)" % code)
        if code == 0:
            self.assert_removed(folder)
            return
        # A system that cannot remove the link itself (Wine cannot) keeps
        # it, with what a later uninstall needs.
        self.assertEqual(code, 1)
        self.assertEqual(entries_under(folder), sorted([row.where.replace("/", os.sep), MARKER,
                                                         UNINSTALLER]))
        self.assertIsNotNone(registration())
        self.assert_links_and_run_value_gone()

    def test_registration_holds_every_value(self):
        for ins_size in ANNOUNCED_SIZES:
            with self.subTest(ins_size=ins_size):
                session.control("ins_size=%d" % ins_size)
                day_before = time.strftime("%Y%m%d")
                folder = self.install()
                day_after = time.strftime("%Y%m%d")
                got = registration()
                expected = expected_registration(WIN_FOLDER, ins_size)
                self.assertEqual({name: got.get(name) for name in expected}, expected)
                self.assertIn(got.get("InstallDate"), {("REG_SZ", day_before),
                                                       ("REG_SZ", day_after)})
                with open(os.path.join(folder, UNINSTALLER), "rb") as copy, \
                        open(os.path.join(BUILD, session.installer_name), "rb") as installer:
                    self.assertTrue(copy.read() == installer.read(),
                                    "%s is not the installer" % UNINSTALLER)

    def test_later_installer_run_finds_the_custom_location(self):
        folder = self.install(CUSTOM_LOCATION)
        # Gone from the installation: the second run puts it back there.
        os.remove(os.path.join(folder, "readme.txt"))
        self.start()
        self.custom_panel()
        shown = self.path_text()
        self.assertEqual(shown.rstrip("\\").lower(), CUSTOM_LOCATION.rstrip("\\").lower(), shown)
        session.click("back")
        drv.wait_for(lambda: session.geometry()[2:] == (492, 402), 10, what="the start panel")
        session.click("install_now")
        self.wait_marker(folder)
        session.click("complete")
        self.assert_exit(1)
        self.assertTrue(os.path.isfile(os.path.join(folder, "readme.txt")))
        self.assertFalse(os.path.exists(self.folder()), "installed under the default location")
        self.assertEqual(registration().get("InstallLocation"),
                         ("REG_SZ", CUSTOM_LOCATION + "ORVChina"))

    def test_a_run_holding_the_folder_is_never_worked_against(self):
        """Another installer or uninstall holds the game folder's lock: an
        installer and an uninstall started meanwhile touch nothing and say
        why; once it is free, the uninstall finishes."""
        folder = self.install()
        release = self.hold(WIN_FOLDER, folder_lock=True)
        before = self.state(folder)

        self.start()
        session.click("install_now")
        self.assertEqual(self.dismiss("^%s$" % re.escape(FOLDER_BUSY)), FOLDER_BUSY)
        self.assert_exit(1)
        self.assertNotIn("download_started", dict(self.milestones()), self.milestone_summary())
        self.assert_state(dict(before), self.state(folder))

        self.uninstall(EN, quiet=True)
        self.assert_quiet_exit(1)
        self.assert_settled()
        self.assert_state(dict(before), self.state(folder))

        release()
        self.uninstall(EN, quiet=True)
        self.assert_quiet_exit(0)
        self.assert_removed(folder)

    def test_a_folder_that_cannot_go_is_told_and_a_second_uninstall_finishes(self):
        """Another program holds the game folder itself open: the files go,
        but the folder cannot. The uninstall says so, naming the folder,
        ends with 1 and keeps the entry, the uninstaller and the marker;
        once the folder is free, the next uninstall finishes."""
        folder = self.install()
        release = self.hold(WIN_FOLDER)
        self.uninstall(EN)
        self.dismiss("^%s$" % re.escape(QUESTION_EN), "dialog_yes")
        text = self.dismiss(FOLDER_STAYS)
        self.assertEqual(re.match(FOLDER_STAYS, text).group(1).lower(), WIN_FOLDER.lower())
        self.assert_uninstall_exit(1)
        self.assert_settled()
        self.assertIsNotNone(registration())
        self.assertEqual(entries_under(folder), sorted([MARKER, UNINSTALLER]))

        release()
        self.uninstall(EN, quiet=True)
        self.assert_quiet_exit(0)
        self.assert_removed(folder)

    def test_yes_ends_the_launcher_started_from_the_folder(self):
        folder = self.install()
        other = session.wine_path(OTHER_GAME)
        os.makedirs(other)
        shutil.copyfile(os.path.join(folder, LAUNCHER), os.path.join(other, LAUNCHER))
        os.makedirs(session.wine_path(LAUNCHER_LOG))
        ours = self.start_launcher(WIN_FOLDER + "\\" + LAUNCHER)
        theirs = self.start_launcher("C:\\%s\\%s" % (OTHER_GAME, LAUNCHER))
        log = os.path.join(session.wine_path(LAUNCHER_LOG), "launchers.log")
        drv.wait_for(lambda: len(self.lines(log)) == 2, 30, what="both launchers to start")

        self.uninstall(EN)
        self.dismiss("^%s$" % re.escape(QUESTION_EN), "dialog_yes")
        self.assert_uninstall_exit(0)
        self.assert_removed(folder)
        drv.wait_for(lambda: ours.poll() is not None, 30, what="the game's launcher to end")
        self.assertIsNone(theirs.poll(), "the launcher of another folder ended")

    # --- helpers ---------------------------------------------------------------

    def install(self, location=None):
        """A whole installation as the user makes it on the custom panel,
        autorun ticked, |location| typed (None: the default one); returns
        the install folder. Checks that everything a row removes is there."""
        self.start()
        self.custom_panel()
        if location:
            session.click("path_edit")
            select_field_text()
            session.type(location)
            session.click(LOCATION_LABEL)  # ends editing
        session.click("option_autorun")
        session.click("install_custom")
        folder = linux_path(location + "ORVChina") if location else self.folder()
        self.wait_marker(folder)
        session.click("complete")
        self.assert_exit(1)
        windows_folder = (location + "ORVChina") if location else WIN_FOLDER
        self.assertEqual(self.run_value(), '"%s\\%s"' % (windows_folder, LAUNCHER))
        for where, link in self.shortcuts().items():
            self.assertTrue(os.path.isfile(link), "no %s shortcut" % where)
        self.assertIsNotNone(registration(), "the installation left no registration")
        self.assertTrue(os.path.isfile(os.path.join(folder, UNINSTALLER)),
                        "the installation left no %s" % UNINSTALLER)
        return folder

    def register_other_folder(self):
        """A folder not named ORVChina that holds what an installation
        holds, and a registration naming it; returns the folder."""
        folder = session.wine_path(NOT_THE_GAME)
        os.makedirs(os.path.join(folder, "saves"))
        shutil.copyfile(os.path.join(BUILD, session.installer_name),
                        os.path.join(folder, UNINSTALLER))
        shutil.copyfile(os.path.join(BUILD, LAUNCHER), os.path.join(folder, LAUNCHER))
        with open(os.path.join(folder, MARKER), "w") as f:
            f.write("Velmora Installer")
        with open(os.path.join(folder, "saves", "slot1.sav"), "wb") as f:
            f.write(b"not the game's\r\n")
        windows_folder = "C:\\" + NOT_THE_GAME
        uninstaller = '"%s\\%s" /uninstall' % (windows_folder, UNINSTALLER)
        for name, data in [("InstallLocation", windows_folder), ("UninstallString", uninstaller),
                           ("QuietUninstallString", uninstaller + " /quiet")]:
            out = drv.run_wine(session, "reg", "add", REGISTRATION_KEY, "/v", name, "/d", data,
                               "/f")
            self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        return folder

    def uninstall(self, env, quiet=False):
        """Starts the registered uninstall command (the quiet one if
        |quiet|) with a fresh milestone report, without waiting. It takes
        the installer's place: dismiss() and the clean-up act on it."""
        run = next(_runs)
        self.report = os.path.join(session.work, "uninstall-milestones-%d.txt" % run)
        self.uninstall_log = os.path.join(session.work, "run_command-%d.log" % run)
        session.stop_installer()
        with open(self.uninstall_log, "w") as log:
            session.installer = subprocess.Popen(
                [os.path.join(ROOT, "cmake", "wine-run.sh"), os.path.join(BUILD, "run_command.exe"),
                 "--uninstall-string"] + (["quiet"] if quiet else []),
                env=dict(session.env, **drv.milestone_env(self.report), **env),
                stdout=subprocess.DEVNULL, stderr=log)

    def uninstall_exit(self):
        """The uninstall command's exit code, once it ended."""
        try:
            return session.wait_exit(REMOVAL_SECONDS)
        except drv.DriverError:
            self.fail("the uninstall command did not end; dialogs: %s; reported: %s" % (
                session.dialogs(), self.milestone_summary()))

    def assert_uninstall_exit(self, code):
        got = self.uninstall_exit()
        with open(self.uninstall_log, encoding="utf-8", errors="replace") as log:
            said = log.read().strip()
        self.assertEqual(got, code, "reported: %s; run_command said: %s" % (
            self.milestone_summary(), said or "nothing"))

    def quiet_exit(self):
        """The quiet command's exit code, once it ended without asking."""
        drv.wait_for(lambda: session.installer.poll() is not None or
                     "dialog" in dict(self.milestones()), REMOVAL_SECONDS,
                     what="the quiet uninstall to end")
        self.assertEqual([d for e, d in self.milestones() if e == "dialog"], [])
        return self.uninstall_exit()

    def assert_quiet_exit(self, code):
        self.quiet_exit()
        self.assert_uninstall_exit(code)

    def assert_links_and_run_value_gone(self):
        self.assertEqual([where for where, link in self.shortcuts().items()
                          if os.path.lexists(link)], [], "shortcuts left")
        self.assertIsNone(self.run_value())

    def leftovers(self, folder):
        """What an uninstallation that ended whole has not removed yet; the
        registry is read only once the files are gone (each read starts a
        Wine program)."""
        left = []
        if os.path.lexists(folder):
            left.append("the install folder holding %s" % entries_under(folder))
        left += ["the %s shortcut" % where for where, link in self.shortcuts().items()
                 if os.path.lexists(link)]
        left += self.running_leftovers()
        if left:
            return left
        if self.run_value() is not None:
            left.append("the Run value")
        if registration() is not None:
            left.append("the registration")
        return left

    def running_leftovers(self):
        return (["the copy %s" % copy for copy in temp_copies()] +
                ["the process %d (%s)" % p for p in prefix_processes(UNINSTALLER_PROCESS)])

    def assert_removed(self, folder):
        self.assert_none_left(lambda: self.leftovers(folder))

    def assert_settled(self):
        """The uninstaller has ended all its processes and deleted its copy."""
        self.assert_none_left(self.running_leftovers)

    def assert_none_left(self, leftovers):
        left = []

        def finished():
            left[:] = leftovers()
            return not left
        try:
            drv.wait_for(finished, REMOVAL_SECONDS, step=0.5, what="the uninstaller to finish")
        except drv.DriverError:
            self.fail("%d s after the uninstall command ended, still there: %s" % (
                REMOVAL_SECONDS, "; ".join(left)))

    def state(self, folder):
        """Everything an uninstallation could change."""
        links = {}
        for where, link in self.shortcuts().items():
            if os.path.exists(link):
                with open(link, "rb") as f:
                    links[where] = f.read()
        return {"folder": snapshot(folder), "shortcuts": links, "run value": self.run_value(),
                "registration": registration()}

    def assert_state(self, before, after):
        self.assertEqual(differences(before.pop("folder"), after.pop("folder")), [])
        self.assertEqual(before, after)

    def path_text(self):
        """The custom panel's location text, copied through the clipboard."""
        session.click("path_edit")
        select_field_text()
        session.key("ctrl+c")

        def copied():
            out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=session.env,
                                 capture_output=True, timeout=10)
            return out.returncode == 0 and out.stdout and (out.stdout.decode("utf-8"),)
        text = drv.wait_for(copied, 10, what="the location text on the clipboard")[0]
        session.click(LOCATION_LABEL)  # ends editing
        return text

    def lines(self, path):
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return f.readlines()

    def start_launcher(self, path):
        """Starts the launcher |path| as the player would, kept running; it
        logs its start into LAUNCHER_LOG. Ended with the test."""
        launcher = subprocess.Popen(
            [os.path.join(ROOT, "cmake", "wine-run.sh"), os.path.join(BUILD, "run_command.exe"),
             "--command", '"%s"' % path],
            env=dict(session.env, ORV_LAUNCHER_STAY="1",
                     ORV_LAUNCHER_LOG="C:\\%s\\launchers.log" % LAUNCHER_LOG),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def end():
            end_processes(re.escape(path))
            try:
                launcher.wait(30)
            except subprocess.TimeoutExpired:
                launcher.kill()
                launcher.wait(10)
        self.addCleanup(end)
        return launcher


def _add_rows():
    for table, run in [(ANSWERS, "run_answer"), (IN_USE, "run_in_use"), (LINKS, "run_link"),
                       (REFUSALS, "run_refusal")]:
        for row in table:
            def test(self, row=row, run=run):
                getattr(self, run)(row)
            test.__name__ = "test_" + row.name
            setattr(UninstallMatrixTest, test.__name__, test)


_add_rows()
