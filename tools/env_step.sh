# Sourced by the test scripts: one environment step (a display, a Wine
# prefix, a service, a mount...) brought up, checked by a real probe, and
# brought up again a bounded number of times when the probe fails. Only the
# environment is retried here, never a test.
#
#   env_step NAME TRIES START PROBE [UNDO]
#     START brings the step up; PROBE returns 0 once it is up and leaves
#     what it saw in ENV_STEP_SAW; UNDO removes a try that failed, before
#     the next try (and after the last). START, PROBE and UNDO are commands
#     or shell functions run in this shell, so they may set variables.
#     Returns 0 when a try came up, 1 after TRIES failed tries.
#     Between tries it waits a second more each time.
#   env_poll SECONDS CHECK...
#     Runs CHECK every 0.1 s until it succeeds (0) or SECONDS pass (1).
#
# Every step says on stderr when it starts, when it is up and what a failed
# try saw, so a test's log shows the last step it reached.
#
# ORV_STEP_FAULT=NAME[,NAME...] (or "all") makes the first try of those
# steps fail after their probe passed, to see a retry happen:
#   ORV_STEP_FAULT=small-volume tools/run_tests.sh build -R small_volume

ENV_STEP_SAW=""

env_poll() {
  local _poll_seconds="$1"; shift
  local _poll_deadline=$((SECONDS + _poll_seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$_poll_deadline" ] || return 1
    sleep 0.1
  done
}

env_step_faulted() {
  case ",${ORV_STEP_FAULT:-}," in
    *",all,"* | *",$1,"*) return 0 ;;
  esac
  return 1
}

env_step() {
  # Locals with a prefix: START, PROBE and UNDO see them (bash scopes
  # dynamically) and must not find their own variables shadowed.
  local _step_name="$1" _step_tries="$2" _step_start="$3" _step_probe="$4" _step_undo="${5:-}"
  local _step_try
  for ((_step_try = 1; _step_try <= _step_tries; _step_try++)); do
    ENV_STEP_SAW=""
    echo "env_step $_step_name: starting (try $_step_try of $_step_tries)" >&2
    if ! $_step_start; then
      ENV_STEP_SAW="its start failed${ENV_STEP_SAW:+: $ENV_STEP_SAW}"
    elif $_step_probe; then
      if [ "$_step_try" -eq 1 ] && env_step_faulted "$_step_name"; then
        ENV_STEP_SAW="a fault made by ORV_STEP_FAULT=$ORV_STEP_FAULT (the probe saw: $ENV_STEP_SAW)"
      else
        echo "env_step $_step_name: up${ENV_STEP_SAW:+ ($ENV_STEP_SAW)}" >&2
        return 0
      fi
    fi
    if [ "$_step_try" -lt "$_step_tries" ]; then
      echo "env_step $_step_name: try $_step_try of $_step_tries failed, saw: $ENV_STEP_SAW;" \
        "trying again" >&2
    else
      echo "env_step $_step_name: FAILED after $_step_tries tries, the last saw: $ENV_STEP_SAW" >&2
    fi
    [ -z "$_step_undo" ] || $_step_undo
    # A moment for whatever got in the way to pass.
    [ "$_step_try" -eq "$_step_tries" ] || sleep "$_step_try"
  done
  return 1
}

# env_run WHO COMMAND...: runs the command the steps were for, saying so,
# and says its status when it fails: a program that dies early may print
# nothing of its own.
env_run() {
  local _run_who="$1"; shift
  echo "env_step run: $*" >&2
  "$@"
  local _run_status=$?
  [ "$_run_status" -eq 0 ] || echo "$_run_who: the command ended with status $_run_status" >&2
  return "$_run_status"
}
