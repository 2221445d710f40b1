#!/usr/bin/env bash
# Installs the build's plug-ins into a temporary folder (the layout `make install` writes), trains
# a model with the offline tool and runs quorvana-validate on the VST3 and the LV2 bundle with it,
# under a private X server for the editor check. Then holds the results to what this plug-in
# promises beyond any plug-in: all four parameters act on a trained model, and VST3 hosts may
# pick mono in with mono or stereo out.
# Usage: scripts/validate-installed.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" > "$work/install.log"
"$build/tools/quorvana-demo-audio" "$work" 6 > /dev/null
"$build/tools/quorvana-match" --reference "$work/reference.wav" --playing "$work/playing.wav" --category lead \
    --distortion 0.8 --detail 0.3 --save-model "$work/tone.vqs" --threads 2 > /dev/null 2>&1

vst3="$work/prefix/lib/vst3/Vandrel Quorvana.vst3"
lv2="$work/prefix/lib/lv2/Vandrel Quorvana.lv2"
# JUCE's LV2 host reads ~/.lv2 first and keeps the first copy of a plug-in it finds: a home of
# its own keeps a user's installed copy out of the way.
mkdir -p "$work/home"
export HOME="$work/home"
status=0
"$here/with-xvfb.sh" "$build/quorvana-validate" --state "$work/tone.vqs" "$vst3" | tee "$work/table.md" || status=$?
lv2_status=0
"$here/with-xvfb.sh" "$build/quorvana-validate" --state "$work/tone.vqs" "$lv2" > "$work/lv2.md" 2> "$work/lv2.err" || lv2_status=$?
if [ $lv2_status -eq 2 ] && grep -q "is also installed" "$work/lv2.err"; then
    # A copy under /usr/lib/lv2 or /usr/local/lib/lv2 would be the one loaded, not this build's.
    echo "LV2 not checked: $(cat "$work/lv2.err")"
else
    tail -n +3 "$work/lv2.md" | tee -a "$work/table.md"
    cat "$work/lv2.err" >&2
    [ $lv2_status -eq 0 ] || status=$lv2_status
fi

row() { grep "^| $1 | $2 |" "$work/table.md" || true; }
expect() {
    grep -q -- "$3" <<< "$(row "$1" "$2")" || { echo "$2 $1: expected \"$3\""; status=1; }
}
formats=VST3
grep -q "^| description | LV2 |" "$work/table.md" && formats="VST3 LV2"
for format in $formats; do
    expect "automation, host to plug-in" $format "changes the sound: [A-Za-z, ]*Distortion"
    expect "automation, host to plug-in" $format "changes the sound: [A-Za-z, ]*Detail"
    expect "automation, host to plug-in" $format "changes the sound: [A-Za-z, ]*Volume"
    expect "automation, host to plug-in" $format "changes the sound: [A-Za-z, ]*Model"
    expect "parameters" $format "Distortion"
done
expect "description" VST3 "by Vandrel, Fx|Distortion"
expect "bus layouts" VST3 "accepted mono>mono, mono>stereo, stereo>stereo; refused stereo>mono, 5.1>5.1"
grep -q "^| description | LV2 |" "$work/table.md" && expect "bus layouts" LV2 "accepted stereo>stereo"
exit $status
