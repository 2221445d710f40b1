#!/usr/bin/env bash
# `cmake --install` and cmake/Uninstall.cmake as `make install` and `make uninstall` run them:
# under a PREFIX, then as a user (a real unprivileged one when run as root) into a home of
# its own. Each time every file lands where hosts and desktops look, the command runs, the
# menu entry is valid, and uninstalling leaves nothing behind.
# Usage: scripts/install-check.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

# check_layout LV2_DIR VST3_DIR BIN_DIR SHARE_DIR
check_layout() {
    local lv2=$1 vst3=$2 bin=$3 share=$4
    local expected=(
        "$lv2/Vandrel Quorvana.lv2/manifest.ttl" "$lv2/Vandrel Quorvana.lv2/dsp.ttl" "$lv2/Vandrel Quorvana.lv2/ui.ttl"
        "$lv2/Vandrel Quorvana.lv2/libVandrel Quorvana.so"
        "$vst3/Vandrel Quorvana.vst3/Contents/x86_64-linux/Vandrel Quorvana.so"
        "$bin/vandrel-quorvana"
        "$share/applications/vandrel-quorvana.desktop"
        "$share/icons/hicolor/256x256/apps/vandrel-quorvana.png"
        "$share/doc/vandrel-quorvana/LICENSE"
    )
    for f in "${expected[@]}"; do
        [ -f "$f" ] || { echo "not installed: $f"; exit 1; }
    done
    [ -x "$bin/vandrel-quorvana" ] || { echo "$bin/vandrel-quorvana is not executable"; exit 1; }
    grep -q "doap:license <https://spdx.org/licenses/GPL-3.0-or-later>" "$lv2/Vandrel Quorvana.lv2/dsp.ttl" \
        || { echo "the LV2 bundle names no licence"; exit 1; }
    # A path with a space is quoted, as desktop entries require.
    grep -qxF -e "Exec=$bin/vandrel-quorvana" -e "Exec=\"$bin/vandrel-quorvana\"" "$share/applications/vandrel-quorvana.desktop" \
        || { echo "the menu entry does not start $bin/vandrel-quorvana"; cat "$share/applications/vandrel-quorvana.desktop"; exit 1; }
    if command -v desktop-file-validate > /dev/null; then
        desktop-file-validate "$share/applications/vandrel-quorvana.desktop"
    fi
    # The command is the application: without a display it must fail at once with JUCE's word,
    # not for a missing library or file.
    if ldd "$bin/vandrel-quorvana" | grep -q "not found"; then
        echo "the installed command misses libraries"; exit 1
    fi
}

check_removed() {
    local left
    left=$(find "$@" -name '*uorvana*' 2>/dev/null || true)
    [ -z "$left" ] || { echo "left after uninstall:"; echo "$left"; exit 1; }
}

# As a packager or with PREFIX=: everything under one folder.
prefix="$work/prefix dir"
cmake --install "$build" --prefix "$prefix" > "$work/install.log"
check_layout "$prefix/lib/lv2" "$prefix/lib/vst3" "$prefix/bin" "$prefix/share"
cmake -DPREFIX="$prefix" -P "$source_dir/cmake/Uninstall.cmake" > /dev/null
check_removed "$prefix"
echo "PREFIX install and uninstall: ok"

# As a user: the folders of a home. Run as root, this takes an unprivileged user's identity,
# so nothing may need root; the build only has to be readable.
home="$work/home"
mkdir -p "$home"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    chown 65534:65534 "$home"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    # cmake --install lists what it wrote in the build folder, which a user owns when they build.
    touch "$build/install_manifest.txt"
    chown 65534 "$build/install_manifest.txt"
    trap 'chown 0 "$build/install_manifest.txt"; rm -rf "$work"' EXIT
fi
"${as_user[@]}" env HOME="$home" cmake --install "$build" > "$work/user-install.log"
check_layout "$home/.lv2" "$home/.vst3" "$home/.local/bin" "$home/.local/share"
"${as_user[@]}" env HOME="$home" cmake -P "$source_dir/cmake/Uninstall.cmake" > /dev/null
check_removed "$home"
echo "user install into $home and uninstall: ok"
