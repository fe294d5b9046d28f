#!/usr/bin/env bash
# Installs from Debian's packages what the build, the tests and the benchmarks need, and
# the reliability tools: valgrind with the i386 C library's debug symbols for memory
# checking, clang with its runtimes for the sanitizer and fuzzing builds, and gcovr for
# coverage. Safe to run again: it checks each package and installs only the missing ones,
# so a machine that already has everything costs one dpkg query.
#
# Optional groups, installed only when named (CI and the build scripts name none):
#   bash tools/setup.sh plots    matplotlib, for bench/growth_plots.py (docs/growth-*.svg)
set -euo pipefail

packages=(
  g++-multilib cmake make                                      # the 32-bit build
  libgtest-dev:i386 libgmock-dev:i386                          # the tests
  libbenchmark-dev:i386 libjudy-dev:i386 libroaring-dev:i386   # the benchmarks and their peers
  time python3 lua5.4                                          # plugin-host against python3 and Lua
  valgrind libc6-dbg:i386                                      # memory checking
  lib32asan8 lib32ubsan1                                       # g++'s sanitizer runtimes
  clang libclang-rt-14-dev                                     # sanitizers and fuzzers
  gcovr                                                        # coverage reports
)

for group in "$@"; do
  case $group in
    plots) packages+=(python3-matplotlib) ;;
    *) echo "usage: tools/setup.sh [plots]" >&2; exit 2 ;;
  esac
done

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  as_root apt-get update -qq
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
elif [ -n "${need_update:-}" ]; then
  as_root apt-get update -qq
fi
