"""Tests for tools/publish_release.py: what it refuses (with the reason, and
nothing written), every archive the installer's unpacking tests show it
refusing (tests/archive/refused_archives.py), what it publishes (the answer's
members, the package byte for byte under a name the installer signs over,
the release signature that openssl verifies with the public key), the
manifest beside the package (each span read from the published file holds
its whole entry), that it answers for the copy it serves and trusts a file
under the package's name only by its bytes, and that a release swap never
shows a reader half a file nor takes the earlier package away."""

import base64
import contextlib
import hashlib
import io
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import struct
import threading
import time
import unittest
import zipfile
import zlib
from unittest import mock

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The installer's refusal rows, shared with its unpacking tests.
SHARED_ROWS = os.path.join(os.path.dirname(TOOLS), "tests", "archive")
for folder in (TOOLS, SHARED_ROWS):
    if folder not in sys.path:
        sys.path.insert(0, folder)

import publish_release  # noqa: E402
import refused_archives  # noqa: E402
import release_signature  # noqa: E402

SCRIPT = os.path.join(TOOLS, "publish_release.py")
MAKE_KEYS = os.path.join(TOOLS, "make_release_test_keys.sh")
BASE = "https://dl.example.com"
DAY = 24 * 3600


class Keys:
    """Release keys made once for the module, outside every service folder."""
    tmp = None
    test = test_public = other = other_public = p384 = None


def setUpModule():
    # Built once here, not inside a run's time limit.
    publish_release.package_check()
    Keys.tmp = tempfile.mkdtemp(prefix="publish-release-keys-")
    d = os.path.join(Keys.tmp, "release-keys")
    subprocess.run([MAKE_KEYS, d], check=True, capture_output=True, timeout=60)
    Keys.test = os.path.join(d, "test-release.key")
    Keys.test_public = os.path.join(d, "test-release-public.pem")
    Keys.other = os.path.join(d, "other-release.key")
    Keys.other_public = os.path.join(d, "other-release-public.pem")
    Keys.p384 = os.path.join(Keys.tmp, "p384.key")
    subprocess.run(["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt",
                    "ec_paramgen_curve:P-384", "-out", Keys.p384],
                   check=True, capture_output=True, timeout=60)


def tearDownModule():
    shutil.rmtree(Keys.tmp)


def openssl_verifies(public_pem, message, signature_b64):
    """openssl's own verdict on a raw r||s signature, given in its DER form."""
    with tempfile.NamedTemporaryFile(suffix=".der") as der:
        der.write(release_signature.raw_to_der(base64.b64decode(signature_b64)))
        der.flush()
        result = subprocess.run(["openssl", "dgst", "-sha256", "-verify", public_pem,
                                 "-signature", der.name], input=message,
                                capture_output=True, timeout=60)
    return result.returncode == 0 and result.stdout.strip() == b"Verified OK"


def make_zip(path, entries, method=zipfile.ZIP_DEFLATED):
    """|entries|: [(name, bytes)]; a name ending in / is a folder."""
    with zipfile.ZipFile(path, "w", method) as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name)
            if not name.endswith("/"):
                info.compress_type = method
            archive.writestr(info, data)
    return path


GAME = [("orvlauncher.exe", b"MZ launcher"), ("data/", b""), ("data/level1.pak", b"x" * 5000)]


class Unseekable:
    """A stream zipfile cannot seek back in: it writes data descriptors."""

    def __init__(self, f):
        self.f = f

    def write(self, data):
        return self.f.write(data)

    def flush(self):
        self.f.flush()


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def read_manifest(path):
    """(package line's fields, [entry line's fields]) of a manifest file,
    each line split at its first eight blanks (the name is the rest)."""
    text = read_bytes(path).decode("utf-8")
    assert text.endswith("\n"), "the last line is not ended: %r" % text[-40:]
    lines = text[:-1].split("\n")
    assert lines[0] == "orv-manifest 1", lines[0]
    package = lines[1].split(" ")
    assert package[0] == "package", lines[1]
    entries = []
    for line in lines[2:]:
        fields = line.split(" ", 8)
        assert fields[0] == "entry", line
        entries.append(fields[1:])
    return package[1:], entries


