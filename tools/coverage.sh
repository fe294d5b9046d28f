#!/usr/bin/env bash
# Line and branch coverage of the plugin (bridge/, maps/, sets/, numbermap/) from the whole
# test suite plus one replay of every fuzz corpus input (fuzz/corpus/), in build-coverage
# (a 32-bit g++ -O0 --coverage build). Prints gcovr's summary and writes the details to
# build-coverage/coverage.txt (per file, lines and branches not taken) and
# build-coverage/coverage.html. Branch figures leave out exception edges and edges gcov
# marks unreachable, as docs/testing.md explains.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh build test reliability
source tools/progress.sh
jobs=${COVERAGE_JOBS:-8}
echo "== configuring build-coverage/ (cmake --preset coverage)"
cmake --preset coverage >/dev/null
echo "== building build-coverage/ (cmake --build --preset coverage)"
ticking "build" cmake --build --preset coverage -j"$jobs"
find build-coverage -name '*.gcda' -delete
echo "== the suite, counting what it runs (ctest --preset coverage)"
ticking "ctest" ctest --preset coverage -j"$jobs"
for fuzzer in maps_fuzzer set_fuzzer number_map_fuzzer; do
  echo "== replaying fuzz/corpus/$fuzzer"
  ticking "$fuzzer replay" "build-coverage/fuzz/${fuzzer}_replay" "fuzz/corpus/$fuzzer"
done
filters=(--filter 'bridge/' --filter 'maps/' --filter 'sets/' --filter 'numbermap/')
options=(--root . --object-directory build-coverage --exclude-throw-branches --exclude-unreachable-branches)
echo "== gcovr: lines and branches (build-coverage/coverage.txt, coverage.html, branches.txt)"
ticking "gcovr" gcovr "${options[@]}" "${filters[@]}" --txt build-coverage/coverage.txt --html-details build-coverage/coverage.html
ticking "gcovr" gcovr "${options[@]}" "${filters[@]}" --branches --txt build-coverage/branches.txt
tail -n 4 build-coverage/coverage.txt
tail -n 4 build-coverage/branches.txt
