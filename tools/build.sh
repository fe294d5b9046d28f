#!/usr/bin/env bash
# Installs what is missing, then configures and builds everything in build/. With
# CONTAINERS_WERROR=ON in the environment (as CI has it) warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -DCONTAINERS_WERROR="${CONTAINERS_WERROR:-OFF}" >/dev/null
cmake --build build -j"$(nproc)"
