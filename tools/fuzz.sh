#!/usr/bin/env bash
# Builds the fuzzers (fuzz/) in build-fuzz with clang, sanitizers and libFuzzer, then runs
# each from its corpus in fuzz/corpus/<fuzzer>/ for FUZZ_SECONDS (default 60) seconds.
#   FUZZ_SECONDS=3600 bash tools/fuzz.sh            a longer run
#   bash tools/fuzz.sh set_fuzzer                    only the fuzzers named
# New inputs libFuzzer finds go into build-fuzz/corpus/<fuzzer>/, never into the repository;
# an input that fails is written to build-fuzz/ with the check that failed in
# build-fuzz/<fuzzer>.log, and the script goes on with the others and exits non-zero.
# Inputs are at most FUZZ_MAX_LEN (600) bytes, about 120 steps.
# front_end_fuzzer (the interpreter's lexer, parser and checker) starts from the examples
# and the test programs instead, with the language's words as its dictionary, and takes
# inputs of up to FUZZ_FRONT_END_MAX_LEN (8192) bytes, the size of the longer examples.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
fuzzers=("$@")
[ ${#fuzzers[@]} -gt 0 ] || fuzzers=(maps_fuzzer set_fuzzer number_map_fuzzer front_end_fuzzer)
seconds=${FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCONTAINERS_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCONTAINERS_WERROR="${CONTAINERS_WERROR:-OFF}" >/dev/null
cmake --build build-fuzz -j"${FUZZ_BUILD_JOBS:-8}" --target "${fuzzers[@]}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_stack_use_after_return=1:detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for fuzzer in "${fuzzers[@]}"; do
  mkdir -p "build-fuzz/corpus/$fuzzer"
  seeds=../fuzz/corpus/$fuzzer
  options=(-max_len="${FUZZ_MAX_LEN:-600}")
  if [ "$fuzzer" = front_end_fuzzer ]; then
    seeds=seeds/front_end_fuzzer
    rm -rf "build-fuzz/$seeds"
    mkdir -p "build-fuzz/$seeds"
    for program in examples/*.rbs tests/programs/*.rbs tests/plugin_host/*.rbs; do
      cp "$program" "build-fuzz/$seeds/${program//\//_}"
    done
    options=(-max_len="${FUZZ_FRONT_END_MAX_LEN:-8192}" -dict=../fuzz/front_end.dict)
  fi
  echo "== $fuzzer: ${seconds}s (log in build-fuzz/$fuzzer.log)"
  if (cd build-fuzz && "./fuzz/$fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
        "${options[@]}" -timeout=20 -rss_limit_mb=2048 \
        "corpus/$fuzzer" "$seeds" >"$fuzzer.log" 2>&1); then
    grep -E 'stat::(number_of_executed_units|average_exec_per_sec)' "build-fuzz/$fuzzer.log"
  else
    tail -n 60 "build-fuzz/$fuzzer.log"
    status=1
  fi
done
exit $status
