#!/bin/sh
# Runs a command with an X display. When DISPLAY is unset it starts a private Xvfb on a free
# display number, runs the command against it and stops that server (by its pid) afterwards.
#
# Used by CTest for the test programs whose "Display" suites open windows. Listing tests and
# runs filtered to suites without "Display" in their name go straight through, so only the
# tests that need a screen pay for starting a server.
set -u

if [ $# -eq 0 ]; then
    echo "usage: $0 command [args...]" >&2
    exit 2
fi

need_display=1
for arg in "$@"; do
    case "$arg" in
        --gtest_list_tests) need_display=0 ;;
        --gtest_filter=*Display*) ;;
        --gtest_filter=*) need_display=0 ;;
    esac
done

if [ -n "${DISPLAY:-}" ]; then
    if [ "$need_display" -eq 1 ] && command -v flock >/dev/null 2>&1; then
        # Display tests move the one shared pointer: take turns on an existing display.
        lock="${TMPDIR:-/tmp}/vq-display-$(printf '%s' "$DISPLAY" | tr -c 'A-Za-z0-9' '_').lock"
        exec flock "$lock" "$@"
    fi
    exec "$@"
fi

# JUCE falls back to ":0.0" when DISPLAY is unset, which may be another run's private server
# that vanishes mid-test. A name that cannot be opened keeps headless runs off every server.
if [ "$need_display" -eq 0 ]; then
    DISPLAY=":none" exec "$@"
fi

if ! command -v Xvfb >/dev/null 2>&1; then
    echo "$0: Xvfb is not installed (Debian package xvfb)" >&2
    exit 1
fi

workdir=$(mktemp -d)
xvfb_pid=
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# -displayfd makes the server pick a free number and report it once it accepts connections;
# -noreset keeps the atoms interned below after their client has gone.
mkfifo "$workdir/display"
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$workdir/display" 2>"$workdir/xvfb.log" &
xvfb_pid=$!
number=$(timeout 20 head -n 1 "$workdir/display")

if [ -z "$number" ]; then
    echo "$0: Xvfb did not start:" >&2
    cat "$workdir/xvfb.log" >&2
    exit 1
fi

DISPLAY=":$number"
export DISPLAY

# A bare server has no window manager, so the WM_* and _NET_WM_* atoms do not exist yet, and
# JUCE 7 sets WM_PROTOCOLS on every new window without checking: an X error ends the program.
# Interning them first (xprop, Debian package x11-utils) gives the server a desktop's atoms.
for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW WM_CHANGE_STATE WM_STATE _NET_WM_PING \
            _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_STATE _NET_WM_STATE_HIDDEN; do
    if ! xprop -root -f _VQ_WM_ATOM 32a -set _VQ_WM_ATOM "$atom"; then
        echo "$0: could not prepare the X server (is x11-utils installed?)" >&2
        exit 1
    fi
done

"$@"
