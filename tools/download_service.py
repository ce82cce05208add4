#!/usr/bin/env python3
"""Reference download service for the Velmora web installer.

Stands in for the publisher's download service in tests, the demo and
benchmarks. It answers the package request with a small JSON document and
serves the package file to correctly signed download requests.

Usage:
    python3 tools/download_service.py --package PATH [options]

Endpoints:
    GET /quill/orv/download?version=V&mac_address=M&platform=P
        Records the three values and answers
        {"downloadUrl": URL, "zipSize": "<bytes>", "insSize": "<bytes>",
         "sha256": "<lower-case hex SHA-256 of the package>"}, with
        "expires" (--expires, --expires-in), then "manifestUrl" and
        "manifestSha256" (the package's manifest, below; none with
        --no-manifest or for a package that is no zip) and, with
        --release-key, "signature" and "manifestSignature" after them:
        base64 of the raw r||s ECDSA P-256 signatures over the five
        members and over the seven as sent (tools/release_signature.py;
        an absent member signs as empty text). --tamper changes a member
        after signing.
    GET <path of the download URL>.manifest
        The package's manifest (docs/UPDATES.md), text/plain, no signature
        asked; 404 with --no-manifest or when the package is no zip. It is
        made as tools/publish_release.py makes it, but this service has no
        native package check: its names are the zip's own, "/" turned "\\",
        folders left out, a name given twice (compared without case) the
        last copy's. The release tool's names are the installer's plan
        (its "." components dropped, for one): test with names both read
        alike. --tamper manifest serves other bytes than the digest
        announced.
    GET <path of the download URL>?sign=S&t=T
        Serves the package when S == md5(key + P + T) (lower-case hex) and T
        is within 300 seconds of now; 403 otherwise. P is "/" + the path of
        the download URL when the URL matches
        scheme http:// or https://, a host of letters, digits, dots and
        hyphens, an optional slash and only the characters . , / + _ besides
        letters and digits after it; else "" (a port, a query...).
        Answers that send the file carry Accept-Ranges: bytes, a strong
        ETag (it changes with the served file's path, size or mtime) and
        Last-Modified. "Range: bytes=N-" asks for the rest of the file
        from offset N: 206 with Content-Range "bytes N-(SIZE-1)/SIZE", or
        416 with "bytes */SIZE" and no body when N >= SIZE. Any other Range
        form, or an If-Range that is neither the current ETag nor the
        current Last-Modified text, gets the whole file with 200.
        A piece read ("Range: bytes=-N", the last N bytes, or
        "bytes=S-E", any span; E past the end is the file's last byte) is
        not a download attempt: it is served from the package a download
        would get now, 206 with Content-Range "bytes S-E/SIZE" (416 when
        S >= SIZE or S > E), no failure, redirect or substitute applies
        and it counts for none of them. A server without ranges
        (--ignore-ranges, --range-200) or a stale If-Range answers it with
        the whole file and 200. Several ranges in one request get the
        whole file and 200, as a server without multipart answers may.
        Only "bytes=S-E" reads misbehave on purpose: --piece-fail-first
        and --piece-fail-mode, --piece-change-after.
    GET /substitute/<name of the --substitute file>?sign=S&t=T
        With --substitute: that file, served as the package is (the same
        signature rule over this address, failures, redirects, ranges),
        every time. It is the address --tamper download_url announces.
    GET /_records
        Every package request, download attempt, piece read and manifest
        read ("kind": "request", "download", "piece" or "manifest") so
        far, as a JSON array (a download attempt keeps its raw sign and t
        values). Every record has "scheme" ("http" or "https": the
        listener it arrived on) and "status" (as sent); a download's and a
        piece's record also has "substituted", "range" and "if_range" (the
        raw headers or null), "start" (the file offset its body began at),
        "bytes_sent" (body bytes written), "etag" (the one sent or null)
        and "file" (the name of the file it sent, null when it sent none);
        a piece's also "fault" (the --piece-fail-mode it was answered
        with, or null). A manifest read has "path" and "bytes_sent".
    GET /_control?name=value&...
        Changes options of a running service, so one service can serve a
        whole test program: package, download_url, zip_size, ins_size,
        answer, answer_file, sha256, fail_first, fail_mode, drop_after,
        drop_points, no_content_length, status_206, rate, extra_bytes, short_by,
        content_length, substitute, substitute_first, redirect_first,
        redirect_to, redirect_request, answer_delay_ms, ignore_ranges,
        range_200, change_package, change_after, content_range,
        signature, expires, expires_in, tamper, manifest (1, or 0 as
        --no-manifest), piece_fail_first, piece_fail_mode,
        piece_change_after (the options below, "-" written "_"; flags
        take 1 or 0, an empty value clears a text option and expires_in,
        and sets sha256 back to auto and signature back to auto and
        piece_fail_mode back to whole). reset=1 first
        restores the start-up options and forgets the records. Answers the
        options in force as JSON; 400 for an unknown name or a bad value.

Both listeners (the main port and the --plain-port one) share the options,
the records and the counters of --fail-first and the like.

Options:
    --package PATH        package file to announce and serve (required)
    --port N              port on 127.0.0.1 (default 8600, 0 = any free port)
    --port-file PATH      also write the bound port to PATH (atomically)
    --tls CERT KEY        the main port speaks HTTPS with this certificate
                          chain and key (PEM files); a client that refuses
                          the certificate only loses its own connection
    --plain-port N        a second, plain-HTTP listener on 127.0.0.1 (0 =
                          any free port)
    --plain-port-file PATH
                          also write that listener's port to PATH
    --key KEY             signing key (default VelmoraDemoKey2026abcd)
    --download-url URL    announced URL (default
                          http://127.0.0.1:<port>/pkg/<package name>, with
                          --tls https://localhost:<port>/pkg/<package name>);
                          "{port}" in it is replaced by the main port,
                          "{plain_port}" by the --plain-port one
    --zip-size TEXT       announce TEXT as zipSize instead of the file size
    --ins-size TEXT       announce TEXT as insSize instead of the sum of the
                          entries' uncompressed sizes
    --sha256 TEXT         auto (default): announce the package's SHA-256;
                          none: leave sha256 out; else announce TEXT as it is
    --answer KIND         replace the request answer: malformed, numbers,
                          ftp or empty
    --answer-file FILE    answer the request with the raw bytes of FILE
    --answer-delay-ms MS  hold every package request MS milliseconds before
                          it is recorded and answered (default 0)
    --fail-first N        fail the first N correctly signed downloads
    --fail-mode MODE      how they fail: 500, 404, drop (the connection
                          ends at file offset --drop-after), 206 or
                          no_length (the package as --status-206 or
                          --no-content-length would send it) (default 500)
    --drop-after K        with drop: the file offset the connection ends at
                          (default 0); a body that starts at offset S sends
                          max(K - S, 0) bytes, at most to the end of the file
    --drop-points K1,K2,..
                          drop the next correctly signed downloads at file
                          offset K1, then K2, ... as --drop-after does (one
                          point per download, before any --fail-first
                          failure); then serve whole
    --no-content-length   send the whole package close-delimited
    --status-206          send the whole package with status 206 and
                          Content-Range, asked for a range or not
    --rate B              send the package at about B bytes per second
    --extra-bytes K       send K bytes more than the announced length
    --short-by K          end every body K bytes before the end of the file
    --content-length N    announce N as the whole package's Content-Length,
                          send the file (at most N bytes) and close
    (--no-content-length, --extra-bytes and --content-length leave range
    answers alone: those are always framed by their own Content-Length.)
    --ignore-ranges       a server without ranges: no Accept-Ranges, ETag or
                          Last-Modified, and Range and If-Range are ignored
    --range-200           advertise ranges but answer every range request
                          with the whole file and 200
    --content-range TEXT  send TEXT as the Content-Range of range answers
                          (their body and Content-Length stay the true ones)
    --change-package FILE after --change-after downloads, serve FILE instead
                          of the package from then on (same URL, same
                          announced sizes and sha256)
    --change-after N      how many (correctly signed downloads that sent a
                          body, whole or a range) (default 1)
    --substitute FILE     file whose bytes the first --substitute-first
                          downloads get instead of the package's (before
                          any --change-package)
    --substitute-first N  how many (correctly signed downloads that send a
                          body: redirected, 500 and 404 ones do not count)
    --redirect-first N    answer the first N correctly signed downloads with
                          302 to --redirect-to + their path and query (before
                          any failure, drop or substitute)
    --redirect-to URL     prefix of the redirect target, such as
                          http://localhost:{plain_port}; "{port}" and
                          "{plain_port}" as in --download-url
    --redirect-request    answer every package request with 302 to
                          --redirect-to + its path and query, except on the
                          listener --redirect-to names (no loop)
    --release-key PATH    the publisher's release key (P-256 private key
                          PEM): every answer gets a "signature" member
    --other-release-key PATH
                          someone else's P-256 key, for --signature other
    --signature MODE      auto (default): sign with --release-key when it
                          is given, else no member; none: no member;
                          other: sign with --other-release-key; der:
                          --release-key's signature in OpenSSL's DER form
                          (base64); garbage: a member that is not base64
    --expires TEXT        announce TEXT as the expires member (signed as
                          sent; default none)
    --expires-in S        announce now + S seconds (S may be negative) as
                          expires, taken at every answer; wins over
                          --expires
    --tamper MEMBER       change MEMBER after signing: download_url (to the
                          /substitute/ address with --substitute, else
                          the address under another path), zip_size or
                          ins_size (+1), sha256 (the substitute's digest
                          with --substitute, else another digest),
                          expires (+1; needs --expires or --expires-in),
                          manifest_url (the address under another path,
                          404), manifest_sha256 (another digest); or
                          manifest: the answer is left alone but the
                          manifest served has its first entry's sha256
                          changed (a well-formed manifest whose bytes miss
                          the announced digest). The manifest ones need
                          manifests on.
    --no-manifest         announce and serve no manifest (the answer as a
                          service without manifests gives it)
    --piece-fail-first N  the first N "bytes=S-E" piece reads that would
                          be answered 206 misbehave as --piece-fail-mode
                          says (default 0; a stale If-Range, a 416 or a
                          server without ranges use none up)
    --piece-fail-mode MODE
                          whole (200 with the whole file and its
                          validators), 416 (with "bytes */SIZE", no body),
                          other_range (the piece one byte later, or one
                          byte earlier where it ends at the file's end,
                          one byte shorter where it is the whole file;
                          body and Content-Range alike: not the range
                          asked), other_total (the asked bytes, Content-
                          Range "bytes S-E/SIZE+1") or corrupt (the asked
                          bytes and headers, the byte in the middle of the
                          body inverted) (default whole)
    --piece-change-after N
                          after N "bytes=S-E" piece reads (correctly
                          signed), the later ones are served from another
                          file, so their ETag changes: --change-package
                          FILE when given, else a copy of the package with
                          its middle byte inverted (default -1: never)
    --record-file PATH    append each record to PATH as a JSON line
    --verbose             log requests to stderr

Prints "listening on http://127.0.0.1:<port>" (with --tls "listening on
https://localhost:<port>") once bound, then "listening on
http://127.0.0.1:<plain port>" with --plain-port. SIGTERM or SIGINT stop it
with exit code 0.
"""

