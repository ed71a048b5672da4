#!/usr/bin/env bash
# The bundle in a real Linux VST3 host: Ardour 7, driven headless by its own tools. Ardour's
# scanner indexes the bundle; a session gets a stereo track playing a sox-made sine (-20 dBFS,
# 1 kHz left, 1.5 kHz right) with VIRN inserted, saved once with the default program and once
# with a chosen program and automation on "Meterin"; it then plays in real time, so the
# automation reaches the instance while it processes, is saved, reloaded in a new Ardour
# process and saved again. Ardour's command-line exporter renders the default, the automated
# and the reloaded session through the plug-in: each render must equal the input sample for
# sample. The plug-in's state must come back byte-identical, and the values Ardour holds must
# agree with those the stored state holds (read back by the test host).
#
# Needs (installs nothing): ardour (7.x: ardour7-lua, ardour7-export, ardour-vst3-scanner),
# sox and base64, and a built tree with the bundle and the test host (default build/release,
# see Tools/run-main.sh). Runs in a private HOME, so the user's Ardour settings and ~/.vst3
# stay untouched. Not part of CI. Exit status 0 when every check held.
# Usage: Tools/check-in-ardour.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
bundle=$PWD/$build/VIRN.vst3
testhost=$PWD/$build/Tools/virn_testhost
scanner=/usr/lib/ardour7/ardour-vst3-scanner

