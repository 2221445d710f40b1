#!/usr/bin/env bash
# The plug-in in a real DAW session: Debian's Ardour 7, headless on its Dummy backend, once as
# VST3 and once as LV2. A session gets a mono track with the plug-in, the plug-in gets a model
# trained by the offline tool, a take is recorded from the backend's sine sweep, the session is
# saved, closed and opened again: the model, the four parameters and the latency must come
# back, and the exported output must be the model's sound (the tool's rendering of the same
# take), not the dry take. Skipped (exit 77) where Ardour is not installed.
# Usage: scripts/ardour-session-check.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v ardour7-lua > /dev/null; then
    echo "Ardour 7 is not installed, so the DAW session test is skipped: scripts/install-deps.sh --hosts installs it."
    exit 77
fi
work=$(mktemp -d)
# VQ_KEEP_WORK=1 keeps the sessions, logs and exports for a look afterwards.
if [ -n "${VQ_KEEP_WORK:-}" ]; then echo "work folder: $work"; else trap 'rm -rf "$work"' EXIT; fi

# Ardour's settings, caches and plug-in folders of its own: nothing of the user's is read or written.
export HOME="$work/home"
# Nothing here needs a screen; a display name that cannot open keeps JUCE off any X server.
export DISPLAY=:none
mkdir -p "$HOME/.config/ardour7/export"
cmake --install "$build" --prefix "$work/prefix" > /dev/null
mkdir -p "$HOME/.vst3"
cp -r "$work/prefix/lib/vst3/Vandrel Quorvana.vst3" "$HOME/.vst3/"
export LV2_PATH="$work/prefix/lib/lv2"
# ardour7-lua only reads the VST3 cache that Ardour's scanner writes, and takes it only when it
# is newer than the bundle: a bundle copied this second would be skipped.
find "$HOME/.vst3" -exec touch -d '1 minute ago' {} +
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$HOME/.vst3/Vandrel Quorvana.vst3"

# 32-bit float WAV without dither, so the output compares sample for sample.
preset=5a0d5ef4-9d53-4a4f-8d55-0a6f2b3c7e11
cat > "$HOME/.config/ardour7/export/float.preset" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$preset" name="float">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="0" path="$work"/>
    <Field name="label" enabled="1"/>
  </ExportFilename>
</ExportPreset>
XML

"$build/tools/quorvana-demo-audio" "$work" 6 > /dev/null
"$build/tools/quorvana-match" --reference "$work/reference.wav" --playing "$work/playing.wav" --category lead \
    --distortion 0.8 --detail 0.3 --save-model "$work/tone.vqs" --threads 2 > /dev/null 2>&1

