#!/usr/bin/env bash
# Runs the program fuzzer (fuzz/programs/program_fuzzer.py) on a fixed budget of seeds: random
# host programs run by the plain build's plugin-host with --check, each compared with the
# model of the documented rules; then a slice of them again under valgrind memcheck, where a
# memory error or a lost block fails the run as a difference does. Builds build/ first.
#   PROGRAM_FUZZ_SEEDS=5000      seeds 1 to 5000 (the default)
#   PROGRAM_FUZZ_VALGRIND=24     of them, the first 24 also under valgrind
#   PROGRAM_FUZZ_START=100000    another range of seeds
# A program that differs is shrunk and written to build/program-fuzz/ with what was expected
# and what came; the seed is printed (program_fuzzer.py --seed N --show replays it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh reliability
bash tools/build.sh
seeds=${PROGRAM_FUZZ_SEEDS:-5000}
start=${PROGRAM_FUZZ_START:-1}
jobs=$(nproc)
status=0
echo "== program fuzzer: seeds $start to $((start + seeds - 1))"
python3 fuzz/programs/program_fuzzer.py --start "$start" --seeds "$seeds" --jobs "$jobs" || status=1
slice=${PROGRAM_FUZZ_VALGRIND:-24}
if [ "$slice" -gt 0 ]; then
  echo "== program fuzzer under valgrind: seeds $start to $((start + slice - 1))"
  python3 fuzz/programs/program_fuzzer.py --start "$start" --seeds "$slice" --valgrind "$slice" \
    --jobs "$jobs" --timeout 600 || status=1
fi
exit $status
