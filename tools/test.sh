#!/usr/bin/env bash
# Builds everything and runs every test; exits non-zero on any failure.
#   bash tools/test.sh            the plain build, in build/
#   bash tools/test.sh sanitize   under AddressSanitizer and UndefinedBehaviorSanitizer
#   bash tools/test.sh debug      the -O0 Debug build
# (docs/testing.md says what each checks; tools/valgrind.sh runs the tests under valgrind.)
# The build is tools/build.sh's, the run ctest's test preset of the same name
# (CMakePresets.json); CTEST_PARALLEL_LEVEL sets its jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-plain}
bash tools/build.sh "$kind"
source tools/progress.sh
echo "== testing (ctest --preset $kind)"
ticking "ctest" ctest --preset "$kind" -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}"
