// One case per fault that a plain reading of the maps' algorithms would have: each is named
// for the fault it pins, and fails (or faults in the substitute host) if it comes back.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/map_fixture.h"

namespace {

class MapRegressionTest : public MapTest {
 protected:
  void set(Obj map, Obj key, Obj value) { store(map, kObjectMap, wordOf(key), wordOf(value)); }
  Obj valueOf(Obj map, Obj key) { return objectAt(lookup(map, kObjectMap, key == nullptr ? 0 : wordOf(key))); }
  // A value held by the map alone that runs `hook` when it dies.
  Obj storeDoomed(Obj map, Obj key, std::function<void(Obj)> hook) {
    Obj v = object(std::move(hook));
    set(map, key, v);
    host.release(v);
    return v;
  }
};

// Releasing the old value before the pair held the new one let the old value's destructor
// read the dying object back out of the map.
TEST_F(MapRegressionTest, ReplacementReleasedTheOldValueWhileThePairStillHeldIt) {
  Obj map = make("ObjectMap");
  Obj k = held(object()), w = held(object());
  Obj seen = nullptr;
  storeDoomed(map, k, [&](Obj) { seen = valueOf(map, k); });
  set(map, k, w);
  EXPECT_EQ(seen, w);
  host.release(map);
}

// Releasing a removed pair's key and value before erasing it let a destructor find the
// pair still there, holding the dying object.
TEST_F(MapRegressionTest, RemovalReleasedThePairBeforeErasingIt) {
  Obj map = make("ObjectMap");
  Obj k = held(object());
  Obj seen = k;
  int32_t seenCount = -1;
  storeDoomed(map, k, [&](Obj) {
    seen = valueOf(map, k);
    seenCount = count(map);
  });
  set(map, k, nullptr);
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(seenCount, 0);
  host.release(map);
}

// Releasing pairs while walking the store in place let a destructor that stores or
// removes change the store under the walk, and let one that disposes free it.
TEST_F(MapRegressionTest, DisposeWalkedAStoreThatADestructorChanged) {
  Obj map = make("ObjectMap");
  std::vector<Obj> k = objects(4);
  Obj extra = held(object());
  for (int i = 0; i < 4; ++i)
    storeDoomed(map, k[i], [&, i](Obj) {
      set(map, k[(i + 1) % 4], nullptr);   // removes a pair, perhaps one not yet released
      set(map, extra, extra);              // stores a new one
      dispose(map);                        // and disposes of the map again
    });
  dispose(map);
  EXPECT_EQ(count(map), 0);
  for (Obj key : k) expectRefs(key, 1);
  expectRefs(extra, 1);
  host.release(map);
}

// Freeing the store after the walk lost the pairs a destructor had stored meanwhile, and
// their references with it.
TEST_F(MapRegressionTest, DestructionLeakedPairsStoredByADestructor) {
  Obj map = make("ObjectMap");
  Obj k = held(object()), late = held(object());
  const host::ClassInfo* cls = host.findClass("ObjectMap");
  uint32_t setter = cls->methods[0].setFunction;   // Value(Key as Object) as Object, assigned
  storeDoomed(map, k, [&](Obj) {
    // The map is being destroyed: no reference to call through, only its functions.
    reinterpret_cast<void (*)(uint32_t, uint32_t, uint32_t)>(static_cast<uintptr_t>(setter))(
        wordOf(map), wordOf(late), wordOf(late));
  });
  host.release(map);
  expectDestroyed(map);
  expectRefs(late, 1);
}

// Stepping from the position of a removed pair read freed memory.
TEST_F(MapRegressionTest, ReaderSteppedFromARemovedPair) {
  Obj array = make("SparseArray");
  std::vector<Obj> v = objects(3);
  for (uint32_t i = 0; i < 3; ++i) store(array, kSparseArray, i, wordOf(v[i]));
  Obj reader = listAll(array);
  ASSERT_TRUE(moveNext(reader));
  ASSERT_TRUE(moveNext(reader));
  store(array, kSparseArray, 1, 0);
  ASSERT_TRUE(moveNext(reader));
  EXPECT_EQ(readerKey(reader), 2u);
  EXPECT_FALSE(moveNext(reader));
  host.release(reader);
  host.release(array);
}

// Keeping the position across Dispose() stepped from a freed store once the map was filled
// again, even when the new store took the old one's memory.
TEST_F(MapRegressionTest, ReaderSteppedFromAFreedStoreAfterDisposeAndRefill) {
  Obj array = make("SparseArray");
  std::vector<Obj> v = objects(3);
  for (uint32_t i = 0; i < 3; ++i) store(array, kSparseArray, 10 * i, wordOf(v[i]));
  Obj reader = listAll(array);
  ASSERT_TRUE(moveNext(reader));           // on 0
  dispose(array);
  EXPECT_FALSE(moveNext(reader));          // no store: the walk ends
  for (uint32_t i = 0; i < 3; ++i) store(array, kSparseArray, 10 * i + 5, wordOf(v[i]));
  ASSERT_TRUE(moveNext(reader));
  EXPECT_EQ(readerKey(reader), 5u);        // a new walk from the smallest key
  dispose(array);
  for (uint32_t i = 0; i < 3; ++i) store(array, kSparseArray, 10 * i, wordOf(v[i]));
  ASSERT_TRUE(moveNext(reader));           // refilled under the reader standing on 5
  EXPECT_EQ(readerKey(reader), 10u);
  host.release(reader);
  host.release(array);
}

// The reader's copies hold no reference: handing them out after the map let go of them
// returned destroyed objects.
TEST_F(MapRegressionTest, ReaderHandedOutAValueTheMapHadReleased) {
  Obj map = make("ObjectMap");
  Obj k1 = held(object()), k2 = held(object()), w = held(object());
  Obj v1 = object(), v2 = object();
  set(map, k1, v1);
  set(map, k2, v2);
  host.release(v1);
  host.release(v2);
  Obj reader = listAll(map);
  ASSERT_TRUE(moveNext(reader));
  Obj first = objectAt(readerKey(reader));
  Obj second = first == k1 ? k2 : k1;
  set(map, first, w);                      // replaced: the old value dies
  EXPECT_EQ(readerValue(reader), 0u);
  EXPECT_EQ(readerKey(reader), wordOf(first));
  ASSERT_TRUE(moveNext(reader));
  set(map, second, nullptr);               // removed: value dies, key lives on elsewhere
  EXPECT_EQ(readerValue(reader), 0u);
  EXPECT_EQ(readerKey(reader), 0u);
  EXPECT_FALSE(moveNext(reader));
  EXPECT_TRUE(host.destroyed(v1) && host.destroyed(v2));
  host.release(reader);
  host.release(map);
}

// Making the reader's owner reference before testing the host's answer wrote into a nil
// reader and left the map with a reference nobody held.
TEST_F(MapRegressionTest, ListAllTookAMapReferenceForAReaderTheHostDidNotMake) {
  for (const MapClass& kind : kAllMapClasses) {
    Obj map = make(kind.map);
    host.failNextCreateInstance();
    EXPECT_TRUE(host.call(map, "ListAll").isNil()) << kind.map;
    expectRefs(map, 1);
    host.release(map);
  }
}

}  // namespace
