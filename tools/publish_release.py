#!/usr/bin/env python3
"""Publishes a game package as the download service's current release.

    tools/publish_release.py --root /srv/velmora --base-url https://dl.example.com \\
        --signing-key /media/offline/release.key VelmoraGame.zip

Copies the package to a temporary name in ROOT/packages (flushed) and
checks that copy, the bytes it publishes, as the installer will read it:
the installer's own plan of the archive (tools/package_check, its
src/archive code built natively on first use into .cache/package_check) refuses
what every installer would, and every file's data must hold its declared
size and CRC; the launcher must be at its top. Then:
  - renames the copy to ROOT/packages/<name>_<first 16 hex of its
    SHA-256>.zip, so a package never changes under a name and an installer
    mid-download keeps the one it started with; a file already there stays
    only when its bytes hash the same;
  - writes the package's manifest (docs/UPDATES.md: where each file the
    installation places lies in the package, and its digest, for updates
    that fetch only what changed) beside it as <that name>.manifest, made
    from the checked copy: the entries' offsets from the installer's plan,
    their sizes, CRC and bytes read through Python's zipfile;
  - with --signing-key (the publisher's ECDSA P-256 release key), adds
    "expires" (now + --expires-days days, Unix seconds as a decimal string;
    none with 0), "signature" and "manifestSignature"
    (tools/release_signature.py), checked against the key's public half
    before the package is placed;
  - writes the answer {downloadUrl, zipSize, insSize (the plan's declared
    total: a name given twice counts once), sha256, manifestUrl,
    manifestSha256[, expires, signature, manifestSignature]} to
    ROOT/release/current.json by replacing the file atomically: each
    request reads either the old release or the new one, never a mix.
Installers built with a release public key refuse an unsigned answer, and a
signed one whose expires passed more than a day ago: publish again before.
The folders it makes are 0755 and its files 0644 whatever the umask (nginx's
workers read them); a root they could not read is refused.

Each publication is listed in ROOT/release/releases.json (the answer's
unsigned members, the package's name, when), the current release last:
    --rollback       withdraws the current release and makes the one listed
                     before it current, its answer signed afresh; again, one
                     further back
    --release NAME   makes a listed or withdrawn release current (listed
                     last); with the current one's name, it only re-signs
    --list           prints them; --forget NAME takes one off the list
Earlier packages stay; docs/DEPLOYING.md says when they may be removed.

Exit status 0 when published, 2 when refused (the reason on stderr; nothing
is written then), 1 on a failure while writing or building the check.
"""
import argparse
import bisect
import fcntl
import hashlib
import json
import os
import re
import stat
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

import release_signature

TOOLS = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(TOOLS)
CHECK_SOURCE = os.path.join(TOOLS, "package_check")
CHECK_BUILD = os.path.join(ROOT, ".cache", "package_check")
# What the check is built from: a change to any of them builds it again.
CHECK_INPUTS = [CHECK_SOURCE, os.path.join(ROOT, "src", "sys"),
                os.path.join(ROOT, "src", "archive"),
                os.path.join(ROOT, "fuzz", "native"),
                os.path.join(ROOT, "third_party", "SHA256SUMS"),
                os.path.join(ROOT, "cmake", "NativeMinizip.cmake")]
LAUNCHER = "orvlauncher.exe"
# Files the installer writes into the game's folder itself.
INSTALLER_OWN = {".qlmcps", "uninstall.exe", "uninstall.exe.new", "orv-files.txt"}
# The address the installer signs over its whole path: scheme, host, and a
# path of these characters only (a port or a hyphen leaves the path out).
BASE_URL = re.compile(r"^(https?)://([A-Za-z0-9.-]+)(:[0-9]{1,5})?$")
COPY_CHUNK = 1 << 20
DAY = 24 * 3600
DEFAULT_EXPIRES_DAYS = 30
MANIFEST_SUFFIX = ".manifest"
LOCAL_HEADER_BYTES = 30
SERVED_FOLDER_MODE = 0o755
RELEASES_FILE = "releases.json"
# What a listed release keeps of its answer: everything but what signing adds.
UNSIGNED_MEMBERS = ["downloadUrl", "zipSize", "insSize", "sha256", "manifestUrl",
                    "manifestSha256"]