import argparse
import base64
import copy
import email.utils
import hashlib
import http.server
import itertools
import json
import os
import re
import shutil
import signal
import socket
import string
import ssl
import sys
import tempfile
import threading
import time
import urllib.parse
import zipfile

import publish_release
import release_signature

REQUEST_PATH = "/quill/orv/download"
RECORDS_PATH = "/_records"
CONTROL_PATH = "/_control"
# Options a running service lets /_control change, with their types.
CONTROL_OPTIONS = {
    "package": str, "download_url": str, "zip_size": str, "ins_size": str,
    "answer": str, "answer_file": str, "sha256": str, "fail_first": int,
    "fail_mode": str, "drop_after": int, "drop_points": str,
    "no_content_length": bool, "status_206": bool, "rate": int, "extra_bytes": int,
    "short_by": int, "content_length": int, "substitute": str,
    "substitute_first": int, "redirect_first": int, "redirect_to": str,
    "redirect_request": bool, "answer_delay_ms": int, "ignore_ranges": bool,
    "range_200": bool, "change_package": str, "change_after": int,
    "content_range": str, "signature": str, "expires": str, "expires_in": int,
    "tamper": str, "manifest": bool, "piece_fail_first": int, "piece_fail_mode": str,
    "piece_change_after": int,
}
FAIL_MODES = ("500", "404", "drop", "206", "no_length")
ANSWERS = ("malformed", "numbers", "ftp", "empty")
SIGNATURES = ("auto", "none", "other", "der", "garbage")
TAMPERS = ("download_url", "zip_size", "ins_size", "sha256", "expires", "manifest_url",
           "manifest_sha256", "manifest")
