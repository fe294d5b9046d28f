#!/usr/bin/env bash
# The main job: builds everything, then runs the tour of the classes (examples/tour.rbs)
# against the built plugin in the substitute host, with --check: it prints the tour's
# output and fails if the program leaves an object alive or meets a destroyed one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh >/dev/null
build/tools/plugin-host run --check examples/tour.rbs