class Refused(Exception):
    pass


class Failed(Exception):
    """Publishing could not go on, whatever the package."""


def inputs_digest(paths):
    digest = hashlib.sha256()
    for top in paths:
        files = [top] if os.path.isfile(top) else sorted(
            os.path.join(folder, name) for folder, _, names in os.walk(top) for name in names)
        for path in files:
            digest.update(os.path.relpath(path, ROOT).encode("utf-8") + b"\0")
            with open(path, "rb") as f:
                digest.update(hashlib.sha256(f.read()).digest())
    return digest.hexdigest()


def package_check():
    """The path of the package check, built first when it is missing or its
    sources changed; raises Failed when it cannot be built."""
    binary = os.path.join(CHECK_BUILD, "package_check")
    stamp = os.path.join(CHECK_BUILD, "built-from")
    wanted = inputs_digest(CHECK_INPUTS)
    os.makedirs(CHECK_BUILD, exist_ok=True)
    with open(os.path.join(CHECK_BUILD, "lock"), "w") as lock:
        # Whoever publishes or tests at the same time waits for one build.
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            with open(stamp, encoding="utf-8") as f:
                if f.read() == wanted and os.access(binary, os.X_OK):
                    return binary
        except FileNotFoundError:
            pass
        log = os.path.join(CHECK_BUILD, "build.log")
        print("publish_release: building the package check in %s" % CHECK_BUILD,
              file=sys.stderr)
        with open(log, "wb") as out:
            for command in (["cmake", "-S", CHECK_SOURCE, "-B", CHECK_BUILD],
                            ["cmake", "--build", CHECK_BUILD]):
                try:
                    status = subprocess.run(command, stdout=out, stderr=subprocess.STDOUT,
                                            stdin=subprocess.DEVNULL).returncode
                except OSError as error:
                    raise Failed("cannot build the package check: %s (docs/DEPLOYING.md "
                                 "lists what it needs)" % error)
                if status != 0:
                    raise Failed("building the package check failed: %s (its whole output "
                                 "in %s)" % (" ".join(command), log))
        with open(stamp, "w", encoding="utf-8") as f:
            f.write(wanted)
    return binary


def installer_plan(path, check):
    """(the files the installer writes, '\\' separated, the declared total,
    and [(local header offset, name)] of the entries they come from) for
    the package file |path|, by the installer's own plan; raises Refused
    with its reason for a package every installer refuses."""
    result = subprocess.run([check, path], capture_output=True, stdin=subprocess.DEVNULL)
    said = result.stderr.decode("utf-8", "replace").strip()
    if result.returncode == 1:
        raise Refused("%s; the installer would refuse the package"
                      % said.replace("package_check: refused: ", "", 1))
    if result.returncode != 0:
        raise Failed("the package check ended with status %d: %s" % (result.returncode, said))
    files, total, entries = [], None, []
    # Only "\n" ends a line: a name may hold U+2028 or U+0085.
    for line in result.stdout.decode("utf-8").split("\n"):
        kind, _, value = line.partition(" ")
        if kind == "file":
            files.append(value)
        elif kind == "entry":
            offset, _, name = value.partition(" ")
            entries.append((int(offset), name))
        elif kind == "total":
            total = int(value)
    if total is None:
        raise Failed("the package check gave no total")
    if [name for _, name in entries] != files:
        raise Failed("the package check gave no entry offset for each file")
    return files, total, entries


def windows_name(name):
    """|name| as Windows compares a name it creates: trailing dots and
    blanks dropped, any case (the names here are ASCII)."""
    return name.rstrip(". ").lower()


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(COPY_CHUNK), b""):
            digest.update(chunk)
    return digest.hexdigest()


def check_package(path, check):
    """(the installed size, [(local header offset, name)] of the files) of
    the package file |path| when the installer can install it; raises
    Refused with the reason otherwise."""
    files, installed, entries = installer_plan(path, check)
    if not files:
        raise Refused("the archive holds no files")
    top = [name for name in files if "\\" not in name]
    for name in top:
        if windows_name(name) in INSTALLER_OWN:
            raise Refused("entry %r is a file the installer writes itself" % name)
    if LAUNCHER not in {windows_name(name) for name in top}:
        raise Refused("the archive has no %s at its top" % LAUNCHER)
    return installed, entries


