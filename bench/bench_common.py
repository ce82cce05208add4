"""Small helpers shared by the benchmark drivers (run_bench.py,
installer_bench.py and unpack_bench.py)."""
import os
import shutil
import statistics
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(os.path.dirname(HERE), "cmake", "wine-run.sh")
MiB = 1024 * 1024
GiB = 1024 * MiB


def log(message):
    print(f"bench: {message}", file=sys.stderr, flush=True)


def median(values):
    return statistics.median(values)


def clear(folder):
    shutil.rmtree(folder, ignore_errors=True)


def drop_dirty_pages():
    # Writeback of the previous round's output must not land in the next.
    subprocess.run(["sync"], check=False)


def forget_deleted_files(*warm):
    """Before a round that creates thousands of files, after the previous
    round deleted as many: the clean caches dropped (root only), then the
    files in |warm| read back so that they are served from memory as before.

    ext4 without a journal skips every free inode deleted in the last minutes
    whose inode-table block is still cached, one cache look-up each, so right
    after a round's deletions every new file costs a scan that grows with the
    files deleted: a cost of the bench's own clearing, not of the program
    measured. Once the cache is dropped the scan stops at the first free
    inode. True when the caches could be dropped."""
    drop_dirty_pages()
    try:
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("1\n")
    except OSError:
        return False
    for path in warm:
        with open(path, "rb") as f:
            while f.read(8 * MiB):
                pass
    return True


def archive_stats(path):
    """(files, unpacked bytes, archive bytes) of a zip archive."""
    with zipfile.ZipFile(path) as z:
        infos = [i for i in z.infolist() if not i.is_dir()]
    return len(infos), sum(i.file_size for i in infos), os.path.getsize(path)


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def parse_fields(text):
    fields = {}
    for line in text.splitlines():
        for item in line.split():
            if "=" in item:
                key, value = item.split("=", 1)
                fields[key] = value
    return fields


def run_wine(exe, *args):
    result = subprocess.run([WINE_RUN, exe, *args], capture_output=True, text=True,
                            timeout=600)
    fields = parse_fields(result.stdout)
    if result.returncode != 0 or fields.get("ok") != "1":
        raise RuntimeError(f"{os.path.basename(exe)} {' '.join(args)} failed "
                           f"(exit {result.returncode}): {result.stdout} {result.stderr}")
    return fields


def fmt_rate(bytes_per_second):
    return f"{bytes_per_second / 1e6:.1f} MB/s"
