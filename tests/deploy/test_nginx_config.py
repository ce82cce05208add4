"""The shipped nginx configuration of the download service, checked with
curl against a real nginx on 127.0.0.1 (no Wine): the package request's
signature and its window, the path the signature covers, ranges and the
validator, the manifest beside the package, the answer and its log line,
the limits, and what is never served.

    ORV_BUILD_DIR=build python3 -m unittest discover -s tests/deploy -p 'test_*.py'
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import nginx_deployment  # noqa: E402

BUILD = os.path.abspath(os.environ.get("ORV_BUILD_DIR", os.path.join(HERE, "..", "..", "build")))
TLS = os.path.join(BUILD, "tls")
KEY = "VelmoraDemoKey2026abcd"
PACKAGE = "Velmora_0123456789abcdef.zip"
BODY = bytes(range(256)) * 400  # 102400 bytes
# A manifest as the release tool writes it; a name may hold any character
# but "\n", U+2028 among them.
MANIFEST = ("orv-manifest 1\npackage 102400 %s\n" % hashlib.sha256(BODY).hexdigest()
            + "".join("entry %d 1024 8 900 4000 0badf00d %s data\\file\u2028%d.pak\n"
                      % (i * 1024, "ab" * 32, i) for i in range(100))).encode("utf-8")
DAY = 86400

server = None
work = None


def setUpModule():
    global server, work
    why = nginx_deployment.available()
    if why:
        raise unittest.SkipTest(why)
    work = tempfile.mkdtemp(prefix="velmora-nginx-")
    # The public address without a port: the signature covers the path.
    server = nginx_deployment.NginxDeployment(work, TLS, KEY, public_base="https://localhost")
    with open(os.path.join(server.root, "packages", PACKAGE), "wb") as f:
        f.write(BODY)
    with open(os.path.join(server.root, "packages", PACKAGE + ".manifest"), "wb") as f:
        f.write(MANIFEST)
    write_answer({"downloadUrl": "https://localhost/packages/" + PACKAGE, "zipSize": "102400",
                  "insSize": "5", "sha256": hashlib.sha256(BODY).hexdigest()})
    server.start()


def tearDownModule():
    if server:
        server.stop()
    if work:
        shutil.rmtree(work, ignore_errors=True)


def write_answer(answer):
    current = os.path.join(server.root, "release", "current.json")
    with open(current + ".new", "w") as f:
        json.dump(answer, f)
    os.replace(current + ".new", current)


def sign(path, t, key=KEY):
    return hashlib.md5((key + path + str(t)).encode()).hexdigest()


def signed(name=PACKAGE, t=None, path=None, key=KEY):
    t = int(time.time()) if t is None else t
    path = "/packages/" + name if path is None else path
    return "/packages/%s?sign=%s&t=%s" % (name, sign(path, t, key), t)


def with_sign(signature, t):
    return "/packages/%s?sign=%s&t=%s" % (PACKAGE, signature, t)


def flip_digit(signature):
    return ("1" if signature[0] == "0" else "0") + signature[1:]


def curl(target, *options, port=None):
    """(status, headers {lower name: value}, body) of an HTTPS request to
    https://localhost|target| (or plain HTTP on |port|)."""
    if port:
        url = "http://127.0.0.1:%d%s" % (port, target)
    else:
        url = "https://localhost%s" % target
    command = ["curl", "-sS", "--max-time", "30", "--cacert", os.path.join(TLS, "ca.pem"),
               "--connect-to", "localhost:443:127.0.0.1:%d" % server.https_port,
               "-D", "-", "-o", os.path.join(work, "body"), *options, url]
    result = subprocess.run(command, capture_output=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError("curl %s: %s" % (target, result.stderr.decode(errors="replace")))
    blocks = result.stdout.decode("latin-1").replace("\r", "").strip().split("\n\n")
    lines = blocks[-1].split("\n")
    headers = dict((k.strip().lower(), v.strip())
                   for k, v in (line.split(":", 1) for line in lines[1:] if ":" in line))
    with open(os.path.join(work, "body"), "rb") as f:
        body = f.read()
    return int(lines[0].split()[1]), headers, body


def ask(query):
    """curl(|query|) once the answer's rate limit lets this client in again
    (another test may have used up its burst)."""
    deadline = time.monotonic() + 60
    while True:
        reply = curl(query)
        if reply[0] != 429 or time.monotonic() > deadline:
            return reply
        time.sleep(0.5)


def last_log(uri_start):
    """The newest access log line whose request starts with |uri_start|."""
    lines = [line for line in server.log() if line["uri"].startswith(uri_start)]
    assert lines, "no log line for %s in %s" % (uri_start, server.log())
    return lines[-1]


class SignatureTest(unittest.TestCase):
    def test_only_a_good_signature_within_the_window_gets_the_package(self):
        now = int(time.time())
        cases = [
            ("good", signed(), 200),
            ("an hour slow", signed(t=now - 3600), 200),
            ("nearly a day fast", signed(t=now + DAY - 120), 200),
            ("expired: more than a day old", signed(t=now - DAY - 120), 403),
            ("more than a day ahead", signed(t=now + DAY + 120), 403),
            ("another key", signed(key="AnotherKey2026abcdefgh"), 403),
            ("signed without the path", signed(path=""), 403),
            ("signed for another package", signed(path="/packages/Other.zip"), 403),
            ("one digit changed", with_sign(flip_digit(sign("/packages/" + PACKAGE, now)), now),
             403),
            ("no signature", "/packages/%s?t=%d" % (PACKAGE, now), 403),
            ("no time", "/packages/%s?sign=%s" % (PACKAGE, sign("/packages/" + PACKAGE, now)), 403),
            ("upper-case hex", with_sign(sign("/packages/" + PACKAGE, now).upper(), now), 403),
            ("time not a number", "/packages/%s?sign=%s&t=12ab" % (PACKAGE, sign("", "12ab")), 403),
            ("two signatures", signed() + "&sign=" + "0" * 32, 403),
        ]
        for name, target, status in cases:
            with self.subTest(name):
                got, _, body = curl(target)
                self.assertEqual(got, status, target)
                if status == 200:
                    self.assertEqual(body, BODY)

    def test_with_a_port_in_the_address_the_signature_covers_no_path(self):
        # What the installer signs for https://host:port/...: key + t only.
        folder = tempfile.mkdtemp(prefix="velmora-nginx-port-")
        self.addCleanup(shutil.rmtree, folder, True)
        ported = nginx_deployment.NginxDeployment(folder, TLS, KEY)
        shutil.copy(os.path.join(server.root, "packages", PACKAGE),
                    os.path.join(ported.root, "packages", PACKAGE))
        ported.start()
        self.addCleanup(ported.stop)
        base = "https://localhost:%d" % ported.https_port
        for path, status in (("", 200), ("/packages/" + PACKAGE, 403)):
            with self.subTest(path=path):
                result = subprocess.run(
                    ["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "--cacert",
                     os.path.join(TLS, "ca.pem"), base + signed(path=path)],
                    capture_output=True, text=True, timeout=60)
                self.assertEqual(result.stdout, str(status), result.stderr)

    def test_a_new_key_takes_effect_without_a_reload(self):
        self.addCleanup(server.set_key, KEY)
        server.set_key("RotatedKey2026abcdefgh")
        self.assertEqual(curl(signed())[0], 403)
        self.assertEqual(curl(signed(key="RotatedKey2026abcdefgh"))[0], 200)

    def test_an_unreadable_key_refuses_every_download_and_says_why(self):
        self.addCleanup(server.set_key, KEY)
        os.remove(server.key_file)
        self.assertEqual(curl(signed())[0], 403)
        self.assertIn("signing key cannot be read", server.errors())


class PackageTest(unittest.TestCase):
    def test_whole_ranges_and_the_strong_validator(self):
        status, headers, body = curl(signed(), "-H", "Accept-Encoding: gzip, deflate")
        self.assertEqual((status, body), (200, BODY))
        self.assertEqual(headers["content-length"], str(len(BODY)))
        self.assertEqual(headers["accept-ranges"], "bytes")
        self.assertNotIn("content-encoding", headers)
        etag = headers["etag"]
        self.assertRegex(etag, r'^"[^"]+"$', "a weak or missing validator")
        cases = [
            ("a range", ["-r", "1000-1999"], 206, BODY[1000:2000]),
            ("the rest", ["-r", "100000-"], 206, BODY[100000:]),
            ("a range if unchanged", ["-r", "5-9", "-H", "If-Range: " + etag], 206, BODY[5:10]),
            ("another validator: the whole file", ["-r", "5-9", "-H", 'If-Range: "other"'], 200,
             BODY),
        ]
        for name, options, want_status, want_body in cases:
            with self.subTest(name):
                status, headers, body = curl(signed(), *options)
                self.assertEqual((status, body), (want_status, want_body))
                if status == 206:
                    self.assertEqual(headers["content-range"].split("/")[1], str(len(BODY)))
        line = last_log("/packages/")
        # nginx writes a quote inside a logged value as \x22.
        self.assertEqual((line["range"], line["if_range"]), ("bytes=5-9", "\\x22other\\x22"))

    def test_the_manifest_is_served_whole_and_by_range_without_a_signature(self):
        target = "/packages/%s.manifest" % PACKAGE
        # (name, curl options, status, body)
        cases = [
            ("whole", [], 200, MANIFEST),
            ("a signature is no matter", ["-G", "-d", "sign=x", "-d", "t=1"], 200, MANIFEST),
            ("a range", ["-r", "100-4195"], 206, MANIFEST[100:4196]),
            ("compression asked for", ["-H", "Accept-Encoding: gzip, deflate"], 200,
             MANIFEST),
        ]
        etags = set()
        for name, options, status, body in cases:
            with self.subTest(name):
                got, headers, got_body = curl(target, *options)
                self.assertEqual((got, len(got_body)), (status, len(body)))
                self.assertEqual(got_body, body)
                self.assertEqual(headers["content-type"], "text/plain; charset=utf-8")
                self.assertNotIn("content-encoding", headers)
                self.assertIn("no-transform", headers["cache-control"])
                etags.add(headers["etag"])
                if status == 200:
                    self.assertEqual(headers["accept-ranges"], "bytes")
                else:
                    self.assertEqual(headers["content-range"],
                                     "bytes 100-4195/%d" % len(MANIFEST))
        self.assertEqual(len(etags), 1, etags)
        self.assertEqual(curl(target, "-X", "POST", "-d", "x")[0], 403)

    def test_nothing_but_published_packages_is_served(self):
        with open(os.path.join(server.root, "packages", ".hidden.zip"), "wb") as f:
            f.write(b"x")
        with open(os.path.join(server.root, "packages", "notes.txt"), "wb") as f:
            f.write(b"x")
        for name in ("notes.manifest", ".hidden.zip.manifest"):
            with open(os.path.join(server.root, "packages", name), "wb") as f:
                f.write(b"x")
        os.symlink(server.key_file, os.path.join(server.root, "packages", "Key.zip"))
        os.symlink(server.key_file, os.path.join(server.root, "packages", "Key.zip.manifest"))
        for target, status in (("/", 404), ("/packages/", 404), ("/release/current.json", 404),
                               ("/secret/signing.key", 404), (signed(".hidden.zip"), 404),
                               (signed("notes.txt"), 404), (signed("Missing.zip"), 404),
                               (signed("Key.zip"), 403),
                               ("/packages/notes.manifest", 404),
                               ("/packages/.hidden.zip.manifest", 404),
                               ("/packages/Missing.zip.manifest", 404),
                               ("/packages/Key.zip.manifest", 403),
                               ("/packages/../secret/signing.key", 404)):
            with self.subTest(target):
                got, _, body = curl(target, "--path-as-is")
                self.assertEqual(got, status)
                self.assertNotIn(KEY.encode(), body)


class AnswerTest(unittest.TestCase):
    def test_the_current_release_is_answered_and_its_query_logged(self):
        answer = {"downloadUrl": "https://localhost/packages/" + PACKAGE, "zipSize": "102400",
                  "insSize": "7", "sha256": "ab" * 32}
        write_answer(answer)
        query = "/quill/orv/download?version=1.2.3.4&mac_address=001122AABBCC&platform=Windows11"
        status, headers, body = ask(query)
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(body), answer)
        self.assertEqual(headers["content-type"], "application/json")
        self.assertEqual(headers["cache-control"], "no-store")
        self.assertEqual(last_log("/quill/orv/download")["uri"], query)
        # A swapped release is the next answer, with no reload.
        write_answer(dict(answer, insSize="8"))
        self.assertEqual(json.loads(ask(query)[2])["insSize"], "8")

    def test_limits_of_a_public_service(self):
        self.assertEqual(curl("/quill/orv/download", "-X", "POST", "-d", "x")[0], 403)
        self.assertIn(curl("/quill/orv/download", "-H", "X-Big: " + "a" * 9000)[0], (400, 494))
        # A client asking again and again is slowed down, others are not.
        statuses = [ask("/quill/orv/download?n=0")[0]]
        statuses += [curl("/quill/orv/download?n=%d" % i)[0] for i in range(1, 40)]
        self.assertEqual(statuses[0], 200)
        self.assertIn(429, statuses)

    def test_plain_http_points_to_https(self):
        status, headers, _ = curl("/quill/orv/download?version=1", port=server.http_port)
        self.assertEqual(status, 301)
        self.assertTrue(headers["location"].startswith("https://"), headers["location"])


if __name__ == "__main__":
    unittest.main()
