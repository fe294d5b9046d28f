// NumberMapReader through the loaded library: walk order over every shape that matters,
// the keys it reports, the references it holds and hands out, readers over disposed maps,
// Dispose() as a releasing walk that needs nothing from the host, and a map changed while
// a reader is part way through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "tests/support/number_map_fixture.h"
#include "tests/support/failing_malloc.h"

namespace {

using Entries = std::vector<std::pair<uint32_t, uint32_t>>;

const NumberMapKind kNumbers32{false, false, kNumbers};

class NumberMapReaderTest : public NumberMapTest {};

TEST_F(NumberMapReaderTest, EmptyMapGivesNothing) {
  for (const NumberMapKind& kind : allNumberMapKinds()) {
    Obj map = newMap(kind);
    Obj reader = listAll(map);
    EXPECT_EQ(host.classOf(reader), "NumberMapReader");
    EXPECT_FALSE(moveNext(reader));
    EXPECT_EQ(readerKey(reader), 0u);
    EXPECT_EQ(readerValue(reader), 0u);
    EXPECT_EQ(readerObjectKey(reader), 0u);
    EXPECT_EQ(readerObjectValue(reader), 0u);
    EXPECT_FALSE(moveNext(reader));
    host.release(reader);
    host.release(map);
  }
}

TEST_F(NumberMapReaderTest, GivesKeysInOrderThenFalseThenStartsAgain) {
  Obj map = newMap(kNumbers32);
  for (uint32_t key : {5u, 1u, 3u}) setValue(map, kNumbers32, key, key * 10);
  Obj reader = listAll(map);
  for (uint32_t key : {1u, 3u, 5u}) {
    ASSERT_TRUE(moveNext(reader));
    EXPECT_EQ(readerKey(reader), key);
    EXPECT_EQ(readerValue(reader), key * 10);
  }
  EXPECT_FALSE(moveNext(reader));
  EXPECT_EQ(readerKey(reader), 0u);
  EXPECT_EQ(readerValue(reader), 0u);
  ASSERT_TRUE(moveNext(reader));
  EXPECT_EQ(readerKey(reader), 1u);
  host.release(reader);
  host.release(map);
}

// Each row stores its keys (value 0 where a row says so) and expects exactly its walk.
struct WalkCase {
  const char* name;
  NumberMapKind kind;
  Entries stores;
  Entries walk;
};

void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.name; }

class NumberMapWalkTest : public NumberMapReaderTest, public testing::WithParamInterface<WalkCase> {};

TEST_P(NumberMapWalkTest, GivesExactlyTheNonZeroValuesInKeyOrder) {
  const WalkCase& c = GetParam();
  Obj map = newMap(c.kind);
  for (auto [key, v] : c.stores) setValue(map, c.kind, key, v);
  EXPECT_EQ(walk(map, c.kind), c.walk) << tree(map).describe();
  host.release(map);
}

