#!/usr/bin/env bash
# Runs one test program in an environment no other test touches, so that
# ctest can run it beside the rest (orv_add_logged_test ... SHARES_NOTHING):
#   tools/side_env.sh [--trust-test-ca] BUILD_DIR NAME COMMAND [ARGS...]
# - its own display: an Xvfb that picks a free number itself (-displayfd);
# - its own Wine prefix, BUILD_DIR/wineprefix-side-NAME, made once as every
#   prefix is (cmake/wine-prefix.sh), with its own wineserver kept for the
#   run, Wine's services booted and WinINet's cookie store made, as in the
#   shared prefix;
# - with --trust-test-ca, the test CA (BUILD_DIR/tls/ca.der) trusted in it.
# The steps are run_tests.sh's (tools/wine_env_steps.sh), each checked and
# brought up again a bounded number of times (tools/env_step.sh); their
# files are in BUILD_DIR/test-logs/side-NAME/. Ports are the command's own
# business: it must use ones no other test uses (for the installer driver,
# ORV_E2E_SERVICE_PORT... in tools/installer_driver.py).
# COMMAND runs with DISPLAY, ORV_WINEPREFIX and Wine's variables (WINEPREFIX,
# WINESERVER...) set for it, and its status is returned. Xvfb and the
# wineserver stop when it ends, or when this script is stopped (TERM, INT,
# HUP: the command's process group is ended first). A run killed outright
# leaves at most the wineserver, which ends WINESERVER_LINGER s after the
# last Wine program.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
usage="usage: side_env.sh [--trust-test-ca] BUILD_DIR NAME COMMAND [ARGS...]"
trust=0
if [ "${1:-}" = "--trust-test-ca" ]; then trust=1; shift; fi
[ $# -ge 3 ] || { echo "$usage" >&2; exit 2; }
BUILD="$(realpath "$1")"; NAME="$2"; shift 2
[[ "$NAME" =~ ^[A-Za-z0-9_-]+$ ]] || { echo "side_env: a bad NAME: $NAME" >&2; exit 2; }
LOGS="$BUILD/test-logs/side-$NAME"
mkdir -p "$LOGS"

. "$ROOT/tools/env_step.sh"
ORV_PREFIX="$BUILD/wineprefix-side-$NAME"
. "$ROOT/cmake/wine-env.sh"
# Long enough for the gap between two Wine programs of a test; a gap longer
# than that only costs a new wineserver's start.
WINESERVER_LINGER=120
. "$ROOT/tools/wine_env_steps.sh"
export ORV_WINEPREFIX="$ORV_PREFIX"

command_pid=""
stop_all() {
  if [ -n "$command_pid" ]; then
    # The command's group: its service and the like end with it.
    kill -TERM -- "-$command_pid" 2>/dev/null
    wait "$command_pid" 2>/dev/null
  fi
  stop_wine
  stop_display
}
trap stop_all EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# Never the display of the run that started us.
unset DISPLAY
env_step display 3 start_display xvfb_up stop_display || exit 1
"$ROOT/cmake/wine-prefix.sh" "$ORV_PREFIX" || exit 1
env_step wineserver 3 start_wine wine_up stop_wine || exit 1
if [ ! -f "$BUILD/open_cookie_store.exe" ]; then
  echo "side_env: $BUILD/open_cookie_store.exe is missing (build open_cookie_store)" >&2
  exit 1
fi
env_step cookie-store 3 open_cookie_store cookie_store_made || exit 1
if [ "$trust" -eq 1 ]; then
  "$ROOT/tools/make_test_certs.sh" "$BUILD/tls" >/dev/null || exit 1
  env_step test-ca 3 trust_ca ca_trusted || exit 1
fi

# In the background, so that a signal to this script is handled at once
# (bash runs traps only between foreground commands); in a group of its
# own, so that the whole command is ended with it.
echo "env_step run: $* (display $DISPLAY, prefix $ORV_PREFIX)" >&2
setsid "$@" &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=""
[ "$status" -eq 0 ] || echo "side_env $NAME: the command ended with status $status" >&2
exit "$status"
