#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: Tools/install-deps.sh [main|tests]
set -euo pipefail

common=(g++ cmake ninja-build pkg-config zlib1g-dev libexpat1-dev)
# The VST3 SDK interface headers that the platform layer includes.
common+=(juce-modules-source-data)
# Xlib for the clipboard and the editor's windows of the platform layer, with MIT-SHM (Xext)
# for the windows' images, XFixes for the cursor and RandR for the screens.
common+=(libx11-dev libxext-dev libxfixes-dev libxrandr-dev)
# The resource generator: glyphs with FreeType from the DejaVu fonts, SVG art with librsvg,
# and the contact sheet (and the graphics tests' scenes) as PNG files.
common+=(libfreetype-dev fonts-dejavu-core librsvg2-dev libpng-dev)
tests=(libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev clang libclang-rt-14-dev)
# LLVM's symbolizer, through which the fuzz targets' reports name functions and lines (clang
# does not bring it along).
tests+=(llvm-14)
# LLVM's linker, for the test trees' many large programs.
tests+=(lld)
# A private X server for the clipboard and editor window tests, and XTest to press keys and
# buttons on it.
tests+=(xvfb libxtst-dev)
# A window manager on that server for the tests of the editor's windows under one (openbox
# frames, reparents and places windows on its own time, as desktops do).
tests+=(openbox)
# Peers of the audio file tests (they write and read the files the tests compare).
tests+=(sox ffmpeg libsndfile1-dev)
# The loudness tests compare with the reference BS.1770 meter.
tests+=(libebur128-dev)
# The number-text tests compile a comma-decimal locale (de_DE) from its sources with localedef.
tests+=(locales)
bench=(libbenchmark-dev libfftw3-dev libsndfile1-dev)
# The main job shows the editor on a private X server, and the paint benchmark draws into one.
bench+=(xvfb)
# The graphics benchmark draws the same scene with cairo for comparison (benchmark only; a
# tree without it builds the benchmark without the comparison).
bench+=(libcairo2-dev)
# The analysis benchmark runs other open analysers side by side, LV2 plug-ins loaded through
# lilv (benchmark only; a tree without lilv shows VIRN's figures alone).
bench+=(liblilv-dev lsp-plugins-lv2 x42-plugins)

case "${1:-tests}" in
  main)  wanted=("${common[@]}" "${bench[@]}") ;;
  tests) wanted=("${common[@]}" "${tests[@]}") ;;
  *) echo "usage: $0 [main|tests]" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
# apt and dpkg print several lines per package (hundreds on a fresh machine): they go to a log,
# which is shown only when the installation fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { "${sudo[@]}" apt-get update -qq && "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; } \
     >"$log" 2>&1 </dev/null; then
  tail -n 40 "$log"
  echo "The installation failed (apt-get's last lines above)." >&2
  exit 1
fi
echo "Installed ${#missing[@]} packages and what they need."
