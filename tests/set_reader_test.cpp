// ObjectSetReader through the loaded plugin: walks in ascending address order, cycling,
// NextValue(), the reference a reader holds on its set, and walks over a set that changes
// or is disposed while the reader stands on a member.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/support/set_fixture.h"

namespace {

class SetReaderTest : public SetTest {
 protected:
  // Steps reader once and checks where it stands: on expected, or (nil) at the end.
  void expectStep(Obj reader, Obj expected, std::source_location where = std::source_location::current()) {
    bool moved = moveNext(reader);
    if (moved != (expected != nullptr)) {
      ADD_FAILURE_AT(where.file_name(), where.line())
          << "MoveNext() returned " << moved << ", expected " << (expected != nullptr);
    }
    Obj current = readerKey(reader);
    if (current != expected)
      ADD_FAILURE_AT(where.file_name(), where.line()) << "Key is " << current << ", expected " << expected;
    release(current);
  }

  // The smallest of candidates above the address of after, or nil.
  static Obj nextAbove(Obj after, const std::vector<Obj>& candidates) {
    Obj best = nullptr;
    for (Obj c : candidates)
      if (wordOf(c) > wordOf(after) && (best == nullptr || wordOf(c) < wordOf(best))) best = c;
    return best;
  }
};

TEST_F(SetReaderTest, KeyIsNilBeforeTheFirstMoveNext) {
  Obj a = object();
  Obj set = newSetOf({a});
  Obj reader = listAll(set);
  EXPECT_EQ(host.classOf(reader), "ObjectSetReader");
  EXPECT_EQ(readerKey(reader), nullptr);
  expectRefs(set, 2);
  release(reader);
  expectRefs(set, 1);
  release(set);
  release(a);
}

TEST_F(SetReaderTest, AReaderOverAnEmptySetSeesTheFirstAddition) {
  for (bool emptiedStore : {false, true}) {
    SCOPED_TRACE(emptiedStore ? "an emptied store" : "no store");
    Obj x = object();
    Obj set = newSet();
    if (emptiedStore) {
      add(set, x);
      remove(set, x);
    }
    Obj reader = listAll(set);
    EXPECT_EQ(storeWord(set) != 0, emptiedStore) << "ListAll() makes no store";
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(moveNext(reader));
      EXPECT_EQ(nextValue(reader), nullptr);
      EXPECT_EQ(readerKey(reader), nullptr);
    }
    add(set, x);
    expectStep(reader, x);
    release(reader);
    release(set);
    expectRefs(x, 1);
    release(x);
  }
}

TEST_F(SetReaderTest, MoveNextWalksInAddressOrderAndCycles) {
  std::vector<Obj> abc = ascending(3);
  Obj set = newSet();
  for (Obj m : {abc[2], abc[0], abc[1]}) add(set, m);
  Obj reader = listAll(set);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    for (Obj m : abc) expectStep(reader, m);
    expectStep(reader, nullptr);
  }
  expectStep(reader, abc[0]);
  for (Obj m : abc) expectRefs(m, 2);
  release(reader);
  release(set);
  releaseAll(abc);
}

TEST_F(SetReaderTest, NextValueGivesABNilThenAAgain) {
  std::vector<Obj> ab = ascending(2);
  Obj set = newSetOf(ab);
  Obj reader = listAll(set);
  for (Obj expected : {ab[0], ab[1], static_cast<Obj>(nullptr), ab[0]})
    take(nextValue(reader), expected, 2);
  release(reader);
  release(set);
  releaseAll(ab);
}

TEST_F(SetReaderTest, EachReadOfKeyAddsAReference) {
  Obj a = object();
  Obj set = newSetOf({a});
  Obj reader = listAll(set);
  ASSERT_TRUE(moveNext(reader));
  Obj first = readerKey(reader);
  Obj second = readerKey(reader);
  EXPECT_EQ(first, a);
  EXPECT_EQ(second, a);
  expectRefs(a, 4);
  release(first);
  release(second);
  release(reader);
  release(set);
  release(a);
}

