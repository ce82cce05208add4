"""The installer against the publisher's deployment: the shipped nginx
configuration (deploy/nginx) serving releases made by
tools/publish_release.py, on 127.0.0.1 with the test CA, and
an installer built for it under Wine (VelmoraInstallerTls.exe, endpoint
https://localhost:8643, by default; ctest runs the group in an environment
of its own with VelmoraInstallerDeploy.exe on 8663, tools/side_env.sh). The
rows nginx cannot stage alone go through tests/deploy/tls_relay.py: a
signature changed on the way, an expired time, a cut connection, a paced
download. An update row publishes a second release and checks that an
installation of the first fetches only the manifest and the changed
entries' byte ranges from nginx.

Releases are signed with the throwaway release key made at configure time
(build/release-keys), as a publisher signs them; VelmoraInstallerDeploy.exe
(and VelmoraInstallerSigned.exe) is built with its public half and takes
nothing else.

    ORV_BUILD_DIR=build python3 -m unittest test_nginx_deployment
"""
import json
import os
import random
import re
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "deploy"))
import e2e_support  # noqa: E402
from e2e_support import (BUILD, LAUNCHER, MARKER, ROOT, SERVER_ERROR, STAGING,  # noqa: E402
                         InstallerTestCase, drv)
import make_demo_package  # noqa: E402
import nginx_deployment  # noqa: E402
import tls_relay  # noqa: E402

# Built for https://localhost:<drv.TLS_PORT>/quill/orv/download: by default
# the Tls build and 8643; ctest runs the group on ports of its own.
INSTALLER = os.environ.get("ORV_E2E_INSTALLER", "VelmoraInstallerTls.exe")
KEY = "VelmoraDemoKey2026abcd"  # the test builds' signing key
TLS = os.path.join(BUILD, "tls")
PUBLISH = os.path.join(ROOT, "tools", "publish_release.py")
RELEASE_KEY = os.path.join(BUILD, "release-keys", "test-release.key")
# The installers built with that key's public half.
WITH_RELEASE_KEY = ("VelmoraInstallerDeploy.exe", "VelmoraInstallerSigned.exe")

# The installer's own files in the game folder, and one of the player's.
UNINSTALLER = "uninstall.exe"
RECORD = "orv-files.txt"
SAVE = "saves/slot1.sav"
KIB = 1024
# Neighbouring changed spans may share a request with this much between
# them (src/update/span_plan.h).
SPAN_MERGE_GAP = 64 * KIB

server = None
packages = {}


def setUpModule():
    global server
    why = nginx_deployment.available()
    if why:
        raise unittest.SkipTest(why)
    if not os.path.isfile(os.path.join(BUILD, INSTALLER)):
        raise unittest.SkipTest("no %s in %s" % (INSTALLER, BUILD))
    work = tempfile.mkdtemp(prefix="velmora-nginx-e2e-")
    os.chmod(work, 0o755)  # nginx's workers run as another user
    # Two sizes: two packages of different content.
    for name, megabytes in (("first", 2), ("second", 3)):
        packages[name] = os.path.join(work, "Velmora%s.zip" % name.capitalize())
        make_demo_package.main(os.path.join(BUILD, LAUNCHER), packages[name], megabytes)
    session = drv.Session(BUILD, work)
    session.installer_name = INSTALLER
    e2e_support.session = session
    try:
        session.start_display()
        # nginx takes the port the installer was built for, as the
        # reference service would.
        drv.hold_ports()
        drv.wait_for_free_ports(time.monotonic() + drv.PORTS_WAIT_SECONDS)
        server = nginx_deployment.NginxDeployment(os.path.join(work, "nginx"), TLS, KEY,
                                                  https_port=drv.TLS_PORT)
        server.start()
    except Exception:
        tearDownModule()
        raise
    drv.env_step.say("run: the tests with %s against nginx on 127.0.0.1:%d"
                     % (INSTALLER, drv.TLS_PORT))


def tearDownModule():
    if server:
        server.stop()
    e2e_support.close_session()


