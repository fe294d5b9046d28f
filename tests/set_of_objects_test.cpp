// SetOfObjects through the loaded plugin: membership through the assignable HasKey, Count,
// Key by position, KeysAnd, Dispose() and destruction, with exact reference counts. The
// fixture fails any test that leaks a reference or destroys an object early.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <set>
#include <vector>

#include "tests/support/set_fixture.h"
#include "tests/support/failing_malloc.h"

namespace {

class SetOfObjectsTest : public SetTest {};

TEST_F(SetOfObjectsTest, NewSetReadsEmptyAndMakesNoStore) {
  Obj set = newSet();
  Obj x = object();
  EXPECT_EQ(count(set), 0);
  EXPECT_FALSE(has(set, x));
  EXPECT_FALSE(has(set, nullptr));
  EXPECT_EQ(firstKey(set), nullptr);
  EXPECT_EQ(key(set, 5), nullptr);
  EXPECT_EQ(key(set, 0), nullptr);
  remove(set, x);
  EXPECT_EQ(storeWord(set), 0u) << "reads and the assignment of false make no store";
  expectRefs(x, 1);
  release(x);
  release(set);
}

TEST_F(SetOfObjectsTest, AddingTwiceTakesOneReferenceAndRemovalKeepsTheStore) {
  Obj set = newSet();
  Obj x = object();
  add(set, x);
  add(set, x);
  EXPECT_EQ(count(set), 1);
  EXPECT_TRUE(has(set, x));
  expectRefs(x, 2);

  remove(set, x);
  EXPECT_EQ(count(set), 0);
  EXPECT_FALSE(has(set, x));
  expectRefs(x, 1);
  EXPECT_NE(storeWord(set), 0u) << "an emptied set keeps its store";

  remove(set, x);
  expectRefs(x, 1);
  release(x);
  release(set);
}

TEST_F(SetOfObjectsTest, AnyNonZeroAssignedWordAdds) {
  Obj set = newSet();
  Obj x = object();
  assignHasKey(set, x, 0x100);
  EXPECT_TRUE(has(set, x));
  expectRefs(x, 2);
  release(set);
  expectRefs(x, 1);
  release(x);
}

TEST_F(SetOfObjectsTest, NilKeyChangesNothing) {
  Obj set = newSet();
  add(set, nullptr);
  EXPECT_EQ(storeWord(set), 0u);
  EXPECT_EQ(count(set), 0);
  remove(set, nullptr);
  EXPECT_FALSE(has(set, nullptr));
  release(set);
}

TEST_F(SetOfObjectsTest, RemovalDestroysAMemberOnlyTheSetHeld) {
  Obj set = newSet();
  Obj x = object();
  add(set, x);
  release(x);
  expectAlive(x);
  remove(set, x);
  expectDestroyed(x);
  EXPECT_EQ(count(set), 0);
  release(set);
}

TEST_F(SetOfObjectsTest, KeyGivesMembersByOneBasedPosition) {
  std::vector<Obj> abc = ascending(3);
  Obj set = newSetOf(abc);
  struct Case {
    bool useDefault;
    uint32_t jump;
    int expected;  // index into abc, -1 for nil
  };
  const Case cases[] = {
      {true, 0, 0}, {false, 1, 0}, {false, 2, 1}, {false, 3, 2}, {false, 4, -1},
      {false, 0, -1}, {false, 0xFFFFFFFFu, -1}, {false, 2, 1}, {false, 1, 0}, {false, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "jump " << c.jump << (c.useDefault ? " (default)" : ""));
    Obj expected = c.expected < 0 ? nullptr : abc[c.expected];
    int32_t before = expected ? host.refs(expected) : 0;
    take(c.useDefault ? firstKey(set) : key(set, c.jump), expected, before);
  }
  for (Obj m : abc) expectRefs(m, 2);
  release(set);
  for (Obj m : abc) expectRefs(m, 1);
  releaseAll(abc);
}

// A model-checked run of additions, removals and positional reads in every order: the
// remembered Key place must never make an answer differ from a walk from the smallest
// member.
TEST_F(SetOfObjectsTest, KeyAgreesWithAModelThroughChanges) {
  const uint32_t seed = 20261223;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  std::vector<Obj> pool = ascending(64);
  std::set<uint32_t> model;  // indices into pool, which ascend with the addresses
  Obj set = newSet();
  auto modelAt = [&](uint32_t jump) -> Obj {
    if (jump == 0 || jump > model.size()) return nullptr;
    return pool[*std::next(model.begin(), jump - 1)];
  };
  for (int step = 0; step < 4000; ++step) {
    uint32_t which = random() % pool.size();
    switch (random() % 6) {
      case 0:
        add(set, pool[which]);
        model.insert(which);
        break;
      case 1:
        remove(set, pool[which]);
        model.erase(which);
        break;
      case 2: {  // a short ascending run, as in a For loop
        uint32_t from = random() % (model.size() + 2);
        for (uint32_t jump = from; jump < from + 5; ++jump) {
          Obj expected = modelAt(jump);
          ASSERT_EQ(key(set, jump), expected) << "step " << step << " jump " << jump;
          release(expected);
        }
        break;
      }
      default: {  // any jump, near the edges more often
        uint32_t choices[] = {0u, 1u, static_cast<uint32_t>(model.size()),
                              static_cast<uint32_t>(model.size() + 1),
                              static_cast<uint32_t>(random() % (model.size() + 3)), 0xFFFFFFFFu};
        uint32_t jump = choices[random() % 6];
        Obj expected = modelAt(jump);
        ASSERT_EQ(key(set, jump), expected) << "step " << step << " jump " << jump;
        release(expected);
      }
    }
    ASSERT_EQ(count(set), static_cast<int32_t>(model.size())) << "step " << step;
  }
  for (uint32_t i = 0; i < pool.size(); ++i) expectRefs(pool[i], model.count(i) ? 2 : 1);
  release(set);
  releaseAll(pool);
}

// The host language's loop `For i = 1 To s.Count: x = s.Key(i)` over a large set, with a
// second pass after a removal and an addition in the middle, against a reader's walk.
TEST_F(SetOfObjectsTest, KeyLoopOverThousandsMatchesTheReadersWalk) {
  std::vector<Obj> members;
  for (int i = 0; i < 3000; ++i) members.push_back(object());
  Obj set = newSetOf(members);
  auto keyLoop = [&] {
    std::vector<Obj> seen;
    int32_t n = count(set);
    for (int32_t i = 1; i <= n; ++i) {
      Obj m = key(set, static_cast<uint32_t>(i));
      seen.push_back(m);
      release(m);
    }
    return seen;
  };
  std::vector<Obj> byKey = keyLoop();
  EXPECT_EQ(byKey, walk(set));
  EXPECT_TRUE(std::is_sorted(byKey.begin(), byKey.end(),
                             [](Obj a, Obj b) { return wordOf(a) < wordOf(b); }));
  ASSERT_EQ(byKey.size(), 3000u);

  remove(set, byKey[1500]);
  Obj extra = object();
  add(set, extra);
  byKey = keyLoop();
  EXPECT_EQ(byKey, walk(set));
  EXPECT_EQ(byKey.size(), 3000u);
  EXPECT_EQ(std::count(byKey.begin(), byKey.end(), extra), 1);

  release(set);
  releaseAll(members);
  release(extra);
}

// Members added in ascending runs, each run below the ones before it (as new objects come
// when the host takes a new stretch of memory below the earlier ones), into one set, with
// what can come between two additions of a run: the member just added removed, the member
// above it removed, a member added again, additions to one and to two other sets, and
// Dispose() with a new fill. Before each addition the member about to go in, which lies
// between the one added last and the one above it, must read as absent.
TEST_F(SetOfObjectsTest, AscendingRunsBelowEarlierOnesAgreeWithAModel) {
  constexpr int kRuns = 4, kRunLength = 40;
  std::vector<Obj> pool = ascending(kRuns * kRunLength);
  Obj sets[3] = {newSet(), newSet(), newSet()};
  std::set<int> models[3];  // indices into pool, which ascend with the addresses
  auto put = [&](int s, int i) {
    add(sets[s], pool[i]);
    models[s].insert(i);
  };
  auto drop = [&](int s, int i) {
    remove(sets[s], pool[i]);
    models[s].erase(i);
  };
  auto agrees = [&] {
    for (int i = 0; i < kRuns * kRunLength; ++i) {
      int32_t places = 0;
      for (const std::set<int>& model : models) places += static_cast<int32_t>(model.count(i));
      if (host.refs(pool[i]) != 1 + places) return false;
    }
    for (int s = 0; s < 3; ++s)
      if (count(sets[s]) != static_cast<int32_t>(models[s].size())) return false;
    return true;
  };
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    if (run == 3) {
      dispose(sets[0]);
      models[0].clear();
    }
    int first = (kRuns - 1 - run) * kRunLength;
    for (int j = 0; j < kRunLength; ++j) {
      int i = first + j;
      ASSERT_FALSE(has(sets[0], pool[i])) << "member " << i << " before it is added";
      put(0, i);
      ASSERT_TRUE(has(sets[0], pool[i])) << "member " << i;
      if (j == 5) put(0, i);                                            // again: no change
      if (j == 10) drop(0, i);                                          // the one just added
      if (j == 15 && run != 0 && run != 3) drop(0, first + kRunLength);  // the one above
      if (j % 3 == 0) put(1, i);                                        // one other set
      if (j % 7 == 0) put(2, kRuns * kRunLength - 1 - i);               // and a third
      ASSERT_TRUE(agrees()) << "member " << i;
    }
    for (int s = 0; s < 3; ++s) {
      std::vector<Obj> expected;
      for (int i : models[s]) expected.push_back(pool[i]);
      ASSERT_EQ(walk(sets[s]), expected) << "set " << s;
    }
  }
  for (Obj set : sets) release(set);
  for (Obj o : pool) expectRefs(o, 1);
  releaseAll(pool);
}

