"""Tests for the reference download service, against a real server on 127.0.0.1."""

import base64
import binascii
import email.utils
import hashlib
import http.client
import json
import os
import random
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import zipfile
import zlib

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if TOOLS not in sys.path:
    sys.path.insert(0, TOOLS)

import download_service  # noqa: E402
import release_signature  # noqa: E402

SCRIPT = os.path.join(TOOLS, "download_service.py")
MAKE_KEYS = os.path.join(TOOLS, "make_release_test_keys.sh")
KEY = "VelmoraDemoKey2026abcd"
TIMEOUT = 10


def md5_sign(key, path, t):
    return hashlib.md5((key + path + str(t)).encode("ascii")).hexdigest()


def make_zip(path, entries, stored=False):
    method = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
    with zipfile.ZipFile(path, "w", method) as zf:
        for name, data in entries.items():
            zf.writestr(name, data)
    return path


def make_cert(directory, name):
    """A throwaway self-signed certificate for localhost: (cert, key)."""
    cert = os.path.join(directory, name + ".pem")
    key = os.path.join(directory, name + ".key")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
         "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
         "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost",
         "-keyout", key, "-out", cert],
        check=True, capture_output=True, timeout=60)
    return cert, key


class TlsConnection(http.client.HTTPConnection):
    """HTTPS to 127.0.0.1 that checks the certificate against |cafile| for
    |hostname| (the service's certificates name localhost, never an address)."""

    def __init__(self, port, cafile, hostname="localhost"):
        super().__init__("127.0.0.1", port, timeout=TIMEOUT)
        self.context = ssl.create_default_context(cafile=cafile)
        self.hostname = hostname

    def connect(self):
        super().connect()
        # A server close without close_notify shows as an error.
        self.sock = self.context.wrap_socket(self.sock, server_hostname=self.hostname,
                                             suppress_ragged_eofs=False)


def connection(port, scheme="http"):
    if scheme == "https":
        return TlsConnection(port, Fixture.cert)
    return http.client.HTTPConnection("127.0.0.1", port, timeout=TIMEOUT)


def raw_get(port, target, headers=None):
    """One keep-alive GET (with |headers| besides Host); reads until the
    server closes the connection.

    Returns (status, headers, body). Tests that use it expect the server to
    close, so a server that keeps the connection open fails on the timeout.
    """
    extra = "".join("%s: %s\r\n" % kv for kv in (headers or {}).items())
    with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as s:
        s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n%s\r\n"
                   % (target, port, extra)).encode())
        data = b""
        while True:
            try:
                chunk = s.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        k, _, v = line.partition(":")
        headers[k.strip().lower()] = v.strip()
    return status, headers, body


class Fixture:
    """Packages shared by all tests, built once in a temp dir."""
    tmp = None
    small = None          # deflated zip with a few entries
    small_entries = None
    big = None            # a few MB, stored
    odd = None            # name that needs quoting in a URL
    cert = key = None     # self-signed for localhost, the clients' trust anchor
    stranger = None       # another one nobody trusts
    release_key = release_public = None   # the key test installers trust
    other_key = other_public = None       # someone else's


def setUpModule():
    Fixture.tmp = tempfile.TemporaryDirectory()
    d = Fixture.tmp.name
    rnd = random.Random(7)
    Fixture.small_entries = {
        "bin/game.exe": rnd.randbytes(20000),
        "data/readme.txt": b"hello velmora\n" * 500,
        "data/empty.dat": b"",
    }
    Fixture.small = make_zip(os.path.join(d, "full.zip"), Fixture.small_entries)
    Fixture.big = make_zip(os.path.join(d, "big.zip"),
                           {"blob.bin": rnd.randbytes(3 * 1024 * 1024)}, stored=True)
    Fixture.odd = make_zip(os.path.join(d, "my pack.zip"), {"a.txt": b"a"})
    Fixture.cert, Fixture.key = make_cert(d, "localhost")
    Fixture.stranger = make_cert(d, "stranger")
    keys = os.path.join(d, "release-keys")
    subprocess.run([MAKE_KEYS, keys], check=True, capture_output=True, timeout=60)
    Fixture.release_key = os.path.join(keys, "test-release.key")
    Fixture.release_public = os.path.join(keys, "test-release-public.pem")
    Fixture.other_key = os.path.join(keys, "other-release.key")
    Fixture.other_public = os.path.join(keys, "other-release-public.pem")


def tearDownModule():
    Fixture.tmp.cleanup()


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


class ServiceTestCase(unittest.TestCase):
    def start(self, *extra, package=None):
        args = download_service.parse_args(
            ["--package", package or Fixture.small, "--port", "0"] + list(extra))
        server = download_service.make_server(args)
        thread = threading.Thread(target=server.serve_forever,
                                  kwargs={"poll_interval": 0.05}, daemon=True)
        thread.start()

        def stop():
            server.shutdown()
            server.server_close()
            thread.join(TIMEOUT)
        self.addCleanup(stop)
        return server

    def start_tls(self, *extra, cert=None, package=None):
        cert_file, key_file = cert or (Fixture.cert, Fixture.key)
        return self.start("--tls", cert_file, key_file, *extra, package=package)

    def get(self, server, target, conn=None, headers=None):
        """GET on |conn|, or on a new connection to the main port."""
        c = conn or connection(server.port, server.scheme)
        try:
            c.request("GET", target, headers=headers or {})
            r = c.getresponse()
            return r.status, r, r.read()
        finally:
            if conn is None:
                c.close()

    def announce(self, server, query="version=1.0.0.1&mac_address=001122AABBCC"
                 "&platform=Windows7"):
        status, r, body = self.get(server, "/quill/orv/download?" + query)
        self.assertEqual(status, 200)
        return json.loads(body)

    def signed_target(self, url, path_for_sign, key=KEY, t=None):
        """Download target for an announced URL, signed like the installer does."""
        t = int(time.time()) if t is None else t
        local = url.split("://", 1)[1]
        local = local[local.index("/"):] if "/" in local else "/"
        return "%s?sign=%s&t=%d" % (local, md5_sign(key, path_for_sign, t), t)

    def records(self, server, count, kind=None):
        """Waits (bounded) until at least `count` records of `kind` exist."""
        deadline = time.monotonic() + TIMEOUT
        while True:
            status, _, body = self.get(server, "/_records")
            self.assertEqual(status, 200)
            recs = [r for r in json.loads(body) if kind is None or r["kind"] == kind]
            if len(recs) >= count or time.monotonic() > deadline:
                return recs
            time.sleep(0.01)


class PackageRequestTest(ServiceTestCase):
    def test_answer_announces_url_sizes_and_hash_as_strings(self):
        server = self.start()
        answer = self.announce(server)
        self.assertEqual(set(answer), {"downloadUrl", "zipSize", "insSize", "sha256",
                                       "manifestUrl", "manifestSha256"})
        for v in answer.values():
            self.assertIsInstance(v, str)
        self.assertEqual(answer["downloadUrl"],
                         "http://127.0.0.1:%d/pkg/full.zip" % server.port)
        self.assertEqual(answer["manifestUrl"],
                         "http://127.0.0.1:%d/pkg/full.zip.manifest" % server.port)
        self.assertEqual(answer["zipSize"], str(os.path.getsize(Fixture.small)))
        self.assertEqual(answer["insSize"],
                         str(sum(len(v) for v in Fixture.small_entries.values())))
        self.assertNotEqual(answer["zipSize"], answer["insSize"])
        self.assertEqual(answer["sha256"],
                         hashlib.sha256(read_file(Fixture.small)).hexdigest())

    def test_response_is_json_with_length_and_keeps_connection(self):
        server = self.start()
        conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=TIMEOUT)
        self.addCleanup(conn.close)
        status, r, body = self.get(server, "/quill/orv/download?version=1", conn)
        self.assertEqual(r.getheader("Content-Type"), "application/json")
        self.assertEqual(int(r.getheader("Content-Length")), len(body))
        # Same connection serves the download afterwards.
        url = json.loads(body)["downloadUrl"]
        status, r, body = self.get(server, self.signed_target(url, ""), conn)
        self.assertEqual(status, 200)
        self.assertEqual(body, read_file(Fixture.small))

    def test_values_are_recorded(self):
        cases = [
            ("version=1.0.0.1&mac_address=001122AABBCC&platform=Windows7",
             {"version": "1.0.0.1", "mac_address": "001122AABBCC",
              "platform": "Windows7"}),
            ("platform=Windows10&version=2.3.4.5",
             {"version": "2.3.4.5", "mac_address": None, "platform": "Windows10"}),
            ("version=&mac_address=&platform=",
             {"version": "", "mac_address": "", "platform": ""}),
            ("", {"version": None, "mac_address": None, "platform": None}),
            ("version=1&extra=x&mac_address=A1B2",
             {"version": "1", "mac_address": "A1B2", "platform": None}),
        ]
        record_file = os.path.join(Fixture.tmp.name, "request-records.jsonl")
        self.addCleanup(lambda: os.path.exists(record_file) and os.remove(record_file))
        server = self.start("--record-file", record_file)
        for query, _ in cases:
            self.announce(server, query)
        expected = [dict(kind="request", scheme="http", status=200, **values)
                    for _, values in cases]
        self.assertEqual(self.records(server, len(cases)), expected)
        with open(record_file, encoding="utf-8") as f:
            self.assertEqual([json.loads(line) for line in f], expected)

    def test_size_overrides_are_announced_verbatim(self):
        for flag, key, text in [("--zip-size", "zipSize", "abc"),
                                ("--zip-size", "zipSize", "99999999999999999999999"),
                                ("--ins-size", "insSize", "-1"),
                                ("--ins-size", "insSize", "")]:
            with self.subTest(flag=flag, text=text):
                answer = self.announce(self.start(flag, text))
                self.assertEqual(answer[key], text)

    def test_answer_kinds(self):
        size = os.path.getsize(Fixture.small)
        ins = sum(len(v) for v in Fixture.small_entries.values())

        def malformed(body):
            self.assertTrue(body)
            self.assertRaises(ValueError, json.loads, body)

        def numbers(body):
            answer = json.loads(body)
            self.assertEqual((answer["zipSize"], answer["insSize"]), (size, ins))
            self.assertIsInstance(answer["downloadUrl"], str)

        def ftp(body):
            answer = json.loads(body)
            self.assertTrue(answer["downloadUrl"].startswith("ftp://"))
            self.assertEqual(answer["zipSize"], str(size))

        def empty(body):
            self.assertEqual(body, b"")

        for kind, check in [("malformed", malformed), ("numbers", numbers),
                            ("ftp", ftp), ("empty", empty)]:
            with self.subTest(kind=kind):
                server = self.start("--answer", kind)
                status, r, body = self.get(server, "/quill/orv/download?version=1")
                self.assertEqual(status, 200)
                self.assertEqual(int(r.getheader("Content-Length")), len(body))
                check(body)

    def test_answer_file_is_sent_raw(self):
        raw = b'\xef\xbb\xbf{"downloadUrl": "http://x/y.zip", "zipSize": "1"}\x00junk'
        path = os.path.join(Fixture.tmp.name, "answer.bin")
        with open(path, "wb") as f:
            f.write(raw)
        server = self.start("--answer-file", path)
        status, _, body = self.get(server, "/quill/orv/download")
        self.assertEqual((status, body), (200, raw))

    def test_broken_package_announces_zero_install_size(self):
        path = os.path.join(Fixture.tmp.name, "broken.zip")
        with open(path, "wb") as f:
            f.write(b"PK\x03\x04 not really a zip")
        answer = self.announce(self.start(package=path))
        self.assertEqual(answer["zipSize"], str(os.path.getsize(path)))
        self.assertEqual(answer["insSize"], "0")


