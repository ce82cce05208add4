"""Tests for tools/publish_release.py: what it refuses (with the reason, and
nothing written), what it publishes (the answer's members, the package byte
for byte under a name the installer signs over), and that a release swap
never shows a reader half a file nor takes the earlier package away."""

import hashlib
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
import zipfile

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if TOOLS not in sys.path:
    sys.path.insert(0, TOOLS)

import publish_release  # noqa: E402

SCRIPT = os.path.join(TOOLS, "publish_release.py")
BASE = "https://dl.example.com"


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


class PublishReleaseTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="publish-release-")
        self.addCleanup(shutil.rmtree, self.work)
        self.root = os.path.join(self.work, "root")

    def run_tool(self, package, base=BASE):
        return subprocess.run([sys.executable, SCRIPT, "--root", self.root, "--base-url", base,
                               package], capture_output=True, text=True, timeout=60)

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
            ("empty.zip", [], "holds no files"),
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
        self.assertEqual(answer, {"downloadUrl": BASE + "/packages/" + name,
                                  "zipSize": str(len(data)), "insSize": str(11 + 5000),
                                  "sha256": sha256})
        self.assertEqual(json.loads(result.stdout), answer)
        with open(os.path.join(self.root, "packages", name), "rb") as f:
            self.assertEqual(f.read(), data)
        # Readable by the web server's own user, whoever published.
        for path in (os.path.join(self.root, "packages", name),
                     os.path.join(self.root, "release", "current.json")):
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o644, path)
        # Nothing half-written is left beside them.
        self.assertEqual(sorted(os.listdir(os.path.join(self.root, "packages"))), [name])
        self.assertEqual(os.listdir(os.path.join(self.root, "release")), ["current.json"])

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
        names = {a["downloadUrl"].rsplit("/", 1)[1] for a in answers}
        self.assertEqual(sorted(os.listdir(os.path.join(self.root, "packages"))), sorted(names))


if __name__ == "__main__":
    unittest.main()
