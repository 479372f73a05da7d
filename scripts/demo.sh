#!/usr/bin/env bash
# Sets everything up on a fresh machine and runs the program's main job:
# installs what the build needs, builds hvconv and hvdat (Release, in
# build/), writes an old-release demo installation into ./demo with hvdat
# mkdemo, and converts it with hvconv.  Both folders are ones git ignores.
#
#   bash scripts/demo.sh [2.X|3.X]
#
# On a terminal hvconv shows its release screen (choose with the arrow keys
# or 2 and 3, Enter, then F10); without one it converts from the release
# given (default 2.X).
set -euo pipefail
cd "$(dirname "$0")/.."
release=${1:-2.X}
bash scripts/install-deps.sh
# A Release build of the two programs the demo runs, nothing else, in
# build/ (which git ignores).  As many compile jobs as there are processors,
# but no more than the free memory holds at about 600 MB a job (the Release
# build optimises across the libraries at link time), and at least one.
jobs=$(nproc 2>/dev/null || echo 2)
available_kb=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || true)
if [ -n "$available_kb" ]; then
  by_memory=$((available_kb / (600 * 1024)))
  if [ "$by_memory" -lt "$jobs" ]; then jobs=$by_memory; fi
fi
if [ "$jobs" -lt 1 ]; then jobs=1; fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs" --target hvconv hvdat
rm -rf demo
./build/hvdat mkdemo demo --release "$release"
cd demo
if [ -t 0 ] && [ -t 1 ]; then
  ../build/hvconv
else
  ../build/hvconv --from="$release"
fi
echo "The converted files are in $(pwd)."
