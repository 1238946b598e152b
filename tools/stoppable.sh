# Sourced by the scripts that run the game, not run itself. Bash acts on a trapped signal only
# once its foreground command has ended, so the long commands run in the background and are
# waited for with `wait_stoppable $!`, which INT and TERM interrupt. The signal then ends that
# command and the script, with 130 after INT and 143 after TERM.
stoppable_pid=
wait_stoppable() { # PID: returns the background command's exit code
  stoppable_pid=$1
  wait "$stoppable_pid"
  local rc=$?
  stoppable_pid=
  return "$rc"
}
stop_on_signal() { # EXIT-CODE
  if [ -n "$stoppable_pid" ]; then
    # TERM even after INT: a script's background commands start with INT ignored. Neither the
    # child's end nor its status may stop the script under set -e before its own exit code.
    kill "$stoppable_pid" 2>/dev/null || true
    wait "$stoppable_pid" 2>/dev/null || true
  fi
  exit "$1"
}
trap 'stop_on_signal 130' INT
trap 'stop_on_signal 143' TERM