def manifest_of(path, entries, sha256=None):
    """The manifest (docs/UPDATES.md) of the package file |path|, as bytes:
    |entries| are (local header offset, name) of the files the installation
    places, the names as they are written under the game folder. Spans,
    sizes and CRC come from the central directory as Python's zipfile reads
    it, each digest from the entry's bytes inflated. Raises Refused when an
    offset names no entry or an entry would not fit in its span."""
    size = os.path.getsize(path)
    lines = []
    try:
        with zipfile.ZipFile(path) as archive, open(path, "rb") as raw:
            infos = {}
            for info in archive.infolist():
                infos.setdefault(info.header_offset, info)
            # Every local header and the central directory bound a span.
            bounds = sorted(set(infos) | {archive.start_dir})
            for offset, name in sorted(entries, key=lambda entry: entry[0]):
                info = infos.get(offset)
                if info is None:
                    raise Refused("no entry of the central directory starts at %d, where "
                                  "the installer reads %r" % (offset, name))
                span = bounds[bisect.bisect_right(bounds, offset)] - offset \
                    if offset < bounds[-1] else 0
                raw.seek(offset)
                header = raw.read(LOCAL_HEADER_BYTES)
                if len(header) < LOCAL_HEADER_BYTES or header[:4] != b"PK\x03\x04":
                    raise Refused("entry %r: no local header at %d" % (name, offset))
                name_bytes, extra_bytes = struct.unpack("<HH", header[26:30])
                needed = LOCAL_HEADER_BYTES + name_bytes + extra_bytes + info.compress_size
                if needed > span:
                    raise Refused("entry %r runs past the next record of the archive (its "
                                  "data overlaps another entry or the central directory)"
                                  % name)
                digest = hashlib.sha256()
                with archive.open(info) as data:
                    for chunk in iter(lambda: data.read(COPY_CHUNK), b""):
                        digest.update(chunk)
                lines.append("entry %d %d %d %d %d %08x %s %s\n" % (
                    offset, span, info.compress_type, info.compress_size, info.file_size,
                    info.CRC, digest.hexdigest(), name))
    except (zipfile.BadZipFile, zipfile.LargeZipFile, NotImplementedError, RuntimeError,
            EOFError, zlib.error) as error:
        raise Refused("the manifest cannot be made: Python's zipfile reads the package "
                      "otherwise than the installer (%s)" % error)
    head = "orv-manifest 1\npackage %d %s\n" % (size, sha256 or sha256_of(path))
    return (head + "".join(lines)).encode("utf-8")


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


def sync_folder(folder):
    directory = os.open(folder, os.O_RDONLY)
    try:
        os.fsync(directory)
    finally:
        os.close(directory)


def write_temporary(folder, write):
    """A new file in |folder| under a temporary name, written by |write|
    and flushed to the disk; returns its path."""
    fd, temporary = tempfile.mkstemp(prefix=".incoming-", dir=folder)
    try:
        # Packages and answers are public: nginx's worker user reads them.
        os.fchmod(fd, 0o644)
        with os.fdopen(fd, "wb") as f:
            write(f)
            f.flush()
            os.fsync(f.fileno())
    except BaseException:
        remove_quietly(temporary)
        raise
    return temporary


