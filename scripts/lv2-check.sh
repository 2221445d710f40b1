#!/usr/bin/env bash
# Loads the LV2 bundle in real LV2 hosts: lists it with lilv, then runs it in jalv under a
# JACK dummy server at 44.1 and 48 kHz, feeds it a metronome and checks that sound comes out.
# Usage: scripts/lv2-check.sh BUILD_DIR LV2_URI (CTest passes both from the build)
set -euo pipefail
build=${1:-build}
bundle_dir="$(cd "$build/VandrelQuorvana_artefacts/Release/LV2" && pwd)"
uri=${2:?"usage: scripts/lv2-check.sh BUILD_DIR LV2_URI"}
export LV2_PATH="$bundle_dir"
source "$(dirname "$0")/host-env.sh"

# Take the whole listings first: grep -q would stop reading early and fail the pipe.
listing=$(lv2ls)
# lilv names a plug-in's class only with LV2's core description loaded (Debian's lv2-dev).
description=$(LV2_PATH="$bundle_dir:/usr/lib/lv2" lv2info "$uri")
grep -qx "$uri" <<< "$listing" || { echo "lv2ls does not list $uri"; exit 1; }
expect() { grep -q "$1" <<< "$description" || { echo "lv2info shows no \"$1\":"; echo "$description"; exit 1; }; }
expect "Name: *Vandrel Quorvana$"
expect "Class: *Simulator Plugin$"
expect "Author Homepage: *https://vandrel.dev/plugins/quorvana$"
expect "Author Email: *mailto:support@vandrel.dev$"
# The host parameters are declared for hosts to automate and save.
ttl=$(cat "$bundle_dir"/*/dsp.ttl)
writable=$(awk '/patch:writable/,/;/' <<< "$ttl")
for parameter in distortion detail volume model; do
    grep -q "plug:$parameter" <<< "$writable" || { echo "dsp.ttl declares no writable $parameter"; exit 1; }
done
echo "lilv lists and describes $uri, with its four host parameters"

# The window scales: hosts may resize it (its own corner grip asks them to) and set its scale.
ui_ttl=$(cat "$bundle_dir"/*.lv2/ui.ttl)
grep -A1 "lv2:optionalFeature" <<< "$ui_ttl" | grep -q "ui:resize ," || { echo "ui.ttl does not offer ui:resize:"; echo "$ui_ttl"; exit 1; }
grep -q "ui:scaleFactor" <<< "$ui_ttl" || { echo "ui.ttl does not take ui:scaleFactor"; exit 1; }
echo "the LV2 UI is resizable and takes the host's scale"

# JUCE's X connection, opened when jalv loads the plug-in, goes to a display of our own: without
# one JUCE tries :0, where another test's short-lived server may be, and loses jalv with it.
start_xvfb
xvfb_pid=${pids[-1]}
for rate in 44100 48000; do
    server="vqlv2check_$rate"   # a fixed name: JACK reuses its registry slot
    export JACK_DEFAULT_SERVER="$server"
    jackd --no-realtime -t 10000 -n "$server" -d dummy -r "$rate" -p 256 > "$work/jackd.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do jack_lsp > /dev/null 2>&1 && break; sleep 0.2; done

    # jalv reads commands on stdin and quits at its end; give it a pipe that stays open.
    rm -f "$work/commands"; mkfifo "$work/commands"
    exec 4<>"$work/commands"
    jalv -n quorvana "$uri" < "$work/commands" > "$work/jalv.log" 2>&1 &
    pids+=($!)
    ports=""
    for _ in $(seq 50); do ports=$(jack_lsp 2>/dev/null || true); grep -q '^quorvana:' <<< "$ports" && break; sleep 0.2; done
    grep -q '^quorvana:' <<< "$ports" || { echo "jalv did not load the plug-in at $rate Hz"; cat "$work/jalv.log"; exit 1; }

    jack_metro -n metro -b 240 -f 880 -A 0.5 > /dev/null 2>&1 &
    pids+=($!)
    sleep 1
    # On a busy machine the client's first port can show well before the others.
    in_port="" out_port=""
    for _ in $(seq 50); do
        ports=$(jack_lsp 2>/dev/null || true)
        in_port=$(grep '^quorvana:' <<< "$ports" | grep -i -m 1 'in' || true)
        out_port=$(grep '^quorvana:' <<< "$ports" | grep -i -m 1 'out' || true)
        [ -n "$in_port" ] && [ -n "$out_port" ] && grep -q '^metro:' <<< "$ports" && break
        sleep 0.2
    done
    [ -n "$in_port" ] && [ -n "$out_port" ] || { echo "jalv's ports did not all show at $rate Hz:"; echo "$ports"; cat "$work/jalv.log"; exit 1; }
    jack_connect metro:240_bpm "$in_port"
    jack_rec -f "$work/out_$rate.wav" -d 3 "$out_port" > /dev/null 2>&1 || true

    peak=$(python3 - "$work/out_$rate.wav" <<'PY'
import struct, sys, wave
w = wave.open(sys.argv[1])
raw = w.readframes(w.getnframes())
width = w.getsampwidth()
if width == 4:
    vals = [abs(v) for v in struct.unpack('<%di' % (len(raw) // 4), raw)]
    print(max(vals) / 2**31 if vals else 0)
else:
    vals = [abs(v) for v in struct.unpack('<%dh' % (len(raw) // 2), raw)]
    print(max(vals) / 2**15 if vals else 0)
PY
)
    echo "jalv at $rate Hz: output peak $peak"
    python3 -c "import sys; sys.exit(0 if float('$peak') > 0.01 else 1)" || { echo "no sound through the plug-in at $rate Hz"; exit 1; }

    for ((i = ${#pids[@]} - 1; i >= 1; i--)); do kill "${pids[i]}" 2>/dev/null || true; sleep 0.2; done
    wait "${pids[@]:1}" 2>/dev/null || true
    exec 4>&-
    pids=("$xvfb_pid")
done
echo "LV2 check passed"
