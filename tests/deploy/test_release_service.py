"""The publisher's tools against the shipped nginx configuration on
127.0.0.1: a release published from a shell with umask 077 (as the key's
steps leave it) is served; the plain-HTTP server answers the ACME challenge
from its folder and redirects everything else; tools/check_release.py
passes a good release and names, by its exit status, a tampered answer, a
swapped package, a changed manifest and an answer about to expire.

    ORV_BUILD_DIR=build python3 -m unittest discover -s tests/deploy -p 'test_*.py'
"""
import hashlib
import http.client
import json
import os
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import nginx_deployment  # noqa: E402

TOOLS = os.path.join(nginx_deployment.ROOT, "tools")
PUBLISH = os.path.join(TOOLS, "publish_release.py")
CHECK = os.path.join(TOOLS, "check_release.py")
BUILD = os.path.abspath(os.environ.get("ORV_BUILD_DIR", os.path.join(HERE, "..", "..", "build")))
TLS = os.path.join(BUILD, "tls")
KEY = "VelmoraDemoKey2026abcd"
TOKEN = "Xy9_-aBc0123456789tokenZ"
# The harness's port-80 server, replaced by the shipped plain-HTTP part.
HARNESS_REDIRECT = re.compile(r"location / \{ return 301 https://\$host:\d+\$request_uri; \}")

server = None
work = None
keys = None


def setUpModule():
    global server, work, keys
    why = nginx_deployment.available()
    if why:
        raise unittest.SkipTest(why)
    work = tempfile.mkdtemp(prefix="velmora-release-service-")
    server = nginx_deployment.NginxDeployment(work, TLS, KEY)
    # The release tool makes the service's folders itself.
    shutil.rmtree(server.root)
    acme = os.path.join(work, "acme")
    with open(server.conf) as f:
        conf = f.read()
    conf, count = HARNESS_REDIRECT.subn(
        "set $velmora_acme_root %s; include velmora/plain-http.conf;" % acme, conf)
    if count != 1:
        raise AssertionError("the harness's port-80 server has changed:\n" + conf)
    with open(server.conf, "w") as f:
        f.write(conf)
    keys = os.path.join(work, "keys")
    subprocess.run([os.path.join(TOOLS, "make_release_test_keys.sh"), keys], check=True,
                   capture_output=True, timeout=60)
    server.start()


def tearDownModule():
    if server:
        server.stop()
    if work:
        shutil.rmtree(work, ignore_errors=True)


def make_package(name, extra=b""):
    path = os.path.join(work, name)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("orvlauncher.exe", b"MZ launcher")
        archive.writestr("data/level1.pak", b"level" * 1000 + extra)
    return path


