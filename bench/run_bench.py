#!/usr/bin/env python3
"""Benchmarks of the installer's transfer, unpacking, size and memory.

    run_bench.py BUILD_DIR [--rounds N] [--only NAME,...]

NAME is one of link, resume, killed, platform, unzip, whole, update,
repair, size, memory, start, installer_memory (all by default).

Every figure is a ratio against a reference measured side by side in the
same run; each is the median of several rounds, the two sides alternating
which goes first. The reference server is nginx on 127.0.0.1, started and
stopped here. Prints a table and writes bench/RESULTS.md.
"""

import argparse
import datetime
import hashlib
import os
import shutil
import socket
import subprocess
import tempfile
import time
import zipfile

import installer_bench
from drop_relay import DropRelay
import unpack_bench
from bench_common import (GiB, MiB, archive_stats, clear, drop_dirty_pages, fmt_rate, log,
                          median, run_wine, wine_path, WINE_RUN)

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

LINK_RATE = 125_000_000  # gigabit, in bytes per second (nginx limit_rate)
# The links of the whole installation's rows (bench/pacing_relay.py).
WHOLE_RATES = (12_500_000, 50_000_000, LINK_RATE)


def tests_running():
    result = subprocess.run(["pgrep", "-f", "ctest"], capture_output=True, text=True)
    return [p for p in result.stdout.split() if p and int(p) != os.getpid()]


class Quiet:
    """Waits for the test suite (ctest) to finish before a measurement."""

    def __init__(self, max_wait):
        self.max_wait = max_wait
        self.disturbed = []

    def wait(self, name):
        deadline = time.monotonic() + self.max_wait
        announced = False
        while tests_running():
            if time.monotonic() > deadline:
                log(f"ctest still running; measuring {name} anyway")
                self.disturbed.append(name)
                return
            if not announced:
                log(f"waiting for ctest to finish before {name}")
                announced = True
            time.sleep(5)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_test_certs(folder):
    """The test CA and the certificate for localhost (tools/make_test_certs.sh,
    which keeps them while they are fresh): {name: path}."""
    subprocess.run([os.path.join(ROOT, "tools", "make_test_certs.sh"), folder], check=True,
                   stdout=subprocess.DEVNULL)
    return {name: os.path.join(folder, name)
            for name in ("ca.pem", "ca.der", "localhost.pem", "localhost.key")}


class Nginx:
    """nginx serving |root| on three loopback ports: plain, rate-limited, and
    unlimited over TLS with the test certificate for localhost (|certs|
    from make_test_certs); the whole installation's rows put a pacing relay
    in front of the last."""

    def __init__(self, root, certs):
        self.dir = tempfile.mkdtemp(prefix="orv-bench-nginx-")
        self.certs = certs
        self.port = free_port()
        self.limited_port = free_port()
        self.tls_port = free_port()
        temps = "\n".join(f"  {kind}_temp_path {self.dir}/{kind};"
                          for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        config = f"""worker_processes 1;
daemon off;
pid {self.dir}/nginx.pid;
error_log {self.dir}/error.log warn;
events {{ worker_connections 64; }}
http {{
  access_log off;
  sendfile on;
  default_type application/octet-stream;
{temps}
  server {{
    listen 127.0.0.1:{self.port};
    location / {{ root {root}; }}
  }}
  server {{
    listen 127.0.0.1:{self.limited_port};
    location / {{ root {root}; limit_rate {LINK_RATE}; }}
  }}
  server {{
    listen 127.0.0.1:{self.tls_port} ssl;
    ssl_certificate {certs['localhost.pem']};
    ssl_certificate_key {certs['localhost.key']};
    location / {{ root {root}; }}
  }}
}}
"""
        self.config = os.path.join(self.dir, "nginx.conf")
        with open(self.config, "w") as f:
            f.write(config)
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        self.process = subprocess.Popen(
            [nginx, "-e", os.path.join(self.dir, "error.log"), "-p", self.dir,
             "-c", self.config])
        for _ in range(100):
            try:
                for port in (self.port, self.limited_port, self.tls_port):
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return
            except OSError:
                if self.process.poll() is not None:
                    break
                time.sleep(0.05)
        self.stop()
        raise RuntimeError("nginx did not start")

    def url(self, name, limited=False):
        port = self.limited_port if limited else self.port
        return f"http://127.0.0.1:{port}/{name}"

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def curl_rate(url):
    out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{speed_download}", url],
                         capture_output=True, text=True, check=True).stdout
    return float(out.replace(",", "."))


