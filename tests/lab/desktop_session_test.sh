#!/usr/bin/env bash
# The dialer on a desktop as a user has one: a virtual X server with the
# openbox window manager, which places and frames the windows, and a system
# tray (trayer) that takes the dialer's icon. There the program itself, as
# a newcomer starts it, logs in from the keyboard; its About box must open
# centred on the window and its menu under the menu button (placed by the
# window manager, the window's own idea of its place can be wrong), and
# once the window is dragged far, the About box centred on its new place;
# in that drag and a second one the window moves as far as the pointer;
# then the sessions of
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
# Whether the box, with the frame openbox put round it, is centred on the
# window as the X server shows them. Qt learns the size of the box's frame
# only once the box is mapped: the box may be off the window's centre by up
# to half that frame.
box_centred() {
    local box=$1 box_x box_y box_width box_height frame_left frame_right frame_top frame_bottom dx dy
    read -r box_x box_y box_width box_height < <(xwininfo -id "$box" |
        sed -n 's/^ *Absolute upper-left [XY]: *//p; s/^ *Width: *//p; s/^ *Height: *//p' | paste -sd' ')
    IFS=', ' read -r frame_left frame_right frame_top frame_bottom < <(xprop -id "$box" _NET_FRAME_EXTENTS | sed 's/.*= *//')
    box_centre_x=$((box_x - frame_left + (box_width + frame_left + frame_right) / 2))
    box_centre_y=$((box_y - frame_top + (box_height + frame_top + frame_bottom) / 2))
    dx=$((box_centre_x - window_centre_x)) dy=$((box_centre_y - window_centre_y))
    ((dx < 0 ? -dx <= (frame_left + frame_right) / 2 + 1 : dx <= (frame_left + frame_right) / 2 + 1)) &&
        ((dy < 0 ? -dy <= (frame_top + frame_bottom) / 2 + 1 : dy <= (frame_top + frame_bottom) / 2 + 1))
}
# A box of the window's own, About from its button, opens centred on the
# window at (at_x, at_y) as the X server shows it; it is closed again.
about_centred() {
    local where=$1 at_x=$2 at_y=$3 about left top width height
    IFS=, read -r _ left top width height _ < <(sed -n 's/^37=//p' "$HB_SOURCE_DIR/resources/skin/skin.ini")
    xdotool mousemove $((at_x + left + width / 2)) $((at_y + top + height / 2)) click 1
    wait_for others
    about=$(others | head -1)
    wait_for bash -c "xprop -id $about _NET_FRAME_EXTENTS | grep -q ="
    window_centre_x=$((at_x + main_width / 2)) window_centre_y=$((at_y + main_height / 2))
    # The box settles where it belongs once openbox has framed and placed
    # it; it is looked at until it is there, or the wait gives up.
    if ! wait_for box_centred "$about"; then
        box_centred "$about" || true
        echo "the About box is centred at $box_centre_x,$box_centre_y, not on the window's centre" \
            "$window_centre_x,$window_centre_y (window $where at $at_x,$at_y)"
        exit 1
    fi
    xdotool key Escape
    echo "the About box opened centred on the window $where at $box_centre_x,$box_centre_y"
    no_about() { ! others; }
    wait_for no_about
}
eval "$(xdotool getwindowgeometry --shell "$main")"
placed_x=$X placed_y=$Y main_width=$WIDTH main_height=$HEIGHT
about_centred "placed by the window manager" "$placed_x" "$placed_y"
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
no_menu() { ! others; }
wait_for no_menu

# Dragged by its surface as a user drags it, the window manager moving it:
# the pointer moves with the button held until the window has started to
# follow, then on to a place far from the first, and the button goes up
# once the window is there. The window must move as far as the pointer
# does from the first step on: a window manager told a wrong start for the
# pointer makes the window leap by the error. Each drag goes to the side
# of the screen farther from where the window is, well inside the screen.
place() { xdotool getwindowgeometry --shell "$main" | sed -n 's/^[XY]=//p' | paste -sd,; }
eval "$(xwininfo -root | sed -n 's/^ *Width: */screen_width=/p; s/^ *Height: */screen_height=/p')"
drag_across() {
    local which=$1 from_x from_y grip_x grip_y follow_x follow_y pointer_x pointer_y side target_x to_x
    local target_y=100
    eval "$(xdotool getwindowgeometry --shell "$main")"
    from_x=$X from_y=$Y
    grip_x=$((from_x + main_width / 2)) grip_y=$((from_y + 4))
    xdotool mousemove "$grip_x" "$grip_y" mousedown 1
    follows() {
        [ "$(place)" != "$from_x,$from_y" ] && return 0
        xdotool mousemove_relative -- 3 2
        return 1
    }
    wait_for follows
    # The window manager keeps the window at a fixed distance from the
    # pointer once it has it: the distance at which the button went down,
    # give or take the way the pointer went before it was handed over (the
    # drag distance, 10 px, and a step).
    eval "$(xdotool getwindowgeometry --shell "$main")"
    follow_x=$X follow_y=$Y
    eval "$(xdotool getmouselocation --shell)"
    pointer_x=$X pointer_y=$Y
    local off_x=$((follow_x - from_x - (pointer_x - grip_x)))
    local off_y=$((follow_y - from_y - (pointer_y - grip_y)))
    if ((off_x * off_x + off_y * off_y > 16 * 16)); then
        xdotool mouseup 1
        echo "the $which drag moved the window from $from_x,$from_y to $follow_x,$follow_y" \
            "while the pointer went from $grip_x,$grip_y to $pointer_x,$pointer_y"
        exit 1
    fi
    # The pointer goes where that distance puts the window well inside the
    # screen at its left or right, whichever is farther from where the
    # window was and can be reached with the pointer on the screen.
    local sides=(40 $((screen_width - main_width - 40)))
    ((from_x > screen_width / 2 - main_width / 2)) || sides=("${sides[1]}" "${sides[0]}")
    target_x=
    for side in "${sides[@]}"; do
        to_x=$((pointer_x + side - follow_x))
        ((to_x >= 0 && to_x < screen_width)) && { target_x=$side; break; }
    done
    [ -n "$target_x" ] || { echo "the window followed the pointer from $((follow_x - pointer_x)) px away"; exit 1; }
    xdotool mousemove "$to_x" $((pointer_y + target_y - follow_y))
    at_target() { [ "$(place)" = "$target_x,$target_y" ]; }
    wait_for at_target
    xdotool mouseup 1
    echo "the $which drag moved the window with the pointer from $from_x,$from_y to $target_x,$target_y"
}
drag_across first
# A box of the window's own (About, from its button) opens centred on where
# the window now is.
eval "$(xdotool getwindowgeometry --shell "$main")"
moved_x=$X moved_y=$Y
about_centred "dragged" "$moved_x" "$moved_y"
drag_across second
kill "$dialer_pid"
wait "$dialer_pid" 2>/dev/null || true

HB_DESKTOP_SESSION=1 "$bin" --gtest_filter='DesktopSession.*' --gtest_brief=1
