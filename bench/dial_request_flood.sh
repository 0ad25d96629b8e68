#!/usr/bin/env bash
# Call set-up while dial requests pour in: engine-cli dials a local SIPp
# callee (407, 100, 180, 200) while a sender puts numbers on its
# dial-request socket at 0, 100 and 1000 a second, the rates interleaved in
# shuffled order round by round, inside a loopback-only network namespace.
# Prints the set-up time (the call command to the connected event) per rate
# as median [min..max], and what the flood adds to it against its goal.
#
# usage: bench/dial_request_flood.sh [BUILD_DIR] [ROUNDS, at least 7]   (as root)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-7}
((runs >= 7)) || runs=7
cli="$build/tests/tools/engine-cli"
[ -x "$cli" ] || { echo "no engine-cli in $build (build first)" >&2; exit 1; }
work=$(mktemp -d /tmp/hb-bench-dial.XXXXXX)
ns="hb-bench-dial-$$"
cleanup() {
  ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
ip netns add "$ns"
ip -n "$ns" link set lo up
timeout -s KILL 900 ip netns exec "$ns" python3 "$here/dial_request_flood.py" "$cli" "$here" "$work" "$runs"