TEST_F(SetReaderTest, AReaderKeepsItsSetAliveUntilItIsDestroyed) {
  std::vector<Obj> ab = ascending(2);
  Obj set = newSetOf(ab);
  releaseAll(ab);  // only the set holds them now
  Obj reader = listAll(set);
  release(set);
  expectAlive(set);
  take(nextValue(reader), ab[0], 1);
  take(nextValue(reader), ab[1], 1);
  release(reader);
  expectDestroyed(set);
  for (Obj m : ab) expectDestroyed(m);
}

TEST_F(SetReaderTest, ReadersWalkOnTheirOwn) {
  std::vector<Obj> abc = ascending(3);
  Obj set = newSetOf(abc);
  Obj first = listAll(set);
  Obj second = listAll(set);
  expectRefs(set, 3);
  expectStep(first, abc[0]);
  expectStep(first, abc[1]);
  expectStep(second, abc[0]);
  expectStep(first, abc[2]);
  expectStep(second, abc[1]);
  release(first);
  expectRefs(set, 2);
  release(second);
  expectRefs(set, 1);
  release(set);
  releaseAll(abc);
}

TEST_F(SetReaderTest, MembersAddedBeforeTheFirstMoveNextAreWalked) {
  std::vector<Obj> ab = ascending(2);
  Obj set = newSet();
  Obj reader = listAll(set);
  add(set, ab[1]);
  add(set, ab[0]);
  expectStep(reader, ab[0]);
  expectStep(reader, ab[1]);
  expectStep(reader, nullptr);
  release(reader);
  release(set);
  releaseAll(ab);
}

TEST_F(SetReaderTest, AMemberAddedAheadIsVisitedOneBehindIsNot) {
  std::vector<Obj> abcde = ascending(5);
  Obj set = newSetOf({abcde[1], abcde[3]});
  Obj reader = listAll(set);
  expectStep(reader, abcde[1]);
  add(set, abcde[0]);
  add(set, abcde[2]);
  add(set, abcde[4]);
  expectStep(reader, abcde[2]);
  expectStep(reader, abcde[3]);
  expectStep(reader, abcde[4]);
  expectStep(reader, nullptr);
  expectStep(reader, abcde[0]);
  release(reader);
  release(set);
  releaseAll(abcde);
}

TEST_F(SetReaderTest, AMemberRemovedAheadIsNotVisited) {
  std::vector<Obj> abcd = ascending(4);
  Obj set = newSetOf(abcd);
  Obj reader = listAll(set);
  expectStep(reader, abcd[0]);
  remove(set, abcd[1]);
  remove(set, abcd[0]);  // behind the next step, and no longer the current member's neighbour
  expectStep(reader, abcd[2]);
  expectStep(reader, abcd[3]);
  expectStep(reader, nullptr);
  release(reader);
  release(set);
  releaseAll(abcd);
}

// The reader stands on a member that is then removed and destroyed: Key must not hand out
// the destroyed object, and the walk goes on at the next larger member.
TEST_F(SetReaderTest, RemovingTheCurrentMemberContinuesAtTheNextLargerOne) {
  std::vector<Obj> abc = ascending(3);
  Obj set = newSetOf(abc);
  release(abc[1]);  // only the set holds b
  Obj reader = listAll(set);
  expectStep(reader, abc[0]);
  expectStep(reader, abc[1]);
  remove(set, abc[1]);
  expectDestroyed(abc[1]);
  EXPECT_EQ(readerKey(reader), nullptr);
  take(nextValue(reader), abc[2], 2);
  remove(set, abc[2]);
  EXPECT_EQ(readerKey(reader), nullptr) << "c left the set, although it still lives";
  expectStep(reader, nullptr);
  expectStep(reader, abc[0]);
  release(reader);
  release(set);
  release(abc[0]);
  release(abc[2]);
}

