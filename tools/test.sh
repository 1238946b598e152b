#!/usr/bin/env bash
# Runs every test: native (plain and with sanitizers), the Windows tests under Wine, the README's
# run command without a display for a minute and with a display until Ctrl-C, each fuzz target
# for about a minute (all side by side), the replay of a fuzz input and the reading of apt
# sources. Ends with one line "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh" || exit 1
bash "$root/tools/build.sh" --sanitize --fuzz || { echo "build failed"; exit 1; }

passed=0 failed=0 status=0
# One suite's result from its ctest log: what failed, then its summary line "N tests failed out of
# M" added to the totals. A log without a summary (a crash, a build that never ran) counts as one
# failure.
tally() { # label log rc
  local label=$1 log=$2 rc=$3
  echo "== $label"
  grep -E '(\*\*\*Failed|\*\*\*Timeout|Exception|tests passed|tests failed)' "$log" | tail -n 40
  ((rc == 0)) || { status=1; grep -B5 -A60 -E '\*\*\*(Failed|Timeout)' "$log" | head -n 300; }
  local total fails
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  fails=$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)
  if [ -z "$total" ]; then status=1; failed=$((failed + 1)); return; fi
  passed=$((passed + total - fails))
  failed=$((failed + fails))
}
# An end-to-end check's result from its list of problems: passed with its figures, or each problem
# and the run's log.
verdict() { # label log figures
  if ((${#problems[@]} == 0)); then
    echo "$1: passed ($3)"
    passed=$((passed + 1))
  else
    for p in "${problems[@]}"; do echo "$1: FAILED: $p"; done
    cat "$2"
    status=1; failed=$((failed + 1))
  fi
}
run_native() { # label dir [ctest args...]
  local label=$1 dir=$2; shift 2
  (cd "$dir" && ctest --output-on-failure --no-tests=error "$@") >"$dir/ctest.log" 2>&1
  tally "$label" "$dir/ctest.log" $?
}
run_native "native tests" "$root/build/native" -j"$(nproc)"
ASAN_OPTIONS=detect_leaks=1 run_native "native tests (address and undefined-behaviour sanitizers)" \
  "$root/build/native-asan" -j"$(nproc)"
ORVO_WINE_SESSION= "$root/tools/wine-run" --session \
  bash -c "cd '$root/build/windows' && ctest --output-on-failure --no-tests=error -j4" \
  >"$root/build/windows/ctest.log" 2>&1
tally "Windows tests under Wine" "$root/build/windows/ctest.log" $?

# The README's run command as a newcomer without a display meets it: its first line names the
# limit, the picture of the window shows the lit level, and the run stops at its limit with 124.
# After the Windows tests, which hold the Wine prefix while they run. The start-up takes a few
# seconds even at one frame per second, so a minute with a picture every 2 s leaves the last
# pictures well inside the run.
run_limit=60
echo "== run command without a display (${run_limit} s)"
runlog="$root/build/run-command.log"
rm -f "$root/build/window.png"
SECONDS=0
env -u DISPLAY ORVO_RUN_TIMEOUT=$run_limit ORVO_RUN_PICTURE_EVERY=2 bash "$root/tools/run.sh" \
  </dev/null >"$runlog" 2>&1
rc=$? took=$SECONDS
problems=()
head -n 1 "$runlog" | grep -q '^No display: .* up to 1 min;' ||
  problems+=("first line does not say the limit: $(head -n 1 "$runlog")")
((rc == 124)) || problems+=("exit code $rc, not 124")
((took >= run_limit)) || problems+=("ended after ${took} s, before its limit")
if [ -f "$root/build/window.png" ]; then
  # Unique colours and mean brightness (0 to 1): a black, blank or single-colour window fails.
  read -r colours mean < <(identify -format '%k %[fx:mean]\n' "$root/build/window.png")
  echo "build/window.png: ${colours} colours, mean brightness ${mean}"
  ((${colours:-0} >= 1000)) || problems+=("the picture has only ${colours} colours")
  awk -v m="$mean" 'BEGIN { exit !(m >= 0.1 && m <= 0.9) }' ||
    problems+=("the picture's mean brightness ${mean} is not that of the lit level")
else
  problems+=("no build/window.png")
fi
verdict "run command" "$runlog" "exit code 124 after ${took} s"

# The run command with a display, ended by Ctrl-C as a terminal sends it: INT to the process group
# of a run in a session of its own, once the game's window is up. It must end within 15 s with 130
# and leave nothing of its session running: the game stays in that session (Wine's helpers leave
# it, and the run's end of its wineserver ends them). A terminal starts the command with INT at
# its default, which this script's background commands do not have.
echo "== run command with a display, ended by Ctrl-C"
intlog="$root/build/run-interrupt.log"
# Adds what went wrong to `problems`.
interrupt_run() { # display
  local display=$1 run session left rc
  DISPLAY=$display setsid env --default-signal=INT bash "$root/tools/run.sh" \
    </dev/null >"$intlog" 2>&1 &
  run=$!
  for _ in $(seq 240); do
    DISPLAY=$display xdotool search --name '^orvo$' >/dev/null 2>&1 && break
    kill -0 "$run" 2>/dev/null || break
    sleep 0.5
  done
  session=$(ps -o sid= -p "$run" | tr -d ' ')
  if [ -z "$session" ] || ! DISPLAY=$display xdotool search --name '^orvo$' >/dev/null 2>&1; then
    # The names of the display's windows tell a game that never made its window from one that
    # made it elsewhere.
    problems+=("the game's window never appeared on $display; its windows: $(DISPLAY=$display \
      xwininfo -root -tree 2>/dev/null | grep -o '"[^"]*"' | sort -u | head -n 12 | tr '\n' ' ')")
  else
    sleep 2
    kill -INT -- "-$session"
    SECONDS=0
    while kill -0 "$run" 2>/dev/null && ((SECONDS < 15)); do sleep 0.1; done
    took=$SECONDS
    kill -0 "$run" 2>/dev/null && problems+=("still running 15 s after Ctrl-C")
  fi
  if [ -n "$session" ]; then
    left=$(ps -o stat=,pid=,args= -s "$session" | awk '$1 !~ /^Z/')
    if [ -n "$left" ]; then
      problems+=("left running: $left")
      pkill -KILL -s "$session"
      # Killed, the run could not end its wineserver, which would outlive it.
      WINEPREFIX=${ORVO_WINEPREFIX:-${ORVO_CACHE:-/var/cache/orvo}/wineprefix} wineserver -k
    fi
  fi
  wait "$run"
  rc=$?
  ((rc == 130)) || problems+=("exit code $rc, not 130")
}
source "$root/tools/private-display.sh"
problems=() took=
if start_private_display 300 399; then
  interrupt_run "$private_display"
  kill "${private_display_pids[@]}" 2>/dev/null
  wait "${private_display_pids[@]}" 2>/dev/null
else
  problems+=("no X server for the run")
fi
verdict "run command ended by Ctrl-C" "$intlog" "exit code 130 ${took} s after INT"

echo "== fuzz targets (60 s each, side by side)"
log="$root/build/fuzz/fuzz.log"
bash "$root/tools/fuzz.sh" --time 60 >"$log" 2>&1 || status=1
cat "$log"
fuzzed=$(grep -c '^fuzz .*: passed' "$log")
fuzzfails=$(grep -c '^fuzz .*: FAILED' "$log")
((fuzzed + fuzzfails > 0)) || { status=1; fuzzfails=1; }
passed=$((passed + fuzzed)); failed=$((failed + fuzzfails))

# The README's replay of a fuzz input, by a path relative to the tree's root: the targets move to
# a folder of their own before libFuzzer opens what it was given.
echo "== fuzz input replayed by a relative path"
problems=()
bins=("$root"/build/fuzz/tests/fuzz/*Fuzz)
for bin in "${bins[@]}"; do
  name=$(basename "$bin")
  seeds=("$root/build/fuzz/fuzz-seeds/$name"/*)
  seed=${seeds[0]#"$root/"}
  replaylog="$root/build/fuzz/replay-$name.log"
  (cd "$root" && "build/fuzz/tests/fuzz/$name" "$seed") </dev/null >"$replaylog" 2>&1 &&
    grep -q "^Executed .*$seed" "$replaylog" || problems+=("$name $seed (log $replaylog)")
done
verdict "fuzz replay" /dev/null "one input of each of ${#bins[@]} targets"

echo "== apt sources read by tools/setup.sh"
if bash "$root/tests/tools/apt-source-test.sh"; then passed=$((passed + 1))
else status=1; failed=$((failed + 1)); fi

echo "$passed passed, $failed failed"
exit $status
