#!/usr/bin/env bash
# Soak of the real program under Wine (not part of the tests): the game played by a script
# (orvo_soak.exe) for ORVO_SOAK_SECONDS (default 1200) or ORVO_SOAK_FRAMES (default 100000)
# frames, whichever ends first. The level is unloaded and reloaded every ORVO_SOAK_CYCLE (default
# 50, at least 12) frames while the run's entity ids hold another load (132 loads of the generated
# level), then played on without reloads. Passes when the exit code is 0, no assertion was
# reported, at least ORVO_SOAK_MIN_FRAMES (1000) frames ran, at least one reload was made and none
# failed, the level was loaded at every cycle's record and the process's memory stayed within 5 %
# of its value after the first reload. Prints the figures, then each failed condition with its
# figure and limit; the full log is build/soak.log. INT and TERM end it with 130 and 143.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${ORVO_SOAK_SECONDS:-1200}
frames=${ORVO_SOAK_FRAMES:-100000}
min_frames=${ORVO_SOAK_MIN_FRAMES:-1000}
cycle=${ORVO_SOAK_CYCLE:-50}
log=$root/build/soak.log
err=$root/build/soak.err
bash "$root/tools/setup.sh" >/dev/null
bash "$root/tools/build.sh"
# From a copy of the run folder, so that builds during the run cannot replace the program.
rm -rf "$root/build/soak-run"
cp -r "$root/build/windows/run" "$root/build/soak-run"
cd "$root/build/soak-run"
source "$root/tools/stoppable.sh"
set +e
ORVO_SOAK_SECONDS=$seconds ORVO_SOAK_FRAMES=$frames ORVO_SOAK_CYCLE=$cycle \
  "$root/tools/wine-run" --timeout $((seconds + 300)) ./orvo_soak.exe \
  </dev/null >"$log" 2>"$err" &
wait_stoppable $!
rc=$?
set -e
awk -v rc="$rc" -v min_frames="$min_frames" -v cycle="$cycle" -v errfile="$err" '
  { sub(/\r$/, "") }  # the program writes Windows line ends
  $1 == "cycle" { n++; frame[n] = $4; secs[n] = $6; ws[n] = $8; priv[n] = $10; loaded[n] = $12 }
  $1 == "reloads-end" { endcycle = $3; endframe = $5; endsecs = $7; endids = $11; perload = $13 }
  $1 == "end" { total = $3; reloads = $5; failed = $7 }
  function fail(why) { fails[++nfails] = why }
  END {
    asserts = 0
    while ((getline line < errfile) > 0) {
      sub(/\r$/, "", line)
      if (line ~ /[Aa]ssert/) { asserts++; print "stderr: " line }
      # The least cycle is the figure of the program, which refuses a shorter one with this line.
      if (match(line, /ORVO_SOAK_CYCLE must be at least [0-9]+/))
        fail(sprintf("ORVO_SOAK_CYCLE %s, under the least of %s frames the program takes",
          cycle, substr(line, RSTART + 33, RLENGTH - 33)))
    }
    printf "exit code %d, frames %d, reloads %d, failed reloads %d, assertions %d\n",
      rc, total, reloads, failed, asserts
    if (endcycle != "")
      printf "reloads ended at cycle %d: %d entity ids in use, a load takes %d\n",
        endcycle, endids, perload
    if (n > 0) printf "frames per second %.2f over %.0f s\n", frame[n] / (secs[n] > 0 ? secs[n] : 1), secs[n]
    if (endcycle != "" && secs[n] > endsecs)
      printf "frames per second without reloads %.2f over the last %.0f s\n",
        (frame[n] - endframe) / (secs[n] - endsecs), secs[n] - endsecs
    else if (n > 0)
      printf "no frames per second without reloads: the run ended %s\n",
        endcycle == "" ? "while still reloading" : "when its reloads did"
    if (rc != 0) fail(sprintf("exit code %d, not 0", rc))
    if (asserts > 0) fail(sprintf("assertions %d, none allowed", asserts))
    if (total < min_frames)
      fail(sprintf("frames %d, fewer than ORVO_SOAK_MIN_FRAMES %d", total, min_frames))
    if (reloads == 0) fail("reloads 0, at least 1 needed")
    if (failed > 0) fail(sprintf("failed reloads %d, none allowed", failed))
    if (n < 2) fail(sprintf("cycle records %d, fewer than the 2 the memory band needs", n))
    # Without failures every load takes the same ids: more in use means a reload leaked some.
    if (endcycle != "" && failed == 0 && endids != (reloads + 1) * perload)
      fail(sprintf("entity ids in use %d, not the %d of the start-up load and %d reloads: leaked",
        endids, (reloads + 1) * perload, reloads))
    outside = unloaded = ""
    for (i = 1; i <= n; i++) {
      dw = (i > 1 && ws[2] > 0) ? 100 * (ws[i] - ws[2]) / ws[2] : 0
      dp = (i > 1 && priv[2] > 0) ? 100 * (priv[i] - priv[2]) / priv[2] : 0
      flag = ""
      if (i > 2 && (dw > 5 || dw < -5 || dp > 5 || dp < -5)) {
        flag = "  <- outside 5 %"
        outside = outside sprintf("%s%d (%+.1f %%, %+.1f %%)",
          outside == "" ? "" : ", ", i - 1, dw, dp)
      }
      if (!loaded[i]) {
        flag = flag "  <- level not loaded"
        unloaded = unloaded (unloaded == "" ? "" : ", ") (i - 1)
      }
      printf "cycle %3d frame %6d %7.1f s  working set %7.1f MiB (%+.1f %%)  private %7.1f MiB (%+.1f %%)%s\n",
        i - 1, frame[i], secs[i], ws[i] / 1048576, dw, priv[i] / 1048576, dp, flag
    }
    if (outside != "")
      fail("memory outside 5 % of cycle 1 (working set, private) at cycle " outside)
    if (unloaded != "") fail("level not loaded at cycle " unloaded)
    for (i = 1; i <= nfails; i++) print "failed: " fails[i]
    print nfails == 0 ? "soak passed" : "soak FAILED"
    exit nfails == 0 ? 0 : 1
  }' "$log"
