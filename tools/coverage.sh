#!/usr/bin/env bash
# Line and branch coverage of the plugin (bridge/, maps/, sets/, numbermap/) from the whole
# test suite plus one replay of every fuzz corpus input (fuzz/corpus/), in build-coverage
# (a 32-bit g++ -O0 --coverage build). Prints gcovr's summary and writes the details to
# build-coverage/coverage.txt (per file, lines and branches not taken) and
# build-coverage/coverage.html. Branch figures leave out exception edges and edges gcov
# marks unreachable, as docs/testing.md explains.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build-coverage -DCONTAINERS_COVERAGE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-coverage -j"${COVERAGE_JOBS:-8}"
find build-coverage -name '*.gcda' -delete
(cd build-coverage && ctest -j"${COVERAGE_JOBS:-8}" --timeout 600 --output-on-failure >/dev/null)
for fuzzer in maps_fuzzer set_fuzzer number_map_fuzzer; do
  "build-coverage/fuzz/${fuzzer}_replay" "fuzz/corpus/$fuzzer"
done
filters=(--filter 'bridge/' --filter 'maps/' --filter 'sets/' --filter 'numbermap/')
options=(--root . --object-directory build-coverage --exclude-throw-branches --exclude-unreachable-branches)
gcovr "${options[@]}" "${filters[@]}" --txt build-coverage/coverage.txt --html-details build-coverage/coverage.html
gcovr "${options[@]}" "${filters[@]}" --branches --txt build-coverage/branches.txt
tail -n 4 build-coverage/coverage.txt
tail -n 4 build-coverage/branches.txt
