#!/usr/bin/env bash
# Installing: `cmake --install --prefix` elsewhere registers the web dialing
# control in that prefix's etc/; the Debian package of this build folder
# (cpack -G DEB) installed on this machine with dpkg registers it for every
# user in /etc/Halvix_Brio, a fresh user starts the installed dialer on a
# virtual X server and meets no box, and the package removed leaves nothing
# behind: none of its files, no classes file. Needs root (dpkg, a user of
# the test's own).
set -euo pipefail
build="${HB_BINARY_DIR:?}"
package=halvix-brio
[ "$(id -u)" = 0 ] || { echo "needs root to install a package"; exit 77; }
for tool in cmake cpack dpkg dpkg-deb dpkg-shlibdeps useradd userdel runuser xvfb-run; do
    command -v "$tool" >/dev/null || { echo "$tool not installed"; exit 77; }
done
if grep -qx 'HB_DEV_PROVIDER:BOOL=ON' "$build/CMakeCache.txt"; then
    echo "$build is configured with HB_DEV_PROVIDER, which is never packaged"
    exit 77
fi
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q installed; then
    echo "FAIL: $package is installed on this machine already; it is left alone"
    exit 1
fi

tmp=$(mktemp -d)
user="hbpkg$$"
installed=0
cleanup() {
    for pid in $(pgrep -u "$user" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
    userdel "$user" 2>/dev/null || true
    ((installed == 0)) || dpkg --purge "$package" >/dev/null 2>&1 || true
    rm -rf "$tmp"
}
trap cleanup EXIT
chmod 755 "$tmp"
# A sanitizer build's programs run here too; their leak check is not what
# this test is about.
export ASAN_OPTIONS=detect_leaks=0
fault=0
fail() { echo "FAIL: $*"; fault=1; }

# An installation elsewhere: its classes file under its own prefix.
prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; fail "cmake --install failed"; }
grep -qF "$prefix/lib/Halvix_Brio/libzemo.so" "$prefix/etc/Halvix_Brio/HKEY_CLASSES_ROOT.reg" 2>/dev/null ||
    fail "cmake --install --prefix $prefix did not register the control in $prefix/etc"

# The package.
mkdir "$tmp/package"
(cd "$tmp/package" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/package") \
    >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; echo "FAIL: cpack failed"; exit 1; }
deb=$(ls "$tmp/package/"*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libc6 libqt6widgets6 libportaudio2 libcurl4 libqt6webenginecore6-bin; do
    [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "the package does not depend on $needed: $depends"
done
dpkg-deb -c "$deb" | grep -q 'etc/Halvix_Brio' && fail "the package carries a classes file of its own"

installed=1
dpkg -i "$deb" >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; echo "FAIL: dpkg -i failed"; exit 1; }
files=$(dpkg -L "$package")
classes=/etc/Halvix_Brio/HKEY_CLASSES_ROOT.reg
grep -qF /usr/lib/Halvix_Brio/libzemo.so "$classes" 2>/dev/null ||
    fail "the package did not register the control in $classes"

# A fresh user starts the installed dialer: the control is found through
# the machine-wide file (its library is mapped) and no box appears (every
# error box is a line on the error output).
useradd -M -d "$tmp/home" -s /usr/sbin/nologin "$user"
mkdir -m 700 "$tmp/home"
chown "$user:" "$tmp/home"
runuser -u "$user" -- env -u XDG_RUNTIME_DIR -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u WAYLAND_DISPLAY \
    HOME="$tmp/home" QT_QPA_PLATFORM=xcb timeout -s KILL 120 \
    xvfb-run -a -s "-screen 0 1024x768x24" /usr/bin/Halvix_Brio >/dev/null 2>"$tmp/dialer.err" &
mapped=0
for _ in $(seq 600); do
    for pid in $(pgrep -u "$user" -x Halvix_Brio); do
        grep -q /usr/lib/Halvix_Brio/libzemo.so "/proc/$pid/maps" 2>/dev/null && mapped=1
    done
    ((mapped)) && break
    sleep 0.1
done
((mapped)) || fail "the installed dialer never loaded the control"
for pid in $(pgrep -u "$user"); do kill -KILL "$pid" 2>/dev/null || true; done
wait || true
grep 'error box shown' "$tmp/dialer.err" && fail "a fresh user met a box"

# Removed, nothing is left.
dpkg --purge "$package" >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; fail "dpkg --purge failed"; }
installed=0
while read -r path; do
    [ -d "$path" ] && continue
    [ -e "$path" ] || [ -L "$path" ] || continue
    fail "$path is left behind"
done <<<"$files"
for folder in /etc/Halvix_Brio /usr/lib/Halvix_Brio /usr/share/Halvix_Brio; do
    [ -e "$folder" ] && fail "$folder is left behind"
done
exit "$fault"
