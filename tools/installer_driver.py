"""Drives the built VelmoraInstaller.exe under Wine as a user would: a real
X display (Xvfb unless DISPLAY is set), the reference download service on
127.0.0.1, real mouse and keyboard input through xdotool, screenshots
through ImageMagick's import.

Used by tools/demo.py and the end-to-end tests. Python 3 standard library
plus the xdotool, Xvfb, xdpyinfo and import programs.

A test program that runs beside the others (tools/side_env.sh) drives an
installer built for other ports; the environment names them:
    ORV_E2E_SERVICE_PORT  the service's (plain-HTTP) port, default 8600
    ORV_E2E_TLS_PORT      its HTTPS port, default 8643
    ORV_E2E_INSTALLER     the installer in the build folder, default
                          VelmoraInstaller.exe
    ORV_E2E_PORTS_LOCK    the lock for those ports (see PORTS_LOCK)
    ORV_WINEPREFIX        the Wine prefix, default build/wineprefix
"""
import fcntl
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request
import xml.etree.ElementTree as ET

import env_step

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The endpoint compiled into the installer driven (8600: the default build).
SERVICE_PORT = int(os.environ.get("ORV_E2E_SERVICE_PORT", "8600"))
# https://localhost:TLS_PORT when the service runs with TLS.
TLS_PORT = int(os.environ.get("ORV_E2E_TLS_PORT", "8643"))
INSTALLER = os.environ.get("ORV_E2E_INSTALLER", "VelmoraInstaller.exe")
DIALOG_SIZE = (382, 232)  # message and confirm dialogs

SKINS = os.path.join(ROOT, "res", "skins")

# The service's ports are fixed (compiled into the installer), so the test
# programs of every build folder on this machine take turns on them, a whole
# program at a time, through this lock instead of failing on a busy port.
# One lock per pair of ports: programs on other ports never wait for each
# other. The default pair keeps the name older code takes. The waits are
# bounded; a listener that takes no lock (older code) is waited out until
# the ports have stayed free a while, so that the gap between two of its
# services is not taken from it.
PORTS_LOCK = os.environ.get("ORV_E2E_PORTS_LOCK") or os.path.join(
    tempfile.gettempdir(), "orv-service-ports.lock" if (SERVICE_PORT, TLS_PORT) == (8600, 8643)
    else "orv-service-ports-%d-%d.lock" % (SERVICE_PORT, TLS_PORT))
PORTS_WAIT_SECONDS = 900
PORTS_SETTLE_SECONDS = 10
_ports_lock = None  # PORTS_LOCK's file once this process holds it, until it exits


def skin_elements(skin):
    """{element id: (kind, (x, y, width, height))} of the skin document
    |skin| (res/skins/<skin>.xml) in window coordinates: children of a panel
    sit in its rectangle, xAlignment/yAlignment "right"/"bottom" count from
    the far edge."""
    root = ET.parse(os.path.join(SKINS, skin + ".xml")).getroot()
    elements = {}

    def walk(node, px, py, pw, ph):
        for child in node:
            left, top = int(child.get("left", 0)), int(child.get("top", 0))
            w, h = int(child.get("width", 0)), int(child.get("height", 0))
            x = px + (pw - left if child.get("xAlignment") == "right" else left)
            y = py + (ph - top if child.get("yAlignment") == "bottom" else top)
            if child.get("id"):
                elements[child.get("id")] = (child.tag, (x, y, w, h))
            walk(child, x, y, w, h)
    walk(root, 0, 0, int(root.get("width")), int(root.get("height")))
    return elements


