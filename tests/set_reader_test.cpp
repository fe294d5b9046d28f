// ObjectSetReader through the loaded plugin: walks in ascending address order, cycling,
// NextValue(), the reference a reader holds on its set, and walks over a set that changes
// or is disposed while the reader stands on a member.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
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

// ---- walks while the set changes ---------------------------------------------------------
// Each walk is a script of moves over one set and the members 0, 1, 2, ... (objects in
// ascending address order, each held by the test until Own hands it to the set alone):
// additions, removals, Dispose(), new readers, and steps with what each reader must read.
// Every move also checks references: a member read or handed out carries one more than
// the test and the set hold, a member the set alone held dies with its removal, each
// reader holds one reference on the set, and at the end every member holds exactly what
// the test and the set account for.

constexpr int kEnd = -1;  // as a member: nil, the end of a walk

enum class Op {
  Add,      // member into the set
  Remove,   // member out of the set
  Dispose,  // the set's Dispose()
  Own,      // the test lets go of member: the set alone holds it
  List,     // a new reader (number `reader`, in order) by ListAll()
  Step,     // MoveNext() lands on member (kEnd: returns false, Key nil)
  Reads,    // Key is member (kEnd: nil); does not move
  Next,     // NextValue() returns member (kEnd: nil)
  KeysAnd,  // an intersection, its result checked and released: `member` 0 s.KeysAnd(t),
            // 1 s.KeysAnd(s), 2 t.KeysAnd(s), with s the set and t a new, empty set
};

struct Move {
  Op op;
  int member = kEnd;
  int reader = 0;
};

struct Walk {
  const char* name;
  std::vector<Move> moves;
};
void PrintTo(const Walk& walk, std::ostream* out) { *out << walk.name; }

