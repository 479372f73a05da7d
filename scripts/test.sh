#!/usr/bin/env bash
# Builds the program twice (plain, and with AddressSanitizer and UBSan) and
# runs every test suite under both builds, and bench/run on 10,000 records
# with the plain build; then runs the fuzz targets for a
# bounded time (scripts/fuzz.sh) when clang with libFuzzer is there, and in CI
# always.
#
#   bash scripts/test.sh [--quick]
#
# --quick builds the plain build alone and runs every test there but the
# sweeps (the tests labelled sweep, which stop a run at a spread of its calls
# or go over every damage of a list): a few seconds of tests, for the edits
# between full runs.  It leaves out the sanitizer build, the bench and the
# fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    *) echo "usage: bash scripts/test.sh [--quick]" >&2; exit 2 ;;
  esac
done
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
if [ "$quick" -eq 1 ]; then
  ctest --test-dir build --output-on-failure -j "$jobs" -LE sweep
  exit 0
fi
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHV_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
# A small run of the benchmark keeps bench/run working (the full run is by hand).
HV_BUILD_DIR=build bash bench/run 10000
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
if [ -n "${CI:-}" ] || { command -v clang++ >/dev/null &&
    [ -f "$(clang++ -print-file-name=libclang_rt.fuzzer-$(uname -m).a)" ]; }; then
  bash scripts/fuzz.sh
else
  echo "test.sh: clang++ with libFuzzer not found; fuzz targets not run (scripts/install-deps.sh installs them)"
fi
