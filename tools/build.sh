#!/usr/bin/env bash
# Builds both trees: build/native (g++) and build/windows (mingw-w64). Pass --sanitize to also build
# build/native-asan with AddressSanitizer and UndefinedBehaviorSanitizer, and --fuzz to also build
# build/fuzz (clang: the libFuzzer targets and their seeds, run by tools/fuzz.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
configure() { # dir args...
  local dir=$1; shift
  [ -f "$dir/build.ninja" ] && return 0
  mkdir -p "$dir"
  cmake -S "$root" -B "$dir" -G Ninja "$@" >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log"; rm -f "$dir/build.ninja"; exit 1; }
}
build() { # dir
  ninja -C "$1" -j"$jobs" >"$1/build.log" 2>&1 || { grep -B2 -A12 -E 'error|FAILED' "$1/build.log" | head -n 120; exit 1; }
}
configure "$root/build/native"
build "$root/build/native"
if [[ " $* " == *" --sanitize "* ]]; then
  configure "$root/build/native-asan" -DORVO_SANITIZE=ON
  build "$root/build/native-asan"
fi
if [[ " $* " == *" --fuzz "* ]]; then
  configure "$root/build/fuzz" -DORVO_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  build "$root/build/fuzz"
fi
configure "$root/build/windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-toolchain.cmake" \
  -DORVO_HOST_BUILD="$root/build/native"
build "$root/build/windows"
