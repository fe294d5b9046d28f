// The stores' node allocator as a host program meets it: a growing map or set asks malloc
// for each node while it is small and for a block now and then once it is large, every one
// of those requests can be refused without harm, and the blocks go back once no store holds
// a node in them.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "tests/support/failing_malloc.h"
#include "tests/support/map_fixture.h"
#include "tests/support/set_fixture.h"

namespace {

// Past the stores' first blocks, so that refusals late in a fill can only hit blocks.
constexpr uint32_t kGrowingPairs = 1200;

class MapNodesTest : public MapTest, public testing::WithParamInterface<MapClass> {
 protected:
  const MapClass& kind() const { return GetParam(); }
  uint32_t newKey(uint32_t n) { return kind().objectKeys ? wordOf(held(object())) : n; }
  uint32_t newValue(uint32_t n) { return kind().objectValues ? wordOf(held(object())) : n; }
  uint32_t removal() const { return 0; }  // nil or 0 alike remove a pair

  // Exactly one more out-of-memory exception raised since the last look.
  void expectOneRaise() {
    std::vector<Obj> raised = host.raisedExceptions();
    ASSERT_EQ(raised.size(), raisedSeen_ + 1);
    EXPECT_EQ(host.classOf(raised.back()), "OutOfMemoryException");
    raisedSeen_ = raised.size();
  }
  size_t raisedSeen_ = 0;
};

// Each insertion runs with the plugin's next memory request refused. An insertion that
// asked for memory must leave the map exactly as it was and succeed when tried again; one
// that asked for none took its node from a block.
TEST_P(MapNodesTest, EveryRequestOfAGrowingMapCanBeRefused) {
  Obj map = make(kind().map);
  MapModel model;
  std::vector<uint32_t> refusedAt;
  for (uint32_t i = 1; i <= kGrowingPairs; ++i) {
    uint32_t key = newKey(7 * i), value = newValue(i);
    failing_malloc::refuse(0);
    store(map, kind(), key, value);
    bool refused = failing_malloc::refused() == 1;
    failing_malloc::reset();
    if (refused) {
      SCOPED_TRACE(testing::Message() << "refused at pair " << i);
      refusedAt.push_back(i);
      expectOneRaise();
      ASSERT_EQ(count(map), static_cast<int32_t>(model.size()));
      EXPECT_EQ(lookup(map, kind(), key), 0u);
      if (kind().objectKeys) expectRefs(objectAt(key), 1);
      if (kind().objectValues) expectRefs(objectAt(value), 1);
      store(map, kind(), key, value);
    }
    model[key] = value;
    ASSERT_EQ(count(map), static_cast<int32_t>(model.size())) << "pair " << i;
  }
  EXPECT_EQ(walk(map, kind()), model);
  ASSERT_FALSE(refusedAt.empty());
  EXPECT_EQ(refusedAt.front(), 1u) << "the first pair makes the store";
  EXPECT_LT(refusedAt.size(), kGrowingPairs) << "a large map still asks malloc for every node";
  EXPECT_GT(refusedAt.back(), kGrowingPairs / 2) << "no block request late in the fill";
  EXPECT_TRUE(host.raisedExceptions().size() == refusedAt.size());
  host.release(map);
}

// Every block and loose node the plugin took is given back once the pairs are gone,
// whether they went by removal (the emptied stores stay) or by Dispose().
TEST_P(MapNodesTest, BlocksGoBackOnceNoStoreHoldsANode) {
  std::vector<Obj> maps = {make(kind().map), make(kind().map)};
  std::vector<std::vector<uint32_t>> keys(maps.size());
  failing_malloc::reset();
  for (size_t m = 0; m < maps.size(); ++m)
    for (uint32_t i = 1; i <= 1000; ++i) {
      keys[m].push_back(newKey(i));
      store(maps[m], kind(), keys[m].back(), newValue(i));
    }
  ASSERT_GT(failing_malloc::requests(), failing_malloc::frees() + maps.size());

  for (size_t m = 0; m < maps.size(); ++m)
    for (uint32_t key : keys[m]) store(maps[m], kind(), key, removal());
  EXPECT_EQ(failing_malloc::requests() - failing_malloc::frees(), maps.size())
      << "more than the two emptied stores is still held";

  for (size_t m = 0; m < maps.size(); ++m)
    for (uint32_t i = 1; i <= 1000; ++i) store(maps[m], kind(), newKey(2000 + i), newValue(i));
  for (Obj map : maps) dispose(map);
  EXPECT_EQ(failing_malloc::requests(), failing_malloc::frees());
  EXPECT_EQ(failing_malloc::refused(), 0u);
  for (Obj map : maps) host.release(map);
}

INSTANTIATE_TEST_SUITE_P(, MapNodesTest, testing::ValuesIn(kAllMapClasses), mapClassName);

class SetNodesTest : public SetTest {};

TEST_F(SetNodesTest, EveryRequestOfAGrowingSetCanBeRefused) {
  Obj set = newSet();
  std::vector<Obj> members;
  std::vector<uint32_t> refusedAt;
  size_t raisedSeen = 0;
  for (uint32_t i = 1; i <= kGrowingPairs; ++i) {
    Obj member = held(object());
    failing_malloc::refuse(0);
    add(set, member);
    bool refused = failing_malloc::refused() == 1;
    failing_malloc::reset();
    if (refused) {
      SCOPED_TRACE(testing::Message() << "refused at member " << i);
      refusedAt.push_back(i);
      ASSERT_EQ(host.raisedExceptions().size(), ++raisedSeen);
      ASSERT_EQ(count(set), static_cast<int32_t>(members.size()));
      EXPECT_FALSE(has(set, member));
      expectRefs(member, 1);
      add(set, member);
    }
    members.push_back(member);
    ASSERT_EQ(count(set), static_cast<int32_t>(members.size())) << "member " << i;
    expectRefs(member, 2);
  }
  std::vector<Obj> walked = walk(set);
  EXPECT_EQ(std::set<Obj>(walked.begin(), walked.end()), std::set<Obj>(members.begin(), members.end()));
  EXPECT_EQ(walked.size(), members.size());
  ASSERT_FALSE(refusedAt.empty());
  EXPECT_EQ(refusedAt.front(), 1u) << "the first member makes the store";
  EXPECT_LT(refusedAt.size(), kGrowingPairs) << "a large set still asks malloc for every node";
  EXPECT_GT(refusedAt.back(), kGrowingPairs / 2) << "no block request late in the fill";
  release(set);
}

TEST_F(SetNodesTest, BlocksGoBackOnceNoStoreHoldsANode) {
  std::vector<Obj> sets = {newSet(), newSet()};
  std::vector<std::vector<Obj>> members(sets.size());
  failing_malloc::reset();
  for (size_t s = 0; s < sets.size(); ++s)
    for (int i = 0; i < 1000; ++i) {
      members[s].push_back(held(object()));
      add(sets[s], members[s].back());
    }
  ASSERT_GT(failing_malloc::requests(), failing_malloc::frees() + sets.size());

  for (size_t s = 0; s < sets.size(); ++s)
    for (Obj member : members[s]) remove(sets[s], member);
  EXPECT_EQ(failing_malloc::requests() - failing_malloc::frees(), sets.size())
      << "more than the two emptied stores is still held";

  for (size_t s = 0; s < sets.size(); ++s)
    for (Obj member : members[s]) add(sets[s], member);
  for (Obj set : sets) dispose(set);
  EXPECT_EQ(failing_malloc::requests(), failing_malloc::frees());
  for (Obj set : sets) release(set);
}

}  // namespace
