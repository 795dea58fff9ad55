#!/usr/bin/env bash
# Makes the browser's benchmark folders and runs browser_bench on them: listing a
# folder of 2,000 images, the first screenful of 4000x3000 camera JPEGs with and
# without EXIF thumbnails (desktop thumbnail cache off, cold and warm), and the
# longest interface-thread event while scrolling 2,000 cells.
#
# Usage: bench/browser-bench.sh [path/to/browser_bench]   (RUNS=N repeats, default 3)
#
# browser_bench is the target `browser_bench` (bench/CMakeLists.txt, built with the
# GUI). By hand, from the repository root, with the libraries of a GUI build:
#     QT="$(pkg-config --cflags Qt6Widgets) -fPIC"; QTL="$(pkg-config --libs Qt6Widgets)"
#     nice g++ -std=c++20 -O2 -Isrc/core -Isrc/gui $QT bench/browser_bench.cpp \
#         libvantelo_gui.a libvantelo_core.a -ljpeg -lpng -lgif -ltiff -lopenjp2 -lz \
#         -limagequant -lfreetype -lfontconfig -lcairo $QTL -pthread -o browser_bench
#
# The pictures come from the shared corpus (make-bench-corpus.sh: jpeg12mp/ has 48
# JPEGs of 4000x3000 with 160x120 EXIF thumbnails, camera/ 200 of 1600x1200); the
# folders here hold hard links to them (copies where links cannot be made), so they
# cost almost no space. Needs exiftool for the copies without metadata.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench=${1:-$root/build/bin/browser_bench}
corpus=${CORPUS:-${TMPDIR:-/tmp}/vbench}
work=${BROWSER_CORPUS:-${TMPDIR:-/tmp}/vbrowse}
shared=$root/../shared/bench/make-bench-corpus.sh
[ -x "$bench" ] || { echo "browser-bench: no program at $bench" >&2; exit 1; }

if [ ! -f "$corpus/CORPUS-STAMP" ] || [ ! -d "$corpus/jpeg12mp" ] || [ ! -d "$corpus/camera" ]; then
    [ -f "$shared" ] || shared=/work/shared/bench/make-bench-corpus.sh
    bash "$shared" "$corpus"
fi
command -v exiftool >/dev/null || { echo "browser-bench: exiftool is needed (libimage-exiftool-perl)" >&2; exit 1; }

link() {  # source target
    ln -f "$1" "$2" 2>/dev/null || cp -f "$1" "$2"
}

# name count source... : a folder of `count` files cycling through the sources
fill() {
    local dir=$1 count=$2 prefix=$3; shift 3
    local sources=("$@") n=${#sources[@]} i
    [ "$(find "$dir" -maxdepth 1 -type f 2>/dev/null | wc -l)" -eq "$count" ] && return 0
    rm -rf "$dir"
    mkdir -p "$dir"
    for ((i = 0; i < count; i++)); do
        link "${sources[i % n]}" "$(printf '%s/%s_%04d.jpg' "$dir" "$prefix" "$((i + 1))")"
    done
}

mkdir -p "$work"
if [ ! -d "$work/.bare48" ] || [ "$(find "$work/.bare48" -name '*.jpg' | wc -l)" -ne 48 ]; then
    rm -rf "$work/.bare48"
    mkdir -p "$work/.bare48"
    (cd "$corpus/jpeg12mp" && exiftool -q -q -all= -o "$work/.bare48/" ./*.jpg)
fi
fill "$work/list2000" 2000 img "$corpus"/camera/*.jpg
fill "$work/cam_exif" 200 cam "$corpus"/jpeg12mp/*.jpg
fill "$work/cam_bare" 200 cam "$work"/.bare48/*.jpg

QT_QPA_PLATFORM=offscreen "$bench" --list "$work/list2000" --exif "$work/cam_exif" --bare "$work/cam_bare" \
    --runs "${RUNS:-3}"
