// The three map readers through the substitute host: walks in ascending key order that
// cycle after the end, the references their getters add, the reference they hold on their
// map, and how they carry on while the map changes under them: inserts ahead and behind,
// removals ahead, removal or replacement of the pair they stand on, and Dispose() of the
// map with and without new pairs afterwards. A reader must never hand out an object that
// the map no longer holds where the reader found it (the host faults on a destroyed one).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/map_fixture.h"
#include "tests/support/failing_malloc.h"

namespace {

class MapReaderTest : public MapTest, public testing::WithParamInterface<MapClass> {
 protected:
  const MapClass& kind() const { return GetParam(); }

  // n ascending key words: held objects in address order, or the numbers 0, 10, 20, ...
  std::vector<uint32_t> keyWords(size_t n) {
    std::vector<uint32_t> keys;
    for (size_t i = 0; i < n; ++i)
      keys.push_back(kind().objectKeys ? wordOf(held(object())) : static_cast<uint32_t>(10 * i));
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  // A value word the test keeps: a held object, or the number 100 + i.
  uint32_t keptValue(uint32_t i) {
    return kind().objectValues ? wordOf(held(object())) : 100 + i;
  }
  // Stores a value that the map alone will hold, so that it dies when the map lets go of it.
  uint32_t storeOwned(Obj map, uint32_t key, uint32_t number) {
    if (!kind().objectValues) {
      store(map, kind(), key, number);
      return number;
    }
    Obj v = object();
    store(map, kind(), key, wordOf(v));
    host.release(v);
    return wordOf(v);
  }
  // storeOwned under each key in turn, with the numbers 100, 101, ...; the values stored.
  std::vector<uint32_t> storeOwnedUnder(Obj map, const std::vector<uint32_t>& keys) {
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < keys.size(); ++i) values.push_back(storeOwned(map, keys[i], 100 + i));
    return values;
  }

  // What Key and Value read once the map no longer holds the pair the reader stands on:
  // nil for an object, the copy for a number.
  uint32_t lostKey(uint32_t key) const { return kind().objectKeys ? 0 : key; }
  uint32_t lostValue(uint32_t value) const { return kind().objectValues ? 0 : value; }

