#!/usr/bin/env bash
# Brings a fresh Debian 12 machine to a working build (run as root). Safe to run again: every step
# checks what is already there, and the cross-built libraries and the shader compiler are cached
# outside the repository, keyed by version.
set -euo pipefail
shopt -s inherit_errexit  # a failure inside $(...) fails the script too

CACHE=${ORVO_CACHE:-/var/cache/orvo}
TOOLS=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$CACHE"
log() { printf '[setup] %s\n' "$*"; }

# One set-up at a time per cache (test runs of several trees may start together); apt waits for
# the system's package lock instead of failing while another apt holds it.
exec 9>"$CACHE/.setup.lock"
flock 9
APT_WAIT=(-o DPkg::Lock::Timeout=600)

PACKAGES=(
  build-essential cmake ninja-build pkg-config dpkg-dev util-linux
  g++-mingw-w64-x86-64-posix mingw-w64-tools
  wine wine64 libwine xvfb xauth x11-utils openbox imagemagick xdotool
  libgl1-mesa-dri libglx-mesa0 libxcomposite1 libxcursor1 libxfixes3 libxi6 libxinerama1
  libxrandr2 libxrender1 libxxf86vm1
  libglm-dev rapidjson-dev libstb-dev googletest libgtest-dev libbenchmark-dev libbullet-dev
  fonts-dejavu-core
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  log "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get "${APT_WAIT[@]}" update -qq
  apt-get "${APT_WAIT[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A private apt configuration, so the system's sources and package caches stay as they are. Its
# lists are fetched afresh whenever something is to be downloaded (only on a cache miss), so a
# failed or stale earlier fetch never sticks.
private_apt() { # name, then one sources.list line per argument
  local dir="$CACHE/apt-$1"
  shift
  rm -rf "$dir"
  mkdir -p "$dir/lists/partial" "$dir/archives/partial" "$dir/etc/sources.list.d"
  printf '%s\n' "$@" >"$dir/etc/sources.list"
  cat >"$dir/apt.conf" <<CONF
Dir::State::Lists "$dir/lists";
Dir::Cache::Archives "$dir/archives";
Dir::Cache::pkgcache "$dir/pkgcache.bin";
Dir::Cache::srcpkgcache "$dir/srcpkgcache.bin";
Dir::Etc::SourceList "$dir/etc/sources.list";
Dir::Etc::SourceParts "$dir/etc/sources.list.d";
Dir::State::status "/var/lib/dpkg/status";
APT::Get::AllowUnauthenticated "false";
CONF
  APT_CONFIG="$dir/apt.conf" apt-get update -qq >&2
  echo "$dir/apt.conf"
}

# "URI KEYRING" of the archive that this machine's own apt sources name for SUITE, as a machine
# may reach Debian only through its own mirror or proxy; fails, saying so, when none does.
archive_of() { bash "$TOOLS/apt-source" "$1"; }
apt_line() { # type suite "URI KEYRING"
  echo "$1 [signed-by=${3#* }] ${3%% *} $2 main"
}

# Drops the cached builds of other versions of `name`, so the build finds exactly one.
drop_other_versions() { # name version
  local d
  for d in "$MINGW/$1"-*; do
    [ "$d" = "$MINGW/$1-$2" ] || rm -rf "$d"
  done
}

MINGW="$CACHE/mingw"
mkdir -p "$MINGW"
TOOLCHAIN=$(dirname "$TOOLS")/cmake/mingw-toolchain.cmake

# googletest for mingw, from the source Debian installs under /usr/src.
GTEST_VER=$(dpkg-query -W -f='${Version}' googletest)
GTEST_DIR="$MINGW/googletest-$GTEST_VER"
if [ ! -f "$GTEST_DIR/.done" ]; then
  log "building googletest $GTEST_VER for mingw"
  rm -rf "$GTEST_DIR" "$CACHE/build-gtest"
  cmake -S /usr/src/googletest -B "$CACHE/build-gtest" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_INSTALL_PREFIX="$GTEST_DIR" \
    -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$CACHE/build-gtest" >/dev/null
  cmake --install "$CACHE/build-gtest" >/dev/null
  rm -rf "$CACHE/build-gtest"
  touch "$GTEST_DIR/.done"
  drop_other_versions googletest "$GTEST_VER"
fi

# Bullet for mingw, from Debian's source package of the version the native build uses.
BULLET_VER=$(dpkg-query -W -f='${Version}' libbullet-dev)
BULLET_DIR="$MINGW/bullet-$BULLET_VER"
if [ ! -f "$BULLET_DIR/.done" ]; then
  log "building bullet $BULLET_VER for mingw"
  # The installed version may come from a point or security update.
  main=$(archive_of bookworm)
  lines=("$(apt_line deb-src bookworm "$main")")
  for suite in bookworm-updates bookworm-security; do
    # Where the machine takes packages from them: the installed version may come from either.
    entry=$(archive_of "$suite" 2>/dev/null) || continue
    lines+=("$(apt_line deb-src "$suite" "$entry")")
  done
  conf=$(private_apt src "${lines[@]}")
  src="$CACHE/src-bullet"
  rm -rf "$src" "$BULLET_DIR"
  mkdir -p "$src"
  (cd "$src" && APT_CONFIG="$conf" apt-get source -qq --download-only "bullet=$BULLET_VER" >/dev/null &&
    dpkg-source -x --skip-patches ./*.dsc tree >/dev/null)
  cmake -S "$src/tree" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_INSTALL_PREFIX="$BULLET_DIR" \
    -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_BULLET2_DEMOS=OFF -DBUILD_CPU_DEMOS=OFF -DBUILD_OPENGL3_DEMOS=OFF -DBUILD_EXTRAS=OFF \
    -DBUILD_UNIT_TESTS=OFF -DBUILD_PYBULLET=OFF -DBUILD_BULLET3=OFF -DINSTALL_LIBS=ON \
    -DUSE_GLUT=OFF -DUSE_GRAPHICAL_BENCHMARK=OFF >/dev/null
  cmake --build "$src/build" --target LinearMath BulletCollision BulletDynamics >/dev/null
  mkdir -p "$BULLET_DIR/lib" "$BULLET_DIR/include/bullet"
  find "$src/build" -name '*.a' -exec cp {} "$BULLET_DIR/lib/" \;
  (cd "$src/tree/src" && find . -name '*.h' -exec cp --parents {} "$BULLET_DIR/include/bullet/" \;)
  rm -rf "$src"
  touch "$BULLET_DIR/.done"
  drop_other_versions bullet "$BULLET_VER"
fi

# The HLSL compiler from Debian testing, unpacked privately with the libraries it needs.
VKD3D="$CACHE/vkd3d"
if [ ! -f "$VKD3D/.done" ]; then
  log "fetching vkd3d-compiler from testing"
  # Testing, from the archive that serves this release.
  main=$(archive_of bookworm)
  conf=$(private_apt forky "$(apt_line deb forky "$main")")
  rm -rf "$VKD3D"
  mkdir -p "$VKD3D/debs" "$VKD3D/root"
  (cd "$VKD3D/debs" && APT_CONFIG="$conf" apt-get download -qq libc6 libgcc-s1 libtinfo6 \
    libvkd3d-shader1 vkd3d-compiler >/dev/null)
  for d in "$VKD3D"/debs/*.deb; do dpkg-deb -x "$d" "$VKD3D/root"; done
  touch "$VKD3D/.done"
fi

log "ready (cache $CACHE)"
