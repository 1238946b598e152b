#!/usr/bin/env bash
# Builds both trees: build/native (g++) and build/windows (mingw-w64). Pass --sanitize to also build
# build/native-asan with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
configure() { # dir args...
  local dir=$1; shift
  [ -f "$dir/build.ninja" ] || cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
}
configure "$root/build/native"
ninja -C "$root/build/native" -j"$jobs" >/dev/null
if [[ " $* " == *" --sanitize "* ]]; then
  configure "$root/build/native-asan" -DORVO_SANITIZE=ON
  ninja -C "$root/build/native-asan" -j"$jobs" >/dev/null
fi
configure "$root/build/windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-toolchain.cmake" \
  -DORVO_HOST_BUILD="$root/build/native"
ninja -C "$root/build/windows" -j"$jobs" >/dev/null
