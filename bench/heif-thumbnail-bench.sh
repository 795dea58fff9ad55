#!/usr/bin/env bash
# Thumbnails of a phone's HEIC folder: NFILES (default 200) photos of
# 4000×3000 with a 320×240 thumbnail item each, as `heif-enc -t 320` writes
# them (UNIQUE distinct pictures, default 20, copied under NFILES names).
# `vantelo-convert --warm-thumbnails` against `vipsthumbnail -s 128`, both
# one process per core (two here), cold caches; elapsed seconds and the
# largest peak memory of one process.
#
# Usage: bench/heif-thumbnail-bench.sh [path/to/vantelo-convert]   (RUNS=N, default 3;
#        needs heif-enc, vipsthumbnail, ImageMagick's convert and GNU time)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
convert=${1:-$root/build-release/bin/vantelo-convert}
nfiles=${NFILES:-200}
unique=${UNIQUE:-20}
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/photos"
for i in $(seq "$unique"); do
    convert -size 1000x750 plasma:fractal -blur 0x2 -resize 4000x3000! "$work/src/$i.png"
    heif-enc -q 60 -t 320 "$work/src/$i.png" -o "$work/src/$i.heic" >/dev/null
done
for n in $(seq "$nfiles"); do
    cp "$work/src/$(( (n - 1) % unique + 1 )).heic" "$work/photos/IMG_$(printf %04d "$n").heic"
done

median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
vips_run() {
    rm -rf "$work/vout" && mkdir -p "$work/vout"
    ls "$work"/photos/*.heic | xargs -P2 -n $(( (nfiles + 1) / 2 )) \
        /usr/bin/time -a -f '%M' -o "$work/mem" vipsthumbnail -s 128 -o "$work/vout/%s.jpg"
}
vantelo_run() {
    rm -rf "$work/cache"
    XDG_CACHE_HOME="$work/cache" /usr/bin/time -f '%M' -o "$work/mem" "$convert" --warm-thumbnails -j2 "$work/photos"
}

: >"$work/vips.t" ; : >"$work/vantelo.t"; vmem=0; tmem=0
for _ in $(seq "$runs"); do
    : >"$work/mem"
    start=$(date +%s.%N); vips_run >/dev/null 2>&1; end=$(date +%s.%N)
    echo "$end - $start" | bc >>"$work/vips.t"
    vmem=$(sort -n "$work/mem" | tail -1)
    : >"$work/mem"
    start=$(date +%s.%N); vantelo_run >/dev/null 2>&1; end=$(date +%s.%N)
    echo "$end - $start" | bc >>"$work/vantelo.t"
    tmem=$(sort -n "$work/mem" | tail -1)
done
printf '%d HEIC 4000x3000 with 320x240 thumbnails, median of %d\n' "$nfiles" "$runs"
printf '  vipsthumbnail -s 128 (2 processes)  %6.2f s  %6d kB peak\n' "$(median <"$work/vips.t")" "$vmem"
printf '  vantelo-convert --warm-thumbnails   %6.2f s  %6d kB peak\n' "$(median <"$work/vantelo.t")" "$tmem"