missing=()
for tool in ardour7-lua ardour7-export sox base64; do command -v "$tool" >/dev/null || missing+=("$tool"); done
[ -x "$scanner" ] || missing+=("$scanner")
if [ ${#missing[@]} -gt 0 ]; then
  echo "missing: ${missing[*]} (apt-get install ardour sox)" >&2
  exit 2
fi
if [ ! -f "$bundle/Contents/x86_64-linux/VIRN.so" ] || [ ! -x "$testhost" ]; then
  echo "no bundle or test host in $build: build it first (Tools/run-main.sh)" >&2
  exit 2
fi

work=$(mktemp -d /tmp/virn-ardour.XXXXXX)
trap 'if [ $? -eq 0 ]; then rm -rf "$work"; else echo "logs kept in $work" >&2; fi' EXIT
export HOME=$work/home
mkdir -p "$HOME/.vst3" "$HOME/.config/ardour7" "$work/lua"
# Where Linux hosts look for VST3 bundles. Ardour takes its scanner's index only when it is
# newer than the library, so the copy is dated a minute back.
cp -r "$bundle" "$HOME/.vst3/"
find "$HOME/.vst3" -exec touch -d '1 minute ago' {} +
# The headless engine is Ardour's dummy backend, which its settings hide by default.
cat > "$HOME/.config/ardour7/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour><Config><Option name="hide-dummy-backend" value="0"/></Config></Ardour>
EOF

failures=0
check() {
  if [ "$1" = ok ]; then echo "  [ok] $2"; else echo "  [FAILED] $2"; failures=$((failures + 1)); fi
}
verdict() { if "$@"; then echo ok; else echo failed; fi; }
# The Lua scripts print "CHECK ok|failed what" and "VALUE key value"; the rest is Ardour's.
# A script that loads the plug-in must end cleanly; the one that only makes the session (no
# plug-in loaded) may meet the odd crash of Ardour 7.3's headless interpreter at its exit,
# which is said but counts only when its work was not done.
lua_run() {
  local log=$1 strict=$2
  shift 2
  local status=0
  (timeout 300 ardour7-lua "$@" > "$log" 2>&1; exit $?) 2>/dev/null || status=$?
  if [ $status -ne 0 ]; then
    if [ "$strict" = strict ] || ! grep -q '^CHECK ok' "$log"; then
      check failed "ardour7-lua $(basename "$1") ran to its end (status $status)"
    else
      echo "  (ardour7-lua $(basename "$1") ended with status $status after its work)"
    fi
  fi
  while read -r _ result what; do check "$result" "$what"; done < <(grep '^CHECK ' "$log" || true)
  grep '^VALUE ' "$log" | sed 's/^VALUE /  /' || true
}
value() { sed -n "s/^VALUE $2 //p" "$1" | tail -1; }
# Sample-exact comparison: the peak of the difference of two files, in dB.
difference() { sox -m -v 1 "$1" -v -1 "$2" -n stats 2>&1 | awk '/^Pk lev dB/ { print $4 }'; }
# Ardour's command-line exporter renders a snapshot through the plug-in (32-bit float, no
# dither); the render must equal the input. Ardour 7.3's exporter itself now and then dies
# or hangs, with or without plug-ins in the session: a failed run is tried again, and said.
render() {
  local attempt status d=none
  for attempt in 1 2 3; do
    rm -f "$work/$1.wav"
    status=0
    (timeout 60 ardour7-export -b float -o "$work/$1.wav" "$session" "$1" > "$work/export-$1.log" 2>&1; exit $?) 2>/dev/null ||
      status=$?
    [ $status -eq 0 ] && break
    echo "  (ardour7-export of \"$1\" ended with status $status, attempt $attempt)"
  done
  [ -f "$work/$1.wav" ] && d=$(difference "$sine" "$work/$1.wav")
  check "$([ "$d" = "-inf" ] && echo ok || echo failed)" "render of \"$1\" equals the input (difference peak $d dB)"
}
# The plug-in state Ardour stored with a snapshot: its VST3 preset chunk, decoded.
chunk() { sed -n 's/.*<chunk>\([^<]*\)<\/chunk>.*/\1/p' "$1" 2>/dev/null | head -1 | base64 -d > "$2" || true; }
port() { sed -n "s/.*<Port id=\"$2\" value=\"\([^\"]*\)\".*/\1/p" "$1" 2>/dev/null | head -1; }
# What the test host reads from a stored state: the normalised value of a parameter.
restored() { "$testhost" "$bundle" --state "$1" 2>/dev/null | sed -n "s/^  id $2 \"[^\"]*\" .* value \([0-9.]*\) .*/\1/p"; }

session=$work/session
rate=48000
frames=$((10 * rate))
sine=$work/sine.wav
sox -n -r $rate -c 2 -b 32 -e floating-point "$sine" synth 10 sine 1000 sine 1500 vol 0.1

echo "host: $(ardour7-lua --version 2>/dev/null | head -1)"
echo "scan:"
LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -f -v "$HOME/.vst3/VIRN.vst3" > "$work/scan.log" 2>&1 || true
info=$(grep -o '<VST3Info [^>]*>' "$work/scan.log" || true)
echo "  ${info:-no class info}"
check "$(verdict grep -q 'Found Plugin: VIRN' "$work/scan.log")" "Ardour's scanner finds VIRN"
check "$(verdict grep -q 'name="VIRN" vendor="Kestrum" category="Fx|Analyzer"' <<< "$info")" \
  "class VIRN, vendor Kestrum, category Fx|Analyzer"

cat > "$work/lua/create.lua" <<'EOF'
-- arg: session folder, name, rate, sine file, frames
local dir, name, rate, wav, frames = arg[1], arg[2], tonumber(arg[3]), arg[4], arg[5]
assert(create_session(dir, name, rate), "session not created")
local tracks = Session:new_audio_track(2, 2, nil, 1, "Sig", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
assert(tracks:size() == 1, "track not created")
-- Wired to the master bus here: Ardour's own connecting runs later, on another thread.
local out = tracks:front():output()
out:disconnect_all(nil)
for i = 1, 2 do out:connect(out:audio(i - 1), "Master/audio_in " .. i, nil) end
assert(out:audio(0):connected_to("Master/audio_in 1") and out:audio(1):connected_to("Master/audio_in 2"), "track not wired")
Session:save_state("", false, false, false, false, false)
-- The sine as an embedded file on the track's playlist, with the session range around it,
-- written as Ardour writes imported regions (its headless tools have no import).
local file = dir .. "/" .. name .. ".ardour"
local f = assert(io.open(file)); local x = f:read("a"); f:close()
local playlist = assert(x:match('<Route [^>]*name="Sig"[^>]*audio%-playlist="(%d+)"'), "no playlist")
local function region(id, whole)
  return string.format('<Region name="sine" muted="0" opaque="1" locked="0" video-locked="0" automatic="0" whole-file="%d" import="1" external="1" sync-marked="0" left-of-split="0" right-of-split="0" hidden="0" position-locked="0" valid-transients="0" start="0" length="%s" position="0" sync-position="0" ancestral-start="0" ancestral-length="0" stretch="1" shift="1" layering-index="0" envelope-active="0" default-fade-in="0" default-fade-out="0" fade-in-active="0" fade-out-active="0" scale-amplitude="1" id="%d" type="audio" first-edit="nothing" source-0="90001" source-1="90002" master-source-0="90001" master-source-1="90002" channels="2"/>', whole, frames, id)
end
local n1, n2, n3, n4
x, n1 = x:gsub("<Sources/>", function() return string.format('<Sources><Source name="%s" type="audio" flags="" id="90001" channel="0" origin="%s"/><Source name="%s" type="audio" flags="" id="90002" channel="1" origin="%s"/></Sources>', wav, wav, wav, wav) end, 1)
x, n2 = x:gsub("<Regions/>", function() return "<Regions>" .. region(90003, 1) .. "</Regions>" end, 1)
x, n3 = x:gsub("<Locations/>", function() return string.format('<Locations><Location id="90005" name="session" start="0" end="%s" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/></Locations>', frames) end, 1)
x, n4 = x:gsub('(<Playlist id="' .. playlist .. '"[^>]*)/>', function(head) return head .. ">" .. region(90004, 0) .. "</Playlist>" end, 1)
assert(n1 + n2 + n3 + n4 == 4, "session file not as expected")
f = assert(io.open(file, "w")); f:write(x); f:close()
print("CHECK ok session created with a stereo track playing the sine")
io.stdout:flush()
EOF

cat > "$work/lua/common.lua" <<'EOF'
function check(ok, what) print(string.format("CHECK %s %s", ok and "ok" or "failed", what)) end
function value(key, v) print(string.format("VALUE %s %s", key, tostring(v))) end
function params(p, tag)
  local pl = p:to_insert():plugin(0)
  for i = 0, pl:parameter_count() - 1 do
    value(tag .. "." .. pl:parameter_label(i), ARDOUR.LuaAPI.get_processor_param(p, i, true))
  end
end
EOF

cat > "$work/lua/session.lua" <<'EOF'
-- arg: session folder, name, common.lua
dofile(arg[3])
assert(load_session(arg[1], arg[2]), "session not loaded")
local listed = false
for info in ARDOUR.LuaAPI.list_plugins():iter() do
  if info.type == ARDOUR.PluginType.VST3 and info.name == "VIRN" then
    listed = true
    value("listed", string.format("%s by %s, %s, %d in %d out", info.name, info.creator, info.category,
                                  info.n_inputs:n_audio(), info.n_outputs:n_audio()))
  end
end
check(listed, "Ardour lists VIRN among its VST3 plug-ins")
local p = ARDOUR.LuaAPI.new_plugin(Session, "VIRN", ARDOUR.PluginType.VST3, "")
assert(not p:isnil(), "VIRN not made")
check(Session:route_by_name("Sig"):add_processor_by_index(p, 0, nil, true) == 0, "VIRN inserted on the track")
local pl = p:to_insert():plugin(0)
value("inserted", string.format("%s by %s, %d host parameters", pl:name(), pl:maker(), pl:parameter_count()))
params(p, "default")
check(Session:save_state("default", false, false, false, false, false) == 0, "saved with the default program")

local program = pl:preset_by_label("Mastering")
check(program ~= nil and pl:load_preset(program), "program \"Mastering\" chosen from the plug-in's program list")
params(p, "program")
-- Meterin falls from 1 to 0 over the ten seconds.
local frames = Session:current_end_sample()
local _, cl = ARDOUR.LuaAPI.plugin_automation(p, 0)
cl:clear_list()
for i = 0, 4 do cl:add(Temporal.timepos_t(math.floor(i * frames / 4)), 1 - i / 4, false, true) end
local ac = p:to_insert():to_automatable():automation_control(
  Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, 0), false)
ac:set_automation_state(ARDOUR.AutoState.Play)
check(Session:save_state("automated", false, false, false, false, false) == 0, "saved with the program and the automation")

-- Real time, as a user plays it: the automation reaches the instance while it processes.
Session:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
sleep(0.5)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
sleep(2.5)
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
sleep(0.5)
value("stopped-at", Session:transport_sample())
-- The value stays where the automation left it, so a reload has nothing to re-read.
ac:set_automation_state(ARDOUR.AutoState.Off)
params(p, "saved")
check(Session:save_state("checked", false, false, false, false, false) == 0, "saved after playing")
EOF

cat > "$work/lua/reload.lua" <<'EOF'
-- arg: session folder, snapshot to load, snapshot to save, common.lua
dofile(arg[4])
assert(load_session(arg[1], arg[2]), "session not loaded")
local p = Session:route_by_name("Sig"):nth_plugin(0)
check(not p:isnil() and p:name() == "VIRN", "VIRN back on the track after reloading")
params(p, "reloaded")
check(Session:save_state(arg[3], false, false, false, false, false) == 0, "reloaded session saved again")
EOF

echo "session:"
lua_run "$work/create.log" lenient "$work/lua/create.lua" "$session" check $rate "$sine" $frames
lua_run "$work/session.log" strict "$work/lua/session.lua" "$session" check "$work/lua/common.lua"
render default
render automated

echo "reload:"
lua_run "$work/reload.log" strict "$work/lua/reload.lua" "$session" checked reloaded "$work/lua/common.lua"
chunk "$session/checked.ardour" "$work/saved.vstpreset"
chunk "$session/reloaded.ardour" "$work/reloaded.vstpreset"
check "$([ -s "$work/saved.vstpreset" ] && cmp -s "$work/saved.vstpreset" "$work/reloaded.vstpreset" && echo ok || echo failed)" \
  "the reloaded instance saves its state byte-identically ($(stat -c %s "$work/saved.vstpreset") bytes)"
for id in 0 1; do
  before=$(port "$session/checked.ardour" $id)
  after=$(port "$session/reloaded.ardour" $id)
  inside=$(restored "$work/saved.vstpreset" $id)
  insideAfter=$(restored "$work/reloaded.vstpreset" $id)
  echo "  parameter $id: Ardour $before before, $after after; the state holds $inside before, $insideAfter after"
  check "$([ -n "$inside" ] && [ "$inside" = "$insideAfter" ] && echo ok || echo failed)" \
    "the plug-in's value of parameter $id equal after reloading"
  # Ardour reads the values back from the restored instance.
  check "$(awk -v a="$after" -v b="$insideAfter" 'BEGIN { d = a - b; print (a != "" && b != "" && d < 1e-4 && d > -1e-4) ? "ok" : "failed" }')" \
    "Ardour's value of parameter $id after reloading is the instance's"
done
program=$(value "$work/session.log" program.Meterin)
saved=$(value "$work/session.log" saved.Meterin)
inside=$(restored "$work/saved.vstpreset" 0)
# Inside the plug-in "Meterin" is a list of 14 entries: a host value lands on the nearest.
agree=$(awk -v a="$saved" -v b="$inside" -v p="$program" 'BEGIN {
  d = a - b; if (d < 0) d = -d; q = b - p; if (q < 0) q = -q
  print (a != "" && b != "" && d <= 0.5 / 13 + 1e-4 && q > 0.05) ? "ok" : "failed" }')
check "$agree" "the automation reached the instance: Meterin $saved in Ardour, $inside in its state (program's $program)"
render reloaded

if [ $failures -eq 0 ]; then
  echo "all checks passed"
else
  echo "$failures check(s) FAILED"
  exit 1
fi
