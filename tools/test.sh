#!/usr/bin/env bash
# Builds everything and runs every test; exits non-zero on any failure.
#   bash tools/test.sh            the plain build, in build/
#   bash tools/test.sh sanitize   under AddressSanitizer and UndefinedBehaviorSanitizer
#   bash tools/test.sh debug      the -O0 Debug build
# (docs/testing.md says what each checks; tools/valgrind.sh runs the tests under valgrind.)
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-plain}
bash tools/build.sh "$kind"
if [ "$kind" = plain ]; then cd build; else cd "build-$kind"; fi
ctest -j"$(nproc)" --output-on-failure
