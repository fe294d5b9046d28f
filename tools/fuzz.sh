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
# While a fuzzer runs, a line every 10 s shows its latest status line (executions,
# coverage, corpus size).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh build test reliability
source tools/progress.sh
fuzzers=("$@")
[ ${#fuzzers[@]} -gt 0 ] || fuzzers=(maps_fuzzer set_fuzzer number_map_fuzzer front_end_fuzzer)
seconds=${FUZZ_SECONDS:-60}
echo "== configuring build-fuzz/ (cmake --preset fuzz)"
cmake --preset fuzz -DCONTAINERS_WERROR="${CONTAINERS_WERROR:-OFF}" >/dev/null
echo "== building ${fuzzers[*]} (cmake --build --preset fuzz)"
ticking "build" cmake --build --preset fuzz -j"${FUZZ_BUILD_JOBS:-8}" --target "${fuzzers[@]}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_stack_use_after_return=1:detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# One fuzzer's run from its seeds, with its options, its output in build-fuzz/FUZZER.log.
fuzz_() {
  local fuzzer=$1
  (cd build-fuzz && "./fuzz/$fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
     "${options[@]}" -timeout=20 -rss_limit_mb=2048 \
     "corpus/$fuzzer" "$seeds" >"$fuzzer.log" 2>&1)
}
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
  log=build-fuzz/$fuzzer.log
  : >"$log"
  echo "== $fuzzer: ${seconds}s (log in $log)"
  progress_note() { local last; last=$(grep -a '^#[0-9]' "$log" | tail -n 1 | tr -s ' \t' ' '); echo "${last:+, $last}"; }
  if ticking "$fuzzer" fuzz_ "$fuzzer"; then
    grep -E 'stat::(number_of_executed_units|average_exec_per_sec)' "$log"
  else
    tail -n 60 "$log"
    status=1
  fi
done
exit $status
