// ObjectNumbers through the substitute host: object keys by identity to UInt32 numbers,
// 0 meaning absent; only keys hold references.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/map_fixture.h"
#include "tests/support/failing_malloc.h"

namespace {

// Checks a map from objects to numbers by pairing what it answers with what it does to reference
// counts. Tests write through set() and read through numberOf(), which takes the raw result word,
// so an absent key and a nil key both show up as 0. An object from held() starts at one reference,
// and a stored key adds exactly one more.
class ObjectNumbersTest : public MapTest {
 protected:
  void set(Obj map, Obj key, uint32_t number) { store(map, kObjectNumbers, wordOf(key), number); }
  uint32_t numberOf(Obj map, Obj key) { return host.call(map, "Value", {host::obj(key)}).word; }
};

TEST_F(ObjectNumbersTest, NewMapReadsZero) {
  Obj map = make("ObjectNumbers");
  Obj o = held(object());
  EXPECT_EQ(count(map), 0);
  EXPECT_EQ(numberOf(map, o), 0u);
  EXPECT_EQ(numberOf(map, nullptr), 0u);
  expectRefs(o, 1);
  host.release(map);
}

TEST_F(ObjectNumbersTest, StoreChangeAndZeroRemove) {
  Obj map = make("ObjectNumbers");
  Obj o = held(object());
  set(map, o, 5);
  expectRefs(o, 2);
  EXPECT_EQ(count(map), 1);
  EXPECT_EQ(numberOf(map, o), 5u);
  set(map, o, 7);
  // Still 2, the test's reference plus the map's: changing 5 to 7 must not take the key a second
  // time.
  expectRefs(o, 2);
  EXPECT_EQ(numberOf(map, o), 7u);
  set(map, o, 0xffffffffu);
  EXPECT_EQ(numberOf(map, o), 0xffffffffu);
  EXPECT_EQ(count(map), 1);
  set(map, o, 0);
  expectRefs(o, 1);
  EXPECT_EQ(count(map), 0);
  EXPECT_EQ(numberOf(map, o), 0u);
  set(map, o, 0);              // removing it again changes nothing
  expectRefs(o, 1);
  host.release(map);
}

TEST_F(ObjectNumbersTest, ZeroForAnAbsentKeyOrANilKeyMakesNoStore) {
  Obj map = make("ObjectNumbers");
  Obj o = held(object());
  set(map, o, 0);
  // The number is nonzero, so only the nil key can be why nothing is stored.
  host.assign(map, "Value", {host::obj(nullptr)}, host::u32(5));
  EXPECT_EQ(count(map), 0);
  expectRefs(o, 1);
  EXPECT_EQ(numberOf(map, nullptr), 0u);
  EXPECT_EQ(failing_malloc::requests(), 0u) << "a removal or a nil key made a store";
  host.release(map);
}

TEST_F(ObjectNumbersTest, KeysAreComparedByIdentity) {
  Obj map = make("ObjectNumbers");
  std::vector<Obj> o = objects(3);
  set(map, o[0], 1);
  set(map, o[1], 2);
  EXPECT_EQ(numberOf(map, o[0]), 1u);
  EXPECT_EQ(numberOf(map, o[1]), 2u);
  // Never stored, so it must not match either neighbour.
  EXPECT_EQ(numberOf(map, o[2]), 0u);
  EXPECT_EQ(count(map), 2);
  host.release(map);
}

TEST_F(ObjectNumbersTest, DisposeReleasesEveryKeyAndLeavesAUsableMap) {
  Obj map = make("ObjectNumbers");
  std::vector<Obj> o = objects(3);
  Obj alone = object();
  for (size_t i = 0; i < o.size(); ++i) set(map, o[i], static_cast<uint32_t>(10 + i));
  set(map, alone, 99);
  // Storing raised the count from 1 to 2; this leaves the map's reference as the last, so
  // Dispose() must destroy the object.
  host.release(alone);
  dispose(map);
  expectDestroyed(alone);
  for (Obj x : o) expectRefs(x, 1);
  EXPECT_EQ(count(map), 0);
  for (Obj x : o) EXPECT_EQ(numberOf(map, x), 0u);
  // Disposing of an already emptied map must leave it able to store again.
  dispose(map);
  set(map, o[0], 3);
  expectRefs(o[0], 2);
  EXPECT_EQ(numberOf(map, o[0]), 3u);
  host.release(map);           // destruction releases the key
  expectRefs(o[0], 1);
}

}  // namespace
