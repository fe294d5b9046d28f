// The three map readers through the substitute host: walks in ascending key order that
// cycle after the end, the references their getters add, the reference they hold on their
// map, and how they carry on while the map changes under them: inserts ahead and behind,
// removals ahead, removal or replacement of the pair they stand on, and Dispose() of the
// map with and without new pairs afterwards. A reader must never hand out an object that
// the map no longer holds where the reader found it (the host faults on a destroyed one).
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/map_fixture.h"
#include "tests/support/failing_malloc.h"

namespace {

// The helpers of both fixtures below, over the map class kind().
class MapReaderFixture : public MapTest {
 protected:
  virtual const MapClass& kind() const = 0;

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

class MapReaderTest : public MapReaderFixture, public testing::WithParamInterface<MapClass> {
 protected:
  const MapClass& kind() const override { return GetParam(); }
};

TEST_P(MapReaderTest, ReaderWithoutAMapReadsNothing) {
  Obj reader = make(kind().reader);
  EXPECT_FALSE(moveNext(reader));
  EXPECT_EQ(readerKey(reader), 0u);
  EXPECT_EQ(readerValue(reader), 0u);
  host.release(reader);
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


INSTANTIATE_TEST_SUITE_P(, MapReaderTest, testing::ValuesIn(kAllMapClasses), mapClassName);

// ---- walks while the map changes -------------------------------------------------------
// Each walk is a script of moves over one map of the class under test: stores and removals
// under the ascending keys 0, 1, 2, ... (held objects in address order, or numbers),
// Dispose(), new readers, and steps with what each reader must read. Values are numbered
// too: a kept one the test also holds; an owned one the map alone holds, so that it dies
// as soon as the map lets go of it and the host faults if a reader hands it out later.

enum class Op { List, Store, StoreOwned, Remove, Dispose, Step, End, Reads, ReadsNothing };

struct Move {
  Op op;
  int key = 0;              // index into the ascending keys
  int value = 0;            // index into the values
  int reader = 0;           // which of the walk's readers, in the order List made them
  bool keyLost = false;     // Reads: the map no longer holds the key where the reader stands
  bool valueLost = false;   // Reads: nor the value it copied
};

Move list(int reader = 0) { return {Op::List, 0, 0, reader}; }
Move put(int key, int value) { return {Op::Store, key, value}; }
Move putOwned(int key, int value) { return {Op::StoreOwned, key, value}; }
Move erase(int key) { return {Op::Remove, key}; }
Move disposeMap() { return {Op::Dispose}; }
Move step(int key, int value, int reader = 0) { return {Op::Step, key, value, reader}; }
Move end(int reader = 0) { return {Op::End, 0, 0, reader}; }
Move reads(int key, int value) { return {Op::Reads, key, value}; }
Move readsLost(int key, int value) { return {Op::Reads, key, value, 0, true, true}; }
Move readsLostValue(int key, int value) { return {Op::Reads, key, value, 0, false, true}; }
Move readsNothing() { return {Op::ReadsNothing}; }

struct Walk {
  const char* name;
  std::vector<Move> moves;
};
void PrintTo(const Walk& walk, std::ostream* out) { *out << walk.name; }

const Walk kWalks[] = {
    {"ReadsNothingBeforeTheFirstStep", {put(0, 0), list(), readsNothing()}},
    {"EmptyMapReadsNothingUntilAPairIsStored",
     {list(), end(), end(), end(), put(0, 0), step(0, 0), end(),
      erase(0), end(), end()}},                                   // an emptied store reads as empty too
    {"CyclesToTheSmallestKeyAfterTheEnd",
     {put(1, 1), put(0, 0), list(), step(0, 0), step(1, 1), end(), step(0, 0)}},
    {"InsertsAheadAreVisitedAndInsertsBehindAreNot",
     {put(1, 1), put(3, 3), list(), step(1, 1),
      put(0, 0), put(4, 4), put(2, 2),                            // behind, ahead, just ahead
      step(2, 2), step(3, 3), step(4, 4), end(),
      step(0, 0)}},                                               // the next walk sees everything
    {"RemovalsAheadAreNotVisited",
     {putOwned(0, 0), putOwned(1, 1), putOwned(2, 2), putOwned(3, 3), list(), step(0, 0),
      erase(1), erase(3), step(2, 2), end()}},
    {"RemovingThePairUnderTheReaderGoesOnAtTheNextKey",
     {putOwned(0, 0), putOwned(1, 1), putOwned(2, 2), list(), step(0, 0), step(1, 1),
      erase(1), readsLost(1, 1), step(2, 2),                      // the value dies at the removal
      erase(2), readsLost(2, 2), end(),                           // the same on the last pair
      step(0, 0)}},
    {"PairRemovedAndStoredAgainUnderTheReader",
     {putOwned(0, 0), putOwned(1, 1), putOwned(2, 2), list(), step(0, 0), step(1, 1),
      erase(1), putOwned(1, 5),
      readsLostValue(1, 1),                                       // the key is held there again, the value is not
      step(2, 2), end(), step(0, 0), step(1, 5)}},
    // The reader's key stored again with the very value it stepped onto: both read again.
    // Kept values: the test holds them, so the object stored back is the one copied.
    {"PairRemovedAndTheSamePairStoredAgainUnderTheReader",
     {put(0, 0), put(1, 1), list(), step(0, 0),
      erase(0), readsLost(0, 0), put(0, 0), reads(0, 0),
      put(0, 2), readsLostValue(0, 0), put(0, 0), reads(0, 0),   // replaced, then stored back
      step(1, 1), end()}},
    {"DisposedAndTheSamePairStoredAgainUnderTheReader",
     {put(0, 0), put(1, 1), list(), step(0, 0),
      disposeMap(), readsLost(0, 0), put(0, 2), readsLostValue(0, 0),
      put(0, 0), reads(0, 0),
      end(), readsNothing(),                                      // the next larger key is gone: a step ends the walk
      step(0, 0)}},
    {"ReplacingTheValueUnderTheReader",
     {putOwned(0, 0), put(1, 1), list(), step(0, 0),
      put(0, 2), readsLostValue(0, 0),                            // an object value dies here
      step(1, 1), end(), step(0, 2)}},
    {"DisposeInTheMiddleOfAWalkEndsIt",
     {putOwned(0, 0), putOwned(1, 1), putOwned(2, 2), list(), step(0, 0), step(1, 1),
      disposeMap(), readsLost(1, 1), end(), end(),
      put(2, 7), put(0, 8),                                       // the walk had ended: the next starts at the smallest key
      step(0, 8), step(2, 7), end()}},
    // The new store is as large as the old one and likely takes its freed memory, the pairs
    // likewise: a reader must not take an old position for a new one.
    {"DisposeAndRefillUnderTheReaderGoesOnAtTheNextLargerKey",
     {put(0, 0), put(1, 1), put(2, 2), list(), step(0, 0), step(1, 1),
      disposeMap(), put(0, 0), put(3, 2), readsLost(1, 1), step(3, 2), end(),
      step(0, 0), disposeMap(), put(0, 0), put(2, 2),
      reads(0, 0),                                                // refilled with the very pair the reader stands on
      step(2, 2), end()}},
    {"EndedOrUnstartedReaderStartsOnTheNewStore",
     {put(0, 0), list(0), list(1), step(0, 0, 0), end(0), disposeMap(), put(1, 1),
      step(1, 1, 0), step(1, 1, 1)}},
    {"ReadersWalkOnTheirOwn",
     {put(0, 0), put(1, 1), put(2, 2), list(0), list(1),
      step(0, 0, 0), step(1, 1, 0), step(0, 0, 1),
      erase(0),                                                   // reader 1 stands here, reader 0 does not
      step(2, 2, 0), step(1, 1, 1), end(0), step(2, 2, 1)}},
};

class MapWalkTest : public MapReaderFixture,
                    public testing::WithParamInterface<std::tuple<MapClass, Walk>> {
 protected:
  const MapClass& kind() const override { return std::get<0>(GetParam()); }
};

TEST_P(MapWalkTest, Walk) {
  const std::vector<Move>& moves = std::get<1>(GetParam()).moves;
  int keyCount = 0, valueCount = 0;
  for (const Move& m : moves) keyCount = std::max(keyCount, m.key + 1), valueCount = std::max(valueCount, m.value + 1);
  Obj map = make(kind().map);
  const std::vector<uint32_t> keys = keyWords(keyCount);
  std::vector<uint32_t> values(valueCount, 0);   // 0: not made yet
  std::vector<Obj> readers;
  for (size_t i = 0; i < moves.size(); ++i) {
    const Move& m = moves[i];
    SCOPED_TRACE("move " + std::to_string(i));
    switch (m.op) {
      case Op::List:
        ASSERT_EQ(m.reader, static_cast<int>(readers.size()));
        readers.push_back(listAll(map));
        EXPECT_EQ(host.classOf(readers.back()), kind().reader);
        break;
      case Op::Store:
        if (values[m.value] == 0) values[m.value] = keptValue(m.value);
        store(map, kind(), keys[m.key], values[m.value]);
        break;
      case Op::StoreOwned:
        ASSERT_EQ(values[m.value], 0u) << "an owned value is stored once";
        values[m.value] = storeOwned(map, keys[m.key], 100 + m.value);
        break;
      case Op::Remove: store(map, kind(), keys[m.key], 0); break;
      case Op::Dispose: dispose(map); break;
      case Op::Step: expectStep(readers.at(m.reader), keys[m.key], values[m.value]); break;
      case Op::End: expectEnd(readers.at(m.reader)); break;
      case Op::Reads:
        EXPECT_EQ(readerKey(readers.at(m.reader)), m.keyLost ? lostKey(keys[m.key]) : keys[m.key]);
        EXPECT_EQ(readerValue(readers.at(m.reader)), m.valueLost ? lostValue(values[m.value]) : values[m.value]);
        break;
      case Op::ReadsNothing:
        EXPECT_EQ(readerKey(readers.at(m.reader)), 0u);
        EXPECT_EQ(readerValue(readers.at(m.reader)), 0u);
        break;
    }
  }
  for (Obj reader : readers) host.release(reader);
  host.release(map);
}

INSTANTIATE_TEST_SUITE_P(, MapWalkTest, testing::Combine(testing::ValuesIn(kAllMapClasses), testing::ValuesIn(kWalks)),
                         [](const testing::TestParamInfo<std::tuple<MapClass, Walk>>& info) {
                           return std::string(std::get<0>(info.param).map) + "_" + std::get<1>(info.param).name;
                         });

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
