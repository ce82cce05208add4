#!/usr/bin/env python3
"""Writes fuzz/RESULTS.md from a make fuzz run:
  fuzz_report.py REPORT SECONDS JOBS RESULTS "target executions findings corpus_files"...
REPORT is llvm-cov's report of the fuzzed files under the committed corpora."""
import datetime
import os
import platform
import subprocess
import sys

EXECUTIONS_GOAL = 10_000_000
COVERAGE_GOAL = 90.0
# Why a target runs fewer inputs a second than the goal needs in the
# default time, measured on this machine (2 cores, both fuzzing).
SLOWER = {
    "answer": "every input is a whole JSON parse by jsoncpp (instrumented too): "
              "about 16,000 inputs a second per process under the sanitizers",
    "zip_directory": "every input opens an archive through minizip (which reads the "
                     "end records backwards through up to 64 KiB), reads every record "
                     "and plans every name: about 3,500 inputs a second per process "
                     "under the sanitizers",
    "locations": "inputs up to 1024 characters are checked and folded as wide "
                 "strings, each a few allocations under AddressSanitizer",
}


def coverage_rows(report):
    rows, total = [], None
    with open(report) as f:
        for line in f:
            parts = line.split()
            # Filename Regions Missed Cover Functions Missed Executed Lines Missed Cover ...
            if len(parts) < 10 or not parts[3].endswith("%"):
                continue
            name, lines, missed = parts[0], int(parts[7]), int(parts[8])
            if name == "TOTAL":
                total = (lines, missed)
            else:
                rows.append((name, lines, missed))
    return rows, total


def tool_version(command):
    try:
        return subprocess.run(command, capture_output=True, text=True).stdout.splitlines()[0]
    except (OSError, IndexError):
        return "unknown"


def main():
    report, seconds, jobs, results = sys.argv[1:5]
    targets = [row.split() for row in sys.argv[5:]]
    rows, total = coverage_rows(report)
    when = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    out = [
        "# Fuzzing results",
        "",
        f"Written by `make fuzz` (tools/fuzz.sh) on {when}: {seconds} s per target, "
        f"{jobs} fuzzing processes (`-fork`), AddressSanitizer and UndefinedBehaviorSanitizer, "
        f"{tool_version(['clang', '--version'])}, {os.cpu_count()} CPUs ({platform.machine()}).",
        "",
        "| target | executions | goal | findings | corpus files |",
        "|---|---|---|---|---|",
    ]
    slower = []
    for name, execs, findings, files in targets:
        met = "met" if int(execs) >= EXECUTIONS_GOAL else "MISSED"
        out.append(f"| {name} | {int(execs):,} | >= 10,000,000: {met} | {findings} | {files} |")
        if met != "met":
            slower.append(f"- {name}: {SLOWER.get(name, 'slower than the goal needs')}.")
    if slower:
        out += ["", "Below the goal in the default time, and why:", ""] + slower
    out += ["", "Line coverage of the fuzzed files by the committed corpora (`llvm-cov`):", "",
            "| file | lines | not run | covered |", "|---|---|---|---|"]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__))) + os.sep
    for name, lines, missed in rows:
        cover = 100.0 * (lines - missed) / lines if lines else 100.0
        out.append(f"| {name.replace(root, '')} | {lines} | {missed} | {cover:.1f} % |")
    if total:
        lines, missed = total
        cover = 100.0 * (lines - missed) / lines if lines else 100.0
        met = "met" if cover >= COVERAGE_GOAL else "MISSED"
        out.append(f"| all | {lines} | {missed} | {cover:.1f} % (goal >= 90 %: {met}) |")
    with open(results, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
