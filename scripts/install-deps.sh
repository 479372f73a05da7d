#!/usr/bin/env bash
# Installs what the build needs on a Debian or Ubuntu machine, when missing.
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev googletest)
[ -f /usr/include/ncursesw/curses.h ] || [ -f /usr/include/ncurses.h ] || need+=(libncurses-dev)
# libsqlite3 for hvdat export; dpkg-shlibdeps (dpkg-dev) for the .deb's dependencies.
[ -f /usr/include/sqlite3.h ] || need+=(libsqlite3-dev)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
# The sqlite3 program, which bench/run compares the conversion with.
command -v sqlite3 >/dev/null || need+=(sqlite3)
# clang and its libFuzzer runtime, for scripts/fuzz.sh.
command -v clang++ >/dev/null || need+=(clang)
if ! command -v clang++ >/dev/null ||
   [ ! -f "$(clang++ -print-file-name=libclang_rt.fuzzer-$(uname -m).a)" ]; then
  need+=(libclang-rt-14-dev)
fi
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${need[@]}"
fi
