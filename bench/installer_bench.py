"""Benchmarks of the whole installer (VelmoraInstaller.exe) under Wine,
driven as a user would through tools/installer_driver.py: start-up time,
a whole installation against the link and against curl and unzip, an
update in place and a repair against what they fetch, and peak private
memory.

The installer reports its own milestones when ORV_BENCH_REPORT names a
file: "<event> <ms since process creation> <peak private bytes>" per line.
"""
import os
import random
import subprocess
import sys
import threading
import time
import urllib.parse
import urllib.request
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tools"))
import installer_driver as drv  # noqa: E402
from pacing_relay import RelayProcess  # noqa: E402
from bench_common import (MiB, archive_stats, clear, forget_deleted_files, log,  # noqa: E402
                          median, wine_path)

START_GOAL_MS = 400
# The whole installation against the time its package takes on the link,
# the pacing relay at this many bytes per second: the slower the link, the
# more of the installation hides behind it.
WHOLE_GOALS = {12_500_000: 1.03, 50_000_000: 1.10}
# At the fastest link the machine, not the link, sets the pace: judged
# against native curl then unzip measured beside it (the link as context).
WHOLE_REFERENCE_GOAL = 0.70
WHOLE_FASTEST = 125_000_000
# The UI thread's processor time during the download at 125 MB/s, as a
# share of one processor.
UI_SHARE_GOAL = 0.05
MEMORY_LIMIT = 16 * MiB


def read_report(path):
    """{event: (ms, peak private bytes)} from the installer's report file."""
    return {event: (ms, peak) for event, ms, peak, _ in drv.read_milestones(path)}


def stored_package(path, size):
    """A package of |size| bytes of zeros in a few stored entries: memory
    use must not follow the package size."""
    if os.path.exists(path) and os.path.getsize(path) >= size:
        return
    partial = path + ".partial"
    chunk = b"\0" * MiB
    count = 8
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_STORED, allowZip64=True) as z:
        for i in range(count):
            with z.open(f"data/part{i}.bin", "w", force_zip64=True) as entry:
                left = size // count
                while left > 0:
                    entry.write(chunk[:min(left, MiB)])
                    left -= min(left, MiB)
    os.replace(partial, path)