# Ardour 7.3 reads its MIDI name files in a thread that may still be writing to Ardour's log
# when the program ends and frees it: valgrind shows MidiPatchManager::add_midnam_files_from_directory
# writing into a buffer Transmitter::~Transmitter freed, and the heap breaks in about one run of
# five ("free(): invalid next size"), with or without a plug-in. Nothing here needs MIDI names, so
# Ardour gets a data folder without them.
mkdir -p "$work/ardour-data"
for entry in /usr/share/ardour7/*; do
    [ "$(basename "$entry")" = patchfiles ] || ln -s "$entry" "$work/ardour-data/"
done
sed "s|ARDOUR_DATA_PATH=/usr/share/ardour7|ARDOUR_DATA_PATH=$work/ardour-data|" "$(command -v ardour7-lua)" > "$work/ardour-lua"
chmod +x "$work/ardour-lua"
lua() { timeout 120 "$work/ardour-lua" "$@" 2>&1; }
value() { awk -v k="$1" '$1 == "param" && $2 == k { print $3 } $1 == k { print $2 }' "$2"; }
failed=0
fail() { echo "$format: $*"; failed=1; }

for format in VST3 LV2; do
    session="$work/session-$format"
    lua "$here/ardour/create.lua" "$session" $format "$here/ardour" > "$work/create-$format.log" \
        || { cat "$work/create-$format.log"; fail "the session was not made"; continue; }
    grep -E "inputs" "$work/create-$format.log" | sed "s/^/$format: /"
    python3 "$here/ardour/session.py" put-model "$session" $format "$work/tone.vqs"
    lua "$here/ardour/record.lua" "$session" "$here/ardour" > "$work/loaded-$format.log" \
        || { cat "$work/loaded-$format.log"; fail "recording failed"; continue; }
    # The take Ardour recorded becomes a guitar-like riff, for the tool to render the same.
    python3 "$here/ardour/session.py" put-take "$session"
    lua "$here/ardour/reopen.lua" "$session" "$here/ardour" "$work/export-$format" $preset > "$work/reopened-$format.log" \
        || { cat "$work/reopened-$format.log"; fail "reopening or the export failed"; continue; }

    # The four parameters and the latency, as the model left them and after the reopen. Ardour
    # 7.3 shows an LV2 plug-in's float properties only as it sets them itself: it drops the
    # plug-in's own patch:Set messages unless their value is a path (lv2_plugin.cc, "patch:Set
    # for unknown property"). For LV2 the parameters come back inside the saved state below.
    keys="latency"
    [ $format = VST3 ] && keys="distortion detail volume model latency"
    for key in $keys; do
        loaded=$(value $key "$work/loaded-$format.log"); reopened=$(value $key "$work/reopened-$format.log")
        echo "$format: $key $loaded, after reopening $reopened"
        [ -n "$loaded" ] && [ "$loaded" = "$reopened" ] || fail "$key did not come back"
    done
    if [ $format = VST3 ]; then
        awk -v d="$(value distortion "$work/loaded-$format.log")" -v t="$(value detail "$work/loaded-$format.log")" \
            'BEGIN { exit !(d > 0.799 && d < 0.801 && t > 0.299 && t < 0.301) }' \
            || fail "Distortion and Detail are not the model's 0.8 and 0.3"
        [ "$(value model "$work/loaded-$format.log")" = "1.000000" ] || fail "the model is off"
    fi

    # The model Ardour saved is the one it was given.
    python3 "$here/ardour/session.py" model "$session" $format "$work/saved-$format.vqs"
    cmp -s "$work/tone.vqs" "$work/saved-$format.vqs" && echo "$format: the saved session holds the model, byte for byte" \
        || fail "the saved session holds another state"

    # The exported output is the take through the model.
    take=$(ls "$session"/interchange/*/audiofiles/*.wav)
    output=$(ls "$work/export-$format"/*.wav 2> /dev/null | head -n 1 || true)
    [ -n "$output" ] || { fail "no export"; continue; }
    "$build/tools/quorvana-match" --model "$work/tone.vqs" --playing "$take" --render "$work/expected-$format.wav" \
        --block-size 1024 > /dev/null 2>&1
    python3 "$here/ardour/session.py" compare "$output" "$take" "$work/expected-$format.wav" | tee "$work/compare-$format.log" | sed "s/^/$format: /"
    result=$(grep '^RESULT' "$work/compare-$format.log")
    latency=$(value latency "$work/reopened-$format.log")
    awk -v r="$result" -v latency="$latency" 'BEGIN {
        split (r, f, /[ =]/); lag = f[3]; gain = f[5]; residual = f[7]; dry = f[9]
        # Same sound as the tool (level and all), in time once Ardour takes off the reported
        # latency, and far from the dry take. Not to the last bit: Ardour runs the plug-in from
        # the session'"'"'s load, so the rate converter meets the take at another phase than the
        # tool'"'"'s fresh one, which moves the top octave a little.
        exit !(lag == latency && gain > 0.99 && gain < 1.01 && residual < -40 && dry > -10) }' \
        || fail "the session's output is not the model's sound in time ($result, latency $latency)"
done
[ $failed -eq 0 ] && echo "Ardour session check passed" || { echo "Ardour session check FAILED"; exit 1; }
