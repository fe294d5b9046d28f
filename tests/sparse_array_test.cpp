// SparseArray through the substitute host: any UInt32 is a key, 0 included; only values
// hold references; the values' lives follow the array's.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/map_fixture.h"
#include "tests/support/failing_malloc.h"

namespace {

// Adds single-class shorthands to MapTest, fixing the map kind to kSparseArray so that tests pass
// plain UInt32 keys and object values.
class SparseArrayTest : public MapTest {
 protected:
  void set(Obj array, uint32_t key, Obj value) { store(array, kSparseArray, key, wordOf(value)); }
  // Unlike lookup(), this does not hand back the reference the getter adds, so a caller that reads
  // an object must release it; a nil result leaves nothing to release.
  host::Value valueOf(Obj array, uint32_t key) { return host.call(array, "Value", {host::u32(key)}); }
};

// Keys at the edges of the unsigned range, and where a signed comparison would misplace them.
const uint32_t kEdgeKeys[] = {0, 1, 0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu};

TEST_F(SparseArrayTest, NewArrayReadsNilEverywhere) {
  Obj array = make("SparseArray");
  EXPECT_EQ(count(array), 0);
  for (uint32_t key : kEdgeKeys) EXPECT_TRUE(valueOf(array, key).isNil()) << key;
  set(array, 5, nullptr);
  EXPECT_EQ(count(array), 0);
  // The total also covers make() above, so an array may ask for no memory until its first real
  // insertion.
  EXPECT_EQ(failing_malloc::requests(), 0u) << "a read or a removal made a store";
  host.release(array);
}

TEST_F(SparseArrayTest, KeyZeroIsAnOrdinaryKey) {
  Obj array = make("SparseArray");
  Obj v = held(object());
  set(array, 0, v);
  EXPECT_EQ(count(array), 1);
  expectRefs(v, 2);
  host::Value read = valueOf(array, 0);
  EXPECT_EQ(read.object(), v);
  // One reference is the test's, one the array's and one was added by the read; the release below
  // gives back the last of these.
  expectRefs(v, 3);
  host.release(v);
  EXPECT_TRUE(valueOf(array, 1).isNil());
  set(array, 0, nullptr);
  EXPECT_EQ(count(array), 0);
  expectRefs(v, 1);
  host.release(array);
}

TEST_F(SparseArrayTest, OnlyTheValueGainsAReference) {
  Obj array = make("SparseArray");
  Obj v = held(object()), w = held(object());
  expectRefs(array, 1);
  set(array, 42, v);
  expectRefs(v, 2);
  expectRefs(array, 1);
  set(array, 43, v);           // one reference per place
  expectRefs(v, 3);
  set(array, 42, w);
  expectRefs(v, 2);
  expectRefs(w, 2);
  set(array, 42, w);           // the same object again changes nothing
  expectRefs(w, 2);
  set(array, 42, nullptr);
  set(array, 43, nullptr);
  expectRefs(v, 1);
  expectRefs(w, 1);
  EXPECT_EQ(count(array), 0);
  host.release(array);
}

TEST_F(SparseArrayTest, EdgeKeysWalkInUnsignedOrder) {
  Obj array = make("SparseArray");
  std::vector<Obj> values = objects(std::size(kEdgeKeys));
  MapModel expected;
  // Stores from the highest key down to 0, so a walk in insertion order would fail. The test and
  // decrement in one expression keep the unsigned index from wrapping inside the body.
  for (size_t i = std::size(kEdgeKeys); i-- > 0;) {
    set(array, kEdgeKeys[i], values[i]);
    expected[kEdgeKeys[i]] = wordOf(values[i]);
  }
  // Comparing the models proves only the pairs, since both sort their keys; the order is checked
  // inside walk(), which expects each key to exceed the one before.
  EXPECT_EQ(walk(array, kSparseArray), expected);
  host.release(array);
}

// Keys 1 to 999, each with a new object whose own reference the test gives up at once,
// and every multiple of 4 removed right after it was stored.
enum class Ending { Dispose, Destruction };
const char* endingName(Ending ending) {
  return ending == Ending::Dispose ? "Dispose" : "Destruction";
}
void PrintTo(Ending ending, std::ostream* os) { *os << endingName(ending); }

class SparseArrayEnding : public SparseArrayTest, public testing::WithParamInterface<Ending> {};

TEST_P(SparseArrayEnding, ValuesLiveExactlyAsLongAsTheArrayHoldsThem) {
  Obj array = make("SparseArray");
  std::vector<Obj> kept;
  for (uint32_t key = 1; key <= 999; ++key) {
    // Not wrapped in held(), so once the test releases it below, the array has the only reference
    // and removal must destroy it.
    Obj v = object();
    set(array, key, v);
    host.release(v);
    if (key % 4 == 0) {
      set(array, key, nullptr);
      expectDestroyed(v);
    } else {
      kept.push_back(v);
    }
  }
  // 999 / 4 gives 249 removed keys, which leaves 750.
  EXPECT_EQ(count(array), 750);
  for (Obj v : kept) EXPECT_EQ(host.refs(v), 1);
  if (GetParam() == Ending::Dispose) {
    dispose(array);
    EXPECT_EQ(count(array), 0);
    for (Obj v : kept) EXPECT_TRUE(host.destroyed(v));
    host.release(array);
  } else {
    host.release(array);
    // The array's last reference is gone, so the values must have died with it, without a Dispose
    // call.
    for (Obj v : kept) EXPECT_TRUE(host.destroyed(v));
  }
}

INSTANTIATE_TEST_SUITE_P(, SparseArrayEnding, testing::Values(Ending::Dispose, Ending::Destruction),
                         [](const auto& info) { return std::string(endingName(info.param)); });

TEST_F(SparseArrayTest, DisposeReleasesEveryValueAndLeavesAUsableArray) {
  Obj array = make("SparseArray");
  std::vector<Obj> v = objects(3);
  set(array, 7, v[0]);
  set(array, 0, v[1]);
  set(array, 8, v[1]);
  set(array, 0xffffffffu, v[2]);
  dispose(array);
  EXPECT_EQ(count(array), 0);
  for (uint32_t key : {0u, 7u, 8u, 0xffffffffu}) EXPECT_TRUE(valueOf(array, key).isNil());
  // v[1] sat under keys 0 and 8, so its count must fall from 3 to 1, not just by one.
  for (Obj o : v) expectRefs(o, 1);
  // Disposing of an already empty array must do no harm, and the store after it must still work.
  dispose(array);
  set(array, 3, v[0]);
  EXPECT_EQ(count(array), 1);
  expectRefs(v[0], 2);
  host.release(array);
  expectRefs(v[0], 1);
}

}  // namespace
