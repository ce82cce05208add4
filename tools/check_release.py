#!/usr/bin/env python3
"""Checks the download service's current release from outside, as an
installer would see it:

    tools/check_release.py --url https://dl.example.com \\
        --public-key release-public.pem --download-key signing.key --min-days 14

  - reads the answer: GET <url>/quill/orv/download over HTTPS (--ca-file for
    a CA the system does not trust, a test certificate), or a current.json
    given with --answer;
  - verifies "signature" (five lines) and "manifestSignature" (seven lines)
    against the release public key (PEM);
  - asks the package's last bytes by range, with the download signature the
    installer appends (the key of --download-key, one line as nginx reads
    it): the total size must be zipSize and the bytes must end with a ZIP
    end of central directory record;
  - fetches the manifest: its SHA-256 must be manifestSha256 and its package
    line the answer's size and digest;
  - reports the days left before "expires": fewer than --min-days fails.

Exit status (the most serious finding when there are several):
  0  all good
  1  the check could not run (the answer unreachable or not an answer, a
     key file unreadable)
  2  wrong arguments
  3  a signature is missing or does not verify
  4  the package is not served as answered (size, end record, refused)
  5  the manifest is not served as answered (digest, package line, refused)
  6  the answer expires in fewer than --min-days days (or has expired)
"""
import argparse
import hashlib
import json
import re
import ssl
import struct
import sys
import time
import urllib.error
import urllib.parse
import urllib.request

import release_signature

OK, CANNOT_CHECK, USAGE, BAD_SIGNATURE, BAD_PACKAGE, BAD_MANIFEST, EXPIRING = range(7)
# Which finding wins when there are several: the first listed.
SEVERITY = [BAD_SIGNATURE, BAD_PACKAGE, BAD_MANIFEST, EXPIRING, CANNOT_CHECK]
ENDPOINT = "/quill/orv/download"
DAY = 24 * 3600
DEFAULT_MIN_DAYS = 14
# The end of central directory record and the longest comment it may carry.
EOCD = b"PK\x05\x06"
EOCD_BYTES = 22
TAIL_BYTES = EOCD_BYTES + 0xffff
ZIP64_LOCATOR = b"PK\x06\x07"
ZIP64_LOCATOR_BYTES = 20
# The installer signs over the address's path only when the whole address
# reads so (deploy/nginx/velmora/signature.js has the same rule).
SIGNED_ADDRESS = re.compile(r"^https?://[A-Za-z0-9.\-]+/?([A-Za-z0-9.,/+_]*)$")
ANSWER_MEMBERS = ["downloadUrl", "zipSize", "insSize", "sha256"]
TIMEOUT = 60
MAX_ANSWER_BYTES = 1 << 16
MAX_MANIFEST_BYTES = 1 << 28


class CannotCheck(Exception):
    pass


class Parser(argparse.ArgumentParser):
    def error(self, message):
        self.exit(USAGE, "check_release: %s\n" % message)


def download_signature(url, key, t):
    """The query the installer appends to the package's address at |t|."""
    match = SIGNED_ADDRESS.match(url)
    path = "/" + match.group(1) if match else ""
    sign = hashlib.md5((key + path + str(t)).encode("utf-8")).hexdigest()
    return "%s?sign=%s&t=%d" % (url, sign, t)


def eocd_problem(tail, total):
    """Why |tail|, the last bytes of a file of |total| bytes, does not end
    with a ZIP end of central directory record; None when it does."""
    pos = tail.rfind(EOCD)
    while pos >= 0:
        if pos + EOCD_BYTES <= len(tail):
            comment = struct.unpack("<H", tail[pos + 20:pos + 22])[0]
            if pos + EOCD_BYTES + comment == len(tail):
                break
        pos = tail.rfind(EOCD, 0, pos)
    if pos < 0:
        return "its last bytes hold no end of central directory record"
    entries, cd_size, cd_offset = struct.unpack("<HII", tail[pos + 10:pos + 20])
    if entries == 0xffff or 0xffffffff in (cd_size, cd_offset):
        locator = pos - ZIP64_LOCATOR_BYTES
        if locator < 0 or tail[locator:locator + 4] != ZIP64_LOCATOR:
            return "its end record asks for ZIP64 records that are not before it"
        return None
    record_at = total - len(tail) + pos
    if cd_offset + cd_size > record_at:
        return ("its end record places the central directory (%d bytes at %d) past the "
                "record itself (at %d)" % (cd_size, cd_offset, record_at))
    return None


