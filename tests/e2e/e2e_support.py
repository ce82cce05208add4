"""What the end-to-end test programs share: the installer's texts and
paths, one driver session per test program, and a test case base with the
checks made from outside (files, shortcuts, registry, service records)."""
import glob
import hashlib
import itertools
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import installer_driver as drv  # noqa: E402
import make_demo_package  # noqa: E402

BUILD = os.path.abspath(os.environ.get("ORV_BUILD_DIR", os.path.join(ROOT, "build")))
USER = os.environ.get("USER", "root")
LAUNCHER = "orvlauncher.exe"
MARKER = ".qlmcps"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
WIN_APPDATA = "C:\\users\\%s\\AppData\\Roaming" % USER
WIN_FOLDER = WIN_APPDATA + "\\ORVChina"

CONFIRM_EN = "Are you sure to cancel?"
CONFIRM_ZH = "\u60a8\u786e\u5b9a\u8981\u9000\u51fa\u5b89\u88c5\u5417\uff1f"
SERVER_ERROR = "Server error, Try again!"
NO_DISK_SPACE = "Not enough disk space"
FILE_OCCUPIED = "File is occupied"
# The unpacking's own folder inside the install folder (files staged there).
STAGING = "~orv-unpack"
SHORTAGE = ("This installation requires at least %s hard disk space, "
            "please reSelect the installation directory!")

LOCATION_LABEL = (40, 290)  # "Location:" on the custom panel; a click there ends editing
# Window regions (x, y, width, height) of the custom panel.
PATH_ERROR = (97, 308, 230, 25)         # red "Choose other location!"
CUSTOM_INSTALL = drv.element_rect("id_btn_installnow")  # the custom panel's Install button

# The test program's driver session (display and service), made by
# open_session in its setUpModule.
session = None


def open_session(package, installer=None, tls=None, prefix=None, service_options=(),
                 manifests=False):
    """Starts a display and the service on |package| (a path, or a function
    that makes the package in the work folder and returns its path) for
    |installer| (None: the driver's, VelmoraInstaller.exe unless the
    environment names another); |tls| is the service's (certificate, key)
    pair, or None; |prefix| the Wine prefix (None: the driver's);
    |service_options| more of the service's command-line options. Without
    |manifests| the service publishes none, so that a run over an earlier
    installation downloads the whole package, as these tests expect."""
    global session
    installer = installer or drv.INSTALLER
    if not os.path.isfile(os.path.join(BUILD, installer)):
        raise unittest.SkipTest("no %s in %s" % (installer, BUILD))
    work = tempfile.mkdtemp(prefix="velmora-e2e-")
    if callable(package):
        package = package(work)
    session = drv.Session(BUILD, work, prefix)
    session.installer_name = installer
    try:
        session.start_display()
        options = list(service_options) + ([] if manifests else ["--no-manifest"])
        session.start_service(package, *options, tls=tls)
    except Exception:
        session.stop()
        raise
    drv.env_step.say("run: the tests with %s on display %s" % (installer, session.env["DISPLAY"]))
    return session


def scaled_prefix(dpi):
    """The build's Wine prefix whose display scale is |dpi|, made once."""
    return drv.scaled_prefix(BUILD, dpi)


def make_sample_packages(work, packages):
    """The sample game package as "small" (about 2 MB) and, as "corrupt", a
    copy whose stored entry fails its CRC check; returns the small one."""
    packages["small"] = os.path.join(work, "VelmoraGame.zip")
    make_demo_package.main(os.path.join(BUILD, LAUNCHER), packages["small"], 2)
    packages["corrupt"] = os.path.join(work, "VelmoraBroken.zip")
    flip_stored_byte(packages["small"], packages["corrupt"])
    return packages["small"]


_reports = itertools.count(1)


def is_red(p):
    return p[0] >= 200 and p[1] <= 60 and p[2] <= 60


def is_cyan(p):
    return p[0] <= 60 and p[1] >= 170 and p[2] >= 210


def close_session():
    if session:
        session.stop()
        # ORV_E2E_KEEP=1 keeps the screenshots for a look after a failure.
        if os.environ.get("ORV_E2E_KEEP") != "1":
            shutil.rmtree(session.work, ignore_errors=True)


