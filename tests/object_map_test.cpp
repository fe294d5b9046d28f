// ObjectMap through the substitute host: reads of a new map, the reference effects of
// storing, replacing and removing, Value with a default, Dispose() and destruction, and a
// map that holds itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/map_fixture.h"
#include "tests/support/failing_malloc.h"

namespace {

class ObjectMapTest : public MapTest {
 protected:
  void set(Obj map, Obj key, Obj value) { host.assign(map, "Value", {host::obj(key)}, host::obj(value)); }
  // map.Value(key), with the reference the call added still owned by the caller.
  host::Value valueOf(Obj map, Obj key) { return host.call(map, "Value", {host::obj(key)}); }
  host::Value valueOr(Obj map, Obj key, Obj fallback) {
    return host.call(map, "Value", {host::obj(key), host::obj(fallback)});
  }
};

TEST_F(ObjectMapTest, NewMapReadsAsEmpty) {
  Obj map = make("ObjectMap");
  Obj k = held(object()), d = held(object());
  EXPECT_EQ(count(map), 0);
  EXPECT_TRUE(valueOf(map, k).isNil());
  EXPECT_TRUE(valueOf(map, nullptr).isNil());
  EXPECT_TRUE(valueOr(map, k, nullptr).isNil());
  EXPECT_TRUE(valueOr(map, nullptr, nullptr).isNil());

  // The default comes back with one reference for the caller, for a nil key as well.
  EXPECT_EQ(valueOr(map, k, d).object(), d);
  expectRefs(d, 2);
  EXPECT_EQ(valueOr(map, nullptr, d).object(), d);
  expectRefs(d, 3);
  host.release(d);
  host.release(d);
  expectRefs(k, 1);
  EXPECT_EQ(failing_malloc::requests(), 0u) << "reads made a store";
  host.release(map);
}

TEST_F(ObjectMapTest, NilAssignmentsChangeNothingAndMakeNoStore) {
  Obj map = make("ObjectMap");
  Obj k = held(object()), v = held(object());
  set(map, k, nullptr);        // removing from a map without a store
  set(map, nullptr, v);        // a nil key
  set(map, nullptr, nullptr);
  EXPECT_EQ(count(map), 0);
  expectRefs(k, 1);
  expectRefs(v, 1);
  EXPECT_EQ(failing_malloc::requests(), 0u) << "a nil assignment made a store";

  // Once the map has a store, a nil key still changes nothing.
  Obj other = held(object());
  set(map, other, v);
  set(map, nullptr, v);
  set(map, k, nullptr);
  EXPECT_EQ(count(map), 1);
  expectRefs(v, 2);
  expectRefs(k, 1);
  host.release(map);
}

// One step of a store / replace / remove sequence on one map, with the counts expected
// afterwards: the test's own reference plus one per place the map holds the object in.
struct Step {
  const char* what;
  int key;          // index into the objects
  int value;        // index, or -1 for nil
  int32_t count;
  std::vector<int32_t> refs;  // per object
};

TEST_F(ObjectMapTest, StoreReplaceAndRemoveHoldOneReferencePerPlace) {
  // Objects 0 and 1 serve as keys, 2 and 3 as values; object 0 is also stored as a value.
  const std::vector<Step> steps = {
      {"store v under a new key", 0, 2, 1, {2, 1, 2, 1}},
      {"store the same v again", 0, 2, 1, {2, 1, 2, 1}},
      {"replace v by w", 0, 3, 1, {2, 1, 1, 2}},
      {"store w under a second key", 1, 3, 2, {2, 2, 1, 3}},
      {"store a key as a value", 1, 0, 2, {3, 2, 1, 2}},
      {"store a key under itself", 0, 0, 2, {4, 2, 1, 1}},
      {"remove the first key", 0, -1, 1, {2, 2, 1, 1}},
      {"remove it again", 0, -1, 1, {2, 2, 1, 1}},
      {"remove the second key", 1, -1, 0, {1, 1, 1, 1}},
  };
  Obj map = make("ObjectMap");
  std::vector<Obj> o = objects(4);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    set(map, o[step.key], step.value < 0 ? nullptr : o[step.value]);
    EXPECT_EQ(count(map), step.count);
    for (size_t i = 0; i < o.size(); ++i) EXPECT_EQ(host.refs(o[i]), step.refs[i]) << "object " << i;
    // A read returns what is stored with one reference added, which the caller owns.
    host::Value read = valueOf(map, o[step.key]);
    if (step.value < 0) {
      EXPECT_TRUE(read.isNil());
    } else {
      EXPECT_EQ(read.object(), o[step.value]);
      EXPECT_EQ(host.refs(o[step.value]), step.refs[step.value] + 1);
      host.release(read.object());
    }
  }
  // An emptied map keeps answering as empty.
  EXPECT_TRUE(valueOf(map, o[0]).isNil());
  host.release(map);
}

