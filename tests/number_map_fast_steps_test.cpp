// The short ways through a NumberMap keep every rule of the long ones. A bit map reader's
// step to the next set bit of the same word is MoveNext()'s shortest way: what happens to
// the map between two such steps (bits set or cleared in the word, a split on the path,
// Dispose()) and a reader the host made itself must come out as on the general step. And a
// key that does not follow the last one descends from the root and cuts the remembered
// path back: stores and lookups that alternate between such keys and keys that follow
// (splitting nodes on the remembered path between them) read true.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "tests/support/number_map_fixture.h"

namespace {

const NumberMapKind kBitMap{false, true, kBits};

class NumberMapFastStepsTest : public NumberMapTest {
 protected:
  // The keys a fresh reader gives from the one after `from` on, where a reader stands on
  // `from` and `change` runs first; the reader then gives exactly the bits that are set
  // above `from` when it steps.
  std::vector<uint32_t> keysAfter(Obj map, uint32_t from, const std::function<void()>& change) {
    Obj reader = listAll(map);
    while (moveNext(reader) && readerKey(reader) != from) {}
    EXPECT_EQ(readerKey(reader), from) << "the reader never stood on " << from;
    change();
    std::vector<uint32_t> keys;
    while (moveNext(reader) && keys.size() < 4096) keys.push_back(readerKey(reader));
    host.release(reader);
    return keys;
  }
};

// Three words of bits in one leaf (tree keys 0x10 to 0x12, bits 0x200 to 0x25f) and one far
// word, so that the words are slots of a branch node at the last level.
std::set<uint32_t> wordBits() {
  std::set<uint32_t> bits;
  for (uint32_t k = 0x200; k < 0x260; k += 3) bits.insert(k);
  bits.insert(0x21f);  // the last bit of word 0x10
  bits.insert(0x40000);
  return bits;
}

TEST_F(NumberMapFastStepsTest, BitStepsWithinAWordSeeTheMapAsItIsNow) {
  struct Case {
    const char* name;
    uint32_t from;                    // where the reader stands when the map changes
    std::vector<uint32_t> set, clear;  // bits stored as 1 and as 0 before the next step
  };
  const Case cases[] = {
      {"nothing changes", 0x203, {}, {}},
      {"a bit set just above the position", 0x203, {0x204}, {}},
      {"the next bit cleared", 0x203, {}, {0x206}},
      {"every bit above cleared: on to the next word", 0x203, {}, {0x206, 0x209, 0x20c, 0x20f, 0x212, 0x215,
                                                                  0x218, 0x21b, 0x21e, 0x21f}},
      {"the bit stood on cleared, one above set", 0x203, {0x21d}, {0x203}},
      {"from the last bit of the word", 0x21f, {0x21a}, {}},
      {"a word below the position gains bits", 0x227, {0x201, 0x202}, {}},
      {"a split above the leaf", 0x203, {0x10000200, 0x80000000}, {}},
      {"a new leaf beside this one", 0x24e, {0x280, 0x2a1}, {}},
      // Standing on the first bit the longer ways found: the general step from the start,
      // the leaf's next slot, the general step into a far word.
      {"from the first bit of the map", 0x200, {0x201}, {0x203}},
      {"from the first bit of the leaf's next word", 0x221, {0x222, 0x23f}, {0x224}},
      {"from the far word's only bit", 0x40000, {0x40001, 0x4001f}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Obj map = newMap(kBitMap);
    std::set<uint32_t> bits = wordBits();
    for (uint32_t k : bits) setValue(map, kBitMap, k, 1);
    const std::vector<uint32_t> walked = keysAfter(map, c.from, [&] {
      for (uint32_t k : c.set) setValue(map, kBitMap, k, 1), bits.insert(k);
      for (uint32_t k : c.clear) setValue(map, kBitMap, k, 0), bits.erase(k);
    });
    EXPECT_EQ(walked, std::vector<uint32_t>(bits.upper_bound(c.from), bits.end()));
    host.release(map);
  }
}

TEST_F(NumberMapFastStepsTest, DisposedInTheMiddleOfAWordTheReaderStopsAndKeepsItsPlace) {
  Obj map = newMap(kBitMap);
  for (uint32_t k : wordBits()) setValue(map, kBitMap, k, 1);
  Obj reader = listAll(map);
  ASSERT_TRUE(moveNext(reader));
  ASSERT_TRUE(moveNext(reader));
  ASSERT_EQ(readerKey(reader), 0x203u);
  dispose(map);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(moveNext(reader)) << "step " << i << " after Dispose()";
    EXPECT_EQ(readerKey(reader), 0x203u);
    EXPECT_EQ(readerValue(reader), 1u);
  }
  expectRefs(map, 2);  // the test's and the reader's
  host.release(reader);
  host.release(map);
}

// A reader made by the host (not by ListAll) has no owner: it walks nothing, however often
// it is asked, for every kind of map its fields might name.
TEST_F(NumberMapFastStepsTest, AReaderTheHostMadeItselfWalksNothing) {
  Obj reader = make("NumberMapReader");
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(moveNext(reader));
    EXPECT_EQ(readerKey(reader), 0u);
    EXPECT_EQ(readerValue(reader), 0u);
    EXPECT_EQ(readerOwner(reader), 0u);
  }
  host.release(reader);
}

// Keys that follow the last one (ascending runs), keys that do not (anywhere), and stores
// of the latter that split nodes on the path the former remembered, in every order; every
// key stored so far is read back after each access, and a walk at the end gives them all.
TEST_F(NumberMapFastStepsTest, KeysThatDoNotFollowCutThePathAndEveryReadStaysTrue) {
  const NumberMapKind kinds[] = {{false, false, kNumbers}, kBitMap, {false, true, kBytes}, {false, false, kNumbers, 3}};
  struct Access {
    uint32_t key;
    bool store;
  };
  // Runs of following keys, broken by keys elsewhere that share ever fewer top bits with
  // the run (and so split its path higher up), and by lookups of absent keys.
  std::vector<Access> accesses;
  for (uint32_t run = 0; run < 6; ++run) {
    const uint32_t start = 0x12345600u + run * 0x40;
    for (uint32_t i = 0; i < 40; ++i) {
      accesses.push_back({start + i, true});
      if (i % 9 == 4) accesses.push_back({start ^ (0x80000000u >> (run * 5 + i % 4)), true});
      if (i % 7 == 3) accesses.push_back({uint32_t(start * 2654435761u), false});
      if (i % 11 == 5) accesses.push_back({start + i - 3, false});
    }
  }
  for (const NumberMapKind& kind : kinds) {
    SCOPED_TRACE(kind.name());
    Obj map = newMap(kind);
    NumberMapModel model(kind);
    std::vector<uint32_t> stored;
    for (const Access& a : accesses) {
      if (a.store) {
        setValue(map, kind, a.key, a.key | 1);
        model.store(a.key, a.key | 1, false);
        stored.push_back(a.key);
      }
      ASSERT_EQ(value(map, kind, a.key), model.value(a.key)) << std::hex << a.key;
      for (uint32_t k : stored) ASSERT_EQ(value(map, kind, k), model.value(k)) << std::hex << k << " after " << a.key;
    }
    EXPECT_TRUE(tree(map).ok()) << tree(map).describe();
    host.release(map);
  }
}

}  // namespace
