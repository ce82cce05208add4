"""Trust matrix: whole installations by the installer built for a service on
HTTPS (VelmoraInstallerTls.exe, endpoint https://localhost:8643), driven as
a user would, while the network or the service tries to hand it something
else than the package the service vouched for. Each row names the attack
and the outcome; every row also checks the service's record of what was
fetched, and over which scheme.

The test CA (build/tls, made at build time) is trusted by the test prefix;
the service's plain-HTTP port 8600 stands for the attacker's downgrade.

The service signs every answer with the throwaway release key made at
configure time (build/release-keys). VelmoraInstallerSigned.exe is the same
installer built with that key's public half: its rows are the attacks on the
answer itself (a missing, foreign or stale signature, a member changed after
signing). The installer built without a key ignores the signature.

    cd tests/e2e && ORV_BUILD_DIR=../../build python3 -m unittest test_trust_matrix
"""
import os
import re
import sys
import typing
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (BUILD, CONFIRM_EN, FILE_OCCUPIED, LAUNCHER, SERVER_ERROR,  # noqa: E402
                         STAGING, InstallerTestCase, close_session, drv, make_sample_packages,
                         open_session)

UNABLE_CONNECT = "Unable connect to server"
INSTALLED = "installed"
TLS_DIR = os.path.join(BUILD, "tls")
TRUSTED = (os.path.join(TLS_DIR, "localhost.pem"), os.path.join(TLS_DIR, "localhost.key"))
UNTRUSTED = (os.path.join(TLS_DIR, "untrusted.pem"), os.path.join(TLS_DIR, "untrusted.key"))
RELEASE_KEYS = os.path.join(BUILD, "release-keys")
SIGNING = ("--release-key", os.path.join(RELEASE_KEYS, "test-release.key"),
           "--other-release-key", os.path.join(RELEASE_KEYS, "other-release.key"))
UNSIGNED_INSTALLER = "VelmoraInstallerTls.exe"
SIGNED_INSTALLER = "VelmoraInstallerSigned.exe"
DAY = 24 * 60 * 60
PLAIN_PACKAGE_URL = "http://localhost:{plain_port}/pkg/VelmoraGame.zip"
SUBSTITUTE_ONLY = "substitute-only.txt"  # a file only the substituted package has

session = None
packages = {}


class Row(typing.NamedTuple):
    name: str
    outcome: str         # INSTALLED, or the text of the message dialog
    control: str = ""    # service switches
    certificate: tuple = TRUSTED
    # (scheme, status, substituted) of each download attempt, in order
    downloads: list = None
    installer: str = UNSIGNED_INSTALLER


def https(status=200, substituted=False):
    return ("https", status, substituted)


ROWS = [
    Row("install_over_https", INSTALLED, downloads=[https()]),
    Row("untrusted_certificate", SERVER_ERROR, certificate=UNTRUSTED, downloads=[]),
    Row("plain_http_package_without_sha256", SERVER_ERROR,
        "sha256=none&download_url=" + PLAIN_PACKAGE_URL, downloads=[]),
    # A digest vouched for over HTTPS makes the plain-HTTP bytes checkable.
    Row("plain_http_package_with_sha256", INSTALLED,
        "download_url=" + PLAIN_PACKAGE_URL, downloads=[("http", 200, False)]),
    # Redirects to plain HTTP are refused, never followed: the attempts fail
    # and the next one, served straight, installs.
    Row("https_package_redirected_to_http", INSTALLED,
        "redirect_first=2&redirect_to=http://localhost:{plain_port}",
        downloads=[https(302), https(302), https()]),
    Row("substituted_package_on_the_first_attempt", INSTALLED,
        "substitute_first=1", downloads=[https(substituted=True), https()]),
    Row("wrong_sha256_on_every_attempt", UNABLE_CONNECT, "sha256=" + "0" * 64,
        downloads=[https()] * 3),
    # Without a release key the signature is never read.
    Row("unsigned_answer_without_a_release_key", INSTALLED, "signature=none",
        downloads=[https()]),
    Row("bad_signature_without_a_release_key", INSTALLED, "signature=garbage",
        downloads=[https()]),
]