class SignedPathTest(unittest.TestCase):
    def test_signed_path_of_urls(self):
        for url, path in [
            ("http://127.0.0.1:8600/pkg/full.zip", ""),
            ("http://cdn.velmora.test/pkg/full.zip", "/pkg/full.zip"),
            ("https://cdn.velmora.test/a/b,c+d_e.zip", "/a/b,c+d_e.zip"),
            ("http://cdn.velmora.test", "/"),
            ("http://cdn.velmora.test/", "/"),
            ("http://cdn.velmora.test/pkg/a-b.zip", ""),
            ("http://cdn.velmora.test/pkg/full.zip?x=1", ""),
            ("ftp://cdn.velmora.test/pkg/full.zip", ""),
            ("HTTP://cdn.velmora.test/pkg/full.zip", ""),
            ("http://cdn.velmora.test//pkg/full.zip", "//pkg/full.zip"),
            ("http://cdn_velmora/pkg", "/_velmora/pkg"),   # the host ends at "_"
            ("http://cdn.velmora.test:80/pkg/full.zip", ""),
            ("http:///pkg/full.zip", ""),
            ("http://", ""),
        ]:
            with self.subTest(url=url):
                self.assertEqual(download_service.signed_path(url), path)

    def test_signatures_are_md5_of_key_path_and_time(self):
        # Digests computed once by hand with hashlib.
        key, t = "VelmoraDemoKey2026abcd", 1700000000
        for url, sign in [
            ("http://cdn.velmora.test/pkg/full.zip", "a35566ac2b623a22eef44042a2d56761"),
            ("http://127.0.0.1:8600/pkg/full.zip", "44eccc55c6ccb445885d84674831036b"),
        ]:
            with self.subTest(url=url):
                self.assertEqual(download_service.make_sign(key, url, t), sign)


class DownloadTest(ServiceTestCase):
    def test_package_streams_byte_for_byte(self):
        for package in (Fixture.small, Fixture.big):
            with self.subTest(package=os.path.basename(package)):
                server = self.start(package=package)
                url = self.announce(server)["downloadUrl"]
                status, r, body = self.get(server, self.signed_target(url, ""))
                self.assertEqual(status, 200)
                self.assertEqual(r.getheader("Content-Type"), "application/zip")
                self.assertEqual(int(r.getheader("Content-Length")),
                                 os.path.getsize(package))
                self.assertEqual(body, read_file(package))

    def test_signature_accepted(self):
        # (name, flags, path that goes into the signature)
        server_cases = [
            ("default url with port", [], ""),
            ("url without port", ["--download-url", "http://localhost/pkg/full.zip"],
             "/pkg/full.zip"),
            ("url with dash", ["--download-url", "http://localhost/pkg/a-b.zip"], ""),
            ("host only", ["--download-url", "http://localhost"], "/"),
            ("other key", ["--key", "0123456789abcdef"], ""),
        ]
        for name, flags, path in server_cases:
            key = flags[1] if flags[:1] == ["--key"] else KEY
            server = self.start(*flags)
            url = self.announce(server)["downloadUrl"]
            local = urllib.parse.urlsplit(url).path or "/"
            for offset in (0, -295, 295):
                t = int(time.time()) + offset
                sign = md5_sign(key, path, t)
                for query in ("sign=%s&t=%d" % (sign, t),
                              "t=%d&sign=%s" % (t, sign),
                              "a=1&t=%d&b=&sign=%s" % (t, sign)):
                    with self.subTest(name=name, offset=offset, query=query):
                        status, _, body = self.get(server, local + "?" + query)
                        self.assertEqual(status, 200)
                        self.assertEqual(body, read_file(Fixture.small))

    def test_signature_rejected(self):
        server = self.start()
        local = urllib.parse.urlsplit(self.announce(server)["downloadUrl"]).path
        now = int(time.time())
        good = md5_sign(KEY, "", now)
        cases = [
            ("wrong sign", "sign=%s&t=%d" % ("0" * 32, now)),
            ("upper-case sign", "sign=%s&t=%d" % (good.upper(), now)),
            ("sign for other t", "sign=%s&t=%d" % (good, now + 1)),
            ("sign with path of url", "sign=%s&t=%d"
             % (md5_sign(KEY, "/pkg/full.zip", now), now)),
            ("other key", "sign=%s&t=%d" % (md5_sign("x", "", now), now)),
            ("too old", "sign=%s&t=%d" % (md5_sign(KEY, "", now - 305), now - 305)),
            ("too new", "sign=%s&t=%d" % (md5_sign(KEY, "", now + 305), now + 305)),
            ("negative t", "sign=%s&t=%d" % (md5_sign(KEY, "", -now), -now)),
            ("missing t", "sign=%s" % good),
            ("missing sign", "t=%d" % now),
            ("no query", None),
            ("t not integer", "sign=%s&t=abc" % md5_sign(KEY, "", "abc")),
            ("t fractional", "sign=%s&t=%d.0" % (md5_sign(KEY, "", "%d.0" % now), now)),
            ("t with plus", "sign=%s&t=%%2B%d" % (md5_sign(KEY, "", "+%d" % now), now)),
            ("empty t", "sign=%s&t=" % md5_sign(KEY, "", "")),
        ]
        for name, query in cases:
            with self.subTest(name=name):
                target = local if query is None else local + "?" + query
                status, _, _ = self.get(server, target)
                self.assertEqual(status, 403)
        recs = self.records(server, len(cases), "download")
        self.assertEqual(len(recs), len(cases))
        for rec in recs:
            self.assertEqual((rec["sign_ok"], rec["status"], rec["bytes_sent"]),
                             (False, 403, 0))

    def test_url_with_query_takes_signature_from_last_part(self):
        server = self.start("--download-url",
                            "http://127.0.0.1:{port}/pkg/full.zip?channel=beta")
        url = self.announce(server)["downloadUrl"]
        self.assertEqual(url, "http://127.0.0.1:%d/pkg/full.zip?channel=beta"
                         % server.port)
        t = int(time.time())
        status, _, body = self.get(
            server, "/pkg/full.zip?channel=beta?sign=%s&t=%d" % (md5_sign(KEY, "", t), t))
        self.assertEqual(status, 200)
        self.assertEqual(body, read_file(Fixture.small))

    def test_port_placeholder(self):
        server = self.start("--download-url", "http://127.0.0.1:{port}/pkg/a-b.zip")
        url = self.announce(server)["downloadUrl"]
        self.assertEqual(url, "http://127.0.0.1:%d/pkg/a-b.zip" % server.port)
        status, _, body = self.get(server, self.signed_target(url, ""))
        self.assertEqual((status, body), (200, read_file(Fixture.small)))
        status, _, _ = self.get(server, self.signed_target(
            "http://127.0.0.1:%d/pkg/full.zip" % server.port, ""))
        self.assertEqual(status, 404)

    def test_package_name_is_quoted_in_url(self):
        server = self.start(package=Fixture.odd)
        url = self.announce(server)["downloadUrl"]
        self.assertEqual(url, "http://127.0.0.1:%d/pkg/my%%20pack.zip" % server.port)
        status, _, body = self.get(server, self.signed_target(url, ""))
        self.assertEqual((status, body), (200, read_file(Fixture.odd)))

    def test_unknown_paths(self):
        server = self.start()
        t = int(time.time())
        query = "?sign=%s&t=%d" % (md5_sign(KEY, "", t), t)
        conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=TIMEOUT)
        self.addCleanup(conn.close)
        for target in ["/", "/quill/orv/downloads", "/quill/orv/download/x",
                       "/quill/orv", "/pkg/other.zip" + query, "/pkg/" + query,
                       "/pkg/full.zip/" + query, "/PKG/full.zip" + query]:
            with self.subTest(target=target):
                # One keep-alive connection: each 404 must be framed correctly.
                status, r, body = self.get(server, target, conn)
                self.assertEqual(status, 404)
                self.assertEqual(int(r.getheader("Content-Length")), len(body))
        self.assertEqual(self.records(server, 0), [])

    def test_download_records(self):
        record_file = os.path.join(Fixture.tmp.name, "download-records.jsonl")
        self.addCleanup(lambda: os.path.exists(record_file) and os.remove(record_file))
        server = self.start("--record-file", record_file)
        url = self.announce(server)["downloadUrl"]
        self.get(server, "/pkg/full.zip?sign=bad&t=1")
        target = self.signed_target(url, "")
        etag = self.get(server, target)[1].getheader("ETag")
        good = dict(urllib.parse.parse_qsl(target.split("?", 1)[1]))
        recs = self.records(server, 3)
        size = os.path.getsize(Fixture.small)
        self.assertEqual(recs[1:], [
            {"kind": "download", "path": "/pkg/full.zip", "sign": "bad", "t": "1",
             "sign_ok": False, "status": 403, "bytes_sent": 0, "scheme": "http",
             "substituted": False, "range": None, "if_range": None, "start": 0,
             "etag": None, "file": None},
            {"kind": "download", "path": "/pkg/full.zip", "sign": good["sign"],
             "t": good["t"], "sign_ok": True, "status": 200, "bytes_sent": size,
             "scheme": "http", "substituted": False, "range": None, "if_range": None,
             "start": 0, "etag": etag, "file": "full.zip"},
        ])
        with open(record_file, encoding="utf-8") as f:
            self.assertEqual([json.loads(line) for line in f], recs)


