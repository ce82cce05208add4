#!/usr/bin/env bash
# Runs one ctest entry with its whole output kept in LOG as well:
#   logged_test.sh LOG COMMAND [ARGS...]
# When the command fails, says its exit status, how long it ran, the last
# environment step it reached (the last "env_step" line of its output, see
# tools/env_step.sh) and where LOG is: a test that dies early may print
# nothing of its own. tools/run_tests.sh shows the end of LOG of each
# failed entry after the run.
set -uo pipefail
log="$1"; shift
mkdir -p "$(dirname "$log")"
started=$(date +%s%N)
"$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ]; then
  ms=$((($(date +%s%N) - started) / 1000000))
  how="status $status"
  [ "$status" -le 128 ] || how="$how (signal $((status - 128)))"
  step="$(grep '^env_step ' "$log" | tail -n 1)"
  printf '%s: ended with %s after %d.%02d s; the last step reached: %s; whole output: %s\n' \
    "$(basename "$log" .log)" "$how" $((ms / 1000)) $((ms % 1000 / 10)) \
    "${step:-none (the command itself)}" "$log" | tee -a "$log"
fi
exit "$status"
