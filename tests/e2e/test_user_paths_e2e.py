"""End-to-end rows for the user paths around the installation itself: the
agreement gate and its links, the shortcut options, every message in the
Chinese skin, the status text while installing, the slide show, the web
site at completion and Close on the completion panel.

    cd tests/e2e && ORV_BUILD_DIR=../../build python3 -m unittest test_user_paths_e2e
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import typing
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import *  # noqa: E402,F401,F403  texts, paths, InstallerTestCase
from e2e_support import drv, open_session, close_session  # noqa: E402

ZH = {"LC_ALL": "zh_CN.UTF-8"}
# Wine needs a UTF-8 locale for the package's Chinese file names; C.UTF-8 is
# on every Debian machine and gives the English system.
EN = {"LC_ALL": "C.UTF-8"}
SERVER_ERROR_ZH = "\u670d\u52a1\u9519\u8bef\uff0c\u8bf7\u7a0d\u540e\u518d\u8bd5\uff01"
SHORTAGE_ZH = ("\u672c\u6b21\u6e38\u620f\u5b89\u88c5\u9700\u8981\u81f3\u5c11 %s "
               "\u7684\u786c\u76d8\u7a7a\u95f4\uff0c\u8bf7\u91cd\u65b0\u9009\u62e9\u5b89\u88c5"
               "\u76ee\u5f55\uff01")
INSTALLING_EN = "Installing...It will take about 3 minute. Please wait!~"
INSTALLING_ZH = ("\u6b63\u5728\u5b89\u88c5\uff0c\u65f6\u95f4\u5927\u69823\u5206\u949f\uff0c"
                 "\u8bf7\u7a0d\u4f5c\u7b49\u5f85\uff01~")
UNUSABLE_CONNECT = "Unable connect to server"
SITE = "http://127.0.0.1:8600"  # the test build's agreement site and web site

# Window regions (x, y, width, height) read from the English skin; the
# custom link's element reaches past the window's 6-pixel frame.
INSTALL_BUTTON = drv.element_rect("id_install")
CUSTOM_LINK = (lambda x, y, w, h: (x, y, min(w, 492 - 6 - x), h))(
    *drv.element_rect("id_userinstall"))
BANNER = (6, 6, 480, 240)

session = None
packages = {}


def setUpModule():
    global session
    session = open_session(lambda work: make_sample_packages(work, packages))


def tearDownModule():
    close_session()


class AgreementTest(InstallerTestCase):
    def test_unticking_disables_both_install_buttons_and_ticking_enables_them(self):
        self.start()
        self.wait_request()
        enabled = (self.steady_region(INSTALL_BUTTON, "install-on"),
                   self.steady_region(CUSTOM_LINK, "custom-on"))
        session.click("accept")
        drv.wait_for(lambda: (session.region(self.shot("off"), INSTALL_BUTTON) != enabled[0] and
                              session.region(self.shot("off"), CUSTOM_LINK) != enabled[1]),
                     10, what="both install buttons drawn disabled")
        # Input is taken in order: were either button live, the custom
        # panel could not open below.
        session.click("install_now")
        session.click("custom")
        session.click("accept")
        drv.wait_for(lambda: (self.steady_region(INSTALL_BUTTON, "install-again"),
                              self.steady_region(CUSTOM_LINK, "custom-again")) == enabled,
                     10, what="both install buttons drawn enabled again")
        self.assertEqual(session.geometry()[2:], (492, 402), "a disabled button acted")
        self.custom_panel()
        self.assertEqual(self.downloads(), [])
        self.assertNotIn("first_bytes", [e for e, _ in self.milestones()])
        self.assertEqual(self.close_with_confirm(), CONFIRM_EN)
        self.assert_exit(1)
        self.assertEqual(self.downloads(), [])

    def test_links_open_the_agreement_and_privacy_pages(self):
        with ShellOpenRecorder("links") as recorder:
            self.start(recorder.env)
            session.click("agreement")
            recorder.wait_opened(1, what="the agreement page to be opened")
            session.click("privacy")
            opened = recorder.wait_opened(2, what="the privacy page to be opened")
            self.assertEqual(opened, [SITE + "/Quill/Other/Protocol",
                                      SITE + "/Quill/Other/Privacy"])
            # The panel stays, and still installs.
            self.assertEqual(session.geometry()[2:], (492, 402))
            session.click("install_now")
            self.wait_marker()
            session.click("complete")
            self.assert_exit(1)
        self.assert_unpacked(packages["small"], self.folder())


class CompletionTest(InstallerTestCase):
    def test_web_site_opens_at_completion_and_close_ends_at_once(self):
        with ShellOpenRecorder("site") as recorder:
            self.start(recorder.env)
            session.click("install_now")
            self.wait_marker()
            self.assertEqual(recorder.wait_opened(1, what="the web site"), [SITE + "/"])
            session.click("close")
            self.assert_exit(1, timeout=30)
            self.assertEqual([e for e, _ in self.milestones()].count("dialog"), 0,
                             "Close on the completion panel asked a question")
        self.assert_unpacked(packages["small"], self.folder())


class ShortcutOptionsTest(InstallerTestCase):
    def test_unticked_desktop_and_taskbar_write_only_the_start_menu_link(self):
        target = session.wine_path("VelmoraOptions")
        shutil.rmtree(target, ignore_errors=True)
        self.addCleanup(shutil.rmtree, target, True)
        self.start()
        self.custom_panel()
        session.click("path_edit")
        select_field_text()
        session.type("C:\\VelmoraOptions\\")
        session.click(LOCATION_LABEL)
        for option in ("option_desktop", "option_taskbar"):
            session.click(option)
        session.click("install_custom")
        folder = os.path.join(target, "ORVChina")
        self.wait_marker(folder)
        session.click("complete")
        self.assert_exit(1)
        self.assert_unpacked(packages["small"], folder)
        links = self.shortcuts()
        self.assertEqual({where: os.path.exists(link) for where, link in links.items()},
                         {"desktop": False, "start menu": True, "taskbar": False})


class Message(typing.NamedTuple):
    name: str
    control: str         # service switches
    click: str           # what the user presses first, or None
    text: str            # the drawn message
    stays: bool = False  # the installer goes on after the message


CHINESE_MESSAGES = [
    Message("server_error", "answer=malformed", None, SERVER_ERROR_ZH),
    Message("shortage", "zip_size=1610612736&ins_size=1000000000000000", "install_now",
            SHORTAGE_ZH % "931325.07 GB", stays=True),
    Message("no_disk_space", "content_length=8796093022208", "install_now", NO_DISK_SPACE),
    # The third package whose digest does not match ends the installation.
    Message("cannot_connect", "sha256=" + "0" * 64, "install_now", UNUSABLE_CONNECT),
    Message("file_occupied", "package=corrupt", "install_now", FILE_OCCUPIED),
]


class ChineseMessagesTest(InstallerTestCase):
    def test_every_message_uses_the_chinese_skin(self):
        for row in CHINESE_MESSAGES:
            with self.subTest(message=row.name):
                control = row.control.replace("package=corrupt",
                                              "package=" + packages["corrupt"])
                session.control("reset=1&" + control)
                drv.reset_prefix_state(session)
                self.start(ZH)
                if row.click:
                    self.wait_request()
                    session.click(row.click)
                self.assertEqual(self.dismiss("^%s$" % re.escape(row.text), timeout=90), row.text)
                self.assertEqual(self.dialog_skin, "UICANNOTDOWN")
                if row.stays:
                    self.assertEqual(self.close_with_confirm(CONFIRM_ZH), CONFIRM_ZH)
                    self.assertEqual(self.dialog_skin, "UICANNOTDOWN")
                self.assert_exit(1)
                self.assertEqual(self.packages_left(), [])
                session.stop_installer()


class InstallingTextTest(InstallerTestCase):
    def test_installing_text_follows_the_language(self):
        for env, text in [(EN, INSTALLING_EN), (ZH, INSTALLING_ZH)]:
            with self.subTest(locale=env["LC_ALL"]):
                session.control("reset=1")
                drv.reset_prefix_state(session)
                self.start(env)
                session.click("install_now")
                self.assertEqual(self.wait_milestone("installing", 60), text)
                self.wait_marker()
                session.click("complete")
                self.assert_exit(1)


class SlideShowTest(InstallerTestCase):
    # The first picture changes a second after the opening animation, the
    # next ones every 4 s after a 0.6 s cross-fade.
    PERIOD = 4.6

    def test_banner_changes_its_picture_within_its_period(self):
        self.start()
        first = session.region(self.shot("first"), BANNER)
        second = drv.wait_for(lambda: (lambda p: p if p != first else None)(
            self.steady_region(BANNER, "second", timeout=3 * self.PERIOD)),
            3 * self.PERIOD, what="the banner's second picture")
        drv.wait_for(lambda: self.steady_region(BANNER, "third", timeout=3 * self.PERIOD)
                     not in (first, second), 3 * self.PERIOD, what="the banner's third picture")
        self.assertEqual(self.close_with_confirm(), CONFIRM_EN)
        self.assert_exit(1)


class SmallVolumeShortageTest(InstallerTestCase):
    """The shortage message for a custom location on a 4 GiB volume."""

    def setUp(self):
        super().setUp()
        self.mount = tempfile.mkdtemp(prefix="velmora-volume-")
        self.addCleanup(os.rmdir, self.mount)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4g", "tmpfs", self.mount],
                          capture_output=True).returncode != 0:
            self.skipTest("no right to mount a small volume here")
        self.addCleanup(subprocess.run, ["umount", self.mount], capture_output=True)
        self.drive = os.path.join(session.prefix, "dosdevices", "t:")
        if os.path.lexists(self.drive):
            os.remove(self.drive)
        os.symlink(self.mount, self.drive)
        self.addCleanup(os.remove, self.drive)

    def test_example_sizes_need_five_and_a_half_gigabytes(self):
        session.control("zip_size=1610612736&ins_size=3221225472")
        self.start()
        self.wait_request()
        self.custom_panel()
        session.click("path_edit")
        select_field_text()
        session.type("T:\\Velmora\\")
        session.click(LOCATION_LABEL)
        session.click("install_custom")
        text = SHORTAGE % "5.50 GB"
        self.assertEqual(self.dismiss("^This installation requires"), text)
        self.assertEqual(self.dialog_skin, "ENGUICANNOTDOWN")
        self.assertEqual(self.close_with_confirm(), CONFIRM_EN)
        self.assert_exit(1)
        self.assertEqual(self.downloads(), [])
        self.assertEqual(os.listdir(self.mount), [])


if __name__ == "__main__":
    unittest.main()
