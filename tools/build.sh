#!/usr/bin/env bash
# Installs what is missing, then configures and builds everything, in one of three builds:
#   bash tools/build.sh            build/           the plain build (RelWithDebInfo)
#   bash tools/build.sh sanitize   build-sanitize/  AddressSanitizer and UndefinedBehaviorSanitizer
#   bash tools/build.sh debug      build-debug/     -O0 with assertions (CMAKE_BUILD_TYPE=Debug)
# With CONTAINERS_WERROR=ON in the environment (as CI has it) warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-plain}
case $kind in
  plain) folder=build; options=() ;;
  sanitize) folder=build-sanitize; options=(-DCONTAINERS_SANITIZE=ON) ;;
  debug) folder=build-debug; options=(-DCMAKE_BUILD_TYPE=Debug) ;;
  *) echo "usage: tools/build.sh [plain|sanitize|debug]" >&2; exit 2 ;;
esac
bash tools/setup.sh
cmake -S . -B "$folder" -DCONTAINERS_WERROR="${CONTAINERS_WERROR:-OFF}" "${options[@]}" >/dev/null
cmake --build "$folder" -j"$(nproc)"
