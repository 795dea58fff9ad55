#!/usr/bin/env bash
# Installs what is needed, builds, and starts Vantelo on a folder.
# Usage: scripts/run.sh [FOLDER]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh" build
cmake -S "$root" -B "$root/build-app" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTELO_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build-app"
exec "$root/build-app/bin/vantelo" "$@"
