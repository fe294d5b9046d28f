// The map classes when memory cannot be had: a store or a pair that cannot be allocated
// leaves the map exactly as it was, with no reference gained or lost, and raises the
// host's out-of-memory exception; replacements, removals, reads and walks never allocate.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/map_fixture.h"
#include "tests/support/failing_malloc.h"

namespace {

class MapOutOfMemoryTest : public MapTest, public testing::WithParamInterface<MapClass> {
 protected:
  const MapClass& kind() const { return GetParam(); }
  uint32_t newKey(uint32_t n) { return kind().objectKeys ? wordOf(held(object())) : n; }
  uint32_t newValue(uint32_t n) { return kind().objectValues ? wordOf(held(object())) : n; }

  // Exactly one out-of-memory exception was raised since the last look.
  void expectOneRaise() {
    std::vector<Obj> raised = host.raisedExceptions();
    ASSERT_EQ(raised.size(), raisedSeen_ + 1);
    EXPECT_EQ(host.classOf(raised.back()), "OutOfMemoryException");
    raisedSeen_ = raised.size();
  }
  size_t raisedSeen_ = 0;
};

TEST_P(MapOutOfMemoryTest, NoMemoryForTheStoreLeavesTheMapWithout) {
  Obj map = make(kind().map);
  uint32_t key = newKey(5), value = newValue(50);
  failing_malloc::refuse(0);
  store(map, kind(), key, value);
  EXPECT_EQ(failing_malloc::refused(), 1u);
  expectOneRaise();
  EXPECT_EQ(count(map), 0);
  EXPECT_EQ(lookup(map, kind(), key), 0u);
  if (kind().objectKeys) expectRefs(objectAt(key), 1);
  if (kind().objectValues) expectRefs(objectAt(value), 1);
  // Nothing is left half made: the next store succeeds.
  store(map, kind(), key, value);
  EXPECT_EQ(count(map), 1);
  EXPECT_EQ(walk(map, kind()), (MapModel{{key, value}}));
  host.release(map);
}

TEST_P(MapOutOfMemoryTest, NoMemoryForTheFirstPairGivesTheNewStoreBack) {
  Obj map = make(kind().map);
  uint32_t key = newKey(5), value = newValue(50);
  // The plugin's C++ runtime keeps a block for good after the first exception a process
  // throws; one refusal beforehand makes sure that block is not counted below.
  failing_malloc::refuse(0, 1);
  store(map, kind(), key, value);
  expectOneRaise();
  failing_malloc::reset();
  failing_malloc::refuse(0, 1);            // the store is made, its first pair is refused
  store(map, kind(), key, value);
  EXPECT_EQ(failing_malloc::refused(), 1u);
  // Every block the plugin got in the meantime (the store, the runtime's exception) is
  // given back.
  EXPECT_EQ(failing_malloc::frees(), failing_malloc::requests() - failing_malloc::refused())
      << "the store made for the pair was kept";
  expectOneRaise();
  EXPECT_EQ(count(map), 0);
  if (kind().objectKeys) expectRefs(objectAt(key), 1);
  if (kind().objectValues) expectRefs(objectAt(value), 1);
  store(map, kind(), key, value);
  EXPECT_EQ(count(map), 1);
  host.release(map);
}

TEST_P(MapOutOfMemoryTest, NoMemoryForAnotherPairChangesNothing) {
  Obj map = make(kind().map);
  MapModel model;
  for (uint32_t i = 1; i <= 3; ++i) {
    uint32_t key = newKey(10 * i), value = newValue(100 + i);
    store(map, kind(), key, value);
    model[key] = value;
  }
  Obj reader = listAll(map);
  ASSERT_TRUE(moveNext(reader));
  uint32_t key = newKey(25), value = newValue(250);
  failing_malloc::refuse(0);
  store(map, kind(), key, value);
  EXPECT_EQ(failing_malloc::refused(), 1u);
  expectOneRaise();
  EXPECT_EQ(count(map), 3);
  EXPECT_EQ(walk(map, kind()), model);
  if (kind().objectKeys) expectRefs(objectAt(key), 1);
  if (kind().objectValues) expectRefs(objectAt(value), 1);
  for (auto [k, v] : model) {
    if (kind().objectKeys) expectRefs(objectAt(k), 2);
    if (kind().objectValues) expectRefs(objectAt(v), 2);
  }
  // The reader walks on as if nothing had happened.
  auto second = std::next(model.begin());
  ASSERT_TRUE(moveNext(reader));
  EXPECT_EQ(readerKey(reader), second->first);
  host.release(reader);
  host.release(map);
}

TEST_P(MapOutOfMemoryTest, ReplacingRemovingReadingAndWalkingNeverAllocate) {
  Obj map = make(kind().map);
  uint32_t k1 = newKey(1), k2 = newKey(2);
  store(map, kind(), k1, newValue(11));
  store(map, kind(), k2, newValue(22));
  Obj reader = listAll(map);
  failing_malloc::reset();
  failing_malloc::refuse(0);
  uint32_t replacement = newValue(33);
  store(map, kind(), k1, replacement);
  store(map, kind(), k2, 0);
  EXPECT_EQ(lookup(map, kind(), k1), replacement);
  EXPECT_EQ(count(map), 1);
  ASSERT_TRUE(moveNext(reader));
  EXPECT_EQ(readerValue(reader), replacement);
  EXPECT_FALSE(moveNext(reader));
  EXPECT_EQ(failing_malloc::requests(), 0u);
  EXPECT_EQ(failing_malloc::refused(), 0u);
  EXPECT_TRUE(host.raisedExceptions().empty());
  failing_malloc::reset();
  host.release(reader);
  host.release(map);
}

INSTANTIATE_TEST_SUITE_P(, MapOutOfMemoryTest, testing::ValuesIn(kAllMapClasses), mapClassName);

}  // namespace