class SwitchTest(ServiceTestCase):
    def local_target(self, server):
        """Signed target for the default URL (it has a port, so P is empty)."""
        return self.signed_target(
            "http://127.0.0.1:%d/pkg/%s" % (server.port,
                                            os.path.basename(server.package)), "")

    def download(self, server):
        return raw_get(server.port, self.local_target(server))

    def test_fail_first_then_success(self):
        data = read_file(Fixture.small)
        size = len(data)
        for mode, status, sent in [("500", 500, 0), ("404", 404, 0),
                                   ("drop", 200, 0), ("drop", 200, 1000)]:
            with self.subTest(mode=mode, sent=sent):
                server = self.start("--fail-first", "2", "--fail-mode", mode,
                                    "--drop-after", str(sent))
                # A badly signed attempt does not use up a failure.
                self.assertEqual(self.get(server, "/pkg/full.zip?sign=x&t=1")[0], 403)
                for _ in range(2):
                    if mode == "drop":
                        # raw_get only returns once the server has closed.
                        got_status, headers, body = self.download(server)
                        self.assertEqual(got_status, 200)
                        self.assertEqual(int(headers["content-length"]), size)
                        self.assertEqual(body, data[:sent])
                    else:
                        got_status, _, body = self.get(server, self.local_target(server))
                        self.assertEqual(got_status, status)
                        self.assertNotEqual(body, data)
                got_status, _, body = self.get(server, self.local_target(server))
                self.assertEqual((got_status, body), (200, data))
                recs = self.records(server, 4, "download")
                self.assertEqual(
                    [(r["sign_ok"], r["status"], r["bytes_sent"]) for r in recs],
                    [(False, 403, 0), (True, status, sent), (True, status, sent),
                     (True, 200, size)])

    def test_framing_failures_then_whole(self):
        data = read_file(Fixture.small)
        for mode, status, has_length in [("206", 206, True), ("no_length", 200, False)]:
            with self.subTest(mode=mode):
                server = self.start("--fail-first", "1", "--fail-mode", mode)
                got_status, reply, body = self.get(server, self.local_target(server))
                self.assertEqual((got_status, reply.getheader("content-length") is not None,
                                  body), (status, has_length, data))
                got_status, reply, body = self.get(server, self.local_target(server))
                self.assertEqual((got_status, reply.getheader("content-length"), body),
                                 (200, str(len(data)), data))

    def test_drop_points_one_per_download_before_fail_first(self):
        data = read_file(Fixture.small)
        server = self.start("--drop-points", "0,1500,7", "--fail-first", "1",
                            "--fail-mode", "404")
        for sent in (0, 1500, 7):
            got_status, headers, body = self.download(server)
            self.assertEqual((got_status, int(headers["content-length"]), body),
                             (200, len(data), data[:sent]))
        self.assertEqual(self.get(server, self.local_target(server))[0], 404)
        self.assertEqual(self.get(server, self.local_target(server))[2], data)
        self.assertEqual([r["bytes_sent"] for r in self.records(server, 5, "download")],
                         [0, 1500, 7, 0, len(data)])

    def test_body_framing_switches(self):
        data = read_file(Fixture.small)
        size = len(data)
        # flags, status, Content-Length header, body the client sees
        cases = [
            (["--no-content-length"], 200, None, data),
            (["--extra-bytes", "777"], 200, size, data + b"X" * 777),
            (["--short-by", "1000"], 200, size, data[:-1000]),
            (["--short-by", str(size + 5)], 200, size, b""),
        ]
        for flags, status, length, body in cases:
            with self.subTest(flags=flags):
                server = self.start(*flags)
                got_status, headers, got = self.download(server)
                self.assertEqual(got_status, status)
                self.assertEqual(headers.get("content-type"), "application/zip")
                if length is None:
                    self.assertNotIn("content-length", headers)
                    self.assertEqual(headers.get("connection"), "close")
                else:
                    self.assertEqual(int(headers["content-length"]), length)
                self.assertEqual(got, body)
                recs = self.records(server, 1, "download")
                self.assertEqual(recs[0]["bytes_sent"], len(body))

    def test_status_206_covers_whole_file(self):
        server = self.start("--status-206")
        url = self.announce(server)["downloadUrl"]
        status, r, body = self.get(server, self.signed_target(url, ""))
        size = os.path.getsize(Fixture.small)
        self.assertEqual(status, 206)
        self.assertEqual(int(r.getheader("Content-Length")), size)
        self.assertEqual(r.getheader("Content-Range"), "bytes 0-%d/%d" % (size - 1, size))
        self.assertEqual(body, read_file(Fixture.small))

    def test_rate_still_delivers_everything(self):
        server = self.start("--rate", "4000000")
        url = self.announce(server)["downloadUrl"]
        status, r, body = self.get(server, self.signed_target(url, ""))
        self.assertEqual(status, 200)
        self.assertEqual(body, read_file(Fixture.small))

    def test_client_disconnect_mid_transfer(self):
        server = self.start("--rate", "200000", package=Fixture.big)
        url = self.announce(server)["downloadUrl"]
        with socket.create_connection(("127.0.0.1", server.port), timeout=TIMEOUT) as s:
            s.sendall(("GET %s HTTP/1.1\r\nHost: x\r\n\r\n"
                       % self.signed_target(url, "")).encode())
            self.assertTrue(s.recv(1024))
        rec = self.records(server, 1, "download")[0]
        self.assertEqual((rec["sign_ok"], rec["status"]), (True, 200))
        self.assertLess(rec["bytes_sent"], os.path.getsize(Fixture.big))
        # Still serving afterwards.
        self.assertEqual(self.announce(server)["downloadUrl"], url)

def digest(data):
    """Length and a short hash: a failure shows what came without dumping
    megabytes."""
    return len(data), hashlib.sha256(data).hexdigest()[:16]


VALIDATORS = ("accept-ranges", "etag", "last-modified")