TEST_F(SetOfObjectsTest, KeysAndWithNilGivesTheReceiverItself) {
  Obj a = object();
  Obj set = newSetOf({a});
  Obj result = keysAnd(set, nullptr);
  EXPECT_EQ(result, set);
  expectRefs(set, 2);
  expectRefs(a, 2);
  release(result);
  release(set);
  release(a);
}

// {a, b, c} KeysAnd each of the sets below; expected members by index into abcd.
TEST_F(SetOfObjectsTest, KeysAndGivesANewSetOfTheCommonMembers) {
  std::vector<Obj> abcd = ascending(4);
  struct Case {
    const char* name;
    std::vector<int> other;
    std::vector<int> common;
  };
  const Case cases[] = {
      {"a new set without a store", {}, {}},
      {"a set emptied again", {-1}, {}},
      {"disjoint", {3}, {}},
      {"overlapping", {1, 2, 3}, {1, 2}},
      {"a superset", {0, 1, 2, 3}, {0, 1, 2}},
  };
  Obj receiver = newSetOf({abcd[0], abcd[1], abcd[2]});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Obj other = newSet();
    for (int i : c.other) {
      if (i >= 0) {
        add(other, abcd[i]);
      } else {
        add(other, abcd[3]);
        remove(other, abcd[3]);
      }
    }
    std::vector<int32_t> before;
    for (Obj o : abcd) before.push_back(host.refs(o));

    uint32_t otherStore = storeWord(other);
    Obj result = keysAnd(receiver, other);
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result, receiver);
    EXPECT_NE(result, other);
    EXPECT_EQ(host.classOf(result), "SetOfObjects");
    expectRefs(result, 1);
    std::vector<Obj> expected;
    for (int i : c.common) expected.push_back(abcd[i]);
    EXPECT_EQ(walk(result), expected);
    EXPECT_EQ(count(result), static_cast<int32_t>(expected.size()));
    if (expected.empty()) {
      EXPECT_EQ(storeWord(result), 0u) << "an empty result gets no store";
    }
    for (size_t i = 0; i < abcd.size(); ++i) {
      bool common = std::count(c.common.begin(), c.common.end(), static_cast<int>(i)) != 0;
      expectRefs(abcd[i], before[i] + (common ? 1 : 0));
    }
    EXPECT_EQ(count(receiver), 3);
    EXPECT_EQ(storeWord(other), otherStore) << "the other of KeysAnd keeps its store, or its lack of one";

    release(result);
    for (size_t i = 0; i < abcd.size(); ++i) expectRefs(abcd[i], before[i]);
    release(other);
  }
  release(receiver);
  releaseAll(abcd);
}

