#!/usr/bin/env bash
# Thumbnails of photos as phones write them: `vantelo-convert --warm-thumbnails`
# on the corpus's 200 camera JPEGs as they are (orientation 1, no profile) and on
# copies tagged with orientation 6 and an sRGB profile; the same again for copies
# without their EXIF thumbnails (full decodes at DCT scale). The tagged sets should
# take within 10 % of the plain ones: turning a thumbnail is cheap, and an sRGB
# profile is recognised once and then costs nothing.
#
# Usage: bench/photo-thumbnail-bench.sh [path/to/vantelo-convert]   (RUNS=N, default 5;
#        needs exiftool and the corpus of /work/shared/bench/make-bench-corpus.sh)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
convert=${1:-$root/build-release/bin/vantelo-convert}
corpus=${CORPUS:-${TMPDIR:-/tmp}/vbench}
runs=${RUNS:-5}
srgb=$root/tests/fixtures/photo/srgb.icc
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/plain" "$work/photo" "$work/bare" "$work/barephoto"
cp "$corpus"/camera/*.jpg "$work/plain/"
cp "$corpus"/camera/*.jpg "$work/photo/"
exiftool -q -q -overwrite_original -Orientation#=6 "-ICC_Profile<=$srgb" "$work/photo"
(cd "$corpus/camera" && exiftool -q -q -all= -o "$work/bare/" ./*.jpg)
cp "$work"/bare/*.jpg "$work/barephoto/"
exiftool -q -q -overwrite_original -Orientation#=6 "-ICC_Profile<=$srgb" "$work/barephoto"

seconds() {  # folder: one cold run (empty thumbnail cache)
    rm -rf "$work/cache"
    local start end
    start=$(date +%s.%N)
    XDG_CACHE_HOME="$work/cache" "$convert" --warm-thumbnails -j2 "$1" >/dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

for pair in "plain photo:with EXIF thumbnails" "bare barephoto:without EXIF thumbnails"; do
    sets=${pair%%:*} label=${pair#*:}
    a=${sets% *} b=${sets#* }
    : >"$work/$a.times"
    : >"$work/$b.times"
    for _ in $(seq "$runs"); do  # alternating, so a busy moment hits both
        seconds "$work/$a" >>"$work/$a.times"
        seconds "$work/$b" >>"$work/$b.times"
    done
    ma=$(median <"$work/$a.times") mb=$(median <"$work/$b.times")
    printf '%-24s plain %6.2f s   orientation 6 + sRGB profile %6.2f s   (%+.1f %%)\n' \
        "$label" "$ma" "$mb" "$(echo "($mb - $ma) * 100 / $ma" | bc -l)"
done