class RangeTest(ServiceTestCase):
    """Resumed downloads: Range, If-Range and the validators behind them."""

    def target(self, server):
        """Signed target for the default URL (it has a port, so P is empty)."""
        return self.signed_target(
            "http://127.0.0.1:%d/pkg/%s" % (server.port,
                                            os.path.basename(server.package)), "")

    def fetch(self, server, headers=None, conn=None):
        """(status, lower-case headers, body) of a download with |headers|."""
        status, r, body = self.get(server, self.target(server), conn, headers)
        return status, {k.lower(): v for k, v in r.getheaders()}, body

    def closing_fetch(self, server, headers=None):
        """A download the server closes after: everything it sends counts,
        also bytes past its Content-Length, and a drop ends it."""
        return raw_get(server.port, self.target(server),
                       dict(headers or {}, Connection="close"))

    def control(self, server, query):
        status, _, body = self.get(server, "/_control?" + query)
        self.assertEqual(status, 200, body)

    def assert_whole(self, got, data, status=200):
        status_got, headers, body = got
        self.assertEqual((status_got, headers.get("content-length"), digest(body)),
                         (status, str(len(data)), digest(data)))
        if status == 200:
            self.assertNotIn("content-range", headers)

    def assert_rest(self, got, data, start):
        status, headers, body = got
        size = len(data)
        self.assertEqual(
            (status, headers.get("content-range"), headers.get("content-length"),
             digest(body)),
            (206, "bytes %d-%d/%d" % (start, size - 1, size), str(size - start),
             digest(data[start:])))

    def test_rest_of_file_from_an_offset(self):
        for package in (Fixture.small, Fixture.big):
            data = read_file(package)
            size = len(data)
            server = self.start(package=package)
            # One keep-alive connection: every 206 and 416 must be framed.
            conn = connection(server.port)
            self.addCleanup(conn.close)
            offsets = [0, 1, size // 2, size - 1, size, size + 1, 10 ** 20]
            etags = set()
            for n in offsets:
                with self.subTest(package=os.path.basename(package), offset=n):
                    got = self.fetch(server, {"Range": "bytes=%d-" % n}, conn)
                    if n < size:
                        self.assert_rest(got, data, n)
                        self.assertEqual(got[1].get("accept-ranges"), "bytes")
                        etags.add(got[1].get("etag"))
                    else:
                        self.assertEqual((got[0], got[1].get("content-range"),
                                          got[1].get("content-length"), got[2]),
                                         (416, "bytes */%d" % size, "0", b""))
            self.assertEqual(len(etags), 1, etags)
            recs = self.records(server, len(offsets), "download")
            self.assertEqual(
                [(r["status"], r["start"], r["bytes_sent"], r["range"]) for r in recs],
                [(206, n, size - n, "bytes=%d-" % n) if n < size
                 else (416, 0, 0, "bytes=%d-" % n) for n in offsets])

    def test_validators_follow_the_served_file(self):
        path = os.path.join(Fixture.tmp.name, "tagged.zip")
        other = os.path.join(Fixture.tmp.name, "tagged-copy.zip")
        shutil.copyfile(Fixture.small, path)
        self.addCleanup(os.remove, path)
        server = self.start(package=path)

        def validators():
            status, headers, _ = self.fetch(server)
            self.assertEqual((status, headers.get("accept-ranges")), (200, "bytes"))
            st = os.stat(server.package)
            self.assertEqual(email.utils.parsedate_to_datetime(
                headers.get("last-modified")).timestamp(), int(st.st_mtime))
            self.assertRegex(headers.get("etag"), r'^"[0-9a-f]{16}"$')
            return headers["etag"]

        def set_mtime(ns):
            st = os.stat(path)
            os.utime(path, ns=(st.st_atime_ns, ns))

        def same_size_new_mtime():
            data = bytearray(read_file(path))
            data[-1] ^= 0xFF
            mtime = os.stat(path).st_mtime_ns
            with open(path, "wb") as f:
                f.write(data)
            set_mtime(mtime + 10 ** 9)

        def new_size_same_mtime():
            mtime = os.stat(path).st_mtime_ns
            with open(path, "ab") as f:
                f.write(b"x")
            set_mtime(mtime)

        def other_path():
            shutil.copy2(path, other)  # same size and mtime
            self.addCleanup(os.remove, other)
            self.control(server, "package=" + urllib.parse.quote(other))

        seen = [validators()]
        self.assertEqual(validators(), seen[0], "unchanged file, new ETag")
        for change in (same_size_new_mtime, new_size_same_mtime, other_path):
            with self.subTest(change=change.__name__):
                change()
                etag = validators()
                self.assertNotIn(etag, seen)
                seen.append(etag)

    def test_if_range_and_other_range_forms(self):
        server = self.start()
        data = read_file(Fixture.small)
        _, headers, _ = self.fetch(server)
        etag, modified = headers["etag"], headers["last-modified"]
        older = email.utils.formatdate(os.stat(Fixture.small).st_mtime - 86400,
                                       usegmt=True)
        # (name, request headers, offset of the rest or None for the whole file)
        cases = [
            ("current etag", {"Range": "bytes=100-", "If-Range": etag}, 100),
            ("last-modified", {"Range": "bytes=100-", "If-Range": modified}, 100),
            ("stale etag", {"Range": "bytes=100-", "If-Range": '"0123456789abcdef"'},
             None),
            ("weak etag", {"Range": "bytes=100-", "If-Range": "W/" + etag}, None),
            ("unquoted etag", {"Range": "bytes=100-", "If-Range": etag.strip('"')}, None),
            ("older date", {"Range": "bytes=100-", "If-Range": older}, None),
            ("empty if-range", {"Range": "bytes=100-", "If-Range": ""}, None),
            ("if-range alone", {"If-Range": etag}, None),
            ("two ranges", {"Range": "bytes=5-,7-"}, None),
            ("other unit", {"Range": "items=3-"}, None),
            ("not a number", {"Range": "bytes=x-"}, None),
            ("blank after =", {"Range": "bytes= 5-"}, None),
        ]
        conn = connection(server.port)
        self.addCleanup(conn.close)
        for name, request, start in cases:
            with self.subTest(name=name):
                got = self.fetch(server, request, conn)
                if start is None:
                    self.assert_whole(got, data)
                else:
                    self.assert_rest(got, data, start)
                # Whole or not, the answer still offers ranges.
                self.assertEqual((got[1].get("accept-ranges"), got[1].get("etag")),
                                 ("bytes", etag))

    def test_piece_reads(self):
        server = self.start("--fail-first", "1", "--fail-mode", "500")
        data = read_file(Fixture.small)
        size = len(data)
        _, headers, _ = self.fetch(server, {"Range": "bytes=-5"})
        etag = headers["etag"]
        # (name, request headers, (first, last) of the 206 answer, or 416, or
        # None for the whole file with 200)
        cases = [
            ("last bytes", {"Range": "bytes=-5"}, (size - 5, size - 1)),
            ("more than the file", {"Range": "bytes=-%d" % (size * 2)}, (0, size - 1)),
            ("closed range", {"Range": "bytes=0-10"}, (0, 10)),
            ("end past the file", {"Range": "bytes=%d-%d" % (size - 3, size + 50)},
             (size - 3, size - 1)),
            ("with the current etag", {"Range": "bytes=10-20", "If-Range": etag}, (10, 20)),
            ("start past the file", {"Range": "bytes=%d-%d" % (size, size + 5)}, 416),
            ("start after end", {"Range": "bytes=20-10"}, 416),
            ("with a stale etag", {"Range": "bytes=10-20", "If-Range": '"0123456789abcdef"'},
             None),
        ]
        for name, request, expected in cases:
            with self.subTest(name=name):
                got = self.fetch(server, request)
                if expected is None:
                    self.assert_whole(got, data)
                elif expected == 416:
                    self.assertEqual((got[0], got[1].get("content-range")),
                                     (416, "bytes */%d" % size))
                else:
                    first, last = expected
                    self.assertEqual(
                        (got[0], got[1].get("content-range"), got[2]),
                        (206, "bytes %d-%d/%d" % (first, last, size), data[first:last + 1]))
        # Piece reads are not attempts: the first download still fails.
        self.assertEqual(self.get(server, self.target(server))[0], 500)
        self.assertEqual(self.get(server, self.target(server))[0], 200)
        pieces = self.records(server, len(cases) + 1, "piece")
        self.assertEqual(len(pieces), len(cases) + 1)
        self.assertEqual([r["status"] for r in self.records(server, 2, "download")], [500, 200])
        # A server without ranges answers a piece read with the whole file.
        for switch in ("ignore_ranges=1", "range_200=1"):
            with self.subTest(switch=switch):
                self.control(server, "reset=1&" + switch)
                self.assert_whole(self.fetch(server, {"Range": "bytes=-5"}), data)

    def test_servers_without_ranges(self):
        data = read_file(Fixture.small)
        size = len(data)
        # (flags, control query, whether the answers carry validators)
        cases = [(["--ignore-ranges"], None, False), ([], "ignore_ranges=1", False),
                 (["--range-200"], None, True), ([], "range_200=1", True)]
        for flags, query, advertised in cases:
            with self.subTest(flags=flags, query=query):
                server = self.start(*flags)
                if query:
                    self.control(server, query)
                # What a ranging server would send: ignore_ranges sends none.
                etag = download_service.validators(Fixture.small,
                                                   os.stat(Fixture.small))[0]
                for request in ({"Range": "bytes=100-"}, {"Range": "bytes=%d-" % size},
                                {"Range": "bytes=100-", "If-Range": etag}):
                    got = self.fetch(server, request)
                    self.assert_whole(got, data)
                    self.assertEqual([h for h in VALIDATORS if h in got[1]],
                                     list(VALIDATORS) if advertised else [])
                recs = self.records(server, 3, "download")
                self.assertEqual({(r["status"], r["start"], r["etag"] is None)
                                  for r in recs}, {(200, 0, not advertised)})
                # reset=1 goes back to the start-up options.
                self.control(server, "reset=1")
                status = self.fetch(server, {"Range": "bytes=100-"})[0]
                self.assertEqual(status, 200 if flags else 206)

    def test_changed_package_is_served_whole_to_a_stale_if_range(self):
        changed = make_zip(os.path.join(Fixture.tmp.name, "changed.zip"),
                           {"new.bin": random.Random(5).randbytes(30000)})
        self.addCleanup(os.remove, changed)
        data, new = read_file(Fixture.small), read_file(changed)
        # (flags at start, control query, downloads before the change)
        starts = [(["--change-package", changed], None, 1),
                  ([], "change_package=%s&change_after=2" % urllib.parse.quote(changed),
                   2)]
        for flags, query, after in starts:
            with self.subTest(flags=flags, query=query):
                server = self.start("--fail-first", "1", *flags)
                if query:
                    self.control(server, query)
                answer = self.announce(server)
                # Neither a bad signature nor a 500 counts.
                self.assertEqual(self.get(server, "/pkg/full.zip?sign=x&t=1")[0], 403)
                self.assertEqual(self.fetch(server)[0], 500)
                got = self.fetch(server)
                self.assert_whole(got, data)
                old_etag = got[1]["etag"]
                # A range answer counts as well.
                for _ in range(after - 1):
                    got = self.fetch(server, {"Range": "bytes=100-", "If-Range": old_etag})
                    self.assert_rest(got, data, 100)
                got = self.fetch(server, {"Range": "bytes=100-", "If-Range": old_etag})
                self.assert_whole(got, new)
                new_etag = got[1].get("etag")
                self.assertNotIn(new_etag, (None, old_etag))
                got = self.fetch(server, {"Range": "bytes=100-", "If-Range": new_etag})
                self.assert_rest(got, new, 100)
                self.assertEqual(got[1].get("etag"), new_etag)
                # The answer still names the original package.
                self.assertEqual(self.announce(server), answer)
                recs = self.records(server, after + 4, "download")
                self.assertEqual([(r["status"], r["file"]) for r in recs],
                                 [(403, None), (500, None)]
                                 + [(200, "full.zip")] + [(206, "full.zip")] * (after - 1)
                                 + [(200, "changed.zip"), (206, "changed.zip")])

    def test_content_range_override(self):
        data = read_file(Fixture.small)
        size = len(data)
        literal = "bytes 0-9/10"
        for flags, query in [(["--content-range", literal], None),
                             ([], "content_range=" + urllib.parse.quote(literal))]:
            with self.subTest(flags=flags, query=query):
                server = self.start(*flags)
                if query:
                    self.control(server, query)
                status, headers, body = self.closing_fetch(server, {"Range": "bytes=100-"})
                self.assertEqual((status, headers.get("content-range"),
                                  headers.get("content-length"), digest(body)),
                                 (206, literal, str(size - 100), digest(data[100:])))
                # Whole answers keep the true Content-Range, or none.
                self.assert_whole(self.closing_fetch(server), data)
                self.control(server, "status_206=1")
                got = self.closing_fetch(server, {"Range": "bytes=100-"})
                self.assert_whole(got, data, 206)
                self.assertEqual(got[1].get("content-range"),
                                 "bytes 0-%d/%d" % (size - 1, size))
                self.control(server, "status_206=0&content_range=")
                self.assert_rest(self.closing_fetch(server, {"Range": "bytes=100-"}),
                                 data, 100)

    def test_whole_answer_switches_leave_range_answers_alone(self):
        data = read_file(Fixture.small)
        size = len(data)
        rest = "bytes 100-%d/%d" % (size - 1, size)
        whole = "bytes 0-%d/%d" % (size - 1, size)
        # (flags, Range, status, Content-Range, Content-Length, body)
        cases = [
            (["--no-content-length"], "bytes=100-", 206, rest, size - 100, data[100:]),
            (["--fail-first", "1", "--fail-mode", "no_length"], "bytes=100-", 206, rest,
             size - 100, data[100:]),
            (["--extra-bytes", "50"], "bytes=100-", 206, rest, size - 100, data[100:]),
            (["--content-length", "10"], "bytes=100-", 206, rest, size - 100,
             data[100:]),
            (["--short-by", "1000"], "bytes=100-", 206, rest, size - 100,
             data[100:-1000]),
            (["--short-by", str(size)], "bytes=100-", 206, rest, size - 100, b""),
            (["--status-206"], "bytes=100-", 206, whole, size, data),
            (["--status-206"], "bytes=%d-" % size, 206, whole, size, data),
            (["--fail-first", "1", "--fail-mode", "206"], "bytes=100-", 206, whole, size,
             data),
        ]
        for flags, rng, status, content_range, length, body in cases:
            with self.subTest(flags=flags, range=rng):
                server = self.start(*flags)
                got_status, headers, got = self.closing_fetch(server, {"Range": rng})
                self.assertEqual((got_status, headers.get("content-range"),
                                  headers.get("content-length"), digest(got)),
                                 (status, content_range, str(length), digest(body)))
                rec = self.records(server, 1, "download")[0]
                self.assertEqual((rec["start"], rec["bytes_sent"]),
                                 (100 if content_range == rest else 0, len(body)))

    def test_drop_points_are_file_offsets(self):
        data = read_file(Fixture.small)
        size = len(data)
        server = self.start("--drop-points", "1000,5000,300,%d" % (size + 50))
        # (Range start or None, status, body up to the drop or the end)
        steps = [
            (None, 200, data[:1000]),
            (1000, 206, data[1000:5000]),
            (2000, 206, b""),           # the point lies before the start
            (2000, 206, data[2000:]),   # the point lies past the end of the file
            (2000, 206, data[2000:]),   # no points left
        ]
        for i, (start, status, body) in enumerate(steps):
            with self.subTest(step=i, start=start):
                request = {} if start is None else {"Range": "bytes=%d-" % start}
                got_status, headers, got = self.closing_fetch(server, request)
                self.assertEqual((got_status, headers.get("content-length"), digest(got)),
                                 (status, str(size - (start or 0)), digest(body)))
        recs = self.records(server, len(steps), "download")
        self.assertEqual([(r["status"], r["start"], r["bytes_sent"]) for r in recs],
                         [(status, start or 0, len(body)) for start, status, body in steps])

    def test_drop_after_is_a_file_offset(self):
        data = read_file(Fixture.small)
        size = len(data)
        # (drop_after, Range start, body before the drop)
        cases = [(3000, 1000, data[1000:3000]), (3000, 5000, b""),
                 (size + 10, 1000, data[1000:])]
        for drop_after, start, body in cases:
            with self.subTest(drop_after=drop_after, start=start):
                server = self.start("--fail-first", "1", "--fail-mode", "drop",
                                    "--drop-after", str(drop_after))
                request = {"Range": "bytes=%d-" % start}
                # raw_get without Connection: close only returns on the drop.
                status, headers, got = raw_get(server.port, self.target(server), request)
                self.assertEqual((status, headers.get("content-length"), digest(got)),
                                 (206, str(size - start), digest(body)))
                self.assert_rest(self.fetch(server, request), data, start)

    def test_records_of_resumed_downloads(self):
        substitute = os.path.join(Fixture.tmp.name, "stand-in.bin")
        with open(substitute, "wb") as f:
            f.write(random.Random(11).randbytes(12345))
        self.addCleanup(os.remove, substitute)
        server = self.start("--substitute", substitute, "--substitute-first", "1")
        size = os.path.getsize(Fixture.small)
        stale = '"0123456789abcdef"'
        self.get(server, "/pkg/full.zip?sign=x&t=1",
                 headers={"Range": "bytes=10-", "If-Range": stale})
        sub_etag = self.fetch(server, {"Range": "bytes=10-"})[1]["etag"]
        etag = self.fetch(server, {"Range": "bytes=10-", "If-Range": stale})[1]["etag"]
        self.assertNotEqual(sub_etag, etag)
        self.fetch(server, {"Range": "bytes=%d-" % size, "If-Range": etag})
        self.fetch(server, {"Range": "bytes=5-", "If-Range": etag})
        keys = ("status", "range", "if_range", "start", "bytes_sent", "etag", "file",
                "substituted")
        recs = self.records(server, 5, "download")
        self.assertEqual([tuple(r[k] for k in keys) for r in recs], [
            (403, "bytes=10-", stale, 0, 0, None, None, False),
            (206, "bytes=10-", None, 10, 12345 - 10, sub_etag, "stand-in.bin", True),
            (200, "bytes=10-", stale, 0, size, etag, "full.zip", False),
            (416, "bytes=%d-" % size, etag, 0, 0, None, None, False),
            (206, "bytes=5-", etag, 5, size - 5, etag, "full.zip", False),
        ])


class ControlTest(ServiceTestCase):
    def control(self, server, query):
        status, _, body = self.get(server, "/_control?" + query)
        return status, json.loads(body) if status == 200 else body

    def test_switches_change_a_running_service(self):
        server = self.start()
        status, settings = self.control(
            server, "package=%s&fail_first=1&fail_mode=404&no_content_length=1"
            % urllib.parse.quote(Fixture.big))
        self.assertEqual(status, 200)
        self.assertEqual(settings["download_url"],
                         "http://127.0.0.1:%d/pkg/big.zip" % server.port)
        self.assertEqual(self.announce(server)["zipSize"], str(os.path.getsize(Fixture.big)))
        target = self.signed_target(settings["download_url"], "")
        self.assertEqual(self.get(server, target)[0], 404)
        status, headers, body = raw_get(server.port, target)
        self.assertEqual((status, "content-length" in headers), (200, False))
        self.assertEqual(body, read_file(Fixture.big))

    def test_answer_delay_holds_the_record_and_the_answer(self):
        server = self.start()
        self.assertEqual(self.control(server, "answer_delay_ms=2000")[0], 200)
        seen = {}

        def ask():
            seen["answer"] = self.announce(server)
        asker = threading.Thread(target=ask)
        asker.start()
        # While the answer is held nothing is recorded yet.
        time.sleep(0.2)
        self.assertEqual(json.loads(self.get(server, "/_records")[2]), [])
        asker.join(30)
        self.assertIn("downloadUrl", seen.get("answer", {}))
        self.assertEqual(len(self.records(server, 1, kind="request")), 1)

    def test_reset_restores_start_options_and_forgets_records(self):
        server = self.start("--zip-size", "7")
        self.announce(server)
        self.control(server, "zip_size=9&answer=ftp&sha256=none")
        answer = self.announce(server)
        self.assertTrue(answer["downloadUrl"].startswith("ftp://"))
        self.assertNotIn("sha256", answer)
        status, settings = self.control(server, "reset=1")
        self.assertEqual((settings["zip_size"], settings["answer"], settings["sha256"]),
                         ("7", None, "auto"))
        self.assertEqual(self.records(server, 0), [])
        answer = self.announce(server)
        self.assertEqual(answer["zipSize"], "7")
        self.assertIn("sha256", answer)

    def test_announced_content_length(self):
        server = self.start()
        data = read_file(Fixture.small)
        for announced, body in [(len(data) * 1000, data), (10, data[:10])]:
            with self.subTest(announced=announced):
                self.control(server, "content_length=%d" % announced)
                status, headers, got = raw_get(server.port, self.signed_target(
                    "http://127.0.0.1:%d/pkg/full.zip" % server.port, ""))
                self.assertEqual((status, int(headers["content-length"]), got),
                                 (200, announced, body))

    def test_bad_changes_are_refused_whole(self):
        server = self.start()
        for query in ["nonsense=1", "rate=fast", "status_206=yes", "fail_mode=418",
                      "answer=maybe", "drop_points=1,-2", "drop_points=x",
                      "package=/no/such.zip", "rate=5&package=/no/such.zip",
                      "substitute=/no/such.zip", "substitute_first=1",
                      "redirect_first=1", "redirect_request=1", "redirect_first=x",
                      "redirect_request=2",
                      "download_url=http://localhost:{plain_port}/pkg/full.zip",
                      "redirect_to=http://localhost:{plain_port}",
                      "change_package=/no/such.zip", "change_after=x",
                      "ignore_ranges=2", "range_200=yes", "manifest=yes",
                      "piece_fail_mode=teapot", "piece_fail_first=x",
                      "piece_change_after=soon"]:
            with self.subTest(query=query):
                self.assertEqual(self.control(server, query)[0], 400)
        self.assertEqual(self.control(server, "")[1]["rate"], 0)


class TlsTest(ServiceTestCase):
    def target(self, server):
        """Signed target of the announced URL; that has a port, so P is empty."""
        return self.signed_target(self.announce(server)["downloadUrl"], "")

    def test_https_answer_and_download(self):
        server = self.start_tls()
        conn = connection(server.port, "https")
        self.addCleanup(conn.close)
        status, _, body = self.get(server, "/quill/orv/download?version=1", conn)
        answer = json.loads(body)
        self.assertEqual(answer["downloadUrl"],
                         "https://localhost:%d/pkg/full.zip" % server.port)
        self.assertEqual(answer["sha256"],
                         hashlib.sha256(read_file(Fixture.small)).hexdigest())
        # The same TLS connection carries the download.
        status, r, body = self.get(server, self.signed_target(answer["downloadUrl"], ""),
                                   conn)
        self.assertEqual((status, int(r.getheader("Content-Length")), body),
                         (200, os.path.getsize(Fixture.small), read_file(Fixture.small)))
        recs = self.records(server, 2)
        self.assertEqual([(r["kind"], r["scheme"], r["status"]) for r in recs],
                         [("request", "https", 200), ("download", "https", 200)])

    def test_tls_framing_switches_end_cleanly(self):
        data = read_file(Fixture.big)
        # (flags, body, whether the announced length frames it)
        for flags, body, framed in [(["--no-content-length"], data, True),
                                    (["--short-by", "100"], data[:-100], False),
                                    (["--rate", "20000000"], data, True)]:
            with self.subTest(flags=flags):
                server = self.start_tls(*flags, package=Fixture.big)
                conn = connection(server.port, "https")
                self.addCleanup(conn.close)
                conn.request("GET", self.target(server))
                r = conn.getresponse()
                self.assertEqual(r.status, 200)
                # The body ends at the server's close, not in a TLS error.
                try:
                    got = r.read()
                    self.assertTrue(framed, "no short read")
                except http.client.IncompleteRead as e:
                    self.assertFalse(framed, "short read")
                    got = e.partial
                self.assertEqual(len(got), len(body))
                self.assertEqual(got, body)

    def test_plain_port_shares_options_state_and_records(self):
        server = self.start_tls("--plain-port", "0")
        self.assertNotIn(server.plain_port, (None, server.port))
        plain = connection(server.plain_port)
        self.addCleanup(plain.close)
        # A change through the plain port shows on the TLS one.
        status, _, body = self.get(server, "/_control?zip_size=77&fail_first=1"
                                   "&fail_mode=404", plain)
        self.assertEqual(status, 200)
        self.assertEqual(self.announce(server)["zipSize"], "77")
        # One failure in all: it is used up on the plain port.
        target = self.target(server)
        self.assertEqual(self.get(server, target, plain)[0], 404)
        status, _, body = self.get(server, target)
        self.assertEqual((status, body), (200, read_file(Fixture.small)))
        status, _, body = self.get(server, target, plain)
        self.assertEqual((status, body), (200, read_file(Fixture.small)))
        # {plain_port} names the plain listener, {port} the main one.
        status, _, body = self.get(
            server, "/_control?download_url=" + urllib.parse.quote(
                "http://localhost:{plain_port}/pkg/full.zip?p={port}"))
        self.assertEqual(json.loads(body)["download_url"],
                         "http://localhost:%d/pkg/full.zip?p=%d"
                         % (server.plain_port, server.port))
        expected = [("request", "https"), ("request", "https"),
                    ("download", "http"), ("download", "https"), ("download", "http")]
        recs = self.records(server, len(expected))
        self.assertEqual([(r["kind"], r["scheme"]) for r in recs], expected)
        status, _, body = self.get(server, "/_records", plain)
        self.assertEqual(json.loads(body), recs)

    def test_refused_certificate_ends_only_that_connection(self):
        server = self.start_tls()

        def untrusting():
            c = TlsConnection(server.port, Fixture.stranger[0])
            c.request("GET", "/quill/orv/download")

        def other_name():
            c = TlsConnection(server.port, Fixture.cert, hostname="other.test")
            c.request("GET", "/quill/orv/download")

        def plain_http():
            c = connection(server.port)
            c.request("GET", "/quill/orv/download")
            c.getresponse()

        def silent():
            with socket.create_connection(("127.0.0.1", server.port), timeout=TIMEOUT) as s:
                s.sendall(b"\x16\x03\x01")  # the start of a record, then nothing
        cases = [("untrusted certificate", untrusting, ssl.SSLCertVerificationError),
                 ("wrong host name", other_name, ssl.SSLCertVerificationError),
                 ("plain http", plain_http, (http.client.HTTPException, OSError)),
                 ("gives up mid-handshake", silent, None)]
        for name, client, error in cases:
            with self.subTest(name=name):
                if error:
                    self.assertRaises(error, client)
                else:
                    client()
                self.assertEqual(self.announce(server)["zipSize"],
                                 str(os.path.getsize(Fixture.small)))
        self.assertEqual([r["scheme"] for r in self.records(server, 4)], ["https"] * 4)

    def test_served_certificate_is_the_given_one(self):
        server = self.start_tls(cert=Fixture.stranger)
        self.assertRaises(ssl.SSLCertVerificationError, self.announce, server)
        c = TlsConnection(server.port, Fixture.stranger[0])
        self.addCleanup(c.close)
        self.assertEqual(self.get(server, "/quill/orv/download", c)[0], 200)


class Sha256Test(ServiceTestCase):
    def test_member_auto_none_or_verbatim(self):
        real = hashlib.sha256(read_file(Fixture.small)).hexdigest()
        # (flags, sha256 member or None when left out)
        cases = [([], real), (["--sha256", "auto"], real), (["--sha256", ""], real),
                 (["--sha256", "none"], None),
                 (["--sha256", real.upper()], real.upper()),
                 (["--sha256", "0" * 63], "0" * 63),
                 (["--sha256", "not hex at all"], "not hex at all"),
                 (["--answer", "numbers"], real),
                 (["--answer", "numbers", "--sha256", "none"], None),
                 (["--answer", "numbers", "--sha256", "x"], "x")]
        for flags, member in cases:
            with self.subTest(flags=flags):
                answer = self.announce(self.start(*flags))
                self.assertEqual(answer.get("sha256"), member)
                self.assertEqual("sha256" in answer, member is not None)

    def test_auto_follows_the_package_and_control(self):
        path = os.path.join(Fixture.tmp.name, "changing.zip")
        shutil.copyfile(Fixture.small, path)
        self.addCleanup(os.remove, path)
        server = self.start(package=path)

        def member():
            return self.announce(server).get("sha256")

        def control(query):
            self.assertEqual(self.get(server, "/_control?" + query)[0], 200)

        self.assertEqual(member(), hashlib.sha256(read_file(path)).hexdigest())
        # The same size and a new mtime: a cached hash would be stale.
        data = bytearray(read_file(path))
        data[-1] ^= 0xFF
        with open(path, "wb") as f:
            f.write(data)
        st = os.stat(path)
        os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns + 10 ** 9))
        self.assertEqual(member(), hashlib.sha256(data).hexdigest())
        control("package=" + urllib.parse.quote(Fixture.big))
        self.assertEqual(member(), hashlib.sha256(read_file(Fixture.big)).hexdigest())
        control("sha256=deadbeef")
        self.assertEqual(member(), "deadbeef")
        control("sha256=none")
        self.assertIsNone(member())
        control("sha256=")
        self.assertEqual(member(), hashlib.sha256(read_file(Fixture.big)).hexdigest())


