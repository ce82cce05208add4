#!/usr/bin/env bash
# Runs the ctest suite of a build folder under Wine:
#   tools/run_tests.sh [BUILD_DIR] [ctest args...]
# First the environment, each step checked by a probe and brought up again
# a bounded number of times when it fails (tools/env_step.sh, the steps in
# tools/wine_env_steps.sh): a display
# (Xvfb when there is no DISPLAY, so UI tests get a screen), the build's
# Wine prefix, one wineserver kept for the whole run (saves its start-up in
# every test) with Wine's services booted, the test CA (build/tls/ca.der)
# trusted in the prefix and WinINet's cookie store made in it. The wineserver and Xvfb stop after the run.
# A test program that shares none of it (tools/side_env.sh) runs beside the
# others. Each test's whole output is in BUILD/test-logs/NAME.log; after the run,
# the last ORV_TEST_TAIL_LINES (60) lines of each failed test's log are shown.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/tools/env_step.sh"
BUILD="$(realpath "${1:-$ROOT/build}")"; shift || true
LOGS="$BUILD/test-logs"
mkdir -p "$LOGS"
TAIL_LINES="${ORV_TEST_TAIL_LINES:-60}"

ORV_PREFIX="$(sed -n 's/^ORV_WINEPREFIX:PATH=//p' "$BUILD/CMakeCache.txt")"
[ -n "$ORV_PREFIX" ] || ORV_PREFIX="$BUILD/wineprefix"
. "$ROOT/cmake/wine-env.sh"
. "$ROOT/tools/wine_env_steps.sh"

stop_all() {
  stop_wine
  stop_display
}
trap stop_all EXIT

if [ -n "${DISPLAY:-}" ]; then
  # Someone else's display: nothing to start again, only to check.
  display_answers "$DISPLAY" || { echo "run_tests: $ENV_STEP_SAW" >&2; exit 1; }
else
  env_step display 3 start_display xvfb_up stop_display || exit 1
fi
"$ROOT/cmake/wine-prefix.sh" "$ORV_PREFIX"
env_step wineserver 3 start_wine wine_up stop_wine || exit 1
# The certificates are renewed here too when they are about to expire.
"$ROOT/tools/make_test_certs.sh" "$BUILD/tls" >/dev/null
if [ ! -f "$BUILD/trust_test_ca.exe" ]; then
  echo "run_tests: $BUILD/trust_test_ca.exe is missing (build the trust_test_ca target)" >&2
  exit 1
fi
env_step test-ca 3 trust_ca ca_trusted || exit 1
if [ ! -f "$BUILD/open_cookie_store.exe" ]; then
  echo "run_tests: $BUILD/open_cookie_store.exe is missing (build the open_cookie_store target)" >&2
  exit 1
fi
env_step cookie-store 3 open_cookie_store cookie_store_made || exit 1

# --- the tests -------------------------------------------------------------------
cd "$BUILD"
status=0
# Two jobs: the tests that share the prefix hold one lock and take turns;
# the native ones and those in a side environment run beside them.
(cd "$ROOT/tests/e2e" && ORV_BUILD_DIR="$BUILD" "$@") 2>&1 | tee "$LOGS/one.log" || status=$?
# "  12 - name (Failed)" lines after "The following tests FAILED:".
sed -n '/^The following tests FAILED:/,$s/^[[:space:]]*[0-9]\+ - \(.*\) (\(.*\))$/\1 \2/p' \
    "$LOGS/ctest.log" |
  while read -r name reason; do
    log="$LOGS/$name.log"
    echo
    echo "==== $name ($reason): the last $TAIL_LINES lines of $log"
    tail -n "$TAIL_LINES" "$log" 2>/dev/null || echo "(no log: the test did not start)"
    echo "==== end of $name ($reason); whole output: $log"
  done
exit "$status"