const Walk kWalks[] = {
    {"KeyIsNilBeforeTheFirstMoveNext", {{Op::Add, 0}, {Op::List}, {Op::Reads, kEnd}}},
    {"MoveNextWalksInAddressOrderAndCycles",
     {{Op::Add, 2}, {Op::Add, 0}, {Op::Add, 1}, {Op::List},
      {Op::Step, 0}, {Op::Step, 1}, {Op::Step, 2}, {Op::Step, kEnd},
      {Op::Step, 0}, {Op::Step, 1}, {Op::Step, 2}, {Op::Step, kEnd}, {Op::Step, 0}}},
    {"NextValueGivesABNilThenAAgain",
     {{Op::Add, 0}, {Op::Add, 1}, {Op::List}, {Op::Next, 0}, {Op::Next, 1}, {Op::Next, kEnd}, {Op::Next, 0}}},
    {"ReadersWalkOnTheirOwn",
     {{Op::Add, 0}, {Op::Add, 1}, {Op::Add, 2}, {Op::List, kEnd, 0}, {Op::List, kEnd, 1},
      {Op::Step, 0, 0}, {Op::Step, 1, 0}, {Op::Step, 0, 1}, {Op::Step, 2, 0}, {Op::Step, 1, 1}}},
    {"MembersAddedBeforeTheFirstMoveNextAreWalked",
     {{Op::List}, {Op::Add, 1}, {Op::Add, 0}, {Op::Step, 0}, {Op::Step, 1}, {Op::Step, kEnd}}},
    {"AMemberAddedAheadIsVisitedOneBehindIsNot",
     {{Op::Add, 1}, {Op::Add, 3}, {Op::List}, {Op::Step, 1},
      {Op::Add, 0}, {Op::Add, 2}, {Op::Add, 4},
      {Op::Step, 2}, {Op::Step, 3}, {Op::Step, 4}, {Op::Step, kEnd}, {Op::Step, 0}}},
    {"AMemberRemovedAheadIsNotVisited",
     {{Op::Add, 0}, {Op::Add, 1}, {Op::Add, 2}, {Op::Add, 3}, {Op::List}, {Op::Step, 0},
      {Op::Remove, 1},
      {Op::Remove, 0},  // behind the next step, and no longer the current member's neighbour
      {Op::Step, 2}, {Op::Step, 3}, {Op::Step, kEnd}}},
    // The reader stands on a member that is then removed and destroyed: Key must not hand
    // out the destroyed object, and the walk goes on at the next larger member.
    {"RemovingTheCurrentMemberContinuesAtTheNextLargerOne",
     {{Op::Add, 0}, {Op::Add, 1}, {Op::Add, 2}, {Op::Own, 1}, {Op::List}, {Op::Step, 0}, {Op::Step, 1},
      {Op::Remove, 1}, {Op::Reads, kEnd}, {Op::Next, 2},
      {Op::Remove, 2}, {Op::Reads, kEnd},  // 2 left the set, although it still lives
      {Op::Step, kEnd}, {Op::Step, 0}}},
    {"ACurrentMemberRemovedAndAddedAgainReadsAgain",
     {{Op::Add, 0}, {Op::Add, 1}, {Op::List}, {Op::Step, 0}, {Op::Remove, 0}, {Op::Reads, kEnd},
      {Op::Add, 0}, {Op::Reads, 0}, {Op::Step, 1}}},
    // Still standing on the member (no step since Dispose()), the reader reads it again
    // once the set holds it again; a step that answers false moves it off for good.
    {"ACurrentMemberDisposedAndAddedAgainReadsAgain",
     {{Op::Add, 0}, {Op::Add, 1}, {Op::List}, {Op::Step, 0}, {Op::Dispose}, {Op::Reads, kEnd},
      {Op::Add, 0}, {Op::Reads, 0}, {Op::Dispose}, {Op::Step, kEnd}, {Op::Add, 0}, {Op::Reads, kEnd},
      {Op::Add, 1}, {Op::Step, 1}, {Op::Step, kEnd}}},
    {"DisposeMidWalkEndsItUntilTheSetIsFilledAgain",
     {{Op::Add, 0}, {Op::Add, 1}, {Op::Add, 2}, {Op::List}, {Op::Step, 0}, {Op::Step, 1},
      {Op::Dispose}, {Op::Step, kEnd}, {Op::Step, kEnd}, {Op::Step, kEnd}, {Op::Next, kEnd},
      {Op::Add, 0}, {Op::Add, 3},  // filled again: the walk goes on above 1, its last member
      {Op::Step, 3}, {Op::Step, kEnd}, {Op::Step, 0}}},
    // A reader waiting after Dispose() remembers only the address of the member it stood on,
    // which may since have been destroyed and its memory reused: even when the set holds
    // that very object again, Key stays nil until a step lands on a member.
    {"AReaderWaitingAfterDisposeHandsOutNoMemberEvenWhenItIsBack",
     {{Op::Add, 0}, {Op::Add, 1}, {Op::Add, 2}, {Op::List}, {Op::Step, 0}, {Op::Step, 1},
      {Op::Dispose}, {Op::Step, kEnd}, {Op::Add, 1}, {Op::Add, 2},
      {Op::Reads, kEnd},  // 1 is a member again, but the reader stands on none
      {Op::Step, 2}, {Op::Step, kEnd}}},
    // Disposed and refilled between two steps; the new store is likely made at the old
    // one's address. 2, the old store's next member after 1, is alive but no longer a
    // member: a reader that trusted its old position would hand it out.
    {"AStoreMadeAfterDisposeIsNotMistakenForTheOldOne",
     {{Op::Add, 0}, {Op::Add, 1}, {Op::Add, 2}, {Op::List}, {Op::Step, 0}, {Op::Step, 1},
      {Op::Dispose}, {Op::Add, 0}, {Op::Add, 3},
      {Op::Reads, kEnd},  // 1 is no longer a member
      {Op::Step, 3}, {Op::Step, kEnd}}},
    // An intersection gives no operand a store: a reader waiting after Dispose() goes on
    // waiting, and after the member it stood on once the set is filled again.
    {"KeysAndOfTheDisposedSetLeavesTheReaderWaiting",
     {{Op::Add, 0}, {Op::Add, 1}, {Op::Add, 2}, {Op::List}, {Op::Step, 0}, {Op::Dispose},
      {Op::KeysAnd, 0}, {Op::Step, kEnd}, {Op::Step, kEnd}, {Op::Add, 0}, {Op::Add, 2},
      {Op::Step, 2}, {Op::Step, kEnd}, {Op::Step, 0}}},
    {"KeysAndOfTheDisposedSetWithItselfLeavesTheReaderWaiting",
     {{Op::Add, 0}, {Op::Add, 1}, {Op::Add, 2}, {Op::List}, {Op::Step, 0}, {Op::Dispose},
      {Op::KeysAnd, 1}, {Op::Step, kEnd}, {Op::Step, kEnd}, {Op::Add, 0}, {Op::Add, 2},
      {Op::KeysAnd, 1}, {Op::Step, 2}, {Op::Step, kEnd}, {Op::Step, 0}}},
    {"KeysAndWithTheDisposedSetAsOtherLeavesTheReaderWaiting",
     {{Op::Add, 0}, {Op::Add, 1}, {Op::Add, 2}, {Op::List}, {Op::Step, 0}, {Op::Dispose},
      {Op::KeysAnd, 2}, {Op::Step, kEnd}, {Op::KeysAnd, 2}, {Op::Step, kEnd}, {Op::Add, 0}, {Op::Add, 2},
      {Op::Step, 2}, {Op::Step, kEnd}, {Op::Step, 0}}},
};

