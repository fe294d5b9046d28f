// The node pool through the loaded library, observed through RAMUsed(), the test's tree
// checker (node addresses) and the counts of the plugin's 64 KB requests and frees: when
// blocks are obtained, the order nodes come out in, their reuse after Dispose(),
// DovelMapFreeRAM with and without live maps, and a block that malloc refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "tests/support/number_map_fixture.h"
#include "tests/support/failing_malloc.h"

namespace {

constexpr uint32_t kNodesPerBlock = 4095;
const NumberMapKind kNumbers32{false, true, kNumbers};

class NumberMapPoolTest : public NumberMapTest {
 protected:
  void freeRAM() { host.symbolAs<void()>("DovelMapFreeRAM")(); }
  size_t blocksObtained() { return failing_malloc::requests(65536); }
  std::set<uint32_t> nodeSet(Obj map) {
    const auto report = number_map_tree::check(host.dataOf(map), false);
    EXPECT_TRUE(report.ok()) << report.describe();
    return {report.postOrder.begin(), report.postOrder.end()};
  }
};

// A store obtains a block only when it is about to change the tree and the free list
// holds fewer nodes than a store can take (3); each block gives 4095 nodes, and the nodes
// still free are handed out before the new block's.
TEST_F(NumberMapPoolTest, BlocksComeOnlyWhenAStoreMayNeedMoreNodesThanAreFree) {
  std::mt19937 random(99);
  Obj map = newMap(kNumbers32);
  uint32_t taken = 0;
  size_t blocks = 0;
  std::vector<uint32_t> takenWhenObtained;
  while (taken < 3 * kNodesPerBlock + 100) {
    const uint32_t free = uint32_t(blocks * kNodesPerBlock) - taken;
    setValue(map, kNumbers32, uint32_t(random()), 1);
    const uint32_t now = nodes(map);
    ASSERT_LE(now - taken, 3u) << "a store took more than three nodes";
    if (now > taken && free < 3) {
      ++blocks;
      takenWhenObtained.push_back(taken);
    }
    taken = now;
    ASSERT_EQ(blocksObtained(), blocks) << "after " << taken << " nodes";
  }
  ASSERT_EQ(takenWhenObtained.size(), 4u);
  EXPECT_EQ(takenWhenObtained[0], 0u) << "the first node starts a block";
  for (size_t b = 1; b < takenWhenObtained.size(); ++b) {
    EXPECT_GE(takenWhenObtained[b], b * kNodesPerBlock - 2);
    EXPECT_LE(takenWhenObtained[b], b * kNodesPerBlock);
  }
  host.release(map);
}

// A fresh block hands its nodes out in rising address order, 16 bytes apart, 16-aligned;
// the first block is used up whole before the second's nodes come.
TEST_F(NumberMapPoolTest, NodesOfABlockComeInRisingOrderSixteenBytesApart) {
  std::mt19937 random(5);
  Obj map = newMap(kNumbers32);
  std::set<uint32_t> seen = nodeSet(map);
  uint32_t highest = 0;
  while (nodes(map) < 2000) {
    setValue(map, kNumbers32, uint32_t(random()), 1);
    const std::set<uint32_t> now = nodeSet(map);
    for (uint32_t n : now)
      if (seen.count(n) == 0) {
        EXPECT_GT(n, highest) << "a node below one taken before it";
        highest = std::max(highest, n);
      }
    seen = now;
  }
  std::vector<uint32_t> sorted(seen.begin(), seen.end());
  for (size_t i = 0; i < sorted.size(); ++i) {
    EXPECT_EQ(sorted[i] % 16, 0u);
    if (i > 0) {
      ASSERT_EQ(sorted[i] - sorted[i - 1], 16u) << "nodes of one block";
    }
  }

  while (nodes(map) < kNodesPerBlock + 500) setValue(map, kNumbers32, uint32_t(random()), 1);
  const std::set<uint32_t> all = nodeSet(map);
  sorted.assign(all.begin(), all.end());
  std::vector<size_t> runs{1};
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i] - sorted[i - 1] == 16)
      ++runs.back();
    else
      runs.push_back(1);
  }
  ASSERT_EQ(runs.size(), 2u) << "two blocks";
  EXPECT_TRUE(runs[0] == kNodesPerBlock || runs[1] == kNodesPerBlock) << runs[0] << " and " << runs[1];
  host.release(map);
}