// KeysAnd over sets of hundreds, shaped so that the intersection takes each of its ways:
// a pass over both side by side (sets of like size, their ranges interleaved, nested,
// overlapping or apart) and the lookup of a few members in a much larger set, from either
// side. Each set is filled in ascending order or shuffled. Members by index into a pool
// that ascends with the addresses; the result must be exactly the common members, each
// with one reference more, and give them back when it goes.
TEST_F(SetOfObjectsTest, KeysAndOfLargerSetsAgreesWithAModel) {
  constexpr int kPool = 600;
  std::vector<Obj> pool = ascending(kPool);
  auto range = [](int from, int to) {
    std::vector<int> indices;
    for (int i = from; i < to; ++i) indices.push_back(i);
    return indices;
  };
  auto every = [](int step, int offset) {
    std::vector<int> indices;
    for (int i = offset; i < kPool; i += step) indices.push_back(i);
    return indices;
  };
  struct Case {
    const char* name;
    std::vector<int> receiver;
    std::vector<int> other;
    bool shuffled;
  };
  const Case cases[] = {
      {"interleaved", every(2, 0), every(3, 0), false},
      {"interleaved, shuffled", every(2, 1), every(3, 1), true},
      {"the receiver wholly below the other", range(0, 300), range(300, 600), false},
      {"the other wholly below the receiver", range(300, 600), range(0, 300), true},
      {"the receiver inside the other's range", range(200, 400), every(1, 0), false},
      {"the other inside the receiver's range", every(1, 0), range(200, 400), true},
      {"overlapping ranges", range(0, 400), range(200, 600), false},
      {"equal", every(5, 2), every(5, 2), true},
      {"a few in a large set", {0, 5, 301, 599}, every(1, 0), false},
      {"a large set and a few", every(2, 0), {1, 2, 300, 598, 599}, true},
      {"a few none of which is in the large set", {1, 3, 597}, every(2, 0), true},
      {"a few beyond the large set's range", range(0, 500), {500, 550, 599}, false},
  };
  std::mt19937 random(20261225);
  auto fill = [&](const std::vector<int>& indices, bool shuffled) {
    std::vector<int> order = indices;
    if (shuffled) std::shuffle(order.begin(), order.end(), random);
    Obj set = newSet();
    for (int i : order) add(set, pool[i]);
    return set;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Obj receiver = fill(c.receiver, c.shuffled);
    Obj other = fill(c.other, c.shuffled);
    std::vector<int> common;
    std::set_intersection(c.receiver.begin(), c.receiver.end(), c.other.begin(), c.other.end(),
                          std::back_inserter(common));
    std::vector<int32_t> before;
    for (Obj o : pool) before.push_back(host.refs(o));

    Obj result = keysAnd(receiver, other);
    ASSERT_NE(result, nullptr);
    std::vector<Obj> expected;
    for (int i : common) expected.push_back(pool[i]);
    EXPECT_EQ(walk(result), expected);
    EXPECT_EQ(count(result), static_cast<int32_t>(expected.size()));
    if (expected.empty()) {
      EXPECT_EQ(storeWord(result), 0u) << "an empty result gets no store";
    }
    std::vector<bool> isCommon(kPool, false);
    for (int i : common) isCommon[i] = true;
    for (int i = 0; i < kPool; ++i) expectRefs(pool[i], before[i] + (isCommon[i] ? 1 : 0));
    EXPECT_EQ(count(receiver), static_cast<int32_t>(c.receiver.size()));
    EXPECT_EQ(count(other), static_cast<int32_t>(c.other.size()));

    release(result);
    for (int i = 0; i < kPool; ++i) expectRefs(pool[i], before[i]);
    release(receiver);
    release(other);
  }
  for (Obj o : pool) expectRefs(o, 1);
  releaseAll(pool);
}