def aim(kind, rect):
    """Where a user clicks an element: a check box on its box, a link at
    the start of its text, anything else in its middle."""
    x, y, w, h = rect
    if kind == "checkbox":
        return (x + 6, y + h // 2)
    if kind == "link":
        return (x + 30, y + h // 2)
    return (x + w // 2, y + h // 2)


def element_rect(element_id, skin="ENGUIMAINWINDOW"):
    return skin_elements(skin)[element_id][1]


def element_point(element_id, skin="ENGUIMAINWINDOW"):
    return aim(*skin_elements(skin)[element_id])


# Click targets in window coordinates, read from the English skins.
POINTS = {name: element_point(element_id, skin) for name, (element_id, skin) in {
    "install_now": ("id_install", "ENGUIMAINWINDOW"),
    "accept": ("id_checkbox", "ENGUIMAINWINDOW"),
    "custom": ("id_userinstall", "ENGUIMAINWINDOW"),
    "close": ("id_close", "ENGUIMAINWINDOW"),
    "minimize": ("id_btn_min", "ENGUIMAINWINDOW"),
    "path_edit": ("id_edit_installpath", "ENGUIMAINWINDOW"),
    "option_desktop": ("id_checkbox_shortcut", "ENGUIMAINWINDOW"),
    "option_taskbar": ("id_checkbox_easymenu", "ENGUIMAINWINDOW"),
    "option_autorun": ("id_checkbox_autorun", "ENGUIMAINWINDOW"),
    "install_custom": ("id_btn_installnow", "ENGUIMAINWINDOW"),
    "back": ("id_btn_backmain", "ENGUIMAINWINDOW"),
    "use_now": ("id_btn_usenow", "ENGUIMAINWINDOW"),
    "complete": ("id_btn_complete", "ENGUIMAINWINDOW"),
    "agreement": ("id_openurl", "ENGUIMAINWINDOW"),
    "privacy": ("id_openurl2", "ENGUIMAINWINDOW"),
    "dialog_yes": ("id_btn_ok", "ENGUICANNOTDOWN"),
    "dialog_no": ("id_btn_cancal", "ENGUICANNOTDOWN"),
    "dialog_quit": ("id_btn_quit", "ENGUICANNOTDOWN"),
}.items()}


def milestone_env(path):
    """The installer's environment for a milestone report at the Linux |path|
    (Z: is the Unix root in every prefix)."""
    return {"ORV_BENCH_REPORT": "Z:" + path.replace("/", "\\")}


def read_milestones(path):
    """[(event, ms, peak private bytes, detail)] of an installer's milestone
    report, in order: lines of "<event> <ms> <peak bytes>[ <detail>]"."""
    events = []
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                parts = line.rstrip("\r\n").split(" ", 3)
                if len(parts) >= 3:
                    events.append((parts[0], float(parts[1]), int(parts[2]),
                                   parts[3] if len(parts) == 4 else ""))
    return events


class DriverError(Exception):
    pass


class WindowGone(DriverError):
    pass


def wait_for(predicate, timeout, step=0.2, what="condition"):
    """Polls until predicate() is true; raises DriverError after timeout s."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise DriverError("timed out waiting for %s" % what)
        time.sleep(step)


class Session:
    def __init__(self, build_dir, work_dir=None, prefix=None):
        self.build = os.path.abspath(build_dir)
        self.prefix = (prefix or os.environ.get("ORV_WINEPREFIX") or
                       os.path.join(self.build, "wineprefix"))
        self.work = work_dir or tempfile.mkdtemp(prefix="velmora-e2e-")
        os.makedirs(self.work, exist_ok=True)
        self.env = dict(os.environ, ORV_WINEPREFIX=self.prefix, WINEDEBUG="-all")
        self.xvfb = None
        self._display_pipe = None  # read end of Xvfb's -displayfd while it starts
        self.service = None
        self.installer = None
        self.installer_name = INSTALLER
        self.window = None

    # --- display, service, installer -----------------------------------------

    def start_display(self):
        """Starts Xvfb unless DISPLAY is set. Xvfb picks a free display
        number itself (-displayfd), so runs side by side never race for one."""
        if os.environ.get("DISPLAY"):
            return
        env_step.step("display", 3, self._start_xvfb, self._display_up, self._stop_xvfb)

    def _start_xvfb(self):
        read, write = os.pipe()
        try:
            with open(os.path.join(self.work, "xvfb.log"), "w") as log:
                self.xvfb = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                     "-nolisten", "tcp"],
                    pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=log)
        except OSError:
            os.close(read)
            raise
        finally:
            os.close(write)
        self._display_pipe = read

    def _display_up(self):
        """(up, what was seen): Xvfb named its display, and xdpyinfo gets
        an answer there."""
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0:
                return False, "Xvfb named no display within 30 s"
            if not select.select([self._display_pipe], [], [], left)[0]:
                continue
            chunk = os.read(self._display_pipe, 16)
            if not chunk:
                return False, "Xvfb ended (status %s): %s" % (
                    self.xvfb.wait(10), tail(os.path.join(self.work, "xvfb.log")))
            number += chunk
        os.close(self._display_pipe)
        self._display_pipe = None
        display = ":" + number.decode().strip()
        out = subprocess.run(["xdpyinfo"], env=dict(self.env, DISPLAY=display),
                             capture_output=True, text=True, timeout=30)
        if out.returncode != 0:
            return False, "xdpyinfo on %s ended with %d: %s" % (
                display, out.returncode, (out.stderr or out.stdout).strip()[-300:])
        self.env["DISPLAY"] = display
        return True, "%s answered xdpyinfo" % display

    def _stop_xvfb(self):
        if self._display_pipe is not None:
            os.close(self._display_pipe)
            self._display_pipe = None
        if self.xvfb:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
            self.xvfb = None
            self.env.pop("DISPLAY", None)

    def start_service(self, package, *options, tls=None):
        """Starts the reference service on 127.0.0.1:SERVICE_PORT with
        |package|. With tls=(cert, key) the service speaks HTTPS on TLS_PORT
        and plain HTTP on SERVICE_PORT still, where control() and the records go. A service
        that does not answer is started again; every try first waits
        until nothing else listens on the ports (a run of older code has no
        lock to take), all tries within PORTS_WAIT_SECONDS."""
        hold_ports()
        deadline = time.monotonic() + PORTS_WAIT_SECONDS
        port_file = os.path.join(self.work, "service.port")
        self.records_file = os.path.join(self.work, "records.jsonl")
        ports = ["--port", str(SERVICE_PORT)]
        if tls:
            ports = ["--tls", tls[0], tls[1], "--port", str(TLS_PORT),
                     "--plain-port", str(SERVICE_PORT)]
        command = [sys.executable, os.path.join(ROOT, "tools", "download_service.py"),
                   "--package", package, "--port-file", port_file,
                   "--record-file", self.records_file] + ports + list(options)

        def start():
            wait_for_free_ports(deadline)
            for stale in (port_file, self.records_file):
                if os.path.exists(stale):
                    os.remove(stale)
            with open(os.path.join(self.work, "service.log"), "w") as log:
                self.service = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=log)
        env_step.step("service", 3, start, lambda: self._service_up(port_file, tls),
                      self.stop_service)

    def _service_up(self, port_file, tls):
        """(up, what was seen): the port file is written and the plain port
        answers a GET of the records."""
        wait_for(lambda: os.path.exists(port_file) or self.service.poll() is not None, 30,
                 what="the download service's port file")
        if self.service.poll() is not None:
            ports = (TLS_PORT, SERVICE_PORT) if tls else (SERVICE_PORT,)
            return False, "the service ended with status %d: %s%s" % (
                self.service.returncode, tail(os.path.join(self.work, "service.log")),
                "".join("; port %d is held by %s" % (p, port_holder(p)) for p in ports))
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/_records" % SERVICE_PORT,
                                        timeout=10) as reply:
                status = reply.status
        except OSError as error:
            return False, "GET /_records on 127.0.0.1:%d: %s" % (SERVICE_PORT, error)
        return status == 200, "127.0.0.1:%d answered GET /_records with %d" % (SERVICE_PORT,
                                                                               status)

    def control(self, query):
        with urllib.request.urlopen("http://127.0.0.1:%d/_control?%s" % (SERVICE_PORT, query),
                                    timeout=10) as reply:
            return json.loads(reply.read())

    def records(self):
        if not os.path.exists(self.records_file):
            return []
        with open(self.records_file, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def service_records(self):
        """The running service's records since its last reset=1."""
        with urllib.request.urlopen("http://127.0.0.1:%d/_records" % SERVICE_PORT,
                                    timeout=10) as reply:
            return json.loads(reply.read())

    def wine_path(self, *parts):
        """A path inside the prefix's C: drive, as a Linux path."""
        return os.path.join(self.prefix, "drive_c", *parts)

    def app_data(self):
        return self.wine_path("users", os.environ.get("USER", "root"), "AppData", "Roaming")

    def start_installer(self, extra_env=None):
        env = dict(self.env, **(extra_env or {}))
        exe = os.path.join(self.build, self.installer_name)
        self.installer = subprocess.Popen(
            [os.path.join(ROOT, "cmake", "wine-run.sh"), exe], env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self.installer

    def stop_installer(self):
        """Ends a still running installer (the display and service stay)."""
        if self.installer and self.installer.poll() is None:
            self.installer.kill()
            try:
                self.installer.wait(10)
            except subprocess.TimeoutExpired:
                pass
        self.window = None

    def wait_exit(self, timeout=60):
        try:
            return self.installer.wait(timeout)
        except subprocess.TimeoutExpired:
            raise DriverError("the installer did not exit")

    # --- X input and pictures ----------------------------------------------------

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env,
                              capture_output=True, text=True, timeout=30).stdout.strip()

    def find_window(self, name="Velmora", width=None, timeout=30):
        """The installer's visible top-level window with that title."""
        def search():
            for wid in self.xdotool("search", "--onlyvisible", "--name", "^%s$" % name).split():
                geometry = self.geometry(wid)
                if geometry and (width is None or geometry[2] == width):
                    return wid
            return None
        self.window = wait_for(search, timeout, what="the %s window" % name)
        return self.window

    def find_dialog(self, pattern, timeout=30, size=DIALOG_SIZE):
        """A visible dialog of |size| whose window name matches the regex
        |pattern|; unlike find_window it leaves the main window as the click
        target."""
        def search():
            for wid in self.visible_windows(pattern):
                geometry = self.geometry(wid)
                if geometry and geometry[2:] == tuple(size):
                    return wid
            return None
        return wait_for(search, timeout, what="a dialog named %r" % pattern)

    def visible_windows(self, pattern="."):
        return self.xdotool("search", "--onlyvisible", "--name", pattern).split()

    def dialogs(self):
        """Names of the visible dialogs."""
        return [self.window_name(wid) for wid in self.visible_windows()
                if (self.geometry(wid) or (0, 0, 0, 0))[2:] == DIALOG_SIZE]

    def window_name(self, wid):
        return self.xdotool("getwindowname", wid)

    def is_viewable(self, wid=None):
        out = subprocess.run(["xwininfo", "-id", str(wid or self.window)], env=self.env,
                             capture_output=True, text=True, timeout=30).stdout
        return "IsViewable" in out

    def geometry(self, wid=None):
        out = self.xdotool("getwindowgeometry", wid or self.window)
        x = y = w = h = None
        for line in out.splitlines():
            line = line.strip()
            if line.startswith("Position:"):
                x, y = [int(v) for v in line.split()[1].split(",")]
            elif line.startswith("Geometry:"):
                w, h = [int(v) for v in line.split()[1].split("x")]
        return (x, y, w, h) if x is not None and w is not None else None

    def click(self, point, wid=None, button=1):
        geometry = self.geometry(wid)
        if geometry is None:
            raise WindowGone("window %s is gone (or unmapped) before the click on %r"
                             % (wid or self.window, point))
        x, y, _, _ = geometry
        px, py = POINTS[point] if isinstance(point, str) else point
        self.xdotool("mousemove", "--sync", x + px, y + py)
        time.sleep(0.15)
        self.xdotool("click", button)
        time.sleep(0.3)

    def drag(self, start, offset, wid=None):
        x, y, _, _ = self.geometry(wid)
        self.xdotool("mousemove", "--sync", x + start[0], y + start[1])
        self.xdotool("mousedown", 1)
        steps = 8
        for i in range(1, steps + 1):
            self.xdotool("mousemove", x + start[0] + offset[0] * i // steps,
                         y + start[1] + offset[1] * i // steps)
            time.sleep(0.05)
        self.xdotool("mouseup", 1)
        time.sleep(0.3)

    def type(self, text):
        self.xdotool("type", "--delay", 40, text)

    def key(self, *keys):
        self.xdotool("key", *keys)

    def screenshot(self, path, wid=None):
        x, y, w, h = self.geometry(wid)
        whole = os.path.join(self.work, "screen.png")
        subprocess.run(["import", "-window", "root", whole], env=self.env, check=True,
                       capture_output=True, timeout=30)
        subprocess.run(["convert", whole, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                        path], check=True, capture_output=True, timeout=30)
        return path

    def pixel(self, path, x, y):
        out = subprocess.run(["convert", path, "-format", "%%[fx:int(255*r)],%%[fx:int(255*g)],"
                              "%%[fx:int(255*b)]" .replace("%%", "%"), "-crop",
                              "1x1+%d+%d" % (x, y), "info:"],
                             capture_output=True, text=True, timeout=30).stdout
        return tuple(int(v) for v in out.strip().split(","))

    def region(self, path, box):
        """The (r, g, b) pixels of box = (x, y, width, height) in a picture,
        row by row."""
        x, y, w, h = box
        raw = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                              "+repage", "-depth", "8", "rgb:-"],
                             capture_output=True, check=True, timeout=30).stdout
        return [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]

    # --- clean-up ------------------------------------------------------------------

    def stop_service(self):
        """Stops the download service if it runs (SIGTERM, then kill)."""
        if self.service and self.service.poll() is None:
            self.service.send_signal(signal.SIGTERM)
            try:
                self.service.wait(10)
            except subprocess.TimeoutExpired:
                self.service.kill()

    def stop(self):
        self.stop_installer()
        self.stop_service()
        self._stop_xvfb()


def hold_ports():
    """Takes PORTS_LOCK for the rest of this process, waiting up to
    PORTS_WAIT_SECONDS for another test program to end."""
    global _ports_lock
    if _ports_lock:
        return
    lock = open(PORTS_LOCK, "a")

    def locked():
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return True
        except BlockingIOError:
            return False
    if not locked():
        env_step.say("service: waiting up to %d s for another test program on this machine "
                     "to leave the ports %d and %d (%s)"
                     % (PORTS_WAIT_SECONDS, SERVICE_PORT, TLS_PORT, PORTS_LOCK))
        try:
            wait_for(locked, PORTS_WAIT_SECONDS, step=1,
                     what="another test program to leave the ports (%s)" % PORTS_LOCK)
        except DriverError:
            lock.close()
            raise
    _ports_lock = lock


def wait_for_free_ports(deadline):
    """Returns at once when the service's ports are free, else once they
    have stayed free PORTS_SETTLE_SECONDS; raises DriverError at the
    time.monotonic() |deadline|."""
    ports = (SERVICE_PORT, TLS_PORT)
    busy = [p for p in ports if not port_free(p)]
    if not busy:
        return
    env_step.say("service: waiting up to %d s for the ports to stay free %d s: %s"
                 % (deadline - time.monotonic(), PORTS_SETTLE_SECONDS,
                    "; ".join("port %d is held by %s" % (p, port_holder(p)) for p in busy)))
    free_since = [None]

    def settled():
        now = time.monotonic()
        if not all(map(port_free, ports)):
            free_since[0] = None
        elif free_since[0] is None:
            free_since[0] = now
        return free_since[0] is not None and now - free_since[0] >= PORTS_SETTLE_SECONDS
    wait_for(settled, max(0, deadline - time.monotonic()), step=0.2,
             what="the ports %d and %d to stay free" % ports)


def port_free(port):
    """True when 127.0.0.1:|port| can be bound as the service binds it."""
    with socket.socket() as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def tail(path, lines=5):
    """The last |lines| lines of a log, on one line."""
    try:
        with open(path, errors="replace") as f:
            return " | ".join(f.read().splitlines()[-lines:])
    except OSError as error:
        return str(error)


def port_holder(port):
    """Who listens on 127.0.0.1:|port|, as ss tells it ("nobody" if none)."""
    try:
        out = subprocess.run(["ss", "-Hltnp", "sport = :%d" % port], capture_output=True,
                             text=True, timeout=10).stdout.strip()
    except (OSError, subprocess.SubprocessError) as error:
        return "unknown (%s)" % error
    return " ".join(out.split()) or "nobody"


def scaled_prefix(build_dir, dpi):
    """A Wine prefix of the build whose display scale is |dpi| (Wine takes
    it from LogPixels), made once: build/wineprefix-dpi<dpi>."""
    prefix = os.path.join(os.path.abspath(build_dir), "wineprefix-dpi%d" % dpi)
    stamp = os.path.join(prefix, ".orv-dpi-%d" % dpi)
    if os.path.exists(stamp):
        return prefix
    # wine-prefix.sh tries a failed creation again itself.
    subprocess.run([os.path.join(ROOT, "cmake", "wine-prefix.sh"), prefix], check=True,
                   stdout=subprocess.DEVNULL, timeout=1800)
    # The server is stopped so that the registry is on disk for the probe.
    script = ('. "%s"; "$ORV_WINE" reg add "HKCU\\Control Panel\\Desktop" /v LogPixels '
              '/t REG_DWORD /d %d /f && "$ORV_WINESERVER" -k; "$ORV_WINESERVER" -w'
              % (os.path.join(ROOT, "cmake", "wine-env.sh"), dpi))
    env = dict(os.environ, ORV_PREFIX=prefix, WINEDEBUG="-all")

    def set_scale():
        out = subprocess.run(["bash", "-c", script], env=env, capture_output=True, text=True,
                             timeout=120)
        if "completed successfully" not in out.stdout + out.stderr:
            raise DriverError("reg add said: %s" % (out.stdout + out.stderr).strip())

    def scale_saved():
        saved = registry_value(os.path.join(prefix, "user.reg"), r"Control Panel\Desktop",
                               "LogPixels")
        return saved == "dword:%08x" % dpi, "user.reg has LogPixels %s" % saved
    env_step.step("display-scale-%d" % dpi, 3, set_scale, scale_saved)
    open(stamp, "w").close()
    return prefix


def registry_value(reg_file, key, name):
    """The raw data of value |name| under |key| in a Wine registry file
    (user.reg, system.reg), e.g. "dword:00000060"; None when not there."""
    header = "[%s]" % key.replace("\\", "\\\\")
    in_key = False
    with open(reg_file, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("["):
                in_key = line.split("]")[0] + "]" == header
            elif in_key and line.startswith('"%s"=' % name):
                return line.rstrip("\n").split("=", 1)[1]
    return None


def reset_prefix_state(session):
    """Removes what an earlier installation left in the prefix."""
    app_data = session.app_data()
    shutil.rmtree(os.path.join(app_data, "ORVChina"), ignore_errors=True)
    user_dir = session.wine_path("users", os.environ.get("USER", "root"))
    for link in [os.path.join(user_dir, "Desktop", "Velmora.lnk"),
                 os.path.join(app_data, "Microsoft", "Windows", "Start Menu", "Velmora.lnk"),
                 os.path.join(app_data, "Microsoft", "Internet Explorer", "Quick Launch",
                              "User Pinned", "TaskBar", "Velmora.lnk")]:
        if os.path.exists(link):
            os.remove(link)
    run_wine(session, "reg", "delete", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run",
             "/v", "ORVChina", "/f")
    # Where a run cut short had its work in progress.
    run_wine(session, "reg", "delete", r"HKCU\Software\ORVChina", "/f")


def wine_shell(session, command, *args, **run_options):
    """Runs the bash |command| (with |args| as "$@") in the session's prefix,
    the project's Wine variables set ($ORV_WINE, $ORV_WINESERVER...)."""
    script = '. "%s"; %s' % (os.path.join(ROOT, "cmake", "wine-env.sh"), command)
    env = dict(session.env, ORV_PREFIX=session.prefix)
    return subprocess.run(["bash", "-c", script, "wine"] + list(args), env=env,
                          timeout=120, **run_options)


def run_wine(session, *args):
    """Runs a Wine built-in program (reg, cmd...) in the session's prefix."""
    return wine_shell(session, '"$ORV_WINE" "$@"', *args, capture_output=True, text=True)


def kill_prefix(session):
    """Ends every process of the session's prefix at once, its wineserver
    with them, as a power loss would: none runs another instruction
    (SIGKILL). The next Wine program starts a new wineserver."""
    return wine_shell(session, '"$ORV_WINESERVER" -k', capture_output=True, text=True)


def end_session(session):
    """Ends the Windows session of the prefix as a log-off or shut-down
    does: every top-level window gets WM_QUERYENDSESSION and WM_ENDSESSION,
    then the processes still running are ended."""
    return run_wine(session, "wineboot", "--end-session", "--shutdown")
