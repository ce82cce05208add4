#!/usr/bin/env bash
# Runs a command with a 1 MiB tmpfs mapped as Wine drive S: of the prefix in
# ORV_WINEPREFIX, for the disk-space tests:
#   with_small_volume.sh COMMAND [ARGS...]
# Mounting needs root (or the right to mount); where it is not allowed, or
# S: is some other drive of the prefix, the command runs without the drive
# and ORV_SMALL_VOLUME unset, and the tests skip. A mount that is allowed
# but does not come up is tried again (tools/env_step.sh), then fails.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../../tools/env_step.sh"
: "${ORV_WINEPREFIX:?ORV_WINEPREFIX must be set}"
drive="$ORV_WINEPREFIX/dosdevices/s:"
# 1 MiB: the tests' packages are sized against it.
size=1048576
# Our mount folders carry this name, so a link left by a killed run is
# recognised as ours and removed.
stem=orv-small-volume

work=""
unmount() {
  [ -n "$work" ] || return 0
  [ "$(readlink "$drive" 2>/dev/null)" != "$work" ] || rm -f "$drive"
  # Lazily if busy: nothing may keep the next run from its S:.
  if mountpoint -q "$work"; then umount "$work" 2>/dev/null || umount -l "$work"; fi
  rmdir "$work" 2>/dev/null
  work=""
}
mount_volume() {
  work="$(mktemp -d -t "$stem.XXXXXX")" || return 1
  local out
  if ! out="$(mount -t tmpfs -o "size=$size" tmpfs "$work" 2>&1)"; then
    ENV_STEP_SAW="mount said: $out"
    return 1
  fi
  ln -s "$work" "$drive"
}
# Up: S: leads to a tmpfs of the size mounted on our folder, and a file
# written there reads back.
volume_up() {
  local fs total
  if [ "$(readlink -f "$drive")" != "$work" ]; then
    ENV_STEP_SAW="S: leads to '$(readlink -f "$drive")', not $work"
    return 1
  fi
  if ! mountpoint -q "$work"; then
    ENV_STEP_SAW="$work is not a mount point"
    return 1
  fi
  read -r fs total < <(df --output=fstype,size -B1 "$work" | tail -n 1)
  if [ "$fs" != tmpfs ] || [ "$total" != "$size" ]; then
    ENV_STEP_SAW="$work is a ${fs:-?} of ${total:-?} bytes"
    return 1
  fi
  if ! { echo probe >"$work/.probe" && [ "$(cat "$work/.probe")" = probe ]; } 2>/dev/null; then
    ENV_STEP_SAW="a file written to $work did not read back"
    return 1
  fi
  rm -f "$work/.probe"
  ENV_STEP_SAW="S: is $work, a tmpfs of $total bytes, writable"
}
trap unmount EXIT

# A killed run leaves its link (and maybe its mount) behind.
left="$(readlink "$drive" 2>/dev/null)"
case "$(basename "${left:-none}")" in
  "$stem".*)
    echo "with_small_volume: removing S: -> $left left by an earlier run" >&2
    work="$left"
    rm -f "$drive"
    unmount
    ;;
esac

if [ -e "$drive" ] || [ -L "$drive" ]; then
  echo "with_small_volume: S: of the prefix is already $(readlink "$drive"); its tests skip" >&2
elif [ "$(id -u)" -ne 0 ]; then
  echo "with_small_volume: mounting needs root; the small-volume tests skip" >&2
elif env_step small-volume 3 mount_volume volume_up unmount; then
  export ORV_SMALL_VOLUME='S:\'
  export ORV_SMALL_VOLUME_UNIX="$work"
else
  case "$ENV_STEP_SAW" in
    *"ermission denied"* | *"not permitted"* | *"must be superuser"*)
      echo "with_small_volume: mounting is not allowed here; the small-volume tests skip" >&2 ;;
    *) exit 1 ;;
  esac
fi
env_run with_small_volume "$@"
status=$?
exit "$status"  # an explicit exit keeps the code through the EXIT trap
