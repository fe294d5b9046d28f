// The remembered path never goes stale. A store or lookup that follows the previous key's
// path starts below the root; these tests interleave everything that reshapes a tree or
// takes it away (stores that split nodes, removals by a zero store, Dispose(), a new map
// made where a disposed one lived, two maps taking turns) with the accesses that use the
// memory (the next key of an ascending run, the neighbours of the last key, keys that part
// from it at every depth), and check every read against a model that always tells the
// truth. Seeds are fixed and printed on failure.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/support/number_map_fixture.h"

namespace {

class NumberMapPathTest : public NumberMapTest, public testing::WithParamInterface<NumberMapKind> {};

// Keys that follow, or nearly follow, the last one: what the remembered path serves, and
// the keys that make it split or miss.
uint32_t nextKeyAfter(uint32_t last, std::mt19937& random) {
  switch (random() % 8) {
    case 0: case 1: case 2: return last + 1;                              // ascending loop
    case 3: return last ^ (1u << (random() % 32));                        // parts at one bit
    case 4: return last ^ (random() & ((2u << (random() % 32)) - 1));     // shares a prefix
    case 5: return last - (random() % 8);                                 // a neighbour below
    case 6: return random() % 4096;                                       // a dense corner
    default: return uint32_t(random());                                   // anywhere
  }
}

TEST_P(NumberMapPathTest, EveryReadAgreesWithTheModelThroughSplitsRemovalsAndDisposals) {
  const NumberMapKind kind = GetParam();
  const uint32_t seed = 4242 + kind.kind();
  SCOPED_TRACE("seed " + std::to_string(seed) + ", " + kind.name());
  std::mt19937 random(seed);
  const std::vector<uint32_t> valueObjects = objects(8);
  const std::vector<uint32_t> keyObjects = kind.objectKeys ? objects(64) : std::vector<uint32_t>{};

  struct Live {
    Obj map;
    NumberMapModel model;
    uint32_t last;
  };
  std::vector<Live> maps;
  for (int i = 0; i < 2; ++i) maps.push_back({newMap(kind), NumberMapModel(kind), 0});

  auto keyFor = [&](Live& m) {
    if (kind.objectKeys) return keyObjects[random() % keyObjects.size()];
    return m.last = nextKeyAfter(m.last, random);
  };
  auto valueFor = [&]() -> uint32_t {
    if (kind.values == kObjects) return random() % 3 == 0 ? 0 : valueObjects[random() % valueObjects.size()];
    return random() % 3 == 0 ? 0 : uint32_t(random()) | 1;  // a zero store is a removal
  };

  for (int step = 0; step < 6000; ++step) {
    Live& m = maps[random() % 2 == 0 ? 0 : 1];
    const uint32_t key = keyFor(m);
    switch (random() % 16) {
      case 0: {  // Dispose(), and a new map in its place, which may get the same memory
        dispose(m.map);
        ASSERT_EQ(value(m.map, kind, key), 0u);
        host.release(m.map);
        m = {newMap(kind), NumberMapModel(kind), m.last};
        ASSERT_EQ(value(m.map, kind, key), 0u) << "a new map read a disposed one's value";
        break;
      }
      case 1: case 2: case 3: case 4: case 5: case 6: {
        const uint32_t v = valueFor();
        store(m.map, kind, key, v);
        m.model.store(key, v, kind.values == kObjects);
        break;
      }
      default: break;
    }
    // A read of the key just used, of its neighbours (number keys) and of the other map.
    const std::vector<uint32_t> reads = kind.objectKeys ? std::vector<uint32_t>{key}
                                                        : std::vector<uint32_t>{key, key + 1, key - 1, key ^ 4};
    for (uint32_t k : reads)
      ASSERT_EQ(value(m.map, kind, k), m.model.value(k)) << "step " << step << ", key " << std::hex << k;
    Live& other = maps[&m == &maps[0] ? 1 : 0];
    ASSERT_EQ(value(other.map, kind, key), other.model.value(key)) << "step " << step << ", other map";
    if (step % 1000 == 999) {
      for (Live& each : maps) {
        ASSERT_EQ(walk(each.map, kind), each.model.entries());
        const auto report = tree(each.map);
        ASSERT_TRUE(report.ok()) << report.describe();
        EXPECT_EQ(report.nodes, nodes(each.map));
      }
    }
  }
  for (Live& each : maps) host.release(each.map);
}

// An ascending loop of stores that makes the tree split again and again (every 4th, 16th,
// 64th ... key parts from the last one higher up), each store read back at once, then the
// whole range in ascending and in descending order.
// Number keys and number values, the kinds whose keys an ascending loop runs through.
class NumberMapAscendingPathTest : public NumberMapPathTest {};

// This host never hands a destroyed object's memory out again, so the test does what a
// host that reuses memory would: it zeroes a disposed map's data, as a new instance's data
// comes, and constructs a map there. The new map must know nothing of the old one's path,
// whose nodes are back in the pool (and, here, taken again by the new map's stores).
TEST_P(NumberMapAscendingPathTest, AMapMadeInTheMemoryOfADisposedOneRemembersNothingOfIt) {
  const NumberMapKind kind = GetParam();
  Obj map = newMap(kind);
  for (uint32_t k = 0; k < 3000; ++k) store(map, kind, 1000000 + 7 * k, k | 1);
  ASSERT_NE(value(map, kind, 1000000 + 7 * 2999), 0u);  // the remembered path ends there
  dispose(map);
  std::memset(host.dataOf(map), 0, 28);
  host.call(map, "Constructor", {host::boolean(false), host::u32(kind.keyShift), host::i32(kind.values),
                                 host::boolean(kind.counting)});
  NumberMapModel model(kind);
  std::mt19937 random(77);
  for (uint32_t k = 0; k < 3000; ++k) {
    const uint32_t key = 1000000 + 7 * (random() % 3000) + random() % 2;
    ASSERT_EQ(value(map, kind, key), model.value(key)) << key;
    store(map, kind, key, k | 1);
    model.store(key, k | 1, false);
    ASSERT_EQ(value(map, kind, key), model.value(key)) << key;
  }
  const auto report = tree(map);
  ASSERT_TRUE(report.ok()) << report.describe();
  EXPECT_EQ(report.nodes, nodes(map));
  host.release(map);
}

TEST_P(NumberMapAscendingPathTest, StoresThatSplitReadBackInEitherOrder) {
  const NumberMapKind kind = GetParam();
  Obj map = newMap(kind);
  NumberMapModel model(kind);
  for (uint32_t k = 0; k < 5000; ++k) {
    const uint32_t key = k * 3 + (k >> 7);
    store(map, kind, key, k | 1);
    model.store(key, k | 1, false);
    ASSERT_EQ(value(map, kind, key), model.value(key)) << key;
    ASSERT_EQ(value(map, kind, key + 1), model.value(key + 1)) << key + 1;
  }
  for (uint32_t k = 0; k < 16000; ++k) ASSERT_EQ(value(map, kind, k), model.value(k)) << k;
  for (uint32_t k = 16000; k-- > 0;) ASSERT_EQ(value(map, kind, k), model.value(k)) << k;
  const auto report = tree(map);
  ASSERT_TRUE(report.ok()) << report.describe();
  EXPECT_EQ(report.nodes, nodes(map));
  host.release(map);
}

INSTANTIATE_TEST_SUITE_P(NumberMap, NumberMapPathTest, testing::ValuesIn(allNumberMapKinds()), numberMapKindName);

std::vector<NumberMapKind> numberKinds() {
  std::vector<NumberMapKind> kinds;
  for (const NumberMapKind& kind : allNumberMapKinds())
    if (!kind.objectKeys && kind.values != kObjects) kinds.push_back(kind);
  kinds.push_back({false, false, kNumbers, 4});
  return kinds;
}

INSTANTIATE_TEST_SUITE_P(NumberMap, NumberMapAscendingPathTest, testing::ValuesIn(numberKinds()), numberMapKindName);

}  // namespace
