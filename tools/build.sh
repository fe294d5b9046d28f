#!/usr/bin/env bash
# Installs what is missing, then configures and builds everything, in one of the builds of
# CMakePresets.json (cmake --preset NAME does the same by hand):
#   bash tools/build.sh            build/           the plain build (RelWithDebInfo)
#   bash tools/build.sh sanitize   build-sanitize/  AddressSanitizer and UndefinedBehaviorSanitizer
#   bash tools/build.sh debug      build-debug/     -O0 with assertions (CMAKE_BUILD_TYPE=Debug)
# With CONTAINERS_WERROR=ON in the environment (as CI has it) warnings are errors.
# CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-plain}
case $kind in
  plain) folder=build; groups=(build test) ;;
  debug) folder=build-debug; groups=(build test) ;;
  sanitize) folder=build-sanitize; groups=(build test reliability) ;;
  *) echo "usage: tools/build.sh [plain|sanitize|debug]" >&2; exit 2 ;;
esac
bash tools/setup.sh "${groups[@]}"
echo "== configuring $folder/ (cmake --preset $kind)"
cmake --preset "$kind" -DCONTAINERS_WERROR="${CONTAINERS_WERROR:-OFF}" >/dev/null
source tools/progress.sh
echo "== building $folder/ (cmake --build --preset $kind)"
ticking "build" cmake --build --preset "$kind" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
