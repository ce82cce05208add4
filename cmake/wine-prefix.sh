#!/usr/bin/env bash
# Creates the project's Wine prefix once (never the user's ~/.wine).
# Usage: wine-prefix.sh PREFIX_DIR
# Safe to call concurrently; returns at once when the prefix is ready. A
# prefix marked ready whose registry is gone is made again; a creation that
# fails or leaves no registry is removed and tried again
# (tools/env_step.sh).
set -euo pipefail
ORV_PREFIX="$(realpath -m "${1:?usage: wine-prefix.sh PREFIX_DIR}")"
STAMP="$ORV_PREFIX/.orv-prefix-ready"
ready() { [ -f "$STAMP" ] && [ -s "$ORV_PREFIX/system.reg" ] && [ -s "$ORV_PREFIX/user.reg" ]; }
ready && exit 0

here="$(dirname "$0")"
. "$here/wine-env.sh"
. "$here/../tools/env_step.sh"

mkdir -p "$(dirname "$ORV_PREFIX")"
exec 9>"$ORV_PREFIX.lock"
flock 9
ready && exit 0
[ ! -f "$STAMP" ] || echo "wine-prefix: $ORV_PREFIX has lost its registry; making it again" >&2

LOG="$ORV_PREFIX.log"
# Bounds for Wine calls that could wait forever on a stuck process; the
# creation takes about a minute on a busy machine.
BOOT_SECONDS=600
WAIT_SECONDS=120

settings() {
  timeout "$BOOT_SECONDS" "$ORV_WINE" wineboot -i || return 1
  timeout "$WAIT_SECONDS" "$ORV_WINESERVER" -w || return 1
  # Font replacements for the UI (metric-compatible free fonts).
  local key='HKCU\Software\Wine\Fonts\Replacements'
  "$ORV_WINE" reg add "$key" /v Arial /t REG_SZ /d "Liberation Sans" /f || return 1
  "$ORV_WINE" reg add "$key" /v Tahoma /t REG_SZ /d "Liberation Sans" /f || return 1
  "$ORV_WINE" reg add "$key" /v "Microsoft Yahei" /t REG_SZ /d "WenQuanYi Micro Hei" /f ||
    return 1
  # Chinese glyphs (and full-width punctuation) in a Latin face come from
  # the linked Chinese font, as on a Windows system with East Asian fonts.
  local link='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' face
  for face in "Liberation Sans" Arial Tahoma; do
    "$ORV_WINE" reg add "$link" /v "$face" /t REG_MULTI_SZ \
      /d "wqy-microhei.ttc,WenQuanYi Micro Hei" /f || return 1
  done
  timeout "$WAIT_SECONDS" "$ORV_WINESERVER" -w || return 1
  # Wine links the user's shell folders (Desktop, Documents...) to $HOME;
  # tests and the demo write shortcuts there, so keep them inside the prefix.
  for link in "$ORV_PREFIX"/drive_c/users/*/*; do
    if [ -L "$link" ]; then rm "$link" && mkdir "$link" || return 1; fi
  done
}
make_prefix() {
  echo "wine-prefix: creating $ORV_PREFIX" >&2
  rm -rf "$ORV_PREFIX"
  settings >"$LOG" 2>&1 && return 0
  ENV_STEP_SAW="the creation failed, its log $LOG ends: $(tail -n 3 "$LOG" | tr '\n' ' ')"
  return 1
}
# Up: the registry is written with our settings in it, and Windows is there.
prefix_up() {
  local reg
  for reg in system.reg user.reg; do
    if [ ! -s "$ORV_PREFIX/$reg" ]; then
      ENV_STEP_SAW="no $ORV_PREFIX/$reg"
      return 1
    fi
  done
  if ! grep -q 'Fonts\\\\Replacements' "$ORV_PREFIX/user.reg"; then
    ENV_STEP_SAW="user.reg lacks the font replacements"
    return 1
  fi
  if [ ! -f "$ORV_PREFIX/drive_c/windows/system32/kernel32.dll" ]; then
    ENV_STEP_SAW="no drive_c/windows/system32/kernel32.dll"
    return 1
  fi
  ENV_STEP_SAW="system.reg, user.reg with the font settings, system32"
}
remove_prefix() {
  timeout "$WAIT_SECONDS" "$ORV_WINESERVER" -k >/dev/null 2>&1 || true
  rm -rf "$ORV_PREFIX"
}
if ! env_step prefix 3 make_prefix prefix_up remove_prefix; then
  tail -n 20 "$LOG" >&2
  echo "wine-prefix: creating $ORV_PREFIX failed; the last try's whole log is $LOG" >&2
  exit 1
fi
touch "$STAMP"
