#!/usr/bin/env bash
# Checks that the objects of a library built for a wider instruction set (e.g. PoseBatchAvx, built
# with AVX) define no global symbol outside their own namespace: an out-of-line copy of a shared
# inline function built with AVX could be the one the linker keeps for every caller, and crash a
# processor without AVX.
# Usage: check-isa-symbols.sh <nm> <isa> <static library>: checks its members "*<Isa>.cpp.o(bj)".
set -euo pipefail
nm=$1 isa=$2 lib=$3
member="${isa^}.cpp.o"
symbols=$("$nm" -A -C --defined-only "$lib" 2>/dev/null | grep -F "$member" || true)
[ -n "$symbols" ] || { echo "no member *$member in $lib"; exit 1; }
# Lines read "library:member:address type name"; upper-case types are global ones (N: debug).
# DW.ref.* are the compiler's pointers to the exception personality routine: data, no code.
bad=$(echo "$symbols" | awk '$2 ~ /^[A-MO-Z]$/' | grep -v -e " orvo::$isa::" -e " DW\.ref\." || true)
if [ -n "$bad" ]; then
  echo "members *$member of $lib define symbols outside orvo::$isa::"
  echo "$bad"
  exit 1
fi
echo "members *$member define only orvo::$isa:: symbols"
