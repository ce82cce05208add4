#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/) from
the cases the unit tables and the reference service use. Run again after
changing a case; libFuzzer adds what it finds to a folder of its own
(build-fuzz/found/), never here."""
import io
import os
import struct
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def answers():
    hex64 = "a" * 64
    bodies = {
        "plain": '{"downloadUrl":"http://h/p.zip","zipSize":"10","insSize":"20"}',
        "https_sha256": '{"downloadUrl":"https://cdn.test/p.zip","zipSize":"1610612736",'
                        '"insSize":"3221225472","sha256":"%s"}' % hex64,
        "comment": '/* c */ {"downloadUrl":"http://h","zipSize":"1","insSize":"2"}',
        "numbers": '{"downloadUrl":"http://h/p.zip","zipSize":10,"insSize":20}',
        "ftp": '{"downloadUrl":"ftp://h/p.zip","zipSize":"10","insSize":"20"}',
        "too_big": '{"downloadUrl":"https://h/p.zip","zipSize":"18446744073709551616","insSize":"1"}',
        "nested": '{"x":[[[[{"y":null}]]]],"downloadUrl":"https://h/a?x=1","zipSize":"1","insSize":"1"}',
        "array": '["http://h/p.zip"]',
        "null": "null",
        "cut": '{"downloadUrl": "http://',
        "signed": '{"downloadUrl":"https://cdn.test/p.zip","zipSize":"1","insSize":"2",'
                  '"sha256":"%s","expires":"1767225600","signature":"L/0et0ItuECd8L4w8KtVz2Tb'
                  '2cL5InMkC3aPQedtCxLrWtKR9G1iiaV3nxPyWeYhLOv+sCclilUpzj/KLLFcZQ=="}' % hex64,
        "signed_odd": '{"downloadUrl":"http://h/p.zip","zipSize":"1","insSize":"2",'
                      '"expires":7,"signature":"QQ="}',
    }
    for name, body in bodies.items():
        put("answer", name, body)


def transfer_headers():
    # status, from, Location, Content-Length, Content-Range, ETag,
    # Last-Modified, Accept-Ranges, kept bytes
    rows = {
        "redirect_https": ["302", "https://svc/a", "https://cdn/p.zip", "", "", "", "", "", ""],
        "downgrade": ["301", "https://svc/a", "http://cdn/p.zip", "", "", "", "", "", ""],
        "whole": ["200", "http://svc/a", "", "1073741824", "", '"5f3a"', "", "bytes", "0"],
        "partial": ["206", "https://cdn/p.zip", "", "536870912", "bytes 536870912-1073741823/1073741824",
                    '"5f3a"', "", "bytes", "536870912"],
        "weak": ["206", "https://cdn/p.zip", "", "10", "bytes 10-19/20", 'W/"x"',
                 "Tue, 15 Nov 1994 12:45:26 GMT", "none", "10"],
        "star": ["206", "", "", "10", "bytes */20", "", "", "", "10"],
        "huge": ["200", "", "", "99999999999999999999", "bytes 0-18446744073709551615/18446744073709551616",
                 "", "", "", "1"],
    }
    for name, row in rows.items():
        put("transfer_headers", name, "\n".join(row))


def journals():
    # As the formatters write them (tests/net/download_journal_test.cc and
    # tests/archive/unpack_journal_test.cc build the same samples).
    put("journals", "download_etag", 'orv download journal 1\naddress https://cdn.test/pkg/AppPack.zip\nsize 4200000000\nsha256 cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc\nvalidator "5f3a-fa56ea00"\ntotal 4200000000\ndurable 2100000000\nend\n')
    put("journals", "download_date", 'orv download journal 1\naddress https://cdn.test/pkg/AppPack.zip\nsize 4200000000\nsha256 \nvalidator Tue, 15 Nov 1994 12:45:26 GMT\ntotal 4200000000\ndurable 0\nend\n')
    put("journals", "unpack", 'orv unpack journal 2\nM data\nM data\\中文\nR readme.txt\nR data\\中文\\a b.txt\nend 4\n')
    put("journals", "unpack_empty", 'orv unpack journal 2\nend 0\n')


SHA_A = "a" * 64
SHA_B = "b" * 64


def manifest(entries, zip_size=1000):
    text = "orv-manifest 1\npackage %d %s\n" % (zip_size, SHA_B)
    for offset, span, method, compressed, size, name in entries:
        text += "entry %d %d %d %d %d 0a1b2c3d %s %s\n" % (
            offset, span, method, compressed, size, SHA_A, name)
    return text


def record(files):
    text = "orv-record 1\n"
    for size, write_time, sha, name in files:
        text += "file %d %d %s %s\n" % (size, write_time, sha, name)
    return text


def local_header(method, name, extra=0):
    return (struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 8, method, 0, 0, 0, 0, 0,
                        len(name), extra) + name + b"\0" * extra)


def updates():
    # fuzz/targets/manifest.cc: a manifest, an empty line, a record, an
    # empty line, the first bytes of a span (tests/update/ build the same).
    game = manifest([(0, 100, 8, 50, 120, "orvlauncher.exe"),
                     (100, 60, 0, 20, 20, "data\\\u4e2d.txt"),
                     (200, 800, 8, 700, 900, "data\\sub\\a b.bin")])
    recorded = record([(120, 133500000000000000, SHA_A, "orvlauncher.exe"),
                       (20, 133500000000000000, SHA_B, "DATA\\\u4e2d.txt"),
                       (5, 133500000000000000, SHA_A, "old.dat")])
    head = local_header(8, b"orvlauncher.exe")
    cases = {
        "update": game + "\n" + recorded + "\n",
        "update_head": (game + "\n" + recorded + "\n").encode() + head,
        "no_record": game + "\n",
        "empty": manifest([]),
        "near_gaps": manifest([(0, 100, 0, 10, 10, "a"), (65636, 100, 0, 10, 10, "b"),
                               (131237, 100, 0, 10, 10, "c")], 200000),
        "past_cap": manifest([(0, 67108800, 0, 100, 100, "a"),
                              (67108800, 100, 0, 10, 10, "b")], 67108964),
        "overlap": manifest([(0, 100, 8, 50, 120, "a"), (99, 100, 8, 50, 120, "b")]),
        "names": manifest([(0, 100, 8, 50, 120, "..\\evil"), (100, 100, 8, 50, 120, "A"),
                           (200, 100, 8, 50, 120, "a\\b")]),
        "bounds": manifest([(0, 9223372036854775807, 8, 1, 2, "a")], 9223372036854775807),
    }
    for name, data in cases.items():
        put("manifest", name, data)
    records = {
        "sample": recorded,
        "empty": record([]),
        "bounds": record([(9223372036854775807, 18446744073709551615, SHA_A, "a"),
                          (0, 0, SHA_B, "\u4e2d\u6587\\a b.txt")]),
        "refused_names": record([(1, 2, SHA_A, "a.txt"), (1, 2, SHA_A, "A.TXT"),
                                 (1, 2, SHA_A, "~orv-unpack\\t\\x")]),
        "leading_zero": "orv-record 1\nfile 01 2 %s a\n" % SHA_A,
    }
    for name, data in records.items():
        put("install_record", name, data)


def utf16(text):
    return text.encode("utf-16-le")


def locations():
    for i, text in enumerate(["C:\\", "D:\\Games\\Orv", "D:\\Games\\", "C:\\Games\\Orv.1", "C:",
                              "C:\\Games\\\\Orv", "C:\\Games\\.orv", "\\\\server\\share\\Orv",
                              "C:/Games/Orv", "C:\\Users\\p\\AppData\\Roaming\\ORVChina\\orvlauncher.exe",
                              "c:\\users\\P\\appdata\\roaming\\orvchina2", "C:\\\u4e2d\u6587 . \\x"]):
        put("locations", "location_%02d" % i, utf16(text))


def unicode_path_extra(raw, utf8):
    body = b"\x01" + struct.pack("<I", zlib.crc32(raw)) + utf8
    return struct.pack("<HH", 0x7075, len(body)) + body


def archive(entries, comment=b""):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as zf:
        for name, content, options in entries:
            info = zipfile.ZipInfo(name, date_time=(2020, 9, 13, 12, 26, 40))
            info.compress_type = options.get("method", zipfile.ZIP_DEFLATED)
            if "extra" in options:
                info.extra = options["extra"]
            if "unix" in options:
                info.create_system = 3
            zf.writestr(info, content)
        zf.comment = comment
    return data.getvalue()


def zips():
    launcher = b"MZ" + b"\0" * 62
    put("zip_directory", "game", archive([
        ("orvlauncher.exe", launcher, {}),
        ("data/", b"", {}),
        ("data/a.txt", b"hello " * 20, {}),
        ("data/stored.bin", bytes(range(256)), {"method": zipfile.ZIP_STORED}),
    ], comment=b"a comment"))
    put("zip_directory", "utf8_names", archive([
        ("\u4e2d\u6587/\u8bf4\u660e.txt", b"x", {}),
        ("caf\u00e9.txt", b"y", {"unix": True}),
    ]))
    raw = "caf\u00e9.txt".encode("cp437")
    put("zip_directory", "unicode_path", archive([
        (raw.decode("cp437"), b"z", {"extra": unicode_path_extra(raw, "caf\u00e9.txt".encode())}),
    ]))
    put("zip_directory", "refused_names", archive([
        ("../evil.txt", b"e", {}),
        ("CON.txt", b"c", {}),
        ("bad?name", b"b", {}),
    ]))
    put("zip_directory", "clash_and_twice", archive([
        ("a/b", b"file", {}),
        ("a/b/c.txt", b"under", {}),
        ("twice.txt", b"1", {}),
        ("TWICE.txt", b"2", {}),
        ("~orv-unpack/t/x", b"own", {}),
    ]))
    put("zip_directory", "empty", archive([]))


def zip64(zip_bytes, front=0):
    """|zip_bytes| with its end record replaced by ZIP64 end records, as if
    |front| bytes stood before it (the offsets name the places then)."""
    end = zip_bytes.rfind(b"PK\x05\x06")
    count, = struct.unpack_from("<H", zip_bytes, end + 10)
    size, offset = struct.unpack_from("<II", zip_bytes, end + 12)
    zip64_end = front + end
    record = struct.pack("<IQHHIIQQQQ", 0x06064b50, 44, 45, 45, 0, 0, count, count,
                         size, front + offset)
    locator = struct.pack("<IIQI", 0x07064b50, 0, zip64_end, 1)
    end_record = struct.pack("<IHHHHIIH", 0x06054b50, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                             0xFFFFFFFF, 0xFFFFFFFF, 0)
    return zip_bytes[:end] + record + locator + end_record


def tail_case(how, tail_start, other, tail):
    # fuzz/targets/zip_tail.cc: how, tail_start, one more value, the tail.
    return struct.pack("<Bqq", how, tail_start, other) + tail


def zip_tails():
    game = archive([("orvlauncher.exe", b"MZ" + b"\0" * 62, {}),
                    ("data/a.txt", b"hello " * 20, {})], comment=b"a comment")
    directory = struct.unpack_from("<I", game, game.rfind(b"PK\x05\x06") + 16)[0]
    large = zip64(game)
    # An archive of 5 GiB whose last 128 KiB the server sends.
    big_front = 5 << 30
    big = zip64(game, big_front)
    cases = {
        "whole": tail_case(0, 0, 0, game),
        "from_directory": tail_case(0, directory, 0, game[directory:]),
        "end_record_only": tail_case(0, len(game) - 31, 0, game[-31:]),
        "zip64_whole": tail_case(0, 0, 0, large),
        "zip64_5gib": tail_case(0, big_front, 0, big),
        "zip64_5gib_cut": tail_case(0, big_front + directory, 0, big[directory:]),
        "total_disagrees": tail_case(1, 0, len(game) + 1, game),
        "total_at_top": tail_case(3, 0, 0x7FFFFFFFFFFFFFFF, large),
        "long_tail": tail_case(4, 0, 0, game),
        "empty_archive": tail_case(0, 0, 0, archive([])),
    }
    for name, data in cases.items():
        put("zip_tail", name, data)


if __name__ == "__main__":
    answers()
    journals()
    transfer_headers()
    locations()
    zips()
    zip_tails()
    updates()
