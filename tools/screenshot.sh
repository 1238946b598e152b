#!/usr/bin/env bash
# Takes a picture of the running program's screen into docs/frame.png: builds, starts the program
# under Wine on a private X display, waits, grabs the display, then ends the program. Ctrl-C (INT)
# and TERM end it with 130 and 143.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/docs/frame.png}
wait_s=${ORVO_SCREENSHOT_DELAY:-10}
bash "$root/tools/setup.sh" >/dev/null
bash "$root/tools/build.sh"
display=:$((100 + RANDOM % 100))
Xvfb "$display" -screen 0 1440x900x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb=$!
prog= wm=  # set before the trap can read them: an early Ctrl-C must not trip set -u
trap 'kill $prog $wm $xvfb 2>/dev/null; wait 2>/dev/null' EXIT
source "$root/tools/stoppable.sh"
sleep 1
DISPLAY=$display openbox </dev/null >/dev/null 2>&1 &
wm=$!
cd "$root/build/windows/run"
DISPLAY=$display "$root/tools/wine-run" --visible --timeout $((wait_s + 20)) ./orvo.exe \
  </dev/null >/dev/null 2>&1 &
prog=$!
sleep "$wait_s" &
wait_stoppable $!
mkdir -p "$(dirname "$out")"
# The program's window (found by its title), or the whole screen when it is not there. awk reads
# the whole tree: stopping early would kill xwininfo with SIGPIPE and, under pipefail, the script.
window=$(DISPLAY=$display xwininfo -root -tree 2>/dev/null |
  awk '/"orvo"/ && id == "" { id = $1 } END { print id }') || window=
import -display "$display" -window "${window:-root}" "$out"
echo "wrote $out"