def signed_by(public_pem, answer, member="signature", **replaced):
    """Whether the answer's signature (or manifestSignature, over seven
    lines) verifies under |public_pem| over its members as sent, or with
    |replaced| members (downloadUrl=..., expires=None for absent) in their
    place."""
    members = dict(answer, **replaced)
    texts = [str(members.get(m) if members.get(m) is not None else "")
             for m in ("downloadUrl", "zipSize", "insSize", "sha256", "expires")]
    if member == "signature":
        message = release_signature.signed_message(*texts)
    else:
        message = release_signature.manifest_signed_message(
            *texts, members["manifestUrl"], members["manifestSha256"])
    return release_signature.verify(public_pem, message, answer[member])


class ReleaseSignatureTest(ServiceTestCase):
    EXPIRES = "1767225600"

    def control(self, server, query):
        status, _, body = self.get(server, "/_control?" + query)
        return status, body

    def keyed(self, *extra):
        return self.start("--release-key", Fixture.release_key,
                          "--other-release-key", Fixture.other_key, *extra)

    def test_without_a_key_the_answer_is_as_before(self):
        server = self.start("--other-release-key", Fixture.other_key)
        status, _, body = self.get(server, "/quill/orv/download?version=1")
        self.assertEqual(status, 200)
        size = os.path.getsize(Fixture.small)
        ins = sum(len(v) for v in Fixture.small_entries.values())
        sha256 = hashlib.sha256(read_file(Fixture.small)).hexdigest()
        manifest = hashlib.sha256(self.get(server, "/pkg/full.zip.manifest")[2]).hexdigest()
        self.assertEqual(body, (
            '{"downloadUrl": "http://127.0.0.1:%d/pkg/full.zip", "zipSize": "%d", '
            '"insSize": "%d", "sha256": "%s", '
            '"manifestUrl": "http://127.0.0.1:%d/pkg/full.zip.manifest", '
            '"manifestSha256": "%s"}'
            % (server.port, size, ins, sha256, server.port, manifest)).encode())

    def test_signature_modes(self):
        server = self.keyed()

        def raw_b64(member):
            return base64.b64encode(release_signature.der_to_raw(
                base64.b64decode(member, validate=True))).decode()

        sizes = ["downloadUrl", "zipSize", "insSize"]
        manifest = ["manifestUrl", "manifestSha256"]
        signatures = ["signature", "manifestSignature"]
        # (control query, members in order, signed by test key, by other key)
        cases = [
            ("", sizes + ["sha256"] + manifest + signatures, True, False),
            ("signature=auto", None, True, False),
            ("signature=", None, True, False),
            ("signature=none", sizes + ["sha256"] + manifest, None, None),
            ("signature=other", None, False, True),
            ("expires=%s" % self.EXPIRES,
             sizes + ["sha256", "expires"] + manifest + signatures, True, False),
            ("expires=%s&signature=other" % self.EXPIRES, None, False, True),
            ("sha256=none", sizes + manifest + signatures, True, False),
            ("manifest=0", sizes + ["sha256", "signature"], True, False),
            ("answer=numbers", None, True, False),
            ("answer=ftp", None, True, False),
            ("zip_size=%C3%BC", None, True, False),
        ]
        for query, members, by_test, by_other in cases:
            with self.subTest(query=query):
                self.assertEqual(self.control(server, "reset=1&" + query)[0], 200)
                answer = self.announce(server)
                if members is not None:
                    self.assertEqual(list(answer), members)
                if by_test is None:
                    self.assertNotIn("signature", answer)
                    self.assertNotIn("manifestSignature", answer)
                    continue
                for member in signatures if "manifestUrl" in answer else signatures[:1]:
                    self.assertEqual((signed_by(Fixture.release_public, answer, member),
                                      signed_by(Fixture.other_public, answer, member)),
                                     (by_test, by_other), (member, answer))

        # OpenSSL's DER form: the same signature, in the form installers refuse.
        self.control(server, "reset=1&signature=der")
        answer = self.announce(server)
        self.assertFalse(signed_by(Fixture.release_public, answer))
        self.assertTrue(signed_by(Fixture.release_public,
                                  dict(answer, signature=raw_b64(answer["signature"]))))
        self.control(server, "reset=1&signature=garbage")
        answer = self.announce(server)
        self.assertRaises(binascii.Error, base64.b64decode, answer["signature"], validate=True)
        self.assertEqual(answer["manifestSignature"], answer["signature"])

    def test_modes_given_at_start_and_kept_by_reset(self):
        # (flags, signed by test key, by other key; None: no member)
        cases = [
            ([], None, None),
            (["--release-key", Fixture.release_key], True, False),
            (["--release-key", Fixture.release_key, "--signature", "none"], None, None),
            (["--other-release-key", Fixture.other_key], None, None),
            (["--other-release-key", Fixture.other_key, "--signature", "other"], False, True),
            (["--release-key", Fixture.release_key, "--tamper", "zip_size"], False, False),
        ]
        for flags, by_test, by_other in cases:
            with self.subTest(flags=flags):
                server = self.start(*flags)
                # As started, then changed and reset.
                for queries in ([], ["signature=garbage&expires=1&tamper=", "reset=1"]):
                    for query in queries:
                        self.assertEqual(self.control(server, query)[0], 200)
                    answer = self.announce(server)
                    self.assertNotIn("expires", answer)
                    if by_test is None:
                        self.assertNotIn("signature", answer)
                    else:
                        self.assertEqual((signed_by(Fixture.release_public, answer),
                                          signed_by(Fixture.other_public, answer)),
                                         (by_test, by_other))

    def test_expires(self):
        server = self.keyed()
        # (control query, expected member: text, None for absent, or an
        # offset from now in seconds)
        cases = [
            ("", None),
            ("expires=%s" % self.EXPIRES, self.EXPIRES),
            ("expires=soon", "soon"),
            ("expires_in=-172800", -172800),
            ("expires_in=3600", 3600),
            ("expires=%s&expires_in=0" % self.EXPIRES, 0),
            ("expires=%s&expires_in=" % self.EXPIRES, self.EXPIRES),
        ]
        for query, expected in cases:
            with self.subTest(query=query):
                self.assertEqual(self.control(server, "reset=1&" + query)[0], 200)
                before = int(time.time())
                answer = self.announce(server)
                after = int(time.time())
                if isinstance(expected, int):
                    self.assertRegex(answer["expires"], r"^-?[0-9]+$")
                    self.assertLessEqual(before + expected, int(answer["expires"]))
                    self.assertLessEqual(int(answer["expires"]), after + expected)
                else:
                    self.assertEqual(answer.get("expires"), expected)
                self.assertTrue(signed_by(Fixture.release_public, answer), answer)
        # At start: --expires-in is taken anew at every answer.
        server = self.keyed("--expires", "5", "--expires-in", "-60")
        answer = self.announce(server)
        self.assertLessEqual(abs(int(answer["expires"]) - (int(time.time()) - 60)), 5)
        self.assertTrue(signed_by(Fixture.release_public, answer))

    def test_tamper_changes_a_member_after_signing(self):
        substitute = os.path.join(Fixture.tmp.name, "substitute.zip")
        with open(substitute, "wb") as f:
            f.write(random.Random(5).randbytes(4321))
        self.addCleanup(os.remove, substitute)
        server = self.keyed("--expires", self.EXPIRES)
        url = "http://127.0.0.1:%d/pkg/full.zip" % server.port
        moved = "http://127.0.0.1:%d/substitute/substitute.zip" % server.port
        real = hashlib.sha256(read_file(Fixture.small)).hexdigest()
        manifest_url = url + ".manifest"
        manifest_sha256 = self.announce(server)["manifestSha256"]
        zip_size = str(os.path.getsize(Fixture.small))
        ins_size = str(sum(len(v) for v in Fixture.small_entries.values()))
        # (control query, member, value as sent, value as signed)
        cases = [
            ("tamper=download_url", "downloadUrl",
             "http://127.0.0.1:%d/tampered/pkg/full.zip" % server.port, url),
            ("tamper=download_url&substitute=" + urllib.parse.quote(substitute),
             "downloadUrl", moved, url),
            ("tamper=zip_size", "zipSize", str(int(zip_size) + 1), zip_size),
            ("tamper=ins_size", "insSize", str(int(ins_size) + 1), ins_size),
            ("tamper=sha256", "sha256", hashlib.sha256(real.encode()).hexdigest(), real),
            ("tamper=sha256&substitute=" + urllib.parse.quote(substitute), "sha256",
             hashlib.sha256(read_file(substitute)).hexdigest(), real),
            ("tamper=expires", "expires", str(int(self.EXPIRES) + 1), self.EXPIRES),
            ("tamper=expires&expires=-7", "expires", "-6", "-7"),
            ("tamper=zip_size&signature=other", "zipSize", str(int(zip_size) + 1), zip_size),
            ("tamper=manifest_url", "manifestUrl", manifest_url.replace(
                "/pkg/", "/tampered/pkg/"), manifest_url),
            ("tamper=manifest_sha256", "manifestSha256",
             hashlib.sha256(manifest_sha256.encode()).hexdigest(), manifest_sha256),
        ]
        for query, member, sent, signed in cases:
            with self.subTest(query=query):
                self.assertEqual(self.control(server, "reset=1&" + query)[0], 200)
                answer = self.announce(server)
                self.assertEqual(answer[member], sent)
                public = (Fixture.other_public if "signature=other" in query
                          else Fixture.release_public)
                # Only the signatures over the member break; the seven
                # lines cover all five of the first.
                covering = ["manifestSignature"] + (
                    [] if member.startswith("manifest") else ["signature"])
                for signature in ("signature", "manifestSignature"):
                    self.assertEqual(signed_by(public, answer, signature),
                                     signature not in covering, signature)
                    self.assertTrue(signed_by(public, answer, signature, **{member: signed}))

        # The substitute's address serves it, under its own signature.
        self.control(server, "reset=1&substitute=" + urllib.parse.quote(substitute))
        self.assertEqual(self.get(server, "/substitute/substitute.zip?sign=x&t=1")[0], 403)
        status, _, body = self.get(server, self.signed_target(moved, ""))
        self.assertEqual((status, body), (200, read_file(substitute)))
        status, _, body = self.get(server, self.signed_target(url, ""))
        self.assertEqual((status, body), (200, read_file(Fixture.small)))
        recs = self.records(server, 3, "download")
        self.assertEqual([(r["status"], r["substituted"], r["file"]) for r in recs],
                         [(403, False, None), (200, True, "substitute.zip"),
                          (200, False, "full.zip")])
        self.control(server, "reset=1")
        self.assertEqual(self.get(server, self.signed_target(moved, ""))[0], 404)
        # An address without a port signs its own path, not the package's.
        server = self.keyed("--download-url", "http://localhost/pkg/full.zip",
                            "--substitute", substitute, "--tamper", "download_url")
        moved = self.announce(server)["downloadUrl"]
        self.assertEqual(moved, "http://localhost/substitute/substitute.zip")
        for signed_path, status in (("/pkg/full.zip", 403),
                                    ("/substitute/substitute.zip", 200)):
            with self.subTest(signed_path=signed_path):
                self.assertEqual(self.get(server, self.signed_target(moved, signed_path))[0],
                                 status)

    def test_bad_settings_are_refused(self):
        keyless = self.start()
        server = self.keyed()
        # (service, control query)
        cases = [
            (server, "signature=maybe"), (server, "tamper=everything"),
            (server, "expires_in=soon"), (server, "tamper=expires"),
            (server, "tamper=sha256&sha256=none"),
            (server, "tamper=manifest_sha256&manifest=0"), (server, "tamper=manifest&manifest=0"),
            (keyless, "signature=other"), (keyless, "signature=der"),
        ]
        for service, query in cases:
            with self.subTest(query=query, keyed=service is server):
                self.assertEqual(self.control(service, query)[0], 400)
        for service in (server, keyless):
            settings = json.loads(self.control(service, "")[1])
            self.assertEqual((settings["signature"], settings["tamper"]), ("auto", None))

    def test_a_key_that_cannot_sign_stops_the_start(self):
        garbage = os.path.join(Fixture.tmp.name, "garbage.key")
        with open(garbage, "wb") as f:
            f.write(b"not a key\n")
        self.addCleanup(os.remove, garbage)
        for flag, key in (("--release-key", garbage),
                          ("--release-key", Fixture.release_public),
                          ("--other-release-key", os.path.join(Fixture.tmp.name, "no.key"))):
            with self.subTest(flag=flag, key=os.path.basename(key)):
                args = download_service.parse_args(
                    ["--package", Fixture.small, "--port", "0", flag, key])
                self.assertRaises(ValueError, download_service.make_server, args)


