#!/usr/bin/env python3
"""Runs the benchmark pairs (ours and its reference loop) interleaved in one run and prints each
ratio of median CPU times, ours / reference. Usage: bench/ratios.py [path/to/orvo_bench] [cpu]"""
import json
import subprocess
import sys

bench = sys.argv[1] if len(sys.argv) > 1 else "build/native/bench/orvo_bench"
cpu = sys.argv[2] if len(sys.argv) > 2 else "2"
# Each pair: ours, the reference it is measured against.
PAIRS = [
    ("BM_AnimUpdateAndBoneMatrices", "BM_AnimUpdateAndBoneMatricesReference"),
    ("BM_UpdateTransform/roots:64/chains:0", "BM_UpdateTransformFlatLoop/roots:64/chains:0"),
    ("BM_UpdateTransform/roots:64/chains:1", "BM_UpdateTransformFlatLoop/roots:64/chains:1"),
    # The same walks against a flat loop with the same SSE composition: the cost of tree order.
    ("BM_UpdateTransform/roots:64/chains:0", "BM_UpdateTransformFlatLanesLoop/roots:64/chains:0"),
    ("BM_UpdateTransform/roots:64/chains:1", "BM_UpdateTransformFlatLanesLoop/roots:64/chains:1"),
    ("BM_PhysicsPostUpdate", "BM_PhysicsStep"),
]
pattern = "^(" + "|".join(n.replace("/", ".") for pair in PAIRS for n in pair) + ")$"
out = subprocess.run(
    ["taskset", "-c", cpu, bench, "--benchmark_filter=" + pattern,
     "--benchmark_repetitions=10", "--benchmark_enable_random_interleaving=true",
     "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
    check=True, capture_output=True, text=True).stdout
results = json.loads(out)["benchmarks"]
# A benchmark whose state could not be built reports an error instead of a time.
errors = {b["run_name"]: b["error_message"] for b in results if b.get("error_occurred")}
for name, message in errors.items():
    print(f"{name}: {message}", file=sys.stderr)
if errors:
    sys.exit(1)
medians = {b["run_name"]: b["cpu_time"] for b in results if b.get("aggregate_name") == "median"}
for ours, reference in PAIRS:
    print(f"{ours:38s} {medians[ours]:11.0f} ns / {reference:46s} {medians[reference]:11.0f} ns"
          f" = {medians[ours] / medians[reference]:6.3f}")
