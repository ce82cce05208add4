"""End-to-end tests: the built VelmoraInstaller.exe under Wine, driven through
a real X display with mouse and keyboard, against the reference download
service on 127.0.0.1:8600.

    ORV_BUILD_DIR=build python3 -m unittest discover -s tests/e2e -t tests/e2e
"""
import hashlib
import os
import random
import re
import shutil
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import *  # noqa: E402,F401,F403  texts, paths, InstallerTestCase
from e2e_support import ROOT, drv, open_session, close_session  # noqa: E402

# Window regions (x, y, width, height); the panels sit at 6,246.
START_TEXT_ROW = (26, 335, 460, 32)     # Accept / Agreement / Privacy / Custom
AUTORUN_BOX = (346, 333, 26, 27)        # the autorun check box image
TRY_SHUTDOWN = (156, 274, 230, 29)      # red "Installing... Please wait!~"

session = None  # this program's driver session, also e2e_support.session
packages = {}


def many_files_package(launcher, out, count):
    """A package whose unpacking takes a while: thousands of small files."""
    rng = random.Random(7)
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zf:
        zf.write(launcher, LAUNCHER)
        for i in range(count):
            zf.writestr("data/many/%02d/file%05d.txt" % (i % 50, i), rng.randbytes(64))


def setUpModule():
    global session

    def make_packages(work):
        packages["many"] = os.path.join(work, "VelmoraMany.zip")
        many_files_package(os.path.join(BUILD, LAUNCHER), packages["many"], 12000)
        return make_sample_packages(work, packages)
    session = open_session(make_packages)


def tearDownModule():
    close_session()


class QuickInstallTest(InstallerTestCase):
    def test_installs_files_shortcuts_and_marker(self):
        self.start()
        session.click("install_now")
        self.wait_marker()
        session.click("complete")
        self.assert_exit(1)

        folder = self.folder()
        self.assert_unpacked(packages["small"], folder)
        with open(os.path.join(folder, MARKER), encoding="utf-8") as f:
            self.assertEqual(f.read(), "Velmora Installer")
        self.assertEqual(self.packages_left(), [])
        target = (WIN_FOLDER + "\\" + LAUNCHER).lower()
        for where, link in self.shortcuts().items():
            with self.subTest(shortcut=where):
                self.assertTrue(os.path.isfile(link))
                with open(link, "rb") as f:
                    data = f.read().lower()
                self.assertTrue(target.encode("utf-16-le") in data or
                                target.encode("latin-1") in data, "%s: no launcher path" % link)
        self.assertIsNone(self.run_value())

        records = session.service_records()
        request = [r for r in records if r["kind"] == "request"]
        self.assertEqual(len(request), 1)
        self.assertRegex(request[0]["version"], r"^[0-9]+(\.[0-9]+)*$")
        self.assertTrue(request[0]["mac_address"])
        self.assertTrue(request[0]["platform"])
        self.assertEqual([(r["sign_ok"], r["status"]) for r in self.downloads()],
                         [(True, 200)])


class SignedPathTest(InstallerTestCase):
    """A package address without a port signs its path too."""
    KEY = "VelmoraDemoKey2026abcd"  # the test build's and the service's

    def serve(self, *options):
        session.stop_service()
        session.start_service(packages["small"], *options)

    def test_package_on_an_address_whose_path_is_signed(self):
        name = os.path.basename(packages["small"])
        # A second listener on port 80: the address carries no port.
        self.serve("--plain-port", "80", "--download-url", "http://127.0.0.1/pkg/" + name)
        self.addCleanup(self.serve)
        self.start()
        session.click("install_now")
        self.wait_marker()
        session.click("complete")
        self.assert_exit(1)
        self.assert_unpacked(packages["small"], self.folder())
        downloads = self.downloads()
        self.assertEqual([(r["path"], r["sign_ok"], r["status"]) for r in downloads],
                         [("/pkg/" + name, True, 200)])
        t = downloads[0]["t"]
        self.assertEqual(downloads[0]["sign"], hashlib.md5(
            (self.KEY + "/pkg/" + name + t).encode("ascii")).hexdigest())


