#!/usr/bin/env bash
# An LV2 host restores the player's work: a model saved by the offline tool, written as an LV2
# state the way the plug-in stores it (its state string), is loaded by jalv with -l and shapes
# the sound. A metronome's smooth 880 Hz bursts go through a fresh plug-in (the untrained chain
# clips them softly) and through the restored lead model at full Distortion, which clips them
# far harder.
# Usage: scripts/lv2-state-check.sh BUILD_DIR LV2_URI
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
uri=${2:?"usage: scripts/lv2-state-check.sh BUILD_DIR LV2_URI"}
here=$(cd "$(dirname "$0")" && pwd)
export LV2_PATH="$build/VandrelQuorvana_artefacts/Release/LV2"
source "$here/host-env.sh"

"$build/tools/quorvana-demo-audio" "$work" 8 > /dev/null
"$build/tools/quorvana-match" --reference "$work/reference.wav" --playing "$work/playing.wav" --category lead \
    --distortion 1 --save-model "$work/tone.vqs" --threads 2 > /dev/null 2>&1

state="$work/state"
mkdir -p "$state"
cat > "$state/manifest.ttl" <<TTL
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<state.ttl> a pset:Preset ; lv2:appliesTo <$uri> ; rdfs:seeAlso <state.ttl> .
TTL
cat > "$state/state.ttl" <<TTL
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .
<> a pset:Preset ; lv2:appliesTo <$uri> ;
    state:state [ <$uri:StateString> "$(python3 "$here/juce-base64.py" enc "$work/tone.vqs")" ] .
TTL

# JUCE's X connection, opened when jalv loads the plug-in, goes to a display of our own.
start_xvfb
start_jack vqlv2state 48000
jack_metro -n metro -b 240 -f 880 -A 0.5 -D 200 -a 30 -d 30 > /dev/null 2>&1 &
pids+=($!)

# harmonics RUN [JALV OPTIONS]: the power of harmonics 2 to 5 of 880 Hz over the fundamental's,
# in dB, in 3 s of the plug-in's output.
harmonics() {
    local run=$1; shift
    rm -f "$work/commands"; mkfifo "$work/commands"
    exec 4<>"$work/commands"   # jalv quits at the end of its input: a pipe that stays open
    jalv "$@" -n "quorvana_$run" "$uri" < "$work/commands" > "$work/jalv_$run.log" 2>&1 &
    local jalv_pid=$!
    pids+=($jalv_pid)
    local ports=""
    for _ in $(seq 50); do ports=$(jack_lsp 2>/dev/null || true); grep -q "^quorvana_$run:" <<< "$ports" && break; sleep 0.2; done
    grep -q "^quorvana_$run:" <<< "$ports" || { echo "jalv did not load the plug-in ($run)" >&2; cat "$work/jalv_$run.log" >&2; exit 1; }
    sleep 1   # the restored state is applied off the audio thread
    jack_connect metro:240_bpm "$(grep "^quorvana_$run:" <<< "$ports" | grep -i -m 1 'in')"
    jack_rec -f "$work/out_$run.wav" -d 3 "$(grep "^quorvana_$run:" <<< "$ports" | grep -i -m 1 'out')" > /dev/null 2>&1 || true
    kill "$jalv_pid" 2>/dev/null || true
    wait "$jalv_pid" 2>/dev/null || true
    exec 4>&-
    python3 - "$work/out_$run.wav" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1])
rate, raw = w.getframerate(), w.readframes(w.getnframes())
if w.getsampwidth() == 4:
    x = [v / 2**31 for v in struct.unpack('<%di' % (len(raw) // 4), raw)]
else:
    x = [v / 2**15 for v in struct.unpack('<%dh' % (len(raw) // 2), raw)]
def power(f):   # Goertzel: the bursts repeat at 4 Hz, so 880 Hz and its harmonics are exact lines
    c = 2 * math.cos(2 * math.pi * f / rate); s1 = s2 = 0.0
    for v in x:
        s1, s2 = v + c * s1 - s2, s1
    return s1 * s1 + s2 * s2 - c * s1 * s2
fundamental = power(880)
if fundamental < 1e-3:
    print("silent")
else:
    print("%.1f" % (10 * math.log10(sum(power(880 * k) for k in range(2, 6)) / fundamental + 1e-30)))
PY
}

dry=$(harmonics fresh)
restored=$(harmonics restored -l "$state")
echo "harmonics over the fundamental: fresh plug-in $dry dB, restored model $restored dB"
[ "$dry" != silent ] && [ "$restored" != silent ] || { echo "no sound through the plug-in"; exit 1; }
awk -v d="$dry" -v r="$restored" 'BEGIN { exit !(r > d + 6) }' \
    || { echo "the restored state did not shape the sound"; exit 1; }
echo "jalv restored the saved model"