class Check:
    def __init__(self, context):
        self.context = context
        self.findings = []  # (exit status, line)

    def say(self, line):
        print(line)

    def fail(self, status, line):
        self.findings.append(status)
        print("FAIL: " + line)

    def open(self, url, headers=None):
        request = urllib.request.Request(url, headers=dict(
            {"User-Agent": "check_release"}, **(headers or {})))
        return urllib.request.urlopen(request, timeout=TIMEOUT, context=self.context)

    def fetch(self, url, limit, headers=None):
        """(status, headers, body) of a GET; an HTTP error status is
        returned, not raised; CannotCheck when no answer came."""
        try:
            with self.open(url, headers) as reply:
                return reply.status, reply.headers, reply.read(limit + 1)
        except urllib.error.HTTPError as error:
            return error.code, error.headers, b""
        except (urllib.error.URLError, OSError, ssl.SSLError) as error:
            raise CannotCheck("%s: %s" % (url, getattr(error, "reason", error)))

    def signatures(self, answer, public_key):
        members = [answer.get(m, "") for m in ANSWER_MEMBERS] + [answer.get("expires", "")]
        messages = [("signature", release_signature.signed_message(*members))]
        if "manifestUrl" in answer:
            messages.append(("manifestSignature", release_signature.manifest_signed_message(
                *members, answer["manifestUrl"], answer.get("manifestSha256", ""))))
        for member, message in messages:
            signature = answer.get(member)
            if not isinstance(signature, str):
                self.fail(BAD_SIGNATURE, "the answer carries no %s" % member)
            elif release_signature.verify(public_key, message, signature):
                self.say("ok: %s verifies against %s" % (member, public_key))
            else:
                self.fail(BAD_SIGNATURE, "%s does not verify against %s" % (member, public_key))

    def package(self, answer, key):
        url = download_signature(answer["downloadUrl"], key, int(time.time()))
        status, headers, tail = self.fetch(url, TAIL_BYTES,
                                           {"Range": "bytes=-%d" % TAIL_BYTES})
        if status != 206:
            self.fail(BAD_PACKAGE, "the package's tail by range: status %d, not 206 (%s)"
                      % (status, answer["downloadUrl"]))
            return
        match = re.match(r"^bytes (\d+)-(\d+)/(\d+)$", headers.get("Content-Range", ""))
        if not match:
            self.fail(BAD_PACKAGE, "the package's range answer has no Content-Range total: %r"
                      % headers.get("Content-Range"))
            return
        total = int(match.group(3))
        if str(total) != answer["zipSize"]:
            self.fail(BAD_PACKAGE, "the package served is %d bytes, the answer's zipSize %s"
                      % (total, answer["zipSize"]))
            return
        problem = eocd_problem(tail, total)
        if problem:
            self.fail(BAD_PACKAGE, "the package served is no ZIP archive: %s" % problem)
            return
        self.say("ok: the package is %d bytes as answered and ends a ZIP archive" % total)

    def manifest(self, answer):
        if "manifestUrl" not in answer:
            self.say("note: the answer names no manifest (updates fetch the whole package)")
            return
        status, _, body = self.fetch(answer["manifestUrl"], MAX_MANIFEST_BYTES)
        if status != 200:
            self.fail(BAD_MANIFEST, "the manifest: status %d (%s)"
                      % (status, answer["manifestUrl"]))
            return
        digest = hashlib.sha256(body).hexdigest()
        if digest != answer.get("manifestSha256"):
            self.fail(BAD_MANIFEST, "the manifest's SHA-256 is %s, the answer's "
                      "manifestSha256 %s" % (digest, answer.get("manifestSha256")))
            return
        package_line = "package %s %s" % (answer["zipSize"], answer["sha256"])
        lines = body.split(b"\n", 2)
        if len(lines) < 3 or lines[1].decode("utf-8", "replace") != package_line:
            self.fail(BAD_MANIFEST, "the manifest's second line is not %r" % package_line)
            return
        self.say("ok: the manifest hashes to manifestSha256 and names the package")

    def expiry(self, answer, min_days):
        if "expires" not in answer:
            self.say("note: the answer never expires")
            return
        try:
            days = (int(answer["expires"]) - time.time()) / DAY
        except ValueError:
            self.fail(BAD_SIGNATURE, "expires is not Unix seconds: %r" % answer["expires"])
            return
        line = "%.1f days left before expires (%s UTC)" % (days, time.strftime(
            "%Y-%m-%d %H:%M", time.gmtime(int(answer["expires"]))))
        if days < min_days:
            self.fail(EXPIRING, "%s: fewer than %d; publish again (publish_release.py "
                      "--release <current name>)" % (line, min_days))
        else:
            self.say("ok: " + line)


