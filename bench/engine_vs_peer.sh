#!/usr/bin/env bash
# Side by side: engine-cli and baresip against the same local SIPp
# (registrar with 401, callee with 407/100/180/200 and RTP echo), inside a
# loopback-only network namespace. Prints register time, dial to ACK,
# resident memory idle and in a call, CPU over a 20 s G.711 call, with ratios.
#
# usage: bench/engine_vs_peer.sh [BUILD_DIR] [RUNS]   (as root)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build=${1:-$source_dir/build}
runs=${2:-3}
cli="$build/tests/tools/engine-cli"
[ -x "$cli" ] || { echo "no engine-cli in $build (build first)" >&2; exit 1; }
command -v baresip >/dev/null || { echo "baresip is not installed (scripts/install-deps)" >&2; exit 1; }
work=$(mktemp -d /tmp/hb-bench.XXXXXX)
ns="hb-bench-$$"
ip netns add "$ns"
trap 'ip netns del "$ns" 2>/dev/null || true; rm -rf "$work"' EXIT
ip -n "$ns" link set lo up
timeout -s KILL 600 ip netns exec "$ns" python3 "$here/engine_vs_peer.py" "$cli" "$source_dir" "$work" "$runs"
