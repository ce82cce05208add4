#!/usr/bin/env bash
# Runs a command beside the reference download service on 127.0.0.1:
#   with_service.sh [service options...] -- COMMAND [ARGS...]
# The command finds the service's port in ORV_SERVICE_PORT; tests change its
# behaviour through /_control. The service stops when the command ends, and
# the command's exit code is returned. A service that does not answer is
# started again (tools/env_step.sh); the command never is.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/env_step.sh"
service_args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do service_args+=("$1"); shift; done
[ $# -gt 1 ] || { echo "usage: with_service.sh [options] -- COMMAND..." >&2; exit 2; }
shift
tls=0
for arg in "${service_args[@]}"; do [ "$arg" != "--tls" ] || tls=1; done

work="$(mktemp -d)"
service=""
start_service() {
  rm -f "$work/port"
  # Output goes to a file: an inherited pipe would keep ctest waiting.
  python3 "$here/download_service.py" --port 0 --port-file "$work/port" \
    "${service_args[@]}" >"$work/service.log" 2>&1 &
  service=$!
}
port_written() { [ -s "$work/port" ] || ! kill -0 "$service" 2>/dev/null; }
# Up: the port file is written and the port answers a GET of the records
# (a TLS listener: takes a connection).
service_answers() {
  env_poll 30 port_written
  if ! kill -0 "$service" 2>/dev/null; then
    ENV_STEP_SAW="the service ended: $(tail -n 5 "$work/service.log" | tr '\n' ' ')"
    return 1
  fi
  if [ ! -s "$work/port" ]; then
    ENV_STEP_SAW="no port file after 30 s"
    return 1
  fi
  local port reply=""
  port="$(cat "$work/port")"
  if ! { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null; then
    ENV_STEP_SAW="127.0.0.1:$port refused a connection"
    return 1
  fi
  if [ "$tls" -eq 1 ]; then
    exec 3<&-
    ENV_STEP_SAW="127.0.0.1:$port takes connections"
    return 0
  fi
  printf 'GET /_records HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
  read -r -t 10 reply <&3
  exec 3<&-
  reply="${reply%$'\r'}"
  ENV_STEP_SAW="127.0.0.1:$port answered GET /_records with \"$reply\""
  [[ "$reply" == HTTP/1.?" 200"* ]]
}
stop_service() {
  [ -n "$service" ] || return 0
  kill -TERM "$service" 2>/dev/null
  wait "$service" 2>/dev/null
  service=""
}
cleanup() {
  stop_service
  rm -rf "$work"
}
trap cleanup EXIT

env_step service 3 start_service service_answers stop_service || exit 1
ORV_SERVICE_PORT="$(cat "$work/port")"
export ORV_SERVICE_PORT
env_run with_service "$@"
status=$?
if [ "$status" -ne 0 ] && ! kill -0 "$service" 2>/dev/null; then
  echo "with_service: the service had stopped:" >&2
  cat "$work/service.log" >&2
fi
exit "$status"  # an explicit exit keeps the code through the EXIT trap
