#!/bin/bash
# Fuzzes the track import (decode and load from memory) with libFuzzer under AddressSanitizer
# and UndefinedBehaviorSanitizer, for a bounded time.
#     scripts/fuzz-import.sh [SECONDS] [BUILD_DIR]
# Needs clang (Debian: clang) and, for MP3 seeds, lame. Crashing inputs land in BUILD_DIR/fuzz-artifacts.
# The mutations follow FUZZ_SEED (default 1), so a gate run explores the same inputs each time;
# FUZZ_SEED=commit takes the seed from the commit checked out, so each commit explores inputs of
# its own and a finding can be replayed with the seed printed; FUZZ_SEED=0 lets libFuzzer pick a
# new seed, for longer runs that look further.
set -euo pipefail

seconds=${1:-60}
cd "$(dirname "$0")/.."
build=${2:-build-fuzz}
export CCACHE_BASEDIR=$PWD

seed=${FUZZ_SEED:-1}
if [ "$seed" = commit ]; then
    commit=$(git rev-parse HEAD) || { echo "FUZZ_SEED=commit needs a git checkout" >&2; exit 2; }
    # The first 32 bits of the hash, kept above 0 (libFuzzer's "pick one") and within an int.
    seed=$(( 16#${commit:0:8} % 2147483647 + 1 ))
    echo "Seed $seed from commit $commit"
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVQ_ASAN=ON -DVQ_BUILD_FUZZ=ON -DVQ_BUILD_TESTS=OFF -DVQ_BUILD_PLUGIN=OFF > /dev/null
cmake --build "$build" --target import_fuzz import_fuzz_seeds -j"${JOBS:-$(nproc)}"

corpus="$build/fuzz-corpus"
artifacts="$build/fuzz-artifacts"
mkdir -p "$corpus" "$artifacts"
"$build/tools/import_fuzz_seeds" "$build/fuzz-seeds"

echo "Fuzzing for $seconds s with seed $seed; a finding replays with FUZZ_SEED=$seed scripts/fuzz-import.sh $seconds"
# The model holds 200 MB of buffers; the limit leaves room for it and the decoders.
ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/scripts/fuzz-ubsan.supp" \
    "$build/tools/import_fuzz" "$corpus" "$build/fuzz-seeds" \
    -seed="$seed" -max_total_time="$seconds" -rss_limit_mb=4096 -max_len=65536 -timeout=20 \
    -artifact_prefix="$artifacts/" -print_final_stats=1