def publish(package, base=None, signed=True):
    """Publishes |package| with the release tool, signed with the test
    release key unless told otherwise; returns its answer."""
    signing = ["--signing-key", RELEASE_KEY] if signed else []
    result = subprocess.run([sys.executable, PUBLISH, "--root", server.root, "--base-url",
                             base or server.public_base] + signing + [package],
                            capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError("publish_release: %s" % result.stderr)
    return json.loads(result.stdout)


def two_releases(launcher):
    """Release one and release two of a game, as [(name, bytes)] in package
    order: the second changes three deflated files, drops one and adds a
    stored one in a folder of its own. The files are large enough
    that the changed ones lie more than a merge gap apart."""
    rng = random.Random(11)
    one = [(LAUNCHER, launcher)]
    one += [("data/part%02d.bin" % i, rng.randbytes(48 * KIB) + bytes(48 * KIB))
            for i in range(16)]
    one += [("readme.txt", b"Velmora, release one\r\n" * 40),
            ("old/gone.txt", b"only release one has this\r\n")]
    changed = {"data/part03.bin": rng.randbytes(50 * KIB) + bytes(40 * KIB),
               "data/part11.bin": rng.randbytes(70 * KIB),
               "readme.txt": b"Velmora, release two\r\n" * 45}
    two = [(name, changed.get(name, data)) for name, data in one if name != "old/gone.txt"]
    two.append(("added/new.dat", rng.randbytes(40 * KIB)))
    return one, two


def write_release(path, entries):
    with zipfile.ZipFile(path, "w") as zf:
        for name, data in entries:
            info = zipfile.ZipInfo(name, (2026, 12, 1, 12, 0, 0))
            info.compress_type = (zipfile.ZIP_STORED if name.endswith(".dat")
                                  else zipfile.ZIP_DEFLATED)
            zf.writestr(info, data)


def spans_not_in(package, earlier):
    """[(offset, end)] of |package|'s entries whose bytes |earlier| ({name:
    bytes}) does not hold as they are: each from its local header to the
    next record, as the manifest gives them."""
    with zipfile.ZipFile(package) as zf:
        infos = sorted(zf.infolist(), key=lambda info: info.header_offset)
        ends = [info.header_offset for info in infos[1:]] + [zf.start_dir]
        return [(info.header_offset, end) for info, end in zip(infos, ends)
                if earlier.get(info.filename) != zf.read(info)]


class NginxDeploymentTest(InstallerTestCase):
    def setUp(self):
        drv.reset_prefix_state(e2e_support.session)
        self.addCleanup(e2e_support.session.stop_installer)
        self.log_start = len(server.log())

    def relay(self, **options):
        relay = tls_relay.TlsRelay(TLS, server.https_port, **options)
        self.addCleanup(relay.stop)
        return relay

    def new_log(self):
        return server.log()[self.log_start:]

    def transfers(self):
        """The package requests since the row began, but those for the
        file's tail only ("bytes=-N": the archive's directory, read first
        to unpack while the package arrives) and the manifest's (read for
        the record of the installed files)."""
        return [line for line in self.new_log() if line["uri"].startswith("/packages/")
                and line["uri"].split("?")[0].endswith(".zip")
                and not line["range"].startswith("bytes=-")]

    def install(self, package):
        """Runs the installer from "Install now" to the completion panel and
        checks the game's files against |package|."""
        self.start()
        e2e_support.session.click("install_now")
        self.wait_marker()
        e2e_support.session.click("complete")
        self.assert_exit(1)
        self.assert_unpacked(package, self.folder())
        self.assertEqual(self.packages_left(), [])

    def installed(self):
        """{path: bytes} of every file in the game folder, "/" separated."""
        folder = self.folder()
        got = {}
        for parent, _, files in os.walk(folder):
            for name in files:
                path = os.path.join(parent, name)
                with open(path, "rb") as f:
                    got[os.path.relpath(path, folder).replace(os.sep, "/")] = f.read()
        return got

    def test_a_whole_installation_from_the_deployment(self):
        answer = publish(packages["first"])
        self.install(packages["first"])
        log = self.new_log()
        requests = [line for line in log if line["uri"].startswith("/quill/orv/download?")]
        self.assertEqual(len(requests), 1, log)
        self.assertRegex(requests[0]["uri"],
                         r"^/quill/orv/download\?version=[\d.]+&mac_address=[0-9A-F]*"
                         r"&platform=\w+$")
        self.assertEqual(requests[0]["status"], "200")
        name = answer["downloadUrl"].rsplit("/", 1)[1]
        downloads = self.transfers()
        self.assertEqual([(d["status"], d["bytes"]) for d in downloads],
                         [("200", answer["zipSize"])], log)
        self.assertRegex(downloads[0]["uri"],
                         r"^/packages/%s\?sign=[0-9a-f]{32}&t=\d+$" % name)

    def test_the_next_release_is_an_update_of_the_manifest_and_the_changed_ranges(self):
        if INSTALLER not in WITH_RELEASE_KEY:
            self.skipTest("%s is built without a release key: it uses no manifest" % INSTALLER)
        work = e2e_support.session.work
        with open(os.path.join(BUILD, LAUNCHER), "rb") as f:
            one, two = two_releases(f.read())
        release_one = os.path.join(work, "VelmoraReleaseOne.zip")
        release_two = os.path.join(work, "VelmoraReleaseTwo.zip")
        write_release(release_one, one)
        write_release(release_two, two)

        publish(release_one)
        self.install(release_one)
        self.assertTrue(os.path.exists(os.path.join(self.folder(), RECORD)),
                        "no record after the first installation: %s" % sorted(self.installed()))
        os.makedirs(os.path.join(self.folder(), "saves"))
        with open(os.path.join(self.folder(), *SAVE.split("/")), "wb") as f:
            f.write(b"the player's progress")

        answer = publish(release_two)
        self.log_start = len(server.log())
        self.start()
        e2e_support.session.click("install_now")
        self.wait_marker(timeout=180)
        self.assertIn("updated", [event for event, _ in self.milestones()],
                      self.milestone_summary())
        e2e_support.session.click("complete")
        self.assert_exit(1)

        # Exactly release two, the player's file and the installer's own.
        got = self.installed()
        self.assertEqual(got.pop(UNINSTALLER, b"")[:2], b"MZ", "no uninstaller")
        for own in (MARKER, RECORD):
            self.assertIn(own, got)
            del got[own]
        expected = dict(two, **{SAVE: b"the player's progress"})
        self.assertEqual(sorted("%s: %s" % (path, "absent" if path not in got else
                                            "not expected" if path not in expected else
                                            "other bytes")
                                for path in set(expected) | set(got)
                                if expected.get(path) != got.get(path)), [])
        self.assertFalse(os.path.exists(os.path.join(self.folder(), STAGING)))
        self.assertEqual(self.packages_left(), [])

        # What nginx served the second run: the answer, the manifest, and
        # ranges of the package, each answered whole with 206.
        log = self.new_log()
        package_path = urllib.parse.urlsplit(answer["downloadUrl"]).path
        manifest_path = urllib.parse.urlsplit(answer["manifestUrl"]).path
        kinds = {"answer": [], "manifest": [], "package": [], "other": []}
        for line in log:
            path = line["uri"].split("?")[0]
            kind = {"/quill/orv/download": "answer", manifest_path: "manifest",
                    package_path: "package"}.get(path, "other")
            kinds[kind].append(line)
        self.assertEqual(kinds["other"], [], log)
        self.assertEqual([line["status"] for line in kinds["answer"]], ["200"], log)
        self.assertEqual([line["status"] for line in kinds["manifest"]], ["200"], log)
        self.assertTrue(kinds["package"], "no range of the package asked: %s" % log)
        ranges = []
        for line in kinds["package"]:
            asked = nginx_deployment.closed_range(line)
            self.assertIsNotNone(asked, "not a closed range: %s" % line)
            self.assertEqual((line["method"], line["status"], int(line["bytes"])),
                             ("GET", "206", asked[1] - asked[0] + 1), line)
            ranges.append(asked)
        # Every changed entry's span was asked for, and little beside them.
        changed = spans_not_in(release_two, dict(one))
        self.assertEqual(len(changed), 4, changed)
        for start, end in changed:
            self.assertTrue(any(first <= start and end - 1 <= last for first, last in ranges),
                            "the span %d-%d was not asked: %s" % (start, end - 1, ranges))
        sent = sum(last - first + 1 for first, last in ranges)
        needed = sum(end - start for start, end in changed)
        self.assertLessEqual(sent, needed + SPAN_MERGE_GAP * (len(changed) - 1),
                             "ranges %s for spans %s" % (ranges, changed))

    def test_an_unsigned_release_is_refused(self):
        if INSTALLER not in WITH_RELEASE_KEY:
            self.skipTest("%s is built without a release key" % INSTALLER)
        answer = publish(packages["first"], signed=False)
        self.assertNotIn("signature", answer)
        self.start()
        self.assertEqual(self.dismiss("^%s$" % re.escape(SERVER_ERROR), timeout=90), SERVER_ERROR)
        self.assert_exit(1)
        self.assert_nothing_installed()
        log = self.new_log()
        self.assertEqual([line["status"] for line in log
                          if line["uri"].startswith("/quill/orv/download?")], ["200"], log)
        self.assertEqual([line for line in log if line["uri"].startswith("/packages/")], [])

    def test_refused_signatures_are_retried_under_a_fresh_one(self):
        relay = self.relay(rewrites=[tls_relay.wrong_signature, tls_relay.expired_time(KEY)])
        publish(packages["first"], base="https://localhost:%d" % relay.port)
        self.install(packages["first"])
        downloads = self.transfers()
        self.assertEqual([d["status"] for d in downloads], ["403", "403", "200"],
                         "%s; through the relay: %s; %s; milestones: %s" % (
                             downloads, relay.requests, relay.events, self.milestone_summary()))
        # The first kept the installer's time (its sign was changed), the
        # second was signed over a time two days back; the accepted one was
        # signed anew at a later time.
        received = [d["uri"] for d in downloads]
        times = [int(re.search(r"t=(-?\d+)", line).group(1)) for line in received]
        self.assertLess(times[0], times[2], received)
        self.assertLess(times[1], times[2] - 86400, received)

    def test_a_cut_download_is_continued_with_its_validator(self):
        size = os.path.getsize(packages["first"])
        relay = self.relay(drop=(1, size * 4 // 10))
        publish(packages["first"], base="https://localhost:%d" % relay.port)
        self.install(packages["first"])
        downloads = self.transfers()
        self.assertEqual(len(downloads), 2, downloads)
        self.assertEqual(relay.body_bytes[0], size * 4 // 10)
        resumed = downloads[1]
        self.assertEqual(resumed["status"], "206", downloads)
        start = int(re.fullmatch(r"bytes=(\d+)-", resumed["range"]).group(1))
        self.assertGreater(start, 0)
        self.assertLessEqual(start, size * 4 // 10)
        self.assertRegex(resumed["if_range"], r'^\\x22.+\\x22$', "the strong validator")
        self.assertEqual(start + int(resumed["bytes"]), size)

    def test_a_release_swapped_mid_download(self):
        size = os.path.getsize(packages["first"])
        relay = self.relay(rate=size // 8)  # about 8 s
        first = publish(packages["first"], base="https://localhost:%d" % relay.port)
        self.start()
        e2e_support.session.click("install_now")
        self.wait_partial_package()
        second = publish(packages["second"])  # straight from nginx
        self.wait_marker()
        e2e_support.session.click("complete")
        self.assert_exit(1)
        # The running download ended with the package it started with.
        self.assert_unpacked(packages["first"], self.folder())
        first_name = first["downloadUrl"].rsplit("/", 1)[1]
        self.assertEqual([line["uri"].split("?")[0] for line in self.transfers()],
                         ["/packages/" + first_name])
        # The next installer gets the new release.
        drv.reset_prefix_state(e2e_support.session)
        self.log_start = len(server.log())
        self.install(packages["second"])
        second_name = second["downloadUrl"].rsplit("/", 1)[1]
        self.assertEqual([line["uri"].split("?")[0] for line in self.transfers()],
                         ["/packages/" + second_name])


if __name__ == "__main__":
    unittest.main()
