// The three map classes against a reference model: long random sequences of stores,
// replacements, removals and Dispose() calls, after each of which Count, every object's
// exact reference count and (now and then) a full walk must agree with the model; and the
// scenario of 999 new pairs with every fourth removed again right after it was stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <vector>

#include "tests/support/key_generators.h"
#include "tests/support/map_fixture.h"

namespace {

class MapModelTest : public MapTest, public testing::WithParamInterface<MapClass> {
 protected:
  // The references the map should hold on o: one per place it stands in.
  int32_t places(const MapModel& model, host::Obj o) const {
    const MapClass& kind = GetParam();
    int32_t n = 0;
    for (auto [key, value] : model) {
      if (kind.objectKeys && key == wordOf(o)) ++n;
      if (kind.objectValues && value == wordOf(o)) ++n;
    }
    return n;
  }
};

// SparseArray's keys come from a pool of 40 drawn by one of the named key generators, so
// that stores come back to keys already there; object keys come from the pool of objects.
constexpr size_t kKeysPerShape = 40;

TEST_P(MapModelTest, RandomOperationsAgreeWithTheModel) {
  const MapClass& kind = GetParam();
  for (size_t shape = 0; shape < std::size(kKeyGenerators); ++shape) {
    const KeyGenerator& generator = kKeyGenerators[shape];
    const uint32_t seed = 20240917u + static_cast<uint32_t>(shape);
    SCOPED_TRACE(testing::Message() << kind.map << ", keys " << generator.name << ", seed " << seed);
    std::mt19937 random(seed);
    std::vector<uint32_t> keys;
    for (size_t i = 0; i < kKeysPerShape; ++i) keys.push_back(generator.next(random));
    std::vector<host::Obj> pool = objects(24);
    auto anyObject = [&] { return wordOf(pool[random() % pool.size()]); };
    auto anyKey = [&] { return kind.objectKeys ? anyObject() : keys[random() % keys.size()]; };
    // Mostly stores, a fifth of them removals (nil or 0).
    auto anyValue = [&]() -> uint32_t {
      if (random() % 5 == 0) return 0;
      return kind.objectValues ? anyObject() : random() % 3 == 0 ? random() : 1 + random() % 9;
    };

    host::Obj map = make(kind.map);
    MapModel model;
    for (int op = 0; op < 1500; ++op) {
      if (random() % 300 == 0) {
        dispose(map);
        model.clear();
      } else {
        uint32_t key = anyKey(), value = anyValue();
        store(map, kind, key, value);
        if (value == 0)
          model.erase(key);
        else
          model[key] = value;
        ASSERT_EQ(lookup(map, kind, key), value) << "op " << op;
      }
      ASSERT_EQ(count(map), static_cast<int32_t>(model.size())) << "op " << op;
      for (host::Obj o : pool) ASSERT_EQ(host.refs(o), 1 + places(model, o)) << "op " << op;
      if (op % 100 == 0) {
        ASSERT_EQ(walk(map, kind), model) << "op " << op;
      }
    }
    EXPECT_EQ(walk(map, kind), model);
    host.release(map);
    for (host::Obj o : pool) ASSERT_EQ(host.refs(o), 1);
  }
}

// Keys in ascending runs, each run below the ones before it (as new objects come when the
// host takes a new stretch of memory below the earlier ones), with what can come between
// two stores of a run: the pair just stored removed, the pair above it removed, the pair
// just stored given a new value, a store into another map, and Dispose() with a new fill.
// Before each store the key about to be stored, which lies between the pair stored last
// and the one above it, must read as absent.
TEST_P(MapModelTest, AscendingRunsBelowEarlierOnesAgreeWithTheModel) {
  const MapClass& kind = GetParam();
  constexpr uint32_t kRuns = 4, kRunLength = 50;
  std::vector<host::Obj> pool = objects(kRuns * kRunLength);
  std::sort(pool.begin(), pool.end(), [](host::Obj a, host::Obj b) { return wordOf(a) < wordOf(b); });
  std::vector<host::Obj> values = objects(8);
  auto keyAt = [&](uint32_t i) { return kind.objectKeys ? wordOf(pool[i]) : 10 * (i + 1); };
  auto valueAt = [&](uint32_t i) { return kind.objectValues ? wordOf(values[i % values.size()]) : 1 + i; };

  host::Obj map = make(kind.map);
  host::Obj other = make(kind.map);
  MapModel model, otherModel;
  auto put = [&](host::Obj m, MapModel& mm, uint32_t key, uint32_t value) {
    store(m, kind, key, value);
    if (value == 0)
      mm.erase(key);
    else
      mm[key] = value;
  };
  auto refsAgree = [&] {
    for (host::Obj o : pool)
      if (host.refs(o) != 1 + places(model, o) + places(otherModel, o)) return false;
    for (host::Obj o : values)
      if (host.refs(o) != 1 + places(model, o) + places(otherModel, o)) return false;
    return true;
  };
  for (uint32_t run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    if (run == 3) {
      dispose(map);
      model.clear();
    }
    uint32_t first = (kRuns - 1 - run) * kRunLength;
    for (uint32_t j = 0; j < kRunLength; ++j) {
      uint32_t i = first + j;
      ASSERT_EQ(lookup(map, kind, keyAt(i)), 0u) << "key " << i << " before its store";
      put(map, model, keyAt(i), valueAt(i));
      ASSERT_EQ(lookup(map, kind, keyAt(i)), valueAt(i)) << "key " << i;
      if (j == 10) put(map, model, keyAt(i), 0);                    // the pair just stored
      if (j == 20 && run != 0 && run != 3) put(map, model, keyAt(first + kRunLength), 0);  // the one above
      if (j == 30) put(map, model, keyAt(i), valueAt(i + 1));       // a new value
      if (j == 35) put(other, otherModel, keyAt(i), valueAt(i));    // another map
      ASSERT_EQ(count(map), static_cast<int32_t>(model.size())) << "key " << i;
      ASSERT_TRUE(refsAgree()) << "key " << i;
    }
    ASSERT_EQ(walk(map, kind), model);
    ASSERT_EQ(walk(other, kind), otherModel);
  }
  host.release(map);
  host.release(other);
  for (host::Obj o : pool) ASSERT_EQ(host.refs(o), 1);
}

// 999 pairs of new objects (for SparseArray the keys 1 to 999), each object held by the
// map alone, every fourth pair removed right after it was stored.
TEST_P(MapModelTest, NineHundredNinetyNinePairsWithEveryFourthRemoved) {
  const MapClass& kind = GetParam();
  host::Obj map = make(kind.map);
  MapModel model;
  std::vector<host::Obj> removed, kept;
  for (uint32_t i = 1; i <= 999; ++i) {
    std::vector<host::Obj> made;
    uint32_t key = i, value = 1000 + i;
    if (kind.objectKeys) made.push_back(object()), key = wordOf(made.back());
    if (kind.objectValues) made.push_back(object()), value = wordOf(made.back());
    store(map, kind, key, value);
    for (host::Obj o : made) host.release(o);
    if (i % 4 == 0) {
      store(map, kind, key, 0);
      removed.insert(removed.end(), made.begin(), made.end());
    } else {
      model[key] = value;
      kept.insert(kept.end(), made.begin(), made.end());
    }
  }
  EXPECT_EQ(count(map), 750);
  for (host::Obj o : removed) ASSERT_TRUE(host.destroyed(o));
  for (host::Obj o : kept) ASSERT_EQ(host.refs(o), 1);
  // The walk checks Value(Key) against the reader's Value at every pair.
  MapModel seen = walk(map, kind);
  EXPECT_EQ(seen.size(), 750u);
  EXPECT_EQ(seen, model);
  dispose(map);
  for (host::Obj o : kept) ASSERT_TRUE(host.destroyed(o));
  EXPECT_EQ(count(map), 0);
  host.release(map);
}

INSTANTIATE_TEST_SUITE_P(, MapModelTest, testing::ValuesIn(kAllMapClasses), mapClassName);

}  // namespace
