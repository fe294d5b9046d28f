// The short ways through a NumberMap keep every rule of the long ones. A bit map reader's
// step to the next set bit of the same word is MoveNext()'s shortest way, and a reader of
// numbers or objects has its own to the next filled slot of the same leaf: what happens to
// the map between two such steps (bits or values set or cleared, a split on the path,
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
  bits.insert(0x25f);  // and of word 0x12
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
      {"from the last bit of the word, a bit set below the next word's lowest", 0x21f, {0x220}, {}},
      {"from the last bit of the word, the next word emptied", 0x21f, {}, {0x221, 0x224, 0x227, 0x22a, 0x22d, 0x230,
                                                                        0x233, 0x236, 0x239, 0x23c, 0x23f}},
      {"from the last bit of the third word, the leaf's empty slot filled", 0x25f, {0x260, 0x25e}, {}},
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

// Runs of keys far apart, each below compressed nodes of its own: a reader leaving the last
// key of a run climbs through them and descends into the next run. Changes made while it
// stands there (splits of the compressed node above it or above the next run, a run put
// between, the next run emptied) must come out as on the general step, in every value kind
// that packs or does not pack its cells.
TEST_F(NumberMapFastStepsTest, StepsFromOneRunToTheNextSeeTheMapAsItIsNow) {
  struct Case {
    const char* name;
    uint32_t from;                     // the last key of a run
    std::vector<uint32_t> set, clear;  // keys stored and cleared before the next step
  };
  auto runAt = [](uint32_t start) {
    std::vector<uint32_t> run;
    for (uint32_t k = start; k < start + 0x40; ++k) run.push_back(k);
    return run;
  };
  const std::vector<uint32_t> starts = {0x00012340, 0x00012380 + 0x100000, 0x03000000, 0x03000400, 0x9abc0000};
  const Case cases[] = {
      {"nothing changes", 0x0001237f, {}, {}},
      {"into a run beside it below one branch node", 0x0300003f, {}, {}},
      {"a key just after the run: its compressed node splits", 0x0001237f, {0x00012390}, {}},
      {"a key just before the next run: that run's node splits", 0x0001237f, {0x00112300}, {}},
      {"a run put between", 0x0001237f, {0x00080000, 0x00080001}, {}},
      {"the next run emptied", 0x0001237f, {}, runAt(0x00112380)},
      {"a key above every run, at the root", 0x0300043f, {0xfffffff0}, {}},
      {"from the last run", 0x9abc003f, {0x9abc1000}, {}},
  };
  const NumberMapKind kinds[] = {kBitMap, {false, false, kNumbers}, {false, true, kBytes}};
  for (const NumberMapKind& kind : kinds) {
    SCOPED_TRACE(kind.name());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Obj map = newMap(kind);
      std::set<uint32_t> keys;
      for (uint32_t start : starts)
        for (uint32_t k : runAt(start)) setValue(map, kind, k, kind.values == kBits ? 1 : 0x41), keys.insert(k);
      const std::vector<uint32_t> walked = keysAfter(map, c.from, [&] {
        for (uint32_t k : c.set) setValue(map, kind, k, kind.values == kBits ? 1 : 0x41), keys.insert(k);
        for (uint32_t k : c.clear) setValue(map, kind, k, 0), keys.erase(k);
      });
      EXPECT_EQ(walked, std::vector<uint32_t>(keys.upper_bound(c.from), keys.end()));
      host.release(map);
    }
  }
}

// Values in the slots of two leaves (tree keys 0x100 to 0x103 and 0x104 to 0x107), the
// first slot of a third and one far value, in maps of numbers: the reader's steps to the
// next filled slot of the same leaf.
const std::set<uint32_t> kLeafKeys = {0x100, 0x102, 0x103, 0x105, 0x107, 0x108, 0x40000};