def select_field_text():
    # Wine's single-line EDIT ignores ctrl+a; shift+Home selects as well.
    session.key("End", "shift+Home")


def flip_entry_byte(path, info):
    """Changes one data byte in the middle of the stored entry |info| of the
    archive at |path|: it still lists fine, its CRC check fails."""
    with open(path, "r+b") as f:
        f.seek(info.header_offset + 26)
        name_len = int.from_bytes(f.read(2), "little")
        extra_len = int.from_bytes(f.read(2), "little")
        where = info.header_offset + 30 + name_len + extra_len + info.file_size // 2
        f.seek(where)
        byte = f.read(1)[0]
        f.seek(where)
        f.write(bytes([byte ^ 0xFF]))


def flip_stored_byte(source, target):
    """A copy of |source| whose first large stored entry fails its CRC check
    while the archive still lists fine."""
    shutil.copyfile(source, target)
    with zipfile.ZipFile(source) as zf:
        info = next(i for i in zf.infolist()
                    if i.compress_type == zipfile.ZIP_STORED and i.file_size > 4096)
    flip_entry_byte(target, info)


# How often a reg that could not be started is started again: under load,
# Wine now and then fails to start a program (start.exe says "Application
# could not be started", or it ends at once without a word).
REG_STARTS = 3


def reg_query(key, *args):
    """What `reg query KEY ARGS...` in the session's prefix printed, or None
    when the key or value is missing; any other failure raises."""
    for _ in range(REG_STARTS):
        out = drv.run_wine(session, "reg", "query", key, *args)
        said = out.stdout + out.stderr
        if out.returncode == 0:
            return out.stdout
        # Wine's reg says so in words; any other failure is not "missing".
        if "unable to find" in said.lower():
            return None
        if said.strip() and "could not be started" not in said:
            break
    raise AssertionError("reg query %s failed (%d): %s" % (key, out.returncode, said))


def unix_in_wine(path):
    """A Linux path as the prefix's programs name it (Z: is the Unix root)."""
    return "Z:" + path.replace("/", "\\")


def dos_attributes(path):
    """Wine's DOS attributes of |path| beyond what the Unix mode says
    (hidden, system), or None."""
    try:
        return os.getxattr(path, "user.DOSATTRIB", follow_symlinks=False).decode()
    except OSError:
        return None