  // Steps and expects to stand on (key, value).
  void expectStep(Obj reader, uint32_t key, uint32_t value) {
    ASSERT_TRUE(moveNext(reader));
    EXPECT_EQ(readerKey(reader), key);
    EXPECT_EQ(readerValue(reader), value);
  }
  void expectEnd(Obj reader) {
    EXPECT_FALSE(moveNext(reader));
    EXPECT_EQ(readerKey(reader), 0u);
    EXPECT_EQ(readerValue(reader), 0u);
  }
};

TEST_P(MapReaderTest, ReadsNothingBeforeTheFirstStep) {
  Obj map = make(kind().map);
  auto keys = keyWords(1);
  store(map, kind(), keys[0], keptValue(0));
  Obj reader = listAll(map);
  EXPECT_EQ(host.classOf(reader), kind().reader);
  EXPECT_EQ(readerKey(reader), 0u);
  EXPECT_EQ(readerValue(reader), 0u);
  host.release(reader);
  host.release(map);
}

TEST_P(MapReaderTest, ReaderWithoutAMapReadsNothing) {
  Obj reader = make(kind().reader);
  EXPECT_FALSE(moveNext(reader));
  EXPECT_EQ(readerKey(reader), 0u);
  EXPECT_EQ(readerValue(reader), 0u);
  host.release(reader);
}

TEST_P(MapReaderTest, EmptyMapReadsNothingUntilAPairIsStored) {
  Obj map = make(kind().map);
  Obj reader = listAll(map);
  for (int i = 0; i < 3; ++i) expectEnd(reader);
  auto keys = keyWords(1);
  uint32_t value = keptValue(0);
  store(map, kind(), keys[0], value);
  expectStep(reader, keys[0], value);
  expectEnd(reader);
  store(map, kind(), keys[0], 0);          // an emptied store reads as empty too
  expectEnd(reader);
  expectEnd(reader);
  host.release(reader);
  host.release(map);
}

TEST_P(MapReaderTest, CyclesToTheSmallestKeyAfterTheEnd) {
  Obj map = make(kind().map);
  auto keys = keyWords(2);
  uint32_t v0 = keptValue(0), v1 = keptValue(1);
  store(map, kind(), keys[1], v1);
  store(map, kind(), keys[0], v0);
  Obj reader = listAll(map);
  expectStep(reader, keys[0], v0);
  expectStep(reader, keys[1], v1);
  expectEnd(reader);
  expectStep(reader, keys[0], v0);
  host.release(reader);
  host.release(map);
}

TEST_P(MapReaderTest, EachObjectReadAddsOneReference) {
  Obj map = make(kind().map);
  auto keys = keyWords(1);
  uint32_t value = keptValue(0);
  store(map, kind(), keys[0], value);
  Obj reader = listAll(map);
  ASSERT_TRUE(moveNext(reader));
  for (const char* side : {"Key", "Value"}) {
    bool isObject = side[0] == 'K' ? kind().objectKeys : kind().objectValues;
    if (!isObject) continue;
    Obj o = objectAt(side[0] == 'K' ? keys[0] : value);
    EXPECT_EQ(host.get(reader, side).object(), o);
    EXPECT_EQ(host.get(reader, side).object(), o);
    expectRefs(o, 2 + 2);                  // the test's, the map's, and two reads
    host.release(o);
    host.release(o);
  }
  host.release(reader);
  host.release(map);
}

TEST_P(MapReaderTest, ReaderKeepsItsMapAlive) {
  Obj map = make(kind().map);
  auto keys = keyWords(3);
  std::vector<uint32_t> values = storeOwnedUnder(map, keys);
  Obj reader = listAll(map);
  expectRefs(map, 2);
  Obj second = listAll(map);               // each reader holds a reference of its own
  expectRefs(map, 3);
  host.release(second);
  host.release(map);
  expectAlive(map);
  for (uint32_t i = 0; i < 3; ++i) expectStep(reader, keys[i], values[i]);
  host.release(reader);                    // the map's last reference: its pairs go with it
  expectDestroyed(map);
  if (kind().objectValues)
    for (uint32_t v : values) expectDestroyed(objectAt(v));
}

TEST_P(MapReaderTest, ListAllWithoutAReaderFromTheHostReturnsNil) {
  Obj map = make(kind().map);
  host.failNextCreateInstance();
  host::Value reader = host.call(map, "ListAll");
  EXPECT_TRUE(reader.isNil());
  expectRefs(map, 1);
  host.release(map);
}

TEST_P(MapReaderTest, InsertsAheadAreVisitedAndInsertsBehindAreNot) {
  Obj map = make(kind().map);
  auto keys = keyWords(5);
  std::vector<uint32_t> values;
  for (uint32_t i = 0; i < 5; ++i) values.push_back(keptValue(i));
  store(map, kind(), keys[1], values[1]);
  store(map, kind(), keys[3], values[3]);
  Obj reader = listAll(map);
  expectStep(reader, keys[1], values[1]);
  store(map, kind(), keys[0], values[0]);  // behind
  store(map, kind(), keys[4], values[4]);  // ahead
  store(map, kind(), keys[2], values[2]);  // just ahead
  expectStep(reader, keys[2], values[2]);
  expectStep(reader, keys[3], values[3]);
  expectStep(reader, keys[4], values[4]);
  expectEnd(reader);
  expectStep(reader, keys[0], values[0]);  // the next walk sees everything
  host.release(reader);
  host.release(map);
}

TEST_P(MapReaderTest, RemovalsAheadAreNotVisited) {
  Obj map = make(kind().map);
  auto keys = keyWords(4);
  std::vector<uint32_t> values = storeOwnedUnder(map, keys);
  Obj reader = listAll(map);
  expectStep(reader, keys[0], values[0]);
  store(map, kind(), keys[1], 0);
  store(map, kind(), keys[3], 0);
  expectStep(reader, keys[2], values[2]);
  expectEnd(reader);
  host.release(reader);
  host.release(map);
}

TEST_P(MapReaderTest, RemovingThePairUnderTheReaderGoesOnAtTheNextKey) {
  Obj map = make(kind().map);
  auto keys = keyWords(3);
  std::vector<uint32_t> values = storeOwnedUnder(map, keys);
  Obj reader = listAll(map);
  expectStep(reader, keys[0], values[0]);
  expectStep(reader, keys[1], values[1]);
  store(map, kind(), keys[1], 0);          // the value dies here
  EXPECT_EQ(readerKey(reader), lostKey(keys[1]));
  EXPECT_EQ(readerValue(reader), lostValue(values[1]));
  expectStep(reader, keys[2], values[2]);
  // The same when the pair under the reader was the last one.
  store(map, kind(), keys[2], 0);
  EXPECT_EQ(readerValue(reader), lostValue(values[2]));
  expectEnd(reader);
  expectStep(reader, keys[0], values[0]);
  host.release(reader);
  host.release(map);
}

TEST_P(MapReaderTest, PairRemovedAndStoredAgainUnderTheReader) {
  Obj map = make(kind().map);
  auto keys = keyWords(3);
  std::vector<uint32_t> values = storeOwnedUnder(map, keys);
  Obj reader = listAll(map);
  expectStep(reader, keys[0], values[0]);
  expectStep(reader, keys[1], values[1]);
  store(map, kind(), keys[1], 0);
  uint32_t other = storeOwned(map, keys[1], 555);
  // The key is held again where the reader stood; the value it copied is not.
  EXPECT_EQ(readerKey(reader), keys[1]);
  EXPECT_EQ(readerValue(reader), lostValue(values[1]));
  expectStep(reader, keys[2], values[2]);
  expectEnd(reader);
  expectStep(reader, keys[0], values[0]);
  expectStep(reader, keys[1], other);
  host.release(reader);
  host.release(map);
}

TEST_P(MapReaderTest, ReplacingTheValueUnderTheReader) {
  Obj map = make(kind().map);
  auto keys = keyWords(2);
  uint32_t old = storeOwned(map, keys[0], 100);
  uint32_t next = kind().objectValues ? wordOf(held(object())) : 200;
  store(map, kind(), keys[1], keptValue(1));
  Obj reader = listAll(map);
  expectStep(reader, keys[0], old);
  store(map, kind(), keys[0], next);       // an object value dies here
  EXPECT_EQ(readerKey(reader), keys[0]);
  EXPECT_EQ(readerValue(reader), lostValue(old));
  ASSERT_TRUE(moveNext(reader));
  EXPECT_EQ(readerKey(reader), keys[1]);
  expectEnd(reader);
  expectStep(reader, keys[0], next);
  host.release(reader);
  host.release(map);
}

TEST_P(MapReaderTest, DisposeInTheMiddleOfAWalkEndsIt) {
  Obj map = make(kind().map);
  auto keys = keyWords(3);
  std::vector<uint32_t> values = storeOwnedUnder(map, keys);
  Obj reader = listAll(map);
  expectStep(reader, keys[0], values[0]);
  expectStep(reader, keys[1], values[1]);
  dispose(map);
  EXPECT_EQ(readerKey(reader), lostKey(keys[1]));
  EXPECT_EQ(readerValue(reader), lostValue(values[1]));
  expectEnd(reader);
  expectEnd(reader);
  // New pairs afterwards: the walk had ended, so the next one starts at the smallest key.
  uint32_t v2 = keptValue(7);
  store(map, kind(), keys[2], v2);
  uint32_t v0 = keptValue(8);
  store(map, kind(), keys[0], v0);
  expectStep(reader, keys[0], v0);
  expectStep(reader, keys[2], v2);
  expectEnd(reader);
  host.release(reader);
  host.release(map);
}

// The new store is as large as the old one and likely takes its freed memory, the pairs
// likewise: a reader must not take an old position for a new one.
TEST_P(MapReaderTest, DisposeAndRefillUnderTheReaderGoesOnAtTheNextLargerKey) {
  Obj map = make(kind().map);
  auto keys = keyWords(4);
  std::vector<uint32_t> values;
  for (uint32_t i = 0; i < 3; ++i) values.push_back(kind().objectValues ? keptValue(i) : 100 + i);
  for (uint32_t i = 0; i < 3; ++i) store(map, kind(), keys[i], values[i]);
  Obj reader = listAll(map);
  expectStep(reader, keys[0], values[0]);
  expectStep(reader, keys[1], values[1]);
  dispose(map);
  store(map, kind(), keys[0], values[0]);
  store(map, kind(), keys[3], values[2]);
  EXPECT_EQ(readerKey(reader), lostKey(keys[1]));
  EXPECT_EQ(readerValue(reader), lostValue(values[1]));
  expectStep(reader, keys[3], values[2]);
  expectEnd(reader);

  // Refilled with the very pair the reader stands on: the map holds it there again.
  expectStep(reader, keys[0], values[0]);
  dispose(map);
  store(map, kind(), keys[0], values[0]);
  store(map, kind(), keys[2], values[2]);
  EXPECT_EQ(readerKey(reader), keys[0]);
  EXPECT_EQ(readerValue(reader), values[0]);
  expectStep(reader, keys[2], values[2]);
  expectEnd(reader);
  host.release(reader);
  host.release(map);
}

TEST_P(MapReaderTest, EndedOrUnstartedReaderStartsOnTheNewStore) {
  Obj map = make(kind().map);
  auto keys = keyWords(2);
  uint32_t v0 = keptValue(0), v1 = keptValue(1);
  store(map, kind(), keys[0], v0);
  Obj ended = listAll(map);
  Obj unstarted = listAll(map);
  expectStep(ended, keys[0], v0);
  expectEnd(ended);
  dispose(map);
  store(map, kind(), keys[1], v1);
  expectStep(ended, keys[1], v1);
  expectStep(unstarted, keys[1], v1);
  host.release(ended);
  host.release(unstarted);
  host.release(map);
}

TEST_P(MapReaderTest, WalkingAllocatesNothing) {
  Obj map = make(kind().map);
  auto keys = keyWords(100);
  for (uint32_t i = 0; i < 100; ++i) store(map, kind(), keys[i], keptValue(i));
  Obj reader = listAll(map);
  failing_malloc::reset();
  int steps = 0;
  while (moveNext(reader)) {
    readerKey(reader);
    readerValue(reader);
    ++steps;
  }
  EXPECT_EQ(steps, 100);
  EXPECT_EQ(failing_malloc::requests(), 0u);
  host.release(reader);
  host.release(map);
}

TEST_P(MapReaderTest, ReadersWalkOnTheirOwn) {
  Obj map = make(kind().map);
  auto keys = keyWords(3);
  std::vector<uint32_t> values;
  for (uint32_t i = 0; i < 3; ++i) store(map, kind(), keys[i], values.emplace_back(keptValue(i)));
  Obj a = listAll(map), b = listAll(map);
  expectStep(a, keys[0], values[0]);
  expectStep(a, keys[1], values[1]);
  expectStep(b, keys[0], values[0]);
  store(map, kind(), keys[0], 0);          // b stands here, a does not
  expectStep(a, keys[2], values[2]);
  expectStep(b, keys[1], values[1]);
  expectEnd(a);
  expectStep(b, keys[2], values[2]);
  host.release(a);
  host.release(b);
  host.release(map);
}

INSTANTIATE_TEST_SUITE_P(, MapReaderTest, testing::ValuesIn(kAllMapClasses), mapClassName);

// NextValue() exists where values are objects: ObjectMapReader and SparseReader.
class NextValueTest : public MapReaderTest {};

TEST_P(NextValueTest, ReturnsNilAtTheEndThenTheSmallestValueAgain) {
  Obj map = make(kind().map);
  auto keys = keyWords(2);
  Obj v0 = objectAt(keptValue(0)), v1 = objectAt(keptValue(1));
  store(map, kind(), keys[0], wordOf(v0));
  store(map, kind(), keys[1], wordOf(v1));
  Obj reader = listAll(map);
  EXPECT_EQ(host.call(reader, "NextValue").object(), v0);
  expectRefs(v0, 3);
  host.release(v0);
  EXPECT_EQ(host.call(reader, "NextValue").object(), v1);
  host.release(v1);
  EXPECT_TRUE(host.call(reader, "NextValue").isNil());   // standing on the last pair
  EXPECT_EQ(readerKey(reader), 0u);
  EXPECT_EQ(host.call(reader, "NextValue").object(), v0);
  expectRefs(v0, 3);
  host.release(v0);
  EXPECT_EQ(readerKey(reader), keys[0]);
  host.release(reader);
  host.release(map);
}

INSTANTIATE_TEST_SUITE_P(, NextValueTest, testing::Values(kObjectMap, kSparseArray), mapClassName);

}  // namespace
