#!/bin/bash
# The offline matching tool at work on example audio: a clean plucked-string riff as the
# player's recording, and the same riff through an overdrive and cabinet EQ as the reference.
# Builds nothing: `make demo` builds first and passes the build folder.
#     scripts/demo.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: scripts/demo.sh BUILD_DIR}
build=$(cd "$build" && pwd)
tool="$build/tools/quorvana-match"
generator="$build/tools/quorvana-demo-audio"
for program in "$tool" "$generator"; do
    if [ ! -x "$program" ]; then
        echo "demo: $program is missing; build the project first (make demo does)" >&2
        exit 1
    fi
done

out="$build/demo"
rm -rf "$out"
mkdir -p "$out"

echo "== Example audio (15 s)"
"$generator" "$out" 15

echo
echo "== Matching the recording to the reference (category: lead)"
"$tool" --reference "$out/reference.wav" --playing "$out/playing.wav" --category lead \
    --export "$out/demo-amp.vivod" --render "$out/matched.wav" --dump-table "$out/table.f32" \
    --report "$out/match-report.json" --plot "$out/match-plot.png"

echo
echo "== The same recording, dry, for comparison"
"$tool" --reference "$out/reference.wav" --playing "$out/playing.wav" --render "$out/dry.wav" --dry \
    > /dev/null 2>&1

echo
echo "Written to $out:"
echo "  reference.wav   the reference \"record\" (44.1 kHz): the riff through overdrive and cabinet EQ"
echo "  playing.wav     the player's recording (48 kHz, mono): the clean riff"
echo "  demo-amp.vivod  the trained model, as the application exports it"
echo "  matched.wav     the recording played through the trained model"
echo "  dry.wav         the recording through the dry path"
echo "  table.f32       the 32 x 16 model table, raw little-endian float32"
echo "  match-report.json  the match figures in sample and on new playing: third-octave deviations, best cell, training time"
echo "  match-plot.png  the spectra of reference, recording and matched output over the deviations"