def signed(name, outcome, control="", downloads=None):
    return Row(name, outcome, control, downloads=[] if downloads is None else downloads,
               installer=SIGNED_INSTALLER)


# The installer built with the release key: only what the key signed.
SIGNED_ROWS = [
    signed("signed_answer_installs", INSTALLED, downloads=[https()]),
    signed("signed_answer_expiring_in_a_week_installs", INSTALLED, "expires_in=%d" % (7 * DAY),
           downloads=[https()]),
    # A player's clock may be a day off: an hour past is still taken.
    signed("signed_answer_expired_an_hour_ago_installs", INSTALLED, "expires_in=-3600",
           downloads=[https()]),
    signed("signed_answer_expired_two_days_ago", SERVER_ERROR, "expires_in=%d" % (-2 * DAY)),
    signed("unsigned_answer", SERVER_ERROR, "signature=none"),
    signed("signed_by_another_key", SERVER_ERROR, "signature=other"),
    signed("signature_in_openssl_der_form", SERVER_ERROR, "signature=der"),
    signed("signature_not_base64", SERVER_ERROR, "signature=garbage"),
    signed("signed_without_sha256", SERVER_ERROR, "sha256=none"),
    signed("download_url_changed_after_signing", SERVER_ERROR, "tamper=download_url"),
    signed("zip_size_changed_after_signing", SERVER_ERROR, "tamper=zip_size"),
    signed("ins_size_changed_after_signing", SERVER_ERROR, "tamper=ins_size"),
    signed("sha256_changed_after_signing", SERVER_ERROR, "tamper=sha256"),
    signed("expires_moved_after_signing", SERVER_ERROR,
           "expires_in=%d&tamper=expires" % (7 * DAY)),
    # The signed digest still decides what is unpacked.
    signed("substituted_package_with_the_signed_sha256", INSTALLED, "substitute_first=1",
           downloads=[https(substituted=True), https()]),
    signed("plain_http_package_with_the_signed_sha256", INSTALLED,
           "download_url=" + PLAIN_PACKAGE_URL, downloads=[("http", 200, False)]),
]


def substitute_package(launcher, out):
    """A valid package, but not the one the service vouched for."""
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zf:
        zf.write(launcher, LAUNCHER)
        zf.writestr(SUBSTITUTE_ONLY, "unpacked from a package nobody vouched for\r\n")


def setUpModule():
    global session
    for path in TRUSTED + UNTRUSTED:
        if not os.path.isfile(path):
            raise AssertionError("missing test certificate %s (made by the build)" % path)

    def make_packages(work):
        make_sample_packages(work, packages)
        packages["substitute"] = os.path.join(work, "VelmoraSubstitute.zip")
        substitute_package(os.path.join(BUILD, LAUNCHER), packages["substitute"])
        return packages["small"]
    for path in SIGNING[1::2]:
        if not os.path.isfile(path):
            raise AssertionError("missing test release key %s (made at configure time)" % path)
    session = open_session(make_packages, installer=UNSIGNED_INSTALLER, tls=TRUSTED,
                           service_options=SIGNING)


def tearDownModule():
    close_session()


