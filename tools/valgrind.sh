#!/usr/bin/env bash
# Runs the tests of the plain build under valgrind memcheck: any memory error, and any
# block lost for good (definitely or indirectly), fails the run. The tests' own checks run
# as always, so a test that fails under valgrind fails the run too.
#
# The run covers every test but four groups, whose code paths the rest still reach:
#   Chains/*                    the million-link chains (a million objects each, minutes
#                               apiece under valgrind); the deferred destruction they prove
#                               is run under valgrind by the 100,000- and 200,000-link
#                               chains of DeepDestructionTest, for every family and reader
#   Routines/SelfCheckTest.ReportsMemoryThatCannotBeHad/*
#                               each self-check routine run once per allocation with that
#                               allocation refused; the routines run whole, and with a
#                               container's memory refused, in the other SelfCheckTest cases
#   Routines/SelfCheckFaultInjectionTest.*
#                               each routine run nine times with one of its requests refused;
#                               the same refusals of plugin memory run under the sanitizers
#   LanguageTest.MutatedExamplesNeverCrash
#                               thousands of mutated programs, a crash and hang hunt of the
#                               interpreter, run under the sanitizers; every example runs
#                               whole here in InterpreterTest.EveryExampleRunsCleanInProcess
#   HostOutOfMemoryTest.*       the host under a real limit on the address space: valgrind's
#                               own operator new cannot throw std::bad_alloc (it aborts), so
#                               the test runs in the other builds only
# VALGRIND_FILTER (a gtest filter) runs another subset; VALGRIND_JOBS shards the run over
# that many valgrind processes (default: one per processor); a shard that runs longer than
# VALGRIND_TIMEOUT seconds (default 1800) is stopped and fails. Logs go to build/valgrind/.
# While the shards run, a line every 10 s says how many tests are done; a line per shard as
# it ends says how many of its tests passed, and the last line how many passed in all.
#
# --soname-synonyms=somalloc=nouserintercepts: the test binary defines malloc and free
# itself (tests/support/failing_malloc.cpp, which refuses the plugin's requests on demand);
# valgrind then replaces the C library's allocator underneath it and leaves the test's
# own in place. --keep-debuginfo=yes names the code of plugin copies unloaded by then,
# which tools/valgrind.supp needs to know the C++ runtime's one block apart.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh reliability
bash tools/build.sh
source tools/progress.sh
filter=${VALGRIND_FILTER:--Chains/*:Routines/SelfCheckTest.ReportsMemoryThatCannotBeHad/*:Routines/SelfCheckFaultInjectionTest.*:LanguageTest.MutatedExamplesNeverCrash:HostOutOfMemoryTest.*}
shards=${VALGRIND_JOBS:-$(nproc)}
logs=build/valgrind
mkdir -p "$logs"
rm -f "$logs"/shard*.log
total=$(build/tests/containers_tests --gtest_filter="$filter" --gtest_list_tests | grep -c '^  ' || true)
echo "== valgrind: $total tests in $shards shards (logs in $logs/)"

shard_() {
  local shard=$1 start=$SECONDS log=$logs/shard$1.log passed
  if GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
      timeout --kill-after=30 "${VALGRIND_TIMEOUT:-1800}" \
      valgrind --tool=memcheck --error-exitcode=99 --num-callers=30 \
        --soname-synonyms=somalloc=nouserintercepts --keep-debuginfo=yes \
        --leak-check=full --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
        --suppressions=tools/valgrind.supp \
        build/tests/containers_tests --gtest_filter="$filter" >"$log" 2>&1; then
    passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\..*/\1/p' "$log")
    echo "== valgrind shard $shard of $shards: ${passed:-0} tests passed, no memory errors ($((SECONDS - start)) s)"
  else
    echo "== valgrind shard $shard of $shards failed ($log):"
    tail -n 60 "$log"
    return 1
  fi
}
run_shards_() {
  local pids=() failed=0
  for ((shard = 0; shard < shards; ++shard)); do
    shard_ "$shard" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  return $failed
}
progress_note() { echo ", $(cat "$logs"/shard*.log 2>/dev/null | grep -c '^\[       OK \]' || true) of $total tests done"; }
status=0
ticking "valgrind" run_shards_ || status=1
passed=$(cat "$logs"/shard*.log | sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\..*/\1/p' | awk '{ n += $1 } END { print n + 0 }')
echo "== valgrind: ${passed:-0} of $total tests passed$([ $status = 0 ] && echo ', no memory errors')"
exit $status