def inflate_span(span, method, compressed):
    """The bytes of the entry whose local header starts |span|, read from
    the span alone."""
    assert span[:4] == b"PK\x03\x04", span[:4]
    name_bytes, extra_bytes = struct.unpack("<HH", span[26:30])
    start = 30 + name_bytes + extra_bytes
    data = span[start:start + compressed]
    assert len(data) == compressed, "the span ends inside the entry's data"
    if method == 0:
        return data
    return zlib.decompressobj(-15).decompress(data)


def random_bytes(count, seed=3):
    return random.Random(seed).randbytes(count)


def remove_if_there(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


class PublishReleaseTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="publish-release-")
        self.addCleanup(shutil.rmtree, self.work)
        # mkdtemp makes it 0700; a service's folder must be reachable by nginx.
        os.chmod(self.work, 0o755)
        self.root = os.path.join(self.work, "root")

    def run_tool(self, package, base=BASE, *flags):
        return subprocess.run([sys.executable, SCRIPT, "--root", self.root, "--base-url", base,
                               *flags, package], capture_output=True, text=True, timeout=60)

    def tree(self):
        """Every file under the service folder, with its bytes."""
        found = {}
        for folder, _, files in os.walk(self.root):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    found[os.path.relpath(os.path.join(folder, name), self.root)] = f.read()
        return found

    def test_refuses_what_the_installer_could_not_install(self):
        not_zip = os.path.join(self.work, "notes.zip")
        with open(not_zip, "wb") as f:
            f.write(b"PK not really a zip")
        corrupt = make_zip(os.path.join(self.work, "corrupt.zip"), GAME, zipfile.ZIP_STORED)
        with open(corrupt, "r+b") as f:  # a byte of the stored launcher
            data = f.read()
            f.seek(data.index(b"MZ launcher"))
            f.write(b"mz")
        cases = [
            # minizip takes an end record at the archive's first byte for none.
            ("empty.zip", [], "not a zip archive the installer can read"),
            ("folders.zip", [("data/", b"")], "holds no files"),
            ("nolauncher.zip", [("data/level1.pak", b"x")], "no orvlauncher.exe at its top"),
            ("deep.zip", [("bin/orvlauncher.exe", b"MZ")], "no orvlauncher.exe at its top"),
            ("climb.zip", GAME + [("../evil.dll", b"x")], "'..' component"),
            ("dots.zip", GAME + [("data/. ./x", b"x")], "'..' component"),
            ("absolute.zip", GAME + [("/windows/x.dll", b"x")], "absolute name"),
            ("backslash.zip", GAME + [("\\windows\\x.dll", b"x")], "absolute name"),
            ("drive.zip", GAME + [("C:evil.dll", b"x")], "colon"),
            ("device.zip", GAME + [("data/CON.txt", b"x")], "device name"),
            ("port.zip", GAME + [("com\u00b9", b"x")], "device name"),
            ("star.zip", GAME + [("data/a*b", b"x")], "forbids"),
            ("own.zip", GAME + [("uninstall.exe", b"MZ")], "the installer writes itself"),
            ("marker.zip", GAME + [("./.qlmcps", b"")], "the installer writes itself"),
            ("record.zip", GAME + [("ORV-Files.txt", b"orv-record 1\n")],
             "the installer writes itself"),
            ("bzip2.zip", None, "compression method 12"),
            ("notes.zip", None, "not a zip archive"),
            ("corrupt.zip", None, "fails its CRC check"),
            ("missing.zip", None, "is not a file"),
        ]
        for name, entries, reason in cases:
            with self.subTest(name):
                path = os.path.join(self.work, name)
                if name == "bzip2.zip":
                    make_zip(path, GAME, zipfile.ZIP_BZIP2)
                elif entries is not None:
                    make_zip(path, entries)
                result = self.run_tool(path)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("refused", result.stderr)
                self.assertIn(reason, result.stderr)
                self.assertFalse(os.path.exists(self.root), "wrote something: %s" % name)

    def test_refuses_every_archive_the_installer_refuses(self):
        # Over an earlier release: no copy of a refused package is left.
        publish_release.publish(make_zip(os.path.join(self.work, "Game.zip"), GAME),
                                self.root, BASE)
        before = self.tree()
        for row in refused_archives.REFUSED:
            with self.subTest(row.fixture):
                path = os.path.join(self.work, row.fixture)
                row.write(path)
                result = self.run_tool(path)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("refused", result.stderr)
                self.assertIn(row.reason, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(self.tree(), before, "wrote something: %s" % row.fixture)

    def test_the_installed_size_is_the_installers_plan(self):
        # A name given twice is written once, as its last copy.
        package = make_zip(os.path.join(self.work, "Game.zip"),
                           GAME + [("Data/./LEVEL1.pak.", b"y" * 300)])
        answer, _ = publish_release.publish(package, self.root, BASE)
        self.assertEqual(answer["insSize"], str(11 + 300))

    def test_takes_what_the_installer_unpacks(self):
        # Info-ZIP's ZIP64 records (sizes in the extra field) and a name
        # with the line separator U+2028 in it: both an installer unpacks.
        tree = os.path.join(self.work, "tree")
        for name, data in GAME + [("data/line\u2028total 1.txt", b"text")]:
            path = os.path.join(tree, *name.split("/"))
            if name.endswith("/"):
                os.makedirs(path, exist_ok=True)
                continue
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        package = os.path.join(self.work, "Game64.zip")
        subprocess.run(["zip", "-r", "-q", "-fz", package, "."], cwd=tree, check=True,
                       timeout=60)
        result = self.run_tool(package)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(json.loads(result.stdout)["insSize"], str(11 + 5000 + 4))

    def test_the_manifest_spans_hold_each_entry_the_installer_writes(self):
        noise = random_bytes(4000)
        # (name, data, method): stored and deflated, a folder, an empty file,
        # and a name given twice, its later copy kept under the plan's name.
        entries = [("orvlauncher.exe", b"MZ launcher", zipfile.ZIP_DEFLATED),
                   ("data/", b"", zipfile.ZIP_STORED),
                   ("data/level1.pak", b"x" * 5000, zipfile.ZIP_DEFLATED),
                   ("noise.bin", noise, zipfile.ZIP_STORED),
                   ("empty.txt", b"", zipfile.ZIP_DEFLATED),
                   ("Data/./LEVEL1.pak.", b"y" * 300, zipfile.ZIP_DEFLATED)]
        kept = {"orvlauncher.exe": b"MZ launcher", "noise.bin": noise, "empty.txt": b"",
                "Data\\LEVEL1.pak.": b"y" * 300}

        def python_zip(path, descriptors=False, prefix=b""):
            with open(path, "wb") as f:
                f.write(prefix)
                with zipfile.ZipFile(Unseekable(f) if descriptors else f, "w") as archive:
                    for name, data, method in entries:
                        info = zipfile.ZipInfo(name)
                        info.compress_type = method
                        archive.writestr(info, data)

        # A name with the line separator U+2028 in it: only "\\n" ends a line.
        zip64_files = {"orvlauncher.exe": b"MZ launcher", "noise.bin": noise,
                       "data\\line\u2028total 1.txt": b"text"}

        def info_zip64(path):
            tree = os.path.join(self.work, "tree")
            for name, data in zip64_files.items():
                name = name.replace("\\", "/")
                os.makedirs(os.path.join(tree, os.path.dirname(name)), exist_ok=True)
                with open(os.path.join(tree, name), "wb") as f:
                    f.write(data)
            subprocess.run(["zip", "-r", "-q", "-fz", path, "."], cwd=tree, check=True,
                           timeout=60)

        cases = [("deflated and stored", python_zip, kept),
                 ("data descriptors", lambda p: python_zip(p, descriptors=True), kept),
                 ("bytes before the archive", lambda p: python_zip(p, prefix=b"MZ stub" * 99),
                  kept),
                 ("Info-ZIP's ZIP64 records", info_zip64, zip64_files)]
        for case, write, files in cases:
            with self.subTest(case):
                shutil.rmtree(self.root, ignore_errors=True)
                package = os.path.join(self.work, "Game.zip")
                remove_if_there(package)
                write(package)
                answer, _ = publish_release.publish(package, self.root, BASE)
                published = read_bytes(os.path.join(
                    self.root, "packages", answer["downloadUrl"].rsplit("/", 1)[1]))
                manifest = os.path.join(self.root, "packages",
                                        answer["manifestUrl"].rsplit("/", 1)[1])
                self.assertEqual(answer["manifestUrl"], answer["downloadUrl"] + ".manifest")
                self.assertEqual(hashlib.sha256(read_bytes(manifest)).hexdigest(),
                                 answer["manifestSha256"])
                package_line, lines = read_manifest(manifest)
                self.assertEqual(package_line, [str(len(published)), answer["sha256"]])
                self.assertEqual(sorted(line[-1] for line in lines), sorted(files))
                offsets = [int(line[0]) for line in lines]
                self.assertEqual(offsets, sorted(offsets))
                for offset, span, method, compressed, size, crc, sha256, name in lines:
                    offset, span = int(offset), int(span)
                    # What a range request for offset..offset+span-1 gets.
                    piece = published[offset:offset + span]
                    data = inflate_span(piece, int(method), int(compressed))
                    self.assertEqual((len(data), "%08x" % zlib.crc32(data),
                                      hashlib.sha256(data).hexdigest()),
                                     (int(size), crc, sha256), name)
                    self.assertEqual(data, files[name], name)
                    self.assertIn(method, ("0", "8"))
                    # The span ends where the archive's next record starts.
                    self.assertIn(published[offset + span:offset + span + 4],
                                  (b"PK\x03\x04", b"PK\x01\x02"), name)

    def test_a_file_under_the_package_name_stays_only_with_the_same_bytes(self):
        package = make_zip(os.path.join(self.work, "Game.zip"), GAME)
        with open(package, "rb") as f:
            data = f.read()
        answer = publish_release.publish(package, self.root, BASE)[0]
        packages = os.path.join(self.root, "packages")
        name = answer["downloadUrl"].rsplit("/", 1)[1]
        target = os.path.join(packages, name)
        other = bytearray(data)
        other[len(data) // 2] ^= 0xFF
        elsewhere = os.path.join(self.work, "elsewhere.zip")
        shutil.copyfile(package, elsewhere)
        old_time = 1600000000
        # (case, the bytes under the name before publishing again or a link
        # to the very package, kept)
        cases = [("the same bytes", data, True),
                 ("the same size, other bytes", bytes(other), False),
                 ("shorter", data[:-1], False),
                 ("a link to the same bytes", None, False)]
        for case, before, kept in cases:
            with self.subTest(case):
                os.remove(target)
                if before is None:
                    os.symlink(elsewhere, target)
                else:
                    with open(target, "wb") as f:
                        f.write(before)
                    os.utime(target, (old_time, old_time))
                inode = os.lstat(target).st_ino
                result = self.run_tool(package)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(json.loads(result.stdout), answer)
                self.assertFalse(os.path.islink(target))
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), data)
                # Kept whole: the same file, and the time nginx's ETag is of.
                self.assertEqual(os.stat(target).st_ino == inode, kept)
                self.assertEqual(os.stat(target).st_mtime == old_time, kept)
                self.assertEqual("replaced" in result.stderr, not kept, result.stderr)
                self.assertEqual(sorted(os.listdir(packages)), [name, name + ".manifest"])

    def test_the_answer_is_of_the_copy_it_serves(self):
        package = make_zip(os.path.join(self.work, "Game.zip"), GAME)
        copy_in = publish_release.copy_in

        def copy_damaged(source, folder):
            temporary, sha256 = copy_in(source, folder)
            with open(temporary, "r+b") as f:
                f.write(b"X")  # what the disk gave back is not what was read
            return temporary, sha256

        stderr = io.StringIO()
        with mock.patch.object(publish_release, "copy_in", copy_damaged), \
                contextlib.redirect_stderr(stderr):
            status = publish_release.main(["--root", self.root, "--base-url", BASE, package])
        self.assertEqual(status, 1, stderr.getvalue())
        self.assertIn("failed: the copy in", stderr.getvalue())
        self.assertIn("differs", stderr.getvalue())
        self.assertFalse(os.path.exists(self.root))

    def test_refuses_a_base_address_the_installer_would_sign_wrongly(self):
        package = make_zip(os.path.join(self.work, "Game.zip"), GAME)
        for base in ("https://dl.example.com/", "https://dl.example.com/games",
                     "ftp://dl.example.com", "https://dl_example.com", "dl.example.com"):
            with self.subTest(base):
                result = self.run_tool(package, base)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("--base-url", result.stderr)
        for base, warning in (("http://dl.example.com", "plain HTTP"),
                              ("https://localhost:8643", "covers no path")):
            with self.subTest(base):
                result = self.run_tool(package, base)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(warning, result.stderr)

    def test_publishes_the_answer_and_the_package_byte_for_byte(self):
        package = make_zip(os.path.join(self.work, "Velmora Game-1.2.zip"), GAME)
        result = self.run_tool(package)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(self.root, "release", "current.json"), encoding="utf-8") as f:
            answer = json.load(f)
        with open(package, "rb") as f:
            data = f.read()
        sha256 = hashlib.sha256(data).hexdigest()
        name = "Velmora_Game_1_2_%s.zip" % sha256[:16]
        manifest = os.path.join(self.root, "packages", name + ".manifest")
        self.assertEqual(answer, {"downloadUrl": BASE + "/packages/" + name,
                                  "zipSize": str(len(data)), "insSize": str(11 + 5000),
                                  "sha256": sha256,
                                  "manifestUrl": BASE + "/packages/" + name + ".manifest",
                                  "manifestSha256": hashlib.sha256(
                                      read_bytes(manifest)).hexdigest()})
        self.assertEqual(json.loads(result.stdout), answer)
        self.assertIn("not signed", result.stderr)
        with open(os.path.join(self.root, "packages", name), "rb") as f:
            self.assertEqual(f.read(), data)
        # Readable by the web server's own user, whoever published.
        for path in (os.path.join(self.root, "packages", name), manifest,
                     os.path.join(self.root, "release", "current.json"),
                     os.path.join(self.root, "release", "releases.json")):
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o644, path)
        # Nothing half-written is left beside them.
        self.assertEqual(sorted(os.listdir(os.path.join(self.root, "packages"))),
                         [name, name + ".manifest"])
        self.assertEqual(sorted(os.listdir(os.path.join(self.root, "release"))),
                         ["current.json", "releases.json"])

    def test_a_signed_release_verifies_over_its_members_as_written(self):
        package = make_zip(os.path.join(self.work, "Game.zip"), GAME)
        with open(package, "rb") as f:
            sha256 = hashlib.sha256(f.read()).hexdigest()
        # (flags, days the answer lasts or None for no expires member)
        cases = [([], 30), (["--expires-days", "7"], 7), (["--expires-days", "0"], None)]
        for flags, days in cases:
            with self.subTest(flags=flags):
                before = int(time.time())
                result = self.run_tool(package, BASE, "--signing-key", Keys.test, *flags)
                after = int(time.time())
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertNotIn("not signed", result.stderr)
                with open(os.path.join(self.root, "release", "current.json"), "rb") as f:
                    answer = json.loads(f.read().decode("utf-8"))
                self.assertEqual(json.loads(result.stdout), answer)
                members = ["downloadUrl", "zipSize", "insSize", "sha256"]
                members += [] if days is None else ["expires"]
                members += ["manifestUrl", "manifestSha256", "signature", "manifestSignature"]
                self.assertEqual(list(answer), members)
                self.assertEqual(answer["sha256"], sha256)
                if days is not None:
                    self.assertRegex(answer["expires"], r"^[0-9]+$")
                    self.assertLessEqual(before + days * DAY, int(answer["expires"]))
                    self.assertLessEqual(int(answer["expires"]), after + days * DAY)
                five = [answer["downloadUrl"], answer["zipSize"], answer["insSize"],
                        answer["sha256"], answer.get("expires", "")]
                seven = five + [answer["manifestUrl"], answer["manifestSha256"]]
                # Installers already shipped check the five lines; new ones
                # take the manifest only under the seven.
                for member, message in (
                        ("signature", release_signature.signed_message(*five)),
                        ("manifestSignature",
                         release_signature.manifest_signed_message(*seven))):
                    self.assertTrue(openssl_verifies(Keys.test_public, message,
                                                     answer[member]), member)
                    self.assertFalse(openssl_verifies(Keys.other_public, message,
                                                      answer[member]), member)
                self.assertEqual(os.stat(os.path.join(self.root, "release", "current.json"))
                                 .st_mode & 0o777, 0o644)

    def test_refuses_a_key_the_installers_could_not_trust_or_the_service_would_serve(self):
        package = make_zip(os.path.join(self.work, "Game.zip"), GAME)
        os.makedirs(os.path.join(self.root, "keys"))
        inside = os.path.join(self.root, "keys", "release.key")
        shutil.copyfile(Keys.test, inside)
        linked_root = os.path.join(self.work, "linked-root")
        os.symlink(self.root, linked_root)
        link_in_root = os.path.join(self.root, "keys", "link.key")
        os.symlink(Keys.test, link_in_root)
        garbage = os.path.join(self.work, "garbage.key")
        with open(garbage, "wb") as f:
            f.write(b"not a key\n")
        # (name, flags, the service folder given, reason)
        cases = [
            ("p384", ["--signing-key", Keys.p384], self.root, "not a P-256 key"),
            ("public half", ["--signing-key", Keys.test_public], self.root, "public key"),
            ("garbage", ["--signing-key", garbage], self.root, "private key"),
            ("missing", ["--signing-key", os.path.join(self.work, "absent.key")], self.root,
             "not a file"),
            ("inside", ["--signing-key", inside], self.root, "inside the service's folder"),
            ("inside, root by a link", ["--signing-key", inside], linked_root,
             "inside the service's folder"),
            ("a link inside", ["--signing-key", link_in_root], self.root,
             "inside the service's folder"),
            ("negative expiry", ["--signing-key", Keys.test, "--expires-days", "-1"],
             self.root, "--expires-days"),
        ]
        before = self.tree()
        for name, flags, root, reason in cases:
            with self.subTest(name):
                result = subprocess.run(
                    [sys.executable, SCRIPT, "--root", root, "--base-url", BASE, *flags,
                     package], capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("refused", result.stderr)
                self.assertIn(reason, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(self.tree(), before, "wrote something: %s" % name)

    def test_a_signature_that_does_not_verify_is_never_published(self):
        package = make_zip(os.path.join(self.work, "Game.zip"), GAME)
        # openssl answering with a signature that is no signature of this key.
        wrong = release_signature.sign(Keys.other, b"another message")
        with mock.patch.object(release_signature, "sign", return_value=wrong):
            with self.assertRaisesRegex(publish_release.Refused, "does not verify"):
                publish_release.publish(package, self.root, BASE, Keys.test)
        self.assertFalse(os.path.exists(self.root))

    def test_a_swap_keeps_the_earlier_package_and_never_shows_half_an_answer(self):
        first = make_zip(os.path.join(self.work, "Game.zip"), GAME)
        second = make_zip(os.path.join(self.work, "Game2.zip"), GAME + [("data/new.pak", b"n")])
        current = os.path.join(self.root, "release", "current.json")
        answers = [publish_release.publish(first, self.root, BASE)[0]]
        seen, problems, done = set(), [], threading.Event()

        def read_while_publishing():
            while not done.is_set():
                try:
                    with open(current, encoding="utf-8") as f:
                        seen.add(json.load(f)["sha256"])
                except (OSError, ValueError) as error:
                    problems.append(repr(error))

        reader = threading.Thread(target=read_while_publishing)
        reader.start()
        try:
            for i in range(20):
                answers.append(publish_release.publish(second if i % 2 == 0 else first,
                                                       self.root, BASE)[0])
        finally:
            done.set()
            reader.join(30)
        self.assertEqual(problems, [])
        self.assertLessEqual(seen, {a["sha256"] for a in answers})
        names = {a[member].rsplit("/", 1)[1] for a in answers
                 for member in ("downloadUrl", "manifestUrl")}
        self.assertEqual(sorted(os.listdir(os.path.join(self.root, "packages"))), sorted(names))

    def test_folders_are_made_for_the_web_server_whatever_the_umask(self):
        package = make_zip(os.path.join(self.work, "Game.zip"), GAME)
        self.root = os.path.join(self.work, "srv", "velmora")
        result = subprocess.run(["sh", "-c", 'umask 077 && exec "$@"', "sh", sys.executable,
                                 SCRIPT, "--root", self.root, "--base-url", BASE, package],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        for folder in ("..", ".", "packages", "release"):
            path = os.path.normpath(os.path.join(self.root, folder))
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o755, path)

    def test_refuses_a_root_the_web_server_could_not_read(self):
        package = make_zip(os.path.join(self.work, "Game.zip"), GAME)
        # (folder made first, its mode; the root is work/srv/root)
        rows = [("srv", 0o700), ("srv", 0o754), ("srv/root", 0o750), ("srv/root", 0o711),
                ("srv/root/packages", 0o700), ("srv/root/release", 0o751)]
        for folder, mode in rows:
            with self.subTest(folder=folder, mode=oct(mode)):
                shutil.rmtree(os.path.join(self.work, "srv"), ignore_errors=True)
                self.root = os.path.join(self.work, "srv", "root")
                path = os.path.join(self.work, folder)
                os.makedirs(path)
                os.chmod(path, mode)
                before = self.tree()
                result = self.run_tool(package)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("%s is mode %04o" % (path, mode), result.stderr)
                self.assertEqual(self.tree(), before)
                self.assertFalse(os.path.exists(os.path.join(self.root, "release",
                                                             "current.json")))

    def test_rollback_goes_back_one_release_at_a_time_signed_afresh(self):
        names, packages = [], []
        for i in range(3):
            package = make_zip(os.path.join(self.work, "Game%d.zip" % i),
                               GAME + [("data/v%d.pak" % i, b"v" * i)])
            result = self.run_tool(package, BASE, "--signing-key", Keys.test,
                                   "--expires-days", "3")
            self.assertEqual(result.returncode, 0, result.stderr)
            packages.append(json.loads(result.stdout))
            names.append(packages[-1]["downloadUrl"].rsplit("/", 1)[1])

        def run(*flags):
            return subprocess.run([sys.executable, SCRIPT, "--root", self.root, *flags],
                                  capture_output=True, text=True, timeout=60)

        def check_current(index, listed, withdrawn):
            with open(os.path.join(self.root, "release", "current.json"),
                      encoding="utf-8") as f:
                answer = json.load(f)
            for member in publish_release.UNSIGNED_MEMBERS:
                self.assertEqual(answer[member], packages[index][member], member)
            # Signed again with a fresh expiry, both signatures over its members.
            self.assertGreater(int(answer["expires"]), time.time() + 29 * DAY)
            members = [answer[m] for m in ("downloadUrl", "zipSize", "insSize", "sha256",
                                           "expires")]
            self.assertTrue(openssl_verifies(Keys.test_public, release_signature.signed_message(
                *members), answer["signature"]))
            self.assertTrue(openssl_verifies(
                Keys.test_public, release_signature.manifest_signed_message(
                    *members, answer["manifestUrl"], answer["manifestSha256"]),
                answer["manifestSignature"]))
            with open(os.path.join(self.root, "release", "releases.json"),
                      encoding="utf-8") as f:
                releases = json.load(f)
            self.assertEqual([e["name"] for e in releases["releases"]],
                             [names[i] for i in listed])
            self.assertEqual([e["name"] for e in releases["withdrawn"]],
                             [names[i] for i in withdrawn])
            self.assertEqual(os.stat(os.path.join(self.root, "release", "releases.json"))
                             .st_mode & 0o777, 0o644)

        for expected in [(1, [0, 1], [2]), (0, [0], [2, 1])]:
            result = run("--rollback", "--signing-key", Keys.test)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("rolled back from %s to %s" % (names[expected[0] + 1],
                                                         names[expected[0]]), result.stderr)
            check_current(*expected)
        result = run("--rollback", "--signing-key", Keys.test)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("no earlier release", result.stderr)
        check_current(0, [0], [2, 1])
        # A withdrawn release by its name comes back as the newest.
        result = run("--release", names[2], "--signing-key", Keys.test)
        self.assertEqual(result.returncode, 0, result.stderr)
        check_current(2, [0, 2], [1])
        listing = run("--list").stdout
        self.assertIn("current   %s" % names[2], listing)
        self.assertIn("withdrawn %s" % names[1], listing)
        # Forgotten, a release is out of reach; the current one cannot be.
        result = run("--forget", names[2])
        self.assertEqual(result.returncode, 2, result.stderr)
        result = run("--forget", names[1])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(os.path.join(self.root, "packages", names[1] + ".manifest"), result.stdout)
        check_current(2, [0, 2], [])
        self.assertEqual(run("--release", names[1]).returncode, 2)
        # A release whose package was removed is not answered for.
        os.remove(os.path.join(self.root, "packages", names[0]))
        before = self.tree()
        result = run("--rollback", "--signing-key", Keys.test)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("package of %s is gone" % names[0], result.stderr)
        self.assertEqual(self.tree(), before)

    def test_a_rollback_lists_the_release_published_before_the_list_existed(self):
        first = make_zip(os.path.join(self.work, "Game.zip"), GAME)
        second = make_zip(os.path.join(self.work, "Game2.zip"), GAME + [("data/n.pak", b"n")])
        answer = publish_release.publish(first, self.root, BASE)[0]
        os.remove(os.path.join(self.root, "release", "releases.json"))
        publish_release.publish(second, self.root, BASE)
        self.assertEqual(publish_release.rollback(self.root)[0], answer)
        # And a current.json changed behind the list's back is not rolled back.
        with open(os.path.join(self.root, "release", "current.json"), "w") as f:
            json.dump(dict(answer, zipSize="1"), f)
        with self.assertRaisesRegex(publish_release.Refused, "not the last release listed"):
            publish_release.rollback(self.root)


if __name__ == "__main__":
    unittest.main()
