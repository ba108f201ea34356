#!/usr/bin/env bash
# The window tests of the keyboard, the context menu, the tooltips and the boxes' defaults again
# on a real X server with a window manager (Xvfb and openbox), as a desktop has them: there the
# window system activates the boxes, moves the focus and routes the shortcuts, not the offscreen
# platform.
#   under_xvfb.sh UI_TESTS GTEST_FILTER
set -euo pipefail
tests=$1
filter=$2
work=$(mktemp -d)
server=
manager=
finish() {
    [ -n "$manager" ] && kill "$manager" 2>/dev/null || true
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT
# A display of its own, whichever is free: Xvfb writes its number once it listens.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
openbox --sm-disable --config-file /dev/null >"$work/openbox.log" 2>&1 &
manager=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" ||
    { cat "$work/openbox.log" >&2; echo "openbox did not start" >&2; exit 1; }
QT_QPA_PLATFORM=xcb "$tests" --gtest_filter="$filter"
