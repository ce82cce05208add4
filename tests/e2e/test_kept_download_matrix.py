"""Downloads that survive a kill: the installer is ended mid-download (every
process of the prefix killed at once, as at a power loss, or its Windows
session ended) and run again. Each row lists its runs and names the earlier
part the last run continues, if any. Every row checks what each ended run
left on the disk, that every other part was gone when the last run's
download started, what the service sent to each run, the installed files
byte for byte, and that no package file or journal is left.

    cd tests/e2e && ORV_BUILD_DIR=../../build python3 -m unittest test_kept_download_matrix
"""
import glob
import hashlib
import os
import shutil
import sys
import typing
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (BUILD, LAUNCHER, LOCATION_LABEL, InstallerTestCase,  # noqa: E402
                         close_session, drv, make_demo_package, open_session, select_field_text)

# One address for every package served here: a changed package differs
# from a kept part by its size and digest alone.
PACKAGE_URL = "http://127.0.0.1:%d/pkg/VelmoraKept.zip" % drv.SERVICE_PORT
# A run that is ended mid-download gets its package over about this long,
# so that the share it is ended at is reached between two polls.
PACED_SECONDS = 10
# What a killed run may have received beyond its journaled bytes: the
# installer hands a chunk to its writer when it is full or 250 ms old and
# journals the written bytes every 0.5 s, so at the paced rate a kill loses
# well under this. The part's run and the run that continues it are sent no
# more than the package and this.
OVERHEAD = 1024 * 1024
# Where a player installs after leaving a download in the default location.
OTHER_LOCATION = "C:\\VelmoraElsewhere\\"
REGISTRATION_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ORVChina"

KILLED = "killed"                # every process of the prefix ended at once
SESSION_ENDED = "session ended"  # a log-off: WM_QUERYENDSESSION, WM_ENDSESSION
INSTALLED = "installed"          # runs to the completion panel

session = None
packages = {}  # name -> path of a package the service can serve


class Run(typing.NamedTuple):
    ends: str               # KILLED, SESSION_ENDED or INSTALLED
    at: float = 0.5         # the share of the package on the disk when it is ended
    package: str = "paced"
    service: dict = {}      # service switches for this run
    before: object = None   # a change to the install folder first: f(case, parts)


class Row(typing.NamedTuple):
    name: str
    runs: tuple
    continues: int = None   # the run whose part the last run continues; None: byte 0


class Part(typing.NamedTuple):
    """What an earlier run (or the test) left in the install folder."""
    path: str
    journal: dict           # the journal's lines after the run ended, or None
    record: dict            # the service's record of the run's download, or None


def plant_bare_part(case, parts):
    """A package file with no journal beside it, holding the package's own
    first MiB: it would continue if it were trusted."""
    os.makedirs(case.folder(), exist_ok=True)
    path = os.path.join(case.folder(), "AppPackZip123.zip")
    with open(packages["paced"], "rb") as source, open(path, "wb") as part:
        part.write(source.read(1024 * 1024))
    parts.append(Part(path, None, None))


