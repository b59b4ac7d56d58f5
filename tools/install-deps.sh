#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# apt-get update runs at most once, and only when something has to be installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev liblz4-dev libzstd-dev libmimalloc-dev
  nlohmann-json3-dev liblua5.4-dev libtinygltf-dev
  libsquish-dev libstb-dev
  libpixman-1-dev libimagequant-dev
  libjpeg62-turbo-dev libgif-dev
  libsndfile1-dev
  libogg-dev libvorbis-dev libmp3lame-dev libtwolame-dev libmpg123-dev
  ffmpeg
  libglm-dev libmeshoptimizer-dev libassimp-dev
  libavformat-dev libavcodec-dev
  ncompress
  libcal3d12-dev
  libfcl-dev libbullet-dev libcgal-dev libembree-dev
  libopenal-dev
  libfreetype-dev fonts-dejavu-core libimgui-dev
  libopenvdb-dev libboost-dev
)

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