class CustomInstallTest(InstallerTestCase):
    location = "C:\\VelmoraTest\\"

    def setUp(self):
        super().setUp()
        self.target = session.wine_path("VelmoraTest")
        shutil.rmtree(self.target, ignore_errors=True)
        self.addCleanup(shutil.rmtree, self.target, True)
        self.addCleanup(drv.run_wine, session, "reg", "delete", RUN_KEY, "/v", "ORVChina", "/f")

    def test_location_check_options_and_install(self):
        self.start()
        self.custom_panel()
        red, cyan = self.path_state("valid")
        self.assertEqual(red, 0)
        self.assertGreater(cyan, 0, "the Install button should look enabled")

        session.click("path_edit")
        select_field_text()
        # Typed a piece at a time: each state of the text is checked.
        for typed, valid in [("C:", False), ("\\", True)]:
            session.type(typed)
            with self.subTest(text_ends=typed):
                want = (False, True) if valid else (True, False)  # (error shown, Install live)
                seen = []
                try:
                    drv.wait_for(lambda: (lambda s: seen.append(s) or s == want)(
                        tuple(n > 0 for n in self.path_state(
                            "after-%s" % ("valid" if valid else "invalid")))),
                        10, what="(error shown, Install live) == %s" % (want,))
                except drv.DriverError as error:
                    self.fail("%s; saw %s" % (error, seen[-3:]))
        select_field_text()
        session.type(self.location)
        drv.wait_for(lambda: self.path_state("location")[0] == 0, 10,
                     what="no path error for %s" % self.location)

        # The click that ends editing goes no further.
        session.click(LOCATION_LABEL)
        box = lambda name: self.steady_region(AUTORUN_BOX, name)  # noqa: E731
        unticked = box("autorun-off")
        session.click("option_autorun")
        ticked = drv.wait_for(lambda: (lambda b: b if b != unticked else None)(box("autorun-on")),
                              5, what="the autorun box to change")
        session.click("back")
        drv.wait_for(lambda: session.geometry()[2:] == (492, 402), 10, what="the start panel")
        self.custom_panel()
        self.assertTrue(box("autorun-again") == ticked, "autorun box lost its tick")

        session.click("install_custom")
        folder = os.path.join(self.target, "ORVChina")
        self.wait_marker(folder)
        session.click("complete")
        self.assert_exit(1)
        self.assert_unpacked(packages["small"], folder)
        self.assertEqual(self.packages_left(folder), [])
        # Quoted, so a planted C:\Velmora.exe cannot take a blank's place.
        self.assertEqual(self.run_value(), '"C:\\VelmoraTest\\ORVChina\\%s"' % LAUNCHER)


class LanguageTest(InstallerTestCase):
    def test_confirm_question_and_start_panel_follow_locale(self):
        texts = {}
        for env, question in [({"LC_ALL": "en_US.UTF-8"}, CONFIRM_EN),
                              ({"LC_ALL": "zh_CN.UTF-8"}, CONFIRM_ZH)]:
            with self.subTest(locale=env["LC_ALL"]):
                self.start(env)
                shot = self.shot(env["LC_ALL"])
                texts[env["LC_ALL"]] = session.region(shot, START_TEXT_ROW)
                self.assertEqual(self.close_with_confirm(question), question)
                self.assert_exit(1)
        self.assertNotEqual(texts["en_US.UTF-8"], texts["zh_CN.UTF-8"])


class UnusableAnswerTest(InstallerTestCase):
    def test_server_error_ends_the_program(self):
        for answer in ["malformed", "numbers", "ftp", "empty"]:
            with self.subTest(answer=answer):
                session.control("reset=1&answer=" + answer)
                drv.reset_prefix_state(session)
                self.start()
                self.assertEqual(self.dismiss("^%s$" % re.escape(SERVER_ERROR)), SERVER_ERROR)
                self.assert_exit(1)
                self.assertEqual(self.downloads(), [])
                self.assert_nothing_installed()


class DownloadFailureTest(InstallerTestCase):
    def test_retries_failed_downloads_with_fresh_signatures(self):
        session.control("fail_first=3&fail_mode=500")
        self.start()
        session.click("install_now")
        self.wait_marker()
        session.click("complete")
        self.assert_exit(1)
        downloads = self.downloads()
        self.assertEqual([(r["sign_ok"], r["status"]) for r in downloads],
                         [(True, 500)] * 3 + [(True, 200)])
        self.assertEqual(len({r["t"] for r in downloads}), 4, downloads)
        self.assertEqual(self.packages_left(), [])
        self.assert_unpacked(packages["small"], self.folder())

    def test_oversized_announcement_stops_without_retry(self):
        session.control("content_length=8796093022208")
        self.start()
        session.click("install_now")
        self.assertEqual(self.dismiss("^%s$" % NO_DISK_SPACE), NO_DISK_SPACE)
        self.assert_exit(1)
        self.assertEqual(len(self.downloads()), 1)
        self.assertEqual(self.packages_left(), [])

    def test_shortage_dialog_names_needed_space(self):
        # 1 GiB reserve + 1.5 GiB package + 10^15 bytes installed, worked by
        # hand: 1000002684354560 bytes are 931325.07 GiB.
        session.control("zip_size=1610612736&ins_size=1000000000000000")
        self.start()
        self.wait_request()
        session.click("install_now")
        self.assertEqual(self.dismiss("^This installation requires"),
                         SHORTAGE % "931325.07 GB")
        self.assertEqual(self.close_with_confirm(), CONFIRM_EN)
        self.assert_exit(1)
        self.assertEqual(self.downloads(), [])
        self.assert_nothing_installed()

    def test_corrupt_package_reports_occupied_file(self):
        session.control("package=" + packages["corrupt"])
        self.start()
        session.click("install_now")
        self.assertEqual(self.dismiss("^%s$" % FILE_OCCUPIED), FILE_OCCUPIED)
        self.assert_exit(1)
        self.assertEqual(self.packages_left(), [])