def read_answer(check, args):
    if args.answer:
        try:
            with open(args.answer, "rb") as f:
                text = f.read(MAX_ANSWER_BYTES)
        except OSError as error:
            raise CannotCheck("cannot read %s: %s" % (args.answer, error.strerror))
        where = args.answer
    else:
        url = args.url.rstrip("/")
        if not urllib.parse.urlsplit(url).path:
            url += ENDPOINT
        status, _, text = check.fetch(url + "?version=check_release", MAX_ANSWER_BYTES)
        if status != 200:
            raise CannotCheck("%s answered status %d" % (url, status))
        where = url
    try:
        answer = json.loads(text)
    except ValueError as error:
        raise CannotCheck("%s is no JSON answer: %s" % (where, error))
    if not isinstance(answer, dict) or not all(isinstance(answer.get(m), str)
                                               for m in ANSWER_MEMBERS):
        raise CannotCheck("%s lacks one of %s" % (where, ", ".join(ANSWER_MEMBERS)))
    print("answer from %s: %s" % (where, answer["downloadUrl"]))
    return answer


def main(argv=None):
    parser = Parser(description=__doc__.split("\n\n")[0],
                    formatter_class=argparse.RawDescriptionHelpFormatter,
                    epilog=__doc__[__doc__.index("Exit status"):])
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--url", help="the service: https://host (the package request's "
                                     "path is added) or the package request's address")
    where.add_argument("--answer", metavar="FILE", help="a current.json to check instead")
    parser.add_argument("--public-key", required=True, metavar="PEM",
                        help="the release key's public half")
    parser.add_argument("--download-key", required=True, metavar="FILE",
                        help="the download signing key, one line (nginx's $velmora_key_file)")
    parser.add_argument("--ca-file", metavar="PEM",
                        help="trust this CA instead of the system's (a test certificate)")
    parser.add_argument("--min-days", type=float, default=DEFAULT_MIN_DAYS, metavar="N",
                        help="fail when fewer than N days are left before expires "
                             "(default %d)" % DEFAULT_MIN_DAYS)
    args = parser.parse_args(argv)
    try:
        release_signature.public_key_blob(args.public_key)
        with open(args.download_key, encoding="utf-8") as f:
            key = f.read().strip()
        if not re.match(r"^[A-Za-z0-9]{1,64}$", key):
            raise CannotCheck("%s holds no download key (letters and digits)"
                              % args.download_key)
        context = ssl.create_default_context(cafile=args.ca_file)
        check = Check(context)
        answer = read_answer(check, args)
        check.signatures(answer, args.public_key)
        check.package(answer, key)
        check.manifest(answer)
        check.expiry(answer, args.min_days)
    except (CannotCheck, ValueError, OSError) as error:
        print("check_release: cannot check: %s" % error, file=sys.stderr)
        return CANNOT_CHECK
    for status in SEVERITY:
        if status in check.findings:
            return status
    print("ok: the release is served as signed")
    return OK


if __name__ == "__main__":
    sys.exit(main())