class InstallerBench:
    """A display, the reference service on 127.0.0.1:8600 and a warm
    wineserver for the installer runs of one benchmark."""

    def __init__(self, build, work, prefix=None):
        self.work = work
        self.session = drv.Session(build, os.path.join(work, "driver"), prefix)
        self.last_events = {}
        self.last_details = {}
        self.report = os.path.join(work, "report.txt")
        self.env = drv.milestone_env(self.report)

    def __enter__(self):
        self.session.start_display()
        # A persistent wineserver of our own: start-up is measured warm, and
        # a server left from the headless bench programs would keep a desktop
        # without this display. Wine's background services start here with
        # their output sent away, or they would hold later captured pipes.
        self.wine_env('"$ORV_WINESERVER" -k; "$ORV_WINESERVER" -w; "$ORV_WINESERVER" -p')
        self.wine_env('"$ORV_WINE" wineboot')
        return self

    def __exit__(self, *exc):
        self.session.stop()
        self.wine_env('"$ORV_WINESERVER" -k')

    def wine_env(self, command):
        drv.wine_shell(self.session, command, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def trust(self, ca_der):
        """Adds the CA |ca_der| to the prefix's trusted roots, so WinINet
        accepts the bench's HTTPS listener."""
        exe = os.path.join(self.session.build, "trust_test_ca.exe")
        if not os.path.exists(exe):
            raise RuntimeError(f"{exe} is missing (build the trust_test_ca target)")
        result = drv.wine_shell(self.session, '"$ORV_WINE" "$@"', exe, wine_path(ca_der),
                                stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if result.returncode != 0:
            raise RuntimeError(f"could not add {ca_der} to the prefix's trusted roots "
                               f"(exit {result.returncode}): {result.stdout} {result.stderr}")

    def serve(self, package, url=None):
        self.session.stop_service()
        self.session.start_service(package, *(["--download-url", url] if url else []))

    def launch(self):
        if os.path.exists(self.report):
            os.remove(self.report)
        self.session.start_installer(self.env)

    def wait_event(self, name, timeout):
        return drv.wait_for(lambda: read_report(self.report).get(name), timeout, step=0.01,
                            what=f"the installer's {name}")

    def first_frame_ms(self):
        """(ms from process creation, ms from launching wine) to the first frame."""
        start = time.monotonic()
        self.launch()
        try:
            ms = self.wait_event("first_frame", 60)[0]
            return ms, (time.monotonic() - start) * 1000
        finally:
            self.session.stop_installer()

    def install(self, fresh=True):
        """Seconds from the click on "Install now" to the completion panel,
        and the installer's peak private bytes at exit. Unless |fresh|, what
        an earlier installation left in the prefix stays (an update)."""
        s = self.session
        if fresh:
            drv.reset_prefix_state(s)
        self.launch()
        return self.run_to_completion()

    def repair(self):
        """"uninstall.exe /repair" from the game folder, as the apps list's
        Modify starts it: seconds from the click on "Install now" to the
        completion panel."""
        if os.path.exists(self.report):
            os.remove(self.report)
        s = self.session
        s.installer = subprocess.Popen(
            [os.path.join(ROOT, "cmake", "wine-run.sh"),
             os.path.join(self.install_folder(), "uninstall.exe"), "/repair"],
            env=dict(s.env, **self.env), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self.run_to_completion(request=False)[0]

    def run_to_completion(self, request=True):
        s = self.session
        try:
            s.find_window(width=492)
            if request:
                drv.wait_for(lambda: any(r["kind"] == "request" for r in s.service_records()),
                             30, what="the package request")
                time.sleep(1.5)  # the opening animation
            else:
                self.wait_event("opening_done", 30)
            start = time.monotonic()
            s.click("install_now")
            self.wait_event("completed", 900)
            seconds = time.monotonic() - start
            time.sleep(0.5)
            s.click("complete")
            s.wait_exit(60)
            self.wait_event("exit", 10)
            self.last_events = read_report(self.report)
            self.last_milestones = drv.read_milestones(self.report)
            self.last_details = {event: detail for event, _, _, detail in self.last_milestones}
            return seconds, self.last_events["exit"][1]
        finally:
            s.stop_installer()

    def install_folder(self):
        return os.path.join(self.session.app_data(), "ORVChina")


def start_runs(args, work, prefix=None):
    """10 start-ups after one warm-up: [(ms from process creation, ms from
    launching wine)] to the first frame."""
    with InstallerBench(args.build, work, prefix) as bench:
        bench.serve(os.path.join(args.data_dir, "small.zip"))
        bench.first_frame_ms()  # warm-up: fonts, DLLs, the server's caches
        return [bench.first_frame_ms() for _ in range(10)]


def bench_start(args, work, quiet, results):
    quiet.wait("start-up")
    log("start-up")
    runs = start_runs(args, os.path.join(work, "start"))
    # The same at 200 % display scale (a prefix with LogPixels 192): twice
    # the pixels to compose, the 2x images to decode.
    scaled = start_runs(args, os.path.join(work, "start_200"),
                        drv.scaled_prefix(args.build, 192))
    times = [r[0] for r in runs]
    ms = median(times)
    scaled_ms = median([r[0] for r in scaled])
    results.add("start, process start to first frame", f"{ms:.0f} ms",
                f"goal {START_GOAL_MS} ms", ms / START_GOAL_MS, "<= 1.0",
                ms <= START_GOAL_MS)
    results.add("start at 200 % display scale", f"{scaled_ms:.0f} ms", f"at 100 %: {ms:.0f} ms",
                scaled_ms / ms, "reported", None)
    results.details.append(
        f"- Start: VelmoraInstaller.exe under Wine with a warm wineserver, from process "
        f"creation (GetProcessTimes) to the first composed frame of the main window on "
        f"screen (the opening animation's first picture), 10 runs after one warm-up: "
        f"{', '.join(f'{t:.0f}' for t in times)} ms. For context, the same runs seen from "
        f"outside, from launching the wine loader to the report (polled every 10 ms): "
        f"{', '.join(f'{r[1]:.0f}' for r in runs)} ms. At 200 % display scale (a prefix "
        f"with LogPixels 192, the window 984 x 804 drawn from the 2x images): "
        f"{', '.join(f'{r[0]:.0f}' for r in scaled)} ms.")


def curl_seconds(url, ca):
    """Seconds a native curl takes for |url|, to nowhere: the link as a
    client sees it, TLS handshake and record overhead included."""
    out = subprocess.run(["curl", "-sSf", "--cacert", ca, "-o", "/dev/null", "-w",
                          "%{time_total}", url], stdout=subprocess.PIPE, text=True,
                         check=True).stdout
    return float(out.replace(",", "."))


def bench_whole(args, server, archive, work, quiet, results):
    files, size, packed = archive_stats(archive)
    quiet.wait("whole installation")
    log("whole installation")
    rates = args.whole_rates
    ours = {rate: [] for rate in rates}
    phases = {rate: [] for rate in rates}
    ui_time = []  # (processor ms, wall ms) of the UI thread during the download
    reference = []
    link_curl = {}  # curl alone through each link, the link as a client sees it
    relay_cpu = {rate: [] for rate in rates}  # the relay's processor s per installation
    forgot = []  # whether each round began with the deleted files forgotten
    target = os.path.join(work, "whole.zip")
    folder = os.path.join(work, "whole_unzip")
    fastest = WHOLE_FASTEST
    with InstallerBench(args.build, os.path.join(work, "whole")) as bench:
        bench.trust(server.certs["ca.der"])
        for rate in rates:
            # Over TLS, as real packages arrive; curl pays for it too. nginx
            # serves unlimited, the relay is the link.
            relay = RelayProcess(server.tls_port, rate)
            try:
                url = relay.tls_url(os.path.basename(archive))
                bench.serve(archive, url)
                log(f"whole installation at {rate / 1e6:g} MB/s")
                link_curl[rate] = curl_seconds(url, server.certs["ca.pem"])
                for r in range(args.rounds):
                    # curl then unzip beside the fastest link only, alternating.
                    steps = ["ours"] if rate != fastest else (
                        ["ours", "ref"] if r % 2 == 0 else ["ref", "ours"])
                    for step in steps:
                        clear(bench.install_folder())
                        clear(folder)
                        forgot.append(forget_deleted_files(archive))
                        if step == "ours":
                            before = relay.cpu_seconds()
                            seconds, _ = bench.install()
                            relay_cpu[rate].append(relay.cpu_seconds() - before)
                            e = {k: v[0] / 1000 for k, v in bench.last_events.items()}
                            # Over HTTPS the unpacking starts with the download.
                            phases[rate].append((e["download_done"] - e["download_started"],
                                                 e["extracting"] - e["download_started"],
                                                 max(e["extracted"] - e["download_done"], 0.0),
                                                 e["completed"] - e["extracted"]))
                            cpu, wall = (float(v) for v in
                                         bench.last_details["download_ui_time"].split()[:2])
                            if rate == fastest:
                                ui_time.append((cpu, wall))
                            unpacked = sum(len(f) for _, _, f in
                                           os.walk(bench.install_folder()))
                            if unpacked < files:
                                raise RuntimeError(f"installed {unpacked} of {files} files")
                            ours[rate].append(seconds)
                        else:
                            start = time.perf_counter()
                            subprocess.run(["curl", "-sS", "--cacert", server.certs["ca.pem"],
                                            "-o", target, url], check=True)
                            subprocess.run(["unzip", "-o", "-q", target, "-d", folder],
                                           check=True)
                            reference.append(time.perf_counter() - start)
                            os.remove(target)
            finally:
                relay.stop()
        clear(bench.install_folder())
        clear(folder)
    for rate in rates:
        link = packed / rate
        name = f"whole installation ({packed / 1e6:.0f} MB package at {rate / 1e6:g} MB/s)"
        if rate == fastest:
            ratio = median(ours[rate]) / median(reference)
            results.add(name, f"{median(ours[rate]):.2f} s",
                        f"curl + unzip {median(reference):.2f} s; link {link:.2f} s "
                        f"({median(ours[rate]) / link:.3f} x)", ratio,
                        f"<= {WHOLE_REFERENCE_GOAL} x curl + unzip",
                        ratio <= WHOLE_REFERENCE_GOAL)
            continue
        ratio = median(ours[rate]) / link
        goal = WHOLE_GOALS[rate]
        results.add(name, f"{median(ours[rate]):.2f} s", f"link {link:.2f} s", ratio,
                    f"<= {goal}", ratio <= goal)
    per_rate = "; ".join(
        f"at {rate / 1e6:g} MB/s (link {packed / rate:.2f} s, curl through it "
        f"{link_curl[rate]:.2f} s = {link_curl[rate] * rate / packed:.4f} x): "
        f"{', '.join(f'{v:.2f}' for v in ours[rate])} s, milestones "
        f"{', '.join(f'{p[0]:.2f} + {p[2]:.2f} + {p[3]:.2f} ({p[1]:.2f})' for p in phases[rate])}"
        f" s, relay {', '.join(f'{v:.2f}' for v in relay_cpu[rate])} processor s"
        for rate in rates)
    results.details.append(
        f"- Whole installation: a package of {files} files ({size / 1e6:.0f} MB, "
        f"{packed / 1e6:.1f} MB packed, the unpack archive's mix twice over) served over HTTPS "
        f"by nginx, unlimited, through the pacing relay (bench/pacing_relay.py: the server's "
        f"bytes of every connection at exactly the rate, TLS untouched) as the link "
        f"(`https://localhost`, the test CA trusted in the prefix), announced by the reference "
        f"service; {args.rounds} rounds each. Installer, from the click on \"Install now\" to "
        f"the completion panel, against the package's bytes / the rate; native `curl --cacert "
        f"-o /dev/null` through the relay once before the rounds, as context; the "
        f"installer's own milestones, download (first attempt to its completion seen on the "
        f"UI thread) + unpacking left after the download + until the completion panel "
        f"(shortcuts, marker), with the unpacking's start after the download's in brackets; "
        f"the relay's own processor time per installation: {per_rate}. Before every round "
        f"the previous one's files were deleted and the clean caches "
        f"{'dropped' if all(forgot) else 'NOT dropped (not root)'} (bench/README.md, "
        f"\"Deleted files\")." + (
            f" The reference at {fastest / 1e6:g} MB/s, that row's goal: `curl --cacert -o` "
            f"then `unzip -o -q`, native, alternating with the installer: "
            f"{', '.join(f'{v:.2f}' for v in reference)} s." if reference else ""))
    if not ui_time:  # the fastest link was not among the rates
        return
    share = median([cpu / wall for cpu, wall in ui_time])
    results.add(f"UI thread during the download at {fastest / 1e6:g} MB/s",
                f"{share:.3f} of a processor", f"goal {UI_SHARE_GOAL}", share / UI_SHARE_GOAL,
                "<= 1.0", share <= UI_SHARE_GOAL)
    results.details.append(
        f"- UI thread during the download at {fastest / 1e6:g} MB/s: its processor time "
        f"(GetThreadTimes, kernel + user) from the first attempt to the download's completion "
        f"seen on the UI thread, over the wall time of the same interval (milestone "
        f"`download_ui_time`): "
        f"{', '.join(f'{c:.0f} ms / {w:.0f} ms = {c / w:.3f}' for c, w in ui_time)}.")


def bench_memory(args, server, work, quiet, results):
    small = os.path.join(args.data_dir, "package-10MB.zip")
    big = os.path.join(args.data_dir, "package-1GiB.zip")
    stored_package(small, 10 * 1000 * 1000)
    stored_package(big, 1024 * MiB)
    quiet.wait("installer memory")
    log("installer memory")
    peaks = {}
    with InstallerBench(args.build, os.path.join(work, "memory")) as bench:
        for name, package in (("10 MB", small), ("1 GiB", big)):
            bench.serve(package, server.url(os.path.basename(package)))
            for _ in range(args.memory_rounds):
                clear(bench.install_folder())
                peaks.setdefault(name, []).append(bench.install()[1])
        clear(bench.install_folder())
    growth = median(peaks["1 GiB"]) - median(peaks["10 MB"])
    results.add("memory, installer peak private 1 GiB vs 10 MB package",
                f"{growth / MiB:+.2f} MiB", "limit 16 MiB", growth / MEMORY_LIMIT,
                "<= 1.0 (growth < 16 MiB)", growth < MEMORY_LIMIT)
    results.details.append(
        f"- Memory, whole installer: PeakPagefileUsage (GetProcessMemoryInfo) reported by "
        f"VelmoraInstaller.exe at exit after a whole installation. 10 MB package: "
        f"{', '.join(f'{v / MiB:.1f}' for v in peaks['10 MB'])} MiB; 1 GiB package: "
        f"{', '.join(f'{v / MiB:.1f}' for v in peaks['1 GiB'])} MiB.")


# --- updates in place and repairs -------------------------------------------

KiB = 1024
# The link of the update's rows, and of the whole installation they are
# set against.
UPDATE_RATE = 12_500_000
# The service may send this much beyond the changed entries' spans: the
# gaps merged between them (at most 64 KiB each) and a margin.
SPAN_SLACK = 256 * KiB
SPAN_FACTOR = 1.05
UPDATE_TIME_GOAL = 0.12  # of a whole installation of the same edition
UPDATE_REQUEST_GOAL = 200
# Room an update may take beyond the changed entries' own bytes.
UPDATE_DISK_SPARE = 64 * MiB
REPAIR_REQUEST_GOAL = 3
# The link the 1 GB installation under repair is first installed through.
REPAIR_INSTALL_RATE = 125_000_000
UPDATE_ENTRIES = 2400
REPAIR_ENTRIES = 1024
DATE_A, DATE_B = (2026, 11, 1, 10, 0, 0), (2026, 12, 1, 12, 0, 0)
# Bump when the editions below change, so cached packages are made again.
PACKAGES_MADE = "update-v1"


def entry_bytes(key, size):
    """Deterministic bytes of an entry: text lines for ("t", i), random
    bytes for any other key."""
    kind, index = key
    if kind == "t":
        line = b"entry %d: a line of the game's text data\r\n" % index
        return (line * (size // len(line) + 1))[:size]
    return random.Random(f"{kind}{index}").randbytes(size)


def update_editions():
    """The first edition (UPDATE_ENTRIES files in 40 folders, one in ten
    deflated text, the rest stored random bytes, 16-320 KiB) and the
    second: 100 files of 140-260 KiB rewritten (about 5 % of the bytes),
    three dropped, four added (one in a new folder). Each a list of
    (name, size, content key, date)."""
    rng = random.Random(23)
    first = []
    for i in range(UPDATE_ENTRIES):
        folder = f"data/d{i % 40:02d}"
        if i % 10 == 9:
            first.append((f"{folder}/t{i:04d}.txt", rng.randint(8, 64) * KiB, ("t", i), DATE_A))
        else:
            first.append((f"{folder}/p{i:04d}.dat", rng.randint(16, 320) * KiB, ("a", i), DATE_A))
    first += [(f"old/gone{i}.dat", 24 * KiB, ("g", i), DATE_A) for i in range(3)]
    candidates = [i for i, (name, size, _, _) in enumerate(first)
                  if name.endswith(".dat") and 140 * KiB <= size <= 260 * KiB]
    changed = set(rng.sample(candidates, 100))
    second = []
    for i, (name, size, key, date) in enumerate(first):
        if name.startswith("old/"):
            continue
        if i in changed:
            size, key, date = size + 1000, ("b", i), DATE_B
        second.append((name, size, key, date))
    second += [(f"added/new{i}.dat", 64 * KiB, ("n", i), DATE_B) for i in range(3)]
    second.append(("fresh/folder/fresh.dat", 96 * KiB, ("f", 0), DATE_B))
    return first, second


def repair_edition():
    """REPAIR_ENTRIES stored files of random bytes, 512-1536 KiB: over 1 GB."""
    rng = random.Random(29)
    entries = [(f"data/r{i % 32:02d}/b{i:04d}.dat", rng.randint(512, 1536) * KiB, ("r", i),
                DATE_A) for i in range(REPAIR_ENTRIES)]
    if sum(e[1] for e in entries) < 1_000_000_000:
        raise RuntimeError("the repair package is under 1 GB")
    return entries


def write_edition(path, entries):
    if os.path.exists(path) and open(path + ".made").read() == PACKAGES_MADE:
        return
    partial = path + ".partial"
    with zipfile.ZipFile(partial, "w", allowZip64=True) as z:
        for name, size, key, date in entries:
            info = zipfile.ZipInfo(name, date)
            info.compress_type = (zipfile.ZIP_STORED if name.endswith(".dat")
                                  else zipfile.ZIP_DEFLATED)
            z.writestr(info, entry_bytes(key, size))
    os.replace(partial, path)
    with open(path + ".made", "w") as f:
        f.write(PACKAGES_MADE)


def entry_spans(path):
    """{name: (span, ZipInfo)} of the zip |path|: each entry's bytes from its
    local header to the next record."""
    with zipfile.ZipFile(path) as z:
        infos = sorted(z.infolist(), key=lambda info: info.header_offset)
        ends = [info.header_offset for info in infos[1:]] + [z.start_dir]
    return {info.filename: (end - info.header_offset, info) for info, end in zip(infos, ends)}


def changed_entries(old, new):
    """(span bytes, uncompressed bytes, count) of |new|'s entries that |old|
    does not hold as they are (same size and CRC)."""
    before = entry_spans(old)
    spans = size = count = 0
    for name, (span, info) in entry_spans(new).items():
        was = before.get(name)
        if was and (was[1].file_size, was[1].CRC) == (info.file_size, info.CRC):
            continue
        spans += span
        size += info.file_size
        count += 1
    return spans, size, count


def disk_bytes(folder):
    """Bytes the files under |folder| take on disk; files that vanish while
    it is read are skipped."""
    total = 0
    try:
        entries = list(os.scandir(folder))
    except OSError:
        return 0
    for entry in entries:
        try:
            if entry.is_dir(follow_symlinks=False):
                total += disk_bytes(entry.path)
            else:
                total += entry.stat(follow_symlinks=False).st_blocks * 512
        except OSError:
            pass
    return total


class DiskWatch:
    """Samples, on a thread of its own, the bytes the game folder takes on
    disk (the update's staging folder is inside it) every STEP seconds, at
    most LIMIT samples, and the volume's used bytes beside (statvfs: other
    work on the machine moves it too, so context only)."""
    STEP = 0.1
    LIMIT = 6000

    def __init__(self, folder):
        self.folder = folder
        self.base = disk_bytes(folder)
        self.volume_base = self.volume_used()
        self.peak, self.volume_peak, self.samples = self.base, self.volume_base, 0
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def volume_used(self):
        st = os.statvfs(self.folder)
        return (st.f_blocks - st.f_bfree) * st.f_frsize

    def run(self):
        while self.samples < self.LIMIT and not self.done.wait(self.STEP):
            self.peak = max(self.peak, disk_bytes(self.folder))
            self.volume_peak = max(self.volume_peak, self.volume_used())
            self.samples += 1

    def stop(self):
        """(extra bytes of the game folder at the peak, of the volume)."""
        self.done.set()
        self.thread.join()
        return self.peak - self.base, self.volume_peak - self.volume_base


class ServiceLink:
    """The reference service over TLS on its test port (the package, its
    manifest and the piece reads), behind pacing relays: the installer
    finds the package and the manifest at https://localhost:<relay>/pkg/..."""

    def __init__(self, bench, certs, package, rates):
        self.bench = bench
        self.relays = {}
        try:
            for rate in rates:
                self.relays[rate] = RelayProcess(drv.TLS_PORT, rate)
            bench.session.start_service(
                package, "--download-url", self.url(package, rates[0]),
                tls=(certs["localhost.pem"], certs["localhost.key"]))
        except Exception:
            self.stop()
            raise

    def url(self, package, rate):
        return self.relays[rate].tls_url("pkg/" + os.path.basename(package))

    def warm(self, *packages):
        """Has the service make each package's manifest now, not while a
        round is timed (it keeps them)."""
        for package in packages:
            self.serve(package, min(self.relays))
            with urllib.request.urlopen(f"http://127.0.0.1:{drv.SERVICE_PORT}/quill/orv/"
                                        f"download?version=1&mac_address=0&platform=0",
                                        timeout=300) as reply:
                reply.read()

    def serve(self, package, rate):
        """|package| at |rate|, the records forgotten."""
        self.bench.session.control(urllib.parse.urlencode(
            {"reset": 1, "package": package, "download_url": self.url(package, rate)}))

    def sent(self):
        """What the service was asked and sent since serve(): (requests of
        any kind, piece reads, piece bytes, manifest bytes, whole downloads)."""
        records = self.bench.session.service_records()
        kinds = [r["kind"] for r in records]
        return (len(records), kinds.count("piece"),
                sum(r.get("bytes_sent", 0) for r in records if r["kind"] == "piece"),
                sum(r.get("bytes_sent", 0) for r in records if r["kind"] == "manifest"),
                kinds.count("download"))

    def stop(self):
        for relay in self.relays.values():
            relay.stop()


def check_edition(folder, entries):
    """Raises unless every file of |entries| is in |folder| with its size."""
    wrong = [name for name, size, _, _ in entries
             if not os.path.isfile(os.path.join(folder, name))
             or os.path.getsize(os.path.join(folder, name)) != size]
    if wrong:
        raise RuntimeError(f"{len(wrong)} files absent or of another size, e.g. {wrong[:3]}")


def bench_update(args, server, work, quiet, results):
    first, second = update_editions()
    v1 = os.path.join(args.data_dir, "edition1.zip")
    v2 = os.path.join(args.data_dir, "edition2.zip")
    log("making the update's editions")
    write_edition(v1, first)
    write_edition(v2, second)
    files, size, packed = archive_stats(v2)
    spans, changed_size, changed_count = changed_entries(v1, v2)
    quiet.wait("update in place")
    log(f"update in place at {UPDATE_RATE / 1e6:g} MB/s")
    updates, wholes, disk, volume, sent, forgot = [], [], [], [], [], []
    with InstallerBench(args.build, os.path.join(work, "update")) as bench:
        bench.trust(server.certs["ca.der"])
        link = ServiceLink(bench, server.certs, v1, [UPDATE_RATE])
        folder = bench.install_folder()
        try:
            link.warm(v1, v2)
            for r in range(args.rounds):
                for step in (["update", "whole"] if r % 2 == 0 else ["whole", "update"]):
                    clear(folder)
                    if step == "update":
                        # The first edition, whole, then the second over it.
                        forget_deleted_files(v1, v2)
                        link.serve(v1, UPDATE_RATE)
                        bench.install()
                        check_edition(folder, first)
                        link.serve(v2, UPDATE_RATE)
                        forgot.append(forget_deleted_files(v1, v2))
                        watch = DiskWatch(folder)
                        try:
                            seconds, _ = bench.install(fresh=False)
                        finally:
                            extra, extra_volume = watch.stop()
                        if "updated" not in bench.last_events:
                            raise RuntimeError("the second edition was not an update in place: "
                                               f"{sorted(bench.last_events)}")
                        check_edition(folder, second)
                        for name, _, _, _ in first:
                            if name.startswith("old/") and os.path.exists(
                                    os.path.join(folder, name)):
                                raise RuntimeError(f"{name} outlived the update")
                        updates.append(seconds)
                        disk.append(extra)
                        volume.append(extra_volume)
                        sent.append(link.sent())
                    else:
                        link.serve(v2, UPDATE_RATE)
                        forgot.append(forget_deleted_files(v1, v2))
                        wholes.append(bench.install()[0])
                        check_edition(folder, second)
        finally:
            link.stop()
            clear(folder)
    piece_bytes = median([s[2] for s in sent])
    allowed = SPAN_FACTOR * spans + SPAN_SLACK
    rate = f"{UPDATE_RATE / 1e6:g} MB/s"
    results.add(f"update in place, bytes sent ({files} entries, {changed_count} changed, "
                f"{spans / 1e6:.1f} MB of spans)", f"{piece_bytes / 1e6:.2f} MB",
                f"1.05 x spans + 256 KiB = {allowed / 1e6:.2f} MB", piece_bytes / allowed,
                "<= 1.0", piece_bytes <= allowed and all(s[4] == 0 for s in sent))
    ratio = median(updates) / median(wholes)
    results.add(f"update in place, time ({packed / 1e6:.0f} MB package at {rate})",
                f"{median(updates):.2f} s", f"whole installation {median(wholes):.2f} s",
                ratio, f"<= {UPDATE_TIME_GOAL}", ratio <= UPDATE_TIME_GOAL)
    requests = median([s[0] for s in sent])
    results.add("update in place, requests", f"{requests:.0f}",
                f"goal {UPDATE_REQUEST_GOAL}", requests / UPDATE_REQUEST_GOAL, "<= 1.0",
                requests <= UPDATE_REQUEST_GOAL)
    limit = changed_size + UPDATE_DISK_SPARE
    peak = median(disk)
    results.add("update in place, extra disk at the peak (game folder, sampled)",
                f"{peak / MiB:.1f} MiB",
                f"changed {changed_size / MiB:.1f} MiB + 64 MiB", peak / limit, "<= 1.0",
                peak <= limit)
    results.details.append(
        f"- Update in place: two editions made by the bench (bench/installer_bench.py, "
        f"`update_editions`): the first of {len(first)} files in 41 folders, one in ten "
        f"deflated text, the rest stored random bytes; the second ({files} files, "
        f"{size / 1e6:.0f} MB, {packed / 1e6:.1f} MB packed) with 100 files rewritten, 3 "
        f"dropped and 4 added: "
        f"{changed_count} changed entries, {changed_size / 1e6:.1f} MB uncompressed "
        f"({changed_size / size * 100:.1f} % of the bytes), their spans {spans} bytes. "
        f"The reference service over TLS serves the packages, manifests and piece reads "
        f"behind the pacing relay at {rate} (`https://localhost`, the test CA trusted). "
        f"Each round installs the first edition whole, then the second over it (the "
        f"installer's own update, milestone `updated`; every file's size checked, the "
        f"dropped ones gone), and, alternating, the second whole into an empty folder the "
        f"same way; times from the click on \"Install now\" to the completion panel, the "
        f"clean caches {'dropped' if all(forgot) else 'NOT dropped (not root)'} before "
        f"each. Updates: {', '.join(f'{v:.2f}' for v in updates)} s; whole installations "
        f"of the second edition: {', '.join(f'{v:.2f}' for v in wholes)} s. What the "
        f"service recorded per update (`/_records`): "
        f"{'; '.join(f'{s[0]} requests ({s[1]} piece reads), {s[2]} piece bytes, manifest {s[3]} bytes, {s[4]} whole downloads' for s in sent)}; "
        f"the bytes row judges the piece bytes (the package's ranges; the manifest, "
        f"{sent[0][3] / KiB:.0f} KiB of text, is sent beside them and not counted). "
        f"Extra disk: a thread of the bench walks the game folder (every file's allocated "
        f"blocks, the staging folder inside it included) every {DiskWatch.STEP} s from "
        f"before the launch to the completion panel (at most {DiskWatch.LIMIT} samples), "
        f"peak minus the first sample: {', '.join(f'{v / MiB:.1f}' for v in disk)} MiB; "
        f"the volume's used space over the same time (statvfs, other work on the machine "
        f"included, context): {', '.join(f'{v / MiB:.1f}' for v in volume)} MiB.")


def flip_byte(path, offset):
    """Flips one bit of the byte at |offset|, keeping the file's size and
    times: only reading the file finds it."""
    st = os.stat(path)
    with open(path, "r+b") as f:
        f.seek(offset)
        byte = f.read(1)[0]
        f.seek(offset)
        f.write(bytes([byte ^ 0x01]))
    os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))
    return byte


def bench_repair(args, server, work, quiet, results):
    entries = repair_edition()
    package = os.path.join(args.data_dir, "repair.zip")
    log("making the repair's package")
    write_edition(package, entries)
    files, size, packed = archive_stats(package)
    spans = entry_spans(package)
    quiet.wait("repair")
    log("repair of one byte")
    times, hashes, sent, victims, forgot = [], [], [], [], []
    with InstallerBench(args.build, os.path.join(work, "repair")) as bench:
        bench.trust(server.certs["ca.der"])
        link = ServiceLink(bench, server.certs, package, [REPAIR_INSTALL_RATE, UPDATE_RATE])
        folder = bench.install_folder()
        try:
            link.warm(package)
            clear(folder)
            forget_deleted_files(package)
            link.serve(package, REPAIR_INSTALL_RATE)
            bench.install()
            check_edition(folder, entries)
            for r in range(args.rounds):
                name, entry_size = entries[(r * 389 + 100) % len(entries)][:2]
                path = os.path.join(folder, name)
                byte = flip_byte(path, entry_size // 2)
                link.serve(package, UPDATE_RATE)
                forgot.append(forget_deleted_files(package))
                seconds = bench.repair()
                with open(path, "rb") as f:
                    f.seek(entry_size // 2)
                    if f.read(1)[0] != byte:
                        raise RuntimeError(f"{name} was not repaired")
                s = link.sent()
                e = {k: v[0] / 1000 for k, v in bench.last_events.items()}
                # The first range arrives after every file was read and
                # hashed; the link time of the manifest and the range taken off.
                first_range = next(ms for event, ms, _, _ in bench.last_milestones
                                   if event == "update_range") / 1000
                hashes.append(first_range - e["update_started"] - (s[2] + s[3]) / UPDATE_RATE)
                times.append(seconds)
                sent.append(s)
                victims.append((name, spans[name.replace("\\", "/")][0]))
        finally:
            link.stop()
            clear(folder)
    worst = max(s[2] / (SPAN_FACTOR * span + SPAN_SLACK) for s, (_, span) in zip(sent, victims))
    piece_bytes = median([s[2] for s in sent])
    span = median([v[1] for v in victims])
    results.add(f"repair of one byte ({size / 1e9:.2f} GB installed), bytes sent",
                f"{piece_bytes / KiB:.0f} KiB",
                f"1.05 x its span + 256 KiB = {(SPAN_FACTOR * span + SPAN_SLACK) / KiB:.0f} KiB",
                worst, "<= 1.0", worst <= 1.0 and all(s[4] == 0 for s in sent))
    requests = max(s[1] for s in sent)
    results.add("repair of one byte, piece reads", f"{requests}",
                f"goal {REPAIR_REQUEST_GOAL} ({max(s[0] for s in sent)} requests in all)",
                requests / REPAIR_REQUEST_GOAL, "<= 1.0", requests <= REPAIR_REQUEST_GOAL)
    results.add(f"repair of one byte, time ({size / 1e9:.2f} GB at {UPDATE_RATE / 1e6:g} MB/s)",
                f"{median(times):.2f} s", f"reading and hashing {median(hashes):.2f} s",
                median(times) / median(hashes), "reported", None)
    results.details.append(
        f"- Repair of one byte: a package made by the bench of {files} stored files of random "
        f"bytes, 512-1536 KiB ({size / 1e9:.2f} GB, `repair_edition`), installed whole "
        f"through the pacing relay at {REPAIR_INSTALL_RATE / 1e6:g} MB/s; then per round "
        f"one bit of one file flipped at its middle, its size and times kept, and "
        f"`<game folder>\\uninstall.exe /repair` run to its completion panel (click on "
        f"\"Install now\" to the panel) with the service behind the relay at "
        f"{UPDATE_RATE / 1e6:g} MB/s, the clean caches "
        f"{'dropped' if all(forgot) else 'NOT dropped (not root)'} before it (the files "
        f"are read from the disk). Files, their spans, and what the service recorded: "
        f"{'; '.join(f'{v[0]} (span {v[1]} bytes): {s[0]} requests, {s[1]} piece reads, {s[2]} piece bytes, manifest {s[3]} bytes, {s[4]} whole downloads' for v, s in zip(victims, sent))}. "
        f"Repairs: {', '.join(f'{v:.2f}' for v in times)} s. Reading and hashing every "
        f"installed file, from the installer's milestones: `update_started` to the first "
        f"`update_range` (the damaged file's range staged), less the manifest's and the "
        f"range's bytes over the link: {', '.join(f'{v:.2f}' for v in hashes)} s. The "
        f"bytes row is the worst round against its own file's span; the requests row the "
        f"most piece reads of a round (the request for the answer and the manifest are "
        f"the other two requests).")
