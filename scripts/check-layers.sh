#!/usr/bin/env bash
# The engine, analysis and io folders build the window-less library: nothing there may include
# window code or open a dialog. Usage: scripts/check-layers.sh SOURCE_DIR
set -euo pipefail
cd "${1:-.}"
found=$(grep -nE '#include[[:space:]]*[<"](editor|widgets)/|juce::(AlertWindow|FileChooser)\b' \
            -r engine analysis io --include='*.h' --include='*.cpp' || true)
if [ -n "$found" ]; then
    echo "Window code in the window-less library:"
    echo "$found"
    exit 1
fi
echo "engine/, analysis/ and io/ are free of window code."