TEST_F(SetReaderTest, ACurrentMemberRemovedAndAddedAgainReadsAgain) {
  std::vector<Obj> ab = ascending(2);
  Obj set = newSetOf(ab);
  Obj reader = listAll(set);
  expectStep(reader, ab[0]);
  remove(set, ab[0]);
  EXPECT_EQ(readerKey(reader), nullptr);
  add(set, ab[0]);
  take(readerKey(reader), ab[0], 2);
  expectStep(reader, ab[1]);
  release(reader);
  release(set);
  releaseAll(ab);
}

// A removal frees the current member's entry, and the next insertion may well get the same
// block: the reader must not take the new entry for its old position.
TEST_F(SetReaderTest, AnEntryReusedAfterTheCurrentMembersRemovalIsNotMistakenForIt) {
  for (int newcomers = 1; newcomers <= 4; ++newcomers) {
    SCOPED_TRACE(testing::Message() << newcomers << " newcomer(s)");
    std::vector<Obj> abcd = ascending(4);
    Obj set = newSetOf(abcd);
    Obj reader = listAll(set);
    expectStep(reader, abcd[0]);
    expectStep(reader, abcd[1]);
    remove(set, abcd[1]);
    std::vector<Obj> members = {abcd[0], abcd[2], abcd[3]};
    std::vector<Obj> added;
    for (int i = 0; i < newcomers; ++i) {
      added.push_back(object());
      add(set, added.back());
      members.push_back(added.back());
    }
    Obj at = abcd[1];
    while (Obj expected = nextAbove(at, members)) {
      expectStep(reader, expected);
      at = expected;
    }
    expectStep(reader, nullptr);
    release(reader);
    release(set);
    releaseAll(abcd);
    releaseAll(added);
  }
}

TEST_F(SetReaderTest, DisposeMidWalkEndsItUntilTheSetIsFilledAgain) {
  std::vector<Obj> abcd = ascending(4);
  Obj set = newSetOf({abcd[0], abcd[1], abcd[2]});
  Obj reader = listAll(set);
  expectStep(reader, abcd[0]);
  expectStep(reader, abcd[1]);
  dispose(set);
  for (int i = 0; i < 3; ++i) expectStep(reader, nullptr);
  EXPECT_EQ(nextValue(reader), nullptr);

  // Filled again: the walk goes on above b, its last member, in the new store.
  add(set, abcd[0]);
  add(set, abcd[3]);
  expectStep(reader, abcd[3]);
  expectStep(reader, nullptr);
  expectStep(reader, abcd[0]);
  release(reader);
  release(set);
  releaseAll(abcd);
}

// KeysAnd gives each operand an empty store when it has none; a reader waiting after
// Dispose() must read that store as the set's emptiness, not as the end of its walk, for
// each way the disposed set takes part: receiver, with itself, and as the other.
TEST_F(SetReaderTest, KeysAndAfterDisposeMidWalkLeavesTheReaderWaiting) {
  enum class Part { receiver, itself, other };
  for (Part part : {Part::receiver, Part::itself, Part::other}) {
    SCOPED_TRACE(part == Part::receiver ? "s.KeysAnd(t)" : part == Part::itself ? "s.KeysAnd(s)" : "t.KeysAnd(s)");
    std::vector<Obj> abc = ascending(3);
    Obj set = newSetOf({abc[0], abc[1]});
    Obj other = newSetOf({abc[0]});
    Obj reader = listAll(set);
    expectStep(reader, abc[0]);
    dispose(set);
    expectRefs(abc[0], 2);  // the test's and other's
    Obj common = part == Part::receiver ? keysAnd(set, other)
                 : part == Part::itself ? keysAnd(set, set)
                                        : keysAnd(other, set);
    EXPECT_EQ(count(common), 0);
    release(common);
    expectRefs(set, 2);  // the test's and the reader's
    expectStep(reader, nullptr);
    expectStep(reader, nullptr);

    // Filled again: the walk goes on above a, where it stood.
    add(set, abc[0]);
    add(set, abc[2]);
    expectStep(reader, abc[2]);
    expectStep(reader, nullptr);
    expectStep(reader, abc[0]);
    expectRefs(abc[0], 3);
    expectRefs(abc[2], 2);
    release(reader);
    expectRefs(set, 1);
    release(set);
    release(other);
    for (Obj o : abc) expectRefs(o, 1);
    releaseAll(abc);
  }
}