def publish(package, *flags):
    """publish_release.py run from a shell with umask 077; its answer."""
    result = subprocess.run(
        ["sh", "-c", 'umask 077 && exec "$@"', "sh", sys.executable, PUBLISH,
         "--root", server.root, "--signing-key", os.path.join(keys, "test-release.key"),
         *flags] + (["--base-url", server.public_base, package] if package else []),
        capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError("publish_release: %d %s" % (result.returncode, result.stderr))
    return json.loads(result.stdout)


def https(path, headers=None):
    """(status, body) of GET https://localhost:PORT|path| under the test CA."""
    context = ssl.create_default_context(cafile=os.path.join(TLS, "ca.pem"))
    request = urllib.request.Request("https://localhost:%d%s" % (server.https_port, path),
                                     headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=30, context=context) as reply:
            return reply.status, reply.read()
    except urllib.error.HTTPError as error:
        return error.code, b""


def plain(path):
    """(status, headers, body) of GET http://127.0.0.1:PORT|path|, no redirect followed."""
    connection = http.client.HTTPConnection("127.0.0.1", server.http_port, timeout=30)
    try:
        connection.request("GET", path, headers={"Host": "localhost"})
        reply = connection.getresponse()
        return reply.status, {k.lower(): v for k, v in reply.getheaders()}, reply.read()
    finally:
        connection.close()


def replace_file(path, data):
    with open(path + ".new", "wb") as f:
        f.write(data)
    os.chmod(path + ".new", 0o644)
    os.replace(path + ".new", path)


class PublishedRelease(unittest.TestCase):
    def test_a_release_published_under_umask_077_is_served(self):
        package = make_package("Umask.zip")
        answer = publish(package)
        status, body = https("/quill/orv/download?version=1")
        self.assertEqual(status, 200, "the answer, published under umask 077")
        self.assertEqual(json.loads(body), answer)
        name = answer["downloadUrl"].rsplit("/", 1)[1]
        t = int(time.time())
        # The address has a port: the signature covers no path.
        sign = hashlib.md5((KEY + str(t)).encode()).hexdigest()
        status, body = https("/packages/%s?sign=%s&t=%d" % (name, sign, t))
        with open(package, "rb") as f:
            self.assertEqual((status, body), (200, f.read()))
        status, body = https("/packages/%s.manifest" % name)
        self.assertEqual((status, hashlib.sha256(body).hexdigest()),
                         (200, answer["manifestSha256"]))
        for folder in ("", "packages", "release"):
            mode = os.stat(os.path.join(server.root, folder)).st_mode & 0o777
            self.assertEqual(mode, 0o755, folder)
        # The challenge's refusals are logged; nothing about the release is.
        self.assertEqual([line for line in server.errors().splitlines()
                          if "acme-challenge" not in line], [])


class AcmeChallenge(unittest.TestCase):
    def test_only_the_challenge_tokens_are_served_on_port_80(self):
        challenges = os.path.join(work, "acme", ".well-known", "acme-challenge")
        os.makedirs(os.path.join(challenges, "folder"), exist_ok=True)
        for folder in (os.path.join(work, "acme"), os.path.dirname(challenges), challenges):
            os.chmod(folder, 0o755)
        replace_file(os.path.join(challenges, TOKEN), b"token.thumbprint")
        replace_file(os.path.join(challenges, "secret"), b"not served by a link")
        link = os.path.join(challenges, "linked")
        if not os.path.lexists(link):
            os.symlink(os.path.join(challenges, "secret"), link)
        status, headers, body = plain("/.well-known/acme-challenge/" + TOKEN)
        self.assertEqual((status, body), (200, b"token.thumbprint"), headers)
        self.assertEqual(headers.get("server"), "nginx")
        rows = [
            # (path, status, Location)
            ("/.well-known/acme-challenge/", 404, None),
            ("/.well-known/acme-challenge/missing", 404, None),
            ("/.well-known/acme-challenge/folder", 404, None),
            ("/.well-known/acme-challenge/folder/", 404, None),
            ("/.well-known/acme-challenge/linked", 404, None),
            ("/.well-known/acme-challenge/a.b", 404, None),
            # Normalised to /keys/…: not under the path, so redirected as it came.
            ("/.well-known/acme-challenge/%2e%2e/%2e%2e/keys/test-release.key", 301,
             "https://localhost/.well-known/acme-challenge/%2e%2e/%2e%2e/keys/"
             "test-release.key"),
            ("/.well-known/", 301, "https://localhost/.well-known/"),
            ("/.well-known/acme-challengeX", 301, "https://localhost/.well-known/acme-challengeX"),
            ("/quill/orv/download?version=1", 301, "https://localhost/quill/orv/download?version=1"),
            ("/", 301, "https://localhost/"),
        ]
        for path, expected, location in rows:
            with self.subTest(path):
                status, headers, body = plain(path)
                self.assertEqual((status, headers.get("location")), (expected, location), body)
                self.assertEqual(headers.get("server"), "nginx")


class LiveCheck(unittest.TestCase):
    def check(self, *flags):
        result = subprocess.run(
            [sys.executable, CHECK, "--public-key", os.path.join(keys, "test-release-public.pem"),
             "--download-key", server.key_file, *flags], capture_output=True, text=True,
            timeout=120)
        return result.returncode, result.stdout + result.stderr

    def live(self, *flags):
        return self.check("--url", "https://localhost:%d" % server.https_port,
                          "--ca-file", os.path.join(TLS, "ca.pem"), *flags)

    def test_the_check_passes_a_good_release_and_names_each_fault(self):
        good = make_package("Checked.zip")
        other = make_package("Other.zip", b"another package")
        current = os.path.join(server.root, "release", "current.json")

        def tamper_answer(answer):
            replace_file(current, json.dumps(dict(answer, insSize="1")).encode())

        def swap_package(answer):
            with open(other, "rb") as f:
                replace_file(os.path.join(server.root, "packages",
                                          answer["downloadUrl"].rsplit("/", 1)[1]), f.read())

        def garble_package(answer):
            # The same size, so only the missing end record tells.
            replace_file(os.path.join(server.root, "packages",
                                      answer["downloadUrl"].rsplit("/", 1)[1]),
                         b"\0" * int(answer["zipSize"]))

        def change_manifest(answer):
            path = os.path.join(server.root, "packages",
                                answer["manifestUrl"].rsplit("/", 1)[1])
            with open(path, "rb") as f:
                replace_file(path, f.read() + b"entry 0 1 0 1 1 00000000 " + b"0" * 64 + b" x\n")

        rows = [
            # (name, publish flags, change after publishing, exit status, said)
            ("good", [], None, 0, "served as signed"),
            ("tampered answer", [], tamper_answer, 3, "signature does not verify"),
            ("swapped package", [], swap_package, 4, "the answer's zipSize"),
            ("garbled package", [], garble_package, 4, "no end of central directory"),
            ("changed manifest", [], change_manifest, 5, "manifestSha256"),
            ("about to expire", ["--expires-days", "3"], None, 6, "fewer than 14"),
        ]
        for name, flags, change, expected, said in rows:
            with self.subTest(name):
                answer = publish(good, *flags)
                if change:
                    change(answer)
                status, output = self.live()
                self.assertEqual(status, expected, output)
                self.assertIn(said, output)
        # The same from the answer file, and against a CA the check was not given.
        publish(good)
        status, output = self.check("--answer", current, "--ca-file",
                                    os.path.join(TLS, "ca.pem"))
        self.assertEqual(status, 0, output)
        self.assertRegex(output, r"ok: (29\.9|30\.0) days left")
        status, output = self.check("--url", "https://localhost:%d" % server.https_port)
        self.assertEqual(status, 1, output)
        self.assertIn("cannot check", output)


if __name__ == "__main__":
    unittest.main()
