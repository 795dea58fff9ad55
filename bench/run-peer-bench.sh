#!/usr/bin/env bash
# Builds vantelo-convert for speed and times it against libvips, ImageMagick and
# GraphicsMagick with the shared peer-comparison script.
# Usage: bench/run-peer-bench.sh [peer-bench.sh variables...], e.g.
#   TASKS="T1 T4" TOOLS="vips im" MODES="par mt" bench/run-peer-bench.sh
# The corpus (about 470 MB) is made on first use in ${TMPDIR:-/tmp}/vbench.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
shared=${VANTELO_SHARED:-$root/../shared}
[ -x "$shared/bench/peer-bench.sh" ] || [ -f "$shared/bench/peer-bench.sh" ] || {
    echo "peer-bench.sh not found under $shared/bench (set VANTELO_SHARED)" >&2; exit 2; }
cmake -S "$root" -B "$root/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTELO_BUILD_TESTS=OFF \
      -DVANTELO_BUILD_GUI=OFF >/dev/null
cmake --build "$root/build-release" --target vantelo-convert
corpus=${CORPUS:-${TMPDIR:-/tmp}/vbench}
[ -f "$corpus/CORPUS-STAMP" ] || bash "$shared/bench/make-bench-corpus.sh" "$corpus"
CORPUS=$corpus exec bash "$shared/bench/peer-bench.sh" "$root/build-release/bin/vantelo-convert"