// A reader waiting after Dispose() remembers only the address of the member it stood on,
// which may since have been destroyed and its memory reused: even when the set holds that
// very object again, Key stays nil until a step lands on a member.
TEST_F(SetReaderTest, AReaderWaitingAfterDisposeHandsOutNoMemberEvenWhenItIsBack) {
  std::vector<Obj> abc = ascending(3);
  Obj set = newSetOf(abc);
  Obj reader = listAll(set);
  expectStep(reader, abc[0]);
  expectStep(reader, abc[1]);
  dispose(set);
  expectStep(reader, nullptr);
  add(set, abc[1]);
  add(set, abc[2]);
  EXPECT_EQ(readerKey(reader), nullptr) << "b is a member again, but the reader stands on none";
  expectStep(reader, abc[2]);
  expectStep(reader, nullptr);
  release(reader);
  release(set);
  releaseAll(abc);
}

// Disposed and refilled between two steps; the new store is likely made at the old one's
// address. c, the old store's next member after b, is alive but no longer a member: a
// reader that trusted its old position would hand it out.
TEST_F(SetReaderTest, AStoreMadeAfterDisposeIsNotMistakenForTheOldOne) {
  std::vector<Obj> abcd = ascending(4);
  Obj set = newSetOf({abcd[0], abcd[1], abcd[2]});
  uint32_t oldStore = storeWord(set);
  Obj reader = listAll(set);
  expectStep(reader, abcd[0]);
  expectStep(reader, abcd[1]);
  dispose(set);
  add(set, abcd[0]);
  add(set, abcd[3]);
  SCOPED_TRACE(storeWord(set) == oldStore ? "new store at the old address" : "new store elsewhere");
  EXPECT_EQ(readerKey(reader), nullptr) << "b is no longer a member";
  expectStep(reader, abcd[3]);
  expectStep(reader, nullptr);
  release(reader);
  release(set);
  releaseAll(abcd);
}

TEST_F(SetReaderTest, ListAllWhenTheHostMakesNoReaderReturnsNil) {
  Obj set = newSet();
  host.failNextCreateInstance();
  EXPECT_EQ(listAll(set), nullptr);
  expectRefs(set, 1);
  release(set);
}

TEST_F(SetReaderTest, AReaderWithoutASetAnswersEmptyAndCanBeAMember) {
  Obj reader = make("ObjectSetReader");
  EXPECT_FALSE(moveNext(reader));
  EXPECT_EQ(nextValue(reader), nullptr);
  EXPECT_EQ(readerKey(reader), nullptr);
  Obj set = newSetOf({reader});
  release(reader);
  release(set);
  expectDestroyed(reader);
}

TEST_F(SetReaderTest, AWalkOverSevenHundredFiftyMembersVisitsEachOnce) {
  std::vector<Obj> members;
  for (int i = 0; i < 750; ++i) members.push_back(object());
  Obj set = newSetOf(members);
  std::sort(members.begin(), members.end(), [](Obj a, Obj b) { return wordOf(a) < wordOf(b); });
  Obj reader = listAll(set);
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<Obj> seen;
    while (moveNext(reader)) {
      Obj m = readerKey(reader);
      seen.push_back(m);
      release(m);
    }
    EXPECT_EQ(seen, members) << "pass " << pass;
  }
  release(reader);
  release(set);
  releaseAll(members);
}

}  // namespace
