#!/usr/bin/env bash
# Times `vantelo-convert --warm-thumbnails` against vipsthumbnail on the corpus's
# 200 camera JPEGs (embedded EXIF thumbnails) and on copies without metadata.
# Usage: bench/thumbnail-bench.sh [path/to/vantelo-convert]   (needs vips and exiftool)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
convert=${1:-$root/build-release/bin/vantelo-convert}
corpus=${CORPUS:-${TMPDIR:-/tmp}/vbench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bare" "$work/vips"
(cd "$corpus/camera" && exiftool -q -q -all= -o "$work/bare/" ./*.jpg)

run() {  # label command...
    local start end
    start=$(date +%s.%N)
    "${@:2}" >/dev/null
    end=$(date +%s.%N)
    printf '%-44s %6.2f s\n' "$1" "$(echo "$end - $start" | bc)"
}
for set in "$corpus/camera:with EXIF thumbnails" "$work/bare:without metadata"; do
    folder=${set%%:*} label=${set#*:}
    rm -rf "$work/cache"
    run "vantelo-convert --warm-thumbnails -j2 ($label)" env XDG_CACHE_HOME="$work/cache" "$convert" --warm-thumbnails -j2 "$folder"
    rm -rf "$work/vips"/*
    run "vipsthumbnail -s 128 ($label)" bash -c "cd '$folder' && vipsthumbnail -s 128 -o '$work/vips/%s.png' ./*.jpg"
done
