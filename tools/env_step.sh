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
  local seconds="$1"; shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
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
  local name="$1" tries="$2" start="$3" probe="$4" undo="${5:-}"
  local try
  for ((try = 1; try <= tries; try++)); do
    ENV_STEP_SAW=""
    echo "env_step $name: starting (try $try of $tries)" >&2
    if ! $start; then
      ENV_STEP_SAW="its start failed${ENV_STEP_SAW:+: $ENV_STEP_SAW}"
    elif $probe; then
      if [ "$try" -eq 1 ] && env_step_faulted "$name"; then
        ENV_STEP_SAW="a fault made by ORV_STEP_FAULT=$ORV_STEP_FAULT (the probe saw: $ENV_STEP_SAW)"
      else
        echo "env_step $name: up${ENV_STEP_SAW:+ ($ENV_STEP_SAW)}" >&2
        return 0
      fi
    fi
    if [ "$try" -lt "$tries" ]; then
      echo "env_step $name: try $try of $tries failed, saw: $ENV_STEP_SAW; trying again" >&2
    else
      echo "env_step $name: FAILED after $tries tries, the last saw: $ENV_STEP_SAW" >&2
    fi
    [ -z "$undo" ] || $undo
    [ "$try" -eq "$tries" ] || sleep "$try"  # a moment for whatever got in the way to pass
  done
  return 1
}

# env_run WHO COMMAND...: runs the command the steps were for, saying so,
# and says its status when it fails: a program that dies early may print
# nothing of its own.
env_run() {
  local who="$1"; shift
  echo "env_step run: $*" >&2
  "$@"
  local status=$?
  [ "$status" -eq 0 ] || echo "$who: the command ended with status $status" >&2
  return "$status"
}