class TrustMatrixTest(InstallerTestCase):
    def run_row(self, row):
        if row.installer != session.installer_name:
            if not os.path.isfile(os.path.join(BUILD, row.installer)):
                raise AssertionError("no %s in %s" % (row.installer, BUILD))
            self.addCleanup(setattr, session, "installer_name", session.installer_name)
            session.installer_name = row.installer
        if row.certificate != TRUSTED:
            self.restart_service(row.certificate)
            self.addCleanup(self.restart_service, TRUSTED)
        control = "package=" + packages["small"] + "&substitute=" + packages["substitute"]
        if row.control:
            control += "&" + row.control
        session.control(control)

        self.start()
        if row.outcome != SERVER_ERROR:
            session.click("install_now")
        if row.outcome == INSTALLED:
            self.wait_marker()
            session.click("complete")
        else:
            self.assertEqual(self.dismiss("^%s$" % re.escape(row.outcome), timeout=90),
                             row.outcome)
        self.assert_exit(1)

        if row.outcome == INSTALLED:
            self.assert_unpacked(packages["small"], self.folder())
        else:
            self.assert_nothing_installed()
        self.assertFalse(os.path.exists(os.path.join(self.folder(), SUBSTITUTE_ONLY)),
                         "the substituted package was unpacked")
        self.assertEqual(self.packages_left(), [])
        requests = [r for r in session.service_records() if r["kind"] == "request"]
        if row.certificate == TRUSTED:
            self.assertEqual([r["scheme"] for r in requests], ["https"])
        else:
            self.assertEqual(requests, [], "answered over a certificate nobody trusts")
        got = [(r["scheme"], r["status"], r.get("substituted", False)) for r in self.downloads()]
        self.assertEqual(got, row.downloads)

    # Over HTTPS the files are written while the package still arrives: the
    # launcher, the archive's first entry, is staged long before the last
    # byte, and placed only once the package is whole and verified.
    def arriving(self, seconds):
        size = os.path.getsize(packages["small"])
        session.control("package=%s&rate=%d" % (packages["small"], size // seconds))
        self.start()
        session.click("install_now")
        staged = os.path.join(self.folder(), STAGING, "t", LAUNCHER)
        drv.wait_for(lambda: os.path.exists(staged), 60,
                     what="the first file unpacked while the package arrives")
        self.assertNotIn("download_done", [e for e, _ in self.milestones()],
                         "the package was whole before anything was unpacked")
        self.assertFalse(os.path.exists(os.path.join(self.folder(), LAUNCHER)),
                         "a file was placed before the package was whole")
        pieces = [(r["scheme"], r["status"]) for r in session.service_records()
                  if r["kind"] == "piece"]
        self.assertEqual(pieces, [("https", 206)], "the archive's tail was not read ahead")

    def test_files_are_written_while_the_package_arrives(self):
        self.arriving(6)
        self.wait_marker()
        session.click("complete")
        self.assert_exit(1)
        self.assert_unpacked(packages["small"], self.folder())
        self.assertEqual(self.packages_left(), [])
        self.assertEqual([(r["scheme"], r["status"]) for r in self.downloads()], [("https", 200)])

    def test_yes_while_unpacking_as_it_arrives_removes_every_file(self):
        self.arriving(10)
        self.assertEqual(self.close_with_confirm(answer="dialog_yes"), CONFIRM_EN)
        self.assert_exit(1)
        self.assert_nothing_installed()
        self.assertEqual(self.packages_left(), [])

    def test_a_broken_entry_leaves_the_package_to_the_whole_file_unpacking(self):
        # The unpacking while the package arrives meets the broken entry,
        # removes what it wrote and gives up; the whole file's unpacking then
        # fails on the same entry, as it does over plain HTTP.
        session.control("package=" + packages["corrupt"])
        self.start()
        session.click("install_now")
        self.assertEqual(self.dismiss("^%s$" % re.escape(FILE_OCCUPIED), timeout=90),
                         FILE_OCCUPIED)
        self.assert_exit(1)
        unpacking = [(e, d) for e, d in self.milestones() if e in ("extracting", "extracted")]
        self.assertEqual(unpacking, [("extracting", ""), ("extracted", "given up"),
                                     ("extracting", ""), ("extracted", "")])
        with zipfile.ZipFile(packages["corrupt"]) as zf:
            broken = next(i.filename for i in zf.infolist()
                          if i.compress_type == zipfile.ZIP_STORED and i.file_size > 4096)
        self.assertFalse(os.path.exists(os.path.join(self.folder(), *broken.split("/"))),
                         "the broken entry was left")
        self.assertEqual(self.packages_left(), [])

    def restart_service(self, certificate):
        session.stop_service()
        session.start_service(packages["small"], *SIGNING, tls=certificate)


def _add_rows():
    for row in ROWS + SIGNED_ROWS:
        def test(self, row=row):
            self.run_row(row)
        test.__name__ = "test_" + row.name
        setattr(TrustMatrixTest, test.__name__, test)


_add_rows()