TEST_F(SetOfObjectsTest, KeysAndWithItselfHoldsEveryMemberOnceMore) {
  std::vector<Obj> abc = ascending(3);
  Obj set = newSetOf(abc);
  Obj result = keysAnd(set, set);
  ASSERT_NE(result, set);
  EXPECT_EQ(walk(result), abc);
  for (Obj m : abc) expectRefs(m, 3);
  expectRefs(set, 1);
  release(result);
  for (Obj m : abc) expectRefs(m, 2);
  release(set);
  releaseAll(abc);
}

// An operand without a store is an empty set and stays one without a store: a reader
// waiting on a disposed set tells the set's being filled again by its store.
TEST_F(SetOfObjectsTest, KeysAndOnASetWithoutAStoreGivesItNone) {
  Obj a = object();
  Obj receiver = newSet();
  Obj other = newSetOf({a});
  for (Obj result : {keysAnd(receiver, other), keysAnd(other, receiver), keysAnd(receiver, receiver)}) {
    EXPECT_EQ(storeWord(receiver), 0u);
    EXPECT_EQ(count(result), 0);
    EXPECT_EQ(storeWord(result), 0u);
    release(result);
  }
  expectRefs(a, 2);
  release(receiver);
  release(other);
  release(a);
}

TEST_F(SetOfObjectsTest, KeysAndWhenTheHostMakesNoSetReturnsNilAndTakesNothing) {
  std::vector<Obj> abc = ascending(3);
  Obj set = newSetOf(abc);
  Obj other = newSetOf(abc);
  host.failNextCreateInstance();
  EXPECT_EQ(keysAnd(set, other), nullptr);
  expectRefs(set, 1);
  expectRefs(other, 1);
  for (Obj m : abc) expectRefs(m, 3);
  release(set);
  release(other);
  releaseAll(abc);
}

