#!/usr/bin/env bash
# Web pop-ups under make run as root: scripts/run-dialer, run as root for a
# user who asked through sudo, starts the dialer as that user (really root,
# as root); and such a user's pop-up opens with the web engine's sandbox on
# (tests/dialer/webhost/web_popup_test.cpp, WebPopupsAsUser) on a virtual X
# server inside a network namespace with only loopback. The user is one of
# the test's own, made here and removed at the end.
set -euo pipefail
source_dir="${HB_SOURCE_DIR:?}"
build="${HB_BINARY_DIR:?}"
bin="$build/tests/dialer/webhost/test_dialer_webhost"
[ -x "$bin" ] || { echo "missing $bin"; exit 1; }
[ "$(id -u)" = 0 ] || { echo "needs root to make a user of its own"; exit 77; }
for tool in useradd userdel runuser unshare ip xvfb-run; do
    command -v "$tool" >/dev/null || { echo "$tool not installed"; exit 77; }
done

tmp=$(mktemp -d)
user="hbpop$$"
cleanup() {
    # Whatever of the test's own user is still there (each by its id).
    for pid in $(pgrep -u "$user" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
    userdel "$user" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
chmod 755 "$tmp"
useradd -M -d "$tmp/home" -s /usr/sbin/nologin "$user"
mkdir -m 700 "$tmp/home"
chown "$user:" "$tmp/home"
if ! runuser -u "$user" -- test -x "$bin"; then
    echo "the build folder $build cannot be reached by other users"
    exit 77
fi

# A build whose dialer only writes down who runs it.
fake="$tmp/build"
mkdir -p "$fake/dialer" "$fake/out"
chmod 777 "$fake/out"
cat >"$fake/dialer/Halvix_Brio" <<'EOF'
#!/bin/sh
id -un >"$(dirname "$0")/../out/user"
EOF
chmod 755 "$fake/dialer/Halvix_Brio"
ran_as() {
    rm -f "$fake/out/user"
    env -u SUDO_USER "$@" DISPLAY=:99 PROVIDER=skin timeout 60 "$source_dir/scripts/run-dialer" "$fake"
    cat "$fake/out/user"
}
fault=0
got=$(ran_as SUDO_USER="$user")
[ "$got" = "$user" ] || { echo "FAIL: under sudo the dialer ran as '$got', not as $user"; fault=1; }
got=$(ran_as)
[ "$got" = root ] || { echo "FAIL: really root, the dialer ran as '$got'"; fault=1; }

# The pop-up itself, as the user, with the sandbox on.
if ! unshare -n -- sh -c '
    ip link set lo up &&
    exec runuser -u "$1" -- env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR \
        HOME="$2" HB_POPUP_USER_SESSION=1 QT_QPA_PLATFORM=xcb \
        timeout -s KILL 150 xvfb-run -a -s "-screen 0 1024x768x24" \
        "$3" --gtest_filter="WebPopupsAsUser.*" --gtest_brief=1' \
    sh "$user" "$tmp/home" "$bin"; then
    echo "FAIL: the user's pop-up did not open"
    fault=1
fi
exit "$fault"
