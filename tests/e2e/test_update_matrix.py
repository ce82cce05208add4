"""Updates that fetch only what changed: an installation of the first
edition made by the installer, a save file of the player's beside it, then
the installer run again while the service publishes the second edition
with its manifest. The folder must end as exactly the second edition plus
the player's file, and the service must have sent only the manifest and
the changed entries' spans. Whatever the service does otherwise than it
published is taken over by the whole package, with nothing unverified
placed; a kill at any step leaves the first edition or the second.

    cd tests/e2e && ORV_BUILD_DIR=../../build python3 -m unittest test_update_matrix
"""
import os
import random
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (BUILD, LAUNCHER, MARKER, ROOT, STAGING, InstallerTestCase,  # noqa: E402
                         close_session, drv, open_session)

UNINSTALLER = "uninstall.exe"
RECORD = "orv-files.txt"
SAVE = os.path.join("saves", "slot1.sav")
KIB = 1024
# The service may send this much beyond the changed entries' spans: the
# gaps merged between them (at most 64 KiB each) and a margin.
SLACK = 256 * KIB

session = None
packages = {}  # name -> path
contents = {}  # name -> {entry name: bytes}
DATE_A, DATE_B = (2026, 11, 1, 10, 0, 0), (2026, 12, 1, 12, 0, 0)


def editions(launcher):
    """The first edition (240 files in 12 folders) and the second: twelve
    files changed, three dropped, four added (one in a new folder)."""
    rng = random.Random(5)
    first = [(LAUNCHER, launcher, DATE_A)]
    for i in range(240):
        name = "data/f%02d/p%03d" % (i % 12, i)
        if i % 3:
            first.append((name + ".dat", rng.randbytes(4 * KIB + i * 97), DATE_A))
        else:
            first.append((name + ".txt", (b"line %d of the first edition\r\n" % i) * 200, DATE_A))
    first += [("old/gone%d.txt" % i, b"only the first edition has this\r\n", DATE_A)
              for i in range(3)]
    changed = {name for name, _, _ in first[5:245:20]}
    second = []
    for name, data, date in first:
        if name.startswith("old/"):
            continue
        if name in changed:
            data, date = rng.randbytes(len(data) + 1000), DATE_B
        second.append((name, data, date))
    second += [("added/new%d.txt" % i, b"new in the second edition %d\r\n" % i, DATE_B)
               for i in range(3)]
    second.append(("fresh/folder/fresh.dat", rng.randbytes(9 * KIB), DATE_B))
    return first, second


def write_package(name, path, entries):
    with zipfile.ZipFile(path, "w") as zf:
        for entry, data, date in entries:
            info = zipfile.ZipInfo(entry, date)
            info.compress_type = (zipfile.ZIP_STORED if entry.endswith(".dat")
                                  else zipfile.ZIP_DEFLATED)
            zf.writestr(info, data)
    packages[name] = path
    contents[name] = {entry: data for entry, data, _ in entries}


def make_packages(work):
    with open(os.path.join(BUILD, LAUNCHER), "rb") as f:
        launcher = f.read()
    first, second = editions(launcher)
    write_package("v1", os.path.join(work, "EditionOne.zip"), first)
    write_package("v2", os.path.join(work, "EditionTwo.zip"), second)
    return packages["v1"]


def spans_of(package, names):
    """The bytes of |package|'s entries |names|, each from its local header
    to the next record."""
    with zipfile.ZipFile(packages[package]) as zf:
        infos = sorted(zf.infolist(), key=lambda info: info.header_offset)
        ends = [info.header_offset for info in infos[1:]] + [zf.start_dir]
    return sum(end - info.header_offset for info, end in zip(infos, ends)
               if info.filename in names)


def changed_spans(old, new):
    """The bytes of |new|'s entries that |old| does not have as they are:
    each from its local header to the next record."""
    with zipfile.ZipFile(packages[new]) as zf:
        infos = sorted(zf.infolist(), key=lambda info: info.header_offset)
        ends = [info.header_offset for info in infos[1:]] + [zf.start_dir]
    return sum(end - info.header_offset for info, end in zip(infos, ends)
               if contents[old].get(info.filename) != contents[new][info.filename])


def setUpModule():
    global session
    session = open_session(make_packages, manifests=True)


def tearDownModule():
    close_session()


