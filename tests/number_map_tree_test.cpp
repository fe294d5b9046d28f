// The NumberMap's tree through the loaded library: exact node counts through RAMUsed()
// and exact shapes through the test's tree checker, for the key pairs whose placement
// the tree's rules fix; key shifts from 0 to 32; lookups that change nothing; and the
// sure node-form test over a few hundred thousand keys in nodes whose addresses have
// bit 24 set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>

#include "tests/support/number_map_fixture.h"
#include "tests/support/failing_malloc.h"

namespace {

const NumberMapKind kNumbers32{false, false, kNumbers};

class NumberMapTreeTest : public NumberMapTest {
 protected:
  // The root's words, from the instance data.
  uint32_t rootWord(Obj map, int i) {
    uint32_t w;
    std::memcpy(&w, host.dataOf(map) + 12 + 4 * i, 4);
    return w;
  }
  uint8_t rootByte(Obj map, int i) { return host.dataOf(map)[12 + i]; }
  const uint8_t* node(uint32_t address) { return reinterpret_cast<const uint8_t*>(uintptr_t(address)); }
  uint32_t wordAt(uint32_t address, int i) {
    uint32_t w;
    std::memcpy(&w, node(address) + 4 * i, 4);
    return w;
  }
};

TEST_F(NumberMapTreeTest, NewMapIsAnEmptyCompressedRootAndLookupsTakeNothing) {
  Obj map = newMap(kNumbers32);
  EXPECT_EQ(ramUsed(map), 44u);
  EXPECT_EQ(rootByte(map, 15), 0xff) << "marker";
  EXPECT_EQ(rootByte(map, 12), 0) << "prefixBits";
  for (uint32_t key : {0u, 1u, 0x80000000u, 0xffffffffu}) {
    EXPECT_EQ(value(map, kNumbers32, key), 0u);
    EXPECT_FALSE(hasKey(map, kNumbers32, key));
  }
  EXPECT_EQ(ramUsed(map), 44u);
  EXPECT_EQ(rootByte(map, 12), 0) << "a lookup filled the empty root";
  EXPECT_EQ(failing_malloc::requests(65536), 0u);
  host.release(map);
}

TEST_F(NumberMapTreeTest, FirstKeyTakesTheWholeRootAndNoNode) {
  Obj map = newMap(kNumbers32);
  setValue(map, kNumbers32, 0x12345678, 99);
  EXPECT_EQ(ramUsed(map), 44u);
  EXPECT_EQ(rootByte(map, 12), 32) << "prefixBits";
  EXPECT_EQ(rootWord(map, 2), 0x12345678u) << "prefix";
  EXPECT_EQ(rootWord(map, 0), 99u) << "the value lies in the root's child";
  EXPECT_EQ(failing_malloc::requests(65536), 0u) << "the first key obtained a block";
  EXPECT_EQ(value(map, kNumbers32, 0x12345678), 99u);
  EXPECT_EQ(value(map, kNumbers32, 0x12345679), 0u);
  host.release(map);
}

// The pairs whose shapes are fixed: each row gives the tree after both keys are stored.
struct PairCase {
  const char* name;
  uint32_t first, second;
  uint32_t nodes;
  const char* shape;  // the printed tree, one line per node, "|" between lines
};

void PrintTo(const PairCase& c, std::ostream* out) { *out << c.name; }

class NumberMapPairTest : public NumberMapTreeTest, public testing::WithParamInterface<PairCase> {};

TEST_P(NumberMapPairTest, TakesTheNodesAndShapeTheRulesFix) {
  const PairCase& c = GetParam();
  Obj map = newMap(kNumbers32);
  setValue(map, kNumbers32, c.first, 0x11);
  setValue(map, kNumbers32, c.second, 0x22);
  EXPECT_EQ(ramUsed(map), 44 + 16 * c.nodes);
  const auto report = tree(map);
  EXPECT_TRUE(report.ok()) << report.describe();
  std::string shape;
  for (const std::string& line : report.lines) shape += (shape.empty() ? "" : "|") + line;
  EXPECT_EQ(shape, c.shape) << report.describe();
  EXPECT_EQ(value(map, kNumbers32, c.first), 0x11u);
  EXPECT_EQ(value(map, kNumbers32, c.second), 0x22u);
  host.release(map);
}

INSTANTIATE_TEST_SUITE_P(
    NumberMap, NumberMapPairTest,
    testing::Values(
        // Differ only in the lowest bit: the root keeps 30 bits above one branch node.
        PairCase{"SixAndSeven", 6, 7, 1,
                 "root C/30 000000000000000000000000000001|  B|    [10] = 0x11|    [11] = 0x22"},
        // Differ in the top two bits: the root turns into a branch node.
        PairCase{"OneAndTwoPow31PlusOne", 1, 0x80000001u, 2,
                 "root B|  [00] C/30 000000000000000000000000000001 = 0x11|"
                 "  [10] C/30 000000000000000000000000000001 = 0x22"},
        // Share only their top two bits: a branch root, a branch below, two 28-bit nodes.
        PairCase{"TwoPow30AndTwoPow30PlusTwoPow28", 0x40000000u, 0x50000000u, 3,
                 "root B|  [01] B|    [00] C/28 0000000000000000000000000000 = 0x11|"
                 "    [01] C/28 0000000000000000000000000000 = 0x22"},
        // The split that shortens the root and places the rest of its old prefix.
        PairCase{"ShortenedRootWithRestPath", 0x100, 0x200, 3,
                 "root C/22 0000000000000000000000|  B|    [01] C/8 00000000 = 0x11|    [10] C/8 00000000 = 0x22"}),
    [](const testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

TEST_F(NumberMapTreeTest, StoringZeroUnderANewKeyCreatesItsCell) {
  Obj map = newMap(kNumbers32);
  setValue(map, kNumbers32, 1, 5);
  setValue(map, kNumbers32, 0x80000001u, 0);
  EXPECT_EQ(ramUsed(map), 44u + 32);
  const auto report = tree(map);
  ASSERT_EQ(report.cells.count(0x80000001u), 1u) << report.describe();
  EXPECT_EQ(report.cells.at(0x80000001u), 0u);
  EXPECT_EQ(value(map, kNumbers32, 0x80000001u), 0u);
  host.release(map);
}

TEST_F(NumberMapTreeTest, KeyShiftFourSharesCellsBetweenKeysThatDifferBelowBit4) {
  const NumberMapKind shifted{false, false, kNumbers, 4};
  Obj map = newMap(shifted);
  setValue(map, shifted, 256, 7);
  EXPECT_EQ(value(map, shifted, 271), 7u) << "256 and 271 share a cell";
  setValue(map, shifted, 271, 8);
  EXPECT_EQ(value(map, shifted, 256), 8u);
  EXPECT_EQ(ramUsed(map), 44u) << "one cell, no node";
  setValue(map, shifted, 272, 9);
  EXPECT_EQ(value(map, shifted, 256), 8u) << "256 and 272 do not share";
  EXPECT_EQ(value(map, shifted, 272), 9u);
  EXPECT_EQ(ramUsed(map), 44u + 16) << "tree keys 16 and 17 differ in the lowest bit";
  host.release(map);
}

// Every shift from 0 to 32, odd ones included: the descent always starts with 32 bits of
// the shifted key, so each key reads back, keys equal after the shift share a cell, and
// the walk reports each key with the shifted-out bits zero. 32 acts as 0, 33 is ignored.
TEST_F(NumberMapTreeTest, EveryKeyShiftFromZeroToThirtyTwoPlacesAndReadsBack) {
  std::mt19937 random(1234);
  std::vector<uint32_t> keys;
  for (int i = 0; i < 300; ++i) keys.push_back(uint32_t(random()));
  keys.push_back(0);
  keys.push_back(0xffffffffu);
  for (uint32_t shift = 0; shift <= 33; ++shift) {
    SCOPED_TRACE("KeyShift " + std::to_string(shift));
    const NumberMapKind kind{false, true, kNumbers, shift};
    Obj map = newMap(kind);
    EXPECT_EQ(keyShift(map), shift <= 32 ? int32_t(shift) : 0);
    NumberMapModel model(kind);
    for (size_t i = 0; i < keys.size(); ++i) {
      setValue(map, kind, keys[i], uint32_t(i + 1));
      model.store(keys[i], uint32_t(i + 1), false);
    }
    for (uint32_t key : keys) ASSERT_EQ(value(map, kind, key), model.value(key)) << std::hex << key;
    EXPECT_EQ(count(map), model.count());
    const auto report = tree(map);
    ASSERT_TRUE(report.ok()) << report.describe();
    for (auto [cellKey, word] : report.cells) {
      auto it = model.cells().find(cellKey);
      EXPECT_EQ(word, it == model.cells().end() ? 0u : it->second) << "cell " << std::hex << cellKey;
    }
    for (auto [cellKey, word] : model.cells()) EXPECT_EQ(report.cells.count(cellKey), 1u) << std::hex << cellKey;
    EXPECT_EQ(walk(map, kind), model.entries());
    host.release(map);
  }
}

TEST_F(NumberMapTreeTest, LookupsOfKeysNeverStoredChangeNothing) {
  std::mt19937 random(77);
  for (const KeyGenerator& generator : kKeyGenerators) {
    SCOPED_TRACE(generator.name);
    Obj map = newMap(kNumbers32);
    std::set<uint32_t> stored;
    for (int i = 0; i < 400; ++i) {
      const uint32_t key = generator.next(random);
      stored.insert(key);
      setValue(map, kNumbers32, key, key | 1);
    }
    const uint32_t before = ramUsed(map);
    const auto shapeBefore = tree(map).lines;
    for (int i = 0; i < 2000; ++i) {
      const uint32_t key = i % 2 ? generator.next(random) : uint32_t(random());
      if (stored.count(key) == 0) {
        ASSERT_EQ(value(map, kNumbers32, key), 0u) << std::hex << key;
      }
    }
    EXPECT_EQ(ramUsed(map), before);
    EXPECT_EQ(tree(map).lines, shapeBefore);
    host.release(map);
  }
}

// ---- the sure node-form test ------------------------------------------------------------

// Holds the test's own 64 KB blocks until the allocator hands out addresses with bit 24
// set and at least 8 MB left before that bit clears, so that the pool's blocks, taken
// next from the same heap, lie where a node address has bit 24 set.
class HeapAboveBit24 {
 public:
  HeapAboveBit24() {
    for (int i = 0; i < 1024; ++i) {
      void* block = std::malloc(65536);
      if (block == nullptr) break;
      const uintptr_t address = reinterpret_cast<uintptr_t>(block);
      held_.push_back(block);
      if ((address & 0x01800000u) == 0x01000000u) return;
    }
  }
  ~HeapAboveBit24() {
    for (void* block : held_) std::free(block);
  }
  HeapAboveBit24(const HeapAboveBit24&) = delete;
  HeapAboveBit24& operator=(const HeapAboveBit24&) = delete;

 private:
  std::vector<void*> held_;
};

struct KeySet {
  const char* name;
  std::vector<uint32_t> keys;
};

// Random, clustered and sequential keys, in maps of every value kind. No branch node may
// be taken for a compressed one: every key reads back and the walk gives exactly the
// stored keys in order, while the checker proves that the tree holds many branch nodes
// whose last byte alone would have said "compressed".
TEST_F(NumberMapTreeTest, NoBranchNodeIsTakenForACompressedOneWhateverTheAddresses) {
  HeapAboveBit24 heap;
  std::mt19937 random(20240601);
  std::vector<KeySet> sets(3);
  sets[0].name = "random";
  sets[1].name = "clustered";
  sets[2].name = "sequential";
  for (int i = 0; i < 50000; ++i) sets[0].keys.push_back(uint32_t(random()));
  for (int c = 0; c < 500; ++c) {
    const uint32_t base = uint32_t(random());
    for (int i = 0; i < 40; ++i) sets[1].keys.push_back(base + uint32_t(random() % 4096));
  }
  for (uint32_t i = 0; i < 25000; ++i) sets[2].keys.push_back(0x7ff00000u + i * 3);

  uint32_t lookalikes = 0;
  size_t keysStored = 0;
  for (ValueType values : {kObjects, kBits, kBytes, kNumbers}) {
    const NumberMapKind kind{false, true, values};
    for (const KeySet& set : sets) {
      SCOPED_TRACE(kind.name() + " " + set.name);
      // Object values would need an object per key: a few thousand keys carry them.
      const size_t n = values == kObjects ? std::min<size_t>(set.keys.size(), 3000) : set.keys.size();
      const std::vector<uint32_t> pool = values == kObjects ? objects(64) : std::vector<uint32_t>{};
      Obj map = newMap(kind);
      NumberMapModel model(kind);
      for (size_t i = 0; i < n; ++i) {
        const uint32_t key = set.keys[i] | (values == kObjects ? 1u : 0u);  // key 0 stores nothing
        const uint32_t v = values == kObjects ? pool[i % pool.size()] : uint32_t(i * 2654435761u) | 1u;
        store(map, kind, key, v);
        model.store(key, v, values == kObjects);
      }
      keysStored += n;
      const auto report = tree(map);
      ASSERT_TRUE(report.ok()) << report.describe(40);
      lookalikes += report.markerLookalikes;
      for (size_t i = 0; i < n; ++i) {
        const uint32_t key = set.keys[i] | (values == kObjects ? 1u : 0u);
        ASSERT_EQ(value(map, kind, key), model.value(key)) << std::hex << key;
      }
      ASSERT_EQ(walkKeysAndValues(map), model.entries());
      EXPECT_EQ(count(map), model.count());
      host.release(map);
    }
  }
  EXPECT_GT(keysStored, 280000u);
  EXPECT_GT(lookalikes, 1000u) << "the trees held too few nodes at addresses with bit 24 set to prove anything";
}

}  // namespace