TEST_F(SetOfObjectsTest, DisposeReleasesEveryMemberOnceAndTheSetCanBeFilledAgain) {
  std::vector<Obj> abc = ascending(3);
  Obj set = newSetOf(abc);
  release(abc[0]);  // only the set holds a
  dispose(set);
  expectDestroyed(abc[0]);
  expectRefs(abc[1], 1);
  expectRefs(abc[2], 1);
  EXPECT_EQ(count(set), 0);
  EXPECT_EQ(storeWord(set), 0u);
  EXPECT_EQ(firstKey(set), nullptr);

  add(set, abc[1]);
  EXPECT_EQ(count(set), 1);
  expectRefs(abc[1], 2);
  dispose(set);
  dispose(set);
  expectRefs(abc[1], 1);
  release(set);
  release(abc[1]);
  release(abc[2]);
}

TEST_F(SetOfObjectsTest, ASetThatNeverHadAMemberFreesAndReleasesNothing) {
  size_t frees = failing_malloc::frees();
  host.clearLogs();
  Obj set = newSet();
  release(set);
  EXPECT_EQ(failing_malloc::frees(), frees);
  EXPECT_EQ(host.calls("REALUnlockObject"), 0);
}

TEST_F(SetOfObjectsTest, NineHundredNinetyNineAddedEveryFourthRemoved) {
  Obj set = newSet();
  std::vector<Obj> kept;
  int destroyedAtRemoval = 0;
  for (int i = 1; i <= 999; ++i) {
    Obj o = object();
    add(set, o);
    release(o);
    if (i % 4 == 0) {
      remove(set, o);
      destroyedAtRemoval += host.destroyed(o) ? 1 : 0;
    } else {
      kept.push_back(o);
    }
  }
  EXPECT_EQ(destroyedAtRemoval, 249);
  EXPECT_EQ(count(set), 750);
  std::sort(kept.begin(), kept.end(), [](Obj a, Obj b) { return wordOf(a) < wordOf(b); });
  EXPECT_EQ(walk(set), kept);
  for (Obj o : kept) expectRefs(o, 1);
  release(set);
  for (Obj o : kept) expectDestroyed(o);
}

TEST_F(SetOfObjectsTest, ASetThatHoldsItselfLivesUntilDisposed) {
  Obj set = newSet();
  add(set, set);
  expectRefs(set, 2);
  release(set);
  expectAlive(set);
  EXPECT_TRUE(has(set, set));

  host.lock(set);  // a program that still reaches it
  dispose(set);
  expectRefs(set, 1);
  release(set);
  expectDestroyed(set);
}

TEST_F(SetOfObjectsTest, ASetThatHoldsAReaderOverItselfLivesUntilDisposed) {
  Obj set = newSet();
  Obj reader = listAll(set);
  add(set, reader);
  release(reader);
  release(set);
  expectAlive(set);
  expectRefs(set, 1);
  expectRefs(reader, 1);

  host.lock(set);
  dispose(set);
  expectDestroyed(reader);
  expectRefs(set, 1);
  release(set);
  expectDestroyed(set);
}

}  // namespace
