#!/usr/bin/env bash
# Whole-system check with a real audio server: JACK's dummy backend, a private X server, the
# standalone application started as on a player's first day (no settings file), a JACK client
# that plays a phrase into the application and records what comes out, and a comparison with
# the default chain's sound of that phrase. A muted input fails it (level -inf dB).
# Usage: scripts/e2e.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
app="$build/VandrelQuorvana_artefacts/Release/Standalone/Vandrel Quorvana"
helper="$build/tests/vq-e2e"
rate=48000
seconds=4
source "$(dirname "$0")/host-env.sh"
started=$(date +%s)
start_jack vqe2e "$rate"
start_xvfb

# A home of its own with no settings at all: the run is a player's first start, so the input
# must be live and the device chosen without anyone opening the audio settings.
export HOME="$work/home"
mkdir -p "$HOME"

"$app" > "$work/app.log" 2>&1 &
pids+=($!)
client=""
for _ in $(seq 100); do
    ports=$(jack_lsp 2>/dev/null || true)
    client=$(grep -v -e '^system:' -e '^vq-e2e' <<< "$ports" | grep -m 1 . | sed 's/:.*//') || true
    [ -n "$client" ] && break
    sleep 0.2
done
[ -n "$client" ] || { echo "the application did not open its JACK ports"; cat "$work/app.log" "$work/jackd.log"; exit 1; }
[ "$client" = "Vandrel Quorvana" ] || { echo "JACK client is named '$client', not 'Vandrel Quorvana'"; exit 1; }
ports=$(jack_lsp)
in_port=$(grep "^$client:" <<< "$ports" | grep -i -m 1 'in')
out_port=$(grep "^$client:" <<< "$ports" | grep -i -m 1 'out')
echo "application ports: $in_port -> $out_port"
sleep 1

"$helper" input "$work/in.wav" "$rate" "$seconds"
"$helper" playrec "$work/in.wav" "$work/out.wav" "$((seconds + 1))" "$in_port" "$out_port"
"$helper" check "$work/in.wav" "$work/out.wav"
echo "end-to-end run took $(( $(date +%s) - started )) s"