class SubstituteTest(ServiceTestCase):
    def test_first_downloads_get_the_substitute(self):
        substitute = os.path.join(Fixture.tmp.name, "substitute.bin")
        with open(substitute, "wb") as f:
            f.write(random.Random(3).randbytes(12345))
        self.addCleanup(os.remove, substitute)
        package, other = read_file(Fixture.small), read_file(substitute)
        # (flags at start, control query or None)
        starts = [(["--substitute", substitute, "--substitute-first", "2"], None),
                  ([], "substitute=%s&substitute_first=2" % urllib.parse.quote(substitute))]
        for flags, query in starts:
            with self.subTest(flags=flags, query=query):
                server = self.start("--fail-first", "1", *flags)
                if query:
                    self.assertEqual(self.get(server, "/_control?" + query)[0], 200)
                target = self.signed_target(self.announce(server)["downloadUrl"], "")
                # Neither a bad signature nor a 500 uses one up.
                self.assertEqual(self.get(server, "/pkg/full.zip?sign=x&t=1")[0], 403)
                self.assertEqual(self.get(server, target)[0], 500)
                for body in (other, other, package, package):
                    status, r, got = self.get(server, target)
                    self.assertEqual((status, int(r.getheader("Content-Length"))),
                                     (200, len(body)))
                    self.assertEqual(got, body)
                recs = self.records(server, 6, "download")
                self.assertEqual([(r["status"], r["substituted"]) for r in recs],
                                 [(403, False), (500, False), (200, True), (200, True),
                                  (200, False), (200, False)])
                self.assertEqual([r["bytes_sent"] for r in recs[2:]],
                                 [len(other), len(other), len(package), len(package)])


