#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ (or $FUZZ_BUILD_DIR), writes fresh seed
# inputs with the program's own writers and runs the targets for SECONDS in all (default 180),
# shared equally among them.
# Fails when a target finds a crash, a sanitizer report or a broken property; what it found is
# kept in build-fuzz/artifacts/. The corpus each target grows stays in build-fuzz/corpus/ and is
# the starting point of the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
total=${1:-180}
dir=${FUZZ_BUILD_DIR:-build-fuzz}

# The longest input of each target: a FITS header (5,760 bytes) with a few samples, a native
# trailer with a few kilobytes of samples, a settings file (1,434 bytes) with a little more; two
# foreign headers; the camera's discovery and operations with a short reply pattern; the serial
# operations and their replies; three texts, one of them able to pass the 4 KB limit.
declare -A max_len=([fits]=8192 [native_raw]=4107 [settings]=1500 [foreign_fits]=8192
                    [camera]=2048 [serial]=2048 [text]=6000)
targets=(fits native_raw settings foreign_fits camera serial text)
seconds=$((total / ${#targets[@]}))
[ "$seconds" -ge 1 ] || seconds=1

if ! command -v clang++ >/dev/null; then
    echo "fuzz.sh: clang++ is missing; scripts/setup.sh installs it (as root)" >&2
    exit 1
fi
echo "fuzz.sh: building the fuzz targets in $dir"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DQDM_FUZZ=ON -DQDM_BUILD_TESTS=OFF -DQDM_BUILD_BENCH=OFF >/dev/null
if ! cmake --build "$dir" >"$dir/build.log" 2>&1; then
    cat "$dir/build.log" >&2
    exit 1
fi

# The scratch files of the targets (full frames, written and read again for every input) go to
# memory when it can be had.
scratch_base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_base=/dev/shm
scratch=$(mktemp -d "$scratch_base/qdm-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
symbolizer=$(command -v llvm-symbolizer || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer

failed=()
for t in "${targets[@]}"; do
    seeds="$dir/seeds/$t"
    corpus="$dir/corpus/$t"
    rm -rf "$seeds"
    mkdir -p "$corpus" "$dir/artifacts"
    "$dir/fuzz/fuzz_$t" --make-seeds "$seeds"
    log="$dir/fuzz_$t.log"
    echo "fuzz.sh: fuzz_$t for ${seconds}s (log: $log)"
    if "$dir/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="${max_len[$t]}" -timeout=60 \
        -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$dir/artifacts/$t-" \
        "$corpus" "$seeds" >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
        echo "fuzz.sh: fuzz_$t passed: $runs inputs, $rate a second"
    else
        echo "fuzz.sh: fuzz_$t FAILED; the end of its log:" >&2
        tail -n 60 "$log" >&2
        failed+=("$t")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz.sh: failed: ${failed[*]}; the inputs are in $dir/artifacts/" >&2
    exit 1
fi
echo "fuzz.sh: every target passed"