// After a map is disposed of, the next nodes taken, by any map, are its nodes in the
// reverse of the order they were given back (each after all below it), and no block is
// obtained for them.
TEST_F(NumberMapPoolTest, NodesComeBackLastInFirstOutAfterDispose) {
  std::mt19937 random(31);
  Obj first = newMap(kNumbers32);
  for (const KeyGenerator& generator : kKeyGenerators)
    for (int i = 0; i < 150; ++i) setValue(first, kNumbers32, generator.next(random), 1);
  const auto report = tree(first);
  ASSERT_TRUE(report.ok()) << report.describe();
  std::vector<uint32_t> expected(report.postOrder.rbegin(), report.postOrder.rend());
  dispose(first);
  const size_t blocks = blocksObtained();

  const NumberMapKind other{true, false, kBits};
  Obj second = newMap(other);
  const std::vector<uint32_t> keys = objects(3000);
  std::set<uint32_t> seen;
  size_t next = 0;
  for (uint32_t key : keys) {
    if (next + 3 > expected.size()) break;
    setValue(second, other, key, 1);
    const std::set<uint32_t> now = nodeSet(second);
    std::set<uint32_t> added;
    for (uint32_t n : now)
      if (seen.count(n) == 0) added.insert(n);
    const std::set<uint32_t> wanted(expected.begin() + next, expected.begin() + next + added.size());
    ASSERT_EQ(added, wanted) << "after " << next << " nodes";
    next += added.size();
    seen = now;
  }
  EXPECT_GT(next, expected.size() - 3);
  EXPECT_EQ(blocksObtained(), blocks) << "a block obtained while freed nodes were waiting";
  host.release(first);
  host.release(second);
}

// Nodes below which only zero values lie have no child for the walk to step onto; the
// releasing walk gives them back all the same, so the whole first block is free again.
TEST_F(NumberMapPoolTest, DisposeGivesBackNodesThatHoldOnlyZeroValues) {
  std::mt19937 random(17);
  Obj first = newMap(kNumbers32);
  for (int i = 0; i < 2000; ++i) setValue(first, kNumbers32, uint32_t(random()), i % 4 == 0 ? 1 : 0);
  ASSERT_GT(nodes(first), 1500u);
  ASSERT_EQ(blocksObtained(), 1u);
  dispose(first);
  uint32_t nodeCount;
  std::memcpy(&nodeCount, host.dataOf(first) + 4, 4);
  EXPECT_EQ(nodeCount, 0u);

  Obj second = newMap(kNumbers32);
  while (nodes(second) < kNodesPerBlock - 3) setValue(second, kNumbers32, uint32_t(random()), 1);
  EXPECT_EQ(blocksObtained(), 1u) << "nodes of the disposed map were lost to the pool";
  host.release(first);
  host.release(second);
}

TEST_F(NumberMapPoolTest, FreeRAMWithALiveMapFreesNothing) {
  std::mt19937 random(8);
  Obj live = newMap(kNumbers32);
  Obj gone = newMap(kNumbers32);
  for (int i = 0; i < 5000; ++i) setValue(gone, kNumbers32, uint32_t(random()), 1);
  setValue(live, kNumbers32, 1, 1);
  setValue(live, kNumbers32, 0x80000000u, 2);
  dispose(gone);
  host.release(gone);  // disposed, then destroyed: counted out once only
  const size_t blocks = blocksObtained();
  freeRAM();
  EXPECT_EQ(failing_malloc::frees(), 0u);
  EXPECT_EQ(value(live, kNumbers32, 0x80000000u), 2u);
  for (int i = 0; i < 5000; ++i) setValue(live, kNumbers32, uint32_t(random()), 1);
  EXPECT_EQ(blocksObtained(), blocks) << "the freed nodes are still in the pool";
  EXPECT_TRUE(tree(live).ok());
  host.release(live);
}

TEST_F(NumberMapPoolTest, FreeRAMWithNoLiveMapFreesEveryBlockOnce) {
  std::mt19937 random(9);
  Obj disposed = newMap(kNumbers32);
  Obj destroyed = newMap(kNumbers32);
  for (int i = 0; i < 6000; ++i) setValue(disposed, kNumbers32, uint32_t(random()), 1);
  for (int i = 0; i < 2000; ++i) setValue(destroyed, kNumbers32, uint32_t(random()), 1);
  Obj bare = make("NumberMap");  // never constructed: not a live map
  const size_t blocks = blocksObtained();
  ASSERT_GE(blocks, 3u);
  dispose(disposed);
  host.release(destroyed);
  freeRAM();
  EXPECT_EQ(failing_malloc::frees(), blocks);
  freeRAM();
  EXPECT_EQ(failing_malloc::frees(), blocks) << "the second call freed again";

  // The pool starts over: the next node taken starts a block.
  Obj fresh = newMap(kNumbers32);
  setValue(fresh, kNumbers32, 1, 1);
  EXPECT_EQ(blocksObtained(), blocks);
  setValue(fresh, kNumbers32, 0x80000000u, 1);
  EXPECT_EQ(blocksObtained(), blocks + 1);
  EXPECT_EQ(ramUsed(fresh), 44u + 32);
  host.release(fresh);
  host.release(disposed);
  host.release(bare);
}