def remove_quietly(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


def write_durably(target, write):
    """Writes |target| through a temporary file in its folder, flushed to
    the disk, then renamed over it."""
    folder = os.path.dirname(target)
    temporary = write_temporary(folder, write)
    try:
        os.replace(temporary, target)
    except BaseException:
        remove_quietly(temporary)
        raise
    sync_folder(folder)


def copy_in(source, folder):
    """|source| copied to a temporary name in |folder|, flushed; returns
    (its path, the SHA-256 of the bytes read from |source|)."""
    digest = hashlib.sha256()

    def copy(f):
        with open(source, "rb") as package:
            for chunk in iter(lambda: package.read(COPY_CHUNK), b""):
                digest.update(chunk)
                f.write(chunk)
    return write_temporary(folder, copy), digest.hexdigest()


def place_manifest(target, text):
    """Writes the manifest |text| to |target| durably; a file there with
    these very bytes is kept (its time, and so its ETag, unchanged)."""
    if os.path.isfile(target) and not os.path.islink(target):
        with open(target, "rb") as f:
            if f.read() == text:
                return
    write_durably(target, lambda f: f.write(text))


def place(temporary, target, sha256):
    """Renames the checked copy |temporary| to |target|; a regular file
    already there whose bytes hash to |sha256| is kept instead (its time,
    and so its ETag, unchanged). Returns the warnings."""
    if os.path.isfile(target) and not os.path.islink(target) and sha256_of(target) == sha256:
        os.remove(temporary)
        return []
    warnings = []
    if os.path.lexists(target):
        warnings.append("%s held other bytes than this package; replaced" % target)
    os.replace(temporary, target)
    sync_folder(os.path.dirname(target))
    return warnings


def make_folders(path):
    """Makes |path| and its missing parents, each 0755 whatever the umask
    (nginx's workers run as another user and must read and traverse them);
    returns those it made, innermost first."""
    made = []
    path = os.path.abspath(path)  # a relative path's parents end in ""
    while not os.path.isdir(path):
        made.append(path)
        path = os.path.dirname(path)
    for folder in reversed(made):
        os.mkdir(folder, SERVED_FOLDER_MODE)
        os.chmod(folder, SERVED_FOLDER_MODE)
    return made


def check_served_folders(root):
    """Raises Refused unless the web server's user can reach what is
    published under |root|: every existing folder above it traversable by
    others, the root and its packages/ and release/ (where they exist)
    readable and traversable by others."""
    root = os.path.abspath(root)
    readable = stat.S_IROTH | stat.S_IXOTH
    listed = [(os.path.join(root, "packages"), readable), (os.path.join(root, "release"), readable),
              (root, readable)]
    folder = root
    while os.path.dirname(folder) != folder:
        folder = os.path.dirname(folder)
        listed.append((folder, stat.S_IXOTH))
    for folder, needed in listed:
        try:
            status = os.stat(folder)
        except FileNotFoundError:
            continue  # made 0755 when it is needed
        if not stat.S_ISDIR(status.st_mode):
            raise Refused("%s is not a folder" % folder)
        if status.st_mode & needed != needed:
            raise Refused("%s is mode %04o: the web server's user could not %s it; "
                          "chmod %s %s (docs/DEPLOYING.md: the service's folder)"
                          % (folder, stat.S_IMODE(status.st_mode),
                             "read" if needed & stat.S_IROTH else "traverse",
                             "o+rx" if needed & stat.S_IROTH else "o+x", folder))


def remove_empty(folders):
    for folder in folders:
        try:
            os.rmdir(folder)
        except OSError:
            pass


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
    """|answer| with expires, signature and manifestSignature, both
    signatures checked against |public_pem| first: an answer every
    installer would refuse is never published."""
    signed = dict(answer)
    if expires_days > 0:
        signed["expires"] = str(int(now) + expires_days * DAY)
    members = [signed["downloadUrl"], signed["zipSize"], signed["insSize"], signed["sha256"],
               signed.get("expires", "")]
    messages = {"signature": release_signature.signed_message(*members)}
    if "manifestUrl" in signed:
        # A release listed before manifests were published has none.
        messages["manifestSignature"] = release_signature.manifest_signed_message(
            *members, signed["manifestUrl"], signed["manifestSha256"])
    try:
        for member, message in messages.items():
            signed[member] = release_signature.sign(key, message)
    except ValueError as reason:
        raise Refused("cannot sign with %s: %s" % (key, reason))
    fd, public_file = tempfile.mkstemp(prefix="release-public-", suffix=".pem")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(public_pem)
        bad = [member for member, message in messages.items()
               if not release_signature.verify(public_file, message, signed[member])]
    finally:
        os.remove(public_file)
    if bad:
        raise Refused("the %s made with %s does not verify against its public half"
                      % (" and ".join(bad), key))
    # In the order the signatures cover the members.
    order = ["downloadUrl", "zipSize", "insSize", "sha256", "expires", "manifestUrl",
             "manifestSha256", "signature", "manifestSignature"]
    return {member: signed[member] for member in order if member in signed}


def publish(package, root, base_url, signing_key=None, expires_days=DEFAULT_EXPIRES_DAYS,
            now=None):
    """Publishes |package|, signed with the release key |signing_key| when
    given; returns (the answer, warnings)."""
    warnings = check_base_url(base_url)
    if expires_days < 0:
        raise Refused("--expires-days must be 0 (no expiry) or more")
    check_served_folders(root)
    public_pem = check_signing_key(signing_key, root) if signing_key else None
    if not os.path.isfile(package):
        raise Refused("%s is not a file" % package)
    check = package_check()
    packages = os.path.join(root, "packages")
    release = os.path.join(root, "release")
    made = []
    temporary = None
    try:
        made = make_folders(packages)
        # Everything below is about the copy: the bytes that are served.
        temporary, read_sha256 = copy_in(package, packages)
        zip_size = os.path.getsize(temporary)
        sha256 = sha256_of(temporary)
        if sha256 != read_sha256:
            raise Failed("the copy in %s differs from %s as read (changed while publishing, "
                         "or a write fault)" % (packages, package))
        installed, entries = check_package(temporary, check)
        manifest = manifest_of(temporary, entries, sha256)
        name = package_name(package, sha256)
        answer = {"downloadUrl": "%s/packages/%s" % (base_url, name),
                  "zipSize": str(zip_size), "insSize": str(installed), "sha256": sha256,
                  "manifestUrl": "%s/packages/%s%s" % (base_url, name, MANIFEST_SUFFIX),
                  "manifestSha256": hashlib.sha256(manifest).hexdigest()}
        if signing_key:
            answer = sign_answer(answer, signing_key, public_pem, expires_days,
                                 time.time() if now is None else now)
        else:
            warnings.append("the answer is not signed: installers built with a release key "
                            "refuse it (--signing-key)")
        made = make_folders(release) + made  # innermost first, for the undoing
        releases = read_releases(root)
        warnings += place(temporary, os.path.join(packages, name), sha256)
        temporary = None
        # Before the answer that names it.
        place_manifest(os.path.join(packages, name + MANIFEST_SUFFIX), manifest)
    except BaseException:
        if temporary:
            remove_quietly(temporary)
        remove_empty(made)
        raise
    now = time.time() if now is None else now
    list_release(releases, name, answer, now)
    write_release(root, releases, answer)
    return answer, warnings


def stamp(now):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(now))


