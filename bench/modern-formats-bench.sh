#!/usr/bin/env bash
# modern-formats-bench.sh VANTELO_CONVERT [CORPUS]
# WebP, AVIF, HEIC and JPEG XL against vips and ImageMagick.
#  1. Decode: the first 12-megapixel photograph of the corpus (jpeg12mp) is
#     written by the reference encoders (cwebp -q 80, avifenc -s 6, heif-enc -q 80,
#     cjxl -d 1), then read RUNS times by each tool: vantelo-convert to BMP,
#     `vips copy` to its own .v format, ImageMagick `convert` to BMP (the
#     cheapest writes each has). Seconds per file and our ratio to each.
#  2. Encode: the 48 files of jpeg12mp to WebP quality 80, vantelo-convert -j2
#     against vips one process per processor (VIPS_CONCURRENCY=1).
# The corpus comes from make-bench-corpus.sh (default ${TMPDIR:-/tmp}/vbench).
set -euo pipefail
VANTELO=${1:?path of vantelo-convert}
CORPUS=${2:-${TMPDIR:-/tmp}/vbench}
RUNS=${RUNS:-3}
IM=$(command -v convert-im6.q16 || command -v convert)
[ -f "$CORPUS/CORPUS-STAMP" ] || { echo "no corpus in $CORPUS (make-bench-corpus.sh)" >&2; exit 1; }
src=$(ls "$CORPUS"/jpeg12mp/*.jpg | head -n 1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

vips copy "$src" "$work/src.png"
cwebp -quiet -q 80 "$work/src.png" -o "$work/in.webp"
avifenc -s 6 "$work/src.png" "$work/in.avif" >/dev/null
heif-enc -q 80 "$work/src.png" -o "$work/in.heic" >/dev/null
cjxl -d 1 "$work/src.png" "$work/in.jxl" 2>/dev/null

seconds() {  # seconds per run of "$@"
    local t0 t1
    t0=$(date +%s.%N)
    for _ in $(seq "$RUNS"); do "$@" >/dev/null 2>&1; done
    t1=$(date +%s.%N)
    awk -v a="$t0" -v b="$t1" -v n="$RUNS" 'BEGIN { printf "%.3f", (b - a) / n }'
}

echo "decode of a 12-megapixel picture, seconds per file (RUNS=$RUNS)"
printf '%-5s %9s %9s %9s %9s %9s\n' fmt vantelo vips magick 'v/vips' 'v/magick'
for f in webp avif heic jxl; do
    in="$work/in.$f"
    v=$(seconds sh -c "rm -rf '$work/v' && '$VANTELO' -q -j1 --keep-32bit -f bmp -o '$work/v' '$in'")
    s=$(seconds vips copy "$in" "$work/out.v")
    # ImageMagick 6 has no JPEG XL reader: its failures are no figure.
    if "$IM" "$in" "$work/out.bmp" >/dev/null 2>&1; then m=$(seconds "$IM" "$in" "$work/out.bmp"); else m=0; fi
    awk -v f="$f" -v v="$v" -v s="$s" -v m="$m" \
        'BEGIN { printf "%-5s %9.3f %9.3f %9s %9.2f %9s\n", f, v, s, (m > 0 ? sprintf("%.3f", m) : "n/a"), v / s,
                 (m > 0 ? sprintf("%.2f", v / m) : "n/a") }'
done

echo
echo "encode of $(ls "$CORPUS"/jpeg12mp/*.jpg | wc -l) pictures to WebP q80, seconds"
cores=$(nproc)
t0=$(date +%s.%N)
"$VANTELO" -q -j2 -f webp --webp-quality 80 -o "$work/vw" "$CORPUS"/jpeg12mp/*.jpg
t1=$(date +%s.%N)
mkdir -p "$work/vv"
ls "$CORPUS"/jpeg12mp/*.jpg | VIPS_CONCURRENCY=1 xargs -P "$cores" -I{} sh -c \
    'vips copy "$1" "$2/$(basename "$1" .jpg).webp[Q=80]"' _ {} "$work/vv"
t2=$(date +%s.%N)
awk -v a="$t0" -v b="$t1" -v c="$t2" -v n="$cores" \
    'BEGIN { printf "vantelo -j2 %.2f   vips x%d %.2f   ratio %.2f\n", b - a, n, c - b, (b - a) / (c - b) }'
du -sh "$work/vw" "$work/vv" | sed 's|'"$work"'/||'