class SetWalkTest : public SetReaderTest, public testing::WithParamInterface<Walk> {};

TEST_P(SetWalkTest, Walk) {
  const std::vector<Move>& moves = GetParam().moves;
  int count = 0;
  for (const Move& m : moves) count = std::max(count, m.member + 1);
  const std::vector<Obj> members = ascending(static_cast<size_t>(count));
  std::vector<bool> held(members.size(), true), inSet(members.size(), false);
  auto memberOrNil = [&](int m) { return m == kEnd ? nullptr : members[static_cast<size_t>(m)]; };
  auto refsOf = [&](int m) { return m == kEnd ? 0 : int32_t{held[m]} + int32_t{inSet[m]}; };
  Obj set = newSet();
  std::vector<Obj> readers;
  for (size_t i = 0; i < moves.size(); ++i) {
    const Move& m = moves[i];
    SCOPED_TRACE(testing::Message() << "move " << i);
    Obj reader = m.op == Op::List ? nullptr : readers.empty() ? nullptr : readers.at(static_cast<size_t>(m.reader));
    switch (m.op) {
      case Op::Add:
        add(set, members[m.member]);
        inSet[m.member] = true;
        break;
      case Op::Remove:
        remove(set, members[m.member]);
        inSet[m.member] = false;
        if (!held[m.member]) expectDestroyed(members[m.member]);
        break;
      case Op::Dispose:
        dispose(set);
        for (size_t k = 0; k < members.size(); ++k) inSet[k] = false;
        break;
      case Op::Own:
        ASSERT_TRUE(inSet[m.member]) << "Own hands a member to the set";
        release(members[m.member]);
        held[m.member] = false;
        break;
      case Op::List:
        ASSERT_EQ(m.reader, static_cast<int>(readers.size()));
        readers.push_back(listAll(set));
        EXPECT_EQ(host.classOf(readers.back()), "ObjectSetReader");
        expectRefs(set, 1 + static_cast<int32_t>(readers.size()));
        break;
      case Op::Step: ASSERT_NE(reader, nullptr); expectStep(reader, memberOrNil(m.member)); break;
      case Op::Reads: ASSERT_NE(reader, nullptr); take(readerKey(reader), memberOrNil(m.member), refsOf(m.member)); break;
      case Op::Next: ASSERT_NE(reader, nullptr); take(nextValue(reader), memberOrNil(m.member), refsOf(m.member)); break;
      case Op::KeysAnd: {
        Obj other = newSet();
        Obj common = m.member == 0 ? keysAnd(set, other) : m.member == 1 ? keysAnd(set, set) : keysAnd(other, set);
        EXPECT_EQ(SetTest::count(common), m.member == 1 ? static_cast<int32_t>(std::count(inSet.begin(), inSet.end(), true)) : 0);
        release(common);
        release(other);
        break;
      }
    }
  }
  for (size_t k = 0; k < members.size(); ++k)
    if (held[k] || inSet[k]) expectRefs(members[k], refsOf(static_cast<int>(k)));
  while (!readers.empty()) {
    release(readers.back());
    readers.pop_back();
    expectRefs(set, 1 + static_cast<int32_t>(readers.size()));
  }
  release(set);
  for (size_t k = 0; k < members.size(); ++k) {
    if (held[k])
      release(members[k]);
    else if (inSet[k])
      expectDestroyed(members[k]);
  }
}

INSTANTIATE_TEST_SUITE_P(, SetWalkTest, testing::ValuesIn(kWalks),
                         [](const testing::TestParamInfo<Walk>& info) { return std::string(info.param.name); });

}  // namespace