def truncate_journal(case, parts):
    """The last part's journal cut in the middle of a line."""
    journal = journal_path(parts[-1].path)
    with open(journal, "r+b") as f:
        f.truncate(os.path.getsize(journal) // 2)


def move_first_part_aside(case, parts):
    """The first run's part leaves the folder, so the next run makes one of
    its own."""
    aside = os.path.join(session.work, "aside")
    os.makedirs(aside, exist_ok=True)
    for path in (parts[0].path, journal_path(parts[0].path)):
        shutil.move(path, os.path.join(aside, os.path.basename(path)))


def put_first_part_back(case, parts):
    """Two parts of the same package: the first run's, older and longer,
    and the second run's. Moving keeps the first one's time."""
    aside = os.path.join(session.work, "aside")
    for path in (parts[0].path, journal_path(parts[0].path)):
        shutil.move(os.path.join(aside, os.path.basename(path)), path)


ROWS = [
    Row("killed_at_half_then_continued", (Run(KILLED), Run(INSTALLED)), continues=0),
    Row("package_changed_between_runs", (Run(KILLED), Run(INSTALLED, package="changed"))),
    Row("bare_package_file_without_journal", (Run(INSTALLED, before=plant_bare_part),)),
    Row("journal_truncated", (Run(KILLED), Run(INSTALLED, before=truncate_journal))),
    # The newest part continues, although the older one holds more.
    Row("two_killed_runs_then_a_third",
        (Run(KILLED, at=0.6), Run(KILLED, at=0.3, before=move_first_part_aside),
         Run(INSTALLED, before=put_first_part_back)), continues=1),
    # No validator, no ranges: nothing is journaled, so nothing continues.
    Row("first_run_without_ranges",
        (Run(KILLED, service={"ignore_ranges": "1"}), Run(INSTALLED))),
    Row("session_ended_then_continued", (Run(SESSION_ENDED), Run(INSTALLED)), continues=0),
    # The continuation is answered with the whole file and no ranges: the
    # part starts over with nothing journaled, and the first run's journal
    # must not stay to vouch for what the file now holds.
    Row("continued_then_answered_whole_without_ranges_then_killed",
        (Run(KILLED), Run(KILLED, service={"ignore_ranges": "1"}), Run(INSTALLED))),
]


def journal_path(package_path):
    return package_path + ".journal"


def read_journal(path):
    """{name: value} of the journal at |path|; None when it is missing."""
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
    except FileNotFoundError:
        return None
    return dict(line.partition(" ")[::2] for line in lines[1:] if line)


def data_end(path):
    """Where the data the file holds from its start ends: the package file
    is made at its whole size (a hole) and filled from the front. 0 while
    there is no file."""
    try:
        fd = os.open(path, os.O_RDONLY)
    except FileNotFoundError:
        return 0
    try:
        return os.lseek(fd, 0, os.SEEK_HOLE)
    finally:
        os.close(fd)


def wait_until(measure, done, timeout, what):
    """Polls measure() until done(value) holds; returns that value. The
    error on a timeout names the last value seen."""
    seen = [None]

    def check():
        seen[0] = measure()
        return done(seen[0])
    try:
        drv.wait_for(check, timeout, what=what)
    except drv.DriverError as error:
        raise drv.DriverError("%s; saw %r" % (error, seen[0])) from None
    return seen[0]


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def setUpModule():
    global session

    def make_packages(work):
        launcher = os.path.join(BUILD, LAUNCHER)
        # About 6.5 and 5.5 MiB: the same first entries, another size and digest.
        for name, megabytes in (("paced", 12), ("changed", 10)):
            packages[name] = os.path.join(work, "Velmora%s.zip" % name.title())
            make_demo_package.main(launcher, packages[name], megabytes)
        return packages["paced"]
    session = open_session(make_packages)


def tearDownModule():
    close_session()


class KeptDownloadMatrixTest(InstallerTestCase):
    def run_row(self, row):
        parts = []
        for run in row.runs:
            if run.before:
                run.before(self, parts)
            package = packages[run.package]
            paced = run.ends != INSTALLED
            switches = {"package": package, "download_url": PACKAGE_URL, "ignore_ranges": "0",
                        "rate": os.path.getsize(package) // PACED_SECONDS if paced else 0}
            switches.update(run.service)
            session.control(urllib.parse.urlencode(switches))
            earlier = len(self.downloads())
            self.start()
            session.click("install_now")
            if paced:
                continuing = bool(parts and parts[-1].journal)
                parts.append(self.end_mid_download(run, package, earlier, continuing))
            else:
                self.finish(row, parts, package, earlier)

    def end_mid_download(self, run, package, earlier, continuing):
        """Ends the running installer once |run.at| of |package| is on the
        disk; returns the part it left. |continuing|: an earlier run's part
        was there to continue."""
        size = os.path.getsize(package)
        self.wait_partial_package()
        path = drv.wait_for(lambda: (self.packages_left() or [None])[0], 30,
                            what="the package file")
        on_disk = wait_until(lambda: data_end(path), lambda end: end >= size * run.at, 60,
                             what="%d%% of %d bytes on the disk" % (run.at * 100, size))
        if run.ends == KILLED:
            drv.kill_prefix(session)
        else:
            drv.end_session(session)
        session.wait_exit(60)
        record = self.wait_downloads(earlier + 1)[-1]
        # No part of this package was there to continue, or the service
        # answered the continuation with the whole file.
        self.assertEqual(record["status"], 200)
        if not continuing:
            self.assertIsNone(record["range"])
        if run.ends == SESSION_ENDED:
            # Neither the question on closing nor any other message.
            self.assertNotIn("dialog", [event for event, _ in self.milestones()],
                             self.milestone_summary())
        self.assertEqual(self.packages_left(), [path])
        journal = read_journal(journal_path(path))
        if record["etag"] is None:
            self.assertEqual(self.journals_left(), [], "a journal without a validator")
            return Part(path, None, record)
        self.assertIsNotNone(journal, "no journal beside %s" % path)
        expected = {"address": PACKAGE_URL, "size": str(size), "sha256": sha256_of(package),
                    "total": str(size), "validator": record["etag"]}
        self.assertEqual({k: journal.get(k) for k in expected}, expected)
        # Never a byte more than the file holds.
        self.assertTrue(0 < int(journal["durable"]) <= data_end(path),
                        "%s durable of %d on the disk" % (journal["durable"], data_end(path)))
        if run.ends == SESSION_ENDED:
            # Recorded as the session ended: at least what the disk held
            # when it began to end.
            self.assertGreaterEqual(int(journal["durable"]), on_disk)
        return Part(path, journal, record)

    def finish(self, row, parts, package, earlier):
        """Lets the last run install |package|, then checks the row."""
        size = os.path.getsize(package)
        kept = parts[row.continues] if row.continues is not None else None
        started = self.wait_milestone("download_started", 60, what="the download to start")
        # The earlier parts were sorted out before the download started.
        stale = [p for part in parts if part is not kept
                 for p in (part.path, journal_path(part.path)) if os.path.exists(p)]
        self.assertEqual(stale, [], "left when the download started")
        self.assertEqual(started, "continued" if kept else "")
        self.wait_marker()
        session.click("complete")
        self.assert_exit(1)
        self.assert_unpacked(package, self.folder())
        self.assertEqual(self.packages_left() + self.journals_left(), [])

        got = self.wait_downloads(earlier + 1)
        summary = [(r["status"], r["range"], r["if_range"], r["start"], r["bytes_sent"])
                   for r in got]
        self.assertEqual(len(got), earlier + 1, summary)
        last = got[-1]
        seen = (last["status"], last["range"], last["if_range"], last["start"],
                last["bytes_sent"])
        if kept:
            durable = int(kept.journal["durable"])
            self.assertEqual(seen, (206, "bytes=%d-" % durable, kept.journal["validator"],
                                    durable, size - durable), summary)
            self.assertLessEqual(kept.record["bytes_sent"] + last["bytes_sent"], size + OVERHEAD,
                                 summary)
        else:
            self.assertEqual(seen, (200, None, None, 0, size), summary)

    def test_killed_in_one_location_then_installed_in_another(self):
        """The player leaves a download killed in the default location and
        installs somewhere else: the next run clears the first location's
        part, journal and folder, and touches nothing else there."""
        first = self.folder()
        package = packages["paced"]
        session.control(urllib.parse.urlencode(
            {"package": package, "download_url": PACKAGE_URL, "ignore_ranges": "0",
             "rate": os.path.getsize(package) // PACED_SECONDS}))
        self.start()
        session.click("install_now")
        part = self.end_mid_download(Run(KILLED), package, len(self.downloads()), False)
        self.assertIsNotNone(part.journal, "no journal beside %s" % part.path)
        elsewhere = session.wine_path("VelmoraElsewhere", "ORVChina")
        self.addCleanup(shutil.rmtree, os.path.dirname(elsewhere), True)
        # The next rows' installer would find the game there.
        self.addCleanup(drv.run_wine, session, "reg", "delete", REGISTRATION_KEY, "/f")

        session.control(urllib.parse.urlencode(
            {"package": package, "download_url": PACKAGE_URL, "rate": 0}))
        self.start()
        self.custom_panel()
        session.click("path_edit")
        select_field_text()
        session.type(OTHER_LOCATION)
        session.click(LOCATION_LABEL)  # ends editing
        session.click("install_custom")
        self.wait_marker(elsewhere)
        session.click("complete")
        self.assert_exit(1)
        self.assert_unpacked(package, elsewhere)
        self.assertFalse(os.path.exists(first), "left in the first location: %s" % (
            os.listdir(first) if os.path.isdir(first) else first))

    def test_link_at_a_kept_parts_name_is_never_written_through(self):
        """A killed run's part is replaced by a link to a file of the
        player's of the same size, its journal kept: continuing it would
        cut that file to the journaled bytes and write the rest of the
        package into it. The next run leaves the link alone and downloads
        from byte 0."""
        package = packages["paced"]
        session.control(urllib.parse.urlencode(
            {"package": package, "download_url": PACKAGE_URL, "ignore_ranges": "0",
             "rate": os.path.getsize(package) // PACED_SECONDS}))
        self.start()
        session.click("install_now")
        part = self.end_mid_download(Run(KILLED), package, len(self.downloads()), False)
        self.assertIsNotNone(part.journal, "no journal beside %s" % part.path)
        outside = session.wine_path("VelmoraPlayerFile.bin")
        self.addCleanup(lambda: os.path.exists(outside) and os.remove(outside))
        with open(outside, "wb") as f:
            f.write(os.urandom(os.path.getsize(part.path)))
        before = sha256_of(outside)
        os.remove(part.path)
        os.symlink(outside, part.path)

        earlier = len(self.downloads())
        session.control(urllib.parse.urlencode(
            {"package": package, "download_url": PACKAGE_URL, "rate": 0}))
        self.start()
        session.click("install_now")
        self.assertEqual(self.wait_milestone("download_started", 60), "")
        self.wait_marker()
        session.click("complete")
        self.assert_exit(1)
        self.assertEqual(sha256_of(outside), before, "the run wrote through the link")
        self.assert_unpacked(package, self.folder())
        self.assertEqual(self.wait_downloads(earlier + 1)[-1]["range"], None)

    # --- helpers ---------------------------------------------------------------

    def journals_left(self):
        return glob.glob(os.path.join(self.folder(), "*.journal*"))

    def wait_downloads(self, count):
        """The service's download records once there are |count|: a killed
        run's is written when the service finds the connection gone."""
        return wait_until(self.downloads, lambda got: len(got) >= count, 30,
                          what="%d download records" % count)


def _add_rows():
    for row in ROWS:
        def test(self, row=row):
            self.run_row(row)
        test.__name__ = "test_" + row.name
        setattr(KeptDownloadMatrixTest, test.__name__, test)


_add_rows()
