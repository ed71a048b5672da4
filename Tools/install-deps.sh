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

job=${1:-tests}
case "$job" in
  main)  wanted=("${common[@]}" "${bench[@]}") ;;
  tests) wanted=("${common[@]}" "${tests[@]}") ;;
  *) echo "usage: $0 [main|tests]" >&2; exit 2 ;;
esac

# The package step is serialised across the runs of this machine: an installation takes the lock
# alone, and a job holds it shared from its installation to its end (Tools/job-steps.sh).
source "$(dirname "$0")/package-lock.sh"

missing_packages() {
  missing=()
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
}
missing_packages
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive

log=""
trap 'rm -f ${log:+"$log"} ${lock_note:+"$lock_note"}' EXIT
if open_package_lock 8; then
  take_package_lock 8 -x \
    "Waiting to install ${#missing[@]} packages until no other run on this machine installs packages or builds (a job holds the lock to its end)" \
    "installing the $job job's packages (a few minutes on a fresh machine)"
  # Another run may have installed them meanwhile.
  missing_packages
  [ ${#missing[@]} -eq 0 ] && exit 0
else
  echo "(no lock: $package_lock cannot be opened; do not run two jobs at once)"
fi

# apt and dpkg print several lines per package (hundreds on a fresh machine): they go to a log,
# shown only when the installation fails; meanwhile a line at least every 20 s says how far it got.
log=$(mktemp)

# background_with_ticks WHAT STATUS-FUNCTION command...: runs the command into $log and prints
# WHAT and the status function's words every 20 s until it ends; its exit status.
background_with_ticks() {
  local what=$1 status=$2 pid start=$SECONDS next=$((SECONDS + 20)) rc
  shift 2
  "$@" >>"$log" 2>&1 </dev/null 8<&- &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    if [ $SECONDS -ge $next ]; then
      echo "  $what: $((SECONDS - start)) s, $($status)"
      next=$((SECONDS + 20))
    fi
  done
  wait "$pid"
  rc=$?
  return $rc
}
count() { grep -c -E "$1" "$log" 2>/dev/null || true; }
update_status() { echo "$(count '^(Get|Hit|Ign):') package lists read"; }
install_status() {
  echo "fetched $(count '^Get:') of $fetch, unpacked $(count '^Unpacking ') and set up $(count '^Setting up ') of $total packages"
}

fail() {
  tail -n 40 "$log"
  echo "The installation failed (apt-get's last lines above)." >&2
  exit 1
}

echo "Installing: ${missing[*]}"
start=$SECONDS
background_with_ticks "reading the package lists" update_status "${sudo[@]}" apt-get update -q || fail
# Upgrades nothing installed but what a package to install needs newer, and, as apt does, the
# other installed packages of the same source as one it upgrades (they stay at one version).
apt=("${sudo[@]}" apt-get install -y -q --no-install-recommends --no-upgrade -o Dpkg::Use-Pty=0)
plan() {  # plan [apt-get options...]: the simulated installation's "Inst" lines
  "${sudo[@]}" apt-get install -s --no-install-recommends --no-upgrade "$@" "${missing[@]}" 2>&1
}
upgraded() { { grep -E '^Inst [^ ]+ \[' || true; } | cut -d' ' -f2 | sort; }
plan=$(plan) || {
  echo "$plan" | tail -n 20
  echo "The installation cannot be planned (apt-get's last lines above)." >&2
  exit 1
}
total=$(grep -c '^Inst ' <<<"$plan" || true)
# What the packages to install need newer is what apt would upgrade without its upgrade by
# source package; the rest comes with them from their sources.
upgrades=$(upgraded <<<"$plan")
needed=$(plan -o APT::Get::Upgrade-By-Source-Package=false | upgraded)
with_source=""
for p in $(comm -23 <(echo "$upgrades") <(echo "$needed")); do
  with_source+="$p ($(dpkg-query -W -f='${source:Package}' "$p" 2>/dev/null)) "
done
uris=$("${sudo[@]}" apt-get install --print-uris -qq --no-install-recommends --no-upgrade "${missing[@]}" 2>/dev/null || true)
fetch=$(grep -c "^'" <<<"$uris" || true)
megabytes=$(awk "/^'/ { s += \$3 } END { printf \"%.0f\", s / 1e6 }" <<<"$uris")
echo "$total packages with what they need, $(grep -c . <<<"$upgrades" || true) of them upgrades; $fetch to fetch, $megabytes MB"
[ -n "$needed" ] && echo "upgraded because a package to install needs a newer version:" $needed
[ -n "$with_source" ] && echo "upgraded with those as packages of the same source (apt keeps a source's packages at one version): ${with_source% }"
# The counts read only the installation's lines (the lists' own "Get:" lines came before).
: >"$log"
background_with_ticks "installing" install_status "${apt[@]}" "${missing[@]}" || fail
echo "Installed $total packages in $((SECONDS - start)) s."
