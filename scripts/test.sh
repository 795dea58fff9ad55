#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the test suites, the core
# suites again under AddressSanitizer + UndefinedBehaviorSanitizer, and each fuzz
# target for a bounded time over its seed corpus. Ends with the test summary.
# Env: FUZZ_SECONDS (per target, default 12), JOBS (build jobs, default nproc).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-12}
export QT_QPA_PLATFORM=offscreen

"$root/scripts/install-deps.sh" test

echo "== build: tests"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTELO_WERROR=ON >/dev/null
cmake --build "$root/build" -j "$jobs"

echo "== build: sanitizers"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTELO_SANITIZE=ON -DVANTELO_WERROR=ON \
      -DVANTELO_BUILD_GUI=OFF >/dev/null
cmake --build "$root/build-asan" -j "$jobs"

echo "== build: fuzz targets"
cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVANTELO_FUZZ=ON \
      -DVANTELO_BUILD_TESTS=OFF -DVANTELO_BUILD_GUI=OFF >/dev/null
cmake --build "$root/build-fuzz" -j "$jobs"

# fuzz_one TARGET: runs it over a copy of its seed corpus; one line, or the
# log's tail and where the crash input is.
fuzz_one() {
    local target=$1 name=${1##*/fuzz_} work
    local corpus="$root/fuzz/corpus/$name"
    work=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
    if ! (cd "$work" && "$target" -seed=1 -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=10 \
              -print_final_stats=0 "$work" >"$work.log" 2>&1); then
        echo "fuzz target $name failed; its crash input is in $work:"
        tail -n 40 "$work.log"
        return 1
    fi
    # libFuzzer's closing line; its dictionary printout may hold '#' too.
    echo "fuzz $name: $(grep -Eo 'Done [0-9]+ runs' "$work.log" | grep -Eo '[0-9]+' | tail -n 1) runs, no failure"
    rm -rf "$work" "$work.log"
}

# The targets are single-threaded: one per core at a time.
echo "== fuzzing (${fuzz_seconds} s per target, ${jobs} at a time)"
running=0
failed=0
for target in "$root"/build-fuzz/bin/fuzz_*; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
    fuzz_one "$target" &
    running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
[ "$failed" = 0 ] || exit 1

echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer"
# One process per suite: sanitizer start-up per test would cost minutes.
for suite in vantelo_core_tests vantelo_cli_tests; do
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        LSAN_OPTIONS=suppressions="$root/scripts/lsan.supp" "$root/build-asan/bin/$suite" --gtest_brief=1
done

echo "== tests"
ctest --test-dir "$root/build" -j "$jobs" --output-on-failure
