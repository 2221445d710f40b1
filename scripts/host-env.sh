# Shared by the host checks (source it): a work folder, the processes started here stopped in
# reverse order on exit, a private JACK dummy server and a private X server.
work=$(mktemp -d)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; sleep 0.2; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# start_jack NAME RATE: a fixed server name, so JACK reuses its registry slot. A client may
# stall for seconds on a busy machine: JACK waits for it rather than dropping it as a zombie.
start_jack() {
    export JACK_DEFAULT_SERVER="$1"
    jackd --no-realtime -t 10000 -n "$1" -d dummy -r "$2" -p 256 > "$work/jackd.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do jack_lsp > /dev/null 2>&1 && break; sleep 0.2; done
}

start_xvfb() {
    mkfifo "$work/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    pids+=($!)
    export DISPLAY=":$(timeout 20 head -n 1 "$work/display")"
}
