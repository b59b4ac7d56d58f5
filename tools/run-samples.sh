#!/usr/bin/env bash
# Runs the compiler over the bundled samples into a fresh output folder.
set -euo pipefail
build="${1:-build/release}"
zdk="$build/compiler/zdk"
if [ ! -x "$zdk" ]; then
  echo "The core library is built; the compiler (zdk) is not part of this build yet, so there is nothing to compile."
  exit 0
fi
out="$build/samples-out"
rm -rf "$out"
mkdir -p "$out"
"$zdk" samples