class UpdateTest(InstallerTestCase):
    maxDiff = None

    def install(self, package, expect_update=None):
        """One run of the installer to its completion panel with |package|
        served; with |expect_update| the run must (or must not) have
        updated in place."""
        session.control("package=" + packages[package])
        self.start()
        session.click("install_now")
        self.wait_marker(timeout=180)
        if expect_update is not None:
            events = [event for event, _ in self.milestones()]
            self.assertEqual("updated" in events, expect_update, self.milestone_summary())
        session.click("complete")
        self.assert_exit(1)

    def install_first_edition(self, record=True):
        """The first edition installed whole, with (or, as an installer that
        kept none made it, without) the record of its files; then the
        player's save."""
        if not record:
            session.control("manifest=0")
        self.install("v1", expect_update=False)
        session.control("reset=1")
        folder = self.folder()
        self.assertEqual(os.path.exists(os.path.join(folder, RECORD)), record)
        os.makedirs(os.path.join(folder, "saves"), exist_ok=True)
        with open(os.path.join(folder, SAVE), "wb") as f:
            f.write(b"the player's progress")

    def installed(self):
        """{path: bytes} of every file in the game folder but the marker, the
        uninstaller and the record, which are checked to be there, and the
        staging folder a kill may leave for the next run."""
        folder = self.folder()
        got = {}
        for parent, folders, files in os.walk(folder):
            if parent == folder and STAGING in folders:
                folders.remove(STAGING)
            for name in files:
                path = os.path.join(parent, name)
                with open(path, "rb") as f:
                    got[os.path.relpath(path, folder).replace(os.sep, "/")] = f.read()
        self.assertIn(MARKER, got)
        self.assertEqual(got.pop(UNINSTALLER, b"")[:2], b"MZ", "no uninstaller")
        del got[MARKER]
        got.pop(RECORD, None)
        return got

    def assert_edition(self, package, kept_old=None):
        """Exactly |package| and the player's save; with |kept_old|, also the
        files only that earlier edition had (a whole package keeps them)."""
        expected = dict(contents[package])
        if kept_old:
            for name, data in contents[kept_old].items():
                expected.setdefault(name, data)
        expected[SAVE.replace(os.sep, "/")] = b"the player's progress"
        got = self.installed()
        wrong = sorted(path for path in set(expected) | set(got)
                       if expected.get(path) != got.get(path))
        self.assertEqual(["%s: %s" % (path, "absent" if path not in got else
                                      "not expected" if path not in expected else
                                      "other bytes") for path in wrong], [])
        self.assertFalse(os.path.exists(os.path.join(self.folder(), STAGING)))
        self.assertEqual(self.packages_left(), [])

    def sent(self):
        """(manifest reads, piece reads, whole downloads, piece bytes sent)."""
        records = session.service_records()
        kinds = [r["kind"] for r in records]
        piece_bytes = sum(r.get("bytes_sent", 0) for r in records if r["kind"] == "piece")
        return (kinds.count("manifest"), kinds.count("piece"), kinds.count("download"),
                piece_bytes)

    def repair(self):
        """"uninstall.exe /repair" from the game folder, as the apps list's
        Modify starts it, run to its completion panel."""
        self.report = os.path.join(session.work, "milestones-repair.txt")
        if os.path.exists(self.report):
            os.remove(self.report)
        env = dict(session.env, **drv.milestone_env(self.report))
        session.stop_installer()
        session.installer = subprocess.Popen(
            [os.path.join(ROOT, "cmake", "wine-run.sh"),
             os.path.join(self.folder(), UNINSTALLER), "/repair"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        session.find_window(width=self.window_width)
        self.wait_milestone("opening_done", 30, what="the end of the opening animation")
        session.click("install_now")
        self.wait_marker(timeout=180)
        self.assertIn("updated", [event for event, _ in self.milestones()],
                      self.milestone_summary())
        session.click("complete")
        self.assert_exit(1)

    def test_a_repair_fetches_only_the_damaged_and_the_missing_file(self):
        self.install_first_edition()
        folder = self.folder()
        damaged, missing = "data/f01/p001.dat", "data/f03/p003.txt"
        path = os.path.join(folder, damaged)
        st = os.stat(path)
        with open(path, "r+b") as f:
            f.seek(100)
            byte = f.read(1)
            f.seek(100)
            f.write(bytes([byte[0] ^ 0x01]))
        # Its size and time as recorded: only reading it finds the flip.
        os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))
        os.remove(os.path.join(folder, missing))
        self.repair()
        self.assert_edition("v1")
        manifests, pieces, downloads, piece_bytes = self.sent()
        self.assertEqual((manifests, downloads), (1, 0))
        self.assertLessEqual(pieces, 3)
        self.assertLessEqual(piece_bytes, 1.05 * spans_of("v1", {damaged, missing}) + SLACK)

    def test_an_update_fetches_only_the_changed_entries(self):
        self.install_first_edition()
        self.install("v2", expect_update=True)
        self.assert_edition("v2")
        manifests, pieces, downloads, piece_bytes = self.sent()
        self.assertEqual((manifests, downloads), (1, 0))
        self.assertGreater(pieces, 0)
        self.assertLessEqual(piece_bytes, 1.05 * changed_spans("v1", "v2") + SLACK)

    def test_an_installation_without_a_record_is_hashed_once(self):
        self.install_first_edition(record=False)
        self.install("v2", expect_update=True)
        # Without a record nothing tells the first edition's files from the
        # player's: what the second edition dropped stays.
        self.assert_edition("v2", kept_old="v1")
        _, _, downloads, piece_bytes = self.sent()
        self.assertEqual(downloads, 0)
        self.assertLessEqual(piece_bytes, 1.05 * changed_spans("v1", "v2") + SLACK)
        # The record is written by this update: the next one reads nothing.
        self.assertTrue(os.path.exists(os.path.join(self.folder(), RECORD)))

    def test_a_service_that_misbehaves_once_is_asked_again(self):
        self.install_first_edition()
        session.control("piece_fail_first=1&piece_fail_mode=corrupt")
        self.install("v2", expect_update=True)
        self.assert_edition("v2")
        self.assertEqual(self.sent()[2], 0)

    def test_a_manifest_that_misses_its_digest_is_refused(self):
        self.install_first_edition()
        session.control("tamper=manifest")
        self.install("v2", expect_update=False)
        self.assert_edition("v2", kept_old="v1")

    def test_a_kill_while_fetching_leaves_the_first_edition_and_the_next_run_updates(self):
        self.install_first_edition()
        before = self.installed()
        session.control("package=" + packages["v2"])
        self.start({"ORV_TEST_KILL_AT": "update_range"})
        session.click("install_now")
        drv.wait_for(lambda: session.installer.poll() is not None, 120,
                     what="the installer to end itself while fetching")
        self.assertEqual(session.installer.poll(), 99, self.milestone_summary())
        self.assertEqual(self.installed(), before, "not the first edition after the kill")
        self.install("v2", expect_update=True)
        self.assert_edition("v2")

    def test_a_kill_in_the_commit_is_finished_or_undone_by_the_next_run(self):
        self.install_first_edition()
        session.control("package=" + packages["v2"])
        # Past the new files moved in, inside the replacements.
        self.start({"ORV_TEST_KILL_IN_COMMIT": "8"})
        session.click("install_now")
        drv.wait_for(lambda: session.installer.poll() is not None, 120,
                     what="the installer to end itself in the commit")
        self.assertEqual(session.installer.poll(), 99, self.milestone_summary())
        self.install("v2", expect_update=True)
        self.assert_edition("v2")


# Each way a range can come back wrong, twice: the range is asked for once
# more, then the whole package is downloaded; the whole package keeps what
# only the first edition had. {name: the service's switches}
MISBEHAVIOURS = {
    "whole": "piece_fail_first=2&piece_fail_mode=whole",
    "416": "piece_fail_first=2&piece_fail_mode=416",
    "other_range": "piece_fail_first=2&piece_fail_mode=other_range",
    "other_total": "piece_fail_first=2&piece_fail_mode=other_total",
    "corrupt": "piece_fail_first=2&piece_fail_mode=corrupt",
    # The package replaced on the server after the first range: every later
    # one is of another version (another ETag).
    "replaced": "piece_change_after=1",
}


def misbehaving_twice(control):
    def test(self):
        self.install_first_edition()
        session.control(control)
        self.install("v2", expect_update=False)
        self.assert_edition("v2", kept_old="v1")
        self.assertEqual(self.sent()[2], 1, "not one whole download")
    return test


for _name, _control in MISBEHAVIOURS.items():
    setattr(UpdateTest, "test_a_range_answered_%s_twice_hands_over_to_the_whole_package" % _name,
            misbehaving_twice(_control))
