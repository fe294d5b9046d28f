// Destructors that call back into the set whose release destroyed them. Every hook below
// runs while the plugin is inside a removal, a Dispose() or the set's own destruction, and
// checks that the set it meets is consistent: a removed member is gone, a disposing set
// reads as empty, nothing released is handed out, and whatever the hook adds is still
// released by the time the outer call returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "tests/support/set_fixture.h"

namespace {

class SetCallbacksTest : public SetTest {
 protected:
  // A plain object that only the set holds, whose destruction runs hook.
  Obj memberOnlySetHolds(Obj set, std::function<void(Obj)> hook) {
    Obj o = object(std::move(hook));
    add(set, o);
    release(o);
    return o;
  }

  // The members as the host language's Key loop sees them.
  std::vector<Obj> keyLoop(Obj set) {
    std::vector<Obj> seen;
    for (int32_t i = 1, n = count(set); i <= n; ++i) {
      Obj m = key(set, static_cast<uint32_t>(i));
      seen.push_back(m);
      release(m);
    }
    return seen;
  }

  // s.HasKey(key) = value called straight through the class record, as a runtime that
  // lets a dying object be called would do; the substitute host refuses calls on an
  // instance that is being destroyed.
  void addThroughRecord(Obj set, Obj key) {
    const host::ClassInfo* cls = host.findClass("SetOfObjects");
    for (const host::MethodInfo& m : cls->methods) {
      if (m.name != "HasKey") continue;
      auto setFunction = reinterpret_cast<void (*)(Obj, Obj, uint32_t)>(static_cast<uintptr_t>(m.setFunction));
      setFunction(set, key, 1);
      return;
    }
    ADD_FAILURE() << "SetOfObjects has no HasKey";
  }
};

TEST_F(SetCallbacksTest, ARemovedMembersDestructorMeetsASetWithoutIt) {
  std::vector<Obj> abc = ascending(3);
  Obj set = newSetOf({abc[0], abc[2]});
  Obj fresh = object();
  bool ran = false;
  Obj doomed = memberOnlySetHolds(set, [&](Obj) {
    ran = true;
    EXPECT_EQ(count(set), 3);
    std::vector<Obj> members = keyLoop(set);
    EXPECT_EQ(std::count(members.begin(), members.end(), abc[0]), 1);
    EXPECT_EQ(walk(set).size(), 3u);
    // Changes of its own, which the removal must not undo or trip over.
    remove(set, abc[0]);
    add(set, fresh);
    add(set, abc[1]);
  });
  add(set, abc[1]);
  remove(set, doomed);
  EXPECT_TRUE(ran);
  expectDestroyed(doomed);
  EXPECT_EQ(count(set), 3);
  EXPECT_FALSE(has(set, abc[0]));
  EXPECT_TRUE(has(set, abc[1]));
  EXPECT_TRUE(has(set, fresh));
  expectRefs(abc[0], 1);
  expectRefs(abc[1], 2);
  release(set);
  releaseAll(abc);
  release(fresh);
}

// Every hook runs during Dispose(), while the members not yet released are still alive: none
// of them may be reachable through the set, which a hook also fills again, disposes,
// intersects and walks.
TEST_F(SetCallbacksTest, DisposeLeavesTheSetEmptyWhateverItsMembersDestructorsDo) {
  Obj set = newSet();
  Obj watcher = object();
  Obj reader = listAll(set);
  std::vector<Obj> members;
  std::vector<Obj> addedByHooks;
  int hooks = 0;
  auto noneOfTheMembers = [&](const std::vector<Obj>& seen) {
    for (Obj m : members) EXPECT_EQ(std::count(seen.begin(), seen.end(), m), 0);
  };
  auto hook = [&](Obj) {
    ++hooks;
    if (hooks == 1) {
      EXPECT_EQ(count(set), 0);
    }
    std::vector<Obj> seen = walk(set);
    noneOfTheMembers(seen);
    EXPECT_EQ(keyLoop(set), seen);
    EXPECT_EQ(count(set), static_cast<int32_t>(seen.size()));
    for (Obj m : members) {
      if (host.alive(m) && host.refs(m) > 0) {  // not the dying one
        EXPECT_FALSE(has(set, m));
      }
    }
    bool moved = moveNext(reader);
    Obj current = readerKey(reader);
    noneOfTheMembers({current});
    EXPECT_EQ(moved, current != nullptr);
    release(current);
    if (hooks == 1) {
      // Fills the set, also with a member that calls Dispose() on it in turn.
      addedByHooks.push_back(memberOnlySetHolds(set, [&](Obj) { dispose(set); }));
      addedByHooks.push_back(memberOnlySetHolds(set, nullptr));
      add(set, watcher);
    }
    if (hooks == 2) {
      Obj other = newSetOf({watcher});
      for (Obj r : {keysAnd(set, other), keysAnd(other, set), keysAnd(set, set)}) {
        ASSERT_NE(r, nullptr);
        noneOfTheMembers(walk(r));
        release(r);
      }
      release(other);
    }
  };
  for (int i = 0; i < 3; ++i) members.push_back(memberOnlySetHolds(set, hook));
  std::sort(members.begin(), members.end(), [](Obj a, Obj b) { return wordOf(a) < wordOf(b); });
  ASSERT_TRUE(moveNext(reader));

  dispose(set);
  EXPECT_EQ(hooks, 3);
  EXPECT_EQ(count(set), 0);
  EXPECT_EQ(storeWord(set), 0u);
  for (Obj m : members) expectDestroyed(m);
  for (Obj m : addedByHooks) expectDestroyed(m);
  expectRefs(watcher, 1);
  std::vector<Obj> order;
  for (Obj o : host.destructionOrder())
    if (std::count(members.begin(), members.end(), o) != 0) order.push_back(o);
  EXPECT_EQ(order, members) << "members are released in ascending order";
  release(reader);
  release(set);
  release(watcher);
}

TEST_F(SetCallbacksTest, ASetBeingDestroyedReleasesWhatItsMembersDestructorsAdd) {
  Obj set = newSet();
  Obj late = nullptr;
  Obj lateOfLate = nullptr;
  memberOnlySetHolds(set, [&](Obj) {
    lateOfLate = object();
    late = object([&, set](Obj) { addThroughRecord(set, lateOfLate); });
    addThroughRecord(set, late);
    release(late);
  });
  release(set);
  expectDestroyed(set);
  ASSERT_NE(late, nullptr);
  expectDestroyed(late);
  expectRefs(lateOfLate, 1);
  release(lateOfLate);
}

TEST_F(SetCallbacksTest, DisposingASetThatHoldsTheOnlyReferenceToAReaderOverIt) {
  // Dispose() destroys the reader in the middle of its own walk over the set; the reader's
  // release of the set is not the last one.
  Obj set = newSet();
  Obj reader = listAll(set);
  Obj a = memberOnlySetHolds(set, nullptr);
  add(set, reader);
  ASSERT_TRUE(moveNext(reader));
  release(reader);
  dispose(set);
  expectDestroyed(reader);
  expectDestroyed(a);
  expectRefs(set, 1);
  release(set);
}

}  // namespace