// A block that malloc refuses: the store that needed it changes nothing (no node, no
// count, no reference) and raises the host's out-of-memory exception.
TEST_F(NumberMapPoolTest, RefusedBlockLeavesTheMapUnchangedAndRaisesOutOfMemory) {
  for (const NumberMapKind& kind : {NumberMapKind{true, false, kObjects}, NumberMapKind{false, true, kNumbers},
                              NumberMapKind{true, false, kBits}, NumberMapKind{false, false, kObjects}}) {
    SCOPED_TRACE(kind.name());
    freeRAM();  // no map is alive: the pool starts empty for each kind
    failing_malloc::reset();
    Obj map = newMap(kind);
    const std::vector<uint32_t> pool = objects(2);
    const uint32_t k1 = kind.objectKeys ? pool[0] : 0x10, k2 = kind.objectKeys ? pool[1] : 0x80000010u;
    Obj v = held(object());
    const uint32_t v1 = kind.values == kObjects ? wordOf(v) : 1;
    store(map, kind, k1, v1);
    const auto before = tree(map);
    const size_t raised = host.raisedExceptions().size();
    failing_malloc::refuse(65536);
    store(map, kind, k2, v1);
    EXPECT_EQ(failing_malloc::refused(), 1u);
    EXPECT_EQ(ramUsed(map), 44u);
    EXPECT_EQ(count(map), 1);
    EXPECT_EQ(value(map, kind, k2), 0u);
    EXPECT_EQ(tree(map).lines, before.lines);
    expectRefs(objectAt(pool[1]), 1);
    expectRefs(v, kind.values == kObjects ? 2 : 1);
    ASSERT_EQ(host.raisedExceptions().size(), raised + 1);
    EXPECT_EQ(host.classOf(host.raisedExceptions().back()), "OutOfMemoryException");

    store(map, kind, k2, v1);  // memory again: the store goes through
    EXPECT_EQ(value(map, kind, k2), kind.values == kObjects ? wordOf(v) : 1u);
    EXPECT_EQ(count(map), 2);
    EXPECT_TRUE(tree(map).ok());
    host.release(map);
  }
}

// Unloading the library gives the pool's blocks back when no map is alive, as
// DovelMapFreeRAM would: a host that loads and unloads the library leaks none of them. A
// copy of the library that never took a block frees as much at its unload as one that
// took two blocks and lost its last map, less those two.
TEST_F(NumberMapPoolTest, UnloadWithNoLiveMapGivesEveryBlockBack) {
  auto freesAtUnload = [](uint32_t nodesTaken) {
    size_t freesBefore;
    {
      host::Host other;
      EXPECT_EQ(other.start(), 0);
      if (nodesTaken != 0) {
        Obj map = other.create("NumberMap");
        other.call(map, "Constructor", {host::boolean(false), host::u32(0), host::i32(kNumbers), host::boolean(true)});
        std::mt19937 random(3);
        while (other.call(map, "RAMUsed").word < (nodesTaken * 16 + 44))
          other.assign(map, "Value", {host::u32(uint32_t(random()))}, host::u32(1));
        other.release(map);
      }
      freesBefore = failing_malloc::frees();
    }
    return failing_malloc::frees() - freesBefore;
  };
  const size_t withoutBlocks = freesAtUnload(0);
  EXPECT_EQ(freesAtUnload(kNodesPerBlock + 10), withoutBlocks + 2);
}

// Near the end of a block (at most two nodes free) every store that changes the tree asks
// for a block first, and a refusal leaves the tree exactly as it was; stores to keys that
// already have a cell never ask.
TEST_F(NumberMapPoolTest, RefusalAtTheEndOfABlockChangesNothing) {
  std::mt19937 random(12);
  Obj map = newMap(kNumbers32);
  std::vector<uint32_t> keys;
  // A new random key takes a node or two, so the block runs low well within the bound; a
  // pool that stopped handing out nodes fails here instead of looping for ever.
  for (uint32_t stores = 0;; ++stores) {
    ASSERT_LT(stores, 4 * kNodesPerBlock) << "the block never ran low: the pool hands out no nodes";
    const uint32_t key = uint32_t(random());
    setValue(map, kNumbers32, key, key | 1);
    keys.push_back(key);
    if (blocksObtained() == 1 && kNodesPerBlock - nodes(map) <= 2) break;
    ASSERT_LE(blocksObtained(), 1u) << "a second block before the first ran low";
  }
  int refusals = 0;
  for (int attempt = 0; attempt < 50 && refusals < 5; ++attempt) {
    const auto before = tree(map);
    const int32_t countBefore = count(map);
    failing_malloc::refuse(65536);
    const uint32_t key = uint32_t(random());
    setValue(map, kNumbers32, key, 7);
    if (failing_malloc::refused() == size_t(refusals)) continue;  // a key that needed no node
    ++refusals;
    EXPECT_EQ(value(map, kNumbers32, key), 0u);
    EXPECT_EQ(tree(map).lines, before.lines);
    EXPECT_EQ(count(map), countBefore);
  }
  EXPECT_EQ(refusals, 5);

  failing_malloc::reset();
  failing_malloc::refuse(65536);
  for (uint32_t key : keys) setValue(map, kNumbers32, key, key + 2);
  EXPECT_EQ(failing_malloc::refused(), 0u) << "a store to an existing cell asked for a block";
  for (uint32_t key : keys) ASSERT_EQ(value(map, kNumbers32, key), key + 2);
  host.release(map);
}

}  // namespace
