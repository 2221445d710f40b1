#!/usr/bin/env bash
# What the plug-in costs in a real LV2 host: jalv under a JACK dummy server, with a model trained
# by the offline tool restored through LV2 state, and guitarix's amplifier (guitarix-lv2,
# installed by scripts/install-deps.sh --hosts) measured the same way beside it. The figure is the
# jalv process's CPU time (every thread, from /proc/PID/task/*/schedstat) per second of audio,
# median of RUNS runs of SECONDS seconds each, after two seconds of warm-up; a metronome's bursts
# play into the input. Prints a Markdown table.
# Usage: scripts/host-cpu.sh BUILD_DIR LV2_URI [SECONDS] [RUNS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
uri=${2:?"usage: scripts/host-cpu.sh BUILD_DIR LV2_URI [SECONDS] [RUNS]"}
seconds=${3:-10}
runs=${4:-3}
amp_uri="http://guitarix.sourceforge.net/plugins/gx_amp#GUITARIX"
here=$(cd "$(dirname "$0")" && pwd)
export LV2_PATH="$build/VandrelQuorvana_artefacts/Release/LV2:/usr/lib/lv2:/usr/local/lib/lv2"
source "$here/host-env.sh"

"$build/tools/quorvana-demo-audio" "$work" 8 > /dev/null
"$build/tools/quorvana-match" --reference "$work/reference.wav" --playing "$work/playing.wav" --category lead \
    --distortion 0.8 --detail 0.3 --save-model "$work/tone.vqs" --threads 2 > /dev/null 2>&1
# Only the live path is measured: without its reference no restored instance imports one.
rm "$work/reference.wav"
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

cpu_ns() {   # every thread's time on a CPU so far
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f", s }'
}

# measure NAME URI [JALV OPTIONS]: CPU s per audio s of one jalv run with the plug-in playing.
measure() {
    local name=$1 plugin=$2; shift 2
    rm -f "$work/commands"; mkfifo "$work/commands"
    exec 4<>"$work/commands"   # jalv quits at the end of its input: a pipe that stays open
    jalv "$@" -n "$name" "$plugin" < "$work/commands" > "$work/jalv_$name.log" 2>&1 &
    local pid=$!
    pids+=($pid)
    # The client may show before its ports: wait for its input.
    local input=""
    for _ in $(seq 50); do
        input=$(jack_lsp 2>/dev/null | grep "^$name:" | grep -i -m 1 'in' || true)
        [ -n "$input" ] && break
        sleep 0.2
    done
    [ -n "$input" ] || { echo "jalv did not load $plugin" >&2; cat "$work/jalv_$name.log" >&2; exit 1; }
    jack_connect metro:240_bpm "$input"
    sleep 2
    local before after
    before=$(cpu_ns "$pid")
    sleep "$seconds"
    after=$(cpu_ns "$pid")
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    exec 4>&-
    awk -v a="$after" -v b="$before" -v s="$seconds" 'BEGIN { printf "%.4f\n", (a - b) / 1e9 / s }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# JUCE's X connection, opened when jalv loads the plug-in, goes to a display of our own.
start_xvfb
have_amp=1
lv2info "$amp_uri" > /dev/null 2>&1 || have_amp=0
echo "| host, rate/block | Vandrel Quorvana, trained model | guitarix gx_amp |"
echo "|---|---|---|"
for period in 512 128; do
    export JACK_DEFAULT_SERVER=vqcpu
    jackd --no-realtime -t 10000 -n vqcpu -d dummy -r 48000 -p "$period" > "$work/jackd.log" 2>&1 &
    jackd_pid=$!
    pids+=($jackd_pid)
    for _ in $(seq 50); do jack_lsp > /dev/null 2>&1 && break; sleep 0.2; done
    jack_metro -n metro -b 240 -f 880 -A 0.5 -D 200 -a 30 -d 30 > /dev/null 2>&1 &
    metro_pid=$!
    pids+=($metro_pid)
    ours=() amp=()
    for run in $(seq "$runs"); do
        ours+=("$(measure "quorvana_$run" "$uri" -l "$state")")
        [ $have_amp -eq 0 ] || amp+=("$(measure "gxamp_$run" "$amp_uri")")
    done
    ours_median=$(printf '%s\n' "${ours[@]}" | median)
    amp_median="not installed"
    [ $have_amp -eq 0 ] || amp_median=$(printf '%s\n' "${amp[@]}" | median)
    echo "| jalv, 48 kHz/$period | $ours_median (runs: ${ours[*]}) | $amp_median${amp:+ (runs: ${amp[*]})} |"
    kill "$metro_pid" "$jackd_pid" 2>/dev/null || true
    wait "$metro_pid" "$jackd_pid" 2>/dev/null || true
done
