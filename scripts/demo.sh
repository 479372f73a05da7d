#!/usr/bin/env bash
# Sets everything up on a fresh machine and runs the program's main job:
# installs what the build needs, builds, writes an old-release demo
# installation into ./demo with hvdat mkdemo, and converts it with hvconv.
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
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)"
rm -rf demo
./build/hvdat mkdemo demo --release "$release"
cd demo
if [ -t 0 ] && [ -t 1 ]; then
  ../build/hvconv
else
  ../build/hvconv --from="$release"
fi
echo "The converted files are in $(pwd)."
