"""Unpacking benchmarks: ExtractZip on the machine's processors and on one
thread against Info-ZIP unzip, on three archives; and what one file costs
under Wine, with the wineserver's share of it."""

import os
import random
import subprocess
import time
import zipfile

from bench_common import (MiB, archive_stats, clear, forget_deleted_files, fmt_rate, log,
                          median, run_wine, wine_path)

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
ARCHIVE_VERSION = "1"  # bump when the recipe of the 3000-file archive changes
UNPACK_GOAL = 1.5      # against unzip, on this machine's processors


class Filler:
    """File contents that deflate like a game's: runs of text and of random
    bytes, 16 KiB each."""

    def __init__(self, rnd):
        self.rnd = rnd
        words = [bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz")
                       for _ in range(rnd.randint(2, 9))) for _ in range(400)]
        self.text = b" ".join(rnd.choice(words) for _ in range(300_000))  # ~1.8 MB

    def content(self, size):
        rnd, block = self.rnd, 16 * 1024
        parts, made, use_random = [], 0, rnd.random() < 0.5
        while made < size:
            n = min(block, size - made)
            if use_random:
                parts.append(rnd.randbytes(n))
            else:
                at = rnd.randrange(0, len(self.text) - n)
                parts.append(self.text[at:at + n])
            use_random = not use_random
            made += n
        return b"".join(parts)


def write_archive(path, version, seed, sizes, name, compression=zipfile.ZIP_DEFLATED):
    stamp = path + ".version"
    if os.path.exists(path) and os.path.exists(stamp) and open(stamp).read() == version:
        return
    log(f"building {os.path.basename(path)} (once)")
    rnd = random.Random(seed)
    filler = Filler(rnd)
    if callable(sizes):
        sizes = sizes(rnd)
    partial = path + ".partial"
    with zipfile.ZipFile(partial, "w", compression, compresslevel=6) as z:
        for i, size in enumerate(sizes):
            z.writestr(name(i), filler.content(size))
    os.replace(partial, path)
    with open(stamp, "w") as f:
        f.write(version)


def make_archive(path):
    """~400 MB in ~3000 files of mixed sizes, half random bytes, deflate 6."""
    def sizes(rnd):
        s = ([rnd.randint(1024, 32 * 1024) for _ in range(2400)] +
             [rnd.randint(32 * 1024, 768 * 1024) for _ in range(560)] +
             [rnd.randint(1 * MiB, 6 * MiB) for _ in range(40)])
        rnd.shuffle(s)
        return s
    write_archive(path, ARCHIVE_VERSION, 20261210, sizes,
                  lambda i: f"game/dir{i % 30:02d}/file{i:04d}.dat")


WHOLE_VERSION = "1"  # bump when the recipe of the whole installation's package changes


def make_whole_archive(path):
    """The whole installation's package: the unpack archive's mix twice
    over (~6000 files, ~800 MB, ~580 MB packed), so that the link alone
    takes more than 10 s at 50 MB/s."""
    def sizes(rnd):
        s = ([rnd.randint(1024, 32 * 1024) for _ in range(4800)] +
             [rnd.randint(32 * 1024, 768 * 1024) for _ in range(1120)] +
             [rnd.randint(1 * MiB, 6 * MiB) for _ in range(80)])
        rnd.shuffle(s)
        return s
    write_archive(path, WHOLE_VERSION, 20261213, sizes,
                  lambda i: f"game/dir{i % 60:02d}/file{i:04d}.dat")


def make_large_entries(path):
    """20 entries of 10 MiB."""
    write_archive(path, "1", 20261212, [10 * MiB] * 20, lambda i: f"game/pack{i:02d}.dat")


def make_small_files(path):
    """20 000 files of 1 to 8 KiB in 100 folders."""
    write_archive(path, "1", 20261213, lambda rnd: [rnd.randint(1024, 8 * 1024)
                                                    for _ in range(20_000)],
                  lambda i: f"game/dir{i % 100:03d}/file{i:05d}.dat")


