// SetOfObjects when the plugin's memory requests are refused: every operation that
// allocates leaves the sets exactly as they were, gains and loses no reference, and raises
// the host's out-of-memory exception once.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/set_fixture.h"
#include "tests/support/failing_malloc.h"

namespace {

// Refuses one chosen memory request through failing_malloc, runs a set operation, and compares the
// sets, reference counts and raised exceptions with what they were before. Each attempt arms the
// refusal, makes the call, reads refused() to confirm that the refusal was hit, and calls reset()
// before the checks. The fixture carries the number of exceptions seen so far from one check to
// the next, so a test that provokes several refusals can expect exactly one new exception for
// each.
class SetOutOfMemoryTest : public SetTest {
 protected:
  // The default argument is evaluated at the call, so a failure is reported at the calling test's
  // line.
  void expectOneOutOfMemoryRaised(std::source_location where = std::source_location::current()) {
    std::vector<Obj> raised = host.raisedExceptions();
    if (raised.size() != raisedBefore + 1) {
      ADD_FAILURE_AT(where.file_name(), where.line())
          << raised.size() - raisedBefore << " exception(s) raised, expected 1";
      // Leaving here also keeps back() from being called on an empty list when nothing was raised.
      return;
    }
    EXPECT_EQ(host.classOf(raised.back()), "OutOfMemoryException");
    raisedBefore = raised.size();
  }

  size_t raisedBefore = 0;
};

// The first refusal hits the store, the second the member's entry.
TEST_F(SetOutOfMemoryTest, AddingToASetWithoutAStoreLeavesItWithoutOne) {
  for (int skip : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "refusing request " << skip + 1);
    Obj set = newSet();
    Obj x = object();
    failing_malloc::refuse(0, skip);
    add(set, x);
    ASSERT_EQ(failing_malloc::refused(), 1u);
    failing_malloc::reset();
    expectOneOutOfMemoryRaised();
    EXPECT_EQ(storeWord(set), 0u);
    EXPECT_EQ(count(set), 0);
    EXPECT_FALSE(has(set, x));
    expectRefs(x, 1);

    // The same addition with no refusal armed must succeed, ending with the test's reference and
    // the set's.
    add(set, x);
    EXPECT_TRUE(has(set, x));
    expectRefs(x, 2);
    release(set);
    release(x);
  }
}

TEST_F(SetOutOfMemoryTest, AddingToAFilledSetLeavesItsMembersAndPositions) {
  std::vector<Obj> members = ascending(5);
  Obj set = newSetOf({members[0], members[1], members[3], members[4]});
  Obj reader = listAll(set);
  ASSERT_TRUE(moveNext(reader));
  // The absent members[2] would become position 3, between this remembered place and members[3],
  // so a half-made insertion would show in the reads below.
  take(key(set, 2), members[1], 2);  // a remembered Key place

  failing_malloc::refuse(0);
  add(set, members[2]);
  ASSERT_EQ(failing_malloc::refused(), 1u);
  failing_malloc::reset();
  expectOneOutOfMemoryRaised();
  EXPECT_EQ(count(set), 4);
  EXPECT_FALSE(has(set, members[2]));
  expectRefs(members[2], 1);
  take(key(set, 3), members[3], 2);
  take(nextValue(reader), members[1], 2);
  take(nextValue(reader), members[3], 2);

  release(reader);
  release(set);
  releaseAll(members);
}

// Refuses the plugin's first, second, ... request within KeysAnd until one call gets
// through: each refused call returns nil with both operands and every member as before.
TEST_F(SetOutOfMemoryTest, KeysAndThatRunsOutOfMemoryReturnsNilAndTakesNothing) {
  std::vector<Obj> members = ascending(6);
  for (bool operandsHaveStores : {true, false}) {
    SCOPED_TRACE(operandsHaveStores ? "operands with stores" : "operands without stores");
    Obj receiver = newSet();
    Obj other = newSet();
    if (operandsHaveStores) {
      for (int i : {0, 1, 2, 3}) add(receiver, members[i]);
      for (int i : {1, 2, 3, 4, 5}) add(other, members[i]);
    }
    std::vector<int32_t> refs;
    for (Obj m : members) refs.push_back(host.refs(m));
    uint32_t receiverStore = storeWord(receiver);
    uint32_t otherStore = storeWord(other);

    Obj result = nullptr;
    int refusals = 0;
    for (int skip = 0; skip < 50; ++skip) {
      failing_malloc::refuse(0, skip);
      result = keysAnd(receiver, other);
      bool refused = failing_malloc::refused() == 1;
      failing_malloc::reset();
      if (!refused) break;
      ++refusals;
      SCOPED_TRACE(testing::Message() << "refusing request " << skip + 1);
      EXPECT_EQ(result, nullptr);
      release(result);
      expectOneOutOfMemoryRaised();
      EXPECT_EQ(storeWord(receiver), receiverStore);
      EXPECT_EQ(storeWord(other), otherStore);
      EXPECT_EQ(count(receiver), operandsHaveStores ? 4 : 0);
      EXPECT_EQ(count(other), operandsHaveStores ? 5 : 0);
      for (size_t i = 0; i < members.size(); ++i) expectRefs(members[i], refs[i]);
      expectRefs(receiver, 1);
      expectRefs(other, 1);
    }
    // Without stores the operands are empty and the result is a new set that needs no memory
    // of the library's.
    if (operandsHaveStores)
      EXPECT_GE(refusals, 2);
    else
      EXPECT_EQ(refusals, 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(count(result), operandsHaveStores ? 3 : 0);
    release(result);
    release(receiver);
    release(other);
  }
  releaseAll(members);
}

}  // namespace