TEST_F(NumberMapFastStepsTest, SlotStepsWithinALeafSeeTheMapAsItIsNow) {
  struct Case {
    const char* name;
    uint32_t from;                     // where the reader stands when the map changes
    std::vector<uint32_t> set, clear;  // keys stored and cleared before the next step
  };
  const Case cases[] = {
      {"nothing changes", 0x100, {}, {}},
      {"the slot just after filled", 0x100, {0x101}, {}},
      {"the next filled slot cleared", 0x100, {}, {0x102}},
      {"every later slot cleared: on to the next leaf", 0x100, {}, {0x102, 0x103}},
      {"the slot stood on cleared, one below filled", 0x102, {0x101}, {0x102}},
      {"from the last slot of the leaf", 0x103, {0x104, 0x101}, {}},
      {"a split above the leaf", 0x100, {0x10000100, 0x80000000}, {}},
      {"a new leaf beside the next one", 0x107, {0x10c, 0x10f}, {}},
      // Standing on the first value the longer ways found: the next leaf, a far leaf.
      {"from the first slot of the next leaf", 0x105, {0x106, 0x104}, {0x107}},
      {"from the far leaf's only value", 0x40000, {0x40001, 0x40003}, {}},
  };
  const NumberMapKind kinds[] = {{false, false, kNumbers}, {false, true, kNumbers}};
  for (const NumberMapKind& kind : kinds) {
    SCOPED_TRACE(kind.name());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Obj map = newMap(kind);
      std::set<uint32_t> keys = kLeafKeys;
      for (uint32_t k : keys) setValue(map, kind, k, k | 0x1000);
      const std::vector<uint32_t> walked = keysAfter(map, c.from, [&] {
        for (uint32_t k : c.set) setValue(map, kind, k, k | 0x1000), keys.insert(k);
        for (uint32_t k : c.clear) setValue(map, kind, k, 0), keys.erase(k);
      });
      EXPECT_EQ(walked, std::vector<uint32_t>(keys.upper_bound(c.from), keys.end()));
      host.release(map);
    }
  }
}

// A reader of values of a leaf gives each value as it is at its step, not as it was when
// the reader entered the leaf.
TEST_F(NumberMapFastStepsTest, SlotStepsGiveTheValueStoredSinceTheLastStep) {
  const NumberMapKind kind{false, false, kNumbers};
  Obj map = newMap(kind);
  for (uint32_t k : kLeafKeys) setValue(map, kind, k, k | 0x1000);
  Obj reader = listAll(map);
  ASSERT_TRUE(moveNext(reader));
  setValue(map, kind, 0x102, 0xabcd);
  ASSERT_TRUE(moveNext(reader));
  EXPECT_EQ(readerKey(reader), 0x102u);
  EXPECT_EQ(readerValue(reader), 0xabcdu);
  host.release(reader);
  host.release(map);
}

// Disposed of while a reader stands on a bit in the middle of a word, or on a value in the
// middle of a leaf: every later step gives nothing and the reader keeps its place.
TEST_F(NumberMapFastStepsTest, DisposedInTheMiddleOfAWordOrALeafTheReaderStopsAndKeepsItsPlace) {
  struct Case {
    NumberMapKind kind;
    std::set<uint32_t> keys;
    uint32_t value;  // what each key holds
    uint32_t second;  // the key of the second value
  };
  const Case cases[] = {{kBitMap, wordBits(), 1, 0x203},
                        {{false, false, kNumbers}, kLeafKeys, 0x77, 0x102},
                        {{false, true, kNumbers}, kLeafKeys, 0x77, 0x102}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind.name());
    Obj map = newMap(c.kind);
    for (uint32_t k : c.keys) setValue(map, c.kind, k, c.value);
    Obj reader = listAll(map);
    ASSERT_TRUE(moveNext(reader));
    ASSERT_TRUE(moveNext(reader));
    ASSERT_EQ(readerKey(reader), c.second);
    dispose(map);
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(moveNext(reader)) << "step " << i << " after Dispose()";
      EXPECT_EQ(readerKey(reader), c.second);
      EXPECT_EQ(readerValue(reader), c.value);
    }
    expectRefs(map, 2);  // the test's and the reader's
    host.release(reader);
    host.release(map);
  }
}

// An object-valued map disposed of while a reader stands in the middle of a leaf: the
// reader's steps give nothing, hand out no object, and each object keeps only the test's
// reference.
TEST_F(NumberMapFastStepsTest, ObjectValuesDisposedInTheMiddleOfALeafAreNotHandedOut) {
  const NumberMapKind kind{false, false, kObjects};
  Obj map = newMap(kind);
  std::vector<Obj> values;
  for (uint32_t k : kLeafKeys) {
    values.push_back(held(object()));
    setObject(map, kind, k, wordOf(values.back()));
  }
  Obj reader = listAll(map);
  ASSERT_TRUE(moveNext(reader));
  ASSERT_TRUE(moveNext(reader));
  ASSERT_EQ(readerKey(reader), 0x102u);
  dispose(map);
  for (Obj v : values) expectRefs(v, 1);
  EXPECT_FALSE(moveNext(reader));
  EXPECT_EQ(readerObjectValue(reader), 0u);
  EXPECT_EQ(readerKey(reader), 0x102u);
  for (Obj v : values) expectRefs(v, 1);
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