PIECE_FAIL_MODES = ("whole", "416", "other_range", "other_total", "corrupt")
# The answer's members in the order the signature covers them.
SIGNED_MEMBERS = ("downloadUrl", "zipSize", "insSize", "sha256", "expires")
GARBAGE_SIGNATURE = "*not base64*"
SUBSTITUTE_PREFIX = "/substitute/"
MANIFEST_SUFFIX = publish_release.MANIFEST_SUFFIX
DEFAULT_PORT = 8600
DEFAULT_KEY = "VelmoraDemoKey2026abcd"
MAX_CLOCK_SKEW = 300
HANDSHAKE_TIMEOUT = 30
CHUNK = 64 * 1024
HASH_CHUNK = 1024 * 1024

_HOST_CHARS = frozenset(string.ascii_letters + string.digits + ".-")
_PATH_CHARS = frozenset(string.ascii_letters + string.digits + ".,/+_")
_INT_RE = re.compile(r"-?[0-9]+")
_COUNT_RE = re.compile(r"[0-9]+")
# The only range form the installer sends when it resumes.
_RANGE_RE = re.compile(r"bytes=([0-9]+)-")
# Piece reads: the last N bytes, or bytes S to E.
_PIECE_RE = re.compile(r"bytes=(?:-([0-9]+)|([0-9]+)-([0-9]+))")
# ssl.SSLError covers a TLS client that goes away mid-transfer.
_NET_ERRORS = (BrokenPipeError, ConnectionResetError, ConnectionAbortedError,
               socket.timeout, ssl.SSLError)


def signed_path(url):
    """The path part that goes into the signature of URL, read from the
    signing rule's own words: an http:// or https:// scheme, a host (the
    run of letters, digits, dots and hyphens that follows, at least one),
    an optional slash, then nothing but path characters (letters, digits
    and . , / + _) to the end. Such a URL signs "/" and what follows the
    slash; any other (a port, a query, a hyphen in the path...) signs
    nothing."""
    for scheme in ("http://", "https://"):
        if url.startswith(scheme):
            rest = url[len(scheme):]
            break
    else:
        return ""
    host = "".join(itertools.takewhile(_HOST_CHARS.__contains__, rest))
    path = rest[len(host):]
    if path.startswith("/"):
        path = path[1:]
    if not host or not set(path) <= _PATH_CHARS:
        return ""
    return "/" + path


def make_sign(key, url, t):
    return hashlib.md5((key + signed_path(url) + str(t)).encode("ascii")).hexdigest()


def parse_points(text):
    """The byte counts of a drop_points value ("" or None: none)."""
    if not text:
        return []
    points = text.split(",")
    if not all(_COUNT_RE.fullmatch(p) for p in points):
        raise ValueError("drop_points takes byte counts separated by commas")
    return [int(p) for p in points]


def points_argument(text):
    try:
        parse_points(text)
    except ValueError as e:
        raise argparse.ArgumentTypeError(str(e))
    return text


def validators(path, st):
    """(ETag, Last-Modified) of the file at |path| whose stat is |st|."""
    key = "%s:%d:%d" % (os.path.realpath(path), st.st_size, st.st_mtime_ns)
    tag = hashlib.md5(key.encode("utf-8", "surrogateescape")).hexdigest()[:16]
    return '"%s"' % tag, email.utils.formatdate(st.st_mtime, usegmt=True)


def uncompressed_size(path):
    with zipfile.ZipFile(path) as zf:
        return sum(info.file_size for info in zf.infolist())


def zip_manifest(path, sha256):
    """The manifest of the zip |path| as the release tool makes it, under
    the zip's own names ("/" turned "\\", folders left out, the last copy
    of a name given twice); None for a zip it cannot be made of."""
    try:
        with zipfile.ZipFile(path) as zf:
            kept = {}
            for info in zf.infolist():
                if info.is_dir():
                    continue
                name = info.filename.replace("/", "\\")
                kept.pop(name.lower(), None)
                kept[name.lower()] = (info.header_offset, name)
        return publish_release.manifest_of(path, list(kept.values()), sha256)
    except (publish_release.Refused, zipfile.BadZipFile, OSError, ValueError):
        return None


def tampered_manifest(text):
    """|text| with its first entry's sha256 changed: still a manifest, but
    not the bytes announced."""
    lines = text.split(b"\n")
    for i, line in enumerate(lines):
        fields = line.split(b" ", 8)
        if fields[0] == b"entry" and len(fields) == 9:
            fields[7] = fields[7][:-1] + (b"1" if fields[7].endswith(b"0") else b"0")
            lines[i] = b" ".join(fields)
            return b"\n".join(lines)
    return text + b"\n"


