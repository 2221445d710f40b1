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

if [ -n "${DISPLAY:-}" ] || [ "$need_display" -eq 0 ]; then
    exec "$@"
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

# -displayfd makes the server pick a free number and report it once it accepts connections.
mkfifo "$workdir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$workdir/display" 2>"$workdir/xvfb.log" &
xvfb_pid=$!
number=$(timeout 20 head -n 1 "$workdir/display")

if [ -z "$number" ]; then
    echo "$0: Xvfb did not start:" >&2
    cat "$workdir/xvfb.log" >&2
    exit 1
fi

DISPLAY=":$number"
export DISPLAY
"$@"
