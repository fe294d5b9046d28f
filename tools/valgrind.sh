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
# VALGRIND_FILTER (a gtest filter) runs another subset; VALGRIND_JOBS shards the run over
# that many valgrind processes (default: one per processor); a shard that runs longer than
# VALGRIND_TIMEOUT seconds (default 1800) is stopped and fails. Logs go to build/valgrind/.
#
# --soname-synonyms=somalloc=nouserintercepts: the test binary defines malloc and free
# itself (tests/support/failing_malloc.cpp, which refuses the plugin's requests on demand);
# valgrind then replaces the C library's allocator underneath it and leaves the test's
# own in place. --keep-debuginfo=yes names the code of plugin copies unloaded by then,
# which tools/valgrind.supp needs to know the C++ runtime's one block apart.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
filter=${VALGRIND_FILTER:--Chains/*:Routines/SelfCheckTest.ReportsMemoryThatCannotBeHad/*:Routines/SelfCheckFaultInjectionTest.*:LanguageTest.MutatedExamplesNeverCrash}
shards=${VALGRIND_JOBS:-$(nproc)}
logs=build/valgrind
mkdir -p "$logs"
pids=()
for ((shard = 0; shard < shards; ++shard)); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
    timeout --kill-after=30 "${VALGRIND_TIMEOUT:-1800}" \
    valgrind --tool=memcheck --error-exitcode=99 --num-callers=30 \
      --soname-synonyms=somalloc=nouserintercepts --keep-debuginfo=yes \
      --leak-check=full --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
      --suppressions=tools/valgrind.supp \
      build/tests/containers_tests --gtest_filter="$filter" --gtest_brief=1 \
      >"$logs/shard$shard.log" 2>&1 &
  pids+=($!)
done
failed=0
for shard in "${!pids[@]}"; do
  if wait "${pids[$shard]}"; then
    tail -n 1 "$logs/shard$shard.log"
  else
    failed=1
    echo "== valgrind shard $shard of $shards failed ($logs/shard$shard.log):"
    tail -n 60 "$logs/shard$shard.log"
  fi
done
exit $failed