def make_sparse(path, size):
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    with open(path, "wb") as f:
        f.truncate(size)


def make_small_package(path):
    if not os.path.exists(path):
        with zipfile.ZipFile(path, "w") as z:
            z.writestr("readme.txt", "start-up benchmark\r\n")


class Results:
    def __init__(self):
        self.rows = []     # name, ours, reference, ratio, goal, met
        self.details = []  # markdown lines

    def add(self, name, ours, reference, ratio, goal_text, met):
        """|met| None: a figure for context, not judged against the goal."""
        verdict = "context" if met is None else "met" if met else "MISSED"
        self.rows.append((name, ours, reference, f"{ratio:.3f}", goal_text, verdict))


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def fetch_rate(args, url, target, size, sha256=None):
    """One URLFetcher transfer, journaled as a package is: (bytes per
    second, its fields)."""
    f = run_wine(args.fetch, "--journal", url.split("?")[0], url, wine_path(target),
                 *([sha256] if sha256 else []))
    if int(f["bytes"]) != size or f["ok"] != "1":
        raise RuntimeError(f"incomplete or unverified download: {f}")
    return int(f["bytes"]) / float(f["seconds"]), f


def bench_link(args, server, data, work, quiet, results, memory):
    name = "big.bin"
    quiet.wait("download, link-bound")
    log("download, link-bound")
    digest = sha256_of(os.path.join(data, name))
    ours, hashed, curl = [], [], []
    target = os.path.join(work, "link.bin")
    for r in range(args.rounds):
        steps = ["ours", "hashed", "curl"] if r % 2 == 0 else ["curl", "hashed", "ours"]
        for step in steps:
            drop_dirty_pages()
            if step == "ours":
                rate, f = fetch_rate(args, server.url(name, limited=True), target, args.big)
                ours.append(rate)
                memory.setdefault("big", []).append(int(f["peak_private"]))
            elif step == "hashed":
                rate, f = fetch_rate(args, server.url(name, limited=True), target, args.big,
                                     digest)
                hashed.append(rate)
                memory.setdefault("big_hashed", []).append(int(f["peak_private"]))
            else:
                curl.append(curl_rate(server.url(name, limited=True)))
            if os.path.exists(target):
                os.remove(target)
    ratio = median(ours) / LINK_RATE
    results.add(f"download, link-bound ({args.big // MiB} MiB at 125 MB/s)",
                fmt_rate(median(ours)), f"link {fmt_rate(LINK_RATE)}", ratio, ">= 0.90",
                ratio >= 0.9)
    ratio = median(hashed) / LINK_RATE
    results.add(f"download, link-bound, SHA-256 verified ({args.big // MiB} MiB at 125 MB/s)",
                fmt_rate(median(hashed)), f"link {fmt_rate(LINK_RATE)}", ratio, ">= 0.93",
                ratio >= 0.93)
    results.details.append(
        f"- Download, link-bound: nginx `limit_rate {LINK_RATE}` (bytes/s). "
        f"URLFetcher rounds: {', '.join(fmt_rate(v) for v in ours)}; "
        f"verified against the file's SHA-256: {', '.join(fmt_rate(v) for v in hashed)} "
        f"(peak private bytes {', '.join(str(v) for v in memory['big_hashed'])} against "
        f"{', '.join(str(v) for v in memory['big'])} unverified); "
        f"curl through the same location (context): {', '.join(fmt_rate(v) for v in curl)}.")