class RedirectTest(ServiceTestCase):
    def test_first_downloads_are_redirected(self):
        server = self.start_tls("--plain-port", "0", "--redirect-first", "2",
                                "--redirect-to", "http://localhost:{plain_port}/x")
        target = self.signed_target(self.announce(server)["downloadUrl"], "") + "&k=%2F"
        location = "http://localhost:%d/x%s" % (server.plain_port, target)
        conn = connection(server.port, "https")
        self.addCleanup(conn.close)
        for _ in range(2):
            # One keep-alive connection: an empty 302 must be framed.
            status, r, body = self.get(server, target, conn)
            self.assertEqual((status, r.getheader("Location"),
                              r.getheader("Content-Length"), body),
                             (302, location, "0", b""))
        status, _, body = self.get(server, target, conn)
        self.assertEqual((status, body), (200, read_file(Fixture.small)))
        plain = connection(server.plain_port)
        self.addCleanup(plain.close)
        status, _, body = self.get(server, target, plain)
        self.assertEqual((status, body), (200, read_file(Fixture.small)))
        recs = self.records(server, 4, "download")
        self.assertEqual([(r["scheme"], r["status"], r["sign_ok"], r["bytes_sent"])
                          for r in recs],
                         [("https", 302, True, 0), ("https", 302, True, 0),
                          ("https", 200, True, len(body)), ("http", 200, True, len(body))])

    def test_redirects_come_before_failures(self):
        server = self.start("--redirect-first", "1", "--redirect-to", "http://a.test",
                            "--fail-first", "1", "--fail-mode", "404")
        target = self.signed_target(self.announce(server)["downloadUrl"], "")
        self.assertEqual([self.get(server, target)[0] for _ in range(3)], [302, 404, 200])
        self.assertEqual(self.get(server, "/pkg/full.zip?sign=x&t=1")[0], 403)

    def test_package_request_is_redirected(self):
        server = self.start_tls("--plain-port", "0", "--redirect-request",
                                "--redirect-to", "http://localhost:{plain_port}")
        query = "/quill/orv/download?version=1.0.0.1&platform=Windows7"
        status, r, body = self.get(server, query)
        self.assertEqual((status, r.getheader("Location"), r.getheader("Content-Length"),
                          body),
                         (302, "http://localhost:%d%s" % (server.plain_port, query), "0",
                          b""))
        # The listener the redirect names answers, or requests would loop.
        plain = connection(server.plain_port)
        self.addCleanup(plain.close)
        status, _, body = self.get(server, query, plain)
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(body)["downloadUrl"],
                         "https://localhost:%d/pkg/full.zip" % server.port)
        self.get(server, "/_control?redirect_request=0", plain)
        self.assertEqual(self.get(server, query)[0], 200)
        recs = self.records(server, 3, "request")
        self.assertEqual([(r["scheme"], r["status"], r["version"]) for r in recs],
                         [("https", 302, "1.0.0.1"), ("http", 200, "1.0.0.1"),
                          ("https", 200, "1.0.0.1")])


def manifest_entries(text):
    """The entry lines of a manifest, each split into its nine fields (the
    name is the rest of the line), after checking its first two lines."""
    lines = text.decode("utf-8").split("\n")
    assert lines[0] == "orv-manifest 1" and lines[-1] == "", text[:80]
    return lines[1].split(" ")[1:], [line.split(" ", 8)[1:] for line in lines[2:-1]]


def entry_of_span(span, method, compressed):
    """The bytes of the entry whose local header starts |span|."""
    assert span[:4] == b"PK\x03\x04", span[:4]
    start = 30 + sum(struct.unpack("<HH", span[26:30]))
    data = span[start:start + compressed]
    assert len(data) == compressed, "the span ends inside the entry's data"
    return data if method == 0 else zlib.decompressobj(-15).decompress(data)


class PieceReadCase(ServiceTestCase):
    def control(self, server, query):
        status, _, body = self.get(server, "/_control?" + query)
        self.assertEqual(status, 200, body)

    def fetch(self, server, headers=None):
        """(status, lower-case headers, body) of a download of the package."""
        target = self.signed_target("http://127.0.0.1:%d/pkg/%s" % (
            server.port, os.path.basename(server.package)), "")
        status, r, body = self.get(server, target, headers=headers)
        return status, {k.lower(): v for k, v in r.getheaders()}, body

    def piece(self, server, first, last, headers=None):
        return self.fetch(server, dict(headers or {}, Range="bytes=%d-%d" % (first, last)))