def unsigned(answer):
    return {member: answer[member] for member in UNSIGNED_MEMBERS if member in answer}


def name_of(answer):
    return answer["downloadUrl"].rsplit("/", 1)[-1]


def read_answer(root):
    """The answer release/current.json holds, or None when there is none."""
    try:
        with open(os.path.join(root, "release", "current.json"), encoding="utf-8") as f:
            answer = json.load(f)
    except FileNotFoundError:
        return None
    except ValueError as error:
        raise Failed("release/current.json is no JSON: %s" % error)
    if not isinstance(answer, dict) or not isinstance(answer.get("downloadUrl"), str):
        raise Failed("release/current.json holds no downloadUrl")
    return answer


def read_releases(root):
    """The published releases (release/releases.json): {"releases": [entry],
    oldest first, the last the current one; "withdrawn": [entry]}, each entry
    {"name", "answer" (its unsigned members), "published"[, "withdrawn"]}.
    Without the file, a current.json already there is its first entry."""
    path = os.path.join(root, "release", RELEASES_FILE)
    try:
        with open(path, encoding="utf-8") as f:
            releases = json.load(f)
    except FileNotFoundError:
        releases = {"releases": [], "withdrawn": []}
        answer = read_answer(root)
        if answer is not None:
            published = os.path.getmtime(os.path.join(root, "release", "current.json"))
            list_release(releases, name_of(answer), answer, published)
        return releases
    except ValueError as error:
        raise Failed("%s is no JSON: %s" % (path, error))
    well_formed = isinstance(releases, dict) and all(
        isinstance(releases.get(key), list) and all(
            isinstance(entry, dict) and isinstance(entry.get("name"), str) and
            isinstance(entry.get("answer"), dict) for entry in releases[key])
        for key in ("releases", "withdrawn"))
    if not well_formed:
        raise Failed("%s is not a list of releases this tool wrote" % path)
    return releases


