"""Unpacking matrix: an earlier installation made by the installer itself,
then the installer run again with a newer package while something goes
wrong. A run that fails must leave the earlier installation as it was, byte
for byte with its times and attributes, and nothing of the newer package
(no file, no folder, no staging folder, no package file). A run killed at
any instant leaves something the next run finishes: after it the newer
package is installed whole.

    cd tests/e2e && ORV_BUILD_DIR=../../build python3 -m unittest test_unpack_matrix
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import typing
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (BUILD, ROOT, FILE_OCCUPIED, LAUNCHER, LOCATION_LABEL, MARKER,  # noqa: E402
                         NO_DISK_SPACE, STAGING, WIN_FOLDER, InstallerTestCase, close_session,
                         differences, drv, flip_entry_byte, open_session, select_field_text,
                         snapshot)

INSTALLED = "installed"
CANNOT_UPDATE = ("The game folder cannot be updated now: an installation cut short there "
                 "cannot be finished or undone. Close the game and try again.")
# A folder of the player's outside the game, in the prefix's drive C.
OUTSIDE = "VelmoraPlayerDocuments"
UNINSTALLER = "uninstall.exe"
KIB = 1024
MIB = 1024 * KIB

# The small volume: a tmpfs mapped as this drive of the prefix. The
# installer keeps 1 GiB free beside the package and the game, so a volume
# it accepts at all is a little larger than that, and larger again by the
# copy of the installer the earlier installation keeps (uninstall.exe):
# a test build's is some 24 MiB, and grows with the code.
VOLUME_DRIVE = "u:"
VOLUME_BYTES = 1024 * MIB + 32 * MIB
VOLUME_LOCATION = "U:\\Velmora\\"
PAGE = 4096  # what tmpfs takes for each started page of a file
# Of what the newer package takes on the volume, the part left free for it
# when the volume is filled during its download.
FILL_SHARE = 0.9

session = None
packages = {}  # name -> path of a package the service can serve
contents = {}  # name -> [(entry name, bytes)] of that package, in archive order


class Row(typing.NamedTuple):
    name: str
    outcome: str              # INSTALLED, or the text of the message the run ends with
    package: str              # the newer package, run over an installation of "a"
    fault: str = None         # HOLD: a file near its end held open; FILL: the volume
                              # filled during the download, to a share of what it needs
    attributes: bool = False  # a read-only and a hidden file in the earlier installation
    volume: bool = False      # both installations on a small volume
    control: object = None    # a function giving the service switches for the newer run


class Crash(typing.NamedTuple):
    name: str
    package: str
    kill: str                 # EXTRACTING, WRITING or COMMIT


HOLD, FILL = "hold", "fill"
EXTRACTING, WRITING, COMMIT = "extracting", "writing", "commit"
HELD_ENTRY = "data/config.txt"
READ_ONLY_ENTRY, HIDDEN_ENTRY = "readme.txt", "data/levels/level1.txt"


def true_size_answer(name):
    """The service announces the bytes the package really holds, not what
    its entries declare."""
    return lambda: "ins_size=%d" % sum(len(data) for _, data in contents[name])


ROWS = [
    # Large entries come first, so much is written before the held one.
    Row("file_held_open_near_the_end", FILE_OCCUPIED, "b", fault=HOLD),
    Row("read_only_and_hidden_files_replaced", INSTALLED, "b", attributes=True),
    Row("read_only_and_hidden_files_kept_when_the_run_fails", FILE_OCCUPIED, "b_corrupt",
        attributes=True),
    Row("corrupt_entry_last", FILE_OCCUPIED, "b_corrupt"),
    # Many small files: each takes a whole page while the declared total
    # counts bytes, so the declared size passes and the writing runs out.
    Row("volume_full_at_90_percent", NO_DISK_SPACE, "b_many", fault=FILL, volume=True,
        control=lambda: "rate=40000"),
    Row("name_windows_refuses_last", FILE_OCCUPIED, "b_bad_name"),
    Row("declared_size_over_the_volume", NO_DISK_SPACE, "b_declares", volume=True,
        control=true_size_answer("b_declares")),
]

class Link(typing.NamedTuple):
    name: str
    link: str                 # where the link stands, under the install folder
    target: str               # what it leads to, under the player's documents
    staging: tuple = ()       # folders of a staging made first, under it


# A journal of a commit that placed two of the game's files: acted on, it
# would take both back into the staging and delete them with it.
JOURNAL_FILE = "journal.txt"
JOURNAL_OF_GAME_FILES = b"orv unpack journal 2\nM data\\big0.bin\nR readme.txt\nend 2\n"

LINKS = [
    # Read as staging a run left before its commit: removed by walking into it.
    Link("link_at_the_staging_name", STAGING, ""),
    # Read as the journal of a commit cut short.
    Link("link_at_the_journal_name", STAGING + "/journal", JOURNAL_FILE, staging=("t",)),
    Link("link_under_the_staging_tree", STAGING + "/t", "t", staging=("",)),
]

CRASHES = [
    # The big package: the kill lands before the unpacking can end.
    Crash("killed_when_extracting_begins", "b_big", EXTRACTING),
    Crash("killed_while_writing", "b_big", WRITING),
    Crash("killed_in_the_middle_of_the_commit", "b", COMMIT),
]


# --- packages ---------------------------------------------------------------------


def entries_a(launcher):
    rng = random.Random(11)
    return [
        (LAUNCHER, launcher),
        ("data/big0.bin", rng.randbytes(1 * MIB)),
        ("data/big1.bin", rng.randbytes(768 * KIB)),
        (HIDDEN_ENTRY, b"level one, first edition\r\n" * 40),
        ("data/levels/level2.txt", b"level two, first edition\r\n" * 40),
        (READ_ONLY_ENTRY, b"Velmora, first edition\r\n"),
        ("same.txt", b"the same in both editions\r\n"),
        ("only_in_a.txt", b"only the first edition has this\r\n"),
        (HELD_ENTRY, b"quality=low\r\n"),
    ]


def entries_b(launcher):
    """Mostly the same names with other bytes, new files and folders; large
    entries first, the held one last."""
    rng = random.Random(22)
    return [
        ("data/big0.bin", rng.randbytes(1 * MIB)),
        ("data/big1.bin", rng.randbytes(768 * KIB)),
        ("data/new_big.bin", rng.randbytes(512 * KIB)),
        (LAUNCHER, launcher),
        ("new/sub/fresh.txt", b"new in the second edition\r\n"),
        ("new/empty/", b""),
        (HIDDEN_ENTRY, b"level one, second edition\r\n" * 40),
        ("data/levels/level3.txt", b"level three\r\n" * 40),
        (READ_ONLY_ENTRY, b"Velmora, second edition\r\n"),
        ("same.txt", b"the same in both editions\r\n"),
        (HELD_ENTRY, b"quality=high\r\n"),
    ]


def write_package(name, path, entries, date):
    """Random data stored, the rest deflated, in the order given, every
    entry dated |date| (the installer gives its files their entry's time)."""
    with zipfile.ZipFile(path, "w") as zf:
        for entry, data in entries:
            info = zipfile.ZipInfo(entry, date)
            info.compress_type = (zipfile.ZIP_STORED if entry.endswith((".bin", ".dat"))
                                  else zipfile.ZIP_DEFLATED)
            zf.writestr(info, data)
    packages[name] = path
    contents[name] = entries


def corrupt_entry(path, name):
    """Changes one data byte of the stored entry |name|: it still lists
    fine, its CRC check fails."""
    with zipfile.ZipFile(path) as zf:
        info = zf.getinfo(name)
    flip_entry_byte(path, info)


def declare_size(path, name, size):
    """Makes both headers of entry |name| declare |size| uncompressed bytes;
    its data stays what it was."""
    with zipfile.ZipFile(path) as zf:
        info = zf.getinfo(name)
        central = zf.start_dir
    with open(path, "r+b") as f:
        f.seek(info.header_offset + 22)
        f.write(size.to_bytes(4, "little"))
        while True:
            f.seek(central)
            header = f.read(46)
            if header[:4] != b"PK\x01\x02":
                raise ValueError("no central header for %s" % name)
            name_len, extra_len, comment_len = (int.from_bytes(header[i:i + 2], "little")
                                                for i in (28, 30, 32))
            if f.read(name_len).decode() == name:
                f.seek(central + 24)
                f.write(size.to_bytes(4, "little"))
                return
            central += 46 + name_len + extra_len + comment_len


# The editions' entry dates differ, so a replaced file shows in its time too.
DATE_A, DATE_B = (2026, 11, 1, 10, 0, 0), (2026, 12, 1, 12, 0, 0)


def make_packages(work):
    with open(os.path.join(BUILD, LAUNCHER), "rb") as f:
        launcher = f.read()
    a, b = entries_a(launcher), entries_b(launcher)
    write_package("a", os.path.join(work, "EditionA.zip"), a, DATE_A)
    write_package("b", os.path.join(work, "EditionB.zip"), b, DATE_B)
    rng = random.Random(33)
    corrupt = b + [("data/zz_last.dat", rng.randbytes(3000))]
    write_package("b_corrupt", os.path.join(work, "EditionBCorrupt.zip"), corrupt, DATE_B)
    corrupt_entry(packages["b_corrupt"], "data/zz_last.dat")
    write_package("b_bad_name", os.path.join(work, "EditionBBadName.zip"),
                  b + [("data/bad?name.txt", b"a name Windows refuses\r\n")], DATE_B)
    # The earlier files changed first, then the small ones that fill the volume.
    changed = [e for e in b if not e[0].endswith(".bin")]
    write_package("b_many", os.path.join(work, "EditionBMany.zip"),
                  changed + [("many/f%04d.txt" % i, b"%099d\n" % i) for i in range(1000)], DATE_B)
    # Declares almost 4 GB in one entry of 14 bytes.
    write_package("b_declares", os.path.join(work, "EditionBDeclares.zip"),
                  b + [("data/huge.txt", b"not that big\r\n")], DATE_B)
    declare_size(packages["b_declares"], "data/huge.txt", 0xF0000000)
    # 96 MiB more, so that the writing takes a while.
    write_package("b_big", os.path.join(work, "EditionBBig.zip"),
                  b + [("data/pack%02d.bin" % i, rng.randbytes(8 * MIB)) for i in range(12)], DATE_B)
    return packages["a"]


def setUpModule():
    global session
    session = open_session(make_packages)


def tearDownModule():
    close_session()


# --- what is on disk --------------------------------------------------------------


def installed_over(old, new):
    """{path: bytes or "folder"} of package |new| installed over |old|: the
    files only |old| had stay."""
    expected = {}
    for package in (old, new):
        for entry, data in contents[package]:
            parts = entry.rstrip("/").split("/")
            for depth in range(1, len(parts)):
                expected[os.path.join(*parts[:depth])] = "folder"
            expected[os.path.join(*parts)] = "folder" if entry.endswith("/") else data
    return expected


class UnpackMatrixCase(InstallerTestCase):
    maxDiff = None  # a failure lists every path that differs
    def run_row(self, row):
        location = None
        if row.volume:
            mount = self.small_volume()
            location = VOLUME_LOCATION
            folder = os.path.join(mount, "Velmora", "ORVChina")
        else:
            folder = self.folder()
        self.install("a", location, folder)
        if row.attributes:
            self.set_attributes(folder)
        if row.fault == HOLD:
            self.hold(WIN_FOLDER + "\\" + HELD_ENTRY.replace("/", "\\"))
        before = snapshot(folder)

        control = "package=" + packages[row.package]
        if row.control:
            control += "&" + row.control()
        session.control(control)
        self.start()
        self.choose(location)
        if row.fault == FILL:
            self.fill_volume(mount, folder, row.package)
        if row.outcome == INSTALLED:
            self.wait_marker(folder)
            session.click("complete")
            self.assert_exit(1)
            self.assert_installed_over("a", row.package, folder)
            return
        try:
            text = self.dismiss("^%s$" % re.escape(row.outcome), timeout=90)
        except drv.DriverError as error:
            raise drv.DriverError("%s; dialogs: %s; reported: %s" % (
                error, session.dialogs(), self.milestone_summary())) from None
        self.assertEqual(text, row.outcome)
        self.assert_exit(1)
        # The whole earlier installation and nothing else: no file or folder
        # of the newer package, no staging folder, no package file.
        self.assertEqual(differences(before, snapshot(folder)), [])

    def run_crash(self, crash):
        folder = self.folder()
        self.install("a")
        session.control("package=" + packages[crash.package])
        if crash.kill == WRITING:
            self.start()
            session.click("install_now")
            self.wait_staged(folder)
            session.stop_installer()
            self.assertNotIn("extracted", dict(self.milestones()),
                             "killed only after the unpacking had ended")
        else:
            # The installer ends itself at the step: a kill from outside
            # could land after a quick unpacking had already ended.
            if crash.kill == COMMIT:
                kill = {"ORV_TEST_KILL_IN_COMMIT":
                        str(self.middle_of_commit("a", crash.package))}
            else:
                kill = {"ORV_TEST_KILL_AT": "extracting"}
            self.start(kill)
            session.click("install_now")
            # A run that goes on to completion never got the kill.
            drv.wait_for(lambda: session.installer.poll() is not None or
                         "completed" in dict(self.milestones()), 120,
                         what="the installer to end itself at the %s" % crash.kill)
            self.assertEqual(session.installer.poll(), 99, self.milestone_summary())
        # The next run finishes the job, whatever the kill left.
        self.install(crash.package)
        self.assert_installed_over("a", crash.package, folder)

    def run_link(self, row):
        """Someone who can write the game folder planted a link at one of
        the unpacking's own names, leading to the player's documents. The
        next run never reaches through it: it removes the link itself and
        installs, or, where the system cannot remove a link without
        reaching through it (Wine), says the folder cannot be updated
        before a byte is downloaded. The documents stay as they were, and so
        does the game when the run ends with the message."""
        folder = self.folder()
        self.install("a")
        outside = session.wine_path(OUTSIDE)
        self.addCleanup(shutil.rmtree, outside, True)
        for name, data in [("letter.txt", b"mine\r\n"), ("t/photo.jpg", b"a photo"),
                           (JOURNAL_FILE, JOURNAL_OF_GAME_FILES)]:
            os.makedirs(os.path.dirname(os.path.join(outside, name)), exist_ok=True)
            with open(os.path.join(outside, name), "wb") as f:
                f.write(data)
        staging = os.path.join(folder, STAGING)
        for made in row.staging:
            os.makedirs(os.path.join(staging, made), exist_ok=True)
        os.symlink(os.path.join(outside, row.target), os.path.join(folder, row.link))
        documents = snapshot(outside)
        before = snapshot(folder)

        session.control("package=" + packages["b"])
        self.start()
        session.click("install_now")
        drv.wait_for(lambda: session.dialogs() or "completed" in dict(self.milestones()), 120,
                     what="a message or the completion panel")
        self.assertEqual(differences(documents, snapshot(outside)), [],
                         "the run reached through the link; dialogs: %s" % session.dialogs())
        if "completed" in dict(self.milestones()):
            self.wait_marker(folder)
            session.click("complete")
            self.assert_exit(1)
            self.assertFalse(os.path.lexists(staging))
            return
        self.assertEqual(self.dismiss("^%s$" % re.escape(CANNOT_UPDATE)), CANNOT_UPDATE)
        self.assert_exit(1)
        self.assertNotIn("download_started", dict(self.milestones()), self.milestone_summary())
        self.assertEqual(differences(before, snapshot(folder)), [])

    # --- helpers ---------------------------------------------------------------

    def other_volume(self):
        """A small tmpfs (another volume, as a second drive is), mounted for
        this test; skips it where mounting is not allowed. Returns its Linux
        path."""
        mount = tempfile.mkdtemp(prefix="velmora-other-volume-")
        self.addCleanup(os.rmdir, mount)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % (64 * MIB), "tmpfs",
                           mount], capture_output=True).returncode != 0:
            self.skipTest("no right to mount another volume here")
        self.addCleanup(self.unmount, mount)
        # An installer still running holds files there: it goes first.
        self.addCleanup(session.stop_installer)
        return mount

    def install(self, package, location=None, folder=None):
        """A whole installation of |package|, as the user makes it."""
        session.control("package=" + packages[package])
        self.start()
        self.choose(location)
        self.wait_marker(folder or self.folder(), timeout=180)
        session.click("complete")
        self.assert_exit(1)

    def choose(self, location):
        """"Install now", or the custom panel's Install with |location| typed."""
        if not location:
            session.click("install_now")
            return
        session.click("custom")
        drv.wait_for(lambda: session.geometry()[2:] == (492, 472), 10, what="the custom panel")
        session.click("path_edit")
        select_field_text()
        session.type(location)
        session.click(LOCATION_LABEL)  # ends editing
        session.click("install_custom")

    def assert_installed_over(self, old, new, folder, follow_links=False):
        """Exactly package |new| installed over |old|: every file with its
        bytes, the marker and the uninstaller, nothing else (no staging
        folder, no package); with |follow_links|, behind links too."""
        expected = installed_over(old, new)
        got = {}
        for parent, dirs, files in os.walk(folder, followlinks=follow_links):
            for name in dirs:
                got[os.path.relpath(os.path.join(parent, name), folder)] = "folder"
            for name in files:
                path = os.path.join(parent, name)
                with open(path, "rb") as f:
                    got[os.path.relpath(path, folder)] = f.read()
        self.assertIn(MARKER, got)
        del got[MARKER]
        # Every completed installation puts the installer itself there.
        self.assertEqual(got.pop(UNINSTALLER, b"")[:2], b"MZ", "no uninstaller in " + folder)
        wrong = sorted(path for path in set(expected) | set(got)
                       if expected.get(path) != got.get(path))
        self.assertEqual(["%s: %s" % (path, "absent" if path not in got else
                                      "not expected" if path not in expected else
                                      "other bytes") for path in wrong], [])

    def set_attributes(self, folder):
        """Makes one file of the installation read-only and another hidden,
        as Windows reports them."""
        for flag, entry in (("+r", READ_ONLY_ENTRY), ("+h", HIDDEN_ENTRY)):
            path = WIN_FOLDER + "\\" + entry.replace("/", "\\")
            out = drv.run_wine(session, "attrib", flag, path)
            self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
            shown = drv.run_wine(session, "attrib", path).stdout
            self.assertIn(flag[1].upper(), shown.split(path)[0], shown)

    def small_volume(self):
        """A tmpfs of VOLUME_BYTES and the installer's size mapped as
        VOLUME_DRIVE; skips the test where mounting is not allowed. Returns
        its Linux path."""
        size = VOLUME_BYTES + os.path.getsize(os.path.join(BUILD, session.installer_name))
        mount = tempfile.mkdtemp(prefix="velmora-unpack-volume-")
        self.addCleanup(os.rmdir, mount)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs",
                           mount], capture_output=True).returncode != 0:
            self.skipTest("no right to mount a small volume here")
        self.addCleanup(self.unmount, mount)
        drive = os.path.join(session.prefix, "dosdevices", VOLUME_DRIVE)
        if os.path.lexists(drive):
            os.remove(drive)
        os.symlink(mount, drive)
        self.addCleanup(os.remove, drive)
        # An installer still running holds files there: it goes first.
        self.addCleanup(session.stop_installer)
        return mount

    def unmount(self, mount):
        if subprocess.run(["umount", mount], capture_output=True).returncode != 0:
            subprocess.run(["umount", "-l", mount], check=True, capture_output=True)

    def fill_volume(self, mount, folder, package):
        """While the package arrives (slowly), takes the volume's free space
        down to what the rest of the package needs and FILL_SHARE of what
        the unpacking writes."""
        self.wait_partial_package(60)
        arriving = drv.wait_for(lambda: [p for p in self.packages_left(folder)], 10,
                                what="the package file")[0]
        st = os.stat(arriving)
        package_rest = max(0, os.path.getsize(packages[package]) - st.st_blocks * 512)
        unpacked = sum(max(1, -(-len(data) // PAGE)) * PAGE
                       for entry, data in contents[package] if not entry.endswith("/"))
        volume = os.statvfs(mount)
        free = volume.f_bavail * volume.f_frsize
        leave = package_rest + int(unpacked * FILL_SHARE)
        with open(os.path.join(mount, "filler"), "wb") as f:
            os.posix_fallocate(f.fileno(), 0, free - leave)
        self.assertNotIn("extracting", dict(self.milestones()),
                         "the unpacking began before the volume was filled")

    def wait_staged(self, folder):
        """Waits until the unpacking has written a file into its staging
        folder (polled often: the writing takes about a second)."""
        staging = os.path.join(folder, STAGING)

        def staged():
            for parent, _, files in os.walk(staging):
                for name in files:
                    try:
                        if os.path.getsize(os.path.join(parent, name)) > 0:
                            return True
                    except OSError:
                        pass
            return False
        try:
            drv.wait_for(staged, 120, step=0.02, what="a file written into %s" % staging)
        except drv.DriverError as error:
            raise drv.DriverError("%s; reported: %s" % (error, self.milestone_summary()))

    def middle_of_commit(self, old, new):
        """A rename in the middle of the commit of |new| over |old|: at most
        one for each file of |new| (a new folder moves whole, with what it
        holds), and one more for each file |old| had, moved aside first."""
        old_files = {e for e, _ in contents[old] if not e.endswith("/")}
        new_files = [e for e, _ in contents[new] if not e.endswith("/")]
        return (len(new_files) + len(old_files.intersection(new_files))) // 2


class UnpackMatrixTest(UnpackMatrixCase):
    def test_a_data_folder_moved_to_another_volume_is_updated_and_uninstalled(self):
        """The player moved the game's data folder to another volume and
        left a link in its place. An update replaces the files behind it all
        or nothing, staged on that volume (a rename across volumes fails),
        and the link stays a link. The uninstaller removes the link itself,
        never what it leads to."""
        folder = self.folder()
        self.install("a")
        mount = self.other_volume()
        data = os.path.join(folder, "data")
        shutil.move(data, os.path.join(mount, "data"))
        os.symlink(os.path.join(mount, "data"), data)

        self.install("b")

        self.assertTrue(os.path.islink(data), "the link was replaced")
        self.assert_installed_over("a", "b", folder, follow_links=True)
        self.assertEqual([p for p in os.listdir(os.path.join(mount, "data")) if p == STAGING], [])
        behind = snapshot(mount)
        uninstall = subprocess.run(
            [os.path.join(ROOT, "cmake", "wine-run.sh"), os.path.join(BUILD, "run_command.exe"),
             "--uninstall-string", "quiet"], env=session.env, capture_output=True, timeout=300)
        self.assertEqual(differences(behind, snapshot(mount)), [],
                         "the uninstaller reached through the link (it ended with %d)" %
                         uninstall.returncode)
        if uninstall.returncode == 0:
            # The copy in the temporary folder removes the folder last.
            drv.wait_for(lambda: not os.path.lexists(folder), 60, what="the folder to go")
        else:
            # A system that cannot remove the link itself (Wine) keeps it,
            # with what a later uninstall needs.
            self.assertEqual(uninstall.returncode, 1, uninstall.stderr)
            self.assertEqual(sorted(os.listdir(folder)), sorted(["data", MARKER, UNINSTALLER]))


def _add_rows():
    for row in ROWS:
        def test(self, row=row):
            self.run_row(row)
        test.__name__ = "test_" + row.name
        setattr(UnpackMatrixTest, test.__name__, test)
    for link in LINKS:
        def test(self, link=link):
            self.run_link(link)
        test.__name__ = "test_" + link.name
        setattr(UnpackMatrixTest, test.__name__, test)
    for crash in CRASHES:
        def test(self, crash=crash):
            self.run_crash(crash)
        test.__name__ = "test_" + crash.name
        setattr(UnpackMatrixTest, test.__name__, test)


_add_rows()
