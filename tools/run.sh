#!/usr/bin/env bash
# The main job: builds the plugin and plugin-host alone (the build preset tour, in build/),
# then runs the tour of the classes (examples/tour.rbs) against the built plugin in the
# substitute host, with --check: it prints the tour's output and fails if the program leaves
# an object alive or meets a destroyed one. It installs only what that build needs
# (tools/setup.sh build); tools/test.sh builds and tests everything.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== installing what the build needs, if missing (tools/setup.sh build)"
bash tools/setup.sh build
echo "== configuring build/ (cmake --preset plain)"
cmake --preset plain >/dev/null
source tools/progress.sh
echo "== building the plugin and plugin-host (cmake --build --preset tour)"
ticking "build" cmake --build --preset tour -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
echo "== the tour: build/tools/plugin-host run --check examples/tour.rbs"
build/tools/plugin-host run --check examples/tour.rbs
