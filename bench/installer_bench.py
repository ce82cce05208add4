"""Benchmarks of the whole installer (VelmoraInstaller.exe) under Wine,
driven as a user would through tools/installer_driver.py: start-up time,
a whole installation against curl and unzip, and peak private memory.

The installer reports its own milestones when ORV_BENCH_REPORT names a
file: "<event> <ms since process creation> <peak private bytes>" per line.
"""
import os
import subprocess
import sys
import time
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
WHOLE_GOALS = {12_500_000: 1.03, 50_000_000: 1.10, 125_000_000: 1.35}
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

    def install(self):
        """Seconds from the click on "Install now" to the completion panel,
        and the installer's peak private bytes at exit."""
        s = self.session
        drv.reset_prefix_state(s)
        self.launch()
        try:
            s.find_window(width=492)
            drv.wait_for(lambda: any(r["kind"] == "request" for r in s.service_records()),
                         30, what="the package request")
            time.sleep(1.5)  # the opening animation
            start = time.monotonic()
            s.click("install_now")
            self.wait_event("completed", 900)
            seconds = time.monotonic() - start
            time.sleep(0.5)
            s.click("complete")
            s.wait_exit(60)
            self.wait_event("exit", 10)
            self.last_events = read_report(self.report)
            self.last_details = {event: detail for event, _, _, detail
                                 in drv.read_milestones(self.report)}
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
    fastest = max(WHOLE_GOALS)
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
        ratio = median(ours[rate]) / link
        goal = WHOLE_GOALS[rate]
        context = f"link {link:.2f} s"
        if reference and rate == fastest:
            context += f"; curl + unzip {median(reference):.2f} s"
        results.add(f"whole installation ({packed / 1e6:.0f} MB package at {rate / 1e6:g} MB/s)",
                    f"{median(ours[rate]):.2f} s", context, ratio, f"<= {goal}", ratio <= goal)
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
            f" Context at {fastest / 1e6:g} MB/s: `curl --cacert -o` then `unzip -o -q`, "
            f"native, alternating with the installer: "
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
