#!/usr/bin/env bash
# lossless-turn-bench.sh VANTELO_CONVERT [CORPUS]
# Times `vantelo-convert -j2 --lossless --turn-right` over the 48 JPEGs of the
# benchmark corpus (jpeg12mp, made by make-bench-corpus.sh) against
# `jpegtran -rotate 90` run once per file, two processes at a time. RUNS rounds
# (default 5), alternating the two; prints each round and the medians in seconds.
set -euo pipefail
VANTELO=${1:?path of vantelo-convert}
CORPUS=${2:-${TMPDIR:-/tmp}/vbench}
RUNS=${RUNS:-5}
command -v jpegtran >/dev/null || { echo "jpegtran is required (Debian: libjpeg-turbo-progs)" >&2; exit 1; }
[ -f "$CORPUS/CORPUS-STAMP" ] || { echo "no finished corpus in $CORPUS (make-bench-corpus.sh)" >&2; exit 1; }
files=("$CORPUS"/jpeg12mp/*.jpg)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ours() {
    rm -rf "$work/v"
    "$VANTELO" -q -j2 --lossless --turn-right -o "$work/v" "${files[@]}" >/dev/null
}
theirs() {
    rm -rf "$work/t"
    mkdir -p "$work/t"
    printf '%s\0' "${files[@]}" |
        xargs -0 -P2 -n1 sh -c 'jpegtran -rotate 90 "$1" > "$0/${1##*/}"' "$work/t"
}
seconds() {
    local t0 t1
    t0=$(date +%s.%N)
    "$@"
    t1=$(date +%s.%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}

ours; theirs  # warm the page cache
printf '%-6s %10s %10s\n' round vantelo jpegtran
v=(); t=()
for r in $(seq "$RUNS"); do
    v+=("$(seconds ours)")
    t+=("$(seconds theirs)")
    printf '%-6s %10s %10s\n' "$r" "${v[-1]}" "${t[-1]}"
done
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
mv=$(median "${v[@]}")
mt=$(median "${t[@]}")
awk -v a="$mv" -v b="$mt" -v n="${#files[@]}" \
    'BEGIN { printf "median  %10.3f %10.3f   ratio %.2f (%d files)\n", a, b, a / b, n }'
