#!/usr/bin/env bash
# Builds the fuzz targets (build-fuzz/, clang, HV_FUZZ=ON) and runs each one
# for a bounded time over its seed corpus and its regression inputs.
#
#   bash scripts/fuzz.sh [seconds-per-target] [target...]
#
# Each regression input (tests/fuzz/regressions/<target>/) is first run once
# by itself, then every target fuzzes for the given seconds (default 10)
# with tests/fuzz/corpus/<target>/ and its regressions as seeds.  New inputs
# the fuzzer keeps go to a temporary directory, never into the checkout.  A
# crash, a sanitizer report, an input running longer than 5 seconds or
# memory above 512 MB fails the run (exit code 1); the input that did it is
# kept under the temporary directory, whose path is printed, and shown in
# base64 so that it can be taken from a CI log.  After a run that passed the
# temporary directory is removed, unless HV_FUZZ_KEEP=1.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-10}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(data_file key_file memo journal options_file add_sequence)

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DHV_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_all

work=$(mktemp -d /tmp/hvfuzz-run.XXXXXX)
# The targets make their scratch directories under TMPDIR: here in one
# directory of this run (a target that crashes cannot remove its own), on a
# memory file system when there is one, since CLOSE and BUILD force files
# to disk.
scratch_base=/tmp
if [ -n "${TMPDIR:-}" ]; then
  scratch_base=$TMPDIR
elif [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch_base=/dev/shm
fi
scratch=$(mktemp -d "$scratch_base/hvfuzz-scratch.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
limits=(-timeout=5 -rss_limit_mb=512)
failed=0

# Shows the end of a failed run's log and the inputs it left.
report_failure() {
  local what=$1 log=$2 artifacts=$3
  failed=1
  echo "fuzz: $what FAILED; log $log" >&2
  tail -n 60 "$log" >&2
  [ -n "$artifacts" ] || return 0
  for f in "$artifacts"*; do
    [ -f "$f" ] || continue
    echo "fuzz: input $f ($(stat -c %s "$f") bytes), base64:" >&2
    base64 "$f" | head -c 200000 >&2
    echo >&2
  done
}

for t in "${targets[@]}"; do
  bin="$root/build-fuzz/${t}_fuzz"
  corpus="$root/tests/fuzz/corpus/$t"
  regressions="$root/tests/fuzz/regressions/$t"
  mkdir -p "$work/$t/new" "$work/$t/artifacts" "$work/$t/regression-artifacts"
  seeds=("$corpus")
  if [ -d "$regressions" ]; then
    seeds+=("$regressions")
    for input in "$regressions"/*; do
      [ -f "$input" ] || continue
      log="$work/$t/regression-$(basename "$input").log"
      if ! "$bin" "${limits[@]}" -artifact_prefix="$work/$t/regression-artifacts/" "$input" \
          >"$log" 2>&1; then
        report_failure "$t regression $(basename "$input")" "$log" ""
      fi
    done
  fi
  log="$work/$t/fuzz.log"
  if "$bin" "${limits[@]}" -seed=1 -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$work/$t/artifacts/" "$work/$t/new" "${seeds[@]}" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
    kept=$(find "$work/$t/new" -type f | wc -l)
    echo "fuzz: $t: ${runs:-?} executions in ${seconds} s, $cov, $kept new inputs"
  else
    report_failure "$t" "$log" "$work/$t/artifacts/"
  fi
done

if [ "$failed" -ne 0 ]; then
  echo "fuzz: failures; inputs and logs in $work" >&2
  exit 1
fi
if [ "${HV_FUZZ_KEEP:-0}" = 1 ]; then
  echo "fuzz: ${#targets[@]} targets passed; logs and new inputs in $work"
else
  rm -rf "$work"
  echo "fuzz: ${#targets[@]} targets passed"
fi