def list_release(releases, name, answer, now):
    """Lists the release |name| last, as the current one: published again, an
    earlier entry of its name (listed or withdrawn) moves here."""
    for key in ("releases", "withdrawn"):
        releases[key] = [entry for entry in releases[key] if entry["name"] != name]
    releases["releases"].append({"name": name, "answer": unsigned(answer),
                                 "published": stamp(now)})


def write_release(root, releases, answer):
    """The list first, then the answer, each replaced atomically: a crash
    between them leaves a list whose last entry is not the answer, which a
    rollback refuses until the next publication."""
    release = os.path.join(root, "release")
    text = json.dumps(releases, indent=2).encode("utf-8") + b"\n"
    write_durably(os.path.join(release, RELEASES_FILE), lambda f: f.write(text))
    text = json.dumps(answer, indent=2).encode("utf-8") + b"\n"
    write_durably(os.path.join(release, "current.json"), lambda f: f.write(text))


def check_published_files(root, entry):
    """Raises Refused unless the package and manifest |entry| names are
    still published with the bytes its answer vouches for."""
    answer = entry["answer"]
    package = os.path.join(root, "packages", entry["name"])
    if not os.path.isfile(package) or os.path.islink(package):
        raise Refused("the package of %s is gone from %s" % (entry["name"], package))
    if str(os.path.getsize(package)) != answer.get("zipSize") or \
            sha256_of(package) != answer.get("sha256"):
        raise Refused("%s no longer holds the bytes its release answered for" % package)
    if "manifestUrl" in answer:
        manifest = os.path.join(root, "packages", entry["name"] + MANIFEST_SUFFIX)
        try:
            digest = sha256_of(manifest)
        except FileNotFoundError:
            raise Refused("the manifest of %s is gone from %s" % (entry["name"], manifest))
        if digest != answer.get("manifestSha256"):
            raise Refused("%s no longer holds the bytes its release answered for" % manifest)


def republish(root, choose, signing_key=None, expires_days=DEFAULT_EXPIRES_DAYS, now=None):
    """Makes an earlier release current again, its answer signed afresh;
    |choose|(releases) returns (the entry, a note) or raises Refused.
    Returns (the answer, warnings)."""
    if expires_days < 0:
        raise Refused("--expires-days must be 0 (no expiry) or more")
    check_served_folders(root)
    public_pem = check_signing_key(signing_key, root) if signing_key else None
    releases = read_releases(root)
    entry, note = choose(releases)
    check_published_files(root, entry)
    now = time.time() if now is None else now
    answer = dict(entry["answer"])
    warnings = [note]
    if signing_key:
        answer = sign_answer(answer, signing_key, public_pem, expires_days, now)
    else:
        warnings.append("the answer is not signed: installers built with a release key "
                        "refuse it (--signing-key)")
    write_release(root, releases, answer)
    return answer, warnings


def rollback(root, signing_key=None, expires_days=DEFAULT_EXPIRES_DAYS, now=None):
    """Withdraws the current release and makes the one listed before it
    current; a second rollback goes one further back."""
    now = time.time() if now is None else now

    def choose(releases):
        listed = releases["releases"]
        current = read_answer(root)
        if not listed or current is None or unsigned(current) != listed[-1]["answer"]:
            raise Refused("release/current.json is not the last release listed in "
                          "release/%s; publish a release again first" % RELEASES_FILE)
        if len(listed) < 2:
            raise Refused("no earlier release is listed to roll back to")
        withdrawn = dict(listed.pop(), withdrawn=stamp(now))
        releases["withdrawn"].append(withdrawn)
        return listed[-1], "rolled back from %s to %s (published %s)" % (
            withdrawn["name"], listed[-1]["name"], listed[-1]["published"])
    return republish(root, choose, signing_key, expires_days, now)


def publish_listed(root, name, signing_key=None, expires_days=DEFAULT_EXPIRES_DAYS, now=None):
    """Makes the listed or withdrawn release |name| (its package's name)
    current again, listed last as if published now."""
    now = time.time() if now is None else now

    def choose(releases):
        found = [entry for key in ("releases", "withdrawn") for entry in releases[key]
                 if entry["name"] == name]
        if not found:
            raise Refused("no release named %s is listed in release/%s (publish_release.py "
                          "--list shows them)" % (name, RELEASES_FILE))
        list_release(releases, name, found[0]["answer"], now)
        return releases["releases"][-1], "published %s again" % name
    return republish(root, choose, signing_key, expires_days, now)


