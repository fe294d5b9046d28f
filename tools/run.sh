#!/usr/bin/env bash
# The main job: builds the plugin, loads it into the substitute host and prints every class
# it registered, with its properties and method declarations, as a class browser shows them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh >/dev/null
build/tools/plugin-host classes "$@"
