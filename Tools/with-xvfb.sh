#!/usr/bin/env bash
# Runs a command with $DISPLAY on a private Xvfb: the server picks a free display number itself
# (-displayfd, so parallel runs never collide) and reports it only once it accepts connections.
# The server goes with the command, and with this script however it ends (the kernel ends the
# server when its parent goes, even on SIGKILL); the command's exit status is returned (77 when
# Xvfb is not installed, which CTest counts as skipped).
# Usage: Tools/with-xvfb.sh [--screen WxHxD] command [arguments...]
set -euo pipefail
screen=1280x1024x24
if [ "${1:-}" = "--screen" ]; then screen=$2; shift 2; fi
[ $# -gt 0 ] || { echo "usage: $0 [--screen WxHxD] command [arguments...]" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "Xvfb is not installed (Tools/install-deps.sh)" >&2; exit 77; }

# The number comes back through a pipe, not a named one: nothing is left in /tmp however this
# script ends.
exec {numbers}< <(exec setpriv --pdeathsig TERM Xvfb -displayfd 1 -noreset -nolisten tcp -screen 0 "$screen" 2>/dev/null)
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null' EXIT
number=""
if read -r -t 20 number <&"$numbers"; then :; fi
[ -n "$number" ] || { echo "Xvfb did not start" >&2; exit 2; }
DISPLAY=":$number" "$@" {numbers}<&-
