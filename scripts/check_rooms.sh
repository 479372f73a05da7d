#!/usr/bin/env bash
# The rooms' direction: every #include "room/..." of a source file names its
# own room or one below it.  Prints each include that points up and fails.
#
#   scripts/check_rooms.sh [ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# The rooms a room may include, its own among them.
allowed() {
  case "$1" in
    util) echo "util" ;;
    platform) echo "platform" ;;
    runtime/national) echo "util platform runtime/national" ;;
    runtime/base) echo "util platform runtime/national runtime/base" ;;
    runtime/values) echo "util platform runtime/national runtime/base runtime/values" ;;
    runtime/screen) echo "util platform runtime/national runtime/base runtime/values runtime/screen" ;;
    runtime/program) echo "util platform runtime/national runtime/base runtime/values runtime/screen runtime/program" ;;
    datafile) echo "util platform runtime/national runtime/base datafile" ;;
    layouts) echo "util platform runtime/national runtime/base datafile layouts" ;;
    app) echo "util platform runtime/national runtime/base runtime/values runtime/screen runtime/program datafile layouts app" ;;
    # hvdat stands beside the conversion, not on it: what the two share of
    # the system's files lies in layouts.
    tools) echo "util platform runtime/national runtime/base runtime/values datafile layouts tools" ;;
  esac
}

# The room an included path lies in.
roomOf() {
  case "$1" in
    runtime/*/*) echo "${1%/*}" ;;
    runtime/*) echo "runtime" ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

bad=0
for room in util platform runtime/national runtime/base runtime/values runtime/screen runtime/program datafile layouts app tools; do
  ok=" $(allowed "$room") "
  for file in "$room"/*.h "$room"/*.cpp; do
    [ -e "$file" ] || continue
    while IFS= read -r line; do
      included=$(sed -E 's/^#include "([^"]+)".*/\1/' <<<"$line")
      target=$(roomOf "$included")
      [ -n "$target" ] || continue
      if [[ "$ok" != *" $target "* ]]; then
        echo "$file: includes $included ($target is not a room below $room)"
        bad=1
      fi
    done < <(grep -E '^#include "' "$file" || true)
  done
done
# Nothing is left in runtime/ outside its rooms.
for file in runtime/*.h runtime/*.cpp; do
  [ -e "$file" ] && { echo "$file: outside the rooms of runtime/"; bad=1; }
done
exit $bad