def parse_args(argv=None):
    p = argparse.ArgumentParser(
        description="Reference download service for the Velmora web installer.")
    p.add_argument("--package", required=True)
    p.add_argument("--port", type=int, default=DEFAULT_PORT)
    p.add_argument("--port-file")
    p.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    p.add_argument("--plain-port", type=int)
    p.add_argument("--plain-port-file")
    p.add_argument("--key", default=DEFAULT_KEY)
    p.add_argument("--download-url")
    p.add_argument("--zip-size")
    p.add_argument("--ins-size")
    p.add_argument("--sha256", default="auto")
    p.add_argument("--answer", choices=ANSWERS)
    p.add_argument("--answer-file")
    p.add_argument("--answer-delay-ms", type=int, default=0)
    p.add_argument("--fail-first", type=int, default=0)
    p.add_argument("--fail-mode", choices=FAIL_MODES, default="500")
    p.add_argument("--drop-after", type=int, default=0)
    p.add_argument("--drop-points", type=points_argument)
    p.add_argument("--no-content-length", action="store_true")
    p.add_argument("--status-206", action="store_true")
    p.add_argument("--rate", type=int, default=0)
    p.add_argument("--extra-bytes", type=int, default=0)
    p.add_argument("--short-by", type=int, default=0)
    p.add_argument("--content-length", type=int, default=None)
    p.add_argument("--substitute")
    p.add_argument("--substitute-first", type=int, default=0)
    p.add_argument("--redirect-first", type=int, default=0)
    p.add_argument("--redirect-to")
    p.add_argument("--redirect-request", action="store_true")
    p.add_argument("--ignore-ranges", action="store_true")
    p.add_argument("--range-200", action="store_true")
    p.add_argument("--content-range")
    p.add_argument("--change-package")
    p.add_argument("--change-after", type=int, default=1)
    p.add_argument("--release-key")
    p.add_argument("--other-release-key")
    p.add_argument("--signature", choices=SIGNATURES, default="auto")
    p.add_argument("--expires")
    p.add_argument("--expires-in", type=int)
    p.add_argument("--tamper", choices=TAMPERS)
    p.add_argument("--no-manifest", dest="manifest", action="store_false")
    p.add_argument("--piece-fail-first", type=int, default=0)
    p.add_argument("--piece-fail-mode", choices=PIECE_FAIL_MODES, default="whole")
    p.add_argument("--piece-change-after", type=int, default=-1)
    p.add_argument("--record-file")
    p.add_argument("--verbose", action="store_true")
    args = p.parse_args(argv)
    if args.plain_port_file and args.plain_port is None:
        p.error("--plain-port-file needs --plain-port")
    return args


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VelmoraDownload/1.0"

    def log_message(self, fmt, *args):
        if self.server.service.args.verbose:
            sys.stderr.write("%s %s %s\n" % (self.server.scheme, self.address_string(),
                                             fmt % args))

    def send_body(self, status, body, content_type="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_redirect(self, prefix):
        self.send_response(302)
        self.send_header("Location", prefix + self.path)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        try:
            self.route()
        except _NET_ERRORS:
            self.close_connection = True

    def route(self):
        srv = self.server.service
        path, _, query = self.path.partition("?")
        if path == REQUEST_PATH:
            self.package_request(query)
        elif path == CONTROL_PATH:
            changes = dict(urllib.parse.parse_qsl(query, keep_blank_values=True))
            try:
                settings = srv.configure(changes)
            except ValueError as e:
                self.send_body(400, ("%s\n" % e).encode())
                return
            self.send_body(200, json.dumps(settings).encode(), "application/json")
        elif path == RECORDS_PATH:
            self.send_body(200, json.dumps(srv.records_snapshot()).encode(),
                           "application/json")
        elif path == srv.package_path:
            self.package_download(path)
        elif path == srv.manifest_path:
            self.manifest_download(path)
        elif srv.substitute_path is not None and path == srv.substitute_path:
            self.package_download(path, at_substitute=True)
        else:
            self.send_body(404, b"not found\n")

    def package_request(self, query):
        srv = self.server.service
        values = dict(urllib.parse.parse_qsl(query, keep_blank_values=True))
        # A slow service: the record, so a test knows, comes with the answer.
        delay = srv.args.answer_delay_ms
        if delay > 0:
            time.sleep(delay / 1000.0)
        redirect_to = srv.request_redirect(self.server.port)
        srv.record({"kind": "request",
                    "version": values.get("version"),
                    "mac_address": values.get("mac_address"),
                    "platform": values.get("platform"),
                    "scheme": self.server.scheme,
                    "status": 200 if redirect_to is None else 302})
        if redirect_to is None:
            self.send_body(200, srv.answer_body(), "application/json")
        else:
            self.send_redirect(redirect_to)

    def manifest_download(self, path):
        """The announced package's manifest, whole; no signature asked."""
        srv = self.server.service
        args = srv.args
        rec = {"kind": "manifest", "path": path, "scheme": self.server.scheme,
               "status": 404, "bytes_sent": 0}
        try:
            text = srv.manifest(srv.package) if args.manifest else None
            if text is None:
                self.send_body(404, b"not found\n")
                return
            if args.tamper == "manifest":
                text = tampered_manifest(text)
            rec.update(status=200, bytes_sent=len(text))
            self.send_body(200, text, "text/plain; charset=utf-8")
        finally:
            srv.record(rec)

    def package_download(self, path, at_substitute=False):
        """A download of the package, or with |at_substitute| of the
        substitute at its own address."""
        srv = self.server.service
        # The installer appends "?sign=..&t=.." to the announced URL as it is,
        # so a URL that already has a query yields a second "?": the signature
        # always sits in the last "?"-separated part, while the signed path
        # comes from the announced URL string alone.
        tail = self.path.rsplit("?", 1)[1] if "?" in self.path else ""
        params = dict(urllib.parse.parse_qsl(tail, keep_blank_values=True))
        sign_ok = srv.check_sign(params.get("sign"), params.get("t"),
                                 srv.substitute_url if at_substitute else srv.download_url)
        slot = srv.reserve_record()
        rec = {"kind": "download", "path": path, "sign": params.get("sign"),
               "t": params.get("t"), "sign_ok": sign_ok, "status": 403, "bytes_sent": 0,
               "scheme": self.server.scheme, "substituted": False,
               "range": self.headers.get("Range"), "if_range": self.headers.get("If-Range"),
               "start": 0, "etag": None, "file": None}
        try:
            if not sign_ok:
                self.send_body(403, b"forbidden\n")
                return
            piece = _PIECE_RE.fullmatch(self.headers.get("Range") or "")
            if piece:
                rec.update(kind="piece", fault=None)
                if at_substitute:
                    source = srv.args.substitute
                elif piece.group(1) is None:  # only bytes=S-E reads change
                    source = srv.piece_source()
                else:
                    source = srv.served_package()
                self.send_piece(rec, source, piece)
                return
            redirect_to = srv.take_redirect()
            if redirect_to is not None:
                rec["status"] = 302
                self.send_redirect(redirect_to)
                return
            fail, drop_after = srv.take_failure()
            if fail in ("500", "404"):
                rec["status"] = int(fail)
                self.send_body(int(fail), b"failure on purpose\n")
                return
            source = srv.args.substitute if at_substitute else srv.take_substitute()
            rec["substituted"] = source is not None
            self.send_package(rec, source or srv.served_package(), fail, drop_after)
        finally:
            srv.record(rec, slot)

    def send_package(self, rec, source, fail, drop_after):
        """Sends the file |source|, whole or the range asked for; |fail| is
        None or the failure this attempt shows: drop (at file offset
        |drop_after|), 206 or no_length."""
        srv = self.server.service
        args = srv.args
        drop = fail == "drop"
        with open(source, "rb") as f:
            st = os.fstat(f.fileno())
            size = st.st_size
            tags = None if args.ignore_ranges else validators(source, st)
            whole_206 = (args.status_206 and not drop) or fail == "206"
            # A 206 nobody asked for covers the whole file, range or not.
            start = None if whole_206 else self.range_start(tags)
            if start is not None and start >= size:
                self.send_unsatisfiable(rec, size)
                if drop:
                    self.drop_connection()
                return
            ranged = start is not None
            start = start or 0
            status = 206 if ranged or whole_206 else 200
            rec.update(status=status, start=start, file=os.path.basename(source),
                       etag=tags[0] if tags else None)
            # Counted before any byte leaves: the client may ask again as
            # soon as it has the body.
            srv.count_body()
            self.start_file_answer(status, tags)
            if ranged:
                self.send_header("Content-Length", str(size - start))
                self.send_header("Content-Range", args.content_range or
                                 "bytes %d-%d/%d" % (start, size - 1, size))
            else:
                if (args.no_content_length and not drop) or fail == "no_length":
                    self.send_header("Connection", "close")
                else:
                    announced = size if args.content_length is None else args.content_length
                    self.send_header("Content-Length", str(announced))
                if status == 206:
                    rng = "bytes 0-%d/%d" % (size - 1, size) if size else "bytes */0"
                    self.send_header("Content-Range", rng)
            self.end_headers()

            f.seek(start)
            self.t0 = time.monotonic()
            if drop:
                # The drop sits at a file offset, so a resumed body reaches
                # the same place.
                self.stream(f, min(max(drop_after - start, 0), size - start), rec)
                self.drop_connection()
                return
            body = max(size - args.short_by - start, 0)
            whole_framing = not ranged and (args.extra_bytes > 0 or
                                            args.content_length is not None)
            if not ranged and args.content_length is not None:
                body = min(body, max(args.content_length, 0))
            self.stream(f, body, rec)
            if not ranged and args.extra_bytes > 0:
                self.pace_write(b"X" * args.extra_bytes, rec)
            if args.short_by > 0 or whole_framing:
                # The announced length no longer frames the body.
                self.close_connection = True

    def send_unsatisfiable(self, rec, size):
        """416 for a range that starts past the file's end."""
        rec["status"] = 416
        self.send_response(416)
        self.send_header("Content-Range", "bytes */%d" % size)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def start_file_answer(self, status, tags):
        """The status line and the headers every answer with the file has:
        its type and, where ranges are on offer, the validators |tags|."""
        self.send_response(status)
        self.send_header("Content-Type", "application/zip")
        if tags:
            self.send_header("Accept-Ranges", "bytes")
            self.send_header("ETag", tags[0])
            self.send_header("Last-Modified", tags[1])

    def send_piece(self, rec, source, piece):
        """Sends the piece of |source| that |piece| (a _PIECE_RE match)
        names, or the whole file where a range would not be served."""
        args = self.server.service.args
        with open(source, "rb") as f:
            st = os.fstat(f.fileno())
            size = st.st_size
            tags = None if args.ignore_ranges else validators(source, st)
            if_range = self.headers.get("If-Range")
            whole = (tags is None or args.range_200 or
                     (if_range is not None and if_range.strip() not in tags))
            if piece.group(1) is not None:
                start, end = max(size - int(piece.group(1)), 0), size - 1
            else:
                start, end = int(piece.group(2)), min(int(piece.group(3)), size - 1)
            unsatisfiable = not whole and (start >= size or start > end)
            fault = None
            if piece.group(1) is None and not whole and not unsatisfiable:
                fault = self.server.service.take_piece_failure()
            rec["fault"] = fault
            if fault == "whole":
                whole = True
            if whole:
                start, end = 0, size - 1
            elif unsatisfiable or fault == "416":
                self.send_unsatisfiable(rec, size)
                return
            elif fault == "other_range":
                start, end = other_range(start, end, size)
            total = size + 1 if fault == "other_total" else size
            status = 200 if whole else 206
            rec.update(status=status, start=start, file=os.path.basename(source),
                       etag=tags[0] if tags else None)
            self.start_file_answer(status, tags)
            self.send_header("Content-Length", str(end - start + 1))
            if not whole:
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, total))
            self.end_headers()
            f.seek(start)
            self.t0 = time.monotonic()
            flip = (end - start) // 2 if fault == "corrupt" else None
            self.stream(f, end - start + 1, rec, flip)

    def range_start(self, tags):
        """The offset the Range header asks for, or None for the whole file:
        no ranges on offer (|tags| None), not the one form served, or an
        If-Range that names another version."""
        if tags is None or self.server.service.args.range_200:
            return None
        m = _RANGE_RE.fullmatch(self.headers.get("Range") or "")
        if not m:
            return None
        if_range = self.headers.get("If-Range")
        if if_range is not None and if_range.strip() not in tags:
            return None
        return int(m.group(1))

    def drop_connection(self):
        # Abrupt end: no more bytes, no orderly keep-alive (and with TLS no
        # close_notify).
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.connection.close()

    def stream(self, f, count, rec, flip=None):
        """Sends |count| bytes of |f|; the byte |flip| bytes into them, if
        any, inverted."""
        # Read in chunks: packages can be several GiB.
        rate = self.server.service.args.rate
        step = min(CHUNK, max(1, rate // 20)) if rate > 0 else CHUNK
        done = 0
        while count > 0:
            data = f.read(min(step, count))
            if not data:
                break
            if flip is not None and done <= flip < done + len(data):
                data = bytearray(data)
                data[flip - done] ^= 0xFF
            self.pace_write(data, rec)
            count -= len(data)
            done += len(data)

    def pace_write(self, data, rec):
        self.wfile.write(data)
        rec["bytes_sent"] += len(data)
        rate = self.server.service.args.rate
        if rate > 0:
            ahead = rec["bytes_sent"] / rate - (time.monotonic() - self.t0)
            if ahead > 0:
                time.sleep(ahead)


def other_range(start, end, size):
    """A range of as many bytes as |start|-|end| but not it: one byte later,
    one earlier where it ends at the file's end, one shorter where it is
    the whole file."""
    if end + 1 < size:
        return start + 1, end + 1
    if start > 0:
        return start - 1, end - 1
    return start, max(end - 1, start)


def close_tls(conn):
    """Ends a TLS connection with close_notify when the peer is still
    there, so a close-delimited body ends cleanly."""
    try:
        conn.settimeout(2)
        conn.unwrap()
    except (OSError, ValueError):  # ValueError: already shut down (a drop)
        pass
    conn.close()


class Listener(http.server.ThreadingHTTPServer):
    """One port of the service; every listener serves the same Service."""
    daemon_threads = True

    def __init__(self, service, port, tls_context=None):
        self.service = service
        self.tls_context = tls_context
        self.scheme = "https" if tls_context else "http"
        super().__init__(("127.0.0.1", port), Handler)
        self.port = self.server_address[1]

    def finish_request(self, request, client_address):
        if self.tls_context is None:
            super().finish_request(request, client_address)
            return
        # The handshake runs on the connection's own thread, so a slow or
        # refusing client holds up nobody else.
        try:
            request.settimeout(HANDSHAKE_TIMEOUT)
            conn = self.tls_context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            conn.settimeout(None)
            super().finish_request(conn, client_address)
        finally:
            close_tls(conn)

    def handle_error(self, request, client_address):
        if isinstance(sys.exc_info()[1], _NET_ERRORS):
            return
        super().handle_error(request, client_address)


class Service:
    """Options, records and counters, shared by the listeners. Stands in
    for its main listener (serve_forever, shutdown, server_close), so one
    object runs the whole service."""

    def __init__(self, args):
        self.initial_args = copy.copy(args)
        self.records = []
        self.lock = threading.Lock()
        self.hash_lock = threading.Lock()
        self.hashes = {}  # path -> (size, mtime_ns, hex digest)
        self.manifest_lock = threading.Lock()
        self.manifests = {}  # path -> (size, mtime_ns, bytes or None)
        self.changed_copies = {}  # path -> (size, mtime_ns, copy's path)
        self.work_dir = None  # made for the first changed copy
        self.listeners = []
        self.record_fp = open(args.record_file, "a", encoding="utf-8") \
            if args.record_file else None
        try:
            context = None
            if args.tls:
                context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                context.load_cert_chain(args.tls[0], args.tls[1])
            self.listeners.append(Listener(self, args.port, context))
            if args.plain_port is not None:
                self.listeners.append(Listener(self, args.plain_port))
            # A key openssl cannot sign with fails the start, not an answer.
            for key in (args.release_key, args.other_release_key):
                if key:
                    release_signature.public_pem_of(key)
            self.apply(self.checked(args))
        except BaseException:
            self.server_close()
            raise
        if args.manifest:
            # A large package takes seconds to inflate: not on the first answer.
            threading.Thread(target=self.manifest, args=(args.package,), daemon=True).start()

    @property
    def port(self):
        return self.listeners[0].port

    @property
    def plain_port(self):
        return self.listeners[1].port if len(self.listeners) > 1 else None

    @property
    def scheme(self):
        return self.listeners[0].scheme

    def serve_forever(self, poll_interval=0.5):
        """Serves every listener until shutdown(); the main one on this
        thread."""
        others = [threading.Thread(target=l.serve_forever, args=(poll_interval,),
                                   daemon=True) for l in self.listeners[1:]]
        for t in others:
            t.start()
        try:
            self.listeners[0].serve_forever(poll_interval)
        finally:
            for l in self.listeners[1:]:
                l.shutdown()
            for t in others:
                t.join()

    def shutdown(self):
        self.listeners[0].shutdown()

    def server_close(self):
        for l in self.listeners:
            l.server_close()
        if self.record_fp:
            self.record_fp.close()
            self.record_fp = None
        if self.work_dir:
            shutil.rmtree(self.work_dir, ignore_errors=True)
            self.work_dir = None

    def expand(self, url):
        """|url| with {port} and {plain_port} replaced; ValueError when it
        names a listener that does not exist."""
        url = url.replace("{port}", str(self.port))
        if "{plain_port}" in url:
            if self.plain_port is None:
                raise ValueError("{plain_port} needs --plain-port: %s" % url)
            url = url.replace("{plain_port}", str(self.plain_port))
        return url

    def checked(self, args):
        """|args| when they are consistent; ValueError otherwise."""
        if not args.package or not os.path.isfile(args.package):
            raise ValueError("package not found: %s" % args.package)
        if args.fail_mode not in FAIL_MODES:
            raise ValueError("bad fail_mode: %s" % args.fail_mode)
        parse_points(args.drop_points)
        if args.answer not in (None,) + ANSWERS:
            raise ValueError("bad answer: %s" % args.answer)
        if args.substitute and not os.path.isfile(args.substitute):
            raise ValueError("substitute not found: %s" % args.substitute)
        if args.substitute_first > 0 and not args.substitute:
            raise ValueError("substitute_first needs substitute")
        if args.change_package and not os.path.isfile(args.change_package):
            raise ValueError("change_package not found: %s" % args.change_package)
        if (args.redirect_first > 0 or args.redirect_request) and not args.redirect_to:
            raise ValueError("redirect_first and redirect_request need redirect_to")
        for url in (args.download_url, args.redirect_to):
            if url:
                self.expand(url)
        if args.signature not in SIGNATURES:
            raise ValueError("bad signature: %s" % args.signature)
        if args.signature == "other" and not args.other_release_key:
            raise ValueError("signature=other needs --other-release-key")
        if args.signature == "der" and not args.release_key:
            raise ValueError("signature=der needs --release-key")
        if args.tamper not in (None,) + TAMPERS:
            raise ValueError("bad tamper: %s" % args.tamper)
        if args.tamper == "expires" and not args.expires and args.expires_in is None:
            raise ValueError("tamper=expires needs expires or expires_in")
        if args.tamper == "sha256" and args.sha256 == "none":
            raise ValueError("tamper=sha256 needs a sha256 member")
        if args.tamper and args.tamper.startswith("manifest") and not args.manifest:
            raise ValueError("tamper=%s needs manifest=1" % args.tamper)
        if args.piece_fail_mode not in PIECE_FAIL_MODES:
            raise ValueError("bad piece_fail_mode: %s" % args.piece_fail_mode)
        return args

    def apply(self, args):
        self.args = args
        self.package = args.package
        self.failures_left = max(args.fail_first, 0)
        self.drop_points_left = parse_points(args.drop_points)
        self.substitutes_left = max(args.substitute_first, 0)
        self.bodies_sent = 0
        self.redirects_left = max(args.redirect_first, 0)
        self.piece_failures_left = max(args.piece_fail_first, 0)
        self.pieces_read = 0
        name = urllib.parse.quote(os.path.basename(args.package))
        if args.download_url:
            self.download_url = self.expand(args.download_url)
        elif self.scheme == "https":
            # Wine's WinINet matches a certificate's DNS names, never an
            # address, so TLS announces the host name.
            self.download_url = "https://localhost:%d/pkg/%s" % (self.port, name)
        else:
            self.download_url = "http://127.0.0.1:%d/pkg/%s" % (self.port, name)
        parts = urllib.parse.urlsplit(self.download_url)
        self.package_path = parts.path or "/"
        self.manifest_path = self.package_path + MANIFEST_SUFFIX
        self.manifest_url = urllib.parse.urlunsplit(
            parts._replace(path=self.manifest_path))
        self.substitute_url = self.substitute_path = None
        if args.substitute:
            parts = urllib.parse.urlsplit(self.download_url)
            self.substitute_path = SUBSTITUTE_PREFIX + urllib.parse.quote(
                os.path.basename(args.substitute))
            self.substitute_url = "%s://%s%s" % (parts.scheme, parts.netloc,
                                                 self.substitute_path)
        self.redirect_to = self.expand(args.redirect_to) if args.redirect_to else None

    def configure(self, changes):
        """Applies /_control changes; raises ValueError and changes nothing
        when one is bad."""
        changes = dict(changes)
        with self.lock:
            if changes.pop("reset", "0") == "1":
                args = copy.copy(self.initial_args)
                self.records.clear()
            else:
                args = copy.copy(self.args)
            for name, text in changes.items():
                kind = CONTROL_OPTIONS.get(name)
                if kind is None:
                    raise ValueError("unknown option: %s" % name)
                if kind is bool:
                    if text not in ("0", "1"):
                        raise ValueError("%s takes 0 or 1" % name)
                    value = text == "1"
                elif name == "expires_in" and text == "":
                    value = None
                elif kind is int:
                    if not _INT_RE.fullmatch(text):
                        raise ValueError("%s takes a number" % name)
                    value = int(text)
                elif name in ("sha256", "signature"):
                    value = text or "auto"
                elif name == "piece_fail_mode":
                    value = text or "whole"
                else:
                    value = text if text != "" else None
                setattr(args, name, value)
            self.apply(self.checked(args))
            settings = {name: getattr(args, name) for name in CONTROL_OPTIONS}
            settings["download_url"] = self.download_url
            settings["redirect_to"] = self.redirect_to
            return settings

    def reserve_record(self):
        """A place in the records for a download that starts now: records
        keep arrival order even when a later attempt finishes first."""
        slot = [None]
        with self.lock:
            self.records.append(slot)
        return slot

    def record(self, rec, slot=None):
        with self.lock:
            if slot is None:
                self.records.append([dict(rec)])
            else:
                slot[0] = dict(rec)  # forgotten if a reset came meanwhile
            if self.record_fp:
                self.record_fp.write(json.dumps(rec) + "\n")
                self.record_fp.flush()

    def records_snapshot(self):
        with self.lock:
            return [slot[0] for slot in self.records if slot[0] is not None]

    def take_failure(self):
        """(how the next download fails or None, bytes before a drop)."""
        with self.lock:
            if self.drop_points_left:
                return "drop", self.drop_points_left.pop(0)
            if self.failures_left > 0:
                self.failures_left -= 1
                return self.args.fail_mode, self.args.drop_after
        return None, 0

    def take_substitute(self):
        """The file the next download sends instead of the package, or None."""
        with self.lock:
            if self.substitutes_left > 0:
                self.substitutes_left -= 1
                return self.args.substitute
        return None

    def served_package(self):
        """The file a download gets unless a substitute takes its place:
        the package, or --change-package once it is due."""
        with self.lock:
            args = self.args
            if args.change_package and self.bodies_sent >= max(args.change_after, 0):
                return args.change_package
            return self.package

    def count_body(self):
        with self.lock:
            self.bodies_sent += 1

    def piece_source(self):
        """The file the next "bytes=S-E" piece read is served from: the
        one a download would get, or another once --piece-change-after
        piece reads were served."""
        with self.lock:
            after = self.args.piece_change_after
            changed = 0 <= after <= self.pieces_read
            self.pieces_read += 1
            other = self.args.change_package
        if not changed:
            return self.served_package()
        return other or self.changed_copy(self.served_package())

    def take_piece_failure(self):
        """How the next piece read that would be answered 206 misbehaves,
        or None."""
        with self.lock:
            if self.piece_failures_left > 0:
                self.piece_failures_left -= 1
                return self.args.piece_fail_mode
        return None

    def changed_copy(self, path):
        """A copy of |path| with its middle byte inverted, kept while |path|
        keeps its size and mtime: another file, so another ETag."""
        with self.manifest_lock:
            st = os.stat(path)
            known = self.changed_copies.get(path)
            if known and known[:2] == (st.st_size, st.st_mtime_ns):
                return known[2]
            if self.work_dir is None:
                self.work_dir = tempfile.mkdtemp(prefix="download-service-")
            with open(path, "rb") as f:
                data = bytearray(f.read())
            if data:
                data[len(data) // 2] ^= 0xFF
            copy_path = os.path.join(self.work_dir, "changed-%d-%s" % (
                len(self.changed_copies), os.path.basename(path)))
            with open(copy_path, "wb") as f:
                f.write(data)
            self.changed_copies[path] = (st.st_size, st.st_mtime_ns, copy_path)
            return copy_path

    def manifest(self, path):
        """The manifest of the package |path| as bytes, or None when it is
        no zip; kept while its size and mtime stay."""
        with self.manifest_lock:
            try:
                st = os.stat(path)
            except OSError:
                return None
            known = self.manifests.get(path)
            if known and known[:2] == (st.st_size, st.st_mtime_ns):
                return known[2]
            try:
                text = zip_manifest(path, self.sha256(path))
            except OSError:
                return None
            self.manifests[path] = (st.st_size, st.st_mtime_ns, text)
            return text

    def take_redirect(self):
        """The Location prefix for the next download, or None."""
        with self.lock:
            if self.redirects_left > 0:
                self.redirects_left -= 1
                return self.redirect_to
        return None

    def request_redirect(self, port):
        """The Location prefix for a package request that arrived on |port|,
        or None. A request on the listener the target names is answered, or
        it would be redirected to itself for ever."""
        with self.lock:
            target = self.redirect_to
            if not self.args.redirect_request or target is None:
                return None
        parts = urllib.parse.urlsplit(target)
        try:
            target_port = parts.port or {"http": 80, "https": 443}.get(parts.scheme)
        except ValueError:
            target_port = None
        own = parts.hostname in ("localhost", "127.0.0.1") and target_port == port
        return None if own else target

    def check_sign(self, sign, t, url):
        """Whether |sign| and |t| sign a download of the announced |url|."""
        if sign is None or t is None or not _INT_RE.fullmatch(t):
            return False
        if abs(time.time() - int(t)) > MAX_CLOCK_SKEW:
            return False
        return sign == make_sign(self.args.key, url, t)

    def sha256(self, path):
        """Hex SHA-256 of |path|, kept while its size and mtime stay."""
        with self.hash_lock:
            st = os.stat(path)
            known = self.hashes.get(path)
            if known and known[:2] == (st.st_size, st.st_mtime_ns):
                return known[2]
            h = hashlib.sha256()
            # Packages can be 1 GiB: hash in chunks.
            with open(path, "rb") as f:
                for block in iter(lambda: f.read(HASH_CHUNK), b""):
                    h.update(block)
            self.hashes[path] = (st.st_size, st.st_mtime_ns, h.hexdigest())
            return h.hexdigest()

    def answer_body(self):
        args = self.args
        if args.answer_file:
            with open(args.answer_file, "rb") as f:
                return f.read()
        if args.answer == "empty":
            return b""
        if args.answer == "malformed":
            return b'{"downloadUrl": "http://'
        # Sizes are taken on every request so tests may swap the package.
        zip_size = os.path.getsize(self.package)
        try:
            ins_size = uncompressed_size(self.package)
        except (zipfile.BadZipFile, OSError):
            # A broken package is a valid test subject; announce 0.
            ins_size = 0
        url = self.download_url
        if args.answer == "ftp":
            url = "ftp://" + url.split("://", 1)[-1]
        if args.answer == "numbers":
            body = {"downloadUrl": url, "zipSize": zip_size, "insSize": ins_size}
        else:
            body = {"downloadUrl": url,
                    "zipSize": args.zip_size if args.zip_size is not None
                    else str(zip_size),
                    "insSize": args.ins_size if args.ins_size is not None
                    else str(ins_size)}
        if args.sha256 in (None, "", "auto"):
            body["sha256"] = self.sha256(self.package)
        elif args.sha256 != "none":
            body["sha256"] = args.sha256
        if args.expires_in is not None:
            body["expires"] = str(int(time.time()) + args.expires_in)
        elif args.expires:
            body["expires"] = args.expires
        manifest = self.manifest(self.package) if args.manifest else None
        if manifest is not None:
            body["manifestUrl"] = self.manifest_url
            body["manifestSha256"] = hashlib.sha256(manifest).hexdigest()
        # A member sent as a JSON number signs as its decimal text.
        texts = [str(body.get(member, "")) for member in SIGNED_MEMBERS]
        signatures = [("signature", release_signature.signed_message(*texts))]
        if manifest is not None:
            signatures.append(("manifestSignature", release_signature.manifest_signed_message(
                *texts, body["manifestUrl"], body["manifestSha256"])))
        for member, message in signatures:
            signature = self.release_signature(args, message)
            if signature is not None:
                body[member] = signature
        if args.tamper:
            self.tamper(args, body)
        return json.dumps(body).encode()

    def release_signature(self, args, message):
        """The signature member |args| ask for over |message|, or None."""
        mode = args.signature or "auto"
        if mode == "garbage":
            return GARBAGE_SIGNATURE
        key = args.other_release_key if mode == "other" else args.release_key
        if mode == "none" or not key:
            return None
        signature = release_signature.sign(key, message)
        if mode == "der":
            der = release_signature.raw_to_der(base64.b64decode(signature))
            return base64.b64encode(der).decode("ascii")
        return signature

    def tamper(self, args, body):
        """Changes the member --tamper names in the signed |body|."""
        def plus_one(value):
            if isinstance(value, int):
                return value + 1
            return str(int(value) + 1) if _INT_RE.fullmatch(value) else value + "1"

        if args.tamper == "download_url":
            if self.substitute_url:
                body["downloadUrl"] = self.substitute_url
            else:
                parts = urllib.parse.urlsplit(body["downloadUrl"])
                body["downloadUrl"] = urllib.parse.urlunsplit(
                    parts._replace(path="/tampered" + parts.path))
        elif args.tamper in ("zip_size", "ins_size"):
            member = "zipSize" if args.tamper == "zip_size" else "insSize"
            body[member] = plus_one(body[member])
        elif args.tamper == "expires":
            body["expires"] = plus_one(body["expires"])
        elif args.tamper == "manifest_url" and "manifestUrl" in body:
            parts = urllib.parse.urlsplit(body["manifestUrl"])
            body["manifestUrl"] = urllib.parse.urlunsplit(
                parts._replace(path="/tampered" + parts.path))
        elif args.tamper == "manifest_sha256" and "manifestSha256" in body:
            body["manifestSha256"] = hashlib.sha256(
                body["manifestSha256"].encode("utf-8")).hexdigest()
        elif args.tamper == "sha256":
            other = self.sha256(args.substitute) if args.substitute else None
            if other is None or other == body["sha256"]:
                other = hashlib.sha256(body["sha256"].encode("utf-8")).hexdigest()
            body["sha256"] = other


def make_server(args):
    if not os.path.isfile(args.package):
        raise FileNotFoundError("package not found: %s" % args.package)
    return Service(args)


def write_port_file(path, port):
    d = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(dir=d, prefix=".port-")
    with os.fdopen(fd, "w") as f:
        f.write("%d\n" % port)
    os.replace(tmp, path)


def main(argv=None):
    args = parse_args(argv)
    try:
        service = make_server(args)
    except (OSError, ValueError) as e:
        sys.stderr.write("download_service: %s\n" % e)
        return 1

    def stop(signum, frame):
        # shutdown() waits for serve_forever, which runs on this thread.
        threading.Thread(target=service.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    if service.scheme == "https":
        print("listening on https://localhost:%d" % service.port, flush=True)
    else:
        print("listening on http://127.0.0.1:%d" % service.port, flush=True)
    if service.plain_port is not None:
        print("listening on http://127.0.0.1:%d" % service.plain_port, flush=True)
    # The main port file last: waiting for it means both listeners are up.
    if args.plain_port_file:
        write_port_file(args.plain_port_file, service.plain_port)
    if args.port_file:
        write_port_file(args.port_file, service.port)
    if args.verbose:
        sys.stderr.write("announcing %s\n" % service.download_url)
    try:
        service.serve_forever()
    finally:
        service.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
