#!/usr/bin/env bash
# Installs the Debian packages one README command needs, only those that are missing:
#   tools/install-deps.sh run     the build of zdk (`make run`)
#   tools/install-deps.sh test    that and the test libraries (`make test`)
#   tools/install-deps.sh bench   that and the benchmarks' peers (`make bench`)
# Without a mode it installs what `make test` needs. apt-get update runs at most once,
# and only when something has to be installed.
set -euo pipefail

mode="${1:-test}"

# The build itself: compiler, CMake, Ninja, and the libraries the engine calls (JPEG
# images, FreeType with the default DejaVu faces, the Vorbis and MPEG codecs, FFTW).
run_packages=(
  build-essential cmake ninja-build ccache pkg-config
  libjpeg62-turbo-dev libfreetype-dev fonts-dejavu-core
  libogg-dev libvorbis-dev libmp3lame-dev libtwolame-dev libfftw3-dev
)
# The tests: GoogleTest, giflib (the GIF writer's files are checked with it) and
# FFmpeg (the codec tests decode their output with it).
test_packages=(
  libgtest-dev libgmock-dev libgif-dev ffmpeg
)
# The benchmarks: Google Benchmark and the library each one compares with. A peer
# that is missing leaves its rows out; these are what `make bench` installs.
bench_packages=(
  libbenchmark-dev python3
  zlib1g-dev liblz4-dev libzstd-dev libmimalloc-dev
  nlohmann-json3-dev liblua5.4-dev libtinygltf-dev
  libsquish-dev libstb-dev
  libpixman-1-dev libimagequant-dev
  libsndfile1-dev libmpg123-dev
  libglm-dev libeigen3-dev libmeshoptimizer-dev libassimp-dev libbox2d-dev
  libavformat-dev libavcodec-dev
  ncompress
  libcal3d12-dev
  libfcl-dev libbullet-dev libcgal-dev libembree-dev
  libopenal-dev
  libimgui-dev
  libnoise-dev
  libopenvdb-dev libboost-dev
  libqhull-dev
  libboost-graph-dev librecast-dev
)

case "$mode" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  bench) packages=("${run_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}") ;;
  *)
    echo "usage: $0 [run|test|bench]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