def snapshot(root):
    """{path under |root|: what a user could tell apart}: of a file its
    bytes (a digest), size, modification time, Unix mode and DOS
    attributes; of a folder only that it is there (writing into it changes
    its own time)."""
    entries = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs:
            entries[os.path.relpath(os.path.join(folder, name), root)] = "folder"
        for name in files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            with open(path, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()[:12]
            entries[os.path.relpath(path, root)] = (
                digest, st.st_size, st.st_mtime_ns, oct(st.st_mode), dos_attributes(path))
    return entries


def differences(before, after):
    """One line per path that differs, for a failure to say what it saw."""
    return ["%s: %s -> %s" % (path, before.get(path, "absent"), after.get(path, "absent"))
            for path in sorted(set(before) | set(after)) if before.get(path) != after.get(path)]


class ShellOpenRecorder:
    """Stands in for the browser: while it is installed, the prefix opens
    http:// addresses with a copy of the launcher fixture, which writes each
    command line it gets into a log. Nothing is started on the Linux side."""

    KEY = r"HKCR\http\shell\open\command"
    BROWSER = '"C:\\windows\\system32\\winebrowser.exe" "%1"'

    def __init__(self, name):
        self.folder = session.wine_path("velmora_open_" + name)
        self.log = os.path.join(self.folder, "opened.log")
        # For the installer's environment; the opener inherits it.
        self.env = {"ORV_LAUNCHER_LOG": "C:\\velmora_open_%s\\opened.log" % name}

    def __enter__(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        shutil.copyfile(os.path.join(BUILD, LAUNCHER), os.path.join(self.folder, "opener.exe"))
        command = '"C:\\%s\\opener.exe" "%%1"' % os.path.basename(self.folder)
        self.set_command(command)
        return self

    def __exit__(self, *exc):
        self.set_command(self.BROWSER)
        shutil.rmtree(self.folder, ignore_errors=True)

    def set_command(self, command):
        out = drv.run_wine(session, "reg", "add", self.KEY, "/ve", "/d", command, "/f")
        if out.returncode != 0:
            raise drv.DriverError("reg add %s failed: %s" % (self.KEY, out.stdout + out.stderr))

    def opened(self):
        """The addresses opened so far, in order."""
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            fields = [dict(field.split("=", 1) for field in line.rstrip("\n").split("\t"))
                      for line in f if line.strip()]
        # cmd="C:\...\opener.exe" "<address>"
        return [entry["cmd"].rsplit(" ", 1)[-1].strip('"') for entry in fields]

    def wait_opened(self, count, what):
        return drv.wait_for(lambda: (lambda o: o if len(o) >= count else None)(self.opened()),
                            30, what=what)


class InstallerTestCase(unittest.TestCase):
    # The main window's width when it has opened.
    window_width = 492

    def setUp(self):
        session.control("reset=1")
        drv.reset_prefix_state(session)
        self.addCleanup(session.stop_installer)

    # --- helpers ---------------------------------------------------------------

    def folder(self):
        return os.path.join(session.app_data(), "ORVChina")

    def packages_left(self, folder=None):
        return glob.glob(os.path.join(folder or self.folder(), "AppPackZip*.zip"))

    def start(self, extra_env=None):
        """Starts the installer with a fresh milestone report and waits
        until its opening animation has ended."""
        self.report = os.path.join(session.work, "milestones-%d.txt" % next(_reports))
        env = drv.milestone_env(self.report)
        env.update(extra_env or {})
        # A second instance would only show the first: end any earlier one.
        session.stop_installer()
        session.start_installer(env)
        session.find_window(width=self.window_width)
        self.wait_milestone("opening_done", 30, what="the end of the opening animation")

    def milestones(self):
        """[(event, detail)] the running installer reported, in order."""
        return [(event, detail) for event, _, _, detail in drv.read_milestones(self.report)]

    def wait_milestone(self, event, timeout, what=None, count=1):
        """Waits until |event| was reported |count| times; returns the
        detail of the last one."""
        def seen():
            details = [d for e, d in self.milestones() if e == event]
            return details[count - 1:] and (details[-1],)
        try:
            return drv.wait_for(seen, timeout, what=what or "the %r milestone" % event)[0]
        except drv.DriverError as error:
            raise drv.DriverError("%s; reported: %s" % (error, self.milestone_summary())) from None

    def milestone_summary(self):
        """The reported milestones, runs of the same one counted."""
        runs = []
        for event in self.milestones():
            if runs and runs[-1][0] == event:
                runs[-1][1] += 1
            else:
                runs.append([event, 1])
        return ", ".join(" ".join(filter(None, e)) + (" (x%d)" % n if n > 1 else "")
                         for e, n in runs)

    def wait_request(self):
        """Waits until the installer took the service's answer."""
        self.wait_milestone("answered", 30, what="the service's answer")

    def downloads(self):
        return [r for r in session.service_records() if r["kind"] == "download"]

    def wait_marker(self, folder=None, timeout=120):
        """Waits for the completion panel: its milestone and the marker file
        written after everything else."""
        marker = os.path.join(folder or self.folder(), MARKER)
        self.wait_milestone("completed", timeout, what="the completion panel")
        drv.wait_for(lambda: os.path.exists(marker), 30, what="the marker file")

    def wait_partial_package(self, timeout=60):
        """Waits until the download reported its first received bytes."""
        self.wait_milestone("first_bytes", timeout, what="the download to start")

    def dismiss(self, pattern, button="dialog_quit", timeout=60):
        """Finds the dialog whose title matches |pattern|, clicks |button|
        and returns the text the dialog's own element draws (its skin in
        self.dialog_skin)."""
        wid = session.find_dialog(pattern, timeout=timeout)
        # Reported before the dialog shows: the last one is this dialog.
        detail = self.wait_milestone("dialog", 10, what="the dialog's report")
        self.dialog_skin, _, text = detail.partition(" ")
        # Wine may give a window that was just shown a new X window id: the
        # dialog is looked for again, a bounded number of times.
        for attempt in range(3):
            try:
                session.click(button, wid)
                return text
            except drv.WindowGone:
                if attempt == 2:
                    raise
                wid = session.find_dialog(pattern, timeout=10)
        return text

    def assert_exit(self, code=1, timeout=60):
        self.assertEqual(session.wait_exit(timeout), code)

    def assert_nothing_installed(self):
        left = [os.path.relpath(p, self.folder())
                for p in glob.glob(os.path.join(self.folder(), "**"), recursive=True)
                if os.path.isfile(p)]
        left += glob.glob(os.path.join(self.folder(), ".*"))
        self.assertEqual(left, [])
        for link in self.shortcuts().values():
            self.assertFalse(os.path.exists(link), link)

    def shortcuts(self):
        app_data = session.app_data()
        return {
            "desktop": session.wine_path("users", USER, "Desktop", "Velmora.lnk"),
            "start menu": os.path.join(app_data, "Microsoft", "Windows", "Start Menu",
                                       "Velmora.lnk"),
            "taskbar": os.path.join(app_data, "Microsoft", "Internet Explorer",
                                    "Quick Launch", "User Pinned", "TaskBar", "Velmora.lnk"),
        }

    def run_value(self):
        """The ORVChina value under the Run key, or None when it is missing;
        a query that fails for another reason fails the test."""
        out = reg_query(RUN_KEY, "/v", "ORVChina")
        if out is None:
            return None
        for line in out.splitlines():
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[0] == "ORVChina":
                return parts[2].strip()
        self.fail("reg query answered without the value: %s" % out)

    def assert_unpacked(self, package, folder):
        with zipfile.ZipFile(package) as zf:
            for info in zf.infolist():
                path = os.path.join(folder, *info.filename.rstrip("/").split("/"))
                if info.is_dir():
                    self.assertTrue(os.path.isdir(path), info.filename)
                    continue
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), zf.read(info), info.filename)

    def hold(self, path, folder_lock=False):
        """Holds |path| open without sharing (or, with |folder_lock|, the
        lock of the game folder |path|) from another process of the prefix
        until the test ends; returns a function that releases it sooner
        (and waits for the holder to end)."""
        held = os.path.join(session.work, "held-%s" % self.id())
        release = os.path.join(session.work, "release-%s" % self.id())
        holder = subprocess.Popen(
            [os.path.join(ROOT, "cmake", "wine-run.sh"), os.path.join(BUILD, "hold_file.exe")] +
            (["--folder-lock"] if folder_lock else []) +
            [path, unix_in_wine(held), unix_in_wine(release)],
            env=session.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

        def end_holder():
            open(release, "w").close()
            try:
                holder.wait(30)
            except subprocess.TimeoutExpired:
                holder.kill()
                holder.wait(10)
            holder.stderr.close()
        self.addCleanup(end_holder)
        drv.wait_for(lambda: os.path.exists(held) or holder.poll() is not None, 60,
                     what="hold_file.exe to hold %s" % path)
        if not os.path.exists(held):
            # Read only once it ended: its output ends with it.
            self.fail("hold_file.exe ended with %s: %s" % (holder.wait(10),
                                                           holder.stderr.read()))
        return end_holder

    def custom_panel(self):
        session.click("custom")
        drv.wait_for(lambda: session.geometry()[2:] == (492, 472), 10,
                     what="the custom panel")
        # Drawn: its Install button, or the path error in its place.
        drv.wait_for(lambda: any(self.path_state("custom-panel")), 10,
                     what="the custom panel's button or path error drawn")

    def path_state(self, name):
        """(red error pixels, cyan Install-text pixels) on a fresh screenshot."""
        path = self.shot(name)
        return (sum(map(is_red, session.region(path, PATH_ERROR))),
                sum(map(is_cyan, session.region(path, CUSTOM_INSTALL))))

    def steady_region(self, box, name, timeout=10, wid=None):
        """The pixels of |box| (of the main window, or of |wid|) once two
        screenshots in a row agree."""
        last = [None]

        def same():
            now = session.region(self.shot(name, wid), box)
            settled = now == last[0]
            last[0] = now
            return settled and (now,)
        return drv.wait_for(same, timeout, what="the pixels of %s to settle" % (box,))[0]

    def shot(self, name, wid=None):
        return session.screenshot(os.path.join(session.work, "%s-%s.png" % (self.id(), name)),
                                  wid)

    def close_with_confirm(self, question=CONFIRM_EN, answer="dialog_yes"):
        session.click("close")
        return self.dismiss("^%s$" % re.escape(question), answer)
