#!/usr/bin/env bash
# The dialer on a desktop as a user has one: a virtual X server with the
# openbox window manager, which places and frames the windows, and a system
# tray (trayer) that takes the dialer's icon. There the program itself, as
# a newcomer starts it, logs in from the keyboard and its window's menu
# must open under the menu button (placed by the window manager, the
# window's own idea of its place can be wrong); then the sessions of
# tests/dialer/main/desktop_session_test.cpp run. Pictures of the screen
# go into $HB_DIALER_SHOTS (default: desktop-session/ in the build folder).
set -euo pipefail
bin="${HB_BINARY_DIR:?}/tests/test_dialer"
dialer="$HB_BINARY_DIR/dialer/Halvix_Brio"
for file in "$bin" "$dialer"; do [ -x "$file" ] || { echo "missing $file"; exit 1; }; done
if [ -z "${HB_DESKTOP_DISPLAY_UP:-}" ]; then
    for tool in xvfb-run openbox trayer xprop xwininfo xdotool; do
        command -v "$tool" >/dev/null || { echo "$tool not installed"; exit 77; }
    done
    export HB_DIALER_SHOTS="${HB_DIALER_SHOTS:-$HB_BINARY_DIR/desktop-session}"
    rm -rf "$HB_DIALER_SHOTS"
    exec env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb HB_DESKTOP_DISPLAY_UP=1 \
        timeout -s KILL 150 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0"
fi
# On the virtual display: the window manager, then the tray, each waited
# for until it has taken the screen, and ended by its id when the run ends.
mkdir -p "$HB_DIALER_SHOTS"
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
# Polls the condition every tenth of a second; gives up after a minute.
wait_for() {
    local tries=600
    until "$@" >/dev/null 2>&1; do
        ((--tries > 0)) || { echo "gave up waiting for: $*"; return 1; }
        sleep 0.1
    done
}
openbox --sm-disable >"$HB_DIALER_SHOTS/openbox.log" 2>&1 &
pids+=($!)
wait_for bash -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"
trayer --edge bottom --align right --widthtype request --height 24 \
    >"$HB_DIALER_SHOTS/trayer.log" 2>&1 &
pids+=($!)
wait_for bash -c "xwininfo -root -tree | grep -q '\"panel\"'"

# The program as a newcomer starts it, in a home of its own.
home=$(mktemp -d)
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$home"' EXIT
HOME="$home" "$dialer" >"$HB_DIALER_SHOTS/dialer.log" 2>&1 &
pids+=($!)
dialer_pid=$!
# The main window carries the skin's title; the program's other visible
# windows taller than the tray (its icon is one) are its login dialog and
# its pop-up menu.
main_window() { xdotool search --onlyvisible --name "Halvix Brio" 2>/dev/null | head -1 | grep .; }
wait_for main_window
main=$(main_window)
others() {
    local window found=1
    for window in $(xdotool search --onlyvisible --pid "$dialer_pid" 2>/dev/null); do
        [ "$window" = "$main" ] && continue
        eval "$(xdotool getwindowgeometry --shell "$window")"
        ((HEIGHT > 40)) && { echo "$window"; found=0; }
    done
    return $found
}
wait_for others
xdotool windowactivate --sync "$(others | head -1)"
xdotool type --delay 20 demo
xdotool key Tab
xdotool type --delay 20 1234
xdotool key Return
no_others() { ! others; }
wait_for no_others
eval "$(xdotool getwindowgeometry --shell "$main")"
placed_x=$X placed_y=$Y
# The menu button's rectangle in the window, from the default skin.
IFS=, read -r _ left top width height _ < <(sed -n 's/^33=//p' "${HB_SOURCE_DIR:?}/resources/skin/skin.ini")
xdotool mousemove $((placed_x + left + width / 2)) $((placed_y + top + height / 2)) click 1
wait_for others
want="$((placed_x + left)),$((placed_y + top + height))"
got=$(xdotool getwindowgeometry --shell "$(others | head -1)" | sed -n 's/^[XY]=//p' | paste -sd,)
if [ "$got" != "$want" ]; then
    echo "the menu opened at $got, not under its button at $want (window at $placed_x,$placed_y)"
    exit 1
fi
echo "the menu opened under its button at $got"
xdotool key Escape
kill "$dialer_pid"
wait "$dialer_pid" 2>/dev/null || true

HB_DESKTOP_SESSION=1 "$bin" --gtest_filter='DesktopSession.*' --gtest_brief=1
