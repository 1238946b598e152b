#!/usr/bin/env bash
# Runs every test: native (plain and with sanitizers), the Windows tests under Wine, and each fuzz
# target for about a minute (all side by side). Ends with one line "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh" || exit 1
bash "$root/tools/build.sh" --sanitize --fuzz || { echo "build failed"; exit 1; }

passed=0 failed=0 status=0
run_ctest() { # label dir [ctest args...]
  local label=$1 dir=$2; shift 2
  local log="$dir/ctest.log"
  echo "== $label"
  (cd "$dir" && ctest --output-on-failure --no-tests=error "$@") >"$log" 2>&1
  local rc=$?
  grep -E '(\*\*\*Failed|\*\*\*Timeout|Exception|tests passed|tests failed)' "$log" | tail -n 40
  ((rc == 0)) || { status=1; grep -A40 -E '\*\*\*(Failed|Timeout)' "$log" | head -n 200; }
  local total fails
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  fails=$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)
  if [ -z "$total" ]; then status=1; failed=$((failed + 1)); return; fi
  passed=$((passed + total - fails))
  failed=$((failed + fails))
}
run_ctest "native tests" "$root/build/native" -j"$(nproc)"
ASAN_OPTIONS=detect_leaks=1 run_ctest "native tests (address and undefined-behaviour sanitizers)" \
  "$root/build/native-asan" -j"$(nproc)"
ORVO_WINE_SESSION= "$root/tools/wine-run" --session \
  bash -c "cd '$root/build/windows' && ctest --output-on-failure --no-tests=error -j4" \
  >"$root/build/windows/ctest.log" 2>&1
rc=$?
echo "== Windows tests under Wine"
log="$root/build/windows/ctest.log"
grep -E '(\*\*\*Failed|\*\*\*Timeout|tests passed|tests failed)' "$log" | tail -n 40
((rc == 0)) || { status=1; grep -B5 -A60 -E '\*\*\*(Failed|Timeout)' "$log" | head -n 300; }
total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
fails=$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)
if [ -z "$total" ]; then status=1; failed=$((failed + 1)); else
  passed=$((passed + total - fails)); failed=$((failed + fails)); fi
echo "== fuzz targets (60 s each, side by side)"
log="$root/build/fuzz/fuzz.log"
bash "$root/tools/fuzz.sh" --time 60 >"$log" 2>&1 || status=1
cat "$log"
fuzzed=$(grep -c '^fuzz .*: passed' "$log")
fuzzfails=$(grep -c '^fuzz .*: FAILED' "$log")
((fuzzed + fuzzfails > 0)) || { status=1; fuzzfails=1; }
passed=$((passed + fuzzed)); failed=$((failed + fuzzfails))
echo "$passed passed, $failed failed"
exit $status