def forget(root, name):
    """Takes the release |name| off the list (never the current one), so
    that its package and manifest may be removed; returns their paths."""
    check_served_folders(root)
    releases = read_releases(root)
    current = read_answer(root)
    if current is not None and name_of(current) == name:
        raise Refused("%s is the current release; roll back or publish another first" % name)
    kept = {key: [entry for entry in releases[key] if entry["name"] != name]
            for key in ("releases", "withdrawn")}
    if kept == releases:
        raise Refused("no release named %s is listed in release/%s" % (name, RELEASES_FILE))
    text = json.dumps(kept, indent=2).encode("utf-8") + b"\n"
    write_durably(os.path.join(root, "release", RELEASES_FILE), lambda f: f.write(text))
    return [os.path.join(root, "packages", name + suffix) for suffix in ("", MANIFEST_SUFFIX)]


def print_list(root):
    releases = read_releases(root)
    current = read_answer(root)
    for entry in releases["releases"]:
        mark = "current" if current is not None and \
            unsigned(current) == entry["answer"] else "listed"
        print("%-9s %s published %s" % (mark, entry["name"], entry.get("published", "?")))
    for entry in releases["withdrawn"]:
        print("withdrawn %s published %s, withdrawn %s" % (
            entry["name"], entry.get("published", "?"), entry.get("withdrawn", "?")))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("package", nargs="?", help="the game package (a zip) to publish")
    parser.add_argument("--root", required=True,
                        help="the service's folder ($velmora_root in the nginx configuration)")
    parser.add_argument("--base-url",
                        help="scheme and host the installers download from (needed to "
                             "publish a package)")
    parser.add_argument("--rollback", action="store_true",
                        help="withdraw the current release and make the one listed before "
                             "it current, signed afresh")
    parser.add_argument("--release", metavar="NAME",
                        help="make the listed or withdrawn release NAME (its package's "
                             "published name) current, signed afresh")
    parser.add_argument("--list", action="store_true",
                        help="print the listed and withdrawn releases")
    parser.add_argument("--forget", metavar="NAME",
                        help="take the release NAME off the list (not the current one): "
                             "no rollback reaches it, its files may then be removed")
    parser.add_argument("--signing-key", metavar="PATH",
                        help="the release key (P-256 private key PEM) to sign the answer "
                             "with; its pass phrase, if any, in %s"
                             % release_signature.PASS_VARIABLE)
    parser.add_argument("--expires-days", type=int, default=DEFAULT_EXPIRES_DAYS,
                        metavar="N",
                        help="a signed answer expires N days from now (default %d; "
                             "0: never)" % DEFAULT_EXPIRES_DAYS)
    args = parser.parse_args(argv)
    actions = [bool(args.package), args.rollback, bool(args.release), args.list,
               bool(args.forget)]
    if sum(actions) != 1:
        parser.error("give one of: a package, --rollback, --release NAME, --list, "
                     "--forget NAME")
    if args.package and not args.base_url:
        parser.error("publishing a package needs --base-url")
    try:
        if args.list:
            print_list(args.root)
            return 0
        if args.forget:
            for path in forget(args.root, args.forget):
                print("may be removed once no installer can still fetch it: %s" % path)
            return 0
        if args.rollback:
            answer, warnings = rollback(args.root, args.signing_key, args.expires_days)
        elif args.release:
            answer, warnings = publish_listed(args.root, args.release, args.signing_key,
                                              args.expires_days)
        else:
            answer, warnings = publish(args.package, args.root, args.base_url,
                                       args.signing_key, args.expires_days)
    except Refused as reason:
        print("publish_release: refused: %s" % reason, file=sys.stderr)
        return 2
    except (OSError, Failed) as error:
        print("publish_release: failed: %s" % error, file=sys.stderr)
        return 1
    for warning in warnings:
        print("publish_release: %s%s" % ("" if warning.startswith(("rolled", "published"))
                                         else "warning: ", warning), file=sys.stderr)
    print(json.dumps(answer, indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
