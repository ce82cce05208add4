#!/usr/bin/env bash
# make fuzz: every fuzz target of fuzz/ for a bounded time, then the
# corpus's line coverage of the fuzzed files; writes fuzz/RESULTS.md.
#   FUZZ_SECONDS  seconds per target (default 180)
#   FUZZ_JOBS     fuzzing processes per target (default 2, the machine's cores)
#   FUZZ_TARGETS  which targets (default all)
# New inputs that reach new code are merged into fuzz/corpus/<target>
# (commit them); a finding stops that target, its input is kept in
# build-fuzz/findings/ and the run fails after the report.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUT="$ROOT/build-fuzz"
SECONDS_EACH="${FUZZ_SECONDS:-180}"
JOBS="${FUZZ_JOBS:-2}"
TARGETS="${FUZZ_TARGETS:-answer transfer_headers zip_directory zip_tail locations journals
  manifest install_record}"
CACHE="${ORV_THIRD_PARTY_CACHE:-$ROOT/.cache/third_party}"
export CC=clang CXX=clang++
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$OUT/findings" "$OUT/logs"

cmake -S "$ROOT/fuzz" -B "$OUT/sanitize" -DORV_THIRD_PARTY_CACHE="$CACHE" >"$OUT/logs/configure.log"
cmake --build "$OUT/sanitize" -j "$JOBS" >"$OUT/logs/build.log"
cmake -S "$ROOT/fuzz" -B "$OUT/coverage" -DORV_FUZZ_COVERAGE=ON \
  -DORV_THIRD_PARTY_CACHE="$CACHE" >"$OUT/logs/configure-coverage.log"
cmake --build "$OUT/coverage" -j "$JOBS" >"$OUT/logs/build-coverage.log"

# The longest input each target takes: longer ones only slow it down.
max_len() {
  case "$1" in
    zip_directory) echo 16384 ;;
    locations) echo 1024 ;;
    *) echo 4096 ;;
  esac
}

rows=()
found=0
for target in $TARGETS; do
  corpus="$ROOT/fuzz/corpus/$target"
  work="$OUT/found/$target"
  rm -rf "$work"
  mkdir -p "$work"
  log="$OUT/logs/fuzz-$target.log"
  status=0
  # -fork: one process per core, the corpus shared; a crash ends the run.
  "$OUT/sanitize/fuzz_$target" "$work" "$corpus" -fork="$JOBS" \
    -max_total_time="$SECONDS_EACH" -max_len="$(max_len "$target")" \
    -dict="$ROOT/fuzz/dict/$target.dict" \
    -artifact_prefix="$OUT/findings/$target-" >"$log" 2>&1 || status=$?
  # "#<executions>: cov: ... " lines in fork mode; the last one counts.
  execs="$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#')"
  findings="$(ls "$OUT/findings" | grep -c "^$target-" || true)"
  [ "$status" -eq 0 ] || found=1
  # Only what reaches new code joins the committed corpus.
  "$OUT/sanitize/fuzz_$target" -merge=1 -max_len="$(max_len "$target")" \
    "$corpus" "$work" >>"$log" 2>&1 || true
  rows+=("$target ${execs:-0} $findings $(ls "$corpus" | wc -l)")
  echo "fuzz: $target: ${execs:-0} executions, $findings findings" >&2
done

# Coverage of the fuzzed files by the committed corpora.
rm -f "$OUT/coverage"/*.profraw
objects=()
for target in $TARGETS; do
  LLVM_PROFILE_FILE="$OUT/coverage/$target.profraw" \
    "$OUT/coverage/fuzz_$target" -runs=0 "$ROOT/fuzz/corpus/$target" >/dev/null 2>&1 || true
  objects+=(-object "$OUT/coverage/fuzz_$target")
done
llvm-profdata merge -sparse "$OUT/coverage"/*.profraw -o "$OUT/coverage/all.profdata"
sources="$(sed -n '/^set(ORV_FUZZED_SOURCES/,/)/p' "$ROOT/fuzz/CMakeLists.txt" |
           grep -o 'src/[a-z_/]*\.cc' | sed "s|^|$ROOT/|")"
# shellcheck disable=SC2086
llvm-cov report "${objects[@]:1}" -instr-profile="$OUT/coverage/all.profdata" \
  $sources >"$OUT/coverage/report.txt"
python3 "$ROOT/tools/fuzz_report.py" "$OUT/coverage/report.txt" "$SECONDS_EACH" "$JOBS" \
  "$ROOT/fuzz/RESULTS.md" "${rows[@]}"
cat "$ROOT/fuzz/RESULTS.md"
exit "$found"