def make_empty_files(path):
    """20 000 empty files: what is left is the cost of a file itself."""
    write_archive(path, "1", 1, [0] * 20_000, lambda i: f"game/dir{i % 100:03d}/e{i:05d}",
                  zipfile.ZIP_STORED)


class Wineserver:
    """A persistent wineserver for the unpack rounds, whose processor time
    can be read around each run."""

    def __init__(self, prefix):
        self.prefix = prefix

    def shell(self, command):
        script = '. "%s"; %s' % (os.path.join(ROOT, "cmake", "wine-env.sh"), command)
        subprocess.run(["bash", "-c", script], env=dict(os.environ, ORV_PREFIX=self.prefix),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)

    def __enter__(self):
        # Wine's background services start here with their output sent away,
        # or they would hold the captured pipes of the runs open.
        self.shell('"$ORV_WINESERVER" -k; "$ORV_WINESERVER" -w; "$ORV_WINESERVER" -p; '
                   '"$ORV_WINE" wineboot')
        self.pid = None
        want = ("WINEPREFIX=" + self.prefix).encode()
        for _ in range(100):
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    if not open(f"/proc/{pid}/comm").read().startswith("wineserver"):
                        continue
                    if want in open(f"/proc/{pid}/environ", "rb").read().split(b"\0"):
                        self.pid = pid
                except OSError:
                    continue
            if self.pid:
                break
            time.sleep(0.1)
        return self

    def __exit__(self, *exc):
        self.shell('"$ORV_WINESERVER" -k')

    def cpu_seconds(self):
        """User + system time of the wineserver so far (None if not found)."""
        if not self.pid:
            return None
        fields = open(f"/proc/{self.pid}/stat").read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Step:
    """One way of unpacking an archive, timed over the rounds."""

    def __init__(self, label, run):
        self.label, self.run, self.seconds, self.server = label, run, [], []


def unpack_rounds(args, archive, folder, steps, wineserver, rounds):
    """Runs every step once per round, their order turned round every other
    round; fills each step's seconds and wineserver seconds."""
    for r in range(rounds):
        order = steps if r % 2 == 0 else list(reversed(steps))
        for step in order:
            clear(folder)
            forget_deleted_files(archive)
            before = wineserver.cpu_seconds()
            step.seconds.append(step.run(archive, folder))
            after = wineserver.cpu_seconds()
            if before is not None and after is not None:
                step.server.append(after - before)
    clear(folder)


