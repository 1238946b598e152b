#!/usr/bin/env bash
# Sets up and builds when needed, then runs the game under Wine: in a window on $DISPLAY when there
# is one; without a display, in a private X server for up to a day (ORVO_RUN_TIMEOUT seconds),
# writing a picture of the game's window every few seconds to build/window.png
# (ORVO_RUN_PICTURE, ORVO_RUN_PICTURE_EVERY). Exits with the game's exit code, or with 124 when the
# run reaches its time limit; Ctrl-C (INT) and TERM end the game and the run with 130 and 143.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
timeout_s=${ORVO_RUN_TIMEOUT:-86400}
picture=${ORVO_RUN_PICTURE:-$root/build/window.png}
every=${ORVO_RUN_PICTURE_EVERY:-5}

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  bash "$root/tools/setup.sh" >/dev/null
  bash "$root/tools/build.sh"
  cd "$root/build/windows/run"
  exec "$root/tools/wine-run" --visible --timeout "$timeout_s" ./orvo.exe
fi

# The limit in the largest unit that says it exactly.
if ((timeout_s >= 3600 && timeout_s % 3600 == 0)); then limit="$((timeout_s / 3600)) h"
elif ((timeout_s >= 60 && timeout_s % 60 == 0)); then limit="$((timeout_s / 60)) min"
else limit="$timeout_s s"; fi
echo "No display: the game runs in a private X server for up to $limit;" \
  "a picture of its window is written every ${every} s to $picture (Ctrl-C ends it)."
bash "$root/tools/setup.sh" >/dev/null
bash "$root/tools/build.sh"

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap cleanup EXIT
source "$root/tools/stoppable.sh"

source "$root/tools/private-display.sh"
start_private_display 200 299
pids+=("${private_display_pids[@]}")
export DISPLAY=$private_display

# The pictures: the game's window (found by its title) into a temporary file moved into place,
# so a reader never sees half a picture. Nothing in the loop may end it: awk reads the whole tree
# (stopping early would kill xwininfo with SIGPIPE and fail the pipe), and every failure, such as
# a window that is not there yet or closes while it is taken, only waits for the next turn.
mkdir -p "$(dirname "$picture")"
(
  set +e
  # A TERM ends its sleep too, not the loop alone.
  trap 'stop_on_signal 143' TERM
  while sleep "$every" & wait_stoppable $!; do
    id=$(xwininfo -root -tree 2>/dev/null | awk '/"orvo"/ && id == "" { id = $1 } END { print id }')
    [ -n "$id" ] || continue
    import -display "$DISPLAY" -window "$id" "$picture.tmp.png" 2>/dev/null &&
      mv -f "$picture.tmp.png" "$picture"
  done
) </dev/null >/dev/null 2>&1 &
pids+=($!)

cd "$root/build/windows/run"
set +e
"$root/tools/wine-run" --visible --timeout "$timeout_s" ./orvo.exe &
wait_stoppable $!
rc=$?
exit $rc
