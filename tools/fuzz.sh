#!/usr/bin/env bash
# Runs the fuzz targets of build/fuzz (tools/build.sh --fuzz builds them and their seeds) side by
# side, each for a bounded time or number of executions, from its seeds and its corpus in
# build/fuzz/corpus/<target>. One line per target: "fuzz TARGET: passed (...)" or
# "fuzz TARGET: FAILED (...)" with the reproducer's path; exits 1 when any target failed.
# --build DIR takes the targets, seeds, corpus and logs from another copy of the tree's fuzz build
# (long runs use one, so that rebuilding build/fuzz meanwhile changes nothing under them).
# Usage: tools/fuzz.sh [--time SECONDS] [--runs N] [--parallel N] [--build DIR] [TARGET...]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
seconds=60 runs= parallel=0 targets=()
while (($#)); do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --time) seconds=$2; shift 2 ;;
    --runs) runs=$2; seconds=; shift 2 ;;
    --parallel) parallel=$2; shift 2 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if ((${#targets[@]} == 0)); then
  for f in "$root"/tests/fuzz/*Fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
((parallel > 0)) || parallel=${#targets[@]}

run_target() { # name
  local name=$1 bin="$build/tests/fuzz/$1" log="$build/logs/$1.log"
  local corpus="$build/corpus/$1" seeds="$build/fuzz-seeds/$1"
  mkdir -p "$corpus" "$build/crashes" "$build/logs"
  # A run is a hang only after a minute: a loaded machine stalls processes for many seconds.
  local args=(-print_final_stats=1 -timeout=60 -rss_limit_mb=2048
    "-artifact_prefix=$build/crashes/$name-")
  [ -n "$seconds" ] && args+=("-max_total_time=$seconds")
  [ -n "$runs" ] && args+=("-runs=$runs")
  [ -f "$root/tests/fuzz/$name.dict" ] && args+=("-dict=$root/tests/fuzz/$name.dict")
  if [ ! -x "$bin" ] || [ ! -d "$seeds" ]; then
    echo "fuzz $name: FAILED (no target or seeds in $build)"
    return
  fi
  local start=$SECONDS
  # A smaller quarantine than AddressSanitizer's 256 MiB keeps several targets side by side light.
  ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64} UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$bin" "${args[@]}" "$corpus" "$seeds" >"$log" 2>&1 </dev/null
  local rc=$? elapsed=$((SECONDS - start))
  local execs
  execs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -n 1)
  if ((rc == 0)); then
    echo "fuzz $name: passed (${execs:-?} executions in $elapsed s, corpus $(ls "$corpus" | wc -l))"
  else
    local unit
    unit=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
    echo "fuzz $name: FAILED (exit $rc after ${execs:-?} executions in $elapsed s; log $log)"
    grep -m 3 -E '^(==[0-9]+==ERROR|SUMMARY|Assertion failed|.*runtime error)' "$log" | sed 's/^/  /'
    [ -n "$unit" ] && echo "  reproducer: $unit (replay: $bin $unit)"
  fi
}

results=$(mktemp)
for name in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n; done
  run_target "$name" >>"$results" &
done
wait
cat "$results"
failed=$(grep -c '^fuzz .*: FAILED' "$results")
rm -f "$results"
((failed == 0))
