# Sourced by tools/run_tests.sh and tools/side_env.sh: the steps of a test
# environment, each a START, PROBE and UNDO for env_step (tools/env_step.sh).
#   display     start_display xvfb_up stop_display: an Xvfb of our own, on a
#               display number it picks itself; exports DISPLAY once up.
#   wineserver  start_wine wine_up stop_wine: the prefix's wineserver kept
#               for the run, Wine's services booted.
#   test-ca     trust_ca ca_trusted: the test CA trusted in the prefix.
#   cookie-store open_cookie_store cookie_store_made: WinINet's cookie
#               store made in the prefix before any test runs.
# Expects BUILD (the build folder), LOGS (a folder for the steps' files)
# and cmake/wine-env.sh sourced for the prefix (ORV_WINE, ORV_WINESERVER).
# WINESERVER_LINGER, when set, is how long (s) the wineserver stays after
# its last program; unset, it stays until stop_wine.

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
WINE_SECONDS=300  # bound for one Wine call here (wineboot takes seconds)

# A persistent wineserver, and Wine's background services started here with
# their output sent away: a service started by a test would inherit ctest's
# output pipe and keep ctest waiting until it exits.
start_wine() {
  "$ORV_WINESERVER" "-p${WINESERVER_LINGER:-}" >/dev/null 2>&1 </dev/null ||
    true  # fails if one runs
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

# A fresh prefix has no WinINet cookie store until the first request, which
# would make it during a test that checks what changed on the drive.
cookie_store() {
  echo "$ORV_PREFIX/drive_c/users/${USER:-$(id -un)}/AppData/Local/Microsoft/Windows/INetCookies/index.dat"
}
open_cookie_store() {
  if ! timeout "$WINE_SECONDS" "$ORV_WINE" "$BUILD/open_cookie_store.exe" \
      >"$LOGS/open-cookie-store.log" 2>&1 </dev/null; then
    ENV_STEP_SAW="open_cookie_store.exe: $(tail -n 2 "$LOGS/open-cookie-store.log" | tr '\n' ' ')"
    return 1
  fi
}
# Up: the store's index is in the prefix.
cookie_store_made() {
  if [ -s "$(cookie_store)" ]; then
    ENV_STEP_SAW="$(cookie_store) is there"
    return 0
  fi
  ENV_STEP_SAW="no $(cookie_store)"
  return 1
}
