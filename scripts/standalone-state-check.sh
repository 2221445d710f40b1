#!/usr/bin/env bash
# The standalone application keeps the player's work: a model saved by the offline tool, put in
# the wrapper's settings as the wrapper stores it, is back at start (track re-imported, model
# ready); a slider moved with the mouse and a click on the window's close button write the
# state back, and the tool reads the new setting from it.
# Usage: scripts/standalone-state-check.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
app="$build/VandrelQuorvana_artefacts/Release/Standalone/Vandrel Quorvana"
tool="$build/tools/quorvana-match"
source "$here/host-env.sh"

"$build/tools/quorvana-demo-audio" "$work" 8 > /dev/null
"$tool" --reference "$work/reference.wav" --playing "$work/playing.wav" --category lead --distortion 0.62 \
    --save-model "$work/tone.vqs" --threads 2 > /dev/null 2>&1

start_jack vqstate 48000
start_xvfb

export HOME="$work/home"
settings="$HOME/.config/Vandrel Quorvana.settings"
mkdir -p "$HOME/.config"
cat > "$settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="shouldMuteInput" val="0"/>
  <VALUE name="filterState" val="$(python3 "$here/juce-base64.py" enc "$work/tone.vqs")"/>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000" audioDeviceBufferSize="256"/>
  </VALUE>
</PROPERTIES>
XML

"$app" > "$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
for _ in $(seq 100); do xdotool search --name "^Vandrel Quorvana$" > /dev/null 2>&1 && break; sleep 0.2; done
sleep 3   # the reference is imported again in the background
# The window sits centred on the 1024 x 768 screen: the Distortion bar to 30%, then the close button.
xdotool mousemove 377 391 click 1
sleep 0.5
xdotool mousemove 821 243 click 1
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && { echo "the application did not close"; exit 1; }

grep -o 'name="filterState" val="[^"]*"' "$settings" | sed 's/.*val="//; s/"$//' > "$work/saved.txt"
python3 "$here/juce-base64.py" dec "$work/saved.txt" "$work/saved.vqs"
report=$("$tool" --model "$work/saved.vqs" --export "$work/check" 2>&1) || { echo "$report"; exit 1; }
# Saved at 0.62, clicked at about 30% of the bar.
distortion=$(sed -n 's/^Distortion \([0-9.]*\) .*/\1/p' <<< "$report")
awk -v d="$distortion" 'BEGIN { exit !(d > 0.25 && d < 0.35) }' \
    || { echo "the saved state has not the moved slider:"; echo "$report"; exit 1; }
echo "restored at start, saved at close: $(grep Distortion <<< "$report")"