TEST_F(ObjectMapTest, ReplacingAnOnlyReferenceDestroysTheOldValue) {
  Obj map = make("ObjectMap");
  Obj k = held(object()), w = held(object());
  Obj v = object();
  set(map, k, v);
  host.release(v);             // the map holds v's only reference
  expectRefs(v, 1);
  set(map, k, w);
  expectDestroyed(v);
  expectRefs(k, 2);
  expectRefs(w, 2);
  EXPECT_EQ(count(map), 1);
  host.release(map);
}

TEST_F(ObjectMapTest, StoringTheHeldObjectAgainNeverDestroysIt) {
  Obj map = make("ObjectMap");
  Obj k = held(object());
  Obj v = object();
  set(map, k, v);
  host.release(v);             // only the map holds v
  set(map, k, v);
  expectAlive(v);
  expectRefs(v, 1);
  expectRefs(k, 2);
  host.release(map);
  expectDestroyed(v);
}

TEST_F(ObjectMapTest, ValueWithADefaultPrefersTheStoredValue) {
  Obj map = make("ObjectMap");
  Obj k = held(object()), v = held(object()), d = held(object()), absent = held(object());
  set(map, k, v);
  EXPECT_EQ(valueOr(map, k, d).object(), v);
  expectRefs(v, 3);
  expectRefs(d, 1);            // the default is not touched when the key is present
  host.release(v);
  EXPECT_EQ(valueOr(map, absent, d).object(), d);
  expectRefs(d, 2);
  host.release(d);
  EXPECT_TRUE(valueOr(map, absent, nullptr).isNil());
  host.release(map);
}

// Keys and values held by the map alone, so that Dispose() destroys each at its release.
TEST_F(ObjectMapTest, DisposeReleasesPairByPairInAscendingKeyOrderKeyFirst) {
  Obj map = make("ObjectMap");
  std::vector<Obj> keys, values;
  for (int i = 0; i < 6; ++i) keys.push_back(object()), values.push_back(object());
  for (int i = 0; i < 6; ++i) {
    set(map, keys[i], values[i]);
    host.release(keys[i]);
    host.release(values[i]);
  }
  std::vector<Obj> expected;
  std::vector<int> order = {0, 1, 2, 3, 4, 5};
  std::sort(order.begin(), order.end(), [&](int a, int b) { return wordOf(keys[a]) < wordOf(keys[b]); });
  for (int i : order) expected.push_back(keys[i]), expected.push_back(values[i]);

  size_t before = host.destroyedObjects();
  dispose(map);
  std::vector<Obj> destroyed = host.destructionOrder();
  destroyed.erase(destroyed.begin(), destroyed.begin() + before);
  EXPECT_EQ(destroyed, expected);
  EXPECT_EQ(count(map), 0);

  // A second Dispose() finds nothing; the map is usable again and makes a new store.
  dispose(map);
  EXPECT_EQ(count(map), 0);
  Obj k = held(object()), v = held(object());
  set(map, k, v);
  EXPECT_EQ(count(map), 1);
  expectRefs(v, 2);
  dispose(map);
  expectRefs(k, 1);
  expectRefs(v, 1);
  host.release(map);
}

TEST_F(ObjectMapTest, DestroyingTheMapReleasesEveryPair) {
  Obj map = make("ObjectMap");
  std::vector<Obj> o = objects(5);
  Obj alone = object();
  set(map, o[0], o[1]);
  set(map, o[1], o[1]);
  set(map, o[2], alone);
  set(map, o[3], alone);
  host.release(alone);
  expectRefs(o[1], 4);         // a value once, a key and a value of its own pair

  host.release(map);
  expectDestroyed(map);
  expectDestroyed(alone);
  for (Obj x : o) expectRefs(x, 1);
}

TEST_F(ObjectMapTest, MapNeverFilledAllocatesAndFreesNothing) {
  Obj map = make("ObjectMap");
  EXPECT_EQ(count(map), 0);
  dispose(map);
  host.release(map);
  EXPECT_EQ(failing_malloc::requests(), 0u);
  EXPECT_EQ(failing_malloc::frees(), 0u);
}

// A map that holds itself, as a value, as a key, or both, stays alive on that reference
// until Dispose() gives it back.
TEST_F(ObjectMapTest, MapStoredInItselfLivesUntilDispose) {
  enum Where { AsValue, AsKey, AsBoth };
  for (Where where : {AsValue, AsKey, AsBoth}) {
    SCOPED_TRACE(where);
    Obj map = make("ObjectMap");
    Obj other = held(object());
    if (where == AsValue) set(map, other, map);
    if (where == AsKey) set(map, map, other);
    if (where == AsBoth) set(map, map, map);
    int32_t selfRefs = where == AsBoth ? 2 : 1;
    expectRefs(map, 1 + selfRefs);
    host::Value read = valueOf(map, where == AsValue ? other : map);
    EXPECT_EQ(read.object(), where == AsKey ? other : map);
    handBack(read);
    host.release(map);         // the test's own reference: the map lives on its own
    expectAlive(map);
    expectRefs(map, selfRefs);
    host.lock(map);            // borrow it back for the call, as a host program would
    dispose(map);
    expectRefs(map, 1);
    host.release(map);
    expectDestroyed(map);
  }
}

}  // namespace