class CloseTest(InstallerTestCase):
    def rate_for(self, seconds):
        return max(os.path.getsize(packages["small"]) // seconds, 1)

    def test_no_lets_the_download_complete(self):
        session.control("rate=%d" % self.rate_for(6))
        self.start()
        session.click("install_now")
        self.wait_partial_package()
        self.assertEqual(self.close_with_confirm(answer="dialog_no"), CONFIRM_EN)
        self.wait_marker()
        session.click("complete")
        self.assert_exit(1)
        self.assert_unpacked(packages["small"], self.folder())

    def test_yes_ends_and_removes_the_partial_package(self):
        session.control("rate=%d" % self.rate_for(6))
        self.start()
        session.click("install_now")
        self.wait_partial_package()
        self.assertEqual(self.close_with_confirm(answer="dialog_yes"), CONFIRM_EN)
        self.assert_exit(1)
        self.assertEqual(self.packages_left(), [])
        self.assertFalse(os.path.exists(os.path.join(self.folder(), MARKER)))

    def test_yes_during_a_resumed_attempt_removes_every_part(self):
        size = os.path.getsize(packages["small"])
        session.control("drop_points=%d&rate=%d" % (size * 3 // 10, self.rate_for(12)))
        self.start()
        session.click("install_now")
        self.wait_milestone("attempt_failed", 60, what="the drop")
        kept = self.packages_left()
        self.assertEqual(len(kept), 1, "the dropped attempt kept no part")
        # The next attempt moves the part to a name of its own.
        drv.wait_for(lambda: (lambda left: left and left != kept)(self.packages_left()), 30,
                     what="the resumed attempt's package file")
        self.assertEqual(self.close_with_confirm(answer="dialog_yes"), CONFIRM_EN)
        self.assert_exit(1)
        self.assertEqual(self.packages_left(), [])
        self.assertFalse(os.path.exists(os.path.join(self.folder(), MARKER)))
        # Recorded once the service noticed the connection gone.
        resumed = drv.wait_for(lambda: self.downloads()[1:2], 30,
                               what="the record of the resumed attempt")[0]
        self.assertEqual((resumed["status"], resumed["range"]),
                         (206, "bytes=%d-" % resumed["start"]))
        self.assertLess(resumed["start"] + resumed["bytes_sent"], size,
                        "the resumed attempt ended before the Yes")

    def test_download_done_while_asking_installs_after_no(self):
        size = os.path.getsize(packages["small"])
        session.control("rate=%d" % (size * 2 // 3))  # about 1.5 s
        self.start()
        session.click("install_now")
        self.wait_partial_package()
        session.click("close")
        dialog = session.find_dialog("^%s$" % re.escape(CONFIRM_EN))
        # Nothing is unpacked while the question is open.
        self.assertEqual(self.wait_milestone("download_done", 30), "waits")
        self.assertNotIn("installing", [e for e, _ in self.milestones()])
        self.assertFalse(os.path.exists(os.path.join(self.folder(), LAUNCHER)))
        self.assertEqual([r["bytes_sent"] for r in self.downloads()], [size])
        session.click("dialog_no", dialog)
        self.wait_marker()
        session.click("complete")
        self.assert_exit(1)
        self.assert_unpacked(packages["small"], self.folder())

    def test_close_while_installing_keeps_the_window(self):
        session.control("package=" + packages["many"])
        self.start()
        session.click("install_now")
        self.wait_milestone("installing", 60, what="unpacking to start")
        # The red text shows while the window shakes (about 0.5 s): each
        # press starts the shake again and pictures are taken right away.
        seen = False
        presses = 0
        while not seen and "unpacked" not in [e for e, _ in self.milestones()]:
            x, y, _, _ = session.geometry()
            session.xdotool("mousemove", "--sync", x + drv.POINTS["close"][0],
                            y + drv.POINTS["close"][1], "click", 1)
            presses += 1
            for i in range(3):
                shot = self.shot("installing-%d" % i)
                if sum(map(is_red, session.region(shot, TRY_SHUTDOWN))) > 0:
                    seen = True
                    break
            self.assertEqual(session.dialogs(), [])
            self.assertIsNone(session.installer.poll(), "closed while installing")
        self.assertTrue(seen, "unpacking ended after %d presses on Close before a picture "
                        "showed the red text" % presses)
        self.wait_marker(timeout=180)
        session.click("complete")
        self.assert_exit(1)
        self.assert_unpacked(packages["many"], self.folder())


SIZE_LINE = re.compile(r"^(?P<arrived>[\d.]+ [KMGT]?B) / (?P<total>[\d.]+ [KMGT]?B)"
                       r"  \u00b7  (?P<speed>.+?)  \u00b7  (?P<left>.+)$")
UNITS = {"B": 1, "KB": 1 << 10, "MB": 1 << 20, "GB": 1 << 30, "TB": 1 << 40}


def size_in_bytes(text):
    number, unit = text.split()
    return float(number) * UNITS[unit]


def seconds_left(text):
    """The line's time left in seconds, or None while it is not known."""
    match = re.fullmatch(r"(\d+) (s|min) left", text)
    if not match:
        return None
    return int(match.group(1)) * (60 if match.group(2) == "min" else 1)


class SizeLineTest(InstallerTestCase):
    def size_lines(self):
        """The size line's texts as drawn, parsed, in order."""
        lines = []
        for event, detail in self.milestones():
            if event != "size_line":
                continue
            match = SIZE_LINE.match(detail)
            self.assertIsNotNone(match, "a size line of another form: %r" % detail)
            lines.append(match)
        return lines

    def test_arrived_bytes_count_up_and_the_time_left_down(self):
        size = os.path.getsize(packages["small"])
        session.control("rate=%d" % (size // 12))  # about 12 s
        self.start()
        session.click("install_now")
        timed = lambda: [m for m in self.size_lines() if seconds_left(m["left"]) is not None]
        first = drv.wait_for(lambda: timed()[:1], 60, what="a size line with a time left")[0]
        later = drv.wait_for(
            lambda: [m for m in timed()
                     if seconds_left(m["left"]) < seconds_left(first["left"])][:1], 60,
            what="a later size line with less time left than %r" % first.string)[0]
        self.assertGreater(size_in_bytes(later["arrived"]), size_in_bytes(first["arrived"]),
                           "%r then %r" % (first.string, later.string))
        for line in (first, later):
            self.assertAlmostEqual(size_in_bytes(line["total"]), size, delta=size * 0.01,
                                   msg=line.string)
            self.assertRegex(line["speed"], r"^[\d.]+ [KM]?B/s$")
        self.wait_marker()
        # Once installing starts the line is hidden and no longer changes.
        events = [e for e, _ in self.milestones()]
        self.assertNotIn("size_line", events[events.index("installing"):])


class SecondInstanceTest(InstallerTestCase):
    def start_panel_drawn(self):
        # Without a window manager a minimized Wine window stays mapped, drawn black.
        pixels = session.region(self.shot("state"), START_TEXT_ROW)
        return sum(1 for p in pixels if max(p) > 100) > 50

    def test_second_instance_restores_the_first(self):
        self.start()
        first = session.installer
        main = session.window
        self.assertTrue(self.start_panel_drawn())
        session.click("minimize")
        drv.wait_for(lambda: not self.start_panel_drawn(), 10, what="the window to minimize")
        second = session.start_installer()
        session.installer = first
        try:
            self.assertEqual(second.wait(60), 0)
        finally:
            if second.poll() is None:
                second.kill()
        drv.wait_for(self.start_panel_drawn, 10, what="the window to come back")
        self.assertTrue(session.is_viewable(main))
        self.assertIsNone(first.poll())
        self.assertEqual(self.close_with_confirm(), CONFIRM_EN)
        self.assert_exit(1)


class UseNowTest(InstallerTestCase):
    def test_use_now_starts_the_launcher_in_the_install_folder(self):
        log_dir = session.wine_path("velmora_e2e")
        shutil.rmtree(log_dir, ignore_errors=True)
        os.makedirs(log_dir)
        self.addCleanup(shutil.rmtree, log_dir, True)
        log = os.path.join(log_dir, "launcher.log")
        self.start({"ORV_LAUNCHER_LOG": "C:\\velmora_e2e\\launcher.log"})
        session.click("install_now")
        self.wait_marker()
        session.click("use_now")
        self.assert_exit(1)
        drv.wait_for(lambda: os.path.exists(log), 30, what="the launcher's log")
        with open(log, encoding="utf-8") as f:
            lines = [dict(field.split("=", 1) for field in line.rstrip("\n").split("\t"))
                     for line in f if line.strip()]
        self.assertEqual(len(lines), 1, lines)
        self.assertEqual(lines[0]["cmd"], '"%s\\%s"' % (WIN_FOLDER, LAUNCHER))
        self.assertEqual(lines[0]["cwd"].rstrip("\\"), WIN_FOLDER)


if __name__ == "__main__":
    unittest.main()