class ManifestTest(PieceReadCase):
    def test_the_manifest_is_served_and_each_span_read_holds_its_entry(self):
        # (package, its files by the manifest's names; None: not known here)
        cases = [(Fixture.small, {name.replace("/", "\\"): data
                                  for name, data in Fixture.small_entries.items()}),
                 (Fixture.big, {"blob.bin": None})]
        for package, files in cases:
            with self.subTest(package=os.path.basename(package)):
                server = self.start(package=package)
                answer = self.announce(server)
                path = urllib.parse.urlsplit(answer["manifestUrl"]).path
                status, r, text = self.get(server, path)
                self.assertEqual((status, r.getheader("Content-Type")),
                                 (200, "text/plain; charset=utf-8"))
                self.assertEqual(hashlib.sha256(text).hexdigest(), answer["manifestSha256"])
                data = read_file(package)
                head, entries = manifest_entries(text)
                self.assertEqual(head, [str(len(data)), hashlib.sha256(data).hexdigest()])
                self.assertEqual(sorted(e[-1] for e in entries), sorted(files))
                for offset, span, method, compressed, size, crc, sha256, name in entries:
                    first, last = int(offset), int(offset) + int(span) - 1
                    status, headers, body = self.piece(server, first, last)
                    self.assertEqual((status, headers.get("content-range")),
                                     (206, "bytes %d-%d/%d" % (first, last, len(data))))
                    got = entry_of_span(body, int(method), int(compressed))
                    self.assertEqual((len(got), "%08x" % zlib.crc32(got),
                                      hashlib.sha256(got).hexdigest()),
                                     (int(size), crc, sha256), name)
                    if files[name] is not None:
                        self.assertEqual(got, files[name], name)
                manifests = self.records(server, 1, "manifest")
                self.assertEqual([(r["path"], r["status"], r["bytes_sent"]) for r in manifests],
                                 [(path, 200, len(text))])
                pieces = self.records(server, len(entries), "piece")
                self.assertEqual([(r["range"], r["status"], r["bytes_sent"], r["fault"])
                                  for r in pieces],
                                 [("bytes=%s-%d" % (e[0], int(e[0]) + int(e[1]) - 1), 206,
                                   int(e[1]), None) for e in entries])

    def test_switched_off_tampered_or_of_no_zip(self):
        broken = os.path.join(Fixture.tmp.name, "not-a-zip.zip")
        with open(broken, "wb") as f:
            f.write(b"PK\x03\x04 not really a zip")
        self.addCleanup(os.remove, broken)
        server = self.start("--release-key", Fixture.release_key)
        true_text = self.get(server, "/pkg/full.zip.manifest")[2]
        _, true_entries = manifest_entries(true_text)
        # (control query, members announced, status of the manifest read)
        cases = [("manifest=0", False, 404),
                 ("package=" + urllib.parse.quote(broken), False, 404),
                 ("tamper=manifest", True, 200)]
        for query, announced, status in cases:
            with self.subTest(query=query):
                self.control(server, "reset=1&" + query)
                answer = self.announce(server)
                for member in ("manifestUrl", "manifestSha256", "manifestSignature"):
                    self.assertEqual(member in answer, announced, answer)
                self.assertIn("signature", answer)
                path = "/pkg/%s.manifest" % os.path.basename(server.package)
                got_status, _, text = self.get(server, path)
                self.assertEqual(got_status, status)
        # Tampered: well formed, one digest changed, the announcement kept.
        self.assertEqual(answer["manifestSha256"], hashlib.sha256(true_text).hexdigest())
        _, entries = manifest_entries(text)
        self.assertNotEqual(text, true_text)
        self.assertEqual([e[:6] + e[7:] for e in entries],
                         [e[:6] + e[7:] for e in true_entries])
        self.assertEqual(sum(a[6] != b[6] for a, b in zip(entries, true_entries)), 1)
        # Off at start, and back on by control.
        server = self.start("--no-manifest")
        self.assertNotIn("manifestUrl", self.announce(server))
        self.control(server, "manifest=1")
        self.assertIn("manifestUrl", self.announce(server))


class PieceFaultTest(PieceReadCase):
    """Piece reads (bytes=S-E) that misbehave on purpose."""

    def test_each_fault_mode(self):
        data = read_file(Fixture.small)
        size = len(data)
        end = (size - 10, size - 1)
        # (mode, range asked, status, Content-Range, body)
        cases = [
            ("whole", (100, 199), 200, None, data),
            ("416", (100, 199), 416, "bytes */%d" % size, b""),
            ("other_range", (100, 199), 206, "bytes 101-200/%d" % size, data[101:201]),
            ("other_range", end, 206, "bytes %d-%d/%d" % (size - 11, size - 2, size),
             data[size - 11:size - 1]),
            ("other_range", (0, size - 1), 206, "bytes 0-%d/%d" % (size - 2, size),
             data[:-1]),
            ("other_total", (100, 199), 206, "bytes 100-199/%d" % (size + 1), data[100:200]),
            ("corrupt", (100, 199), 206, "bytes 100-199/%d" % size,
             data[100:149] + bytes([data[149] ^ 0xFF]) + data[150:200]),
        ]
        for mode, (first, last), status, content_range, body in cases:
            with self.subTest(mode=mode, range=(first, last)):
                server = self.start("--piece-fail-mode", mode, "--piece-fail-first", "1")
                # Neither the tail, nor the rest of the file, nor a range
                # past the end uses the failure up.
                self.assertEqual(self.fetch(server, {"Range": "bytes=-5"})[2], data[-5:])
                self.assertEqual(self.fetch(server, {"Range": "bytes=100-"})[2], data[100:])
                self.assertEqual(self.piece(server, size, size + 5)[0], 416)
                got_status, headers, got = self.piece(server, first, last)
                self.assertEqual((got_status, headers.get("content-range"),
                                  headers.get("content-length"), digest(got)),
                                 (status, content_range, str(len(body)), digest(body)))
                if mode == "whole":
                    self.assertEqual(headers.get("etag"), self.fetch(server)[1]["etag"])
                # Only the first one.
                got_status, headers, got = self.piece(server, first, last)
                self.assertEqual((got_status, got), (206, data[first:last + 1]))
                pieces = self.records(server, 4, "piece")
                self.assertEqual([(r["fault"], r["status"], r["bytes_sent"])
                                  for r in pieces],
                                 [(None, 206, 5), (None, 416, 0), (mode, status, len(body)),
                                  (None, 206, last - first + 1)])

    def test_fault_mode_by_control_and_reset(self):
        data = read_file(Fixture.small)
        server = self.start()
        self.control(server, "piece_fail_first=2&piece_fail_mode=416")
        self.assertEqual([self.piece(server, 0, 9)[0] for _ in range(3)], [416, 416, 206])
        self.control(server, "piece_fail_first=1&piece_fail_mode=")
        self.assertEqual(self.piece(server, 0, 9)[2], data)
        self.control(server, "piece_fail_first=1&piece_fail_mode=corrupt")
        self.control(server, "reset=1")
        self.assertEqual(self.piece(server, 0, 9)[2], data[:10])

    def test_the_package_changes_between_piece_reads(self):
        other = make_zip(os.path.join(Fixture.tmp.name, "other.zip"), {"a.txt": b"other"})
        self.addCleanup(os.remove, other)
        data = read_file(Fixture.small)
        size = len(data)
        middle = size // 2
        changed = data[:middle] + bytes([data[middle] ^ 0xFF]) + data[middle + 1:]
        # (flags, the file later pieces come from)
        cases = [([], changed), (["--change-package", other, "--change-after", "5"],
                                  read_file(other))]
        for flags, later in cases:
            with self.subTest(flags=flags):
                server = self.start("--piece-change-after", "2", *flags)
                first = self.piece(server, middle - 5, middle + 5)
                etag = first[1]["etag"]
                self.assertEqual(first[2], data[middle - 5:middle + 6])
                self.assertEqual(self.piece(server, 0, 3)[1]["etag"], etag)
                # The tail read and a whole download are not pieces.
                self.assertEqual(self.fetch(server, {"Range": "bytes=-5"})[1]["etag"], etag)
                third = self.piece(server, 0, 9)
                self.assertNotEqual(third[1]["etag"], etag)
                self.assertEqual((third[0], third[2]), (206, later[:10]))
                # A reader that names the first version gets the new file whole.
                fourth = self.piece(server, middle - 5, middle + 5, {"If-Range": etag})
                self.assertEqual((fourth[0], digest(fourth[2])), (200, digest(later)))
                self.assertEqual(self.fetch(server)[2], data)


class ProcessTest(unittest.TestCase):
    def wait_port(self, proc, path):
        deadline = time.monotonic() + TIMEOUT
        while not os.path.exists(path):
            if proc.poll() is not None:
                self.fail("exited early: %r" % proc.stderr.read())
            self.assertLess(time.monotonic(), deadline, "no port file %s" % path)
            time.sleep(0.02)
        with open(path) as f:
            return int(f.read())

    def test_runs_as_process_and_stops_on_signal(self):
        # (name, signal, with TLS and a plain port)
        cases = [("plain", signal.SIGTERM, False), ("plain", signal.SIGINT, False),
                 ("tls", signal.SIGTERM, True), ("tls", signal.SIGINT, True)]
        for name, sig, tls in cases:
            with self.subTest(name=name, signal=sig.name), \
                    tempfile.TemporaryDirectory() as d:
                port_file = os.path.join(d, "port")
                plain_file = os.path.join(d, "plain-port")
                record_file = os.path.join(d, "records.jsonl")
                extra = ["--tls", Fixture.cert, Fixture.key, "--plain-port", "0",
                         "--plain-port-file", plain_file] if tls else []
                proc = subprocess.Popen(
                    [sys.executable, SCRIPT, "--package", Fixture.small, "--port", "0",
                     "--port-file", port_file, "--record-file", record_file] + extra,
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    port = self.wait_port(proc, port_file)
                    scheme = "https" if tls else "http"
                    url = "%s://%s:%d/pkg/full.zip" % (
                        scheme, "localhost" if tls else "127.0.0.1", port)
                    lines = ["listening on %s" % url.rsplit("/pkg/", 1)[0]]
                    if tls:
                        lines.append("listening on http://127.0.0.1:%d"
                                     % self.wait_port(proc, plain_file))
                    for line in lines:
                        self.assertEqual(proc.stdout.readline().decode(), line + "\n")
                    c = connection(port, scheme)
                    c.request("GET", "/quill/orv/download?version=9&platform=Windows7")
                    answer = json.loads(c.getresponse().read())
                    c.close()
                    self.assertEqual(answer["downloadUrl"], url)
                    if tls:
                        # Refused quietly: nothing on stderr.
                        self.assertRaises(ssl.SSLCertVerificationError,
                                          TlsConnection(port, Fixture.stranger[0]).connect)
                    proc.send_signal(sig)
                    out, err = proc.communicate(timeout=TIMEOUT)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.communicate()
                self.assertEqual(proc.returncode, 0, err)
                self.assertEqual((out, err), (b"", b""))
                with open(record_file, encoding="utf-8") as f:
                    self.assertEqual(json.loads(f.readline()),
                                     {"kind": "request", "version": "9",
                                      "mac_address": None, "platform": "Windows7",
                                      "scheme": scheme, "status": 200})

    def test_missing_package_fails(self):
        proc = subprocess.run(
            [sys.executable, SCRIPT, "--package",
             os.path.join(Fixture.tmp.name, "nope.zip"), "--port", "0"],
            capture_output=True, timeout=TIMEOUT)
        self.assertNotEqual(proc.returncode, 0)
        self.assertEqual(proc.stdout, b"")
        self.assertIn(b"nope.zip", proc.stderr)


if __name__ == "__main__":
    unittest.main()
