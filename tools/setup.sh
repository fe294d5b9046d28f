#!/usr/bin/env bash
# Installs from Debian's packages what a purpose needs, each purpose a group:
#   bash tools/setup.sh build          the 32-bit build of the plugin and plugin-host
#                                      (tools/run.sh)
#   bash tools/setup.sh build test     and the tests (tools/test.sh)
#   bash tools/setup.sh reliability    valgrind with the i386 C library's debug symbols for
#                                      memory checking, g++'s sanitizer runtimes, clang with
#                                      its runtimes for the sanitizer and fuzzing builds,
#                                      gcovr for coverage, python3 for the program fuzzer
#                                      (tools/test.sh sanitize, tools/valgrind.sh,
#                                      tools/fuzz.sh, tools/program_fuzz.sh,
#                                      tools/coverage.sh)
#   bash tools/setup.sh bench          the benchmarks' libraries and peers (bench/)
#   bash tools/setup.sh plots          matplotlib, for bench/growth_plots.py (docs/growth-*.svg)
#   bash tools/setup.sh                build, test, reliability and bench, as CI has them
# Safe to run again: it checks each package and installs only the missing ones, so a machine
# that already has them costs one dpkg query each.
set -euo pipefail

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(build test reliability bench)

packages=()
for group in "${groups[@]}"; do
  case $group in
    build) packages+=(g++-multilib cmake make) ;;
    test) packages+=(libgtest-dev:i386 libgmock-dev:i386) ;;
    reliability)
      packages+=(valgrind libc6-dbg:i386      # memory checking
                 lib32asan8 lib32ubsan1       # g++'s sanitizer runtimes
                 clang libclang-rt-14-dev     # sanitizers and fuzzers
                 gcovr                        # coverage reports
                 python3) ;;                  # the program fuzzer
    bench)
      packages+=(libbenchmark-dev:i386 libjudy-dev:i386 libroaring-dev:i386   # the peers
                 time python3 lua5.4) ;;      # plugin-host against python3 and Lua, timed
    plots) packages+=(python3-matplotlib) ;;
    *) echo "usage: tools/setup.sh [build|test|reliability|bench|plots]..." >&2; exit 2 ;;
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
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -qq
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
elif [ -n "${need_update:-}" ]; then
  as_root apt-get update -qq
fi