def bench_resume(args, server, data, work, quiet, results):
    """The big file through a relay that drops the first connection at half
    the body: uninterrupted against dropped-and-resumed, both verified."""
    name, size = "big.bin", args.big
    quiet.wait("download, dropped and resumed")
    log("download, dropped at 50 %, resumed")
    digest = sha256_of(os.path.join(data, name))
    relay = DropRelay(server.limited_port)
    target = os.path.join(work, "resume.bin")
    whole, resumed, relayed, kept, conns, whole_relayed = [], [], [], [], [], []
    try:
        # The relay must not be what limits the rate.
        curl_direct = curl_rate(server.url(name, limited=True))
        relay.begin()
        curl_relay = curl_rate(relay.url(name))
        relay.finish()
        for r in range(args.rounds):
            for step in (["whole", "resumed"] if r % 2 == 0 else ["resumed", "whole"]):
                drop_dirty_pages()
                relay.begin(size // 2 if step == "resumed" else None)
                try:
                    f = run_wine(args.fetch, "--retries", "3", relay.url(name),
                                 wine_path(target), digest)
                finally:
                    counts = relay.finish()
                    log(f"{step}: relayed {counts}")
                for leftover in [target] + [f"{target}.{i}" for i in range(1, 4)]:
                    if os.path.exists(leftover):
                        os.remove(leftover)
                if int(f["bytes"]) != size:
                    raise RuntimeError(f"incomplete download: {f}")
                attempts = int(f["attempts"])
                if step == "whole":
                    if attempts != 1:
                        raise RuntimeError(f"uninterrupted download retried: {f} {counts}")
                    whole.append(float(f["seconds"]))
                    whole_relayed.append(sum(c[0] for c in counts))
                else:
                    if attempts != 2 or not any(c[1] for c in counts):
                        raise RuntimeError(f"expected one drop and one retry: {f} {counts}")
                    resumed.append(float(f["seconds"]))
                    relayed.append(sum(c[0] for c in counts))
                    kept.append(int(f["kept"]))
                    conns.append([c[0] for c in counts])
    finally:
        relay.stop()
    share = median(relayed) / size
    results.add(f"download dropped at 50 %, resumed: bytes relayed ({size // MiB} MiB)",
                f"{median(relayed) / MiB:.1f} MiB", f"file {size / MiB:.1f} MiB", share,
                "<= 1.01", share <= 1.01)
    ratio = median(resumed) / (median(whole) + 1.0)
    results.add(f"download dropped at 50 %, resumed: time ({size // MiB} MiB at 125 MB/s)",
                f"{median(resumed):.2f} s", f"uninterrupted {median(whole):.2f} s + 1 s",
                ratio, "<= 1.05 x (uninterrupted + 1 s)", ratio <= 1.05)
    results.details.append(
        f"- Download dropped at 50 %, resumed: `{name}` from the rate-limited nginx "
        f"through a relay on 127.0.0.1 (bench/drop_relay.py) that resets the first "
        f"connection of a dropped round once {size // 2} body bytes are through; "
        f"bench_fetch `--retries 3` (1 s delay, same fetcher, new file name), SHA-256 "
        f"verified on both sides. {args.rounds} rounds, alternating. Uninterrupted: "
        f"{', '.join(f'{v:.2f}' for v in whole)} s; dropped and resumed (first Start to "
        f"completion, delay included): {', '.join(f'{v:.2f}' for v in resumed)} s. "
        f"Body bytes relayed per connection: "
        f"{'; '.join(' + '.join(str(b) for b in c) for c in conns)} (uninterrupted: "
        f"{', '.join(str(v) for v in whole_relayed)}); kept after the drop: "
        f"{', '.join(str(v) for v in kept)} bytes. curl (context): nginx direct "
        f"{fmt_rate(curl_direct)}, through the relay {fmt_rate(curl_relay)}.")


def kill_wine():
    """Ends every process of the bench prefix at once, as a power loss."""
    script = '. "%s"; "$ORV_WINESERVER" -k' % os.path.join(ROOT, "cmake", "wine-env.sh")
    subprocess.run(["bash", "-c", script],
                   env=dict(os.environ, ORV_PREFIX=os.environ["ORV_WINEPREFIX"]),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)


def journaled_bytes(path):
    """The durable bytes the journal at |path| counts, 0 if none."""
    try:
        for line in open(path, encoding="utf-8", errors="replace"):
            if line.startswith("durable "):
                return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return 0


def bench_kill_continue(args, server, data, work, quiet, results):
    """The big file killed at half (every process of the prefix ended at
    once), then continued by a new process from the journal it left."""
    name, size = "big.bin", args.big
    quiet.wait("download killed and continued")
    log("download killed at 50 %, continued by the next run")
    digest = sha256_of(os.path.join(data, name))
    relay = DropRelay(server.limited_port)
    target = os.path.join(work, "killed.bin")
    journal = target + ".journal"
    shares, kept, firsts = [], [], []
    try:
        for r in range(args.rounds):
            for leftover in (target, journal):
                if os.path.exists(leftover):
                    os.remove(leftover)
            drop_dirty_pages()
            relay.begin()
            url = relay.url(name)
            first = subprocess.Popen([WINE_RUN, args.fetch, "--journal", url, url,
                                      wine_path(target), digest],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 300
            while journaled_bytes(journal) < size // 2:
                if time.monotonic() > deadline or first.poll() is not None:
                    raise RuntimeError("the first run never journaled half the file")
                time.sleep(0.05)
            kill_wine()
            first.wait(timeout=60)
            counts = relay.finish()
            firsts.append(sum(c[0] for c in counts))
            relay.begin()
            f = run_wine(args.fetch, "--journal", url, "--continue", url, wine_path(target),
                         digest)
            counts = relay.finish()
            if int(f["bytes"]) != size or int(f["continued"]) <= 0:
                raise RuntimeError(f"not continued or incomplete: {f}")
            kept.append(int(f["continued"]))
            shares.append((firsts[-1] + sum(c[0] for c in counts)) / size)
            for leftover in (target, journal):
                if os.path.exists(leftover):
                    os.remove(leftover)
    finally:
        relay.stop()
    share = median(shares)
    results.add(f"download killed at 50 %, continued by the next run: bytes over both runs "
                f"({size // MiB} MiB)", f"{share * size / MiB:.1f} MiB",
                f"file {size / MiB:.1f} MiB", share, "<= 1.02", share <= 1.02)
    results.details.append(
        f"- Download killed at 50 %, continued by the next run: `{name}` from the "
        f"rate-limited nginx through the relay; bench_fetch `--journal` killed with "
        f"`wineserver -k` once its journal counted half the file durable, then a new "
        f"bench_fetch `--continue` from the journal (SHA-256 of the kept part read back from "
        f"the disk, the whole verified). {args.rounds} rounds. Body bytes relayed to the "
        f"killed run: {', '.join(str(v) for v in firsts)}; journaled and continued from: "
        f"{', '.join(str(v) for v in kept)}; both runs over the file: "
        f"{', '.join(f'{v:.4f}' for v in shares)}.")


def bench_platform(args, server, data, work, quiet, results, memory):
    name = "platform.bin"
    quiet.wait("download, platform-bound")
    log("download, platform-bound")
    digest = sha256_of(os.path.join(data, name))
    ours, hashed, bare, curl = [], [], [], []
    target_ours = os.path.join(work, "ours.bin")
    target_bare = os.path.join(work, "bare.bin")
    for r in range(args.rounds):
        steps = (["ours", "hashed", "bare", "curl"] if r % 2 == 0
                 else ["bare", "hashed", "ours", "curl"])
        for step in steps:
            drop_dirty_pages()
            if step == "ours":
                ours.append(fetch_rate(args, server.url(name), target_ours, args.platform)[0])
            elif step == "hashed":
                hashed.append(fetch_rate(args, server.url(name), target_ours, args.platform,
                                         digest)[0])
            elif step == "bare":
                f = run_wine(args.wininet, server.url(name), wine_path(target_bare))
                if int(f["bytes"]) != args.platform:
                    raise RuntimeError(f"incomplete download: {f}")
                bare.append(int(f["bytes"]) / float(f["seconds"]))
            else:
                curl.append(curl_rate(server.url(name)))
        for t in (target_ours, target_bare):
            if os.path.exists(t):
                os.remove(t)
    ratio = median(ours) / median(bare)
    results.add(f"download, platform-bound ({args.platform // MiB} MiB)",
                fmt_rate(median(ours)), f"WinINet 64K loop {fmt_rate(median(bare))}",
                ratio, ">= 0.95", ratio >= 0.95)
    results.add(f"download, platform-bound, SHA-256 verified ({args.platform // MiB} MiB)",
                fmt_rate(median(hashed)), f"unverified {fmt_rate(median(ours))}",
                median(hashed) / median(ours), "(context)", None)
    results.details.append(
        f"- Download, platform-bound, verified against the file's SHA-256 (CNG under "
        f"Wine): {', '.join(fmt_rate(v) for v in hashed)}.")
    results.details.append(
        f"- Download, platform-bound ({args.platform // MiB} MiB, no rate limit). "
        f"URLFetcher: {', '.join(fmt_rate(v) for v in ours)}; bare WinINet loop, 64 KiB "
        f"reads: {', '.join(fmt_rate(v) for v in bare)}; curl (native, context only, "
        f"median {fmt_rate(median(curl))}): {', '.join(fmt_rate(v) for v in curl)}.")


def bench_memory(args, server, work, quiet, results, memory):
    quiet.wait("memory")
    log("memory")
    small = []
    target = os.path.join(work, "small.bin")
    for _ in range(args.rounds):
        f = run_wine(args.fetch, server.url("small.bin"), wine_path(target))
        small.append(int(f["peak_private"]))
    big = memory.get("big", [])
    if not big:
        return
    growth = median(big) - median(small)
    results.add(f"memory, peak private {args.big // MiB} MiB vs 10 MB",
                f"{growth / MiB:+.2f} MiB",
                f"limit 16 MiB", growth / (16 * MiB), "<= 1.0 (growth < 16 MiB)",
                growth < 16 * MiB)
    results.details.append(
        f"- Memory: PeakPagefileUsage (GetProcessMemoryInfo, Wine's peak private "
        f"figure) of bench_fetch at exit. 10 MB: "
        f"{', '.join(f'{v / MiB:.1f}' for v in small)} MiB; large downloads (the "
        f"{args.big // MiB} MiB rounds above): "
        f"{', '.join(f'{v / MiB:.1f}' for v in big)} MiB.")


def bench_size(args, results):
    limit = 2.5 * MiB
    for label, build in (("", args.build), (" (Release)", args.release_build)):
        exe = os.path.join(build, "VelmoraInstaller.exe") if build else None
        if not exe or not os.path.exists(exe):
            continue
        build_type = "?"
        cache = os.path.join(build, "CMakeCache.txt")
        if os.path.exists(cache):
            for line in open(cache):
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    build_type = line.split("=", 1)[1].strip()
        with tempfile.TemporaryDirectory() as tmp:
            stripped = os.path.join(tmp, "x.exe")
            subprocess.run(["x86_64-w64-mingw32-strip", "-o", stripped, exe], check=True)
            size = os.path.getsize(stripped)
        # The goal is for what ships, the Release build; a Debug figure is context.
        judged = build_type == "Release"
        results.add(f"size, stripped installer ({build_type})", f"{size / MiB:.2f} MiB",
                    "limit 2.50 MiB", size / limit, "<= 1.0" if judged else "Release only",
                    size <= limit if judged else None)
        results.details.append(
            f"- Size ({build_type}, {os.path.relpath(exe, ROOT)}): {size} bytes after "
            f"x86_64-w64-mingw32-strip.")


def machine_info():
    model = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    wine = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    nginx = subprocess.run(["nginx", "-v"], capture_output=True, text=True).stderr.strip()
    unzip = subprocess.run(["unzip", "-v"], capture_output=True, text=True).stdout
    unzip = unzip.splitlines()[0].rstrip(".") if unzip else "?"
    return {"nproc": os.cpu_count(), "cpu": model, "wine": wine, "nginx": nginx,
            "unzip": unzip}


def table(rows):
    header = ("benchmark", "ours", "reference", "ratio", "goal", "")
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    line = lambda r: "  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip()
    return "\n".join([line(header), line(["-" * w for w in widths])] + [line(r) for r in rows])


def markdown_table(rows):
    out = ["| benchmark | ours | reference | ratio | goal | |", "|---|---|---|---|---|---|"]
    out += ["| " + " | ".join(str(c) for c in r) + " |" for r in rows]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--quick-rounds", type=int, default=5,
                        help="rounds of the short benchmarks (unpack, memory)")
    parser.add_argument("--big", type=int, default=GiB, help="link-bound file size")
    parser.add_argument("--platform", type=int, default=GiB,
                        help="platform-bound file size")
    parser.add_argument("--only",
                        default="link,resume,killed,platform,unzip,whole,update,repair,size,memory,"
                                "start,installer_memory")
    parser.add_argument("--memory-rounds", type=int, default=3,
                        help="installations per package size for the installer's memory")
    parser.add_argument("--release-build", default=None,
                        help="also report the size of this (Release) build")
    parser.add_argument("--max-wait", type=int, default=1800,
                        help="seconds to wait for a running ctest")
    parser.add_argument("--data", default=None,
                        help="folder of the served files and the archive")
    parser.add_argument("--results", default=os.path.join(HERE, "RESULTS.md"))
    parser.add_argument("--whole-rates", default=",".join(str(r) for r in WHOLE_RATES),
                        help="the links (bytes/s) of the whole installation's rows")
    args = parser.parse_args()
    args.whole_rates = sorted(int(r) for r in args.whole_rates.split(","))
    if not set(args.whole_rates) <= set(WHOLE_RATES):
        parser.error(f"--whole-rates: each one of {WHOLE_RATES}")
    args.build = os.path.abspath(args.build)
    if args.release_build is None:
        args.release_build = os.path.join(ROOT, "build-release")
    args.fetch = os.path.join(args.build, "bench", "bench_fetch.exe")
    args.wininet = os.path.join(args.build, "bench", "bench_wininet.exe")
    args.unzip = os.path.join(args.build, "bench", "bench_unzip.exe")
    only = set(args.only.split(","))
    # One prefix for every program, also those of another build folder.
    os.environ.setdefault("ORV_WINEPREFIX", os.path.join(args.build, "wineprefix"))

    # Absolute: nginx reads a relative root against its own prefix.
    data = os.path.abspath(args.data or os.path.join(args.build, "bench", "data"))
    os.makedirs(data, exist_ok=True)
    args.data_dir = data
    work = tempfile.mkdtemp(prefix="work-", dir=os.path.join(args.build, "bench"))
    quiet = Quiet(args.max_wait)
    results = Results()
    memory = {}
    long_rounds = args.rounds
    started = time.time()
    server = None
    try:
        make_sparse(os.path.join(data, "big.bin"), args.big)
        make_sparse(os.path.join(data, "platform.bin"), args.platform)
        make_sparse(os.path.join(data, "small.bin"), 10 * 1000 * 1000)
        # Where tools/run_tests.sh keeps them: the prefix trusts one test CA.
        server = Nginx(data, make_test_certs(os.path.join(args.build, "tls")))
        if "link" in only:
            bench_link(args, server, data, work, quiet, results, memory)
        if "resume" in only:
            bench_resume(args, server, data, work, quiet, results)
        if "killed" in only:
            bench_kill_continue(args, server, data, work, quiet, results)
        if "platform" in only:
            bench_platform(args, server, data, work, quiet, results, memory)
        if "whole" in only:
            archive = os.path.join(data, "whole.zip")
            unpack_bench.make_whole_archive(archive)
            installer_bench.bench_whole(args, server, archive, work, quiet, results)
        if "update" in only:
            installer_bench.bench_update(args, server, work, quiet, results)
        if "repair" in only:
            installer_bench.bench_repair(args, server, work, quiet, results)
        if "installer_memory" in only:
            installer_bench.bench_memory(args, server, work, quiet, results)
        args.rounds = args.quick_rounds
        if "memory" in only:
            bench_memory(args, server, work, quiet, results, memory)
        server.stop()
        server = None
        if "unzip" in only:
            unpack_bench.bench_unzip(args, data, work, quiet, results)
        if "size" in only:
            bench_size(args, results)
        if "start" in only:
            make_small_package(os.path.join(data, "small.zip"))
            installer_bench.bench_start(args, work, quiet, results)
    finally:
        if server:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)

    info = machine_info()
    text = table(results.rows)
    print(text)
    when = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    lines = [
        "# Benchmark results",
        "",
        f"Written by `make bench` (bench/run_bench.py) on {when}, "
        f"{time.time() - started:.0f} s.",
        "",
        f"Machine: {info['nproc']} CPUs, {info['cpu']}; {info['wine']}; {info['nginx']}; "
        f"{info['unzip']}.",
        "",
        f"Rounds: {long_rounds} for the downloads and the whole installation, "
        f"{args.quick_rounds} for unpack and the fetcher's memory, {args.memory_rounds} "
        f"installations per package size for the installer's memory, 10 start-ups; "
        f"every figure is the median, the two sides of a ratio measured "
        f"alternately in the same run. Servers on 127.0.0.1 only (nginx, "
        f"`access_log off`, `sendfile on`, sparse files).",
        "",
        markdown_table(results.rows),
        "",
        "## Rounds",
        "",
    ] + results.details
    if quiet.disturbed:
        lines += ["", f"Measured while ctest was running (figures disturbed): "
                      f"{', '.join(quiet.disturbed)}."]
    with open(args.results, "w") as f:
        f.write("\n".join(lines) + "\n")
    log(f"wrote {args.results}")


if __name__ == "__main__":
    main()
