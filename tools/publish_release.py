#!/usr/bin/env python3
"""Publishes a game package as the download service's current release.

    tools/publish_release.py --root /srv/velmora --base-url https://dl.example.com \\
        --signing-key /media/offline/release.key VelmoraGame.zip

Checks the package as the installer will read it (a zip it can unpack, the
launcher at its top, entry names that stay inside the game's folder), then:
  - copies it to ROOT/packages/<name>_<first 16 hex of its SHA-256>.zip
    (written under a temporary name, flushed, then renamed), so a package
    never changes under a name and an installer mid-download keeps the one
    it started with;
  - with --signing-key (the publisher's ECDSA P-256 release key), adds
    "expires" (now + --expires-days days, Unix seconds as a decimal string;
    none with 0) and "signature" (tools/release_signature.py), checked
    against the key's public half before anything is written;
  - writes the answer {downloadUrl, zipSize, insSize, sha256[, expires,
    signature]} to ROOT/release/current.json by replacing the file
    atomically: each request reads either the old release or the new one,
    never a mix.
Installers built with a release public key refuse an unsigned answer, and a
signed one whose expires passed more than a day ago: publish again before.
Earlier packages stay; remove them once no installer can still be fetching
them (a day after the next release: the signature's window).

Exit status 0 when published, 2 when refused (the reason on stderr; nothing
is written then), 1 on a failure while writing.
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import sys
import tempfile
import time
import zipfile

import release_signature

LAUNCHER = "orvlauncher.exe"
# Files the installer writes into the game's folder itself.
INSTALLER_OWN = {".qlmcps", "uninstall.exe", "uninstall.exe.new"}
# Stored and deflated entries: what the installer can unpack.
METHODS = {zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED}
DEVICES = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}
FORBIDDEN = set('<>"|?*')
# The address the installer signs over its whole path: scheme, host, and a
# path of these characters only (a port or a hyphen leaves the path out).
BASE_URL = re.compile(r"^(https?)://([A-Za-z0-9.-]+)(:[0-9]{1,5})?$")
COPY_CHUNK = 1 << 20
DAY = 24 * 3600
DEFAULT_EXPIRES_DAYS = 30


class Refused(Exception):
    pass


def is_device_name(part):
    stem = part.split(".", 1)[0].rstrip(" ").upper()
    if stem in DEVICES:
        return True
    return (len(stem) == 4 and stem[:3] in ("COM", "LPT")
            and (stem[3] in "123456789\u00b9\u00b2\u00b3"))


def name_problem(name):
    """Why the installer would refuse the entry |name|, or None."""
    if not name or name[0] in "/\\":
        return "an absolute name"
    if ":" in name:
        return "a drive or stream colon"
    if any(ord(ch) < 0x20 or ch in FORBIDDEN for ch in name):
        return "a character Windows forbids"
    for part in re.split(r"[/\\]", name):
        if part and part != "." and part.strip(". ") == "":
            return "a '..' component"
        if is_device_name(part):
            return "a device name"
    return None


def top_level_name(name):
    """The lower-case name of an entry directly in the game's folder, as
    the installer splits names; None for one in a subfolder."""
    parts = [p for p in re.split(r"[/\\]", name) if p and p != "."]
    return parts[0].lower() if len(parts) == 1 else None


def check_package(path):
    """(zip size, installed size, sha256) of a package the installer can
    install; raises Refused with the reason otherwise."""
    if not os.path.isfile(path):
        raise Refused("%s is not a file" % path)
    if not zipfile.is_zipfile(path):
        raise Refused("%s is not a zip archive" % path)
    try:
        with zipfile.ZipFile(path) as archive:
            entries = archive.infolist()
            files = [e for e in entries if not e.is_dir()]
            if not files:
                raise Refused("the archive holds no files")
            for entry in entries:
                problem = name_problem(entry.filename)
                if problem:
                    raise Refused("entry %r: %s; the installer would refuse the package"
                                  % (entry.filename, problem))
                if entry.flag_bits & 0x1:
                    raise Refused("entry %r is encrypted" % entry.filename)
                if entry.compress_type not in METHODS:
                    raise Refused("entry %r uses compression method %d; only stored and "
                                  "deflated entries can be unpacked"
                                  % (entry.filename, entry.compress_type))
                if top_level_name(entry.filename) in INSTALLER_OWN:
                    raise Refused("entry %r is a file the installer writes itself"
                                  % entry.filename)
            if not any(top_level_name(e.filename) == LAUNCHER for e in files):
                raise Refused("the archive has no %s at its top" % LAUNCHER)
            broken = archive.testzip()
            if broken is not None:
                raise Refused("entry %r fails its CRC check" % broken)
            installed = sum(e.file_size for e in files)
    except (zipfile.BadZipFile, zipfile.LargeZipFile, OSError, EOFError) as error:
        raise Refused("the archive cannot be read: %s" % error)
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(COPY_CHUNK), b""):
            digest.update(chunk)
    return os.path.getsize(path), installed, digest.hexdigest()


def check_base_url(base_url):
    match = BASE_URL.match(base_url)
    if not match:
        raise Refused("--base-url must be scheme and host only, like https://dl.example.com "
                      "(letters, digits, '.' and '-'; an optional :port; no path)")
    warnings = []
    if match.group(1) == "http":
        warnings.append("the package is offered over plain HTTP")
    if match.group(3):
        warnings.append("with a port in the address the signature covers no path")
    return warnings


def package_name(source, sha256):
    stem = re.sub(r"[^A-Za-z0-9_]", "_", os.path.splitext(os.path.basename(source))[0])
    return "%s_%s.zip" % (stem.strip("_") or "package", sha256[:16])


def write_durably(target, write):
    """Writes |target| through a temporary file in its folder, flushed to
    the disk, then renamed over it."""
    folder = os.path.dirname(target)
    fd, temporary = tempfile.mkstemp(prefix=".incoming-", dir=folder)
    try:
        # Packages and answers are public: nginx's worker user reads them.
        os.fchmod(fd, 0o644)
        with os.fdopen(fd, "wb") as f:
            write(f)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temporary, target)
    except BaseException:
        if os.path.exists(temporary):
            os.remove(temporary)
        raise
    directory = os.open(folder, os.O_RDONLY)
    try:
        os.fsync(directory)
    finally:
        os.close(directory)


def check_signing_key(key, root):
    """The PEM public half of the release key |key|; raises Refused for a
    key the installers could not check or one the service would serve."""
    if not os.path.isfile(key):
        raise Refused("the signing key %s is not a file" % key)
    # Either spelling inside: a link in the folder or a folder that is a link.
    inside = any(os.path.commonpath([resolve(root), resolve(key)]) == resolve(root)
                 for resolve in (os.path.abspath, os.path.realpath))
    if inside:
        raise Refused("the signing key %s is inside the service's folder %s; keep it off "
                      "the served host" % (key, root))
    try:
        return release_signature.public_pem_of(key)
    except ValueError as reason:
        raise Refused("the signing key cannot sign releases: %s" % reason)


def sign_answer(answer, key, public_pem, expires_days, now):
    """|answer| with expires and signature, the signature checked against
    |public_pem| first: an answer every installer would refuse is never
    published."""
    signed = dict(answer)
    if expires_days > 0:
        signed["expires"] = str(int(now) + expires_days * DAY)
    message = release_signature.signed_message(
        signed["downloadUrl"], signed["zipSize"], signed["insSize"], signed["sha256"],
        signed.get("expires", ""))
    try:
        signed["signature"] = release_signature.sign(key, message)
    except ValueError as reason:
        raise Refused("cannot sign with %s: %s" % (key, reason))
    fd, public_file = tempfile.mkstemp(prefix="release-public-", suffix=".pem")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(public_pem)
        good = release_signature.verify(public_file, message, signed["signature"])
    finally:
        os.remove(public_file)
    if not good:
        raise Refused("the signature made with %s does not verify against its public half"
                      % key)
    return signed


def publish(package, root, base_url, signing_key=None, expires_days=DEFAULT_EXPIRES_DAYS,
            now=None):
    """Publishes |package|, signed with the release key |signing_key| when
    given; returns (the answer, warnings)."""
    warnings = check_base_url(base_url)
    if expires_days < 0:
        raise Refused("--expires-days must be 0 (no expiry) or more")
    public_pem = check_signing_key(signing_key, root) if signing_key else None
    zip_size, installed, sha256 = check_package(package)
    name = package_name(package, sha256)
    answer = {"downloadUrl": "%s/packages/%s" % (base_url, name),
              "zipSize": str(zip_size), "insSize": str(installed), "sha256": sha256}
    if signing_key:
        answer = sign_answer(answer, signing_key, public_pem, expires_days,
                             time.time() if now is None else now)
    else:
        warnings.append("the answer is not signed: installers built with a release key "
                        "refuse it (--signing-key)")
    packages = os.path.join(root, "packages")
    release = os.path.join(root, "release")
    os.makedirs(packages, exist_ok=True)
    os.makedirs(release, exist_ok=True)
    target = os.path.join(packages, name)
    # The name holds the hash: an existing file is this package already.
    if not (os.path.isfile(target) and os.path.getsize(target) == zip_size):
        with open(package, "rb") as source:
            write_durably(target, lambda f: shutil.copyfileobj(source, f, COPY_CHUNK))
    text = json.dumps(answer, indent=2).encode("utf-8") + b"\n"
    write_durably(os.path.join(release, "current.json"), lambda f: f.write(text))
    return answer, warnings


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("package", help="the game package (a zip)")
    parser.add_argument("--root", required=True,
                        help="the service's folder ($velmora_root in the nginx configuration)")
    parser.add_argument("--base-url", required=True,
                        help="scheme and host the installers download from")
    parser.add_argument("--signing-key", metavar="PATH",
                        help="the release key (P-256 private key PEM) to sign the answer "
                             "with; its pass phrase, if any, in %s"
                             % release_signature.PASS_VARIABLE)
    parser.add_argument("--expires-days", type=int, default=DEFAULT_EXPIRES_DAYS,
                        metavar="N",
                        help="a signed answer expires N days from now (default %d; "
                             "0: never)" % DEFAULT_EXPIRES_DAYS)
    args = parser.parse_args(argv)
    try:
        answer, warnings = publish(args.package, args.root, args.base_url,
                                   args.signing_key, args.expires_days)
    except Refused as reason:
        print("publish_release: refused: %s" % reason, file=sys.stderr)
        return 2
    except OSError as error:
        print("publish_release: failed: %s" % error, file=sys.stderr)
        return 1
    for warning in warnings:
        print("publish_release: warning: %s" % warning, file=sys.stderr)
    print(json.dumps(answer, indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
