#!/usr/bin/env bash
# Runs the ctest suite of a build folder under Wine:
#   tools/run_tests.sh [BUILD_DIR] [ctest args...]
# First the environment, each step checked by a probe and brought up again
# a bounded number of times when it fails (tools/env_step.sh): a display
# (Xvfb when there is no DISPLAY, so UI tests get a screen), the build's
# Wine prefix, one wineserver kept for the whole run (saves its start-up in
# every test) with Wine's services booted, and the test CA (build/tls/ca.der)
# trusted in the prefix. The wineserver and Xvfb stop after the run.
# Each test's whole output is in BUILD/test-logs/NAME.log; after the run,
# the last ORV_TEST_TAIL_LINES (60) lines of each failed test's log are shown.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/tools/env_step.sh"
BUILD="$(realpath "${1:-$ROOT/build}")"; shift || true
LOGS="$BUILD/test-logs"
mkdir -p "$LOGS"
TAIL_LINES="${ORV_TEST_TAIL_LINES:-60}"

# --- display -------------------------------------------------------------------
xvfb=""
start_display() {
  # Xvfb picks a free display itself and writes its number when it takes
  # connections: no race with other runs for a number.
  : >"$LOGS/xvfb.display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
    3>"$LOGS/xvfb.display" >"$LOGS/xvfb.log" 2>&1 </dev/null &
  xvfb=$!
}
display_named() { [ -n "$(head -n 1 "$LOGS/xvfb.display")" ] || ! kill -0 "$xvfb" 2>/dev/null; }
# Up: a display that answers xdpyinfo.
display_answers() {
  local display="$1" out
  if out="$(DISPLAY="$display" timeout 30 xdpyinfo 2>&1)"; then
    ENV_STEP_SAW="$display answered xdpyinfo"
    return 0
  fi
  ENV_STEP_SAW="xdpyinfo on $display: $(echo "$out" | tail -n 2 | tr '\n' ' ')"
  return 1
}
xvfb_up() {
  env_poll 30 display_named
  if ! kill -0 "$xvfb" 2>/dev/null; then
    ENV_STEP_SAW="Xvfb ended: $(tail -n 3 "$LOGS/xvfb.log" | tr '\n' ' ')"
    return 1
  fi
  local number
  number="$(head -n 1 "$LOGS/xvfb.display")"
  if [ -z "$number" ]; then
    ENV_STEP_SAW="Xvfb named no display within 30 s"
    return 1
  fi
  display_answers ":$number" || return 1
  export DISPLAY=":$number"
}
stop_display() {
  [ -n "$xvfb" ] || return 0
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  xvfb=""
}

# --- Wine ----------------------------------------------------------------------
ORV_PREFIX="$(sed -n 's/^ORV_WINEPREFIX:PATH=//p' "$BUILD/CMakeCache.txt")"
[ -n "$ORV_PREFIX" ] || ORV_PREFIX="$BUILD/wineprefix"
. "$ROOT/cmake/wine-env.sh"
WINE_SECONDS=300  # bound for one Wine call here (wineboot takes seconds)

# A persistent wineserver, and Wine's background services started here with
# their output sent away: a service started by a test would inherit ctest's
# output pipe and keep ctest waiting until it exits.
start_wine() {
  "$ORV_WINESERVER" -p >/dev/null 2>&1 </dev/null || true  # fails if one runs
  timeout "$WINE_SECONDS" "$ORV_WINE" wineboot >/dev/null 2>&1 </dev/null || true
}
# Up: the prefix's wineserver answers (-k0 signals nothing), and a Wine
# program reads the prefix's registry through it.
wine_up() {
  if ! "$ORV_WINESERVER" -k0 2>/dev/null; then
    ENV_STEP_SAW="no wineserver answers for $ORV_PREFIX"
    return 1
  fi
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion'
  if ! timeout "$WINE_SECONDS" "$ORV_WINE" reg query "$key" /v CurrentVersion \
      >"$LOGS/wine-probe.log" 2>&1 </dev/null ||
      ! grep -q 'CurrentVersion.*REG_SZ' "$LOGS/wine-probe.log"; then
    ENV_STEP_SAW="reg query of CurrentVersion: $(tail -n 2 "$LOGS/wine-probe.log" | tr '\n' ' ')"
    return 1
  fi
  ENV_STEP_SAW="the wineserver answers, the registry reads Windows $(
    sed -n 's/.*CurrentVersion *REG_SZ *//p' "$LOGS/wine-probe.log" | tr -d '\r')"
}
stop_wine() {
  timeout "$WINE_SECONDS" "$ORV_WINESERVER" -k >/dev/null 2>&1 || true
  timeout "$WINE_SECONDS" "$ORV_WINESERVER" -w >/dev/null 2>&1 || true
}

# WinINet in the prefix trusts the test CA, so the service with --tls
# build/tls/localhost.pem is accepted (and build/tls/untrusted.pem is not).
# Z: is the Unix root in every prefix; a bare Unix path would depend on the
# working folder.
trust_ca() {
  if ! timeout "$WINE_SECONDS" "$ORV_WINE" "$BUILD/trust_test_ca.exe" "Z:$BUILD/tls/ca.der" \
      >"$LOGS/trust-test-ca.log" 2>&1 </dev/null; then
    ENV_STEP_SAW="trust_test_ca.exe: $(tail -n 2 "$LOGS/trust-test-ca.log" | tr '\n' ' ')"
    return 1
  fi
}
# Up: the prefix's LocalMachine ROOT store in the registry holds the CA
# under its SHA-1 thumbprint.
ca_trusted() {
  local thumb key
  thumb="$(openssl x509 -inform DER -in "$BUILD/tls/ca.der" -noout -fingerprint -sha1 |
    sed 's/.*=//; s/://g')"
  key="HKLM\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\$thumb"
  if timeout "$WINE_SECONDS" "$ORV_WINE" reg query "$key" >"$LOGS/trust-test-ca.log" 2>&1 \
      </dev/null; then
    ENV_STEP_SAW="the ROOT store holds $thumb"
    return 0
  fi
  ENV_STEP_SAW="no $thumb in the ROOT store: $(tail -n 1 "$LOGS/trust-test-ca.log")"
  return 1
}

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

# --- the tests -------------------------------------------------------------------
cd "$BUILD"
status=0
# Two jobs: the tests that share the prefix hold one lock and take turns;
# the native ones run beside them.
ctest --parallel 2 "$@" 2>&1 | tee "$LOGS/ctest.log" || status=$?  # ctest's own (pipefail)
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
