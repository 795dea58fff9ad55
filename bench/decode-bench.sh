#!/usr/bin/env bash
# decode-bench.sh VANTELO_CONVERT [CORPUS]
# Times reading each format against ImageMagick: one 2000x1500 photograph of the
# benchmark corpus is written by ImageMagick in every format both read, then each
# tool converts it to BMP (cheap to write) RUNS times, one process, one thread.
# Prints seconds per conversion and our ratio to ImageMagick.
set -euo pipefail
VANTELO=${1:?path of vantelo-convert}
CORPUS=${2:-${TMPDIR:-/tmp}/vbench}
RUNS=${RUNS:-5}
IM=$(command -v convert-im6.q16 || command -v convert)
src=$(ls "$CORPUS"/png3mp/*.png | head -n 1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1
formats="bmp jpg png gif tif tga pcx sgi dds psd ppm j2k"
printf '%-5s %10s %10s %7s\n' fmt vantelo imagemagick ratio
for f in $formats; do
    in="$work/in.$f"
    case $f in
        dds) "$IM" "$src" -define dds:compression=none "$in" ;;
        *) "$IM" "$src" "$in" ;;
    esac
    t0=$(date +%s.%N)
    for _ in $(seq "$RUNS"); do "$VANTELO" -q -j1 --keep-32bit -f bmp -o "$work/v" "$in" >/dev/null; rm -rf "$work/v"; done
    t1=$(date +%s.%N)
    for _ in $(seq "$RUNS"); do "$IM" "$in" "$work/im.bmp"; rm -f "$work/im.bmp"; done
    t2=$(date +%s.%N)
    awk -v f="$f" -v a="$t0" -v b="$t1" -v c="$t2" -v n="$RUNS" \
        'BEGIN { v = (b - a) / n; m = (c - b) / n; printf "%-5s %10.3f %10.3f %7.2f\n", f, v, m, v / m }'
done