INSTANTIATE_TEST_SUITE_P(
    NumberMap, NumberMapWalkTest,
    testing::Values(
        WalkCase{"ZeroAndAllOnes", kNumbers32, {{0xffffffffu, 2}, {0, 1}}, {{0, 1}, {0xffffffffu, 2}}},
        WalkCase{"ZeroValuesPassedOver", kNumbers32,
                 {{1, 5}, {2, 0}, {3, 7}, {3, 0}, {0x80000000u, 0}, {9, 9}},
                 {{1, 5}, {9, 9}}},
        WalkCase{"OnlyZeroValues", kNumbers32, {{1, 0}, {0x40000000u, 0}, {7, 0}}, {}},
        WalkCase{"BitsThirtySevenAndThree", {false, true, kBits}, {{37, 1}, {3, 1}}, {{3, 1}, {37, 1}}},
        WalkCase{"BytesByPosition", {false, true, kBytes},
                 {{6, 300}, {4, 1}, {5, 0}, {0x80000003u, 0xff}},
                 {{4, 1}, {6, 44}, {0x80000003u, 0xff}}},
        WalkCase{"KeyShiftFourReportsTheShiftedKey", {false, false, kNumbers, 4}, {{271, 3}}, {{256, 3}}},
        WalkCase{"OddKeyShift", {false, false, kNumbers, 7}, {{0xffffffffu, 1}, {300, 2}, {128, 3}, {383, 4}},
                 {{128, 3}, {256, 4}, {0xffffff80u, 1}}},
        WalkCase{"ShiftedBitMap", {false, false, kBits, 3}, {{0x101, 1}, {0x1f, 1}}, {{0x1f, 1}, {0x101, 1}}},
        // A last-level branch node whose values look like a compressed node: an odd
        // second word, a top byte of 0xff in the fourth. The walk must still back up from
        // them by 2 bits, and from the compressed node holding 0x200's value by its prefix.
        WalkCase{"LastLevelValuesThatLookCompressed", kNumbers32,
                 {{0x100, 0xff0000ffu}, {0x101, 1}, {0x102, 0x01ffffffu}, {0x103, 0xff000001u}, {0x200, 1},
                  {0xc0000000u, 3}},
                 {{0x100, 0xff0000ffu}, {0x101, 1}, {0x102, 0x01ffffffu}, {0x103, 0xff000001u}, {0x200, 1},
                  {0xc0000000u, 3}}}),
    [](const testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

TEST_F(NumberMapReaderTest, ObjectPropertiesAreNilWhereTheMapHoldsNoObjects) {
  const NumberMapKind numbers{false, true, kNumbers};
  Obj map = newMap(numbers);
  setValue(map, numbers, 12, 0x12345678);
  Obj reader = listAll(map);
  ASSERT_TRUE(moveNext(reader));
  EXPECT_EQ(readerObjectKey(reader), 0u) << "UInt32 keys";
  EXPECT_EQ(readerObjectValue(reader), 0u) << "number values";
  host.release(reader);
  host.release(map);
}

TEST_F(NumberMapReaderTest, ObjectKeyAndValueComeWithAReferenceForTheCaller) {
  const NumberMapKind kind{true, false, kObjects};
  Obj map = newMap(kind);
  Obj k = held(object()), v = held(object());
  setObject(map, kind, wordOf(k), wordOf(v));
  Obj reader = listAll(map);
  ASSERT_TRUE(moveNext(reader));
  Value key = host.get(reader, "ObjectKey"), value = host.get(reader, "ObjectValue");
  EXPECT_EQ(key.object(), k);
  EXPECT_EQ(value.object(), v);
  expectRefs(k, 3);
  expectRefs(v, 3);
  host.release(key.object());
  host.release(value.object());
  EXPECT_EQ(readerKey(reader), wordOf(k));
  EXPECT_EQ(readerValue(reader), wordOf(v));
  host.release(reader);
  host.release(map);
}

// The reader holds no reference on the entry it stands on: once the map lets go of an
// object, ObjectKey and ObjectValue give nil instead of reviving it.
TEST_F(NumberMapReaderTest, ReaderHandsOutNoObjectTheMapNoLongerHolds) {
  const NumberMapKind kind{true, false, kObjects};
  Obj map = newMap(kind);
  Obj k = held(object()), v2 = held(object());
  Obj v = object();
  setObject(map, kind, wordOf(k), wordOf(v));
  host.release(v);  // the map holds v's only reference
  Obj reader = listAll(map);
  ASSERT_TRUE(moveNext(reader));
  setObject(map, kind, wordOf(k), 0);  // v is destroyed, k released
  expectDestroyed(v);
  EXPECT_EQ(readerObjectValue(reader), 0u);
  EXPECT_EQ(readerObjectKey(reader), 0u);
  EXPECT_EQ(readerValue(reader), wordOf(v)) << "Value still reports what the reader stepped onto";

  setObject(map, kind, wordOf(k), wordOf(v2));  // another object under the same key
  EXPECT_EQ(readerObjectValue(reader), 0u);
  EXPECT_EQ(readerObjectKey(reader), wordOf(k));
  dispose(map);
  EXPECT_EQ(readerObjectKey(reader), 0u);
  EXPECT_FALSE(moveNext(reader));
  host.release(reader);
  host.release(map);
}

TEST_F(NumberMapReaderTest, EachReaderHoldsOneReferenceOnItsMap) {
  Obj map = newMap(kNumbers32);
  setValue(map, kNumbers32, 1, 1);
  Obj first = listAll(map);
  expectRefs(map, 2);
  Obj second = listAll(map);
  expectRefs(map, 3);
  EXPECT_EQ(readerOwner(first), wordOf(map));
  expectRefs(first, 1);
  host.release(first);
  expectRefs(map, 2);
  host.release(map);  // the reader keeps the map alive
  expectAlive(map);
  ASSERT_TRUE(moveNext(second));
  EXPECT_EQ(readerKey(second), 1u);
  host.release(second);
  expectDestroyed(map);
}

TEST_F(NumberMapReaderTest, ListAllIsDeclaredWithItsReaderClass) {
  const host::ClassInfo* cls = host.findClass("NumberMap");
  ASSERT_NE(cls, nullptr);
  bool found = false;
  for (const host::MethodInfo& m : cls->methods)
    if (m.name == "ListAll") {
      found = true;
      EXPECT_EQ(m.declaration, "ListAll() as NumberMapReader");
      EXPECT_EQ(m.resultTypeName, "NumberMapReader");
    }
  EXPECT_TRUE(found);
  // Registered after the eight other classes, the reader first.
  const auto& classes = host.classes();
  ASSERT_EQ(classes.size(), 10u);
  EXPECT_EQ(classes[8].name, "NumberMapReader");
  EXPECT_EQ(classes[9].name, "NumberMap");
}

TEST_F(NumberMapReaderTest, ListAllWithoutAReaderFromTheHostIsNilAndHoldsNothing) {
  Obj map = newMap(kNumbers32);
  host.failNextCreateInstance();
  EXPECT_TRUE(host.call(map, "ListAll").isNil());
  expectRefs(map, 1);
  host.release(map);
}

TEST_F(NumberMapReaderTest, ReaderOnADisposedMapHasNoOwnerAndGivesNothing) {
  Obj map = newMap(kNumbers32);
  setValue(map, kNumbers32, 3, 3);
  Obj before = listAll(map);
  ASSERT_TRUE(moveNext(before));
  dispose(map);
  EXPECT_FALSE(moveNext(before)) << "a reader made earlier stops";
  EXPECT_EQ(readerKey(before), 3u) << "and keeps its fields";
  EXPECT_EQ(readerValue(before), 3u);
  Obj after = listAll(map);
  EXPECT_EQ(readerOwner(after), 0u);
  EXPECT_FALSE(moveNext(after));
  expectRefs(map, 2);  // only the earlier reader holds it
  host.release(after);
  host.release(before);
  host.release(map);
}

// A reader standing on a value when its map is disposed of keeps the Key and Value it
// stepped onto, through every later MoveNext(), in every kind of map; what it hands out
// as objects follows the map, which holds nothing any more. The values sit in one leaf,
// so that the next step of each reader would be a short one: a reader that has taken one
// step (flags set by the longer way) and one that has taken two (by the short way) must
// both see the disposed map. The objects are held by the map alone and die in Dispose():
// a reader handing one out afterwards touches a destroyed object, which the host reports.
TEST_F(NumberMapReaderTest, ReaderOnAValueKeepsItsNumbersAfterDisposeAndHandsOutNoObject) {
  for (const NumberMapKind& kind : allNumberMapKinds()) {
    SCOPED_TRACE(kind.name());
    Obj map = newMap(kind);
    // Keys in one leaf (one word for bits and bytes) where keys are numbers.
    const std::vector<uint32_t> numberKeys =
        kind.values == kBits ? std::vector<uint32_t>{37, 38, 40} : std::vector<uint32_t>{4, 5, 6};
    std::vector<Obj> owned;
    auto ownedObject = [&] {
      owned.push_back(object());
      return wordOf(owned.back());
    };
    std::vector<std::pair<uint32_t, uint32_t>> stored;
    for (size_t i = 0; i < numberKeys.size(); ++i) {
      const uint32_t key = kind.objectKeys ? ownedObject() : numberKeys[i];
      const uint32_t v = kind.values == kObjects ? ownedObject() : kind.values == kBits ? 1 : 0x11u * (i + 1);
      store(map, kind, key, v);
      stored.push_back({key, v});
    }
    for (Obj o : owned) host.release(o);  // the map holds each of them once, alone
    for (Obj o : owned) expectRefs(o, 1);
    std::sort(stored.begin(), stored.end());

    Obj once = listAll(map), twice = listAll(map), ended = listAll(map);
    ASSERT_TRUE(moveNext(once));
    ASSERT_TRUE(moveNext(twice));
    ASSERT_TRUE(moveNext(twice));
    for (size_t i = 0; i < stored.size(); ++i) ASSERT_TRUE(moveNext(ended));
    ASSERT_FALSE(moveNext(ended));
    EXPECT_EQ(readerKey(once), stored[0].first);
    EXPECT_EQ(readerValue(twice), stored[1].second);

    dispose(map);
    for (Obj o : owned) expectDestroyed(o);
    expectRefs(map, 4);  // the test's and the three readers'
    const std::pair<Obj, size_t> standing[] = {{once, 0}, {twice, 1}};
    for (auto [reader, at] : standing) {
      for (int step = 0; step < 2; ++step) {
        EXPECT_FALSE(moveNext(reader)) << "step " << step << " from value " << at;
        EXPECT_EQ(readerKey(reader), stored[at].first) << "value " << at;
        EXPECT_EQ(readerValue(reader), stored[at].second) << "value " << at;
        EXPECT_EQ(readerObjectKey(reader), 0u) << "value " << at;
        EXPECT_EQ(readerObjectValue(reader), 0u) << "value " << at;
        EXPECT_EQ(readerOwner(reader), wordOf(map)) << "a reader made before keeps its owner";
      }
    }
    EXPECT_FALSE(moveNext(ended));
    EXPECT_EQ(readerKey(ended), 0u) << "a reader that stood on nothing keeps nothing";
    EXPECT_EQ(readerValue(ended), 0u);
    host.release(once);
    host.release(twice);
    host.release(ended);
    expectRefs(map, 1);
    host.release(map);
  }
}

// Dispose() walks on state of its own, not on a reader the host makes, so it releases
// everything even when the host cannot create an instance.
TEST_F(NumberMapReaderTest, DisposeNeedsNoInstanceFromTheHost) {
  const NumberMapKind kind{true, false, kObjects};
  Obj map = newMap(kind);
  const std::vector<uint32_t> pool = objects(40);
  for (size_t i = 0; i + 1 < pool.size(); ++i) setObject(map, kind, pool[i], pool[i + 1]);
  host.failNextCreateInstance(100);
  const int creates = host.calls("CreateInstance");
  dispose(map);
  EXPECT_EQ(host.calls("CreateInstance"), creates) << "Dispose() asked the host for an instance";
  for (uint32_t o : pool) expectRefs(objectAt(o), 1);
  EXPECT_EQ(ramUsed(map), 44u);
  host.failNextCreateInstance(0);
  host.release(map);
}

TEST_F(NumberMapReaderTest, DisposeReleasesEveryKeyAndValueOnceAndEveryNode) {
  const NumberMapKind kind{true, false, kObjects};
  Obj map = newMap(kind);
  const std::vector<uint32_t> keys = objects(300), values = objects(7);
  for (size_t i = 0; i < keys.size(); ++i) setObject(map, kind, keys[i], values[i % values.size()]);
  const uint32_t nodesBefore = nodes(map);
  ASSERT_GT(nodesBefore, 10u);
  Obj reader = listAll(map);
  ASSERT_TRUE(moveNext(reader));
  dispose(map);
  for (uint32_t o : keys) expectRefs(objectAt(o), 1);
  for (uint32_t o : values) expectRefs(objectAt(o), 1);
  EXPECT_FALSE(moveNext(reader));
  EXPECT_EQ(host.dataOf(map)[10], 1) << "disposed";
  uint32_t nodeCount;
  std::memcpy(&nodeCount, host.dataOf(map) + 4, 4);
  EXPECT_EQ(nodeCount, 0u);

  // Every node went back: a copy of the map takes them all without a new block.
  failing_malloc::reset();
  Obj copy = newMap(kind);
  for (size_t i = 0; i < keys.size(); ++i) setObject(copy, kind, keys[i], values[i % values.size()]);
  EXPECT_EQ(nodes(copy), nodesBefore);
  EXPECT_EQ(failing_malloc::requests(65536), 0u);
  host.release(reader);
  host.release(map);
  host.release(copy);
}

// Bits and bytes stored in the word the reader stands on, after it stepped onto it, are
// seen by the next step: the reader reads the word as it is, not as it was.
TEST_F(NumberMapReaderTest, NextStepSeesBitsAndBytesStoredInTheCurrentWord) {
  const NumberMapKind bits{false, true, kBits}, bytes{false, true, kBytes};
  Obj bitMap = newMap(bits);
  for (uint32_t key : {0x43u, 0x49u, 0x54u}) setValue(bitMap, bits, key, 1);
  Obj reader = listAll(bitMap);
  ASSERT_TRUE(moveNext(reader));
  EXPECT_EQ(readerKey(reader), 0x43u);
  setValue(bitMap, bits, 0x49, 0);
  setValue(bitMap, bits, 0x4f, 1);
  Entries rest;
  while (moveNext(reader)) rest.push_back({readerKey(reader), readerValue(reader)});
  EXPECT_EQ(rest, (Entries{{0x4f, 1}, {0x54, 1}}));
  host.release(reader);

  Obj byteMap = newMap(bytes);
  setValue(byteMap, bytes, 0x40, 1);
  setValue(byteMap, bytes, 0x41, 2);
  reader = listAll(byteMap);
  ASSERT_TRUE(moveNext(reader));
  setValue(byteMap, bytes, 0x41, 0);
  setValue(byteMap, bytes, 0x43, 9);
  rest.clear();
  while (moveNext(reader)) rest.push_back({readerKey(reader), readerValue(reader)});
  EXPECT_EQ(rest, (Entries{{0x43, 9}}));
  host.release(reader);
  host.release(bitMap);
  host.release(byteMap);
}

// A store between two steps may split a node on the reader's path. The reader then finds
// its place again: it goes on in ascending order, from the key it stands on, and gives
// every key above it.
TEST_F(NumberMapReaderTest, ReaderGoesOnAfterSplitsOnItsPath) {
  std::mt19937 random(4242);
  for (const KeyGenerator& generator : kKeyGenerators) {
    SCOPED_TRACE(generator.name);
    for (int round = 0; round < 6; ++round) {
      Obj map = newMap(kNumbers32);
      std::set<uint32_t> keys;
      for (int i = 0; i < 30; ++i) keys.insert(generator.next(random));
      for (uint32_t key : keys) setValue(map, kNumbers32, key, key | 1);
      Obj reader = listAll(map);
      auto expected = keys.begin();
      while (moveNext(reader)) {
        const uint32_t key = readerKey(reader);
        ASSERT_NE(expected, keys.end()) << "the walk gave " << std::hex << key << " past the last key";
        ASSERT_EQ(key, *expected) << tree(map).describe();
        ASSERT_EQ(readerValue(reader), key | 1);
        // Keys beside the current one, to split nodes on the reader's path.
        for (int i = 0; i < 3; ++i) {
          const uint32_t added = i == 0 ? key ^ (1u << (random() % 32)) : generator.next(random);
          if (keys.insert(added).second) setValue(map, kNumbers32, added, added | 1);
        }
        expected = keys.upper_bound(key);
      }
      EXPECT_EQ(expected, keys.end()) << "the walk ended before " << std::hex << *expected;
      // A final walk from the start sees the whole map.
      Entries all;
      for (uint32_t key : keys) all.push_back({key, key | 1});
      EXPECT_EQ(walk(map, kNumbers32), all);
      host.release(reader);
      host.release(map);
    }
  }
}

}  // namespace