def bench_unzip(args, data, work, quiet, results):
    quiet.wait("unpack")
    log("unpack")
    release_exe = os.path.join(args.release_build or "", "bench", "bench_unzip.exe")
    has_release = bool(args.release_build) and os.path.exists(release_exe)
    folder = os.path.join(work, "unpack")

    threads_used = {}
    commits = {}  # (archive, over) -> the commit's seconds per run

    def ours(exe, threads=None, over=False, commit_key=None):
        def run(archive, out):
            extra = ["--threads", str(threads)] if threads else []
            extra += ["--over"] if over else []
            f = run_wine(exe, *extra, wine_path(archive), wine_path(out))
            threads_used[threads] = f.get("threads", "?")
            if commit_key:
                commits.setdefault(commit_key, []).append(float(f["commit_seconds"]))
            return float(f["seconds"])
        return run

    def infozip(archive, out):
        start = time.perf_counter()
        subprocess.run(["unzip", "-o", "-q", archive, "-d", out], check=True)
        return time.perf_counter() - start

    archives = [
        ("unpack.zip", make_archive, True),
        ("unpack_large.zip", make_large_entries, False),
        ("unpack_small.zip", make_small_files, False),
    ]
    with Wineserver(os.environ["ORV_WINEPREFIX"]) as wineserver:
        for name, make, judged in archives:
            archive = os.path.join(data, name)
            make(archive)
            files, size, packed = archive_stats(archive)
            subprocess.run(["cat", archive], stdout=subprocess.DEVNULL, check=True)
            parallel = Step("ExtractZip", ours(args.unzip, commit_key=(name, False)))
            single = Step("ExtractZip on one thread", ours(args.unzip, 1))
            info = Step("unzip", infozip)
            steps = [parallel, single, info]
            timed = {False: parallel}
            if judged:
                # The same files replaced: every commit step moves one aside.
                timed[True] = Step("ExtractZip over an earlier installation",
                                   ours(args.unzip, over=True, commit_key=(name, True)))
                steps.append(timed[True])
            release = None
            if judged and has_release:
                release = Step("ExtractZip, Release build", ours(release_exe))
                steps.append(release)
            unpack_rounds(args, archive, folder, steps, wineserver, args.rounds)
            rate = lambda step: size / median(step.seconds)
            what = f"{files} files, {size / 1e6:.0f} MB"
            goal = f">= {UNPACK_GOAL}" if judged else "(context)"
            for step, row in [(parallel, f"unpack ({what})"),
                              (release, "unpack, Release build"),
                              (single, f"unpack on one thread ({what})")]:
                if step is None:
                    continue
                ratio = rate(step) / rate(info)
                met = (ratio >= UNPACK_GOAL) if judged and step is not single else None
                results.add(row, fmt_rate(rate(step)), f"unzip {fmt_rate(rate(info))}", ratio,
                            goal if met is not None else "(context)", met)
            for over in (False, True):
                if (name, over) not in commits:
                    continue
                # The ratio is the commit's share of its whole unpacking.
                spent = median(commits[(name, over)])
                whole = median(timed[over].seconds)
                results.add(f"unpack, the commit ({files} files"
                            + (", over an earlier installation)" if over else ", new folder)"),
                            f"{spent * 1e3:.0f} ms ({spent / files * 1e6:.0f} us a file)",
                            f"of {whole:.2f} s unpacking", spent / whole, "(context)", None)
            server = ", ".join(
                f"{step.label} {median(step.server):.2f} s" for step in steps[:2] if step.server)
            results.details.append(
                f"- Unpack of {name}: {what} unpacked, {packed / 1e6:.1f} MB archive "
                f"(deflate level 6, half random bytes); throughput = unpacked bytes / time. "
                + "; ".join(f"{step.label}: " + ", ".join(fmt_rate(size / s)
                                                           for s in step.seconds)
                            for step in steps)
                + "".join(f"; the commit{' over an earlier installation' if over else ''}: "
                          + ", ".join(f"{c * 1e3:.0f} ms" for c in commits[(name, over)])
                          for over in (False, True) if (name, over) in commits)
                + f". ExtractZip uses {threads_used.get(None)} threads here (timed inside the program, "
                f"Wine start excluded); unzip is the wall time of the process. Wineserver "
                f"processor time per run (median): {server or 'not measured'}.")

        # The cost of a file itself: no data to inflate or write.
        archive = os.path.join(data, "unpack_empty.zip")
        make_empty_files(archive)
        files = archive_stats(archive)[0]
        parallel = Step("ExtractZip", ours(args.unzip))
        single = Step("ExtractZip on one thread", ours(args.unzip, 1))
        info = Step("unzip", infozip)
        steps = [parallel, single, info]
        unpack_rounds(args, archive, folder, steps, wineserver, args.rounds)
        per_file = lambda step: median(step.seconds) / files * 1e6
        results.add(f"unpack, cost of a file ({files} empty files)",
                    f"{per_file(parallel):.0f} us", f"unzip {per_file(info):.0f} us",
                    per_file(parallel) / per_file(info), "(context)", None)
        server = {step.label: median(step.server) / files * 1e6
                  for step in steps[:2] if step.server}
        results.details.append(
            f"- Cost of a file under Wine: {files} empty files in 100 folders, stored. "
            f"Microseconds per file (median): ExtractZip {per_file(parallel):.0f} on "
            f"{threads_used.get(None)} threads, {per_file(single):.0f} on one, unzip (native) "
            f"{per_file(info):.0f}. Of which the wineserver's own processor time: "
            + (", ".join(f"{label} {v:.0f}" for label, v in server.items())
               if server else "not measured") + ".")
