"""Archives the installer refuses before it places a file, one row each,
with the reason the release tool gives.

make_zip_fixtures.py writes every row's archive for the unpacking tests and
lists them in refused.txt; tools/tests/test_publish_release.py checks that
the release tool refuses each one for that reason and writes nothing. The
rows written since the release tool checks packages with the installer's own
plan hold a launcher, so that the fault is all that is wrong with them.
"""
import struct
import zipfile
import zlib
from collections import namedtuple

Row = namedtuple("Row", "fixture write reason")

LAUNCHER = ("orvlauncher.exe", b"MZ launcher")
FLAG_UTF8 = 1 << 11
MADE_ON_UNIX = 3 << 8
MADE_ON_WINDOWS = 0
UNICODE_PATH_FIELD = 0x7075  # Info-ZIP


def write_entries(out, entries):
    """|entries| [(name, bytes)] deflated by Python's zipfile."""
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zf:
        for name, body in entries:
            zf.writestr(zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0)), body)


def entries(*items):
    return lambda out: write_entries(out, items)


RawEntry = namedtuple("RawEntry", "name body flag made_by extra declared")


def raw(name, body=b"x", flag=0, made_by=MADE_ON_UNIX, extra=b"", declared=None):
    """A stored entry written byte by byte: |name| as raw bytes, the central
    record's |extra|, and a |declared| size other than the body's."""
    return RawEntry(name, body, flag, made_by, extra,
                    len(body) if declared is None else declared)


def unicode_path(raw_name, text):
    """Info-ZIP's UTF-8 copy of a name, tied to |raw_name| by its CRC."""
    copy = text.encode("utf-8")
    return struct.pack("<HHBI", UNICODE_PATH_FIELD, 5 + len(copy), 1,
                       zlib.crc32(raw_name)) + copy


def write_raw(out, items):
    local = central = b""
    for item in items:
        if isinstance(item, tuple) and not isinstance(item, RawEntry):
            item = raw(item[0].encode("ascii"), item[1])
        crc = zlib.crc32(item.body)
        offset = len(local)
        local += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, item.flag, 0, 0, 0x5021, crc,
                             len(item.body), item.declared, len(item.name), 0)
        local += item.name + item.body
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, item.made_by | 20, 20,
                               item.flag, 0, 0, 0x5021, crc, len(item.body), item.declared,
                               len(item.name), len(item.extra), 0, 0, 0, 0, offset)
        central += item.name + item.extra
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(items), len(items), len(central),
                      len(local), 0)
    with open(out, "wb") as f:
        f.write(local + central + end)


def raw_entries(*items):
    return lambda out: write_raw(out, items)


def declares_more_than_any_volume(out):
    # One stored byte whose central record claims 2^50 bytes (ZIP64):
    # the declared total, not the data, must stop it.
    name, body = b"huge.bin", b"x"
    crc = zlib.crc32(body)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0x5021, crc, 1, 1,
                        len(name), 0) + name + body
    extra = struct.pack("<HHQQ", 1, 16, 1 << 50, 1)
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 0, 0, 0x5021, crc,
                          0xFFFFFFFF, 0xFFFFFFFF, len(name), len(extra), 0, 0, 0, 0, 0)
    central += name + extra
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)
    with open(out, "wb") as f:
        f.write(local + central + end)


# Longer than any install folder leaves room for: "C:\" alone, the staging
# folder's 14 characters and a separator already pass 248 (a folder) and
# 259 (a file) with these.
LONG_FOLDER = "d" * 236
LONG_FILE = "f" * 240 + ".pak"

REFUSED = [
    Row("evil_parent.zip", entries(("good.txt", b"ok"), ("sub/../../evil.txt", b"x")),
        "'..' component"),
    Row("evil_drive.zip", entries(("good.txt", b"ok"), ("C:\\evil.txt", b"x")), "colon"),
    Row("evil_absolute.zip", entries(("good.txt", b"ok"), ("/evil.txt", b"x")),
        "absolute name"),
    # Names only Windows refuses, after entries that would replace files.
    Row("bad_name_last.zip",
        entries(("readme.txt", b"new readme"), ("extra/new.txt", b"new"),
                ("bad?name.txt", b"x")),
        "a character Windows forbids"),
    Row("file_and_folder.zip",
        entries(("readme.txt", b"new readme"), ("x", b"a file"), ("X/y.txt", b"in a folder")),
        "have one name as Windows compares names"),
    # The release tool already finds its local header at odds with the 2^50.
    Row("declares_more.zip", declares_more_than_any_volume, "local header disagrees"),
    # The folder first, then a file Windows names the same (a trailing dot).
    Row("folder_then_file.zip",
        entries(LAUNCHER, ("Data/level.pak", b"level"), ("data.", b"a file")),
        "have one name as Windows compares names"),
    Row("staging_name.zip",
        entries(LAUNCHER, ("~orv-unpack/t/orvlauncher.exe", b"MZ planted")),
        "staging folder"),
    Row("staging_name_spelt_otherwise.zip",
        entries(LAUNCHER, ("~ORV-Unpack. /journal", b"planted")), "staging folder"),
    # Under a folder the player made a link, the unpacking stages there too.
    Row("staging_name_deeper.zip",
        entries(LAUNCHER, ("data/~orv-unpack/t/level.pak", b"planted")), "staging folder"),
    Row("only_dots.zip", entries(LAUNCHER, ("./.", b"no name")), "names no file"),
    Row("long_folder.zip", entries(LAUNCHER, (LONG_FOLDER + "/", b"")), "too long"),
    Row("long_file.zip", entries(LAUNCHER, (LONG_FILE, b"x")), "too long"),
    # A NUL ends the name for some readers ("data/a" here) but not for the
    # installer, which refuses it.
    Row("nul_in_name.zip",
        raw_entries(LAUNCHER, raw(b"data/a\x00.txt", flag=FLAG_UTF8)), "control character"),
    # Info-ZIP's UTF-8 copy of the name is the installer's name for it.
    Row("control_in_unicode_path.zip",
        raw_entries(LAUNCHER, raw(b"readme.txt",
                                  extra=unicode_path(b"readme.txt", "read\x07me.txt"))),
        "control character"),
    Row("parent_in_unicode_path.zip",
        raw_entries(LAUNCHER, raw(b"notes.txt",
                                  extra=unicode_path(b"notes.txt", "../notes.txt"))),
        "'..' component"),
    # Unflagged UTF-8 from a Unix tool is UTF-8 to the installer: "COM\u00b9".
    Row("unix_utf8_device.zip",
        raw_entries(LAUNCHER, raw("COM\u00b9.log".encode("utf-8"))), "device name"),
    Row("flagged_not_utf8.zip",
        raw_entries(LAUNCHER, raw(b"caf\xe9.txt", flag=FLAG_UTF8)),
        "flagged as UTF-8 that is not UTF-8"),
    Row("declares_one_more.zip",
        raw_entries(LAUNCHER, raw(b"data.pak", b"level data", declared=11)),
        "it declares"),
]
