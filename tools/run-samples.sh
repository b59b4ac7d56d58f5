#!/usr/bin/env bash
# Compiles the bundled samples with zdk into a fresh output folder. The samples are
# copied there first: every job writes beside its input (data files, texture and
# surface scripts, renamed assets), and the source tree stays untouched.
# ZDK_SAMPLES_OUT names another output folder, ZDK_SAMPLES_PLATFORM the platform to
# compile for (zdk's --platform; default: the environment file's, PC). The game folder
# is the copy's nqx1/ ("ZDK_GAMEPATH"), the game "Sample" ("ZDK_GAME"). The steps below
# compile, in order, the wave container and the animation graphs; the build and compile
# scripts, names, profile report, textures, fonts and models; each map after its texture
# script (into nqx1/Worlds/, with its transit zones); the radiosity pass; the recorded
# level loads; the textures of RealTextures/ for each platform; and the hash checks.
# The README lists what each writes.
set -euo pipefail
build="${1:-build/release}"
zdk="$build/compiler/zdk"
if [ ! -x "$zdk" ]; then
  echo "zdk was not built in $build." >&2
  exit 1
fi
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "$build" && pwd)"
out="${ZDK_SAMPLES_OUT:-$build/samples-out}"
platform=()
if [ -n "${ZDK_SAMPLES_PLATFORM:-}" ]; then
  platform=(--platform "$ZDK_SAMPLES_PLATFORM")
fi
rm -rf "$out"
mkdir -p "$out"
cp -R "$root/samples/." "$out/"
# The run's logs, lock and environment stay in the output folder as well.
printf 'ZDK_BEEP=0\nZDK_GAME=Sample\nZDK_GAMEPATH=%s/nqx1/\n' "$out" > "$out/Environment.cfg"
export ZDK_LOGDIR="$out"
export ZDK_LOCKFILE="$out/zdk.lock"
# The animation graphs of the sample hero and of the menus and the wave container go
# where the game's resources look for them (the container as a ".zdk" in the wave
# folder, and in the platform's own, which the recorded plays read) before the map's
# build plays the world with its characters.
"$build/compiler/zdk" -env "$out/Environment.cfg" "${platform[@]}" "$out/waves.mpp" "$out/anim/hero.xrg" "$out/anim/gui.xrg"
mkdir -p "$out/nqx1/Anim/AnimGraphs"
cp "$out/anim/hero.xag" "$out/nqx1/Anim/Hero.XAG"
cp "$out/anim/gui.xag" "$out/nqx1/Anim/AnimGraphs/AGGui.XAG"
case "${ZDK_SAMPLES_PLATFORM:-pc}" in
  xbox) waves=Waves_XBox ;;
  ps2) waves=Waves_PS2 ;;
  gamecube) waves=Waves_GC ;;
  *) waves=Waves ;;
esac
for folder in Waves "$waves"; do
  mkdir -p "$out/nqx1/$folder"
  cp "$out/Waves/samples.xwc" "$out/nqx1/$folder/samples.zdk"
done
"$build/compiler/zdk" -env "$out/Environment.cfg" "${platform[@]}" \
  "$out/pack.mpp" "$out/heroes.nam" "$out/frame.xls" "$out/Textures" "$out/assets.xrg" \
  "$out/skins.txt" "$out/skinwalls.txt" "$out/texpack.mpp" "$out/surfaces.xrg" "$out/fonts.mpp" \
  "$out/meshes.txt" "$out/models.xrg" "$out/maps/tworooms_tex.xtx" "$out/maps/tworooms.xmp"
# The radiosity sample: maps/radiosity.xmp (a white room with one red wall and one
# light) compiles and is lit on coarse light maps (32 units a texel) into
# nqx1/Worlds/radiosity.XW, after its texture script has put Textures/Radiosity.xtc
# into the game folder; the world job with "Iterate radiosity" then runs one radiosity
# pass on it through a game on the world and the headless display context, which
# carries the red wall's light onto the floor beside it.
"$zdk" -env "$out/Environment.cfg" "${platform[@]}" --set lightmap-resolution=32 \
  "$out/maps/radiosity_tex.xtx" "$out/maps/radiosity.xmp"
"$zdk" -env "$out/Environment.cfg" "${platform[@]}" --set iterate-radiosity=1 "$out/nqx1/Worlds/radiosity.XW"
# The level loads of the sample game: the second mission of its game flow and the last
# pass ("campaign") play copies of the sample world, the last one as the level of the
# game's campaign (nqx1/Server.xrg), whose player and hero character spawn on the
# sample animation graph and list; precache.xrg plays them all with
# the recording on and builds an archive of every recording (nqx1/XDF/). The GameCube
# reads its textures in its own tile layouts: there gcworlds.xrg converts the worlds
# first (below gc/, then moved over the originals), as the console's content is.
cp "$out/nqx1/Worlds/tworooms.XW" "$out/nqx1/Worlds/tworooms_b.XW"
cp "$out/nqx1/Worlds/tworooms.XW" "$out/nqx1/Worlds/campaign.XW"
if [ "${ZDK_SAMPLES_PLATFORM:-pc}" = gamecube ]; then
  "$zdk" -env "$out/Environment.cfg" "${platform[@]}" "$out/gcworlds.xrg"
  mv -f "$out"/gc/nqx1/Worlds/*.XW "$out/nqx1/Worlds/"
  rm -rf "$out/gc"
fi
"$zdk" -env "$out/Environment.cfg" "${platform[@]}" "$out/precache.xrg"
# Textures made to resemble real content, built for every platform (or the one
# ZDK_SAMPLES_PLATFORM names): the folder job writes the texture script of
# RealTextures (a name too long for a container is shortened, with a warning), and
# each platform builds a copy of it and of the JPEG script into its own containers
# (REALTEX-PLATFORM.XTC, REALJPEG-PLATFORM.XTC).
"$zdk" -env "$out/Environment.cfg" "$out/RealTextures"
for target in ${ZDK_SAMPLES_PLATFORM:-pc xbox ps2 gamecube}; do
  cp "$out/REALTEXTURES.TXT" "$out/realtex-$target.txt"
  cp "$out/realjpeg.txt" "$out/realjpeg-$target.txt"
  "$zdk" -env "$out/Environment.cfg" --platform "$target" "$out/realtex-$target.txt" "$out/realjpeg-$target.txt"
done
# The hash check over what the runs above wrote (hashes.xrg): the game folder's
# textures merged into one XTC2 container, out/hashes.xtc, then every texture,
# surface, wave and sound-effect name of the sample containers, world and model
# checked for two names with one 32-bit ID (log lines only).
"$zdk" -env "$out/Environment.cfg" "${platform[@]}" "$out/hashes.xrg"
echo "Samples compiled into $out."
